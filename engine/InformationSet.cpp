/*
 * Reduces a full match state to what one seat may know, and builds full states back from that
 * view. InformationSetOf makes the view; UnseenCards lists the cards from which a caller can draw
 * a hidden hand for the other seat; ConsistentHiddenHand tells whether such a hand fits what that
 * seat has shown; WorldFrom then turns view and hand into a GameData. The functions keep no state
 * between calls and leave their inputs unchanged. Cards are passed as pointers throughout, so the
 * cards themselves must outlive the views and worlds that refer to them.
 */
#include "engine/InformationSet.h"

#include "engine/Rules.h"

namespace truco {

using Constants::Truco::FlorState;
using Constants::Truco::Player;

namespace {

// The three cards a seat was dealt: those in hand, then those played.
CardList DealtCards(const CardList& inHand, const CardList& played) {
  // Envido and flor belong to the three dealt cards, so played cards are added back: one in hand
  // and two played make three again. The copy leaves the caller's list alone.
  CardList dealt = inHand;
  for (const Card* card : played) dealt.push_back(card);
  return dealt;
}

}  // namespace

InformationSet InformationSetOf(const GameData& gs, Player seat) {
  InformationSet info;
  const Player other = Constants::Truco::Opponent(seat);
  info.seat = seat;
  info.maxScore = gs.maxScore;
  info.florIsActive = gs.florIsActive;
  info.maxTimeToPlay = gs.maxTimeToPlay;
  info.matchOnCourse = gs.matchOnCourse;
  info.gameOnCourse = gs.gameOnCourse;
  info.player1Score = gs.player1Score;
  info.player2Score = gs.player2Score;
  info.playerFirst = gs.playerFirst;
  info.playerPlay = gs.playerPlay;
  info.playerMustAnswer = gs.playerMustAnswer;
  info.round = gs.round;

  info.ownCards = gs.CardsOf(seat);
  const bool seatOne = seat == Player::PLAYER_1;
  info.ownEnvidoPoints = seatOne ? gs.player1EnvidoPoints : gs.player2EnvidoPoints;
  info.ownFlor = seatOne ? gs.player1Flor : gs.player2Flor;
  info.ownFlorPoints = seatOne ? gs.player1FlorPoints : gs.player2FlorPoints;

  info.player1PlayedCards = gs.player1PlayedCards;
  info.player2PlayedCards = gs.player2PlayedCards;
  // Just the number of the other seat's cards is taken, not the cards, so the view does not reveal
  // the hidden hand.
  info.opponentCardsInHand = gs.CardsOf(other).size();

  info.trucoState = gs.trucoState;
  info.whoCalledLastTruco = gs.whoCalledLastTruco;
  info.envidoState = gs.envidoState;
  info.whoCalledLastEnvido = gs.whoCalledLastEnvido;
  info.envidoWinner = gs.envidoWinner;
  info.envidoWinnedPoints = gs.envidoWinnedPoints;
  info.florState = gs.florState;
  info.whoCalledLastFlor = gs.whoCalledLastFlor;
  info.florWinner = gs.florWinner;
  info.florWinnedPoints = gs.florWinnedPoints;
  info.handWinner = gs.handWinner;

  // An accepted envido is compared aloud: both seats' points are sung.
  if (gs.envidoWinner != Player::NO_ONE && Constants::Truco::IsEnvidoAccepted(gs.envidoState)) {
    // Left empty in other cases, which keeps "not known" apart from a sung value of 0.
    info.opponentEnvidoPoints = seatOne ? gs.player2EnvidoPoints : gs.player1EnvidoPoints;
  }
  // Once a flor is sung, the answers tell who holds one; two flores are compared aloud.
  if (gs.florState != FlorState::NADA) {
    info.opponentFlor = seatOne ? gs.player2Flor : gs.player1Flor;
    const int32_t points = seatOne ? gs.player2FlorPoints : gs.player1FlorPoints;
    // The points need a stricter test than the flag above: a decided flor and non-zero points on
    // both sides. After a single flor the value stays empty.
    if (gs.florWinner != Player::NO_ONE && gs.player1FlorPoints != 0 && gs.player2FlorPoints != 0) {
      info.opponentFlorPoints = points;
    }
  }
  return info;
}

std::vector<const Card*> UnseenCards(const InformationSet& info, const Deck& deck) {
  std::vector<const Card*> unseen;
  unseen.reserve(deck.deck.size());
  for (const Card& card : deck.deck) {
    // The address of the deck's own element is returned, so the deck must outlive the result and
    // stay unmoved. The other seat's hidden cards are among the unseen ones: with a 40-card deck,
    // three own cards and one played by the opponent, 36 remain.
    const Card* candidate = &card;
    const bool seen = info.ownCards.index_of(candidate) >= 0 ||
                      info.player1PlayedCards.index_of(candidate) >= 0 ||
                      info.player2PlayedCards.index_of(candidate) >= 0;
    if (!seen) unseen.push_back(candidate);
  }
  return unseen;
}

bool ConsistentHiddenHand(const InformationSet& info, const CardList& hidden) {
  if (hidden.size() != info.opponentCardsInHand) return false;
  // These tests ask whether a value is known, not what it is: an opponentFlor that holds false is
  // still checked below. With nothing known, a hand of the right size passes.
  if (!info.opponentEnvidoPoints && !info.opponentFlor && !info.opponentFlorPoints) return true;
  const CardList dealt = DealtCards(hidden, info.PlayedCardsOf(info.opponent()));
  if (info.opponentEnvidoPoints &&
      Rules::EnvidoPoints(dealt.span()) != *info.opponentEnvidoPoints) {
    return false;
  }
  // Works both ways: a known false rejects a hand with flor, and a known true rejects one without.
  if (info.opponentFlor && Rules::Flor(dealt.span()) != *info.opponentFlor) return false;
  if (info.opponentFlorPoints && Rules::FlorPoints(dealt.span()) != *info.opponentFlorPoints) {
    return false;
  }
  return true;
}

// The hidden hand is taken as given: neither its size nor its agreement with the view is checked
// here, so callers should test it with ConsistentHiddenHand first.
GameData WorldFrom(const InformationSet& info, const CardList& hidden) {
  GameData gs;
  const Player seat = info.seat;
  const Player other = info.opponent();
  gs.maxScore = info.maxScore;
  gs.florIsActive = info.florIsActive;
  gs.maxTimeToPlay = info.maxTimeToPlay;
  gs.matchOnCourse = info.matchOnCourse;
  gs.gameOnCourse = info.gameOnCourse;
  gs.player1Score = info.player1Score;
  gs.player2Score = info.player2Score;
  gs.playerFirst = info.playerFirst;
  gs.playerPlay = info.playerPlay;
  gs.playerMustAnswer = info.playerMustAnswer;
  gs.round = info.round;
  gs.player1PlayedCards = info.player1PlayedCards;
  gs.player2PlayedCards = info.player2PlayedCards;
  gs.CardsOf(seat) = info.ownCards;
  gs.CardsOf(other) = hidden;
  gs.trucoState = info.trucoState;
  gs.whoCalledLastTruco = info.whoCalledLastTruco;
  gs.envidoState = info.envidoState;
  gs.whoCalledLastEnvido = info.whoCalledLastEnvido;
  gs.envidoWinner = info.envidoWinner;
  gs.envidoWinnedPoints = info.envidoWinnedPoints;
  gs.florState = info.florState;
  gs.whoCalledLastFlor = info.whoCalledLastFlor;
  gs.florWinner = info.florWinner;
  gs.florWinnedPoints = info.florWinnedPoints;
  gs.handWinner = info.handWinner;

  // The same flag picks the own fields and, reversed, the other seat's: for player 1 the opponent
  // values go to the player 2 fields. Points not yet known become 0, while an unknown flor is
  // worked out from the hidden and played cards, and is false when the match has no flor.
  const bool seatOne = seat == Player::PLAYER_1;
  (seatOne ? gs.player1EnvidoPoints : gs.player2EnvidoPoints) = info.ownEnvidoPoints;
  (seatOne ? gs.player1Flor : gs.player2Flor) = info.ownFlor;
  (seatOne ? gs.player1FlorPoints : gs.player2FlorPoints) = info.ownFlorPoints;
  // The table marks a dealt flor in a match that plays with flor; the rules fill in the
  // points when they are compared.
  const CardList dealt = DealtCards(hidden, info.PlayedCardsOf(other));
  (seatOne ? gs.player2EnvidoPoints : gs.player1EnvidoPoints) =
      info.opponentEnvidoPoints.value_or(0);
  (seatOne ? gs.player2Flor : gs.player1Flor) =
      info.opponentFlor.value_or(info.florIsActive && Rules::Flor(dealt.span()));
  (seatOne ? gs.player2FlorPoints : gs.player1FlorPoints) = info.opponentFlorPoints.value_or(0);
  return gs;
}

}  // namespace truco
