// The offline opponent's levels: "Fácil" is BOTin as it always was; "Normal" and "Difícil"
// search the match from what their seat may know (SearchBot.h), with a smaller or larger budget.
#pragma once

#include <optional>
#include <string_view>

namespace truco {

enum class OpponentLevel { FACIL = 0, NORMAL = 1, DIFICIL = 2 };

// "Fácil", "Normal", "Difícil": what the menu shows.
std::string_view LevelName(OpponentLevel level);
// The stored value (0, 1, 2) back to a level; nullopt for anything else.
std::optional<OpponentLevel> LevelFromStored(int value);

}  // namespace truco
