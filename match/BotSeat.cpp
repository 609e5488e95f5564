#include "match/BotSeat.h"

#include "engine/Random.h"
#include "match/LevelOpponent.h"
#include "match/SeatMirror.h"

namespace truco {

using Constants::Truco::Player;

bool BotSeat::ActsNow(const GameData& gs, Player seat, float turnSeconds) const {
  if (gs.playerFirst == seat && gs.PlayedCardsOf(seat).empty()) {
    return turnSeconds > kManoFirstCardSeconds;
  }
  return (turnSeconds > waitTimeForBOTin + kCardSeconds && gs.playerPlay == seat) ||
         (gs.playerMustAnswer == seat && turnSeconds > kAnswerSeconds);
}

void BotSeat::Move(GameData& gs, Player seat) const {
  // The search draws its seed from the shared source; BOTin's own draws stay as they were.
  uint64_t seed = 0;
  if (level != OpponentLevel::FACIL) {
    RandomSource& random = SharedRandom();
    seed = (static_cast<uint64_t>(random.NextUInt32()) << 32) | random.NextUInt32();
  }
  if (seat == Player::PLAYER_2) {
    LevelOpponentMove(gs, level, table, seed, searchSeconds);
    return;
  }
  MirrorSeats(gs);
  LevelOpponentMove(gs, level, table, seed, searchSeconds);
  MirrorSeats(gs);
}

void BotSeat::OnTurn(table::TableLoop& loop, Player seat, float turnSeconds) {
  GameData& gs = loop.State();
  if (!ActsNow(gs, seat, turnSeconds)) return;
  Move(gs, seat);
  botInHasPlayed = true;
  // Playing a card leaves the turn with the bot until the flow step, so each card it plays in
  // a row adds to the delay of the next one; answering or calling resets it.
  if (gs.playerPlay == seat && loop.PreviousState().playerPlay == seat) {
    waitTimeForBOTin += kCardInARowSeconds;
  } else {
    waitTimeForBOTin = 0;
  }
  botInHasPlayed = false;
  loop.SeatMoved(seat);
}

}  // namespace truco
