// Flor: the flor test and points, the flor ladder, its winner and its points.
#include "engine/Log.h"
#include "engine/Rules.h"
#include "engine/Saturating.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::IsFlorAccepted;
using Constants::Truco::IsFlorRefused;
using Constants::Truco::Player;
namespace logging = truco::log;

namespace {

bool HasThreeCards(Rules::Cards cards) {
  return cards.size() >= 3 && cards[0] != nullptr && cards[1] != nullptr && cards[2] != nullptr;
}

// A seat "takes the flor": the single flor is accepted in its favour.
void TakeFlor(GameData& gs, Player seat) {
  gs.florState = FlorState::FLOR_QUERIDO;
  gs.whoCalledLastFlor = seat == Player::PLAYER_1 ? Player::PLAYER_2 : Player::PLAYER_1;
  Rules::GetFlorWinner(gs);
}

// Step 7 of CallFlor: settle the state just reached.
void FlorOutcome(GameData& gs, Player caller) {
  if (IsFlorRefused(gs.florState)) {
    Rules::AddFlorRefusedPoints(gs, caller);
  } else if (IsFlorAccepted(gs.florState)) {
    Rules::GetFlorWinner(gs);
  }
}

// Both seats hold flor and one of them has already played: the one that has not takes it.
// Returns whether that settled the call.
bool TakeFlorOverPlayedCard(GameData& gs, Player caller) {
  if (caller == Player::PLAYER_1 && !gs.player2PlayedCards.empty()) {
    TakeFlor(gs, Player::PLAYER_1);
    return true;
  }
  if (caller == Player::PLAYER_2 && !gs.player1PlayedCards.empty()) {
    TakeFlor(gs, Player::PLAYER_2);
    return true;
  }
  return false;
}

Player HigherFlor(const GameData& gs) {
  if (gs.player1FlorPoints > gs.player2FlorPoints) return Player::PLAYER_1;
  if (gs.player1FlorPoints < gs.player2FlorPoints) return Player::PLAYER_2;
  return gs.playerFirst == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;
}

}  // namespace

bool Rules::Flor(Cards cards) {
  return HasThreeCards(cards) && cards[0]->type == cards[1]->type &&
         cards[1]->type == cards[2]->type;
}

int32_t Rules::FlorPoints(Cards cards) {
  if (!HasThreeCards(cards)) return 0;
  return 20 + OneCardEnvidoPoints(*cards[0]) + OneCardEnvidoPoints(*cards[1]) +
         OneCardEnvidoPoints(*cards[2]);
}

CardList Rules::SeatFlorCards(const GameData& gs, Player seat) {
  CardList result = gs.CardsOf(seat);
  for (const Card* card : gs.PlayedCardsOf(seat)) result.push_back(card);
  return result;
}

void Rules::CallFlor(GameData& gs, ActionCaller caller, FlorState requested) {
  // Step 1. A seat cannot answer its own call.
  if (caller == gs.whoCalledLastFlor) {
    logging::Line("CallFlor: jugador inapropiado está queriendo cantar flor");
    return;
  }
  // Step 2. The ladder only climbs.
  if (gs.florState > requested) {
    logging::Line("CallFlor: estado de flor inválido");
    return;
  }
  // Step 3. A seat that has played a card cannot sing or answer a flor.
  if ((caller == Player::PLAYER_1 && !gs.player1PlayedCards.empty()) ||
      (caller == Player::PLAYER_2 && !gs.player2PlayedCards.empty())) {
    logging::Line("CallFlor: no puede cantar flor porque ya jugó una carta");
    return;
  }
  const CardList cards1 = SeatFlorCards(gs, Player::PLAYER_1);
  const CardList cards2 = SeatFlorCards(gs, Player::PLAYER_2);
  const bool flor1 = Flor(cards1.span());
  const bool flor2 = Flor(cards2.span());
  // A flor that nobody holds could never be settled: each time-out would hand it back.
  if (!flor1 && !flor2) {
    logging::Line("CallFlor: ningún jugador tiene flor");
    return;
  }

  // Step 4. A flor wipes out an undecided envido.
  gs.envidoState = EnvidoState::NADA;
  gs.whoCalledLastEnvido = Player::NO_ONE;

  // Step 5. Who holds flor, and the points of each seat that can still sing it.
  gs.player1Flor = flor1;
  gs.player2Flor = flor2;
  if (flor1 && gs.player1PlayedCards.empty()) gs.player1FlorPoints = FlorPoints(cards1.span());
  if (flor2 && gs.player2PlayedCards.empty()) gs.player2FlorPoints = FlorPoints(cards2.span());

  // Step 6. By the current state.
  switch (gs.florState) {
    case FlorState::NADA:
      if (flor1 != flor2) {
        TakeFlor(gs, flor1 ? Player::PLAYER_1 : Player::PLAYER_2);
      } else if (!TakeFlorOverPlayedCard(gs, caller)) {
        gs.florState = requested;
        gs.whoCalledLastFlor = caller;
      }
      break;
    case FlorState::FLOR_CANTADO:
      gs.player1FlorPoints = 0;
      gs.player2FlorPoints = 0;
      if (flor1 != flor2) {
        TakeFlor(gs, flor1 ? Player::PLAYER_1 : Player::PLAYER_2);
      } else if (!TakeFlorOverPlayedCard(gs, caller)) {
        gs.florState =
            requested == FlorState::FLOR_CANTADO ? FlorState::FLOR_FLOR_CANTADO : requested;
        gs.whoCalledLastFlor = caller;
        FlorOutcome(gs, caller);
      }
      break;
    case FlorState::FLOR_FLOR_CANTADO:
    case FlorState::FLOR_CONTRAFLOR_CANTADO:
    case FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO:
      gs.florState = requested;
      gs.whoCalledLastFlor = caller;
      FlorOutcome(gs, caller);
      break;
    default:  // already settled
      break;
  }
}

void Rules::GetFlorWinner(GameData& gs) {
  switch (gs.florState) {
    case FlorState::FLOR_QUERIDO:
      if (gs.player1Flor && gs.whoCalledLastFlor == Player::PLAYER_2) {
        gs.florWinnedPoints = 3;
        gs.florWinner = Player::PLAYER_1;
      } else if (gs.player2Flor && gs.whoCalledLastFlor == Player::PLAYER_1) {
        gs.florWinnedPoints = 3;
        gs.florWinner = Player::PLAYER_2;
      } else {
        logging::Line("GetFlorWinner: no se puede decidir la flor");
      }
      break;
    case FlorState::FLOR_FLOR_QUERIDO:
      gs.florWinnedPoints = 6;
      gs.florWinner = HigherFlor(gs);
      break;
    case FlorState::FLOR_CONTRAFLOR_QUERIDO:
    case FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO: {
      // Contraflor al resto: its winner reaches maxScore.
      const Player winner = HigherFlor(gs);
      gs.florWinnedPoints = truco::SaturatingSubtract(gs.maxScore, gs.ScoreOf(winner));
      gs.florWinner = winner;
      break;
    }
    default:
      break;
  }
}

void Rules::AddFlorRefusedPoints(GameData& gs, ActionCaller refuser) {
  int32_t points = 0;
  switch (gs.florState) {
    case FlorState::FLOR_FLOR_RECHAZADO:
      points = 4;
      break;
    case FlorState::FLOR_CONTRAFLOR_RECHAZADO:
    case FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO:
      points = 6;
      break;
    default:
      points = 0;
      break;
  }
  if (refuser == Player::PLAYER_2) {
    AwardPoints(gs, Player::PLAYER_1, points);
    gs.florWinner = Player::PLAYER_1;
  } else if (refuser == Player::PLAYER_1) {
    AwardPoints(gs, Player::PLAYER_2, points);
    gs.florWinner = Player::PLAYER_2;
  }
}
