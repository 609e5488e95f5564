// A tournament's title as the menus and the trivia show it.
#pragma once

#include <string>

namespace truco::tournaments {

// "Torneo " + the name, unless the name already says "torneo" in any letter case.
std::string TournamentTitle(const std::string& name);

}  // namespace truco::tournaments
