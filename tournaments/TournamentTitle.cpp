/*
 * Searches a lower-cased copy, so the returned title keeps the name's own capitals.
 */
#include "tournaments/TournamentTitle.h"

#include <algorithm>
#include <cctype>

namespace truco::tournaments {

std::string TournamentTitle(const std::string& name) {
  std::string lower = name;
  // tolower needs an unsigned char value: negative chars, such as accented UTF-8 bytes, would be
  // undefined.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("torneo") != std::string::npos) return name;
  return "Torneo " + name;
}

}  // namespace truco::tournaments
