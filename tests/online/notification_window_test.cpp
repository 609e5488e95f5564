// The main menu's notification window: the notice of an interrupted online match by the time
// since the disconnection (its texts, its countdown, the lost-match message), the button in
// each state, the window-in routine, and the tournament menus' messages. The wall clock is the
// test's; the online session's link never opens, so a search started here stays under way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/MenuMainManager.h"
#include "menus/ShellScreens.h"
#include "online/NotificationWindowManager.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "tests/runtime/net/RoomsTestSupport.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;
using Window = NotificationWindowManager;

// Fixture that opens the main menu in a headless runtime with its own data folder, wall clock and
// online session. Two clocks run apart: Pass moves the wall clock, which the countdown reads,
// while Advance moves only the frames, which the window's animation follows.
class NotificationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menus::RegisterMenuComponents();
    menus::RegisterShellScreens();
    // Drops a profile left by an earlier test, so that the next Instance(Rt()) belongs to this
    // test's runtime.
    PlayerProfile::ForgetInstance();
    log::SetEnabled(false);
    // The process id keeps test programs running side by side out of each other's folder; removing
    // the folder first keeps old settings from deciding what the window shows.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("notification_window_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    runtime::RuntimeOptions options;
    options.dataFolder = folder_;
    headless_ = std::make_unique<runtime::Headless>(options, 0.02);
    // Addresses are recorded instead of being opened in a browser, and true reports each as
    // opened.
    Rt().SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // The fake transport shares link_ with the fixture, so a test can count the connections opened
    // and close one itself.
    session_ = std::make_unique<OnlineSession>(
        Rt(), "ws://127.0.0.1:9", std::make_unique<runtime::net::testing::FakeTransport>(link_));
    Window::SetClock([this] { return now_; });
  }
  void TearDown() override {
    // The clock goes first because its lambda captures this fixture. The session was built on the
    // runtime, so it is destroyed before it, and the folder is removed once the runtime no longer
    // uses it.
    Window::SetClock(nullptr);
    session_.reset();
    headless_.reset();
    PlayerProfile::ForgetInstance();
    std::filesystem::remove_all(folder_);
    log::SetEnabled(true);
  }
  runtime::Runtime& Rt() { return headless_->runtime(); }
  PlayerProfile& Profile() { return PlayerProfile::Instance(Rt()); }
  // A normal (or tournament) match interrupted `ago` before now, then the menu opened and its
  // first frame run.
  void OpenAfterDisconnection(std::chrono::seconds ago, bool tournament = false) {
    PlayerProfile& profile = Profile();
    (tournament ? profile.tournamentMatchInCourse : profile.normalMatchInCourse) = 1;
    // The mark and the moment must be saved before the menu opens, since the window chooses
    // between the offer and the lost match as it starts.
    Window::StoreDisconnectMoment(profile, now_ - ago);
    profile.SaveNotificationData();
    OpenMenu();
  }
  // A failed ASSERT here leaves only this helper, not the calling test, so window_ may still be
  // null afterwards. Each call loads the scene anew and fetches the window again, which lets a
  // test open the menu several times.
  void OpenMenu() {
    ASSERT_TRUE(Rt().LoadSceneNow(menus::kMainMenuScene));
    headless_->Step();
    window_ = Window::Of(Rt());
    ASSERT_NE(window_, nullptr);
  }
  // Wall-clock time passes along with the frames.
  void Pass(std::chrono::milliseconds wall) {
    // The whole time passes in a single 0.02 s frame: the countdown jumps while the animation
    // hardly moves.
    now_ += wall;
    headless_->Step();
  }
  const std::string& Message() { return window_->textComunication->text; }
  const std::string& Timer() { return window_->textTimer->text; }
  const std::string& Button() { return window_->buttonLabel->text; }

  std::filesystem::path folder_;
  std::unique_ptr<runtime::Headless> headless_;
  std::shared_ptr<runtime::net::testing::FakeLink> link_ =
      std::make_shared<runtime::net::testing::FakeLink>();
  std::unique_ptr<OnlineSession> session_;
  // A whole second, as the stored disconnection moment is.
  Window::Clock::time_point now_ =
      Window::Clock::from_time_t(Window::Clock::to_time_t(Window::Clock::now()));
  // Not owned; null until OpenMenu has run.
  Window* window_ = nullptr;
  std::vector<std::string> opened_;
};

// The limit is 1:25, or 85 s. At 80 s, 5 s are left; at 87 s the 2 s past the limit show as 00:02;
// a moment 30 s in the future gives 85 + 30 = 115 s, or 01:55.
TEST(NotificationCountdown, CountsToTheLimitThenPastItWithoutASign) {
  const std::pair<std::chrono::seconds, const char*> cases[] = {
      {0s, "01:25"}, {80s, "00:05"}, {85s, "00:00"}, {87s, "00:02"}, {-30s, "01:55"}};
  for (const auto& [elapsed, text] : cases) {
    EXPECT_EQ(Window::CountdownText(elapsed), text) << elapsed.count();
  }
  // Part of a second counts down from the whole second above it.
  EXPECT_EQ(Window::CountdownText(80500ms), "00:04");
}

TEST_F(NotificationWindowTest, EightySecondsAfterOffersToReturnAndCountsDownToTheLostMatch) {
  OpenAfterDisconnection(80s);
  EXPECT_TRUE(window_->WindowShown());
  EXPECT_TRUE(window_->notificationTimerIsActive);
  EXPECT_EQ(window_->textComunicationTitle->text, Window::kOnlineTitle);
  EXPECT_EQ(Message(), "¡Regresa pronto\na tu partida\nonline!");
  EXPECT_EQ(Button(), "REGRESAR");
  EXPECT_EQ(Timer(), "00:05");
  Pass(3s);
  EXPECT_EQ(Timer(), "00:02");
  Pass(4s);  // 87 s: past the limit, the line still counts
  // The same text as at 83 s, but now 2 s beyond the limit instead of 2 s short of it.
  EXPECT_EQ(Timer(), "00:02");
  EXPECT_EQ(Button(), "REGRESAR");
  // A window already counting gives up later than one just opened: at 87 s this one still offers
  // the return, whereas a menu opened at 87 s shows the lost match at once.
  Pass(3s);  // 90 s
  EXPECT_FALSE(window_->notificationTimerIsActive);
  EXPECT_EQ(Timer(), "");
  EXPECT_EQ(Message(), "Abandonaste tu\npartida online");
  EXPECT_EQ(Button(), "ENTENDIDO");
}

TEST_F(NotificationWindowTest, TheStartDecidesByTheTimeSinceTheDisconnection) {
  struct Case {
    std::chrono::seconds ago;
    bool offered;
    const char* timer;
  };
  // 87 s: the lost-match message at once (the start tests against 1:25); two hours likewise; a
  // moment in the future counts as below the limits.
  for (const Case& test : {Case{87s, false, ""}, Case{2h, false, ""}, Case{-30s, true, "01:55"}}) {
    SCOPED_TRACE(test.ago.count());
    // The moment is stored relative to now_, so the 2 s passed at the end of each round do not
    // shift the next case.
    OpenAfterDisconnection(test.ago);
    EXPECT_TRUE(window_->WindowShown());
    EXPECT_EQ(window_->notificationTimerIsActive, test.offered);
    EXPECT_EQ(Message(), test.offered ? Window::kReturnToOnline : Window::kLeftOnline);
    EXPECT_EQ(Button(), test.offered ? "REGRESAR" : "ENTENDIDO");
    EXPECT_EQ(Timer(), test.timer);
    // Gives a countdown left running by mistake a frame in which to write to the timer line.
    Pass(2s);
    if (!test.offered) {
      EXPECT_EQ(Timer(), "") << "no countdown runs";
    }
  }
}

TEST_F(NotificationWindowTest, AMarkWithNoStoredMomentIsALostMatch) {
  // The profile's fields at their defaults (year 0): long past, not a crash.
  Profile().normalMatchInCourse = 1;
  // Only the mark is set, without StoreDisconnectMoment, so the saved moment is the profile's
  // default.
  Profile().SaveNotificationData();
  OpenMenu();
  EXPECT_FALSE(window_->notificationTimerIsActive);
  EXPECT_EQ(Message(), Window::kLeftOnline);
}

TEST_F(NotificationWindowTest, NothingInCourseKeepsTheWindowHidden) {
  OpenMenu();
  EXPECT_FALSE(window_->WindowShown());
  // A later frame is checked too, in case the window opens after the first one.
  Pass(2s);
  EXPECT_FALSE(window_->WindowShown());
}

TEST_F(NotificationWindowTest, TheWindowComesInThenItsContentsAndButton) {
  OpenAfterDisconnection(10s);
  EXPECT_FALSE(window_->animationObjects->activeSelf());
  EXPECT_FALSE(window_->buttonAction->interactable);
  // The backdrop rises at 1/0.5 per second up to 0.65; a second later, the contents.
  headless_->Advance(0.3);
  // At 2 per second the backdrop needs 0.325 s to reach 0.65, so it is still short of it at 0.3 s
  // and held there at 0.36 s.
  EXPECT_LT(window_->backgroundImage->alpha(), Window::kBackdropAlpha);
  headless_->Advance(0.06);
  EXPECT_FLOAT_EQ(window_->backgroundImage->alpha(), Window::kBackdropAlpha);
  headless_->Advance(0.94);
  // 1.3 s in all, just before the contents are due at about 0.325 + 1 = 1.325 s; the next 0.1 s
  // crosses that point.
  EXPECT_FALSE(window_->animationObjects->activeSelf());
  headless_->Advance(0.1);
  EXPECT_TRUE(window_->animationObjects->activeSelf());
  EXPECT_TRUE(window_->buttonAction->interactable);
  // The backdrop is drawn over the whole screen, dimming the menu under the window.
  bool dimmed = false;
  // The alpha is matched within a band around 0.65, and the width test leaves out smaller
  // translucent items.
  for (const runtime::DrawItem& item : Rt().BuildDrawList()) {
    dimmed = dimmed ||
             (item.size.x >= Rt().screenSize().x && item.color.a > 0.6f && item.color.a < 0.7f);
  }
  EXPECT_TRUE(dimmed);
  EXPECT_TRUE(headless_->Click("Notificacion_Boton")) << "the menu hands the press on";
}

TEST_F(NotificationWindowTest, ReturnReconnectsAndTheTextsStayWhileSearching) {
  OpenAfterDisconnection(80s);
  // 1.6 s of frames is past the 1.325 s or so at which the button starts to take presses. The wall
  // clock stays put, so the countdown still stands at 80 s.
  headless_->Advance(1.6);
  ASSERT_TRUE(headless_->Click("Notificacion_Boton"));
  EXPECT_EQ(Message(), "Reconectando...");
  EXPECT_FALSE(window_->buttonAction->interactable);
  EXPECT_TRUE(session_->network().GetIsConnecting());
  ASSERT_EQ(link_->opened.size(), 1u) << "the session's search starts";
  // The limit passes while the search runs: the texts stay as they are.
  Pass(11s);
  EXPECT_FALSE(window_->notificationTimerIsActive);
  EXPECT_EQ(Message(), "Reconectando...");
  EXPECT_EQ(Button(), "REGRESAR");
  EXPECT_EQ(Profile().normalMatchInCourse, 1) << "the match is still to be rejoined";
}

TEST_F(NotificationWindowTest, ALostConnectionWhileShownOffersToTryAgain) {
  OpenAfterDisconnection(30s);
  headless_->Advance(1.6);
  ASSERT_TRUE(headless_->Click("Notificacion_Boton"));
  link_->Closed(runtime::net::TransportEvent::Reason::Unreachable);
  // The session takes in the closed link during a frame, so the step must come before the checks.
  headless_->Step();
  EXPECT_FALSE(session_->network().GetIsConnecting());
  EXPECT_EQ(Message(), "Por favor,\nverifica la conexión\nde internet");
  EXPECT_EQ(Button(), "REINTENTAR");
  EXPECT_TRUE(window_->buttonAction->interactable);
  Pass(1s);
  // 85 - 31 = 54 s: the frames run by Advance do not count, only the second given to Pass.
  EXPECT_EQ(Timer(), "00:54") << "the countdown goes on";
  EXPECT_EQ(Message(), "Por favor,\nverifica la conexión\nde internet");
  ASSERT_TRUE(headless_->Click("Notificacion_Boton"));
  EXPECT_EQ(Message(), "Reconectando...");
  // Trying again opens a second connection; the first entry stays in the list.
  EXPECT_EQ(link_->opened.size(), 2u);
}

TEST_F(NotificationWindowTest, DismissingALostMatchClearsItsMark) {
  // A normal match, and the tournament's disqualification, which is dismissed the same way.
  for (const bool tournament : {false, true}) {
    SCOPED_TRACE(tournament ? "tournament" : "normal");
    // Only the mark of this round is set, so the tournament round relies on the first dismissal
    // having cleared the normal match's mark.
    OpenAfterDisconnection(2h, tournament);
    EXPECT_EQ(Message(), tournament ? "Descalificación:\nNo te reconectaste\na tiempo"
                                    : "Abandonaste tu\npartida online");
    EXPECT_EQ(Button(), tournament ? "ACEPTAR" : "ENTENDIDO");
    headless_->Advance(1.6);
    ASSERT_TRUE(headless_->Click("Notificacion_Boton"));
    EXPECT_FALSE(window_->WindowShown());
    // The default of -1 tells a mark saved as 0 from one that was never saved.
    EXPECT_EQ(
        Rt().settings().GetInt(tournament ? "tournamentMatchInCourse" : "normalMatchInCourse", -1),
        0);
    EXPECT_TRUE(link_->opened.empty()) << "no reconnection";
  }
}

TEST_F(NotificationWindowTest, ATournamentMatchOffersToReturnToIt) {
  OpenAfterDisconnection(80s, /*tournament=*/true);
  EXPECT_EQ(Message(), "¡Regresa pronto\na tu partida\ndel torneo!");
  EXPECT_EQ(Button(), "REGRESAR");
  // A tournament match has the same 85 s limit: 85 - 80 = 5.
  EXPECT_EQ(Timer(), "00:05");
}

TEST_F(NotificationWindowTest, AGoneTournamentRoomAnnouncesTheTriviaWhichTheButtonOpens) {
  OpenAfterDisconnection(20s, /*tournament=*/true);
  // Called directly, in place of a search that finds the remembered room gone.
  window_->TheTournamentRoomIsNotThere();
  EXPECT_FALSE(window_->notificationTimerIsActive);
  EXPECT_EQ(Message(), "¡Debes responder la trivia!");
  EXPECT_EQ(Button(), "TRIVIA");
  EXPECT_FALSE(window_->textTimer->gameObject().activeSelf());
  // Both marks are read from the settings, not from the profile: the match is no longer in course
  // and the trivia is now owed.
  EXPECT_EQ(Rt().settings().GetInt("tournamentMatchInCourse", -1), 0);
  EXPECT_EQ(Rt().settings().GetInt("mustAnswerTrivia", -1), 1);
  headless_->Advance(1.6);
  ASSERT_TRUE(headless_->Click("Notificacion_Boton"));
  // The scene change waits a little after the press: nothing is pending at 0.3 s, and Trivia is by
  // 0.36 s.
  headless_->Advance(0.3);
  EXPECT_FALSE(Rt().HasPendingSceneLoad());
  headless_->Advance(0.06);
  EXPECT_EQ(Rt().pendingSceneName(), "Trivia");
}

TEST_F(NotificationWindowTest, TournamentMessagesWithAndWithoutAPaymentLink) {
  OpenMenu();
  struct Case {
    const char* link;
    const char* button;
    std::vector<std::string> opened;
  };
  // Both cases use the same open menu, so the second also shows that dismissing the first message
  // left the window ready for another.
  for (const Case& test :
       {Case{"", "ACEPTAR", {}},
        Case{"https://pago.example/abc", "REALIZAR\nPAGO", {"https://pago.example/abc"}}}) {
    SCOPED_TRACE(test.link);
    opened_.clear();
    window_->SetThereAreMessagesToShow(true);
    window_->SetMessageToShow("Torneo de Verano", "Inscripción confirmada", "", test.link);
    window_->ShowTournamentNotificationWindow();
    EXPECT_TRUE(window_->WindowShown());
    EXPECT_EQ(window_->textComunicationTitle->text, "Torneo de Verano");
    EXPECT_EQ(Message(), "Inscripción confirmada");
    EXPECT_EQ(Button(), test.button);
    EXPECT_EQ(Timer(), "");
    headless_->Advance(1.6);
    ASSERT_TRUE(headless_->Click("Notificacion_Boton"));
    EXPECT_FALSE(window_->WindowShown());
    EXPECT_FALSE(window_->GetMessagesToShow());
    EXPECT_FALSE(window_->mercadoPagoPayment);
    // Without a link the button only closes the window; with one, the address is opened exactly
    // once.
    EXPECT_EQ(opened_, test.opened);
  }
}

}  // namespace
}  // namespace truco::online
