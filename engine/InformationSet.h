// What one seat may know of a match: its own cards, everything on the table, every call, answer
// and point sung, the scores and the settings. Nothing of the other seat's hidden hand and
// nothing of the undealt deck. The stronger computer opponents decide from this alone, and
// build the worlds they search by filling the hidden hand back in (WorldFrom).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Card.h"
#include "engine/Constants.h"
#include "engine/GameData.h"

namespace truco {

struct InformationSet {
  using Player = Constants::Truco::Player;

  Player seat = Player::NO_ONE;  // whose view this is

  // Settings.
  int32_t maxScore = 30;
  bool florIsActive = false;
  float maxTimeToPlay = 30.0f;

  // The match and the turn.
  bool matchOnCourse = false;
  bool gameOnCourse = false;
  int32_t player1Score = 0;
  int32_t player2Score = 0;
  Player playerFirst = Player::NO_ONE;
  Player playerPlay = Player::NO_ONE;
  Player playerMustAnswer = Player::NO_ONE;
  int32_t round = 1;

  // The seat's own hand and what it knows of it.
  CardList ownCards;
  int32_t ownEnvidoPoints = 0;
  bool ownFlor = false;
  int32_t ownFlorPoints = 0;

  // The table.
  CardList player1PlayedCards;
  CardList player2PlayedCards;
  size_t opponentCardsInHand = 0;

  // The calls, the answers and their outcomes.
  Constants::Truco::TrucoState trucoState = Constants::Truco::TrucoState::NADA;
  Player whoCalledLastTruco = Player::NO_ONE;
  Constants::Truco::EnvidoState envidoState = Constants::Truco::EnvidoState::NADA;
  Player whoCalledLastEnvido = Player::NO_ONE;
  Player envidoWinner = Player::NO_ONE;
  int32_t envidoWinnedPoints = 0;
  Constants::Truco::FlorState florState = Constants::Truco::FlorState::NADA;
  Player whoCalledLastFlor = Player::NO_ONE;
  Player florWinner = Player::NO_ONE;
  int32_t florWinnedPoints = 0;
  Player handWinner = Player::NO_ONE;

  // What the other seat has shown of its hand: its envido points once an accepted envido has
  // been compared, whether it holds flor once a flor has been sung, its flor points once two
  // flores have been compared.
  std::optional<int32_t> opponentEnvidoPoints;
  std::optional<bool> opponentFlor;
  std::optional<int32_t> opponentFlorPoints;

  Player opponent() const { return Constants::Truco::Opponent(seat); }
  const CardList& PlayedCardsOf(Player who) const {
    return who == Player::PLAYER_1 ? player1PlayedCards : player2PlayedCards;
  }

  friend bool operator==(const InformationSet&, const InformationSet&) = default;
};

// The information set of `seat` (PLAYER_1 or PLAYER_2) in `gs`.
InformationSet InformationSetOf(const GameData& gs, Constants::Truco::Player seat);

// The cards of `deck` that the seat has not seen: neither in its hand nor on the table.
std::vector<const Card*> UnseenCards(const InformationSet& info, const Deck& deck);

// Whether `hidden` (the other seat's cards in hand) agrees with everything the other seat has
// shown: its envido and flor points and its flor, as far as they are known.
bool ConsistentHiddenHand(const InformationSet& info, const CardList& hidden);

// A full match state that the seat cannot tell from the real one: the information set with
// `hidden` as the other seat's hand. Fields the seat cannot see are what the table would hold
// for that hand.
GameData WorldFrom(const InformationSet& info, const CardList& hidden);

}  // namespace truco
