// The offline opponent at a chosen level, acting for seat 2 the way BOTin does: one move per
// turn through the same rules, with the table's sounds and card hooks. "Fácil" is BOTin itself;
// "Normal" and "Difícil" decide by search from seat 2's information set, and play their move
// as a player's buttons and card drag would.
#pragma once

#include <cstdint>

#include "engine/GameData.h"
#include "match/BOTin.h"
#include "match/OpponentLevel.h"
#include "match/SearchBot.h"

namespace truco {

// The table's time cap on one decision: a slow machine plays a little weaker instead of making
// the player wait past the opponent's usual pause.
inline constexpr double kLevelDecisionSeconds = 0.15;

// Seat 2's one move at `level`. `seed` feeds the search (the table passes a fresh draw of the
// shared random source); `maxSeconds` caps it (0: no cap, so the move depends on the seed
// alone). A searching level that finds no move lets BOTin act instead.
void LevelOpponentMove(GameData& gs, OpponentLevel level, const BotTable& table, uint64_t seed,
                       double maxSeconds = kLevelDecisionSeconds);

}  // namespace truco
