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
#include <optional>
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
#include "services/ServicesConstants.h"
#include "table/TableObjects.h"
#include "table/TableState.h"
#include "tests/tools/RecordingServer.h"
#include "tools/concurrency/EngineThreading.h"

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
    std::optional<ScopedPlayerProfile> profile_scope;
    if (profile) profile_scope.emplace(*profile);
    work();
  }
  // A profile of this device's own (the process's is shared by both devices otherwise).
  PlayerProfile& OwnProfile() {
    profile = std::make_unique<PlayerProfile>(Rt().settings(), Rt().credentials());
    return *profile;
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
  std::unique_ptr<PlayerProfile> profile;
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

  SeededRandom random_{1};
  std::unique_ptr<ScopedSharedRandom> scoped_;
  int32_t gameId_ = 0;                       // the backend's game of the next Meet
  std::function<void(Device&)> beforeOpen_;  // set-up of each device before its table opens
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

// --- The tournament match ----------------------------------------------------------------------

struct BackendAt : Services::ServicesConstants::SettingsSource {
  explicit BackendAt(std::string uri) : baseUri(std::move(uri)) {}
  std::optional<std::string> Get(std::string_view key) const override {
    if (key == "SERVICES_BASE_URI") return baseUri;
    return std::nullopt;
  }
  std::string baseUri;
};

class OnlineTournamentTables : public OnlineTables {
 protected:
  void SetUp() override {
    OnlineTables::SetUp();
    backend_.SetDefaultAnswer(200, truco::testing::RecordingServer::kOkBody);
    Services::ServicesConstants::SetSettingsSource(std::make_shared<BackendAt>(backend_.BaseUri()));
  }
  void TearDown() override {
    OnlineTables::TearDown();
    Services::ServicesConstants::SetSettingsSource(nullptr);
  }
  // Two players of tournament 7 in their first-round game (state 101), game 41.
  void MeetInTournament(uint64_t seed) {
    gameId_ = 41;
    beforeOpen_ = [](Device& device) {
      const bool master = device.link.IsMaster();
      PlayerProfile& profile = device.OwnProfile();
      profile.mail = master ? "ana@example.com" : "beto@example.com";
      profile.myTournamentState = 101;
      profile.tournamentID = 7;
      profile.tournamentMatchInCourse = 1;
    };
    Meet(seed, /*flor=*/false, /*points=*/3);
    other_->link.Connect(master_->link, "1,Ana,-4,ana@example.com");
  }
  // Frames (with the backend's answers) until the backend has `count` requests.
  bool UntilRequests(size_t count) {
    return RunUntil(
        [&] {
          Tools::Concurrency::EngineThreading::Update(kStep);
          return backend_.AnsweredCount() >= count;
        },
        30);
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
  ASSERT_TRUE(UntilRequests(4));
  const bool anaWon = master_->state.player1Score >= master_->state.maxScore;
  const std::string winner = anaWon ? "ana@example.com" : "beto@example.com";
  const std::string loser = anaWon ? "beto@example.com" : "ana@example.com";
  // Each device: its state after the game (first round: 105 won, 108 lost), saved and sent.
  EXPECT_EQ(master_->profile->myTournamentState, anaWon ? 105 : 108);
  EXPECT_EQ(other_->profile->myTournamentState, anaWon ? 108 : 105);
  EXPECT_EQ(master_->Rt().settings().GetInt("myTournamentState", 0), anaWon ? 105 : 108);
  std::map<std::string, int> reported;
  for (const auto& body : Bodies("UpdatePlayerState")) {
    EXPECT_EQ(body["TournamentId"], 7);
    reported[body["UserEmail"]] = body["PlayerStatusCode"];
  }
  EXPECT_EQ(reported, (std::map<std::string, int>{{winner, 105}, {loser, 108}}));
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
  Run(1.2);
  EXPECT_EQ(Leaving(*master_), "Trivia");
  EXPECT_EQ(master_->profile->mustAnswerTrivia, 1);
  EXPECT_EQ(master_->profile->tournamentMatchInCourse, 0);
  EXPECT_EQ(master_->Rt().settings().GetInt("mustAnswerTrivia", 0), 1);
  // Reported once: nothing more went to the backend.
  Run(1);
  EXPECT_EQ(backend_.ReceivedCount(), 4u);
}

TEST_F(OnlineTournamentTables, ANormalMatchReportsNothingAndLeavesForTheMenu) {
  TableController::demo.enabled = true;
  beforeOpen_ = [](Device& device) {
    PlayerProfile& profile = device.OwnProfile();
    profile.mustAnswerTrivia = 1;  // left from an earlier tournament's notice
    profile.normalMatchInCourse = 1;
  };
  Meet(4, /*flor=*/false, /*points=*/3);
  ASSERT_TRUE(RunUntil([&] { return !master_->state.matchOnCourse; }, 3600));
  Run(1);
  for (int frame = 0; frame < 20; ++frame) Tools::Concurrency::EngineThreading::Update(kStep);
  EXPECT_EQ(backend_.ReceivedCount(), 0u);
  EXPECT_EQ(master_->profile->mustAnswerTrivia, 0);
  EXPECT_EQ(master_->profile->normalMatchInCourse, 0);
  GameManagerOnline* table = master_->Table();
  EXPECT_NE(table->endMatchButton->GetComponentInChildren<runtime::Text>(true)->text, "TRIVIA");
  master_->With([&] { table->ExitGameButton(); });
  Run(1.2);
  EXPECT_EQ(Leaving(*master_), "Menu_Main");
}

TEST_F(OnlineTournamentTables, AQuitterReportsTheLeftGameOnce) {
  MeetInTournament(5);
  ASSERT_TRUE(RunUntil([&] { return BothReady(); }, 5));
  GameManagerOnline* table = other_->Table();
  other_->With([&] {
    table->ReportTournamentDeparture();
    table->UpdateTournamentState();  // a later result of the same table is not sent
  });
  ASSERT_TRUE(UntilRequests(1));
  Run(0.5);
  const std::vector<nlohmann::json> reports = Bodies("UpdatePlayerState");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["UserEmail"], "beto@example.com");
  EXPECT_EQ(reports[0]["PlayerStatusCode"], 102);
  EXPECT_EQ(other_->profile->myTournamentState, 102);
  EXPECT_EQ(other_->profile->tournamentMatchInCourse, 0);
  EXPECT_TRUE(Bodies("EndGame").empty());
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
