// The tournament menu on the main menu scene, headless, against a recording loopback server
// standing for the backend: the way in for a logged-out and a logged-in player, the two lists,
// the local records and their announcements in the notification window (once, even after a
// restart; a state that owes the trivia leads there by the window's button), the enrolment, the
// play panel with its countdown, the fee's page and the opponent search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/MenuMainManager.h"
#include "menus/ShellScreens.h"
#include "online/NotificationWindowManager.h"
#include "profile/PlayerProfile.h"
#include "runtime/Components.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "services/DTOs.h"
#include "services/Payloads.h"
#include "services/ServicesConstants.h"
#include "tests/tools/RecordingServer.h"
#include "tests/tournaments/TournamentBackendAnswers.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"
#include "tools/rest/JsonCodec.h"
#include "tools/rest/Result.h"
#include "tournaments/SaveFormat.h"
#include "tournaments/TournamentMenuManager.h"
#include "trivia/TriviaManager.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::tournaments {
namespace {

using namespace testing;
using M = TournamentMenuManager;
using Window = online::NotificationWindowManager;
constexpr double kReveal = M::kRevealWaitSeconds + M::kMessageFadeSeconds + M::kLogoSeconds;
// The notification window's button becomes usable once the window has come in.
constexpr double kWindowIn = Window::kBackdropSeconds + Window::kContentsDelaySeconds + 0.1;

// Each test runs the real main menu scene against the loopback server, with its own data folder
// and a clock it can set. The usual order is OpenPlayPanel, then Enter, then PressWindowButton
// when an announcement is up. Replaced server answers, the recorded requests and the current time
// belong to the fixture, so they outlive Restart; only the runtime and the in-memory instances
// start afresh.
class TournamentMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menus::RegisterMenuComponents();
    menus::RegisterShellScreens();
    trivia::RegisterTriviaScreen();
    // Set before Restart builds the runtime, so that requests go to the loopback address. The
    // setting is static, which is why TearDown puts it back to null: it would otherwise outlast
    // the server it points to.
    Services::ServicesConstants::SetSettingsSource(
        std::make_shared<BaseUriSource>(server.BaseUri()));
    server.SetAnswer("GetAvailableTournaments", 200, AvailableBody());
    // The first number is the state of tournament 21, the second that of tournament 22: here 21 is
    // in state 100 (first round) and 22 in state 1 (fee pending).
    server.SetAnswer("GetPlayerStates", 200, StatesBody(100, 1));
    // Calls with no answer of their own, such as the enrolment, get this body. A test that needs
    // another one calls SetAnswer before the request goes out.
    server.SetDefaultAnswer(200, truco::testing::RecordingServer::kOkBody);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name plus process id keeps tests that run at the same time in separate processes out of
    // each other's saves. The folder is emptied first in case an earlier run with the same id left
    // something there.
    folder = std::filesystem::path(::testing::TempDir()) /
             (std::string("tournament_menu_") + info->name() + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Restart();
  }
  void TearDown() override {
    // The runtime goes first, then the instances that were obtained through it, and the folder
    // last, once nothing here still works on it.
    headless.reset();
    PlayerProfile::ForgetInstance();
    trivia::TriviaPlayerData::ForgetInstance();
    Services::ServicesConstants::SetSettingsSource(nullptr);
    std::filesystem::remove_all(folder);
  }

  // A new run of the program over the same data folder.
  void Restart() {
    // The old runtime is destroyed before another is built over the same folder. Both instances
    // are forgotten too, so that what a test finds afterwards comes from the saved files and not
    // from memory. References taken from Instance before this call must not be used after it.
    headless.reset();
    PlayerProfile::ForgetInstance();
    trivia::TriviaPlayerData::ForgetInstance();
    runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<runtime::Headless>(options, kFrame);
    // Records the address and reports success, so no browser is started and a test can compare
    // what would have been opened.
    rt().SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }

  runtime::Runtime& rt() { return headless->runtime(); }
  PlayerProfile& Profile() { return PlayerProfile::Instance(rt()); }
  // Looked up on each call because a restart or a scene load replaces the controller. It can be
  // used only while the main menu scene is loaded: the trivia scene has another controller.
  M& Menu() {
    auto* main = dynamic_cast<menus::MenuMainManager*>(rt().controller());
    EXPECT_NE(main, nullptr);
    return *main->tournamentMenuManager;
  }

  // The main menu on its play panel, the buttons shown.
  void OpenPlayPanel(bool loggedIn) {
    // The profile is written before the scene is loaded, since the scene reads it as it starts.
    Profile().menuState = 1;
    Profile().playerSawHelp = 1;
    Profile().SaveMenuStateData();
    if (loggedIn) {
      Profile().mail = "ana@correo.com";
      Profile().authenticated = 1;
      Profile().SaveAuthenticationData();
    }
    ASSERT_TRUE(rt().LoadSceneNow(menus::kMainMenuScene));
    headless->Step();
    // The menu manager exists only once the scene is loaded, so its clock is replaced here, after
    // the load. The function reads the fixture's time at each call: assigning to it moves the
    // menu's time, while Advance does not.
    Menu().clock = [this] { return now; };
    headless->Advance(3);
  }

  // The main menu's notification window shows a message.
  bool Announcing() {
    const Window* window = Window::Of(rt());
    return window != nullptr && window->WindowShown();
  }
  // Its button, once usable.
  void PressWindowButton() {
    headless->Advance(kWindowIn);
    ASSERT_TRUE(headless->Click("Notificacion_Boton"));
    headless->Step();
  }

  // Runs the engine's routines until none is pending and no request is in flight. Both must be
  // zero at once, because a routine that gets its answer may send another request, as the two
  // lists do one after the other. The ten-second limit is real time, since the answers come over a
  // real socket; past it the result is false, so the test fails instead of hanging.
  bool PumpUntilAnswered() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Tools::Concurrency::EngineThreading::PendingRoutines() != 0 ||
           Tools::REST::Commands::HttpClient::Shared()->InFlight() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Sleeps up to 20 ms or until the client has something to report, then Update lets the
      // waiting routines go on in this thread.
      Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(20));
      Tools::Concurrency::EngineThreading::Update(kFrame);
    }
    return true;
  }

  // Into the menu, through the answers and the reveal.
  void Enter() {
    // A failed ASSERT in a helper returns from the helper only, and it needs the helper to return
    // void.
    ASSERT_TRUE(headless->Click("Boton_Torneo"));
    ASSERT_TRUE(PumpUntilAnswered());
    headless->Advance(kReveal + 0.1);
  }

  // Finds the named text under one entry, which is needed because every entry has children of the
  // same names. The walk stops at the first match that is not empty; with no match the result is
  // an empty string.
  std::string TextIn(runtime::GameObject* entry, const char* name) {
    std::string found;
    entry->VisitSubtree(true, [&](const runtime::GameObject& object) {
      if (object.name() == name) found = object.GetComponent<runtime::Text>()->text;
      return found.empty();
    });
    return found;
  }
  // True when the object and all its parents are active. If several objects share the name, the
  // last one visited decides; if none has it, the result is false.
  bool IsShown(const char* name) {
    bool shown = false;
    rt().VisitAll(true, [&](const runtime::GameObject& object) {
      if (object.name() == name) shown = object.activeInHierarchy();
      return true;
    });
    return shown;
  }
  // The object must exist and carry a Text, as neither lookup is checked.
  std::string Shown(const char* name) {
    return rt().Find(name)->GetComponent<runtime::Text>()->text;
  }
  // Rows and columns are pressed like a pointer would, at their centre, and located by name. The
  // step afterwards lets the menu react before the test reads the panel.
  void ClickEntry(runtime::GameObject* entry) {
    const auto center = headless->CenterOf(entry->name());
    ASSERT_TRUE(center);
    headless->PressAt(*center);
    headless->Release(*center);
    headless->Step();
  }

  // Request paths in the order the server received them, so a test can check the order as well as
  // the calls.
  std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    for (const auto& request : server.received()) targets.push_back(request.target);
    return targets;
  }

  log::Capture logs;
  // Declared before the headless runtime and therefore destroyed after it, so the server is still
  // there while the runtime goes away.
  truco::testing::RecordingServer server;
  std::filesystem::path folder;
  std::unique_ptr<runtime::Headless> headless;
  std::vector<std::string> opened;
  // Starts at 21-dic 12:00, the moment from which the expected countdowns are worked out.
  Model::DateTime now = kNow;
};

TEST_F(TournamentMenuTest, ALoggedOutPlayerIsSentToTheProfile) {
  OpenPlayPanel(false);
  ASSERT_TRUE(headless->Click("Boton_Torneo"));
  EXPECT_EQ(Shown("Mensaje_Informacion"),
            "Para acceder a esta funcionalidad\ndebes registrarte con tu cuenta de\ne-mail en el "
            "menú de Perfil");
  headless->Advance(2.6);
  EXPECT_EQ(Shown("Mensaje_Informacion"), "Redirigiendo al menú Perfil...");
  // The missing login is noticed on the device: nothing is sent.
  EXPECT_EQ(server.ReceivedCount(), 0u);
}

TEST_F(TournamentMenuTest, ListsRecordsAndAnnouncementsOnceAcrossARestart) {
  OpenPlayPanel(true);
  server.Hold();  // the text is seen before the answer, however quick the loopback is
  ASSERT_TRUE(headless->Click("Boton_Torneo"));
  EXPECT_EQ(Shown("Carga_Mensaje"), "Conectando al servidor...");
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"/truco/api/Services/GetAvailableTournaments/ana@correo.com",
                                      "/truco/api/Services/GetPlayerStates/ana@correo.com"}));
  // Open tournaments only, latest registration first.
  const auto columns = Menu().Columns();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(TextIn(columns[0], "Texto_1"), "Premio 11");
  EXPECT_EQ(TextIn(columns[0], "Texto_2"),
            "Cierra 28-dic"
            "hs");
  EXPECT_EQ(TextIn(columns[1], "Texto_1"), "Premio 12");
  const auto rows = Menu().Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(TextIn(rows[0], "Texto_1"), "  Copa del Norte");
  EXPECT_EQ(TextIn(rows[0], "Texto_3"), "1ra ronda");
  // State 1 is shortened in the row; the play panel spells it out as "Pago pendiente".
  EXPECT_EQ(TextIn(rows[1], "Texto_3"), "Pago pend.");
  // Saved as they came.
  {
    std::ifstream in(folder / "tournamentdata.save", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto save = ReadSave(bytes);
    ASSERT_TRUE(save);
    // The two lists are parallel: the same index gives a tournament and its state, so 21 goes with
    // 100 and 22 with 1. They are already on disk before the reveal ends.
    EXPECT_EQ(save->SavedMyTournamentsID, (std::vector<int32_t>{21, 22}));
    EXPECT_EQ(save->SavedMyTournamentsNewState, (std::vector<int32_t>{100, 1}));
  }

  headless->Advance(kReveal - 0.1);
  EXPECT_FALSE(IsShown("Panel_Torneos")) << "the reveal takes its time";
  headless->Advance(0.2);
  EXPECT_TRUE(IsShown("Panel_Torneos"));
  // One message: state 1 has none.
  ASSERT_TRUE(Announcing());
  EXPECT_EQ(Shown("Notificacion_Titulo"), "Torneo Copa del Norte");
  EXPECT_EQ(Shown("Notificacion_Mensaje"), "¡Comenzó la primer ronda! ¡Mucha suerte!");
  EXPECT_EQ(Window::Of(rt())->buttonLabel->text, "ACEPTAR");
  EXPECT_FALSE(headless->Click("Notificacion_Boton")) << "usable once the window is in";
  PressWindowButton();
  EXPECT_FALSE(Announcing());
  EXPECT_FALSE(Window::Of(rt())->GetMessagesToShow());
  // State 100 owes no trivia, so closing its message leaves the flag at 0.
  EXPECT_EQ(Profile().mustAnswerTrivia, 0);

  // The server gives the same states again, so only the file saved by the first run can keep the
  // announcement from coming back.
  Restart();
  OpenPlayPanel(true);
  Enter();
  EXPECT_EQ(Menu().Rows().size(), 2u);
  EXPECT_FALSE(Announcing()) << "already announced on this device";

  // A change is announced, and a state that owes the trivia arms it; the window's button leads
  // to the trivia.
  server.SetAnswer("GetPlayerStates", 200, StatesBody(105, 1));
  ASSERT_TRUE(headless->Click("Boton_Actualizar"));
  ASSERT_TRUE(PumpUntilAnswered());
  headless->Advance(kReveal + 0.1);
  ASSERT_TRUE(Announcing());
  EXPECT_EQ(Shown("Notificacion_Mensaje"), "No te olvides de responder la Trivia");
  EXPECT_EQ(Profile().mustAnswerTrivia, 1);
  EXPECT_EQ(Profile().tournamentID, 21);
  PressWindowButton();
  // The scene changes only after the leaving time has passed, not at the press.
  headless->Advance(Window::kLeaveSeconds + 0.1);
  ASSERT_EQ(rt().sceneName(), trivia::TriviaManager::kSceneName);

  // A wrong first attempt, then back to the menu (after a restart: the menu must not rely on
  // what the profile holds in memory): the state is not announced again, so the attempts are
  // kept, and the window asks for the trivia still owed, whose button leads there again.
  auto& attempts = trivia::TriviaPlayerData::Instance(rt());
  // Saved at once because Restart drops what is in memory. The check further down asks for the
  // instance again, since this reference ends with the restart.
  attempts.trial1 = -1;
  attempts.SaveData();
  Restart();
  OpenPlayPanel(true);
  Enter();
  ASSERT_TRUE(Announcing());
  EXPECT_EQ(Shown("Notificacion_Titulo"), "Torneo Copa del Norte");
  // State 105 was saved before the restart, so this is the reminder and not the announcement: it
  // has its own text, and its button says TRIVIA.
  EXPECT_EQ(Shown("Notificacion_Mensaje"), "¡Debes responder la trivia!");
  EXPECT_EQ(Window::Of(rt())->buttonLabel->text, "TRIVIA");
  EXPECT_EQ(trivia::TriviaPlayerData::Instance(rt()).trial1, -1);
  EXPECT_EQ(Profile().myTournamentState, 105) << "entering the menu cleared it; set again";
  EXPECT_EQ(Profile().tournamentID, 21);
  PressWindowButton();
  headless->Advance(Window::kLeaveSeconds + 0.1);
  EXPECT_EQ(rt().sceneName(), trivia::TriviaManager::kSceneName);
}

TEST_F(TournamentMenuTest, PlayPanelPaymentAndSearch) {
  server.SetAnswer("GetUrl", 200,
                   Ok(R"({"TournamentId":22,"Url":"https://pagos.example/torneo/22"})"));
  OpenPlayPanel(true);
  Enter();
  // The message about tournament 21 is up after entering. It is closed first so that the later
  // window checks can only concern the payment.
  PressWindowButton();

  // The tournament whose fee is not paid.
  ClickEntry(Menu().Rows()[1]);
  EXPECT_TRUE(IsShown("Panel_Torneo_Jugar"));
  EXPECT_EQ(Shown("Jugar_Valor_0"), "Gran Torneo Sur");
  EXPECT_EQ(Shown("Jugar_Valor_1"), "Pago pendiente");
  EXPECT_EQ(Shown("Jugar_Valor_3"), "20-dic 10:00");
  EXPECT_EQ(Profile().myTournamentState, 1);
  EXPECT_EQ(Profile().tournamentID, 22);
  const auto* action = rt().Find("Boton_Accion")->GetComponent<runtime::Button>();
  EXPECT_TRUE(action->interactable);
  headless->Step();
  EXPECT_EQ(Shown("Jugar_Valor_6"), "-") << "no round ahead of a player who has not paid";
  ASSERT_TRUE(headless->Click("Boton_Accion"));
  // Checked before pumping: the button is greyed by the press itself, not by the answer.
  EXPECT_FALSE(action->interactable) << "greyed at once";
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_NE(server.received().back().body.find(R"("TournamentId":22)"), std::string::npos);
  ASSERT_TRUE(Announcing());
  EXPECT_EQ(Shown("Notificacion_Titulo"), "Gran Torneo Sur");
  EXPECT_EQ(Shown("Notificacion_Mensaje"), "¡Realiza ahora mismo el pago para asegurar tu lugar!");
  EXPECT_EQ(Window::Of(rt())->buttonLabel->text, "REALIZAR\nPAGO");
  PressWindowButton();
  EXPECT_EQ(opened, std::vector<std::string>{"https://pagos.example/torneo/22"});
  EXPECT_FALSE(Announcing());

  // No address from the backend: the same window says so, and its button only closes it.
  server.SetAnswer("GetUrl", 200,
                   R"({"Status":{"Value":3,"Name":"UserNotFound","Description":""}})");
  // Leaving the panel and opening it again makes the greyed button usable, as the next click on it
  // shows.
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  ClickEntry(Menu().Rows()[1]);
  ASSERT_TRUE(headless->Click("Boton_Accion"));
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_TRUE(Announcing());
  EXPECT_EQ(Shown("Notificacion_Mensaje"), "Por favor, intenta nuevamente más tarde");
  PressWindowButton();
  // Still the one address from the first payment: this window's button opened nothing.
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_FALSE(Announcing());

  // The first-round tournament: its countdown, then the search.
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  ClickEntry(Menu().Rows()[0]);
  EXPECT_EQ(Shown("Jugar_Valor_1"), "En primera ronda");
  EXPECT_EQ(Shown("Jugar_Valor_2"), "22-dic 21:00");
  headless->Step();
  // From 21-dic 12:00 to 22-dic 22:00 is 34 hours; the whole day is left out of the text, which
  // leaves 10:00:00.
  EXPECT_EQ(Shown("Jugar_Valor_6"), "10:00:00") << "1 day 10 hours to the round's end";
  server.Hold();
  ASSERT_TRUE(headless->Click("Boton_Accion"));
  EXPECT_EQ(Shown("Carga_Mensaje"), "Conectando al servidor...");
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_NE(server.received().back().target.find("SearchOpponent"), std::string::npos);
  EXPECT_EQ(server.received().back().body, R"({"PlayerEmail":"ana@correo.com","TournamentId":21})");
}

TEST_F(TournamentMenuTest, EnrolmentThenTheListsAgain) {
  OpenPlayPanel(true);
  Enter();
  PressWindowButton();
  ClickEntry(Menu().Columns()[0]);
  EXPECT_TRUE(IsShown("Panel_Torneo_Info"));
  EXPECT_EQ(Shown("Info_Valor_0"), "Copa Abierta");
  EXPECT_EQ(Shown("Info_Valor_1"), "28-dic");
  EXPECT_EQ(Shown("Info_Valor_6"), "Gratis");
  // The count taken now is also the index of the next request, so the enrolment's body can be read
  // at that position later.
  const size_t before = server.ReceivedCount();
  server.Hold();
  ASSERT_TRUE(headless->Click("Boton_Inscribirme"));
  EXPECT_EQ(Shown("Carga_Mensaje"), "Registrando...");
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.received()[before].body, R"({"TournamentId":11,"UserEmail":"ana@correo.com"})");
  EXPECT_EQ(Shown("Carga_Mensaje"), "Tu preinscripción\nha sido confirmada");
  // Held before time moves on, because the lists are asked for during the Advance and the updating
  // text would be replaced once they arrive.
  server.Hold();
  headless->Advance(M::kEnrolledSeconds + 0.1);
  EXPECT_EQ(Shown("Carga_Mensaje"), "Actualizando lista de torneos...");
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  // One enrolment and two lists make three.
  EXPECT_EQ(server.ReceivedCount(), before + 3) << "both lists asked for again";
}

TEST_F(TournamentMenuTest, EscapeLeavesTheAnnouncementToItsButtonThenClosesThePanelThenTheMenu) {
  OpenPlayPanel(true);
  Enter();
  ASSERT_TRUE(Announcing());
  // The extra second gives a closing panel time to go before the test looks.
  auto escape = [this] {
    headless->PressKey(runtime::Key::Escape);
    headless->Step();
    headless->Advance(1);
  };
  escape();
  EXPECT_TRUE(Announcing());
  EXPECT_TRUE(IsShown("Panel_Torneos"));
  PressWindowButton();
  EXPECT_FALSE(Announcing());
  ClickEntry(Menu().Rows()[0]);
  ASSERT_TRUE(IsShown("Panel_Torneo_Jugar"));
  escape();
  EXPECT_FALSE(IsShown("Panel_Torneo_Jugar"));
  EXPECT_TRUE(IsShown("Panel_Torneos"));
  escape();
  EXPECT_FALSE(IsShown("Panel_Torneos"));
}

TEST_F(TournamentMenuTest, AFailedPlayerStatesRequestSaysSoAndOffersCancel) {
  server.SetAnswer("GetPlayerStates", 200,
                   R"({"Status":{"Value":3,"Name":"UserNotFound","Description":""}})");
  OpenPlayPanel(true);
  ASSERT_TRUE(headless->Click("Boton_Torneo"));
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(Shown("Carga_Mensaje"), "[Error]\nOnGetPlayerStatesResponse\nCód [3]");
  EXPECT_FALSE(IsShown("Boton_Cancelar"));
  headless->Advance(M::kCancelDelaySeconds + 0.1);
  EXPECT_TRUE(IsShown("Boton_Cancelar"));
  // The open tournaments are asked for first and were answered, so their two columns are there
  // although the second request failed.
  EXPECT_EQ(Menu().Columns().size(), 2u) << "the lists keep what was filled";
}

}  // namespace
}  // namespace truco::tournaments

namespace truco::tournaments {
namespace {

using namespace testing;

TEST_F(TournamentMenuTest, TheCountdownEndsAndReloadsTheMenuWhenARoundWasAhead) {
  OpenPlayPanel(true);
  Enter();
  PressWindowButton();
  // In the first round: it ends 22-dic 22:00; no round of the winners' bracket is set.
  ClickEntry(Menu().Rows()[0]);
  headless->Step();
  EXPECT_EQ(Shown("Jugar_Valor_6"), "10:00:00");
  // Only the menu's clock is moved; a single step is enough for the countdown to follow. One
  // minute before 22:00 gives 00:01:00.
  now = At(2026, 12, 22, 21, 59);
  headless->Step();
  EXPECT_EQ(Shown("Jugar_Valor_6"), "00:01:00");
  size_t requests = server.ReceivedCount();
  now = At(2026, 12, 22, 22, 1);
  headless->Step();
  EXPECT_EQ(Shown("Jugar_Valor_6"), "-");
  EXPECT_FALSE(Menu().roundTimerIsActive);
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.ReceivedCount(), requests) << "no round was ahead: nothing to reload for";

  // Registered, the first round still to come: counted down at half alpha, then the menu
  // reloads once.
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  server.SetAnswer("GetPlayerStates", 200, StatesBody(2, 1));
  // The clock goes back two days. From 19-dic 12:00 to the start of the first round on 20-dic
  // 10:00 there are 22 hours.
  now = At(2026, 12, 19, 12);
  ASSERT_TRUE(headless->Click("Boton_Actualizar"));
  ASSERT_TRUE(PumpUntilAnswered());
  headless->Advance(kReveal + 0.1);
  ClickEntry(Menu().Rows()[0]);
  headless->Step();
  EXPECT_EQ(Shown("Jugar_Valor_1"), "Registrado");
  EXPECT_EQ(Shown("Jugar_Valor_6"), "22:00:00");
  EXPECT_FLOAT_EQ(rt().Find("Jugar_Valor_6")->GetComponent<runtime::Text>()->color.a, 0.5f);
  requests = server.ReceivedCount();
  // One minute past the start of the round, so the countdown ends on the next step.
  now = At(2026, 12, 20, 10, 1);
  headless->Step();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.ReceivedCount(), requests + 2) << "both lists asked for again";
  headless->Advance(kReveal + 0.1);
  // A second full reveal goes by without a further request, so the ended countdown does not set
  // off another reload.
  EXPECT_EQ(server.ReceivedCount(), requests + 2) << "once";
}

TEST_F(TournamentMenuTest, EnrolmentIsGreyedBeforeTheRegistrationOpens) {
  OpenPlayPanel(true);
  Enter();
  PressWindowButton();
  // A reference into the menu's own list, so an edit is what the next press reads. It holds only
  // as long as the lists are not fetched again, which this test avoids. Tournament 11 must be in
  // the list, as the search result is not checked.
  auto& copa =
      *std::find_if(Menu().availablesTournaments.begin(), Menu().availablesTournaments.end(),
                    [](const Model::MetaTournament& t) { return t.Id == 11; });
  // Two days after the test's present of 21-dic, so the registration is not open yet.
  copa.RegistrationStartDate = At(2026, 12, 23);
  ClickEntry(Menu().Columns()[0]);
  ASSERT_TRUE(IsShown("Panel_Torneo_Info"));
  EXPECT_EQ(Menu().selectedTournament.Id, 11);
  const auto* enrol = rt().Find("Boton_Inscribirme")->GetComponent<runtime::Button>();
  EXPECT_FALSE(enrol->interactable);
  // Now in the past: the same press must leave the button usable, and that is decided each time
  // the panel opens.
  copa.RegistrationStartDate = At(2026, 12, 1);
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  ClickEntry(Menu().Columns()[0]);
  EXPECT_TRUE(enrol->interactable);
}

}  // namespace
}  // namespace truco::tournaments

namespace truco::tournaments {
namespace {

using namespace testing;

TEST_F(TournamentMenuTest, LongListsShowAPageAndTheirArrows) {
  Services::Response_Payloads::PlayerStatesPayload payload;
  // Eight entries dated from 20-dic down to 13-dic. The latest comes first in the list, so the
  // expected order is simply Copa 0 to Copa 7.
  for (int i = 0; i < 8; ++i) {
    Model::UserMetaTournament state;
    state.Tournament = Tournament(100 + i, "Copa " + std::to_string(i), At(2026, 12, 20 - i));
    state.State = Model::UserMetaTournamentState::ENROLLED_002;
    payload.PlayerStates.push_back(
        Model::DTOs::UserMetaTournamentDTO::FromUserMetaTournament(state));
  }
  server.SetAnswer("GetPlayerStates", 200, Ok(Tools::REST::Commands::WriteJson(payload)));
  OpenPlayPanel(true);
  Enter();
  // Rows returns every row, the hidden ones included, so the active ones are picked out to see the
  // current page.
  auto shownRows = [this] {
    std::vector<std::string> names;
    for (runtime::GameObject* row : Menu().Rows()) {
      if (row->activeSelf()) names.push_back(TextIn(row, "Texto_1"));
    }
    return names;
  };
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"  Copa 0", "  Copa 1", "  Copa 2", "  Copa 3",
                                                   "  Copa 4", "  Copa 5"}));
  EXPECT_TRUE(IsShown("Mios_Siguiente"));
  EXPECT_FALSE(IsShown("Mios_Anterior"));
  EXPECT_FALSE(IsShown("Abiertos_Siguiente")) << "two open tournaments fit";
  ASSERT_TRUE(headless->Click("Mios_Siguiente"));
  // With eight rows and six to a page, the last page starts at 8 - 6 = 2. It stays full instead of
  // showing just the two that remain.
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"  Copa 2", "  Copa 3", "  Copa 4", "  Copa 5",
                                                   "  Copa 6", "  Copa 7"}));
  EXPECT_FALSE(IsShown("Mios_Siguiente"));
  EXPECT_TRUE(IsShown("Mios_Anterior"));
  // The first shown row is the one a press opens.
  ClickEntry(Menu().Rows()[2]);
  EXPECT_EQ(Shown("Jugar_Valor_0"), "Copa 2");
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  // The page was kept while the play panel was open: the back arrow is still there to press, and
  // it leads to the start of the list.
  ASSERT_TRUE(headless->Click("Mios_Anterior"));
  EXPECT_EQ(shownRows().front(), "  Copa 0");
}

}  // namespace
}  // namespace truco::tournaments
