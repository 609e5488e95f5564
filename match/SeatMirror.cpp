#include "match/SeatMirror.h"

#include <utility>

namespace truco {

void MirrorSeats(GameData& gs) {
  using Constants::Truco::Opponent;
  // Self-play and the search's playouts mirror states whose two names are the same (empty) at
  // every move; swapping equal names changes nothing.
  if (gs.player1Name != gs.player2Name) gs.player1Name.swap(gs.player2Name);
  std::swap(gs.player1AvatarIndx, gs.player2AvatarIndx);
  std::swap(gs.player1Score, gs.player2Score);
  gs.player1Cards.swap(gs.player2Cards);
  gs.player1PlayedCards.swap(gs.player2PlayedCards);
  std::swap(gs.player1EnvidoPoints, gs.player2EnvidoPoints);
  std::swap(gs.player1Flor, gs.player2Flor);
  std::swap(gs.player1FlorPoints, gs.player2FlorPoints);
  gs.playerFirst = Opponent(gs.playerFirst);
  gs.playerPlay = Opponent(gs.playerPlay);
  gs.playerMustAnswer = Opponent(gs.playerMustAnswer);
  gs.whoCalledLastTruco = Opponent(gs.whoCalledLastTruco);
  gs.whoCalledLastEnvido = Opponent(gs.whoCalledLastEnvido);
  gs.envidoWinner = Opponent(gs.envidoWinner);
  gs.whoCalledLastFlor = Opponent(gs.whoCalledLastFlor);
  gs.florWinner = Opponent(gs.florWinner);
  gs.handWinner = Opponent(gs.handWinner);
}

}  // namespace truco
