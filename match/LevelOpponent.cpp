/*
 * Makes one move for seat 2, from BOTin's tables or by search. BOTin also steps in when a
 * searching level skips its search or finds no playable move. Only a searched move reaches the
 * sound switch.
 */
#include "match/LevelOpponent.h"

#include "engine/LegalActions.h"
#include "engine/Log.h"

namespace truco {

using Constants::Truco::FlorState;
using Constants::Truco::Player;

namespace {

void Sound(const BotTable& table, std::string_view clip) {
  if (table.playSound) table.playSound(clip);
}

}  // namespace

void LevelOpponentMove(GameData& gs, OpponentLevel level, const BotTable& table, uint64_t seed,
                       double maxSeconds) {
  if (level == OpponentLevel::FACIL) {
    BOTin::DoYourThing(gs, table);
    return;
  }
  SearchBudget budget = BudgetOf(level);
  budget.maxSeconds = maxSeconds;
  // Normal has a share of 0.25, so about three decisions in four go to BOTin; the same seed
  // repeats the choice.
  if (!SearchesThisTime(budget, seed)) {
    BOTin::DoYourThing(gs, table);
    return;
  }
  const std::optional<Action> move = SearchMove(gs, Player::PLAYER_2, budget, seed);
  // The search picks its move in sampled worlds, so the move must also be legal in the real state
  // before it is applied.
  if (!move || !LegalActions(gs, Player::PLAYER_2).contains(*move)) {
    BOTin::DoYourThing(gs, table);
    return;
  }
  log::Line("Rival (", LevelName(level), "): ", ActionName(*move));
  ApplyAction(gs, Player::PLAYER_2, *move);
  // The same sounds as BOTin: a card, giving up the hand, or any call and answer but the
  // acceptance of a single flor.
  switch (move->kind) {
    case Action::Kind::PLAY_CARD:
      Sound(table, BOTin::kClipPlayCard);
      if (table.cardPlayed && move->card != nullptr) table.cardPlayed(*move->card);
      break;
    case Action::Kind::MAZO:
      Sound(table, BOTin::kClipNoQuiero);
      break;
    case Action::Kind::CALL_FLOR:
      if (move->flor != FlorState::FLOR_QUERIDO) Sound(table, BOTin::kClipEnemyCall);
      break;
    default:
      Sound(table, BOTin::kClipEnemyCall);
      break;
  }
}

}  // namespace truco
