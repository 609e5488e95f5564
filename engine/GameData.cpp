/*
 * Starts matches and hands, copies one match state into another after a delay, and checks or
 * compares whole states. MatchInitialization sets the scores and limits and then runs ResetHand,
 * which clears the hand, passes the lead and deals from the deck. The deck therefore has to be set
 * before either call. Hands hold pointers to the deck's cards, so a state and its deck belong
 * together. BrokenInvariant and SameValues only read the state.
 */
#include "engine/GameData.h"

#include <algorithm>
#include <array>

#include "engine/Log.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

void GameData::MatchInitialization(int32_t _gameID, int32_t _maxScore, int32_t _florIsActive,
                                   float _maxTimeToPlay) {
  MatchInitialization(_gameID, _maxScore, _florIsActive, _maxTimeToPlay, truco::SharedRandom());
}

// Names, avatars, the deck and playerFirst are left as they were, so the lead keeps alternating
// from one match to the next.
void GameData::MatchInitialization(int32_t _gameID, int32_t _maxScore, int32_t _florIsActive,
                                   float _maxTimeToPlay, truco::RandomSource& random) {
  gameID = _gameID;
  player1Score = 0;
  player2Score = 0;
  maxScore = _maxScore;
  maxTimeToPlay = _maxTimeToPlay;
  florIsActive = _florIsActive != 0;
  matchOnCourse = true;
  // Must come last: ResetHand compares the scores with maxScore, so both have to hold the new
  // match's values.
  ResetHand(random);
}

void GameData::ResetHand() {
  ResetHand(truco::SharedRandom());
}

// Scores and match settings survive; only the values of the hand start over.
void GameData::ResetHand(truco::RandomSource& random) {
  // Step 1. A finished match stays finished until the next MatchInitialization.
  if (player1Score < maxScore && player2Score < maxScore) matchOnCourse = true;
  gameOnCourse = true;

  // Steps 2-7. The hand's values start over.
  player1EnvidoPoints = player2EnvidoPoints = 0;
  player1Flor = player2Flor = false;
  player1FlorPoints = player2FlorPoints = 0;
  trucoState = TrucoState::NADA;
  whoCalledLastTruco = Player::NO_ONE;
  envidoState = EnvidoState::NADA;
  whoCalledLastEnvido = Player::NO_ONE;
  envidoWinner = Player::NO_ONE;
  envidoWinnedPoints = 0;
  florState = FlorState::NADA;
  whoCalledLastFlor = Player::NO_ONE;
  florWinner = Player::NO_ONE;
  florWinnedPoints = 0;
  round = 1;
  handWinner = Player::NO_ONE;
  player1Cards.clear();
  player1PlayedCards.clear();
  player2Cards.clear();
  player2PlayedCards.clear();
  playerMustAnswer = Player::NO_ONE;

  // Step 8. The mano passes.
  playerFirst = playerFirst == Player::PLAYER_1 ? Player::PLAYER_2 : Player::PLAYER_1;
  // The mano opens the first round.
  playerPlay = playerFirst;

  // Step 9. Six distinct positions of the deck, redrawing repeats; the mano takes the 1st,
  // 3rd and 5th.
  const int deckSize = trucoDeck_ ? static_cast<int>(trucoDeck_->deck.size()) : 0;
  // A missing deck counts as size 0. Besides avoiding a null access, this stops the loops below
  // from searching forever for six distinct positions. On this return the hand is already cleared
  // and the lead has passed, but both hands are empty.
  if (deckSize < 6) {
    truco::log::Line("ResetHand: el mazo tiene menos de seis cartas, no se reparte");
    return;
  }
  std::array<int, 6> drawn{};
  int held = 0;
  if (deckSize <= 64) {
    // The usual deck: one bit per position marks the drawn ones.
    uint64_t taken = 0;
    // Draws of 7, 12, 7, 3 keep 7, 12 and 3: the second 7 finds its bit set and is drawn again.
    // The shift needs a position below 64, hence the limit on this branch.
    while (held < 6) {
      const int position = random.Range(0, deckSize);
      const uint64_t bit = uint64_t{1} << position;
      if ((taken & bit) == 0) {
        taken |= bit;
        drawn[held++] = position;
      }
    }
  } else {
    // Larger decks compare against the positions already held. The acceptance rule is the same as
    // above, so equal draws give equal hands in either branch.
    while (held < 6) {
      const int position = random.Range(0, deckSize);
      bool repeated = false;
      for (int i = 0; i < held; ++i) repeated = repeated || drawn[i] == position;
      if (!repeated) drawn[held++] = position;
    }
  }
  // The lists receive addresses inside the deck, not copies of cards, so the deck must stay alive
  // while the cards are in use.
  const Card* cards = trucoDeck_->deck.data();
  CardsOf(playerFirst).assign(&cards[drawn[0]], &cards[drawn[2]], &cards[drawn[4]]);
  CardsOf(Constants::Truco::Opponent(playerFirst))
      .assign(&cards[drawn[1]], &cards[drawn[3]], &cards[drawn[5]]);
}

// The source is read after the wait, so changes made to it in the meantime are copied too. This
// object must also still exist by then. The assignment shares the deck pointer, which keeps the
// copied card pointers valid.
truco::Routine GameData::CopyGameData(const GameData& source, float timer) {
  co_await truco::WaitSeconds{timer};
  if (&source != this) *this = source;
}

// Checks run in a fixed order, cards first, and stop at the first failure. The maxScore check
// precedes the limits calculated from it.
std::optional<std::string> GameData::BrokenInvariant() const {
  const auto outOfRange = [](const char* field, int64_t value) {
    return std::optional<std::string>("valor fuera de rango en \"" + std::string(field) +
                                      "\": " + std::to_string(value));
  };
  const auto within = [](int64_t value, int64_t low, int64_t high) {
    return value >= low && value <= high;
  };

  // Cards: each at most once, at most three per seat.
  const CardList* lists[] = {&player1Cards, &player1PlayedCards, &player2Cards,
                             &player2PlayedCards};
  // Sized for four full lists, because duplicates are looked for before the limit of three cards
  // per seat is enforced.
  std::array<const Card*, 4 * CardList::kCapacity> seen{};
  size_t seenCount = 0;
  for (size_t list = 0; list < 4; ++list) {
    for (const Card* card : *lists[list]) {
      // Null entries are skipped here and in the count below, so they are neither duplicates nor
      // held cards.
      if (card == nullptr) continue;
      for (size_t i = 0; i < seenCount; ++i) {
        if (card->Equals(seen[i])) return "la carta \"" + card->name + "\" aparece dos veces";
      }
      seen[seenCount++] = card;
    }
  }
  // Hand and played cards count together: two in hand plus one played is allowed, three in hand
  // plus one played is not.
  for (const Player seat : {Player::PLAYER_1, Player::PLAYER_2}) {
    size_t held = 0;
    for (const CardList* list : {&CardsOf(seat), &PlayedCardsOf(seat)}) {
      for (const Card* card : *list) held += card != nullptr ? 1 : 0;
    }
    if (held > 3) {
      return std::string(seat == Player::PLAYER_1 ? "el jugador 1" : "el jugador 2") +
             " tiene más de tres cartas";
    }
  }

  // Scores and counters.
  if (!within(maxScore, 1, kLargestMaxScore)) return outOfRange("maxScore", maxScore);
  // With maxScore 30, a score of 60 passes and 61 is reported.
  const int64_t largestScore = 2 * int64_t{maxScore};
  if (!within(player1Score, 0, largestScore)) return outOfRange("player1Score", player1Score);
  if (!within(player2Score, 0, largestScore)) return outOfRange("player2Score", player2Score);
  if (!within(round, 1, 3)) return outOfRange("round", round);
  if (!within(player1EnvidoPoints, 0, 33)) {
    return outOfRange("player1EnvidoPoints", player1EnvidoPoints);
  }
  if (!within(player2EnvidoPoints, 0, 33)) {
    return outOfRange("player2EnvidoPoints", player2EnvidoPoints);
  }
  if (!within(player1FlorPoints, 0, 38)) return outOfRange("player1FlorPoints", player1FlorPoints);
  if (!within(player2FlorPoints, 0, 38)) return outOfRange("player2FlorPoints", player2FlorPoints);
  // With maxScore 5 the limit is 7; with maxScore 30 it is 30.
  const int64_t largestWin = std::max<int64_t>(maxScore, 7);
  if (!within(envidoWinnedPoints, 0, largestWin)) {
    return outOfRange("envidoWinnedPoints", envidoWinnedPoints);
  }
  if (!within(florWinnedPoints, 0, largestWin)) {
    return outOfRange("florWinnedPoints", florWinnedPoints);
  }
  return std::nullopt;
}

// The card back and the deck reference are not compared. The list is kept by hand, so a new field
// must be added here, while CopyGameData picks it up through the assignment. The float
// maxTimeToPlay must match exactly.
bool GameData::SameValues(const GameData& o) const {
  return gameID == o.gameID && player1Name == o.player1Name && player2Name == o.player2Name &&
         player1AvatarIndx == o.player1AvatarIndx && player2AvatarIndx == o.player2AvatarIndx &&
         florIsActive == o.florIsActive && matchOnCourse == o.matchOnCourse &&
         gameOnCourse == o.gameOnCourse && player1Score == o.player1Score &&
         player2Score == o.player2Score && maxScore == o.maxScore &&
         maxTimeToPlay == o.maxTimeToPlay && playerFirst == o.playerFirst &&
         playerPlay == o.playerPlay && playerMustAnswer == o.playerMustAnswer &&
         player1Cards == o.player1Cards && player1PlayedCards == o.player1PlayedCards &&
         player1EnvidoPoints == o.player1EnvidoPoints && player1Flor == o.player1Flor &&
         player1FlorPoints == o.player1FlorPoints && player2Cards == o.player2Cards &&
         player2PlayedCards == o.player2PlayedCards &&
         player2EnvidoPoints == o.player2EnvidoPoints && player2Flor == o.player2Flor &&
         player2FlorPoints == o.player2FlorPoints && round == o.round &&
         trucoState == o.trucoState && whoCalledLastTruco == o.whoCalledLastTruco &&
         envidoState == o.envidoState && whoCalledLastEnvido == o.whoCalledLastEnvido &&
         envidoWinner == o.envidoWinner && envidoWinnedPoints == o.envidoWinnedPoints &&
         florState == o.florState && whoCalledLastFlor == o.whoCalledLastFlor &&
         florWinner == o.florWinner && florWinnedPoints == o.florWinnedPoints &&
         handWinner == o.handWinner;
}

// Built on the first call, which avoids depending on the initialization order of other globals.
// Every call returns the same object; C++ makes its construction thread-safe, but not later access
// to its fields.
GameData& truco::SharedGameData() {
  static GameData shared;
  return shared;
}
