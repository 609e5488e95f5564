// Fixtures of the bot, legal-action and self-play tests: the play deck, cards by name, a hand
// laid out card by card, and scripted draws for the bot.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "match/RollSource.h"

namespace truco::match_test {

using Player = Constants::Truco::Player;
using TrucoState = Constants::Truco::TrucoState;
using EnvidoState = Constants::Truco::EnvidoState;
using FlorState = Constants::Truco::FlorState;

constexpr Player P1 = Player::PLAYER_1;
constexpr Player P2 = Player::PLAYER_2;
constexpr Player NOBODY = Player::NO_ONE;

inline std::shared_ptr<const Deck> PlayDeck() {
  auto deck = LoadDeck("TrucoDeck");
  if (deck == nullptr) {
    ADD_FAILURE() << "the play deck does not load";
    std::abort();
  }
  return deck;
}

// The play deck's card of that name ("7_espada"); aborts the test program on a typo.
inline const Card* C(std::string_view name) {
  const Card* card = PlayDeck()->Find(name);
  if (card == nullptr) {
    ADD_FAILURE() << "no card named " << name;
    std::abort();
  }
  return card;
}

inline CardList Cards(std::initializer_list<std::string_view> names) {
  CardList list;
  for (std::string_view name : names) list.push_back(C(name));
  return list;
}

// A hand in progress: both seats dealt the given cards, round 1, nothing sung, the mano to play.
inline GameData Hand(std::initializer_list<std::string_view> seat1,
                     std::initializer_list<std::string_view> seat2, Player mano = P1) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  gs.maxScore = 30;
  gs.matchOnCourse = true;
  gs.gameOnCourse = true;
  gs.playerFirst = mano;
  gs.playerPlay = mano;
  gs.player1Cards = Cards(seat1);
  gs.player2Cards = Cards(seat2);
  return gs;
}

// Moves the named card from the seat's hand to its played cards, as the table's drop does.
inline void Play(GameData& gs, Player seat, std::string_view name) {
  CardList& hand = gs.CardsOf(seat);
  const int position = hand.index_of(C(name));
  ASSERT_GE(position, 0) << name << " is not in the hand";
  hand.erase_at(static_cast<size_t>(position));
  gs.PlayedCardsOf(seat).push_back(C(name));
}

// The bot's next draws are `rolls`; afterwards a fixed seeded source.
class ScriptedRolls {
 public:
  explicit ScriptedRolls(std::vector<int> rolls) : source_(std::move(rolls), fallback_) {}
  size_t Remaining() const { return source_.Remaining(); }

 private:
  SeededRandom fallback_{7};
  RollSource source_;
  ScopedSharedRandom scope_{source_};
};

inline std::vector<std::string> Names(const CardList& cards) {
  std::vector<std::string> names;
  for (const Card* card : cards) names.push_back(card != nullptr ? card->name : "");
  return names;
}

}  // namespace truco::match_test
