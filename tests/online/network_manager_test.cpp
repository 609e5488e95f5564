// The search for an opponent against a real truco-rooms on a free loopback port: who meets
// whom, the numbering by device key, the start block once, and a remembered room that is gone.
// The tournament match's start goes to a recording stand-in for the backend. Every wait is for
// an event, with a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/GameData.h"
#include "engine/support/DeckLoader.h"
#include "online/NetworkManager.h"
#include "profile/PlayerProfile.h"
#include "runtime/CredentialStore.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "services/ServicesConstants.h"
#include "tests/runtime/net/RoomsNode.h"
#include "tests/services/BaseUriSource.h"
#include "tests/tools/RecordingServer.h"
#include "tools/concurrency/EngineThreading.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;

TEST(NetworkManagerTexts, WaitingTimeAndDeviceKey) {
  const std::pair<double, const char*> times[] = {{0, "00"},    {9.7, "09"},    {42, "42"},
                                                  {65, "1:05"}, {750, "12:30"}, {3665, "1:05"}};
  for (const auto& [seconds, text] : times) {
    EXPECT_EQ(NetworkManager::WaitingTime(seconds), text) << seconds;
  }
  // 32-bit FNV-1a of "a" is 0xe40c292c, read as a signed value.
  EXPECT_EQ(NetworkManager::DeviceKey("a"), -468965076);
  EXPECT_EQ(NetworkManager::DeviceKey("install-1"), NetworkManager::DeviceKey("install-1"));
  EXPECT_NE(NetworkManager::DeviceKey("install-1"), NetworkManager::DeviceKey("install-2"));
}

using Node = runtime::net::testing::RoomsNode;

// One device searching: its settings store, its client and its manager.
struct Searcher {
  Searcher(const std::filesystem::path& folder, const std::string& address,
           NetworkManager::Seeker seeker)
      : client(runtime::net::MakeWebSocketTransport()) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    settings = std::make_unique<runtime::Settings>(folder / "settings.db");
    manager = std::make_unique<NetworkManager>(client, *settings, address, std::move(seeker));
    manager->onStart = [this] { ++starts; };
    credentials =
        std::make_unique<runtime::CredentialStore>(folder, runtime::CredentialStore::Backend::File);
  }
  // A player of tournament 7, sub-tournament 3, in the first round (state 100).
  void EnterTournament(int32_t subTournament = 3) {
    profile = std::make_unique<PlayerProfile>(*settings, *credentials);
    profile->myTournamentState = 100;
    profile->tournamentID = 7;
    profile->subTournamentID = subTournament;
    profile->tournamentMaxPoints = 15;
    profile->tournamentFlor = 1;
    match.SetTrucoDeck(LoadDeck("TrucoDeck"));
    manager->playerProfile = profile.get();
    manager->gameState = &match;
    manager->onTournamentRoomIsNotThere = [this] { ++roomsNotThere; };
  }
  runtime::net::RoomsClient client;
  std::unique_ptr<runtime::Settings> settings;
  std::unique_ptr<NetworkManager> manager;
  std::unique_ptr<runtime::CredentialStore> credentials;
  std::unique_ptr<PlayerProfile> profile;
  GameData match;
  int starts = 0;
  int roomsNotThere = 0;
};

class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(node_.port, 0) << "truco-rooms did not start"; }
  std::unique_ptr<Searcher> Make(const std::string& name, const std::string& device,
                                 int pointsIndx = 1) {
    NetworkManager::Seeker seeker;
    seeker.avatarIndx = 3;
    seeker.playerNick = name;
    seeker.mail = name + "@example.com";
    seeker.pointsIndx = pointsIndx;
    seeker.deviceIdentifier = device;
    return std::make_unique<Searcher>(std::filesystem::path(::testing::TempDir()) /
                                          ("netman_" + name + "_" + std::to_string(::getpid())),
                                      node_.Address(), seeker);
  }
  // Dispatches and updates every searcher (one "frame" per turn, the clock in steps of
  // 0.02 s) until `done`, at most `limit` of real time.
  bool Until(const std::vector<Searcher*>& all, const std::function<bool()>& done,
             std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      now_ += 0.02;
      for (Searcher* each : all) {
        each->client.DispatchEvents();
        each->manager->Update(now_);
      }
      Tools::Concurrency::EngineThreading::Update(0.02);
      all.front()->client.WaitForActivity(1ms);
    }
    return true;
  }
  Node node_;
  double now_ = 0;
};

TEST_F(NetworkManagerTest, TwoDevicesWithTheSameSettingsMeetAndAnotherPointsSettingDoesNot) {
  auto ana = Make("Ana", "device-a");
  auto beto = Make("Beto", "device-b");
  auto carla = Make("Carla", "device-c", /*pointsIndx=*/0);
  ana->manager->Connect(now_);
  EXPECT_EQ(ana->manager->connectionStatusText, "Conectando al servidor....");
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  EXPECT_EQ(ana->manager->connectionStatusText, "Buscando rivales...");
  carla->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), carla.get()}, [&] { return carla->client.InRoom(); }));
  EXPECT_NE(carla->client.room().name, ana->client.room().name) << "another points setting";
  beto->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), beto.get(), carla.get()},
                    [&] { return ana->starts == 1 && beto->starts == 1; }));
  EXPECT_EQ(beto->client.room().name, ana->client.room().name);
  EXPECT_EQ(carla->starts, 0);
  // Numbered by device key, the same on both devices.
  const bool anaFirst =
      NetworkManager::DeviceKey("device-a") < NetworkManager::DeviceKey("device-b");
  EXPECT_EQ(ana->settings->GetInt("playerNumber", 0), anaFirst ? 1 : 2);
  EXPECT_EQ(beto->settings->GetInt("playerNumber", 0), anaFirst ? 2 : 1);
  EXPECT_EQ(ana->settings->GetString("MultiplayerRoomName", ""), ana->client.room().name);
  EXPECT_EQ(ana->manager->connectionStatusText, "Comenzando...");
  // The start block ran once although the room stays full; the room no longer takes joins at
  // random, so a newcomer with the same settings makes a room of its own.
  Until(
      {ana.get(), beto.get()}, [] { return false; }, 200ms);
  EXPECT_EQ(ana->starts, 1);
  EXPECT_EQ(beto->starts, 1);
  auto dani = Make("Dani", "device-d");
  dani->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), beto.get(), dani.get()}, [&] { return dani->client.InRoom(); }));
  EXPECT_NE(dani->client.room().name, ana->client.room().name);
  EXPECT_TRUE(ana->manager->GetGameStarting());
}

TEST_F(NetworkManagerTest, TwoDevicesSearchingAtOnceStillMeet) {
  // Both random joins fail at the same moment and each device makes a room; the one that stays
  // alone longest gives up its room and joins the other's.
  auto ana = Make("Ana", "device-a");
  auto beto = Make("Beto", "device-b");
  ana->manager->Connect(now_);
  beto->manager->Connect(now_);
  ASSERT_TRUE(Until(
      {ana.get(), beto.get()}, [&] { return ana->starts == 1 && beto->starts == 1; }, 10s));
  EXPECT_EQ(ana->client.room().name, beto->client.room().name);
  EXPECT_NE(ana->settings->GetInt("playerNumber", 0), beto->settings->GetInt("playerNumber", 0));
}

TEST_F(NetworkManagerTest, ARoomLeftAsTheOtherJoinsStartsNoMatchAndTheTwoStillMeet) {
  // Ana gives up her room (as after waiting alone in it) in the moment Beto joins it: until the
  // service confirms her leave, her client still lists the room with both players. Neither
  // device may start a match in that room; Beto, who saw Ana there, calls his start off when
  // she is gone, and the two meet again.
  auto ana = Make("Ana", "device-a");
  auto beto = Make("Beto", "device-b");
  using State = runtime::net::RoomsClient::State;
  bool startOutsideTheRoom = false;
  for (Searcher* each : {ana.get(), beto.get()}) {
    each->manager->onStart = [each, &startOutsideTheRoom] {
      ++each->starts;
      if (each->client.state() != State::InRoom || each->client.players().size() != 2) {
        startOutsideTheRoom = true;
      }
    };
  }
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  const std::string room = ana->client.room().name;
  beto->manager->Connect(now_);
  ASSERT_TRUE(Until({beto.get()}, [&] { return beto->client.InRoom(); }));
  ASSERT_EQ(beto->client.room().name, room);
  ASSERT_TRUE(ana->client.LeaveRoom(/*becomeInactive=*/false));
  const auto met = [&](Searcher& a, Searcher& b) {
    return a.manager->GetGameStarting() && b.manager->GetGameStarting() &&
           a.client.state() == State::InRoom && b.client.state() == State::InRoom &&
           a.client.room().name == b.client.room().name && a.client.players().size() == 2;
  };
  ASSERT_TRUE(Until(
      {ana.get(), beto.get()}, [&] { return met(*ana, *beto); }, 20s))
      << ana->manager->connectionStatusText << " / " << beto->manager->connectionStatusText;
  EXPECT_FALSE(startOutsideTheRoom);
  EXPECT_EQ(ana->starts, 1);
  EXPECT_GE(beto->starts, 1);
  EXPECT_EQ(ana->settings->GetString("MultiplayerRoomName", ""), ana->client.room().name);
  EXPECT_EQ(beto->settings->GetString("MultiplayerRoomName", ""), ana->client.room().name);
  // And they stay met: no further call-off.
  Until(
      {ana.get(), beto.get()}, [] { return false; }, 200ms);
  EXPECT_TRUE(met(*ana, *beto));
}

TEST_F(NetworkManagerTest, ARememberedRoomThatIsGoneIsForgottenForARandomSearch) {
  auto ana = Make("Ana", "device-a");
  ana->settings->SetString("MultiplayerRoomName", "no-such-room");
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  EXPECT_EQ(ana->settings->GetString("MultiplayerRoomName", "x"), "");
  EXPECT_EQ(ana->settings->GetInt("reconnecting", -1), 0);
  EXPECT_NE(ana->client.room().name, "no-such-room");
}

TEST_F(NetworkManagerTest, ALostServerEndsTheSearchWithItsCause) {
  auto ana = Make("Ana", "device-a");
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  node_.process->Signal(SIGTERM);
  ASSERT_TRUE(Until(
      {ana.get()}, [&] { return !ana->manager->GetIsConnecting(); }, 10s));
  EXPECT_EQ(ana->manager->connectionStatusText.rfind("[OnDisconnected]. Cause: ", 0), 0u)
      << ana->manager->connectionStatusText;
  EXPECT_EQ(ana->manager->timerText, "-");
}

// --- The tournament match ---------------------------------------------------------------------

using BackendAt = truco::test_support::BaseUriSource;

class TournamentStartTest : public NetworkManagerTest {
 protected:
  void SetUp() override {
    NetworkManagerTest::SetUp();
    Services::ServicesConstants::SetSettingsSource(std::make_shared<BackendAt>(backend_.BaseUri()));
    backend_.SetDefaultAnswer(200, truco::testing::RecordingServer::kOkBody);
    backend_.SetAnswer("StartGame", 200,
                       R"({"Status":{"Value":200,"Name":"OK","Description":""},)"
                       R"("Payload":{"Game":{"Id":41}}})");
  }
  void TearDown() override { Services::ServicesConstants::SetSettingsSource(nullptr); }

  std::vector<nlohmann::json> Bodies(const std::string& route) const {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : backend_.received()) {
      if (request.target.ends_with("/" + route))
        bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }
  // Two players of the same tournament round, in the same room.
  void TwoPlayersMeet() {
    ana_ = Make("Ana", "device-a");
    beto_ = Make("Beto", "device-b");
    ana_->EnterTournament();
    beto_->EnterTournament();
    EXPECT_EQ(ana_->manager->RoomProperties(), (nlohmann::json{{"gameVersion", "1"},
                                                               {"tournamentID", 7},
                                                               {"subTournamentID", 3},
                                                               {"maxPoints", 15},
                                                               {"flor", 1}}));
    ana_->manager->Connect(now_);
    ASSERT_TRUE(Until({ana_.get()}, [&] { return ana_->client.InRoom(); }));
    EXPECT_EQ(ana_->manager->connectionStatusText, "Buscando oponente\npara el torneo...");
    beto_->manager->Connect(now_);
    ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] {
      return ana_->manager->GetGameStarting() && beto_->manager->GetGameStarting();
    }));
  }
  static std::string MailOf(Searcher& device) {
    const std::string nickname = device.manager->Nickname();
    return nickname.substr(nickname.rfind(',') + 1);
  }
  Searcher& Master() { return ana_->client.IsMaster() ? *ana_ : *beto_; }
  Searcher& Other() { return ana_->client.IsMaster() ? *beto_ : *ana_; }

  truco::testing::RecordingServer backend_;
  std::unique_ptr<Searcher> ana_;
  std::unique_ptr<Searcher> beto_;
};

TEST_F(TournamentStartTest, TheMasterOpensTheGameAndBothStartOnceTheirStateIsReported) {
  TwoPlayersMeet();
  ASSERT_TRUE(
      Until({ana_.get(), beto_.get()}, [&] { return ana_->starts == 1 && beto_->starts == 1; }));
  // One StartGame, by the master, naming the other player by the e-mail of its nickname.
  const std::vector<nlohmann::json> starts = Bodies("StartGame");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["PlayerAEmail"], MailOf(Master()));
  EXPECT_EQ(starts[0]["PlayerBEmail"], MailOf(Other()));
  EXPECT_EQ(starts[0]["TournamentId"], 7);
  EXPECT_EQ(starts[0]["SubTournamentId"], 3);
  // Each device reported the state a game starts with (first round: 101).
  std::vector<nlohmann::json> reports = Bodies("UpdatePlayerState");
  ASSERT_EQ(reports.size(), 2u);
  std::vector<std::string> reporters;
  for (const auto& report : reports) {
    EXPECT_EQ(report["TournamentId"], 7);
    EXPECT_EQ(report["PlayerStatusCode"], 101);
    reporters.push_back(report["UserEmail"]);
  }
  std::sort(reporters.begin(), reporters.end());
  EXPECT_EQ(reporters, (std::vector<std::string>{"Ana@example.com", "Beto@example.com"}));
  for (Searcher* device : {ana_.get(), beto_.get()}) {
    EXPECT_EQ(device->settings->GetInt("myTournamentState", 0), 101);
    EXPECT_EQ(device->settings->GetInt("tournamentMatchInCourse", 0), 1);
    EXPECT_EQ(device->settings->GetInt("normalMatchInCourse", -1), 0);
    EXPECT_EQ(device->settings->GetString("TournamentRoomName", ""), device->client.room().name);
    EXPECT_EQ(device->settings->GetString("MultiplayerRoomName", ""), "");
    EXPECT_EQ(device->manager->connectionStatusText, "Comenzando...");
    EXPECT_EQ(device->match.maxScore, 15);
    EXPECT_TRUE(device->match.florIsActive);
  }
  // The master's match is the backend's game; the other device takes the id from the master's
  // first state of the match.
  EXPECT_EQ(Master().match.gameID, 41);
  EXPECT_EQ(Master().settings->GetInt("gameId", 0), 41);
  EXPECT_EQ(Other().match.gameID, 0);
  // Nothing more is asked of the backend while the room stays full.
  Until(
      {ana_.get(), beto_.get()}, [] { return false; }, 200ms);
  EXPECT_EQ(Bodies("StartGame").size(), 1u);
  EXPECT_EQ(Bodies("UpdatePlayerState").size(), 2u);
}

TEST_F(TournamentStartTest, APlayerBackInTheRoomOfItsGameStartsWithoutOpeningItAgain) {
  TwoPlayersMeet();
  ASSERT_TRUE(
      Until({ana_.get(), beto_.get()}, [&] { return ana_->starts == 1 && beto_->starts == 1; }));
  // The device that is not the master loses its session, then searches again: it goes back to
  // the remembered room, where the game is under way.
  Searcher& back = Other();
  const std::string room = back.client.room().name;
  back.manager->Disconnect();
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] { return !back.client.IsConnected(); }));
  back.manager->Connect(now_);
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] { return back.starts == 2; }));
  EXPECT_EQ(back.client.room().name, room);
  EXPECT_EQ(back.settings->GetInt("reconnecting", 0), 1);
  EXPECT_EQ(back.manager->connectionStatusText, "Comenzando...");
  EXPECT_EQ(back.settings->GetInt("myTournamentState", 0), 101);
  EXPECT_EQ(Bodies("StartGame").size(), 1u);
  EXPECT_EQ(Bodies("UpdatePlayerState").size(), 2u);
}

TEST_F(TournamentStartTest, AStartDeliveredWithTheArrivalInTheRoomIsNotLost) {
  ana_ = Make("Ana", "device-a");
  beto_ = Make("Beto", "device-b");
  ana_->EnterTournament();
  beto_->EnterTournament();
  ana_->manager->Connect(now_);
  ASSERT_TRUE(Until({ana_.get()}, [&] { return ana_->client.InRoom(); }));
  beto_->manager->Connect(now_);
  // Frames in which Beto's deliveries run but not its start block, until it is in the room.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  auto frames = [&](bool betoDelivers, const std::function<bool()>& done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      now_ += 0.02;
      ana_->client.DispatchEvents();
      ana_->manager->Update(now_);
      if (betoDelivers) beto_->client.DispatchEvents();
      Tools::Concurrency::EngineThreading::Update(0.02);
      ana_->client.WaitForActivity(1ms);
    }
    return true;
  };
  ASSERT_TRUE(frames(true, [&] { return beto_->client.InRoom(); }));
  // Meanwhile the master opens the game; Beto's copy of the start waits, then comes in the
  // same delivery as the room's news, before Beto's start block has seen the room full.
  ASSERT_TRUE(frames(false, [&] { return ana_->starts == 1; }));
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] { return beto_->starts == 1; }));
  EXPECT_EQ(beto_->settings->GetInt("myTournamentState", 0), 101);
  EXPECT_EQ(Bodies("UpdatePlayerState").size(), 2u);
}

TEST_F(TournamentStartTest, OnlyTheMasterSaysTheGameStartedOrFailed) {
  backend_.Hold();  // the backend has not opened the game yet
  TwoPlayersMeet();
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] { return backend_.ReceivedCount() >= 1; }));
  // The other device, through its own rooms client, tells both devices the game started, then
  // that it failed.
  Searcher& liar = Other();
  liar.client.Call(NetworkManager::kStartGameCall, runtime::net::CallTarget::AllViaServer,
                   nlohmann::json::array());
  liar.client.Call(NetworkManager::kFailAtStartCall, runtime::net::CallTarget::AllViaServer,
                   nlohmann::json::array({605}));
  Until(
      {ana_.get(), beto_.get()}, [] { return false; }, 300ms);
  for (Searcher* device : {ana_.get(), beto_.get()}) {
    EXPECT_EQ(device->starts, 0);
    EXPECT_TRUE(device->client.InRoom());
    EXPECT_EQ(device->profile->myTournamentState, 100);
  }
  // The master's own word, once the backend answers, starts both with the backend's game.
  backend_.Release();
  ASSERT_TRUE(
      Until({ana_.get(), beto_.get()}, [&] { return ana_->starts == 1 && beto_->starts == 1; }));
  EXPECT_EQ(Master().match.gameID, 41);
  EXPECT_EQ(Bodies("UpdatePlayerState").size(), 2u);
}

TEST_F(TournamentStartTest, AReportAnsweredAfterTheSearchStoppedStartsNothing) {
  // The backend is slow to answer the first state report; one player stops its search
  // meanwhile. (The client sends one request at a time: the other report waits behind it.)
  std::atomic<bool> held{false};
  backend_.OnRequest([&](const truco::testing::RecordingServer::Received& request) {
    if (request.target.ends_with("/UpdatePlayerState") && !held.exchange(true)) backend_.Hold();
  });
  TwoPlayersMeet();
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] {
    return held && ana_->manager->connectionStatusText == "Comenzando..." &&
           beto_->manager->connectionStatusText == "Comenzando...";
  }));
  Other().manager->Disconnect();
  backend_.Release();
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] { return Master().starts == 1; }));
  Until(
      {ana_.get(), beto_.get()}, [] { return false; }, 200ms);
  EXPECT_EQ(Other().starts, 0);
  EXPECT_EQ(Other().settings->GetString("TournamentRoomName", ""), "");
}

TEST_F(TournamentStartTest, ARefusedGameStopsBothSearchesWithItsCode) {
  backend_.SetAnswer("StartGame", 200,
                     R"({"Status":{"Value":605,"Name":"NOT_ALLOWED","Description":"no"},)"
                     R"("Payload":null})");
  TwoPlayersMeet();
  ASSERT_TRUE(Until({ana_.get(), beto_.get()},
                    [&] { return !ana_->client.IsConnected() && !beto_->client.IsConnected(); }));
  // The disconnection's own notice comes after; the code stays on show.
  Until(
      {ana_.get(), beto_.get()}, [] { return false; }, 200ms);
  for (Searcher* device : {ana_.get(), beto_.get()}) {
    EXPECT_EQ(device->manager->connectionStatusText, "[Error]\nOnStartGameResponse\nCód [605]");
    EXPECT_EQ(device->manager->timerText, "-");
    EXPECT_FALSE(device->manager->GetIsConnecting());
    EXPECT_EQ(device->starts, 0);
    EXPECT_EQ(device->settings->GetInt("myTournamentState", 0), 0) << "nothing saved";
  }
  EXPECT_TRUE(Bodies("UpdatePlayerState").empty());
}

TEST_F(TournamentStartTest, ARefusedStateReportKeepsThatPlayerOnTheSearchScreen) {
  backend_.SetAnswer("UpdatePlayerState", 200,
                     R"({"Status":{"Value":605,"Name":"NOT_ALLOWED","Description":"no"},)"
                     R"("Payload":false})");
  TwoPlayersMeet();
  ASSERT_TRUE(Until({ana_.get(), beto_.get()}, [&] { return backend_.AnsweredCount() >= 3; }));
  Until(
      {ana_.get(), beto_.get()}, [] { return false; }, 200ms);
  for (Searcher* device : {ana_.get(), beto_.get()}) {
    EXPECT_EQ(device->starts, 0);
    EXPECT_EQ(device->manager->connectionStatusText, "Comenzando...");
    EXPECT_TRUE(device->client.InRoom());
    EXPECT_EQ(device->settings->GetString("TournamentRoomName", ""), "");
  }
}

TEST_F(TournamentStartTest, ARememberedTournamentRoomThatIsGoneEndsTheSearch) {
  auto ana = Make("Ana", "device-a");
  ana->EnterTournament();
  ana->settings->SetString("TournamentRoomName", "no-such-room");
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->roomsNotThere == 1; }));
  ASSERT_TRUE(Until({ana.get()}, [&] { return !ana->client.IsConnected(); }));
  EXPECT_FALSE(ana->manager->GetIsConnecting());
  EXPECT_EQ(ana->settings->GetInt("reconnecting", -1), 0);
  EXPECT_FALSE(ana->client.InRoom());
}

TEST_F(TournamentStartTest, PlayersOfAnotherSubTournamentDoNotMeet) {
  auto ana = Make("Ana", "device-a");
  auto carla = Make("Carla", "device-c");
  ana->EnterTournament(3);
  carla->EnterTournament(4);
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  carla->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), carla.get()}, [&] { return carla->client.InRoom(); }));
  EXPECT_NE(carla->client.room().name, ana->client.room().name);
  EXPECT_TRUE(Bodies("StartGame").empty());
}

}  // namespace
}  // namespace truco::online
