// Leaving and coming back through a real truco-rooms started on a free loopback port: two
// devices in one process, each with its own runtime on a manual clock, profile, match state and
// online session. The second device reaches the server through a fault-injecting proxy, which
// can add delay each way or cut the connection. Every wait is for an event or a frame, with a
// deadline; the 90 s wait of the staying table runs on its manual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/ShellScreens.h"
#include "online/GameManagerOnline.h"
#include "online/NotificationWindowManager.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "table/TableState.h"
#include "tests/runtime/net/FaultProxy.h"
#include "tests/runtime/net/RoomsNode.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;
using runtime::net::RoomsClient;
using runtime::net::testing::FaultProxy;
using Node = runtime::net::testing::RoomsNode;
using Constants::Truco::Player;

constexpr int kPoints = 15;

struct NetDevice {
  NetDevice(const std::filesystem::path& folder, const std::string& nick, int avatar,
            const std::string& address) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<runtime::Headless>(options, 0.02);
    runtime::Settings& settings = Rt().settings();
    settings.SetString("playerNick", nick);
    settings.SetInt("avatarIndx", avatar);
    profile = PlayerProfile::Load(settings, Rt().credentials());
    state.SetTrucoDeck(LoadDeck("TrucoDeck"));
    state.MatchInitialization(0, kPoints, 0, 30.0f);
    PlayerProfile::Scoped scope(*profile);
    session = std::make_unique<OnlineSession>(Rt(), address);
  }
  ~NetDevice() {
    PlayerProfile::Scoped scope(*profile);
    session.reset();
    headless.reset();
  }

  runtime::Runtime& Rt() { return headless->runtime(); }
  GameManagerOnline* Table() { return dynamic_cast<GameManagerOnline*>(Rt().controller()); }
  bool OnMainMenu() { return Rt().sceneName() == menus::kMainMenuScene; }
  void With(const std::function<void()>& work) {
    table::ScopedMatchState state_scope(state);
    ScopedPeerLink link_scope(&session->peerLink());
    PlayerProfile::Scoped profile_scope(*profile);
    work();
  }
  void Frame(double seconds) {
    With([&] { headless->Step(seconds); });
  }

  std::unique_ptr<runtime::Headless> headless;
  std::unique_ptr<PlayerProfile> profile;
  GameData state;
  std::unique_ptr<OnlineSession> session;
};

class OnlineLeaveRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(node_.port, 0) << "truco-rooms did not start";
    RegisterOnlineGame();
    menus::RegisterMenuComponents();
    menus::RegisterShellScreens();
    PlayerProfile::ForgetInstance();
    log::SetEnabled(false);
  }
  void TearDown() override {
    stayer_.reset();
    leaver_.reset();
    PlayerProfile::ForgetInstance();
    log::SetEnabled(true);
  }

  std::filesystem::path Folder(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::filesystem::path(::testing::TempDir()) /
           ("online_leave_" + std::string(info->name()) + "_" + name + "_" +
            std::to_string(::getpid()));
  }

  // Frames of both devices until `done`, at most `limit` of real time. Each frame is as long as
  // the real time it took, so the game's clock keeps pace with the server's (the search gives up
  // a room that stays empty for a few seconds).
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) return false;
      const double step = std::clamp(std::chrono::duration<double>(now - last).count(), 0.001, 0.1);
      last = now;
      stayer_->Frame(step);
      leaver_->Frame(step);
      stayer_->session->client().WaitForActivity(1ms);
    }
    return true;
  }
  // `seconds` of the manual clock on both devices, in frames of 0.02 s.
  void Run(double seconds) {
    for (int frame = 0; frame < static_cast<int>(seconds / 0.02 + 0.5); ++frame) {
      stayer_->Frame(0.02);
      leaver_->Frame(0.02);
    }
  }
  static bool Playing(NetDevice& device) {
    return device.Table() != nullptr && device.Table()->playersAreReady;
  }
  // Runs until both tables play and the stayer no longer waits; gives the tables the stayer
  // opened on the way (one per hand), or nothing when that did not happen in time.
  std::optional<int> StayerTablesUntilBothPlay() {
    int stayerTables = 0;
    bool loading = false;
    const bool playing = Until(
        [&] {
          const bool now = stayer_->Rt().HasPendingSceneLoad();
          if (now && !loading) ++stayerTables;
          loading = now;
          return Playing(*stayer_) && Playing(*leaver_) && !stayer_->Table()->playerLeavedTheGame;
        },
        20s);
    if (!playing) return std::nullopt;
    return stayerTables;
  }

  // Two devices search, meet and open the match; the leaver goes through the proxy. When
  // `leaverFirst`, the leaver makes the room and is its master.
  void Meet(std::chrono::milliseconds delay, bool leaverFirst = false) {
    proxy_ = std::make_unique<FaultProxy>(node_.port);
    if (delay.count() > 0) proxy_->SetMode(FaultProxy::Mode::Delay, delay);
    stayer_ = std::make_unique<NetDevice>(Folder("stayer"), "Ana", 1, node_.Address());
    leaver_ = std::make_unique<NetDevice>(Folder("leaver"), "Beto", 2, proxy_->Address());
    NetDevice& first = leaverFirst ? *leaver_ : *stayer_;
    NetDevice& second = leaverFirst ? *stayer_ : *leaver_;
    first.With([&] { first.session->Connect(); });
    ASSERT_TRUE(Until([&] { return first.session->client().InRoom(); }, 10s));
    second.With([&] { second.session->Connect(); });
    ASSERT_TRUE(Until([&] { return Playing(*stayer_) && Playing(*leaver_); }, 20s))
        << stayer_->session->network().connectionStatusText << " / "
        << leaver_->session->network().connectionStatusText;
    ASSERT_TRUE(stayer_->state.SameValues(leaver_->state));
    ASSERT_EQ(leaver_->session->client().IsMaster(), leaverFirst);
  }

  Player Seat(NetDevice& device) { return device.Table()->playerNumber; }

  Node node_;
  std::unique_ptr<FaultProxy> proxy_;
  std::unique_ptr<NetDevice> stayer_;
  std::unique_ptr<NetDevice> leaver_;
};

TEST_F(OnlineLeaveRooms, AQuitGivesTheMatchToTheOtherAndTakesTheQuitterToTheMainMenu) {
  SeededRandom random(21);
  ScopedSharedRandom scoped(random);
  Meet(0ms);
  if (HasFatalFailure()) return;
  const Player stayerSeat = Seat(*stayer_);
  leaver_->With([&] { leaver_->Table()->ButtonQuitGame(); });
  ASSERT_TRUE(Until([&] { return leaver_->OnMainMenu() && !stayer_->state.matchOnCourse; }, 10s));
  EXPECT_EQ(stayer_->state.ScoreOf(stayerSeat), kPoints);
  EXPECT_EQ(leaver_->session->client().state(), RoomsClient::State::Disconnected);
  EXPECT_EQ(leaver_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);
  // The stayer sees the end of the match; its room takes nobody new.
  ASSERT_NE(stayer_->Table(), nullptr);
  EXPECT_TRUE(Until(
      [&] {
        return !stayer_->session->client().room().isOpen &&
               stayer_->Table()->isShowingEndMatchObjects;
      },
      5s));
  EXPECT_EQ(stayer_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);
}

TEST_F(OnlineLeaveRooms, AppSentToTheBackgroundLeavesAndTheOtherWinsAfter90Seconds) {
  SeededRandom random(23);
  ScopedSharedRandom scoped(random);
  Meet(0ms);
  if (HasFatalFailure()) return;
  const Player stayerSeat = Seat(*stayer_);
  leaver_->With([&] { leaver_->Rt().SetPaused(true); });
  // Its own message comes back through the server and takes it to the main menu; the other
  // device hears the message (and the room's news of the same departure) and waits.
  ASSERT_TRUE(
      Until([&] { return leaver_->OnMainMenu() && stayer_->Table()->playerLeavedTheGame; }, 10s));
  EXPECT_EQ(leaver_->Rt().settings().GetInt("normalMatchInCourse", -1), 0)
      << "a player who left on purpose has nothing to come back to";
  Run(88);
  EXPECT_TRUE(stayer_->state.matchOnCourse);
  Run(5);
  EXPECT_FALSE(stayer_->state.matchOnCourse);
  EXPECT_EQ(stayer_->state.ScoreOf(stayerSeat), kPoints);
  EXPECT_TRUE(Until([&] { return !stayer_->session->client().room().isOpen; }, 5s));
}

TEST_F(OnlineLeaveRooms, ACutConnectionThenAReturnAfter60SecondsKeepsTheScoresAndPlaysOn) {
  // The second pass adds 200 ms each way between the returning device and the server, and the
  // returning device is the room's master (it deals again once it is back).
  for (const auto delay : {0ms, 200ms}) {
    SCOPED_TRACE(testing::Message() << delay.count() << " ms each way");
    SeededRandom random(22);
    ScopedSharedRandom scoped(random);
    Meet(delay, /*leaverFirst=*/delay.count() > 0);
    if (HasFatalFailure()) return;
    const Player leaverSeat = Seat(*leaver_);
    const Player stayerSeat = Seat(*stayer_);
    const int32_t stayerBefore = stayer_->state.ScoreOf(stayerSeat);

    // The link is cut: the leaver marks the interrupted match and goes to the main menu; the
    // service tells the stayer, whose table scores the hand and waits.
    proxy_->DropAll();
    ASSERT_TRUE(
        Until([&] { return leaver_->OnMainMenu() && stayer_->Table()->playerLeavedTheGame; }, 15s));
    EXPECT_EQ(leaver_->Rt().settings().GetInt("normalMatchInCourse", -1), 1);
    EXPECT_GT(leaver_->Rt().settings().GetInt("disconnectTimeYear", 0), 2000);
    EXPECT_FALSE(stayer_->state.gameOnCourse);
    EXPECT_GT(stayer_->state.ScoreOf(stayerSeat), stayerBefore);
    const int32_t stayerScore = stayer_->state.ScoreOf(stayerSeat);
    const int32_t leaverScore = stayer_->state.ScoreOf(leaverSeat);
    const Player cutHandMano = stayer_->state.playerFirst;
    EXPECT_EQ(stayer_->Table()->endHandText->text, GameManagerOnline::kOpponentAwayText);

    Run(60);
    ASSERT_TRUE(stayer_->state.matchOnCourse) << "the wait is 90 s";
    ASSERT_TRUE(stayer_->Table()->playerLeavedTheGame);

    // Back through the main menu's notice (REGRESAR): the remembered room is taken back and
    // the match screen reloads on both devices for the next hand.
    NotificationWindowManager* notice = NotificationWindowManager::Of(leaver_->Rt());
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(Until([&] { return notice->buttonAction->interactable; }, 5s));
    EXPECT_EQ(notice->textComunication->text, "¡Regresa pronto\na tu partida\nonline!");
    bool pressed = false;
    leaver_->With([&] { pressed = leaver_->headless->Click("Notificacion_Boton"); });
    ASSERT_TRUE(pressed);
    // Each table the stayer opens on the way is one hand: it must open exactly one.
    const std::optional<int> stayerTables = StayerTablesUntilBothPlay();
    ASSERT_TRUE(stayerTables.has_value());
    EXPECT_EQ(*stayerTables, 1);
    ASSERT_FALSE(leaver_->Table()->peerStateRefused) << leaver_->Table()->refusalReason;
    ASSERT_FALSE(stayer_->Table()->peerStateRefused) << stayer_->Table()->refusalReason;
    EXPECT_TRUE(stayer_->state.SameValues(leaver_->state));
    EXPECT_EQ(leaver_->state.ScoreOf(stayerSeat), stayerScore);
    EXPECT_EQ(leaver_->state.ScoreOf(leaverSeat), leaverScore);
    EXPECT_TRUE(leaver_->state.gameOnCourse);
    EXPECT_EQ(leaver_->state.playerFirst, Constants::Truco::Opponent(cutHandMano))
        << "the mano passes once from the cut hand to the next";
    EXPECT_EQ(leaver_->Rt().settings().GetInt("reconnecting", -1), 0);
    EXPECT_EQ(leaver_->Rt().settings().GetInt("normalMatchInCourse", -1), 0);

    // The hand is played: the mano's card reaches the other table.
    NetDevice& mano = leaver_->state.playerFirst == leaverSeat ? *leaver_ : *stayer_;
    NetDevice& other = &mano == leaver_.get() ? *stayer_ : *leaver_;
    const Player manoSeat = mano.state.playerFirst;
    mano.With([&] { mano.Table()->ValidDragAction(*mano.Table()->myCards.front()); });
    ASSERT_TRUE(Until([&] { return other.state.PlayedCardsOf(manoSeat).size() == 1; }, 10s));
    EXPECT_TRUE(stayer_->state.SameValues(leaver_->state));

    stayer_.reset();
    leaver_.reset();
    proxy_.reset();
  }
}

TEST_F(OnlineLeaveRooms, AReturningMasterStartedOutsideTheMenuReloadsTheOtherTableOnce) {
  // The room's start runs at once off the main menu (no fade to wait for): as the room's master,
  // the device that comes back must still leave the other table's reload to the return.
  SeededRandom random(25);
  ScopedSharedRandom scoped(random);
  Meet(0ms, /*leaverFirst=*/true);
  if (HasFatalFailure()) return;
  proxy_->DropAll();
  ASSERT_TRUE(
      Until([&] { return leaver_->OnMainMenu() && stayer_->Table()->playerLeavedTheGame; }, 15s));
  const Player cutHandMano = stayer_->state.playerFirst;
  Run(30);
  leaver_->With([&] { ASSERT_TRUE(leaver_->Rt().LoadSceneNow(menus::kHelpScene)); });
  leaver_->With([&] { leaver_->session->Connect(); });
  const std::optional<int> stayerTables = StayerTablesUntilBothPlay();
  ASSERT_TRUE(stayerTables.has_value());
  EXPECT_TRUE(leaver_->session->client().IsMaster());
  EXPECT_EQ(*stayerTables, 1);
  EXPECT_EQ(stayer_->state.playerFirst, Constants::Truco::Opponent(cutHandMano));
  EXPECT_TRUE(stayer_->state.SameValues(leaver_->state));
  EXPECT_FALSE(leaver_->Table()->peerStateRefused) << leaver_->Table()->refusalReason;
}

TEST_F(OnlineLeaveRooms, AReturnToARoomTheStayerQuitMeanwhileEndsInTheMenuWithTheMatchLost) {
  SeededRandom random(24);
  ScopedSharedRandom scoped(random);
  Meet(0ms);
  if (HasFatalFailure()) return;
  proxy_->DropAll();
  ASSERT_TRUE(
      Until([&] { return leaver_->OnMainMenu() && stayer_->Table()->playerLeavedTheGame; }, 15s));
  // The stayer gives up waiting and quits: it is gone when the other comes back.
  stayer_->With([&] { stayer_->Table()->ButtonQuitGame(); });
  ASSERT_TRUE(Until([&] { return stayer_->OnMainMenu(); }, 10s));

  NotificationWindowManager* notice = NotificationWindowManager::Of(leaver_->Rt());
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(Until([&] { return notice->buttonAction->interactable; }, 5s));
  bool pressed = false;
  leaver_->With([&] { pressed = leaver_->headless->Click("Notificacion_Boton"); });
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(Until([&] { return leaver_->Table() != nullptr; }, 10s)) << "the room is rejoined";
  // Nobody answers there: back to the main menu, whose notice says the match was lost.
  ASSERT_TRUE(Until(
      [&] {
        NotificationWindowManager* shown = NotificationWindowManager::Of(leaver_->Rt());
        return leaver_->OnMainMenu() && shown != nullptr &&
               shown->textComunication->text == NotificationWindowManager::kLeftOnline;
      },
      10s));
  EXPECT_EQ(NotificationWindowManager::Of(leaver_->Rt())->buttonLabel->text,
            NotificationWindowManager::kButtonUnderstood);
}

}  // namespace
}  // namespace truco::online
