/*
 * Checks and names tournament state values from one table of phase ranges, both ends included.
 * Neither function looks at UserMetaTournamentState itself, so the table must change together with
 * the enum.
 */
#include <string>

#include "services/Model.h"

namespace Model {

namespace {
struct Phase {
  const char* name;
  int32_t first;
  int32_t last;
};
constexpr Phase kPhases[] = {
    {"ENROLLED", 0, 2},
    {"FIRST_ROUND", 100, 113},
    {"WINNERS_TOURNAMENT", 200, 213},
    {"LOSERS_TOURNAMENT", 300, 313},
    {"FINAL", 400, 427},
    {"FINAL_BIS", 500, 513},
    {"SPECIAL_SITUATIONS", 900, 901},
};
}  // namespace

bool IsUserMetaTournamentState(int32_t value) {
  for (const Phase& phase : kPhases) {
    if (value >= phase.first && value <= phase.last) return true;
  }
  return false;
}

std::string UserMetaTournamentStateName(int32_t value) {
  for (const Phase& phase : kPhases) {
    if (value >= phase.first && value <= phase.last) {
      std::string code = std::to_string(value);
      // Pads to three digits, so 0 gives ENROLLED_000. Table values stop at 901, so the
      // subtraction cannot go below zero.
      code.insert(0, 3 - code.size(), '0');
      return std::string(phase.name) + "_" + code;
    }
  }
  return {};
}

}  // namespace Model
