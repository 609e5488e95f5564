// The main menu's online search against a real truco-rooms on a free loopback port: the
// loading screen's status line and waiting timer, stopping the search (cancel button and
// Escape), a server that cannot be reached, and a search that finds the other device and ends
// in "Online_Game" through the cover's fade, whichever device is the room's master. The other
// device is a bare search of its own (the profile is one per process). Every wait is for an
// event or a frame, with a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/MenuMainManager.h"
#include "menus/ShellScreens.h"
#include "online/GameManagerOnline.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "tests/runtime/net/ChildProcess.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;
using menus::MenuMainManager;

struct Node {
  Node() {
    process = std::make_unique<runtime::net::testing::ChildProcess>(
        std::vector<std::string>{TRUCO_ROOMS_BINARY, "--listen", "127.0.0.1:0"});
    if (auto line = process->WaitForLine("listening on", 10s)) {
      port = static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }
  }
  std::string Address() const { return "ws://127.0.0.1:" + std::to_string(port); }
  std::unique_ptr<runtime::net::testing::ChildProcess> process;
  uint16_t port = 0;
};

std::filesystem::path Folder(const std::string& name) {
  const auto folder = std::filesystem::path(::testing::TempDir()) /
                      ("online_menu_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class OnlineMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(node_.port, 0) << "truco-rooms did not start";
    RegisterOnlineGame();
    menus::RegisterMenuComponents();
    menus::RegisterShellScreens();
    PlayerProfile::ForgetInstance();
    log::SetEnabled(false);
    runtime::RuntimeOptions options;
    options.dataFolder = Folder("game");
    headless_ = std::make_unique<runtime::Headless>(options, 0.02);
    // A player on the play panel who read the help, with the second points setting and flor.
    PlayerProfile& profile = PlayerProfile::Instance(Rt());
    profile.playerNick = "Ana";
    profile.pointsIndx = 1;
    profile.flor = 1;
    profile.SaveData();
    profile.playerSawHelp = 1;
    profile.menuState = 1;
    profile.SaveMenuStateData();
  }
  void TearDown() override {
    session_.reset();
    headless_.reset();
    PlayerProfile::ForgetInstance();
    log::SetEnabled(true);
  }
  runtime::Runtime& Rt() { return headless_->runtime(); }
  MenuMainManager& Menu() { return *dynamic_cast<MenuMainManager*>(Rt().controller()); }
  const std::string& TextOf(const std::string& name) {
    return Rt().Find(name)->GetComponent<runtime::Text>()->text;
  }
  bool Shown(const std::string& name) { return Rt().Find(name)->activeInHierarchy(); }

  // The menu on its play panel, every button shown, and the online button pressed.
  void OpenMenuAndSearch(const std::string& address) {
    session_.reset();
    session_ = std::make_unique<OnlineSession>(Rt(), address);
    ASSERT_TRUE(Rt().LoadSceneNow(menus::kMainMenuScene));
    headless_->Advance(2.0);
    ASSERT_TRUE(headless_->Click("Boton_Online"));
  }
  // Frames of the game and turns of the other device's search until `done`.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      headless_->Step();
      if (other_) {
        otherNow_ += 0.02;
        otherClient_.DispatchEvents();
        other_->Update(otherNow_);
      }
      otherClient_.WaitForActivity(1ms);
    }
    return true;
  }
  // The other device searching with the same settings; as master it loads the match at once.
  void StartOther() {
    otherSettings_ = std::make_unique<runtime::Settings>(Folder("other") / "settings.db");
    NetworkManager::Seeker seeker;
    seeker.playerNick = "Beto";
    seeker.pointsIndx = 1;
    seeker.flor = 1;
    seeker.deviceIdentifier = "other-device";
    other_ =
        std::make_unique<NetworkManager>(otherClient_, *otherSettings_, node_.Address(), seeker);
    other_->onStart = [this] {
      if (otherClient_.IsMaster()) otherClient_.LoadScene(GameManagerOnline::kSceneName);
    };
    otherClient_.SetSceneLoader([this](const std::string& scene) { otherScene_ = scene; });
    other_->Connect(otherNow_);
  }

  Node node_;
  std::unique_ptr<runtime::Headless> headless_;
  std::unique_ptr<OnlineSession> session_;
  runtime::net::RoomsClient otherClient_{runtime::net::MakeWebSocketTransport()};
  std::unique_ptr<runtime::Settings> otherSettings_;
  std::unique_ptr<NetworkManager> other_;
  double otherNow_ = 0;
  std::string otherScene_;
};

TEST_F(OnlineMenuTest, TheSearchShowsItsStatusAndTimerAndCancelStopsIt) {
  OpenMenuAndSearch(node_.Address());
  // The timer counts from the press, on the game clock (which runs on while the server answers).
  const double started = Rt().time().time;
  // The match is set up for the profile's points (the second setting) and flor, 30 s a turn.
  const GameData& match = SharedGameData();
  EXPECT_EQ(match.maxScore, 30);
  EXPECT_TRUE(match.florIsActive);
  EXPECT_FLOAT_EQ(match.maxTimeToPlay, 30);
  EXPECT_EQ(PlayerProfile::Instance(Rt()).menuState, 1);
  EXPECT_TRUE(Shown("Pantalla_Carga"));
  EXPECT_TRUE(Shown("Boton_Cancelar"));
  EXPECT_FALSE(Shown("Boton_Volver"));
  EXPECT_EQ(TextOf("Carga_Mensaje"), "Conectando al servidor....");
  EXPECT_EQ(TextOf("Carga_Tiempo"), "00");

  ASSERT_TRUE(Until([&] { return TextOf("Carga_Mensaje") == "Buscando rivales..."; }));
  // Nobody else searches: the timer goes on.
  ASSERT_TRUE(Until([&] { return Rt().time().time - started >= 9.5; }));
  EXPECT_EQ(TextOf("Carga_Tiempo"), "09");
  ASSERT_TRUE(Until([&] { return Rt().time().time - started >= 65.5; }, 30s));
  EXPECT_EQ(TextOf("Carga_Tiempo"), "1:05");
  EXPECT_TRUE(session_->network().GetIsConnecting());

  ASSERT_TRUE(headless_->Click("Boton_Cancelar"));
  EXPECT_FALSE(Shown("Pantalla_Carga"));
  EXPECT_TRUE(Shown("Boton_Volver"));
  EXPECT_TRUE(Shown("Panel_Jugar"));
  EXPECT_FALSE(session_->network().GetIsConnecting());
  ASSERT_TRUE(Until([&] { return !session_->client().IsConnected(); }));
  EXPECT_EQ(Rt().sceneName(), menus::kMainMenuScene);
}

TEST_F(OnlineMenuTest, EscapeStopsTheSearchLikeCancel) {
  OpenMenuAndSearch(node_.Address());
  ASSERT_TRUE(Until([&] { return session_->client().InRoom(); }));
  headless_->PressKey(runtime::Key::Escape);
  EXPECT_FALSE(Shown("Pantalla_Carga"));
  EXPECT_FALSE(Shown("Boton_Cancelar"));
  EXPECT_TRUE(Shown("Boton_Volver"));
  EXPECT_TRUE(Shown("Panel_Jugar"));
  ASSERT_TRUE(Until([&] { return !session_->client().IsConnected(); }));
}

TEST_F(OnlineMenuTest, AServerThatCannotBeReachedShowsTheCause) {
  // A port nothing listens on: the node's own, once it has stopped.
  const std::string address = node_.Address();
  ASSERT_EQ(node_.process->Stop(), 0);
  OpenMenuAndSearch(address);
  ASSERT_TRUE(Until([&] { return !session_->network().GetIsConnecting(); }));
  EXPECT_EQ(TextOf("Carga_Mensaje").rfind("[OnDisconnected]. Cause: ", 0), 0u)
      << TextOf("Carga_Mensaje");
  EXPECT_EQ(TextOf("Carga_Tiempo"), "-");
  EXPECT_TRUE(Shown("Pantalla_Carga")) << "the player reads why, then cancels";
}

TEST_F(OnlineMenuTest, AFoundOpponentLeadsToTheMatchThroughTheCoverWhicheverIsMaster) {
  for (const bool menuIsMaster : {true, false}) {
    SCOPED_TRACE(menuIsMaster ? "the menu's device made the room" : "the other made it");
    if (!menuIsMaster) StartOther();
    if (other_) {
      ASSERT_TRUE(Until([&] { return otherClient_.InRoom(); })) << other_->connectionStatusText;
    }
    OpenMenuAndSearch(node_.Address());
    if (menuIsMaster) {
      ASSERT_TRUE(Until([&] { return session_->client().InRoom(); }));
      StartOther();
    }
    ASSERT_TRUE(Until([&] { return TextOf("Carga_Mensaje") == "Comenzando..."; }));
    EXPECT_EQ(session_->client().IsMaster(), menuIsMaster);
    // The cover fades in over the menu while the search screen stays readable.
    EXPECT_TRUE(Menu().exitMenuImage->gameObject().activeSelf());
    EXPECT_FALSE(headless_->Click("Boton_Cancelar")) << "nothing stops a starting match";
    ASSERT_TRUE(Until([&] { return Rt().sceneName() == GameManagerOnline::kSceneName; }));
    // The master's load reaches the other device through the service, maybe a moment later.
    EXPECT_TRUE(Until([&] { return otherScene_ == GameManagerOnline::kSceneName; }));
    EXPECT_EQ(Rt().settings().GetString("MultiplayerRoomName", ""), session_->client().room().name);
    EXPECT_NE(Rt().settings().GetInt("playerNumber", 0), otherSettings_->GetInt("playerNumber", 0));

    // Back on the menu (a finished match), the session is closed.
    ASSERT_TRUE(Rt().LoadSceneNow(menus::kMainMenuScene));
    headless_->Step();
    EXPECT_FALSE(session_->network().GetGameStarting());
    ASSERT_TRUE(Until([&] { return !session_->client().IsConnected(); }));
    other_->Disconnect();
    ASSERT_TRUE(Until(
        [&] { return otherClient_.state() == runtime::net::RoomsClient::State::Disconnected; }));
    other_.reset();
    // What the table's first state would have cleared: no notice of an interrupted match.
    PlayerProfile::Instance(Rt()).normalMatchInCourse = 0;
    PlayerProfile::Instance(Rt()).SaveNotificationData();
    Rt().settings().SetString("MultiplayerRoomName", "");
    otherScene_.clear();
  }
}

TEST_F(OnlineMenuTest, AnOpponentWhoLeavesDuringTheCoverStartsNoMatchAndTheMenuComesBack) {
  OpenMenuAndSearch(node_.Address());
  ASSERT_TRUE(Until([&] { return session_->client().InRoom(); }));
  StartOther();
  ASSERT_TRUE(Until([&] { return TextOf("Carga_Mensaje") == "Comenzando..."; }));
  ASSERT_TRUE(session_->client().IsMaster());
  // Only one client's arrivals are handed on here, outside the frames: this device's frames,
  // and so its cover, stay put.
  auto pump = [](runtime::net::RoomsClient& client, auto done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      client.WaitForActivity(5ms);
      client.DispatchEvents();
    }
  };
  // The room may be full for this device before the other has heard that it joined.
  pump(otherClient_, [this] { return otherClient_.InRoom(); });
  // The other device leaves the room before this one's cover is in.
  ASSERT_TRUE(otherClient_.LeaveRoom(/*becomeInactive=*/false));
  pump(otherClient_,
       [this] { return otherClient_.state() == runtime::net::RoomsClient::State::Connected; });
  other_.reset();
  // Its leave reaches this device before the next frame, as the frame would hand it on first.
  pump(session_->client(), [this] { return session_->client().players().size() < 2; });
  bool tableOpened = false;
  ASSERT_TRUE(Until([&] {
    tableOpened = tableOpened || Rt().sceneName() == GameManagerOnline::kSceneName ||
                  Rt().pendingSceneName() == GameManagerOnline::kSceneName;
    return !session_->client().IsConnected() && !Menu().exitMenuImage->gameObject().activeSelf();
  }));
  EXPECT_FALSE(tableOpened) << "a match loaded in a room the other player had left";
  EXPECT_EQ(Rt().sceneName(), menus::kMainMenuScene);
  EXPECT_EQ(Rt().settings().GetString("MultiplayerRoomName", "x"), "");
  EXPECT_EQ(PlayerProfile::Instance(Rt()).normalMatchInCourse, 0) << "nothing to come back to";
}

// The other device leaves the room once this one's table is open and waiting for the first
// hand: the table says so and the menu comes back, with nothing to come back to.
TEST_F(OnlineMenuTest, AnOpponentWhoLeavesBeforeTheFirstHandCallsOffTheMatchAtTheTable) {
  OpenMenuAndSearch(node_.Address());
  ASSERT_TRUE(Until([&] { return session_->client().InRoom(); }));
  StartOther();
  ASSERT_TRUE(Until([&] { return Rt().sceneName() == GameManagerOnline::kSceneName; }));
  auto* table = dynamic_cast<GameManagerOnline*>(Rt().controller());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->informationText->text, GameManagerOnline::kWaitingText);
  ASSERT_TRUE(otherClient_.LeaveRoom(/*becomeInactive=*/false));
  ASSERT_TRUE(Until([&] {
    return table->informationText->text == GameManagerOnline::kOpponentGoneBeforeStartText;
  }));
  ASSERT_TRUE(Until([&] { return Rt().sceneName() == menus::kMainMenuScene; }));
  EXPECT_EQ(Rt().settings().GetString("MultiplayerRoomName", "x"), "");
  EXPECT_EQ(PlayerProfile::Instance(Rt()).normalMatchInCourse, 0) << "nothing to come back to";
  ASSERT_TRUE(Until([&] { return !session_->client().IsConnected(); }));
}

}  // namespace
}  // namespace truco::online
