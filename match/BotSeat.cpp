#include "match/BotSeat.h"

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
  if (seat == Player::PLAYER_2) {
    BOTin::DoYourThing(gs, table);
    return;
  }
  MirrorSeats(gs);
  BOTin::DoYourThing(gs, table);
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
