// Envido: the points of three cards, the ladder's calls and answers, the winner and the points.
#include "engine/Log.h"
#include "engine/Rules.h"
#include "engine/Saturating.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::IsEnvidoAccepted;
using Constants::Truco::IsEnvidoRefused;
using Constants::Truco::Player;
namespace logging = truco::log;

namespace {

// Three real cards at the front of the list, or nothing.
bool HasThreeCards(Rules::Cards cards) {
  return cards.size() >= 3 && cards[0] != nullptr && cards[1] != nullptr && cards[2] != nullptr;
}

constexpr std::pair<int, int> kPairs[] = {{0, 1}, {0, 2}, {1, 2}};

// Whether SeatEnvidoCards gives the seat three cards: it takes every card in hand and played.
bool HoldsThreeEnvidoCards(const GameData& gs, Player seat) {
  return gs.CardsOf(seat).size() + gs.PlayedCardsOf(seat).size() >= 3;
}

// The envido winner by points, the mano winning ties. Writes the tie line when `log` is set.
Player EnvidoWinnerByPoints(const GameData& gs, bool log) {
  if (gs.player1EnvidoPoints > gs.player2EnvidoPoints) return Player::PLAYER_1;
  if (gs.player1EnvidoPoints < gs.player2EnvidoPoints) return Player::PLAYER_2;
  const Player mano = gs.playerFirst == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;
  if (log) {
    logging::Line(mano == Player::PLAYER_1
                      ? "Tienen misma cantidad de puntos. Gana P1 porque es mano"
                      : "Tienen misma cantidad de puntos. Gana P2 porque es mano");
  }
  return mano;
}

bool IsFaltaEnvido(EnvidoState state) {
  switch (state) {
    case EnvidoState::ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO:
    case EnvidoState::FALTA_ENVIDO_QUERIDO:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t Rules::OneCardEnvidoPoints(const Card& card) {
  const int32_t number = Constants::Truco::ToInt(card.number);
  return number >= 1 && number <= 7 ? number : 0;
}

int32_t Rules::TwoCardsEnvidoPoints(const Card& cardA, const Card& cardB) {
  return 20 + OneCardEnvidoPoints(cardA) + OneCardEnvidoPoints(cardB);
}

int32_t Rules::EnvidoPoints(Cards cards) {
  if (!HasThreeCards(cards)) return -1;
  // The best pair of one suit, else the best single card. Written out: the bot and the
  // playouts ask it at every envido decision.
  const Card& a = *cards[0];
  const Card& b = *cards[1];
  const Card& c = *cards[2];
  const int32_t pointsA = OneCardEnvidoPoints(a);
  const int32_t pointsB = OneCardEnvidoPoints(b);
  const int32_t pointsC = OneCardEnvidoPoints(c);
  int32_t best = -1;
  if (a.type == b.type) best = 20 + pointsA + pointsB;
  if (a.type == c.type) best = std::max(best, 20 + pointsA + pointsC);
  if (b.type == c.type) best = std::max(best, 20 + pointsB + pointsC);
  if (best >= 0) return best;
  return std::max(pointsA, std::max(pointsB, pointsC));
}

CardList Rules::EnvidoCards(Cards cards) {
  CardList result;
  if (!HasThreeCards(cards)) return result;
  int32_t resultPoints = -1;
  for (auto [a, b] : kPairs) {
    if (cards[a]->type != cards[b]->type) continue;
    const int32_t points = TwoCardsEnvidoPoints(*cards[a], *cards[b]);
    if (result.empty() || points > resultPoints) {  // equal points: the earlier pair stays
      result = {cards[a], cards[b]};
      resultPoints = points;
    }
  }
  if (!result.empty()) return result;
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (OneCardEnvidoPoints(*cards[i]) > OneCardEnvidoPoints(*cards[best])) best = i;
  }
  result.push_back(cards[best]);
  return result;
}

// The first two cards in hand, then the cards played, then the rest of the hand: the three
// cards dealt, in the order "two in hand, third from the first played or the hand" whenever the
// seat has at most one card played, and still the three dealt cards after two are played.
CardList Rules::SeatEnvidoCards(const GameData& gs, Player seat) {
  const CardList& hand = gs.CardsOf(seat);
  const CardList& played = gs.PlayedCardsOf(seat);
  if (played.empty()) return hand;  // the usual case: the envido is sung before any card
  CardList result;
  for (size_t i = 0; i < hand.size() && i < 2; ++i) result.push_back(hand[i]);
  for (const Card* card : played) result.push_back(card);
  for (size_t i = 2; i < hand.size(); ++i) result.push_back(hand[i]);
  return result;
}

int32_t Rules::AcceptedEnvidoPoints(EnvidoState state) {
  switch (state) {
    case EnvidoState::ENVIDO_QUERIDO:
      return 2;
    case EnvidoState::REAL_ENVIDO_QUERIDO:
      return 3;
    case EnvidoState::ENVIDO_ENVIDO_QUERIDO:
      return 4;
    case EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO:
      return 5;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO:
      return 7;
    default:  // the falta states are worth FaltaEnvidoPoints
      return 0;
  }
}

int32_t Rules::RefusedEnvidoPoints(EnvidoState state) {
  switch (state) {
    case EnvidoState::ENVIDO_RECHAZADO:
    case EnvidoState::REAL_ENVIDO_RECHAZADO:
    case EnvidoState::FALTA_ENVIDO_RECHAZADO:
      return 1;
    case EnvidoState::ENVIDO_ENVIDO_RECHAZADO:
    case EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO:
    case EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO:
      return 2;
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      return 3;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO:
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      return 4;
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      return 5;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      return 7;
    default:
      return 0;
  }
}

void Rules::CallEnvido(GameData& gs, ActionCaller caller, EnvidoState newState) {
  // Step 1. A seat cannot answer its own call.
  if (caller == gs.whoCalledLastEnvido) {
    logging::Line("CallEnvido: jugador inapropiado está queriendo cantar envido");
    return;
  }
  // Step 2. A flor supersedes the envido.
  if (gs.florWinner != Player::NO_ONE || gs.florState != FlorState::NADA) {
    logging::Line("CallEnvido: ya se jugó la flor, no se puede cantar envido");
    return;
  }
  if (!Constants::Truco::IsValid<EnvidoState>(Constants::Truco::ToInt(newState)) ||
      newState == EnvidoState::NADA) {
    logging::Line("CallEnvido: estado de envido inválido");
    return;
  }
  // An accepted envido compares the three dealt cards of each seat.
  if (IsEnvidoAccepted(newState) && (!HoldsThreeEnvidoCards(gs, Player::PLAYER_1) ||
                                     !HoldsThreeEnvidoCards(gs, Player::PLAYER_2))) {
    logging::Line("CallEnvido: faltan cartas para calcular el envido");
    return;
  }

  // Step 3.
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::NO_ONE;
  gs.envidoState = newState;
  gs.whoCalledLastEnvido = caller;

  // Step 4. Answers settle the envido; a call waits for the next evaluation.
  if (IsEnvidoRefused(newState)) {
    AddRefusedEnvidoPoints(gs, caller);
  } else if (IsEnvidoAccepted(newState)) {
    GetEnvidoWinner(gs);
  }
}

void Rules::AddRefusedEnvidoPoints(GameData& gs, ActionCaller envidoLooser) {
  if (!IsEnvidoRefused(gs.envidoState)) {
    logging::Line("AddRefusedEnvidoPoints: el envido no fue rechazado");
    return;
  }
  // Step 1.
  gs.envidoWinnedPoints = RefusedEnvidoPoints(gs.envidoState);
  switch (gs.envidoState) {
    case EnvidoState::ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido");
      break;
    case EnvidoState::REAL_ENVIDO_RECHAZADO:
      logging::Line("No quiero Real Envido");
      break;
    case EnvidoState::ENVIDO_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Envido");
      break;
    case EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Real Envido");
      break;
    case EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Falta Envido");
      break;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Envido - Real Envido");
      break;
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Envido - Falta envido");
      break;
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Real Envido - Falta Envido");
      break;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      logging::Line("No quiero Envido - Envido - Real Envido - Falta Envido");
      break;
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO:
      logging::Line("No quiero Real Envido - Falta Envido");
      break;
    default:  // FALTA_ENVIDO_RECHAZADO
      logging::Line("No quiero Falta Envido");
      break;
  }
  // Step 2. The points go at once to the seat that did not refuse.
  if (envidoLooser == Player::PLAYER_2) {
    AwardPoints(gs, Player::PLAYER_1, gs.envidoWinnedPoints);
    gs.envidoWinner = Player::PLAYER_1;
    logging::Line("P1 ", gs.envidoWinnedPoints, " puntos");
  } else if (envidoLooser == Player::PLAYER_1) {
    AwardPoints(gs, Player::PLAYER_2, gs.envidoWinnedPoints);
    gs.envidoWinner = Player::PLAYER_2;
    logging::Line("P2 suma ", gs.envidoWinnedPoints, " puntos");
  }
}

void Rules::GetEnvidoWinner(GameData& gs) {
  if (!IsEnvidoAccepted(gs.envidoState)) {
    logging::Line("GetEnvidoWinner: el envido no fue querido");
    return;
  }
  const CardList cards1 = SeatEnvidoCards(gs, Player::PLAYER_1);
  const CardList cards2 = SeatEnvidoCards(gs, Player::PLAYER_2);
  if (cards1.size() < 3 || cards2.size() < 3) {
    logging::Line("GetEnvidoWinner: faltan cartas para calcular el envido");
    return;
  }
  // Step 1.
  gs.player1EnvidoPoints = EnvidoPoints(cards1.span());
  gs.player2EnvidoPoints = EnvidoPoints(cards2.span());
  logging::Line("calculando puntos...");

  // Step 2.
  gs.envidoWinnedPoints =
      IsFaltaEnvido(gs.envidoState) ? FaltaEnvidoPoints(gs) : AcceptedEnvidoPoints(gs.envidoState);

  // Step 3. Higher points win; the mano wins ties.
  const bool tie = gs.player1EnvidoPoints == gs.player2EnvidoPoints;
  const Player winner = EnvidoWinnerByPoints(gs, /*log=*/true);
  if (winner == Player::PLAYER_1) {
    logging::Line(tie ? "P1 gana el envido. Suma " : "P1 ganó el envido. Sumo ",
                  gs.envidoWinnedPoints, " puntos");
  } else {
    logging::Line(tie ? "P2 gana el envido. Suma " : "P2 ganó el envido. Suma ",
                  gs.envidoWinnedPoints, " puntos");
  }
  // Step 4. The points are added later by AddWinnedEnvidoPoints.
  gs.envidoWinner = winner;
}

int32_t Rules::FaltaEnvidoPoints(const GameData& gs) {
  const Player winner = EnvidoWinnerByPoints(gs, /*log=*/false);
  return truco::SaturatingSubtract(gs.maxScore, gs.ScoreOf(Constants::Truco::Opponent(winner)));
}
