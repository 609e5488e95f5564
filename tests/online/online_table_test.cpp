// The online table, two devices in one process: two headless runtimes on manual clocks, each
// with its own match state and stored settings, their tables wired to each other directly. A
// call reaches the other table at its next frame; a call to all also runs on the sender's own
// table at once; the master's scene loads reload both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "online/GameDataSerializer.h"
#include "online/GameManagerOnline.h"
#include "online/PeerLink.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/sdl/SdlBackend.h"
#include "table/TableObjects.h"
#include "table/TableState.h"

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

  std::deque<std::pair<std::string, nlohmann::json>> inbox;  // calls waiting for this table
  std::map<std::string, int> sent;                           // calls made, by method
  std::vector<std::string> sentStates;                       // every state shared
  bool holdIncoming = false;  // calls to this table wait (a slow link)
  std::string sceneToLoad;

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
  }

  runtime::Runtime& Rt() { return headless->runtime(); }
  GameManagerOnline* Table() { return dynamic_cast<GameManagerOnline*>(Rt().controller()); }

  // Runs `work` with this device's match state and link in force (a table created meanwhile
  // binds to them).
  void With(const std::function<void()>& work) {
    table::ScopedMatchState state_scope(state);
    ScopedPeerLink link_scope(&link);
    work();
  }
  void Open() {
    With([&] { ASSERT_TRUE(Rt().LoadSceneNow(GameManagerOnline::kSceneName)); });
  }
  // One frame: a scene load the master asked for, the calls that arrived, then the frame.
  void Frame() {
    With([&] {
      if (!link.sceneToLoad.empty()) {
        const std::string scene = std::exchange(link.sceneToLoad, {});
        ASSERT_TRUE(Rt().LoadSceneNow(scene));
      }
      while (!link.holdIncoming && !link.inbox.empty()) {
        auto [method, args] = std::move(link.inbox.front());
        link.inbox.pop_front();
        if (GameManagerOnline* table = Table()) table->OnPeerCall(method, args);
        afterDelivery(method);
      }
      headless->Step();
    });
  }

  std::unique_ptr<runtime::Headless> headless;
  GameData state;
  WiredLink link;
  std::function<void(const std::string&)> afterDelivery = [](const std::string&) {};
};

void WiredLink::Call(std::string_view method, PeerTarget target, const nlohmann::json& args) {
  ++sent[std::string(method)];
  if (method == "RPC_SharingGameState" && args.is_array() && !args.empty()) {
    sentStates.push_back(args[0].get<std::string>());
  }
  if (other_ != nullptr) other_->inbox.emplace_back(std::string(method), args);
  if (target != PeerTarget::OTHERS) {
    if (GameManagerOnline* table = self_.Table()) table->OnPeerCall(method, args);
  }
}

void WiredLink::LoadSceneForBoth(const std::string& scene) {
  if (!master_) return;
  sceneToLoad = scene;
  if (other_ != nullptr) other_->sceneToLoad = scene;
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
    TableController::demo = {};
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
      device->state.MatchInitialization(0, points, flor ? 1 : 0, 30.0f);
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
  Device& mano = master_->state.playerFirst == Player::PLAYER_1 ? *master_ : *other_;
  Device& waiting = &mano == master_.get() ? *other_ : *master_;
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
      SCOPED_TRACE(testing::Message() << "seed " << seed << (flor ? " with flor" : ""));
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
  Device& mano = master_->state.playerFirst == Player::PLAYER_1 ? *master_ : *other_;
  mano.With([&] {
    GameManagerOnline& table = *mano.Table();
    runtime::GameObject* card = table.myCards.front();
    table.ValidDragAction(*card);
    if (table.dragController != nullptr) table.dragController->PutCardOnTable(*card);
  });
  Run(1.0);
  ASSERT_TRUE(master_->state.SameValues(other_->state));
  // The card left the mano's face-down hand on the other table.
  Device& waiting = &mano == master_.get() ? *other_ : *master_;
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

}  // namespace
}  // namespace truco::online
