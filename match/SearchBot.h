// The search opponent: a pure decision function from what one seat may know (its information
// set) to one of its legal moves. It never sees the other seat's hidden cards: it samples them,
// consistent with everything that seat has shown, into whole worlds (determinization), tries
// each of its moves in every world and plays the hand out, and takes the move with the best
// weighted average result. Moves are compared on the same worlds and the same playout draws, so
// a difference in results is a difference in moves.
//
// In half the worlds the other seat is taken to play as BOTin, in the other half as the simple
// player (SimplePlayer.h); each world counts as much as its hidden hand explains that rival's
// truco and envido calls, answers and refusals so far. The seat itself plays its later moves
// with BOTin's tables. A playout is worth the seat's chance of winning the match from the score
// it leaves (MatchOdds in SearchBot.cpp), or 1 or 0 when it ends the match.
//
// Deterministic: the same information set, budget and seed give the same move. With a time cap
// the budget may end early, and then the move depends on the machine's speed.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/Card.h"
#include "engine/GameData.h"
#include "engine/InformationSet.h"
#include "engine/LegalActions.h"
#include "engine/Random.h"
#include "match/OpponentLevel.h"

namespace truco {

struct SearchBudget {
  int worlds = 400;         // sampled worlds per decision; every move is tried in each
  double maxSeconds = 0.0;  // a time cap per decision; 0 = none (tools and tests)
  // The share of decisions that search; BOTin's tables make the others (the noise of "Normal").
  double searchShare = 1.0;
};

// Whether the decision seeded with `seed` searches (SearchMove) or leaves the move to BOTin.
bool SearchesThisTime(const SearchBudget& budget, uint64_t seed);

// The budget of a searching level ("Normal", "Difícil"); `worlds` overrides its own (0 keeps it).
SearchBudget BudgetOf(OpponentLevel level, int worlds = 0);

struct SearchStats {
  int worldsSearched = 0;
  int candidateHands = 0;  // hidden hands consistent with what was shown
  int moves = 0;           // moves compared
  size_t bytes = 0;        // memory the decision held: its worlds, hidden hands and totals
};

// The move of the seat of `info`, which must be the seat to play or to answer; nullopt when it
// has none. `deck` is the deck the cards of `info` belong to.
std::optional<Action> SearchDecision(const InformationSet& info, const Deck& deck,
                                     const SearchBudget& budget, uint64_t seed,
                                     SearchStats* stats = nullptr);

// The move of `seat` in the real match `gs`, decided from the seat's information set alone: what
// the table and the tools call. nullopt without a deck or a move.
std::optional<Action> SearchMove(const GameData& gs, Constants::Truco::Player seat,
                                 const SearchBudget& budget, uint64_t seed,
                                 SearchStats* stats = nullptr);

}  // namespace truco
