/*
 * Turns levels into menu names and stored numbers into levels.
 */
#include "match/OpponentLevel.h"

namespace truco {

std::string_view LevelName(OpponentLevel level) {
  switch (level) {
    case OpponentLevel::NORMAL:
      return "Normal";
    case OpponentLevel::DIFICIL:
      return "Difícil";
    case OpponentLevel::FACIL:
    // A value outside the enum is named like Fácil, so every path returns a name.
    default:
      return "Fácil";
  }
}

std::optional<OpponentLevel> LevelFromStored(int value) {
  switch (value) {
    case 0:
      return OpponentLevel::FACIL;
    case 1:
      return OpponentLevel::NORMAL;
    case 2:
      return OpponentLevel::DIFICIL;
    default:
      // A stored 3 or -1 ends here, leaving the fallback to the caller.
      return std::nullopt;
  }
}

}  // namespace truco
