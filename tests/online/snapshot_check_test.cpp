// A lying peer is caught: forged states, each refused, and seeded honest matches between two
// devices (each with its own state and its own delayed follow-ups, states sent over the wire
// text), in which nothing is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/HandFlow.h"
#include "engine/LegalActions.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "online/GameDataSerializer.h"
#include "online/SnapshotCheck.h"

namespace truco::online {
namespace {

using Constants::Truco::Opponent;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

class QuietLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetEnabled(false);
    deck_ = LoadDeck("TrucoDeck");
    ASSERT_NE(deck_, nullptr);
  }
  void TearDown() override { log::SetEnabled(true); }

  // A state of a match in course, freshly dealt from `seed` with `mano` to lead, scores 5 - 7.
  GameData Dealt(uint64_t seed, Player mano = Player::PLAYER_1) {
    GameData gs;
    gs.SetTrucoDeck(deck_);
    SeededRandom random(seed);
    gs.MatchInitialization(0, 30, 0, 30.0f, random);
    gs.player1Score = 5;
    gs.player2Score = 7;
    gs.playerFirst = Opponent(mano);  // the deal passes the mano
    gs.ResetHand(random);
    return gs;
  }
  // A card of the deck that neither seat holds or played.
  const Card* Unheld(const GameData& gs) {
    for (const Card& card : deck_->deck) {
      const Card* c = &card;
      if (gs.player1Cards.index_of(c) < 0 && gs.player2Cards.index_of(c) < 0 &&
          gs.player1PlayedCards.index_of(c) < 0 && gs.player2PlayedCards.index_of(c) < 0) {
        return c;
      }
    }
    return nullptr;
  }
  static PeerMove Play(const Card* card) { return {PeerMove::Kind::ACTION, Action::Play(card)}; }

  std::shared_ptr<const Deck> deck_;
};

// --- Forged changes ---------------------------------------------------------------------------

using SnapshotCheck = QuietLog;

TEST_F(SnapshotCheck, ForgedChangesAreRefusedAndTheHonestOneAccepted) {
  // Seat 2 is mano: it is the sender, seat 1's device receives.
  const GameData own = Dealt(3, Player::PLAYER_2);
  ASSERT_EQ(own.playerPlay, Player::PLAYER_2);
  const Player sender = Player::PLAYER_2;
  const GameData honest = StateSharedAfter(own, sender, Play(own.player2Cards[0]));
  ASSERT_TRUE(CheckReceivedState(own, honest, sender)) << "the honest card";

  struct Forgery {
    const char* what;
    std::function<GameData()> make;
  };
  const Forgery forgeries[] = {
      {"an extra point for the sender",
       [&] {
         GameData s = honest;
         s.player2Score += 1;
         return s;
       }},
      {"a changed score of the receiver",
       [&] {
         GameData s = honest;
         s.player1Score = 3;
         return s;
       }},
      {"a card the sender never held",
       [&] {
         GameData pretended = own;
         pretended.player2Cards = {Unheld(own), own.player2Cards[1], own.player2Cards[2]};
         return StateSharedAfter(pretended, sender, Play(pretended.player2Cards[0]));
       }},
      {"a card of the receiver's hand",
       [&] {
         GameData pretended = own;
         pretended.player2Cards = {own.player1Cards[0], own.player2Cards[1], own.player2Cards[2]};
         return StateSharedAfter(pretended, sender, Play(pretended.player2Cards[0]));
       }},
      {"the receiver's hand swapped",
       [&] {
         GameData s = honest;
         const Card* other = Unheld(own);
         s.player1Cards = {other, own.player1Cards[1], own.player1Cards[2]};
         return s;
       }},
      {"the two hands exchanged",
       [&] {
         GameData s = honest;
         std::swap(s.player1Cards, s.player2Cards);
         return s;
       }},
      {"two cards at once",
       [&] {
         GameData s = honest;
         s.player2PlayedCards.push_back(s.player2Cards[0]);
         s.player2Cards.erase_at(0);
         return s;
       }},
      {"a card and a truco at once",
       [&] {
         GameData s = honest;
         Rules::CallingTruco(s, sender);
         return s;
       }},
      {"an envido won by decree",
       [&] {
         GameData s = honest;
         s.envidoWinner = sender;
         s.envidoWinnedPoints = 2;
         return s;
       }},
      {"the turn kept",
       [&] {
         GameData s = honest;
         s.playerPlay = sender;
         return s;
       }},
  };
  for (const Forgery& forgery : forgeries) {
    const GameData forged = forgery.make();
    ASSERT_FALSE(forged.SameValues(honest)) << forgery.what;
    const SnapshotVerdict verdict = CheckReceivedState(own, forged, sender);
    EXPECT_FALSE(verdict) << forgery.what;
    EXPECT_FALSE(verdict.reason.empty()) << forgery.what;
  }
  // A call out of turn: with seat 1 to play, seat 2 sings truco.
  GameData outOfTurn = StateSharedAfter(honest, sender, {PeerMove::Kind::ACTION, Action::Truco()});
  ASSERT_EQ(outOfTurn.trucoState, TrucoState::TRUCO_CANTADO);
  EXPECT_FALSE(CheckReceivedState(honest, outOfTurn, sender));
}

TEST_F(SnapshotCheck, TimeOutDepartureAndARepeatAreTheSendersToMake) {
  GameData own = Dealt(3);
  const Player toAct = own.playerPlay;
  const Player other = Opponent(toAct);
  GameData timedOut = StateSharedAfter(own, toAct, {PeerMove::Kind::TIME_OUT, Action::Mazo()});
  EXPECT_TRUE(CheckReceivedState(own, timedOut, toAct));
  // Not its turn: the other seat cannot time out, but may leave.
  EXPECT_FALSE(CheckReceivedState(own, timedOut, other)) << "the time-out of the other seat";
  EXPECT_TRUE(CheckReceivedState(
      own, StateSharedAfter(own, other, {PeerMove::Kind::DEPARTURE, Action::Mazo()}), other));
  EXPECT_TRUE(CheckReceivedState(own, own, other)) << "a state sent again unchanged";
}

TEST_F(SnapshotCheck, ReasonsNameTheSeatAndTheField) {
  GameData own = Dealt(3);
  GameData forged = own;
  forged.player2Score = 29;
  const SnapshotVerdict verdict = CheckReceivedState(own, forged, Player::PLAYER_2);
  ASSERT_FALSE(verdict);
  EXPECT_NE(verdict.reason.find("jugador 2"), std::string::npos) << verdict.reason;
  EXPECT_NE(verdict.reason.find("player2Score"), std::string::npos) << verdict.reason;
}

// --- The master's first state ----------------------------------------------------------------

TEST_F(SnapshotCheck, FirstStatesMustBeAWellFormedNewDealOfTheSameMatch) {
  GameData before = Dealt(5);
  // Both devices deal from the same match state; each deals its own cards.
  GameData own = before;
  GameData master = before;
  SeededRandom ownDeal(11);
  SeededRandom masterDeal(12);
  own.ResetHand(ownDeal);
  master.ResetHand(masterDeal);
  master.player1Name = "Ana";
  master.player2Name = "Beto";
  ASSERT_TRUE(CheckFirstState(own, master));
  // Flags of the flor worked out from the master's cards are its own to send.
  GameData withFlags = master;
  withFlags.player1Flor = Rules::Flor(withFlags.player1Cards.span());
  withFlags.player2Flor = Rules::Flor(withFlags.player2Cards.span());
  own.player1Flor = Rules::Flor(own.player1Cards.span());
  EXPECT_TRUE(CheckFirstState(own, withFlags));
  own.player1Flor = false;

  const Card foreign{};
  struct Forgery {
    const char* what;
    std::function<void(GameData&)> forge;
  };
  const Forgery forgeries[] = {
      {"a repeated card",
       [&](GameData& s) {
         s.player2Cards = {s.player1Cards[0], s.player2Cards[1], s.player2Cards[2]};
       }},
      {"two cards for a seat", [](GameData& s) { s.player1Cards.erase_at(2); }},
      {"a card from outside the deck",
       [&](GameData& s) {
         s.player1Cards = {&foreign, s.player1Cards[1], s.player1Cards[2]};
       }},
      {"an empty slot",
       [](GameData& s) {
         s.player1Cards = {nullptr, s.player1Cards[1], s.player1Cards[2]};
       }},
      {"a card already played",
       [](GameData& s) {
         s.player2PlayedCards.push_back(s.player2Cards[0]);
         s.player2Cards.erase_at(0);
       }},
      {"a changed score", [](GameData& s) { s.player1Score += 3; }},
      {"a changed target", [](GameData& s) { s.maxScore = 15; }},
      {"flor switched on", [](GameData& s) { s.florIsActive = true; }},
      {"a truco already sung",
       [](GameData& s) {
         s.trucoState = TrucoState::TRUCO_CANTADO;
         s.whoCalledLastTruco = Player::PLAYER_1;
       }},
      {"the mano kept",
       [](GameData& s) {
         s.playerFirst = Opponent(s.playerFirst);
         s.playerPlay = s.playerFirst;
       }},
      {"a finished hand", [](GameData& s) { s.gameOnCourse = false; }},
      {"a flor the cards do not make",
       [](GameData& s) {
         if (Rules::Flor(s.player1Cards.span())) {
           s.player2Flor = !Rules::Flor(s.player2Cards.span());
         } else {
           s.player1Flor = true;
         }
       }},
  };
  for (const Forgery& forgery : forgeries) {
    GameData forged = master;
    forgery.forge(forged);
    const SnapshotVerdict verdict = CheckFirstState(own, forged);
    EXPECT_FALSE(verdict) << forgery.what;
    EXPECT_FALSE(verdict.reason.empty()) << forgery.what;
  }

  // On a match's first hand the mano is the master's to say.
  GameData fresh;
  fresh.SetTrucoDeck(deck_);
  SeededRandom random(1);
  fresh.MatchInitialization(0, 30, 0, 30.0f, random);
  GameData ownFresh = fresh;
  GameData masterFresh = fresh;
  ownFresh.ResetHand(ownDeal);
  masterFresh.ResetHand(masterDeal);
  masterFresh.playerFirst = masterFresh.playerPlay = Opponent(ownFresh.playerFirst);
  EXPECT_TRUE(CheckFirstState(ownFresh, masterFresh));
  // The tournament's game, opened by the master, reaches the other device with that first
  // state; once the device has a game, or later in the match, the id is not the master's to
  // change.
  masterFresh.gameID = 41;
  EXPECT_TRUE(CheckFirstState(ownFresh, masterFresh));
  ownFresh.gameID = 40;
  EXPECT_FALSE(CheckFirstState(ownFresh, masterFresh));
  GameData laterMaster = master;
  laterMaster.gameID = 41;
  ASSERT_EQ(own.gameID, 0);
  ASSERT_NE(own.player1Score + own.player2Score, 0);
  EXPECT_FALSE(CheckFirstState(own, laterMaster));
}

// --- Honest matches --------------------------------------------------------------------------

// One device of an online match: its own state, the state one flow step behind, its own clock
// for the delayed follow-ups, and the flow host of the online table.
class Device final : public FlowHost {
 public:
  Device(Player seat, std::shared_ptr<const Deck> deck) : seat_(seat) {
    gs.SetTrucoDeck(deck);
    prev.SetTrucoDeck(deck);
  }
  RoutineRunner& Routines() override { return runner; }
  void UpdateGameState() override {
    EvaluationOptions options;
    options.florStepOnlyWhenActive = true;
    options.addTrucoPointsOncePerHand = true;
    truco::UpdateGameState(gs, runner, options, &pointsAdded);
  }
  void ShareState() override {
    if (sending_) outbox = GameDataSerializer::Serialize(gs);
  }
  void Invoke(std::string_view method, float seconds) override {
    if (method == "UpdateGameState") runner.Invoke([this] { UpdateGameState(); }, seconds);
  }

  // A local move, then the flow step that sends the state.
  std::string Move(const PeerMove& move) {
    switch (move.kind) {
      case PeerMove::Kind::ACTION:
        ApplyAction(gs, seat_, move.action);
        break;
      case PeerMove::Kind::TIME_OUT:
        Rules::TimeOut(gs, seat_);
        break;
      case PeerMove::Kind::DEPARTURE:
        Rules::LeavedHand(gs, seat_);
        break;
      case PeerMove::Kind::NOTHING:
        break;
    }
    outbox.clear();
    sending_ = true;
    GameFlowHandler(gs, prev, *this);
    sending_ = false;
    return outbox;
  }
  // A received change: written into the state, then the same follow-up without sending.
  void Receive(const std::string& text) {
    GameDataSerializer::DeSerialize(text, gs);
    GameFlowHandler(gs, prev, *this);
  }
  void StartHand(const GameData& first) {
    gs = first;
    if (gs.florIsActive) {
      gs.player1Flor = Rules::Flor(gs.player1Cards.span());
      gs.player2Flor = Rules::Flor(gs.player2Cards.span());
    }
    prev = gs;
    pointsAdded = false;
  }

  GameData gs;
  GameData prev;
  bool pointsAdded = false;
  std::string outbox;
  RoutineRunner runner;  // after the states: its routines end before them

 private:
  Player seat_;
  bool sending_ = false;
};

struct MatchTally {
  int checked = 0;
  int refused = 0;
  std::string firstRefusal;
};

// Told of every state one device sent (first states included), once both devices have run
// their follow-ups of it.
using StateWatch =
    std::function<void(const GameData& sent, const Device& master, const Device& other)>;

void PlayHonestMatch(uint64_t seed, bool flor, const std::shared_ptr<const Deck>& deck,
                     MatchTally& tally, const StateWatch& watch = nullptr) {
  std::mt19937 choices(static_cast<uint32_t>(seed * 7919 + 1));
  SeededRandom masterDeals(seed);
  SeededRandom otherDeals(seed + 1000003);
  Device master(Player::PLAYER_1, deck);  // seat 1's device deals
  Device other(Player::PLAYER_2, deck);
  for (Device* device : {&master, &other}) {
    device->gs.MatchInitialization(0, 30, flor ? 1 : 0, 30.0f, masterDeals);
    device->gs.player1Name = "Ana";
    device->gs.player2Name = "Beto";
  }
  auto record = [&](const SnapshotVerdict& verdict, const std::string& where) {
    ++tally.checked;
    if (verdict) return;
    ++tally.refused;
    if (tally.firstRefusal.empty()) {
      tally.firstRefusal = "seed " + std::to_string(seed) + ", " + where + ": " + verdict.reason;
    }
  };
  for (int hand = 0; hand < 60 && master.gs.matchOnCourse; ++hand) {
    // The deal: each device deals, the master's state is the one played.
    master.gs.ResetHand(masterDeals);
    other.gs.ResetHand(otherDeals);
    GameData first;
    first.SetTrucoDeck(deck);
    GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(master.gs), first);
    record(CheckFirstState(other.gs, first), "first state");
    master.StartHand(master.gs);
    other.StartHand(first);
    if (watch) watch(first, master, other);

    for (int step = 0; step < 200 && master.gs.gameOnCourse && master.gs.matchOnCourse; ++step) {
      const GameData& gs = master.gs;
      const Player actor =
          gs.playerMustAnswer != Player::NO_ONE ? gs.playerMustAnswer : gs.playerPlay;
      if (actor == Player::NO_ONE) break;
      Device& sender = actor == Player::PLAYER_1 ? master : other;
      Device& receiver = actor == Player::PLAYER_1 ? other : master;
      const ActionList legal = LegalActions(sender.gs, actor);
      const int roll = static_cast<int>(choices() % 1000);
      PeerMove move;
      if (roll < 20 || legal.empty()) {
        move.kind = PeerMove::Kind::TIME_OUT;
      } else if (roll < 25) {
        move.kind = PeerMove::Kind::DEPARTURE;
      } else if (roll < 40) {
        move.kind = PeerMove::Kind::NOTHING;
      } else {
        move = {PeerMove::Kind::ACTION, legal[choices() % legal.size()]};
      }
      const std::string text = sender.Move(move);
      GameData received;
      received.SetTrucoDeck(deck);
      GameDataSerializer::DeSerialize(text, received);
      record(CheckReceivedState(receiver.gs, received, actor),
             "hand " + std::to_string(hand) + " step " + std::to_string(step));
      receiver.Receive(text);
      // Both devices run their delayed follow-ups (points, re-evaluation, the winner check).
      master.runner.AdvanceBy(6.0);
      other.runner.AdvanceBy(6.0);
      if (watch) watch(received, master, other);
    }
    master.runner.AdvanceBy(6.0);
    other.runner.AdvanceBy(6.0);
    EXPECT_TRUE(master.gs.SameValues(other.gs)) << "the devices drifted apart, seed " << seed;
    if (!master.gs.SameValues(other.gs)) return;
  }
}

TEST_F(SnapshotCheck, NothingIsRefusedInHonestMatches) {
  MatchTally tally;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    PlayHonestMatch(seed, /*flor=*/seed % 2 == 0, deck_, tally);
    if (HasFailure()) break;
  }
  EXPECT_EQ(tally.refused, 0) << tally.firstRefusal;
  EXPECT_GT(tally.checked, 10000) << "the matches were cut short";
}

// A state sent earlier in the match and sent again (a replay), or the state from before the
// honest player's last move (an undo), is never one move away from where the match is now.
TEST_F(SnapshotCheck, ReplayedAndUndoneStatesAreRefused) {
  MatchTally tally;
  int replays = 0;
  int accepted = 0;
  std::string firstAccepted;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    std::vector<GameData> sent;  // this hand's states, and the previous hand's last few
    PlayHonestMatch(seed, /*flor=*/seed % 2 == 1, deck_, tally,
                    [&](const GameData& state, const Device& master, const Device& other) {
                      if (state.player1PlayedCards.empty() && state.player2PlayedCards.empty() &&
                          !sent.empty() && !(sent.back().player1Cards == state.player1Cards)) {
                        sent.erase(sent.begin(), sent.end() - std::min<size_t>(sent.size(), 3));
                      }
                      for (const Device* honest : {&master, &other}) {
                        const Player liar = honest == &master ? Player::PLAYER_2 : Player::PLAYER_1;
                        for (const GameData& old : sent) {
                          if (old.SameValues(honest->gs)) continue;
                          ++replays;
                          if (!CheckReceivedState(honest->gs, old, liar)) continue;
                          ++accepted;
                          if (firstAccepted.empty()) {
                            firstAccepted = "seed " + std::to_string(seed) + ": " +
                                            FirstDifferentField(honest->gs, old);
                          }
                        }
                      }
                      sent.push_back(state);
                    });
    if (HasFailure()) break;
  }
  EXPECT_EQ(tally.refused, 0) << tally.firstRefusal;
  EXPECT_GT(replays, 1000);
  EXPECT_EQ(accepted, 0) << "first one accepted: " << firstAccepted;
}

}  // namespace
}  // namespace truco::online
