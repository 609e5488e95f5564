// Shared fixtures of the engine tests: the play deck, cards by name, a hand laid out card by
// card, and a table controller stand-in that records what the flow step asks of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/GameData.h"
#include "engine/HandFlow.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"

namespace truco::test {

using Player = Constants::Truco::Player;
using TrucoState = Constants::Truco::TrucoState;
using EnvidoState = Constants::Truco::EnvidoState;
using FlorState = Constants::Truco::FlorState;
using Rank = Constants::Truco::Card::Rank;
using Suit = Constants::Truco::Card::Type;
using Number = Constants::Truco::Card::Number;
using Lines = std::vector<std::string>;

// Lines a test does not capture are not written: the table screens play with the log off too.
inline const bool kLogOff = [] {
  log::SetEnabled(false);
  return true;
}();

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

// The play deck's card of that asset name ("7_espada"); aborts the test program on a typo.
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
  for (std::string_view name : names) list.push_back(name.empty() ? nullptr : C(name));
  return list;
}

// A hand in progress: both seats dealt the given cards, nothing played, round 1, nothing sung.
inline GameData Hand(std::initializer_list<std::string_view> seat1,
                     std::initializer_list<std::string_view> seat2, Player mano = P1,
                     int32_t maxScore = 30) {
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  gs.maxScore = maxScore;
  gs.matchOnCourse = true;
  gs.gameOnCourse = true;
  gs.florIsActive = true;
  gs.playerFirst = mano;
  gs.playerPlay = mano;
  gs.player1Cards = Cards(seat1);
  gs.player2Cards = Cards(seat2);
  return gs;
}

// Moves the card at `index` of the seat's hand to its played cards, as the table's drop does.
inline void Play(GameData& gs, Player seat, size_t index = 0) {
  const Card* card = gs.CardsOf(seat)[index];
  ASSERT_TRUE(gs.CardsOf(seat).erase_at(index));
  ASSERT_TRUE(gs.PlayedCardsOf(seat).push_back(card));
}

// Names parameterised cases by their `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

inline size_t Count(const Lines& lines, std::string_view line) {
  size_t count = 0;
  for (const std::string& each : lines) count += each == line ? 1 : 0;
  return count;
}

// The table controller's side of the flow step: records each call, and runs the methods
// called by name on the routine runner after their delay, like the platform's delayed call.
class RecordingHost : public FlowHost {
 public:
  RecordingHost(GameData& gs, EvaluationOptions options = {}) : gs_(gs), options_(options) {}

  struct Invoked {
    std::string method;
    float seconds;
    double at;  // the runner's clock when the call was made
  };

  RoutineRunner& Routines() override { return runner; }
  void ShowPlayedCards() override { events.emplace_back("ShowPlayedCards"); }
  void SpeakMessages() override { events.emplace_back("SpeakMessages"); }
  void UpdateGameState() override {
    events.emplace_back("UpdateGameState");
    truco::UpdateGameState(gs_, runner, options_);
  }
  void UpdatePanelButtons() override { events.emplace_back("UpdatePanelButtons"); }
  void ShareState() override { events.emplace_back("ShareState"); }
  void Invoke(std::string_view method, float seconds) override {
    invoked.push_back({std::string(method), seconds, runner.Now()});
    runner.Invoke(
        [this, name = std::string(method)] {
          if (name == "UpdateGameState") {
            UpdateGameState();
          } else if (name == "UpdatePanelButtons") {
            UpdatePanelButtons();
          } else {
            ADD_FAILURE() << "unknown method called by name: " << name;
          }
        },
        seconds);
  }

  RoutineRunner runner;
  std::vector<std::string> events;
  std::vector<Invoked> invoked;

 private:
  GameData& gs_;
  EvaluationOptions options_;
};

// A random source that yields the given positions of a 40-card deck, in order, through
// RandomSource::Range(0, 40); then position 0 forever.
class ScriptedDeckPositions final : public RandomSource {
 public:
  explicit ScriptedDeckPositions(std::vector<int> positions) : positions_(std::move(positions)) {}
  uint32_t NextUInt32() override {
    const uint64_t position = next_ < positions_.size() ? positions_[next_++] : 0;
    // The middle of the position's bucket: never in Range's rejection zone.
    return static_cast<uint32_t>(((position << 32) | 0x80000000u) / 40);
  }

 private:
  std::vector<int> positions_;
  size_t next_ = 0;
};

}  // namespace truco::test
