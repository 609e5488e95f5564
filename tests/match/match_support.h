// Fixtures of the bot, legal-action and self-play tests: the play deck, cards by name, a hand
// laid out card by card, and scripted draws for the bot.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Rules.h"
#include "match/RollSource.h"
#include "tests/engine/test_support.h"

namespace truco::match_test {

// The play deck, cards by name and the seat names are the engine tests' own.
using test::C;
using test::Cards;
using test::NOBODY;
using test::P1;
using test::P2;
using test::PlayDeck;
using Player = Constants::Truco::Player;
using TrucoState = Constants::Truco::TrucoState;
using EnvidoState = Constants::Truco::EnvidoState;
using FlorState = Constants::Truco::FlorState;

// A hand in progress: both seats dealt the given cards, round 1, nothing sung, the mano to play,
// in a match without flor.
inline GameData Hand(std::initializer_list<std::string_view> seat1,
                     std::initializer_list<std::string_view> seat2, Player mano = P1) {
  GameData gs = test::Hand(seat1, seat2, mano);
  gs.florIsActive = false;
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
