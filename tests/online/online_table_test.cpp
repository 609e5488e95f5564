// The online table, two devices in one process: two headless runtimes on manual clocks, each
// with its own match state and stored settings, their tables wired to each other directly. A
// call reaches the other table at its next frame; a call to all also runs on the sender's own
// table at once; the master's scene loads reload both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "online/GameDataSerializer.h"
#include "online/GameManagerOnline.h"
#include "online/PeerLink.h"
#include "online/SnapshotCheck.h"
#include "online/TournamentReports.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/sdl/SdlBackend.h"
#include "services/ServicesConstants.h"
#include "table/TableObjects.h"
#include "table/TableState.h"
#include "tests/services/BaseUriSource.h"
#include "tests/tools/RecordingServer.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::online {
namespace {

using Constants::Truco::Player;

class Device;

// One end of the wire between the two tables.
class WiredLink final : public PeerLink {
 public:
  WiredLink(Device& self, bool master) : self_(self), master_(master) {}
  void Connect(WiredLink& other, std::string otherNick) {
    other_ = &other;
    otherNick_ = std::move(otherNick);
  }
  bool IsMaster() const override { return master_; }
  std::string OtherNickname() const override { return otherNick_; }
  void Call(std::string_view method, PeerTarget target, const nlohmann::json& args) override;
  void LoadSceneForBoth(const std::string& scene) override;
  void CloseRoom() override { ++roomClosings; }
  void Disconnect() override { disconnected = true; }
  bool Disconnected() const override { return disconnected; }
  bool InRoom() const override { return !disconnected; }
  // As in the service's room: a device out of it sees nobody there.
  bool OtherPlayerInRoom() const override {
    return !disconnected && other_ != nullptr && !other_->disconnected;
  }

  std::deque<std::pair<std::string, nlohmann::json>> inbox;  // calls waiting for this table
  int roomClosings = 0;
  bool disconnected = false;            // calls from or to this device are lost
  std::map<std::string, int> sent;      // calls made, by method
  std::vector<std::string> sentStates;  // every state shared
  bool holdIncoming = false;            // calls to this table wait (a slow link)
  std::string sceneToLoad;              // the master's own load
  int sceneLoads = 0;                   // the master's loads for both
  // The master's load reaches the other device in order with its calls, as the service relays
  // it: what came before goes to the old table, what comes after waits for the new one.
  static constexpr const char* kSceneLoad = "(scene load)";
  bool SceneLoadWaiting() const {
    return std::any_of(inbox.begin(), inbox.end(),
                       [](const auto& call) { return call.first == kSceneLoad; });
  }

 private:
  Device& self_;
  bool master_;
  WiredLink* other_ = nullptr;
  std::string otherNick_;
};

class Device {
 public:
  Device(const std::filesystem::path& folder, int seat, bool master, const std::string& nick,
         int avatar, double step)
      : link(*this, master) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<runtime::Headless>(options, step);
    runtime::Settings& settings = headless->runtime().settings();
    settings.SetInt("playerNumber", seat);
    settings.SetString("playerNick", nick);
    settings.SetInt("avatarIndx", avatar);
    state.SetTrucoDeck(LoadDeck("TrucoDeck"));
    profile = PlayerProfile::Load(settings, headless->runtime().credentials());
  }

  runtime::Runtime& Rt() { return headless->runtime(); }
  GameManagerOnline* Table() { return dynamic_cast<GameManagerOnline*>(Rt().controller()); }

  // Runs `work` with this device's match state and link in force (a table created meanwhile
  // binds to them).
  void With(const std::function<void()>& work) {
    table::ScopedMatchState state_scope(state);
    ScopedPeerLink link_scope(&link);
    PlayerProfile::Scoped profile_scope(*profile);
    work();
  }
  // The table is on its way to another screen (which these tests do not open).
  bool LeavingTable() {
    return Rt().HasPendingSceneLoad() && Rt().pendingSceneName() != GameManagerOnline::kSceneName;
  }
  void Open() {
    With([&] { ASSERT_TRUE(Rt().LoadSceneNow(GameManagerOnline::kSceneName)); });
  }
  // One frame: a scene load the master asked for, the calls that arrived, then the frame.
  void Frame() {
    if (LeavingTable()) return;
    With([&] {
      if (!link.sceneToLoad.empty()) {
        const std::string scene = std::exchange(link.sceneToLoad, {});
        ASSERT_TRUE(Rt().LoadSceneNow(scene));
      }
      while (!link.holdIncoming && !link.inbox.empty()) {
        auto [method, args] = std::move(link.inbox.front());
        link.inbox.pop_front();
        if (method == WiredLink::kSceneLoad) {
          // Heard within the frame, as the service's client hears it: the old table has the
          // rest of this frame, and the load comes at the start of the next one.
          const std::string scene = args.get<std::string>();
          loadHook_ = Rt().AddFrameHook([this, scene] {
            Rt().LoadScene(scene);
            Rt().RemoveFrameHook(loadHook_);
          });
          break;
        }
        if (GameManagerOnline* table = Table()) table->OnPeerCall(method, args);
        afterDelivery(method);
      }
      headless->Step();
    });
  }

  std::unique_ptr<runtime::Headless> headless;
  GameData state;
  std::unique_ptr<PlayerProfile> profile;
  WiredLink link;
  std::function<void(const std::string&)> afterDelivery = [](const std::string&) {};
  int loadHook_ = 0;
};

void WiredLink::Call(std::string_view method, PeerTarget target, const nlohmann::json& args) {
  ++sent[std::string(method)];
  if (method == "RPC_SharingGameState" && args.is_array() && !args.empty()) {
    sentStates.push_back(args[0].get<std::string>());
  }
  if (disconnected) return;
  if (other_ != nullptr && !other_->disconnected)
    other_->inbox.emplace_back(std::string(method), args);
  if (target != PeerTarget::OTHERS) {
    if (GameManagerOnline* table = self_.Table()) table->OnPeerCall(method, args);
  }
}

void WiredLink::LoadSceneForBoth(const std::string& scene) {
  if (!master_) return;
  ++sceneLoads;
  sceneToLoad = scene;
  if (other_ != nullptr) other_->inbox.emplace_back(kSceneLoad, scene);
}

class OnlineTables : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.02;

  void SetUp() override {
    RegisterOnlineGame();
    menus::RegisterMenuComponents();
    PlayerProfile::ForgetInstance();
    TableController::demo = {};
    log::SetEnabled(false);
  }
  void TearDown() override {
    master_.reset();
    other_.reset();
    PlayerProfile::ForgetInstance();
    // The trivia memory keeps the settings of the device that first used it, which ends here.
    trivia::TriviaPlayerData::ForgetInstance();
    TableController::demo = {};
    GameManagerOnline::tournamentReports = {};
    GameManagerOnline::localNow = systemClock_;
    log::SetEnabled(true);
  }

  std::filesystem::path Folder(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string("online_") + info->test_suite_name() + "_" + info->name() +
                         "_" + name + "_" + std::to_string(::getpid());
    for (char& character : unique) {
      if (character == '/') character = '_';
    }
    return std::filesystem::path(::testing::TempDir()) / unique;
  }

  // Both devices with a new match of `points` (flor or not); seat 1 is the master.
  void Meet(uint64_t seed, bool flor = false, int points = 15) {
    random_.Seed(seed);
    scoped_.reset();
    scoped_ = std::make_unique<ScopedSharedRandom>(random_);
    master_ = std::make_unique<Device>(Folder("master"), 1, true, "Ana", 1, kStep);
    other_ = std::make_unique<Device>(Folder("other"), 2, false, "Beto", 2, kStep);
    master_->link.Connect(other_->link, "2,Beto,-5,beto@example.com");
    other_->link.Connect(master_->link, "1,Ana");
    for (Device* device : {master_.get(), other_.get()}) {
      device->state.MatchInitialization(gameId_, points, flor ? 1 : 0, 30.0f);
      if (beforeOpen_) beforeOpen_(*device);
    }
    master_->Open();
    other_->Open();
    ASSERT_NE(master_->Table(), nullptr);
    ASSERT_NE(other_->Table(), nullptr);
  }

  // Frames of both devices until `done` or `seconds` of game time; true when it held.
  template <class Condition>
  bool RunUntil(Condition done, double seconds) {
    const int frames = static_cast<int>(seconds / kStep + 0.5);
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      master_->Frame();
      other_->Frame();
    }
    return done();
  }
  void Run(double seconds) {
    RunUntil([] { return false; }, seconds);
  }
  bool BothReady() { return master_->Table()->playersAreReady && other_->Table()->playersAreReady; }
  // The device whose seat is this hand's mano (the master sits in seat 1), and the other one.
  Device& Mano() { return master_->state.playerFirst == Player::PLAYER_1 ? *master_ : *other_; }
  Device& OtherThan(const Device& device) { return &device == master_.get() ? *other_ : *master_; }
  // The mano calls envido; once the call has reached it, the other device answers.
  void EnvidoAnswered(Device& mano, Device& answering, bool accepted) {
    mano.With([&] { mano.Table()->ButtonEnvido(); });
    Run(0.1);
    EXPECT_EQ(answering.state.playerMustAnswer, Constants::Truco::Opponent(mano.state.playerFirst))
        << "the call reached the other device";
    answering.With([&] {
      if (accepted) {
        answering.Table()->ButtonQuiero();
      } else {
        answering.Table()->ButtonNoQuiero();
      }
    });
  }

  std::function<std::tm()> systemClock_ = GameManagerOnline::localNow;
  int32_t gameId_ = 0;                       // the backend's game of the next Meet
  std::function<void(Device&)> beforeOpen_;  // each device's set-up before its table opens
  SeededRandom random_{1};
  std::unique_ptr<ScopedSharedRandom> scoped_;
  std::unique_ptr<Device> master_;
  std::unique_ptr<Device> other_;
};

TEST_F(OnlineTables, TheMastersDealIsPlayedOnBothTables) {
  Meet(3);
  // Each device deals its own cards at its first frame; the master's replace the other's.
  master_->Frame();
  other_->Frame();
  const GameData masterDeal = master_->state;
  EXPECT_FALSE(other_->state.player1Cards == masterDeal.player1Cards &&
               other_->state.player2Cards == masterDeal.player2Cards);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  EXPECT_TRUE(other_->state.player1Cards == masterDeal.player1Cards);
  EXPECT_TRUE(other_->state.player2Cards == masterDeal.player2Cards);
  EXPECT_EQ(other_->state.player1Name, "Ana");
  EXPECT_EQ(master_->state.player2Name, "Beto");
  EXPECT_EQ(master_->state.player2AvatarIndx, 2);
  EXPECT_TRUE(master_->state.SameValues(other_->state));
  EXPECT_EQ(master_->link.sent["RPC_SharingFirstGameState"], 1);
  // The seat-2 table shows seat 2's cards.
  GameManagerOnline& table = *other_->Table();
  ASSERT_EQ(table.myCards.size(), 3u);
  EXPECT_EQ(table::ShownCardImage(table.myCards[0]), masterDeal.player2Cards[0]->image);
}

TEST_F(OnlineTables, TheReadinessMessageRepeatsEverySecondUntilTheFirstStateArrives) {
  Meet(4);
  master_->link.holdIncoming = true;  // the master hears nothing yet
  Run(3.5);
  EXPECT_EQ(other_->link.sent["RPC_TheOtherPlayerIsReadyToReceiveGameData"], 4);  // 0, 1, 2, 3 s
  EXPECT_EQ(master_->link.sent["RPC_SharingFirstGameState"], 0);
  EXPECT_FALSE(other_->Table()->playersAreReady);
  EXPECT_EQ(other_->Table()->informationText->text, GameManagerOnline::kWaitingText);
  master_->link.holdIncoming = false;
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 1));
  Run(2.5);
  EXPECT_EQ(master_->link.sent["RPC_SharingFirstGameState"], 1) << "once per hand";
  EXPECT_EQ(other_->link.sent["RPC_TheOtherPlayerIsReadyToReceiveGameData"], 4);
}

TEST_F(OnlineTables, AMoveReachesTheOtherTableAndTheRemoteTimeOutIsNotAppliedThere) {
  Meet(5);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Device& mano = Mano();
  Device& waiting = OtherThan(mano);
  const Player manoSeat = master_->state.playerFirst;
  // The mano plays a card through the drop action.
  GameManagerOnline& table = *mano.Table();
  mano.With([&] {
    runtime::GameObject* card = table.myCards.front();
    table.ValidDragAction(*card);
  });
  Run(0.1);
  EXPECT_EQ(waiting.state.PlayedCardsOf(manoSeat).size(), 1u);
  EXPECT_TRUE(master_->state.SameValues(other_->state));
  // Now the other seat is to play and lets its time run; the mano's table never times it out,
  // the other's own table does, and the result arrives.
  const Player otherSeat = Constants::Truco::Opponent(manoSeat);
  ASSERT_EQ(mano.state.playerPlay, otherSeat);
  waiting.link.holdIncoming = false;
  mano.link.holdIncoming = true;  // the mano's table hears nothing for a while
  Run(40);
  EXPECT_EQ(mano.state.playerPlay, otherSeat) << "the remote seat's time-out applied locally";
  EXPECT_TRUE(mano.state.gameOnCourse);
  EXPECT_NE(waiting.state.playerPlay, otherSeat) << "its own table times it out";
  mano.link.holdIncoming = false;
  Run(0.1);
  EXPECT_TRUE(master_->state.SameValues(other_->state));
}

// After an envido result each table waits (its points, then who plays) before play goes on. A
// device that answers and then gets busy (its clock stands still while the other table runs on)
// hears the other's next move before its own wait is over: the move waits for it, then is
// checked and played, instead of being refused as a move out of turn.
TEST_F(OnlineTables, AMoveThatArrivesBeforeThisTablesOwnWaitAfterAResultIsOverWaitsForIt) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "quiero" : "no quiero");
    Meet(5);
    ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
    Device& mano = Mano();
    Device& busy = OtherThan(mano);
    const Player manoSeat = mano.state.playerFirst;
    EnvidoAnswered(mano, busy, accepted);
    for (int frame = 0; frame < 250 && mano.state.playerPlay != manoSeat; ++frame) mano.Frame();
    ASSERT_EQ(mano.state.playerPlay, manoSeat);
    mano.With([&] { mano.Table()->ValidDragAction(*mano.Table()->myCards.front()); });
    mano.Frame();
    ASSERT_EQ(busy.link.inbox.size(), 1u) << "the move is on its way";
    // The busy device's next frame reads the move with its own wait still to run.
    busy.Frame();
    EXPECT_TRUE(busy.state.PlayedCardsOf(manoSeat).empty()) << "played before its turn";
    Run(6);
    EXPECT_FALSE(busy.Table()->peerStateRefused) << busy.Table()->refusalReason;
    EXPECT_EQ(busy.state.PlayedCardsOf(manoSeat).size(), 1u);
    EXPECT_TRUE(master_->state.SameValues(other_->state));
  }
}

// The mano wins the match with its envido; its program then closes, which tells the other
// device it left. That device answered and got busy: the departure reaches it before its own
// wait after the result has ended the match there (accepted: the points and the end come with
// the wait; refused: the point is in, the end comes with the evaluation after the wait). It
// must end the same match, not score the unfinished hand against the player who left.
TEST_F(OnlineTables, ADepartureHeardBeforeThisTablesOwnWaitAfterTheWinningResultScoresNothing) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "quiero" : "no quiero");
    // A deal whose mano wins the envido.
    bool found = false;
    for (uint64_t seed = 1; seed < 60 && !found; ++seed) {
      Meet(seed);
      ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
      const GameData& gs = master_->state;
      const auto envido = [&](Player seat) {
        return Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, seat).span());
      };
      found = envido(gs.playerFirst) > envido(Constants::Truco::Opponent(gs.playerFirst));
    }
    ASSERT_TRUE(found);
    Device& mano = Mano();
    Device& busy = OtherThan(mano);
    const Player manoSeat = mano.state.playerFirst;
    const Player busySeat = Constants::Truco::Opponent(manoSeat);
    for (Device* device : {master_.get(), other_.get()}) {
      device->state.ScoreOf(manoSeat) = accepted ? 13 : 14;
      device->state.ScoreOf(busySeat) = 13;
    }
    EnvidoAnswered(mano, busy, accepted);
    for (int frame = 0; frame < 300 && mano.state.matchOnCourse; ++frame) mano.Frame();
    ASSERT_FALSE(mano.state.matchOnCourse);
    ASSERT_EQ(mano.state.ScoreOf(manoSeat), 15);
    mano.With([&] { mano.Rt().Quit(); });
    ASSERT_EQ(busy.link.inbox.size(), 1u) << "the departure is on its way";
    Run(6);
    EXPECT_FALSE(busy.state.matchOnCourse);
    EXPECT_EQ(busy.state.ScoreOf(busySeat), 13) << "the hand was scored for the player who stayed";
    EXPECT_TRUE(busy.state.SameValues(mano.state)) << FirstDifferentField(busy.state, mano.state);
    EXPECT_FALSE(busy.Table()->peerStateRefused) << busy.Table()->refusalReason;
  }
}

// The other device answers the master's envido and gets busy for a long while: the master
// credits the envido, goes to the deck and, its countdown over, starts the next hand. The busy
// device hears the last move and the new hand at once, with its own wait after the envido still
// to run: what it held is played before its table goes, so both start the next hand with the
// same scores.
TEST_F(OnlineTables, TheNextHandStartedWhileThisTableIsBehindKeepsWhatItHeld) {
  for (uint64_t seed = 1; seed < 40; ++seed) {
    Meet(seed);
    ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
    if (master_->state.playerFirst == Player::PLAYER_1) break;  // the master is mano
  }
  ASSERT_EQ(master_->state.playerFirst, Player::PLAYER_1);
  EnvidoAnswered(*master_, *other_, /*accepted=*/true);
  for (int frame = 0; frame < 300 && master_->state.playerPlay != Player::PLAYER_1; ++frame) {
    master_->Frame();
  }
  ASSERT_EQ(master_->state.playerPlay, Player::PLAYER_1);
  master_->With([&] { master_->Table()->ButtonMazo(); });
  for (int frame = 0; frame < 1500 && master_->link.sceneLoads == 0; ++frame) master_->Frame();
  ASSERT_EQ(master_->link.sceneLoads, 1) << "the master never moved on";
  const int32_t score1 = master_->state.player1Score, score2 = master_->state.player2Score;
  ASSERT_GT(score1 + score2, 0);
  const auto nextHandDealt = [&] {
    return master_->link.sent["RPC_SharingFirstGameState"] == 2 && BothReady();
  };
  ASSERT_TRUE(RunUntil(nextHandDealt, 5));
  EXPECT_FALSE(other_->Table()->peerStateRefused) << other_->Table()->refusalReason;
  EXPECT_EQ(other_->state.player1Score, score1);
  EXPECT_EQ(other_->state.player2Score, score2);
  EXPECT_TRUE(master_->state.SameValues(other_->state))
      << FirstDifferentField(master_->state, other_->state);
}

TEST_F(OnlineTables, APressTheRulesNoLongerOpenToTheSeatMakesNoMove) {
  Meet(7);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Device& mano = Mano();
  Device& waiting = OtherThan(mano);
  GameManagerOnline& table = *mano.Table();
  mano.With([&] { table.ButtonTruco(); });
  Run(0.1);
  ASSERT_EQ(waiting.state.trucoState, Constants::Truco::TrucoState::TRUCO_CANTADO);
  // While the other seat must answer, the caller's mazo button is gone; a press that still
  // reaches it (a stale frame) must not make a move the other device refuses.
  mano.With([&] { table.ButtonMazo(); });
  Run(0.1);
  EXPECT_TRUE(mano.state.gameOnCourse);
  EXPECT_FALSE(master_->Table()->peerStateRefused);
  EXPECT_FALSE(other_->Table()->peerStateRefused);
  EXPECT_TRUE(master_->state.SameValues(other_->state));
}

TEST_F(OnlineTables, AForgedStateEndsTheMatchForTheHonestPlayer) {
  Meet(6);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  GameData forged = master_->state;
  forged.player1Score += 5;  // seat 1 gives itself points
  other_->link.inbox.emplace_back("RPC_SharingGameState",
                                  nlohmann::json::array({GameDataSerializer::Serialize(forged)}));
  Run(0.1);
  GameManagerOnline& honest = *other_->Table();
  EXPECT_TRUE(honest.peerStateRefused);
  EXPECT_NE(honest.refusalReason.find("jugador 1"), std::string::npos) << honest.refusalReason;
  EXPECT_EQ(other_->state.player1Score, master_->state.player1Score) << "the forgery applied";
  EXPECT_FALSE(other_->state.matchOnCourse);
  ASSERT_NE(honest.informationText, nullptr);
  EXPECT_EQ(honest.informationText->text, GameManagerOnline::kRefusedText);
  EXPECT_TRUE(honest.informationText->gameObject().activeInHierarchy());
  // Nothing more is read from that device, nor sent to it.
  const int sentBefore = other_->link.sent["RPC_SharingGameState"];
  other_->link.inbox.emplace_back(
      "RPC_SharingGameState",
      nlohmann::json::array({GameDataSerializer::Serialize(master_->state)}));
  Run(1);
  EXPECT_FALSE(other_->state.matchOnCourse);
  EXPECT_EQ(other_->link.sent["RPC_SharingGameState"], sentBefore);
  // After the message has been read, the table leaves to the main menu.
  EXPECT_FALSE(other_->Rt().HasPendingSceneLoad());
  for (int frame = 0; frame < 300 && !other_->Rt().HasPendingSceneLoad(); ++frame) {
    other_->headless->Step();
  }
  EXPECT_EQ(other_->Rt().pendingSceneName(), "Menu_Main");
}

TEST_F(OnlineTables, TwoDemonstrationPlayersPlayAWholeMatchWithEqualStatesAfterEveryMessage) {
  for (const bool flor : {false, true}) {
    for (const uint64_t seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (flor ? " with flor" : ""));
      TableController::demo = {};
      TableController::demo.enabled = true;
      TableController::demo.quitAtEnd = true;
      Meet(seed, flor);
      int compared = 0;
      int differed = 0;
      auto compareAfter = [&](Device& receiver, Device& sender) {
        return [&](const std::string& method) {
          if (method != "RPC_SharingGameState") return;
          ++compared;
          if (!receiver.state.SameValues(sender.state)) ++differed;
        };
      };
      other_->afterDelivery = compareAfter(*other_, *master_);
      master_->afterDelivery = compareAfter(*master_, *other_);
      const bool ended = RunUntil(
          [&] { return master_->Rt().quitRequested() && other_->Rt().quitRequested(); }, 3600);
      ASSERT_TRUE(ended) << "refusals: '" << master_->Table()->refusalReason << "', '"
                         << other_->Table()->refusalReason << "'";
      EXPECT_GT(compared, 10);
      EXPECT_EQ(differed, 0);
      EXPECT_FALSE(master_->state.matchOnCourse);
      EXPECT_TRUE(master_->state.SameValues(other_->state));
      EXPECT_TRUE(master_->state.player1Score >= 15 || master_->state.player2Score >= 15);
      EXPECT_FALSE(master_->Table()->peerStateRefused);
      EXPECT_FALSE(other_->Table()->peerStateRefused);
      master_.reset();
      other_.reset();
      PlayerProfile::ForgetInstance();
    }
  }
}

TEST_F(OnlineTables, BothTablesInTheSameHand) {
  // Pictures of the two devices at the same moment of a hand (for the docs when
  // TRUCO_SCREENSHOT_DIR is set).
  Meet(3);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1.5);
  Device& mano = Mano();
  mano.With([&] {
    GameManagerOnline& table = *mano.Table();
    runtime::GameObject* card = table.myCards.front();
    table.ValidDragAction(*card);
    if (table.dragController != nullptr) table.dragController->PutCardOnTable(*card);
  });
  Run(1.0);
  ASSERT_TRUE(master_->state.SameValues(other_->state));
  // The card left the mano's face-down hand on the other table.
  Device& waiting = OtherThan(mano);
  int faceDown = 0;
  for (runtime::GameObject* card : waiting.Table()->enemyCards) faceDown += card->activeSelf();
  EXPECT_EQ(faceDown, 2);
  const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR");
  const std::filesystem::path base =
      folder != nullptr && *folder != '\0' ? std::filesystem::path(folder) : Folder("shots");
  std::filesystem::create_directories(base);
  for (auto [device, name] : {std::pair{master_.get(), "online-seat1.png"},
                              std::pair{other_.get(), "online-seat2.png"}}) {
    const std::filesystem::path file = base / name;
    ASSERT_TRUE(runtime::sdl::SaveScreenshot(device->Rt(), file));
    EXPECT_GT(std::filesystem::file_size(file), 20000u) << file;
  }
}

// --- Leaving, quitting and coming back ------------------------------------------------------

nlohmann::json Seat(int seat) {
  return nlohmann::json::array({seat});
}

TEST_F(OnlineTables, QuittingGivesTheMatchToTheOtherPlayerAndTakesTheQuitterToTheMenu) {
  Meet(7);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1);
  for (Device* device : {master_.get(), other_.get()}) device->profile->normalMatchInCourse = 1;
  // A quit that names this device's seat but did not come from it is not this player's.
  master_->link.inbox.emplace_back(GameManagerOnline::kQuitTheGame, Seat(1));
  Run(0.1);
  EXPECT_TRUE(master_->state.matchOnCourse);
  EXPECT_FALSE(master_->LeavingTable());

  // Seat 2 says yes to "¿Abandonar la partida?".
  other_->With([&] { other_->Table()->ConfirmExitGame(); });
  Run(0.5);
  EXPECT_EQ(master_->state.player1Score, master_->state.maxScore);
  EXPECT_FALSE(master_->state.matchOnCourse);
  EXPECT_GE(master_->link.roomClosings, 1);
  EXPECT_EQ(master_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);
  EXPECT_EQ(master_->Rt().settings().GetInt("mustAnswerTrivia", -1), 0);
  // The quitter's cover comes in over 1 s; then its session ends and the main menu loads.
  EXPECT_FALSE(other_->LeavingTable());
  EXPECT_FALSE(other_->link.disconnected);
  EXPECT_EQ(other_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);
  Run(0.7);
  EXPECT_TRUE(other_->link.disconnected);
  EXPECT_EQ(other_->Rt().pendingSceneName(), "Menu_Main");
  // The stayer is shown the end of the match and stays.
  Run(3);
  EXPECT_TRUE(master_->Table()->isShowingEndMatchObjects);
  EXPECT_FALSE(master_->LeavingTable());
}

TEST_F(OnlineTables, TheAppSentToTheBackgroundLosesTheHandAndTheMatch90SecondsLater) {
  Meet(8);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1);
  ASSERT_TRUE(master_->state.gameOnCourse);
  const int32_t before = master_->state.player1Score;
  other_->Rt().SetPaused(true);
  Run(0.1);
  GameManagerOnline& stayer = *master_->Table();
  EXPECT_TRUE(stayer.playerLeavedTheGame);
  EXPECT_FALSE(master_->state.gameOnCourse);
  EXPECT_GT(master_->state.player1Score, before) << "the hand is scored against the leaver";
  ASSERT_NE(stayer.endHandText, nullptr);
  EXPECT_EQ(stayer.endHandText->text, GameManagerOnline::kOpponentAwayText);
  ASSERT_NE(stayer.animNextHandButton, nullptr);
  EXPECT_FALSE(stayer.animNextHandButton->gameObject().activeSelf()) << "nothing to start";
  // The paused device hears its own message and leaves.
  Run(1.2);
  EXPECT_EQ(other_->Rt().pendingSceneName(), "Menu_Main");
  // 90 s for the return, after the end of the hand's 2.34 s.
  Run(60);
  EXPECT_TRUE(master_->state.matchOnCourse);
  EXPECT_EQ(master_->link.roomClosings, 0);
  EXPECT_NEAR(stayer.intTimeToNewHand, 31, 1);
  ASSERT_NE(stayer.countdownText, nullptr);
  EXPECT_TRUE(stayer.countdownText->gameObject().activeInHierarchy());
  if (const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR"); folder != nullptr && *folder) {
    EXPECT_TRUE(runtime::sdl::SaveScreenshot(master_->Rt(),
                                             std::filesystem::path(folder) / "online-waiting.png"));
  }
  Run(31.5);
  EXPECT_FALSE(master_->state.matchOnCourse);
  EXPECT_EQ(master_->state.player1Score, master_->state.maxScore);
  EXPECT_GE(master_->link.roomClosings, 1);
  runtime::GameObject* endHand = master_->Rt().FindWithTag("End_Hand");
  EXPECT_TRUE(endHand == nullptr || !endHand->activeSelf());
  Run(3);
  EXPECT_TRUE(stayer.isShowingEndMatchObjects);
}

TEST_F(OnlineTables, OneDepartureToldTwiceWaitsOnceAndASecondLeaveStartsTheWaitAgain) {
  Meet(9);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1);
  other_->Rt().SetPaused(true);
  Run(0.1);
  GameManagerOnline& stayer = *master_->Table();
  ASSERT_TRUE(stayer.playerLeavedTheGame);
  const int32_t scored = master_->state.player1Score;
  Run(10);
  const int left = stayer.intTimeToNewHand;
  // The service tells of the same departure.
  master_->With([&] { stayer.OnOtherPlayerLeftRoom(); });
  Run(0.1);
  EXPECT_EQ(master_->state.player1Score, scored);
  EXPECT_GE(stayer.intTimeToNewHand, left - 1);
  EXPECT_LE(stayer.intTimeToNewHand, left);
  Run(30);
  // A second leave message: the 90 s start again.
  master_->link.inbox.emplace_back(GameManagerOnline::kLeftTheGame, Seat(2));
  Run(0.1);
  EXPECT_EQ(stayer.intTimeToNewHand, 89);
  EXPECT_EQ(master_->state.player1Score, scored);
  Run(85);
  EXPECT_TRUE(master_->state.matchOnCourse) << "the first wait would be over";
  Run(6);
  EXPECT_FALSE(master_->state.matchOnCourse);
  EXPECT_EQ(master_->state.player1Score, master_->state.maxScore);
}

TEST_F(OnlineTables, LeaveMessagesWithNoReturnCannotHoldTheMatchForEver) {
  Meet(22);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1);
  other_->Rt().SetPaused(true);  // seat 2 leaves, then only says so again every 30 s
  Run(0.1);
  ASSERT_TRUE(master_->Table()->playerLeavedTheGame);
  const bool over = RunUntil(
      [&] {
        if (master_->Rt().time().time - std::floor(master_->Rt().time().time / 30) * 30 < kStep) {
          master_->link.inbox.emplace_back(GameManagerOnline::kLeftTheGame, Seat(2));
        }
        return !master_->state.matchOnCourse;
      },
      600);
  ASSERT_TRUE(over) << "still waiting";
  EXPECT_EQ(master_->state.player1Score, master_->state.maxScore);
  EXPECT_LT(master_->Rt().time().time, 2 * 90 + 10.0);
}

TEST_F(OnlineTables, OnlyATournamentMatchAtItsEndScoreIsReportedWhenTheAppGoesToTheBackground) {
  struct Case {
    int32_t tournamentState;
    int32_t gameID;
    bool atEndScore;
    int reports;
  };
  for (const Case& c :
       {Case{0, 0, true, 0}, Case{1, 0, true, 0}, Case{1, 77, false, 0}, Case{1, 77, true, 1}}) {
    SCOPED_TRACE(::testing::Message() << "state " << c.tournamentState << " game " << c.gameID
                                      << (c.atEndScore ? " at the end score" : ""));
    Meet(10);
    ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
    int reports = 0;
    GameManagerOnline::tournamentReports.leftAtEndScore = [&](GameManagerOnline&) { ++reports; };
    master_->profile->myTournamentState = c.tournamentState;
    master_->state.gameID = c.gameID;
    if (c.atEndScore) master_->state.player1Score = master_->state.maxScore;
    master_->Rt().SetPaused(true);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(master_->link.sent[GameManagerOnline::kLeftTheGame], 1);
    master_->Rt().SetPaused(false);
    master_->Rt().SetPaused(true);
    EXPECT_EQ(master_->link.sent[GameManagerOnline::kLeftTheGame], 1) << "told once";
  }
}

// The local time the tests below stand at: 2026-12-25 06:07:08.
std::tm FixedLocalTime() {
  std::tm moment{};
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 11;
  moment.tm_mday = 25;
  moment.tm_hour = 6;
  moment.tm_min = 7;
  moment.tm_sec = 8;
  moment.tm_isdst = -1;
  return moment;
}

TEST_F(OnlineTables, ALostConnectionMarksTheInterruptedMatchUnlessTheMatchIsOver) {
  GameManagerOnline::localNow = FixedLocalTime;
  for (const bool matchOver : {false, true}) {
    SCOPED_TRACE(matchOver ? "after the match" : "during the match");
    Meet(11);
    ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
    if (matchOver) {
      master_->With([&] { master_->Table()->ButtonQuitGame(); });  // seat 2 wins
      Run(3);
      ASSERT_FALSE(other_->state.matchOnCourse);
    }
    other_->link.disconnected = true;
    other_->With([&] { other_->Table()->OnConnectionLost(); });
    Run(1.2);
    runtime::Settings& settings = other_->Rt().settings();
    if (matchOver) {
      EXPECT_FALSE(other_->LeavingTable()) << "the end of the match stays on screen";
      EXPECT_EQ(settings.GetInt("normalMatchInCourse", -1), 0);
      EXPECT_EQ(settings.GetInt("disconnectTimeYear", 0), 0);
      continue;
    }
    EXPECT_EQ(other_->Rt().pendingSceneName(), "Menu_Main");
    EXPECT_EQ(settings.GetInt("normalMatchInCourse", -1), 1);
    EXPECT_EQ(settings.GetInt("tournamentMatchInCourse", -1), 0);
    const std::pair<const char*, int> fields[] = {
        {"disconnectTimeYear", 2026}, {"disconnectTimeMonth", 12}, {"disconnectTimeDay", 25},
        {"disconnectTimeHour", 6},    {"disconnectTimeMinute", 7}, {"disconnectTimeSecond", 8}};
    for (const auto& [key, value] : fields) EXPECT_EQ(settings.GetInt(key, -1), value) << key;
  }
}

// Seat 2's connection drops: its table marks the match and leaves; the service tells seat 1.
// `away` seconds later seat 2's session has rejoined the room and its match screen opens again.
void LoseAndComeBack(Device& master, Device& other, const std::function<void(double)>& run,
                     double away) {
  other.link.disconnected = true;
  other.With([&] { other.Table()->OnConnectionLost(); });
  master.With([&] { master.Table()->OnOtherPlayerLeftRoom(); });
  run(1.2);
  ASSERT_EQ(other.Rt().pendingSceneName(), "Menu_Main");
  run(away);
  other.link.disconnected = false;
  other.Rt().settings().SetInt("reconnecting", 1);
  other.Rt().LoadScene(GameManagerOnline::kSceneName);
  other.Frame();
  ASSERT_NE(other.Table(), nullptr);
  EXPECT_EQ(other.Table()->informationText->text, GameManagerOnline::kReconnectingText);
}

TEST_F(OnlineTables, APlayerWhoComesBackTooLateIsToldTheMatchWasLost) {
  Meet(13);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1);
  LoseAndComeBack(
      *master_, *other_, [&](double seconds) { Run(seconds); }, 95);
  ASSERT_FALSE(master_->state.matchOnCourse) << "the wait ran out";
  Run(1.5);
  // The other table sends its finished match and stays; this one goes back to the menu,
  // whose notice is still marked.
  // (Its table was still covered, so it leaves at once.)
  EXPECT_TRUE(other_->Rt().pendingSceneName() == "Menu_Main" ||
              other_->Rt().sceneName() == "Menu_Main");
  EXPECT_EQ(other_->Rt().settings().GetInt("normalMatchInCourse", -1), 1);
  EXPECT_EQ(master_->link.sent["RPC_SharingFirstGameState"], 1) << "no new hand";
  EXPECT_FALSE(master_->LeavingTable());
}

TEST_F(OnlineTables, AReturnThatNobodyAnswersGoesBackToTheMenuWithTheMatchLost) {
  GameManagerOnline::localNow = FixedLocalTime;
  struct Case {
    const char* name;
    bool stayerQuits;    // else the other device is there but never answers
    double leavesAfter;  // seconds of the returning table before it leaves, at most
  };
  const Case cases[] = {
      {"the stayer quit while the other was away", true, 2},
      {"the other device never answers", false, GameManagerOnline::kReturnWaitSeconds + 1.5}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    master_.reset();
    other_.reset();
    Meet(14);
    ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
    other_->link.disconnected = true;
    other_->With([&] { other_->Table()->OnConnectionLost(); });
    master_->With([&] { master_->Table()->OnOtherPlayerLeftRoom(); });
    Run(1.2);
    other_->Rt().settings().SetString("MultiplayerRoomName", "sala-1");
    if (each.stayerQuits) {
      master_->With([&] { master_->Table()->ButtonQuitGame(); });
      Run(1.5);
      ASSERT_TRUE(master_->LeavingTable());
    } else {
      master_->link.holdIncoming = true;
    }
    other_->link.disconnected = false;
    other_->Rt().settings().SetInt("reconnecting", 1);
    other_->Rt().LoadScene(GameManagerOnline::kSceneName);
    other_->Frame();
    ASSERT_NE(other_->Table(), nullptr);
    if (!each.stayerQuits) {
      Run(GameManagerOnline::kReturnWaitSeconds - 1);
      EXPECT_FALSE(other_->LeavingTable()) << "it waits a while for an answer";
    }
    EXPECT_TRUE(RunUntil([&] { return other_->LeavingTable(); }, each.leavesAfter));
    EXPECT_EQ(other_->Rt().pendingSceneName(), "Menu_Main");
    runtime::Settings& settings = other_->Rt().settings();
    EXPECT_EQ(settings.GetInt("reconnecting", -1), 0);
    EXPECT_EQ(settings.GetString("MultiplayerRoomName", "?"), "") << "not searched again";
    EXPECT_EQ(settings.GetInt("normalMatchInCourse", -1), 1) << "the notice stays marked";
    // The time to return is over: the notice says the match was lost.
    const std::pair<const char*, int> fields[] = {
        {"disconnectTimeYear", 2026}, {"disconnectTimeMonth", 12}, {"disconnectTimeDay", 25},
        {"disconnectTimeHour", 6},    {"disconnectTimeMinute", 5}, {"disconnectTimeSecond", 38}};
    for (const auto& [key, value] : fields) EXPECT_EQ(settings.GetInt(key, -1), value) << key;
  }
}

TEST_F(OnlineTables, APlayerWhoComesBackPlaysTheNextHandWithTheScoresKept) {
  Meet(12);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  Run(1);
  LoseAndComeBack(
      *master_, *other_, [&](double seconds) { Run(seconds); }, 60);
  ASSERT_TRUE(master_->Table()->playerLeavedTheGame);
  ASSERT_TRUE(master_->state.matchOnCourse);
  const int32_t score1 = master_->state.player1Score;
  const int32_t score2 = master_->state.player2Score;
  EXPECT_GT(score1, other_->state.player1Score) << "the departure is scored on seat 1 only";
  ASSERT_TRUE(RunUntil(
      [&] { return master_->link.sent["RPC_SharingFirstGameState"] == 2 && BothReady(); }, 5));
  EXPECT_EQ(other_->link.sent["RPC_TheOtherPlayerIsReadyToNewHand"], 1);
  EXPECT_FALSE(master_->Table()->playerLeavedTheGame);
  EXPECT_FALSE(other_->Table()->peerStateRefused) << other_->Table()->refusalReason;
  EXPECT_TRUE(master_->state.SameValues(other_->state));
  EXPECT_EQ(other_->state.player1Score, score1);
  EXPECT_EQ(other_->state.player2Score, score2);
  EXPECT_TRUE(other_->state.gameOnCourse);
  EXPECT_EQ(other_->Rt().settings().GetInt("reconnecting", -1), 0);
  EXPECT_EQ(other_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);
  // The new hand is played.
  Device& mano = Mano();
  mano.With([&] { mano.Table()->ValidDragAction(*mano.Table()->myCards.front()); });
  Run(0.2);
  EXPECT_EQ(master_->state.PlayedCardsOf(master_->state.playerFirst).size(), 1u);
  EXPECT_TRUE(master_->state.SameValues(other_->state));
  EXPECT_FALSE(master_->Table()->peerStateRefused) << master_->Table()->refusalReason;
}

// --- A lying or broken device ------------------------------------------------------------------

// What the other device sends to the honest table, and what the honest table must do with it:
// nothing at all, or refuse it and end the match with its message. The messages go straight to
// the honest table (as the wire would hand them over), `repeat` times, one frame apart.
TEST_F(OnlineTables, WhatALyingDeviceSendsNeitherMovesNorStallsTheHonestTable) {
  // WAITING_AFTER_RESULT: the honest mano's envido was refused; its table's own follow-up of the
  // result has not run yet, so what arrives waits for it.
  enum class Stage { COVERED, MID_HAND, AFTER_HONEST_MOVE, WAITING_AFTER_RESULT, MATCH_OVER };
  enum class Honest { MASTER, OTHER, MANO };
  enum class Outcome { IGNORED, REFUSED };
  // The arguments, from the honest table's state, the liar's own state and the honest state
  // before its last move.
  using Args = std::function<nlohmann::json(const GameData&, const GameData&, const GameData&)>;
  auto given = [](nlohmann::json args) -> Args {
    return [args](const GameData&, const GameData&, const GameData&) { return args; };
  };
  auto snapshot = [](auto pick, nlohmann::json extra = nlohmann::json::array()) -> Args {
    return [pick, extra](const GameData& own, const GameData& liar, const GameData& before) {
      nlohmann::json args =
          nlohmann::json::array({GameDataSerializer::Serialize(pick(own, liar, before))});
      for (const auto& item : extra) args.push_back(item);
      return args;
    };
  };
  auto honestState = [](const GameData& own, const GameData&, const GameData&) { return own; };
  auto liarState = [](const GameData&, const GameData& liar, const GameData&) { return liar; };
  auto stateBeforeTheMove = [](const GameData&, const GameData&, const GameData& before) {
    return before;
  };
  auto extraPoints = [](const GameData&, const GameData& liar, const GameData&) {
    GameData forged = liar;
    forged.player2Score += 3;
    return forged;
  };
  struct Case {
    const char* name;
    Stage stage;
    Honest honest;
    std::string method;
    Args args;
    int repeat;
    Outcome outcome;
  };
  const std::string ready = "RPC_TheOtherPlayerIsReadyToReceiveGameData";
  const std::string first = "RPC_SharingFirstGameState";
  const std::string state = "RPC_SharingGameState";
  const std::string newHand = "RPC_TheOtherPlayerIsReadyToNewHand";
  const std::string quit = GameManagerOnline::kQuitTheGame;
  const std::string left = GameManagerOnline::kLeftTheGame;
  const std::string huge(1 << 20, 'x');
  const auto none = nlohmann::json::array();
  const std::vector<Case> cases = {
      {"readiness with odd arguments", Stage::MID_HAND, Honest::MASTER, ready,
       given({1, "x", huge}), 1, Outcome::IGNORED},
      {"readiness every frame", Stage::MID_HAND, Honest::OTHER, ready, given(none), 60,
       Outcome::IGNORED},
      {"a first state with no snapshot", Stage::COVERED, Honest::OTHER, first, given(none), 1,
       Outcome::REFUSED},
      {"a first state that is a number", Stage::COVERED, Honest::OTHER, first, given({42}), 1,
       Outcome::REFUSED},
      {"a first state of a megabyte", Stage::COVERED, Honest::OTHER, first, given({huge}), 1,
       Outcome::REFUSED},
      {"a first state from the device that does not deal", Stage::COVERED, Honest::MASTER, first,
       snapshot(liarState), 1, Outcome::IGNORED},
      {"a second first state", Stage::MID_HAND, Honest::OTHER, first, snapshot(liarState), 1,
       Outcome::IGNORED},
      {"a state before the first state", Stage::COVERED, Honest::OTHER, state, snapshot(liarState),
       1, Outcome::IGNORED},
      {"a state with no snapshot", Stage::MID_HAND, Honest::OTHER, state, given(none), 1,
       Outcome::REFUSED},
      {"a state that is a boolean", Stage::MID_HAND, Honest::MASTER, state, given({true}), 1,
       Outcome::REFUSED},
      {"a state of a megabyte", Stage::MID_HAND, Honest::OTHER, state, given({huge}), 1,
       Outcome::REFUSED},
      {"the same state with extra arguments", Stage::MID_HAND, Honest::MASTER, state,
       snapshot(honestState, {"extra", 5}), 3, Outcome::IGNORED},
      {"the state before the honest player's move", Stage::AFTER_HONEST_MOVE, Honest::MANO, state,
       snapshot(stateBeforeTheMove), 1, Outcome::REFUSED},
      {"a new hand asked for in mid hand, to the dealer", Stage::MID_HAND, Honest::MASTER, newHand,
       given(none), 1, Outcome::IGNORED},
      {"a new hand asked for in mid hand, to the other", Stage::MID_HAND, Honest::OTHER, newHand,
       given(none), 1, Outcome::IGNORED},
      {"a new hand asked for every frame", Stage::AFTER_HONEST_MOVE, Honest::MANO, newHand,
       given(none), 120, Outcome::IGNORED},
      {"a quit in the honest dealer's name", Stage::MID_HAND, Honest::MASTER, quit, given({1}), 1,
       Outcome::IGNORED},
      {"a quit in the honest player's name", Stage::MID_HAND, Honest::OTHER, quit, given({2}), 1,
       Outcome::IGNORED},
      {"a departure in the honest player's name", Stage::MID_HAND, Honest::OTHER, left, given({2}),
       1, Outcome::IGNORED},
      {"a quit of no seat", Stage::MID_HAND, Honest::MASTER, quit, given({7}), 1, Outcome::IGNORED},
      {"a departure with a text for a seat", Stage::MID_HAND, Honest::MASTER, left, given({"2"}), 1,
       Outcome::IGNORED},
      {"a departure with no seat", Stage::MID_HAND, Honest::OTHER, left, given(none), 1,
       Outcome::IGNORED},
      {"a quit after the match", Stage::MATCH_OVER, Honest::MASTER, quit, given({2}), 1,
       Outcome::IGNORED},
      {"a departure after the match", Stage::MATCH_OVER, Honest::OTHER, left, given({1}), 1,
       Outcome::IGNORED},
      {"a new hand asked for after the match", Stage::MATCH_OVER, Honest::MASTER, newHand,
       given(none), 5, Outcome::IGNORED},
      {"the loser's own state after the match", Stage::MATCH_OVER, Honest::OTHER, state,
       snapshot(liarState), 1, Outcome::IGNORED},
      {"more states than are held while the table waits after a result",
       Stage::WAITING_AFTER_RESULT, Honest::MANO, state, snapshot(liarState),
       static_cast<int>(GameManagerOnline::kMostHeldStates) + 1, Outcome::REFUSED},
      {"extra points while the table waits after a result", Stage::WAITING_AFTER_RESULT,
       Honest::MANO, state, snapshot(extraPoints), 1, Outcome::REFUSED},
  };
  auto check = [&](const Case& c) {
    Meet(20);
    GameData before;
    if (c.stage == Stage::COVERED) {
      master_->link.holdIncoming = true;  // the dealer never hears that the other is ready
      Run(1.5);
    } else {
      ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
      Run(0.5);
    }
    const bool manoIsMaster = master_->state.playerFirst == Player::PLAYER_1;
    Device& honest = c.honest == Honest::MASTER  ? *master_
                     : c.honest == Honest::OTHER ? *other_
                     : manoIsMaster              ? *master_
                                                 : *other_;
    Device& liar = &honest == master_.get() ? *other_ : *master_;
    if (c.stage == Stage::AFTER_HONEST_MOVE) {
      ASSERT_EQ(honest.state.playerPlay, honest.Table()->playerNumber);
      before = honest.state;
      honest.With([&] { honest.Table()->ValidDragAction(*honest.Table()->myCards.front()); });
      liar.link.holdIncoming = true;  // the liar has not heard of the move
      Run(0.2);
      ASSERT_EQ(honest.state.PlayedCardsOf(honest.Table()->playerNumber).size(), 1u);
    }
    if (c.stage == Stage::WAITING_AFTER_RESULT) {
      ASSERT_EQ(honest.state.playerPlay, honest.Table()->playerNumber);
      honest.With([&] { honest.Table()->ButtonEnvido(); });
      Run(0.1);
      liar.With([&] { liar.Table()->ButtonNoQuiero(); });
      honest.Frame();
      ASSERT_EQ(honest.state.envidoWinner, honest.Table()->playerNumber);
      ASSERT_EQ(honest.state.playerPlay, Player::NO_ONE);
    }
    if (c.stage == Stage::MATCH_OVER) {
      liar.With([&] { liar.Table()->ConfirmExitGame(); });
      Run(3);
      ASSERT_FALSE(honest.state.matchOnCourse);
      ASSERT_EQ(honest.state.ScoreOf(honest.Table()->playerNumber), honest.state.maxScore);
    }
    GameManagerOnline& table = *honest.Table();
    const GameData untouched = honest.state;
    const bool wasReady = table.playersAreReady;
    const nlohmann::json args = c.args(honest.state, liar.state, before);
    const int loads = master_->link.sceneLoads;
    for (int i = 0; i < c.repeat && master_->link.sceneLoads == loads; ++i) {
      honest.With([&] { table.OnPeerCall(c.method, args); });
      honest.Frame();
    }
    Run(c.stage == Stage::WAITING_AFTER_RESULT ? 3 : 1);  // past the 2.25 s follow-up
    ASSERT_EQ(master_->link.sceneLoads, loads) << "the table was reloaded for a new hand";
    EXPECT_FALSE(table.isLoadingTheNewHand && untouched.gameOnCourse) << "the hand was left";
    EXPECT_FALSE(honest.LeavingTable());
    EXPECT_EQ(honest.state.player1Score, untouched.player1Score);
    EXPECT_EQ(honest.state.player2Score, untouched.player2Score);
    if (c.outcome == Outcome::IGNORED) {
      EXPECT_FALSE(table.peerStateRefused) << table.refusalReason;
      EXPECT_TRUE(honest.state.SameValues(untouched))
          << FirstDifferentField(honest.state, untouched);
      EXPECT_EQ(table.playersAreReady, wasReady);
      if (!wasReady) {
        EXPECT_EQ(table.informationText->text, GameManagerOnline::kWaitingText);
        EXPECT_TRUE(table.exitGameImage->gameObject().activeSelf()) << "the table uncovered";
      }
    } else {
      EXPECT_TRUE(table.peerStateRefused);
      EXPECT_FALSE(honest.state.matchOnCourse);
      EXPECT_EQ(table.informationText->text, GameManagerOnline::kRefusedText);
      EXPECT_EQ(honest.state.PlayedCardsOf(table.playerNumber).size(),
                untouched.PlayedCardsOf(table.playerNumber).size())
          << "the honest move was undone";
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST_F(OnlineTables, ADealerThatNeverDealsLeavesTheOtherTableCoveredWithAWayOut) {
  Meet(21);
  master_->link.holdIncoming = true;  // the dealer hears nothing: it never deals
  Run(120);
  GameManagerOnline& table = *other_->Table();
  EXPECT_FALSE(table.playersAreReady);
  EXPECT_EQ(table.informationText->text, GameManagerOnline::kWaitingText);
  EXPECT_TRUE(table.exitGameImage->gameObject().activeSelf());
  EXPECT_GE(other_->link.sent["RPC_TheOtherPlayerIsReadyToReceiveGameData"], 120);
  // The back key asks "¿Abandonar la partida?" over the cover, and its yes can be pressed.
  other_->With([&] { other_->headless->PressKey(runtime::Key::Escape); });
  ASSERT_NE(table.quitQuestion, nullptr);
  EXPECT_TRUE(table.quitQuestion->activeInHierarchy());
  if (const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR"); folder != nullptr && *folder) {
    EXPECT_TRUE(runtime::sdl::SaveScreenshot(
        other_->Rt(), std::filesystem::path(folder) / "online-covered-quit.png"));
  }
  bool clicked = false;
  other_->With([&] { clicked = other_->headless->Click("Panel_Abandonar_Si"); });
  ASSERT_TRUE(clicked) << "the question is under the cover";
  Run(1.5);
  EXPECT_EQ(other_->Rt().pendingSceneName(), "Menu_Main");
  EXPECT_EQ(other_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);
}

// The other player left the room before the first hand was dealt: the dealer alone at its
// table (the other left while the menu faded out, so no table heard it go), or the other
// device's table with a dealer that went. Each table says so and goes back to the menu, with
// nothing left to come back to.
TEST_F(OnlineTables, AMatchWhoseOtherPlayerLeftBeforeTheFirstHandIsCalledOff) {
  for (const bool dealerStays : {true, false}) {
    SCOPED_TRACE(dealerStays ? "the dealer stays" : "the other device stays");
    Meet(23);
    Device& stayer = dealerStays ? *master_ : *other_;
    Device& leaver = dealerStays ? *other_ : *master_;
    stayer.Rt().settings().SetString("MultiplayerRoomName", "sala-1");
    stayer.profile->normalMatchInCourse = 1;
    leaver.link.disconnected = true;
    GameManagerOnline& table = *stayer.Table();
    for (int i = 0; i < 10; ++i) stayer.Frame();
    EXPECT_EQ(table.informationText->text, GameManagerOnline::kOpponentGoneBeforeStartText);
    EXPECT_FALSE(stayer.LeavingTable()) << "the text is there to be read";
    if (const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR"); folder != nullptr && *folder) {
      EXPECT_TRUE(runtime::sdl::SaveScreenshot(
          stayer.Rt(), std::filesystem::path(folder) / "online-called-off.png"));
    }
    for (int i = 0; i < 200 && !stayer.LeavingTable(); ++i) stayer.Frame();
    EXPECT_EQ(stayer.Rt().pendingSceneName(), "Menu_Main");
    EXPECT_EQ(stayer.Rt().settings().GetInt("normalMatchInCourse", -1), 0);
    EXPECT_EQ(stayer.Rt().settings().GetString("MultiplayerRoomName"), "");
    EXPECT_EQ(master_->link.sent["RPC_SharingFirstGameState"], 0);
  }
}

// The other player of a match under way goes while this table waits under the cover for the
// next hand (it went during the reload, which no table was there to hear). The wait for its
// return runs under the cover: it comes back and the table reloads, or its table turns out to
// be there and the hand is dealt, or it does not come back and the match is this player's, or
// it quits and the match is this player's at once.
TEST_F(OnlineTables, TheWaitForAReturnAlsoRunsUnderTheCoverOfTheNextHand) {
  enum class Then { Returns, IsThere, NeverReturns, Quits };
  for (const Then then : {Then::Returns, Then::IsThere, Then::NeverReturns, Then::Quits}) {
    SCOPED_TRACE(static_cast<int>(then));
    beforeOpen_ = [](Device& device) { device.state.player2Score = 3; };
    Meet(24);
    other_->link.disconnected = true;
    GameManagerOnline& table = *master_->Table();
    for (int i = 0; i < 100; ++i) master_->Frame();  // 2 s
    EXPECT_FALSE(master_->LeavingTable()) << "points were played: the match is not called off";
    EXPECT_TRUE(table.playerLeavedTheGame);
    EXPECT_EQ(table.informationText->text,
              std::string(GameManagerOnline::kOpponentAwayText) + "\n1 : 28");
    EXPECT_TRUE(table.exitGameImage->gameObject().activeSelf());
    const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR");
    const bool shots = folder != nullptr && *folder && then == Then::NeverReturns;
    if (shots) {
      EXPECT_TRUE(runtime::sdl::SaveScreenshot(
          master_->Rt(), std::filesystem::path(folder) / "online-covered-wait.png"));
    }
    if (then == Then::Returns) {
      const Player mano = master_->state.playerFirst;  // of the hand dealt under the cover
      master_->With(
          [&] { table.OnPeerCall("RPC_TheOtherPlayerIsReadyToNewHand", nlohmann::json::array()); });
      for (int i = 0; i < 50 && master_->link.sceneLoads == 0; ++i) master_->Frame();
      EXPECT_EQ(master_->link.sceneLoads, 1) << "both tables reload for the next hand";
      for (int i = 0; i < 5; ++i) master_->Frame();
      EXPECT_NE(master_->Table(), &table) << "reloaded";
      EXPECT_EQ(master_->state.player2Score, 3);
      EXPECT_EQ(master_->state.playerFirst, mano) << "the mano passed once, not twice";
      continue;
    }
    if (then == Then::IsThere) {
      other_->link.disconnected = false;
      ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 3));
      EXPECT_FALSE(table.playerLeavedTheGame);
      EXPECT_TRUE(master_->state.SameValues(other_->state));
      continue;
    }
    if (then == Then::Quits) {
      master_->With([&] { table.OnPeerCall("RPC_OnePlayerHasQuitTheGame", {2}); });
    } else {
      for (int i = 0; i < 4500; ++i) master_->Frame();  // the rest of the 90 s, and 2 s more
    }
    for (int i = 0; i < 50; ++i) master_->Frame();
    EXPECT_EQ(master_->state.player1Score, master_->state.maxScore);
    EXPECT_EQ(master_->state.player2Score, 3);
    EXPECT_FALSE(master_->state.matchOnCourse);
    EXPECT_GE(master_->link.roomClosings, 1);
    EXPECT_TRUE(table.isShowingEndMatchObjects) << "the end of the match is staged";
    EXPECT_FALSE(table.exitGameImage->gameObject().activeSelf()) << "and not under the cover";
    EXPECT_EQ(master_->link.sent["RPC_SharingFirstGameState"], 0);
    if (shots) {
      for (int i = 0; i < 300; ++i) master_->Frame();  // the end of the match fully in
      EXPECT_TRUE(runtime::sdl::SaveScreenshot(
          master_->Rt(), std::filesystem::path(folder) / "online-covered-wait-won.png"));
    }
  }
}

// A new match is not called off when this device is the one out of the room: its own
// connection went (that has a way of its own), not the other player.
TEST_F(OnlineTables, ANewMatchIsNotCalledOffWhileThisDeviceIsOutOfTheRoom) {
  Meet(25);
  master_->link.disconnected = true;
  for (int i = 0; i < 200; ++i) master_->Frame();
  EXPECT_FALSE(master_->LeavingTable());
  EXPECT_EQ(master_->Table()->informationText->text, GameManagerOnline::kWaitingText);
}

// --- The tournament match's reports --------------------------------------------------------------

using BackendAt = truco::test_support::BaseUriSource;

class OnlineTournamentTables : public OnlineTables {
 protected:
  void SetUp() override {
    OnlineTables::SetUp();
    InstallTournamentReports();
    backend_.SetDefaultAnswer(200, truco::testing::RecordingServer::kOkBody);
    Services::ServicesConstants::SetSettingsSource(std::make_shared<BackendAt>(backend_.BaseUri()));
  }
  void TearDown() override {
    OnlineTables::TearDown();
    Services::ServicesConstants::SetSettingsSource(nullptr);
  }
  // Two players of tournament 7 in their first-round game (state 101), game 41, to 3 points.
  void MeetInTournament(uint64_t seed) {
    gameId_ = 41;
    beforeOpen_ = [](Device& device) {
      PlayerProfile& profile = *device.profile;
      profile.mail = device.link.IsMaster() ? "ana@example.com" : "beto@example.com";
      profile.myTournamentState = 101;
      profile.tournamentID = 7;
      profile.tournamentMatchInCourse = 1;
    };
    Meet(seed, /*flor=*/false, /*points=*/3);
    other_->link.Connect(master_->link, "1,Ana,-4,ana@example.com");
  }
  // Frames, with the backend's answers delivered, until it has answered `count` requests or
  // 30 s of real time passed. The backend answers on its own thread at its own pace: past 30 s
  // of game time the frames stop and the loop only waits for the transfers.
  bool UntilAnswered(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int frames = static_cast<int>(30 / kStep);
    for (;;) {
      Tools::Concurrency::EngineThreading::Update(kStep);
      if (backend_.AnsweredCount() >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (frames > 0) {
        --frames;
        master_->Frame();
        other_->Frame();
      }
      Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(1));
    }
  }
  std::vector<nlohmann::json> Bodies(const std::string& route) const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : backend_.received()) {
      if (request.target.ends_with("/" + route)) {
        bodies.push_back(nlohmann::json::parse(request.body));
      }
    }
    return bodies;
  }
  // The states each player reported, by e-mail (the last one of each).
  std::map<std::string, int> Reported() const {
    std::map<std::string, int> reported;
    for (const auto& body : Bodies("UpdatePlayerState")) {
      EXPECT_EQ(body["TournamentId"], 7);
      reported[body["UserEmail"]] = body["PlayerStatusCode"];
    }
    return reported;
  }
  // The scene the device is leaving for, or has loaded already.
  static std::string Leaving(Device& device) {
    const std::string pending = device.Rt().pendingSceneName();
    return pending.empty() ? device.Rt().sceneName() : pending;
  }
  truco::testing::RecordingServer backend_;
};

TEST_F(OnlineTournamentTables, BothDevicesReportTheResultAndLeaveForTheTrivia) {
  TableController::demo.enabled = true;
  MeetInTournament(4);
  ASSERT_TRUE(RunUntil([&] { return !master_->state.matchOnCourse; }, 3600));
  ASSERT_TRUE(UntilAnswered(4));
  const bool anaWon = master_->state.player1Score >= master_->state.maxScore;
  const std::string winner = anaWon ? "ana@example.com" : "beto@example.com";
  const std::string loser = anaWon ? "beto@example.com" : "ana@example.com";
  // Each device: its state after the game (first round: 105 won, 108 lost), saved and sent.
  EXPECT_EQ(master_->Rt().settings().GetInt("myTournamentState", 0), anaWon ? 105 : 108);
  EXPECT_EQ(other_->Rt().settings().GetInt("myTournamentState", 0), anaWon ? 108 : 105);
  EXPECT_EQ(Reported(), (std::map<std::string, int>{{winner, 105}, {loser, 108}}));
  // The game's result, the same from both devices.
  const std::vector<nlohmann::json> ends = Bodies("EndGame");
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& body : ends) {
    EXPECT_EQ(body["GameId"], 41);
    EXPECT_EQ(body["TournamentId"], 7);
    EXPECT_EQ(body["WinnerEmail"], winner);
    EXPECT_EQ(body["LoserEmail"], loser);
    EXPECT_EQ(body["NobodyWon"], false);
  }
  // The end-of-match button leads to the trivia, which is then owed.
  GameManagerOnline* table = master_->Table();
  ASSERT_NE(table->endMatchButton, nullptr);
  EXPECT_EQ(table->endMatchButton->GetComponentInChildren<runtime::Text>(true)->text, "TRIVIA");
  master_->With([&] { table->ExitGameButton(); });
  Run(1.5);
  EXPECT_EQ(Leaving(*master_), "Trivia");
  EXPECT_EQ(master_->Rt().settings().GetInt("mustAnswerTrivia", 0), 1);
  EXPECT_EQ(master_->Rt().settings().GetInt("tournamentMatchInCourse", -1), 0);
  // Sent once: going to the background at the end score adds nothing.
  other_->With([&] { other_->Table()->OnApplicationPause(true); });
  Run(1);
  for (int frame = 0; frame < 20; ++frame) Tools::Concurrency::EngineThreading::Update(kStep);
  EXPECT_EQ(backend_.ReceivedCount(), 4u);
}

TEST_F(OnlineTournamentTables, TheQuitterReportsTheLeftGameAndTheStayerTheWin) {
  MeetInTournament(5);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 5));
  other_->With([&] { other_->Table()->ConfirmExitGame(); });
  ASSERT_TRUE(UntilAnswered(3));
  Run(0.5);
  // Beto left the game (102); Ana, who stayed, won it (105) and owes the trivia.
  EXPECT_EQ(Reported(),
            (std::map<std::string, int>{{"ana@example.com", 105}, {"beto@example.com", 102}}));
  EXPECT_EQ(other_->Rt().settings().GetInt("myTournamentState", 0), 102);
  EXPECT_EQ(other_->Rt().settings().GetInt("tournamentMatchInCourse", -1), 0);
  EXPECT_EQ(master_->Rt().settings().GetInt("mustAnswerTrivia", 0), 1);
  const std::vector<nlohmann::json> ends = Bodies("EndGame");
  ASSERT_EQ(ends.size(), 1u) << "only the stayer's table reaches the end of the match";
  EXPECT_EQ(ends[0]["WinnerEmail"], "ana@example.com");
  EXPECT_EQ(ends[0]["LoserEmail"], "beto@example.com");
}

TEST_F(OnlineTournamentTables, ANormalMatchReportsNothing) {
  TableController::demo.enabled = true;
  Meet(4, /*flor=*/false, /*points=*/3);
  ASSERT_TRUE(RunUntil([&] { return !master_->state.matchOnCourse; }, 3600));
  Run(1);
  for (int frame = 0; frame < 20; ++frame) Tools::Concurrency::EngineThreading::Update(kStep);
  EXPECT_EQ(backend_.ReceivedCount(), 0u);
  GameManagerOnline* table = master_->Table();
  EXPECT_NE(table->endMatchButton->GetComponentInChildren<runtime::Text>(true)->text, "TRIVIA");
  master_->With([&] { table->ExitGameButton(); });
  Run(1.5);
  EXPECT_EQ(Leaving(*master_), "Menu_Main");
}

TEST_F(OnlineTables, AHandTheOtherDeviceMovesOnFromIsStillReportedHere) {
  // The master presses the new-hand button before this table's end of hand came in (its clock
  // lags): the demonstration player still reports the hand as its table goes.
  std::vector<std::string> lines;
  TableController::demo.enabled = true;
  TableController::demo.report = [&](const std::string& line) { lines.push_back(line); };
  Meet(5);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 2));
  ASSERT_TRUE(
      RunUntil([&] { return !master_->state.gameOnCourse && !other_->state.gameOnCourse; }, 120));
  ASSERT_TRUE(lines.empty());
  for (int frame = 0; frame < 1000 && !other_->link.SceneLoadWaiting(); ++frame) {
    master_->Frame();
  }
  ASSERT_TRUE(other_->link.SceneLoadWaiting()) << "the master never moved on";
  ASSERT_EQ(lines.size(), 1u);
  other_->Frame();  // hears the load
  other_->Frame();  // loads the next hand's table
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Mano ganada por ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[1], lines[0]);
}

}  // namespace
}  // namespace truco::online
