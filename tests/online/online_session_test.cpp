// The game's online session against a real truco-rooms on a free loopback port: the search
// runs on the frame loop with the profile's values, the full room loads the match through the
// master while the other device follows, and the session outlives the scene load. The other
// device is a bare search of its own (one profile per process). Every wait is for an event or
// a frame, with a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "online/GameManagerOnline.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "table/TableState.h"
#include "tests/runtime/net/RoomsNode.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;

using Node = runtime::net::testing::RoomsNode;

std::filesystem::path Folder(const std::string& name) {
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("online_session_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class OnlineSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(node_.port, 0) << "truco-rooms did not start";
    RegisterOnlineGame();
    menus::RegisterMenuComponents();
    PlayerProfile::ForgetInstance();
    log::SetEnabled(false);
    runtime::RuntimeOptions options;
    options.dataFolder = Folder("game");
    headless_ = std::make_unique<runtime::Headless>(options, 0.02);
    runtime::Settings& settings = headless_->runtime().settings();
    settings.SetString("playerNick", "Ana");
    settings.SetInt("avatarIndx", 4);
    settings.SetInt("pointsIndx", 1);
    settings.SetInt("flor", 1);
    state_.SetTrucoDeck(LoadDeck("TrucoDeck"));
    state_.MatchInitialization(0, 30, 1, 30.0f);
  }
  void TearDown() override {
    headless_.reset();
    PlayerProfile::ForgetInstance();
    log::SetEnabled(true);
  }
  // Frames of the game and turns of the other device's search until `done`.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      {
        table::ScopedMatchState scope(state_);
        headless_->Step();
      }
      if (other_) {
        otherNow_ += 0.02;
        otherClient_.DispatchEvents();
        other_->Update(otherNow_);
      }
      otherClient_.WaitForActivity(1ms);
    }
    return true;
  }
  // The other device searching with the same points and flor settings as the profile above.
  void StartOther() {
    otherSettings_ = std::make_unique<runtime::Settings>(Folder("other") / "settings.db");
    NetworkManager::Seeker seeker;
    seeker.playerNick = "Beto";
    seeker.pointsIndx = 1;
    seeker.flor = 1;
    seeker.deviceIdentifier = "other-device";
    other_ =
        std::make_unique<NetworkManager>(otherClient_, *otherSettings_, node_.Address(), seeker);
    other_->onStart = [this] { ++otherStarts_; };
    otherClient_.SetSceneLoader([this](const std::string& scene) { otherScene_ = scene; });
    other_->Connect(otherNow_);
  }

  Node node_;
  GameData state_;
  std::unique_ptr<runtime::Headless> headless_;
  runtime::net::RoomsClient otherClient_{runtime::net::MakeWebSocketTransport()};
  std::unique_ptr<runtime::Settings> otherSettings_;
  std::unique_ptr<NetworkManager> other_;
  double otherNow_ = 0;
  int otherStarts_ = 0;
  std::string otherScene_;
};

TEST_F(OnlineSessionTest, AFullRoomLoadsTheMatchOnBothDevicesAndTheSessionLivesOn) {
  runtime::Runtime& rt = headless_->runtime();
  EXPECT_EQ(OnlineSession::Of(rt), nullptr);
  OnlineSession session(rt, node_.Address());
  ASSERT_EQ(OnlineSession::Of(rt), &session);
  EXPECT_EQ(CurrentPeerLink(), &session.peerLink());

  session.Connect();
  EXPECT_EQ(session.network().connectionStatusText, "Conectando al servidor....");
  // The search moves on with the frames alone: this device makes the room and is its master.
  ASSERT_TRUE(Until([&] { return session.client().InRoom(); }));
  EXPECT_EQ(session.network().connectionStatusText, "Buscando rivales...");
  EXPECT_EQ(session.client().localPlayer()->nickname.rfind("4,Ana,", 0), 0u)
      << "the nickname comes from the profile";
  EXPECT_EQ(session.client().room().customProperties.value("maxPoints", -1), 1);
  EXPECT_EQ(session.client().room().customProperties.value("flor", -1), 1);

  StartOther();
  ASSERT_TRUE(Until([&] { return rt.sceneName() == GameManagerOnline::kSceneName; }));
  // Through the service, maybe a moment after this device's own load.
  EXPECT_TRUE(Until([&] { return otherScene_ == GameManagerOnline::kSceneName; }))
      << "the master's load reaches the other";
  EXPECT_EQ(otherStarts_, 1);
  EXPECT_EQ(session.network().connectionStatusText, "Comenzando...");
  EXPECT_EQ(rt.settings().GetString("MultiplayerRoomName", ""), session.client().room().name);
  EXPECT_EQ(PlayerProfile::Instance(rt).normalMatchInCourse, 1) << "a match to come back to";
  EXPECT_EQ(rt.settings().GetInt("normalMatchInCourse", 0), 1);
  // The scene changed; the session, its room and its link did not.
  ASSERT_TRUE(Until([&] { return rt.controller() != nullptr; }));
  EXPECT_TRUE(session.client().InRoom());
  EXPECT_EQ(session.peerLink().OtherNickname().rfind("0,Beto,", 0), 0u);

  session.Disconnect();
  EXPECT_FALSE(session.network().GetIsConnecting());
  EXPECT_FALSE(session.network().GetGameStarting());
  ASSERT_TRUE(Until([&] { return !session.client().IsConnected(); }));
}

TEST_F(OnlineSessionTest, ASearchStoppedWhileTheLinkOpensNeverStarts) {
  runtime::Runtime& rt = headless_->runtime();
  OnlineSession session(rt, node_.Address());
  session.Connect();
  session.Disconnect();
  EXPECT_FALSE(session.network().GetIsConnecting());
  // Frames go by: the link that was opening is closed, no room is made.
  ASSERT_TRUE(Until(
      [&] { return session.client().state() == runtime::net::RoomsClient::State::Disconnected; }));
  Until([] { return false; }, 300ms);
  EXPECT_FALSE(session.client().InRoom());
  EXPECT_EQ(session.network().connectionStatusText.rfind("[OnDisconnected]", 0), 0u)
      << session.network().connectionStatusText;
}

TEST_F(OnlineSessionTest, ASearchStartedAgainAtOnceAfterAStopGoesOn) {
  runtime::Runtime& rt = headless_->runtime();
  OnlineSession session(rt, node_.Address());
  session.Connect();
  ASSERT_TRUE(Until([&] { return session.client().InRoom(); }));
  // Stop and search again in the same frame: the old session is still closing.
  session.Disconnect();
  session.Connect();
  EXPECT_EQ(session.network().connectionStatusText, "Conectando al servidor....");
  ASSERT_TRUE(Until([&] { return session.client().InRoom(); }));
  EXPECT_TRUE(session.network().GetIsConnecting());
  EXPECT_EQ(session.network().connectionStatusText, "Buscando rivales...");
}

TEST_F(OnlineSessionTest, AGoneRememberedRoomLeadsToANewMatchNotTheInterruptedOne) {
  runtime::Runtime& rt = headless_->runtime();
  rt.settings().SetString("MultiplayerRoomName", "no-such-room");
  state_.MatchInitialization(0, 15, 0, 30.0f);
  state_.player1Score = 12;
  state_.player2Score = 8;
  OnlineSession session(rt, node_.Address());
  session.Connect();
  ASSERT_TRUE(Until([&] { return session.client().InRoom(); }));
  EXPECT_NE(session.client().room().name, "no-such-room");
  // The profile's settings (the second points setting, with flor), from 0 - 0.
  EXPECT_EQ(state_.player1Score, 0);
  EXPECT_EQ(state_.player2Score, 0);
  EXPECT_EQ(state_.maxScore, 30);
  EXPECT_TRUE(state_.florIsActive);
}

TEST_F(OnlineSessionTest, AnAddressTheClientRefusesEndsTheSearchAtOnce) {
  OnlineSession session(headless_->runtime(), "http://127.0.0.1:1");
  session.Connect();
  EXPECT_FALSE(session.network().GetIsConnecting());
  EXPECT_EQ(session.network().connectionStatusText, "[OnDisconnected]. Cause: InvalidAddress");
  EXPECT_EQ(session.network().timerText, "-");
}

}  // namespace
}  // namespace truco::online
