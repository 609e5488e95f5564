// The tournament screens against a real truco-backend on a loopback port (its own data folder,
// SQLite): a player signs up and logs in through the profile screen's controller with the mailed
// code, enrols from the tournament menu, pays on the fee's page as a browser would, sees each new
// state announced once in the notification window (also after the menu restarts), searches an
// opponent, goes from the announcement of the trivia it owes to the trivia by the window's
// button, and the trivia's report is taken by the backend. A second player acts over plain HTTP.
//
// Then the tournament match itself, with a real truco-rooms too: two game devices in this
// process (each with its own data folder, profile, backend session, match state and online
// session) search from the play panel, meet, have the backend open the game, play it with the
// demonstration players, report it and answer the trivia; and a player who quits and one who
// never looks for the opponent end with the codes their states give, while one whose rival did
// not show up is led to the trivia by the announcement.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/MenuMainManager.h"
#include "menus/ShellScreens.h"
#include "online/GameManagerOnline.h"
#include "online/NotificationWindowManager.h"
#include "online/OnlineSession.h"
#include "online/PeerLink.h"
#include "online/TournamentReports.h"
#include "profile/MenuProfileManager.h"
#include "profile/PlayerController.h"
#include "profile/PlayerProfile.h"
#include "runtime/Components.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/sdl/SdlBackend.h"
#include "services/Payloads.h"
#include "services/ServicesConstants.h"
#include "table/TableState.h"
#include "tests/runtime/net/RoomsNode.h"
#include "tests/tournaments/TournamentBackendAnswers.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"
#include "tools/rest/JsonCodec.h"
#include "tools/rest/Result.h"
#include "tools/rest/SessionStore.h"
#include "tournaments/SaveFormat.h"
#include "tournaments/TournamentMenuManager.h"
#include "trivia/TriviaManager.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::tournaments {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using M = TournamentMenuManager;
using SteadyClock = std::chrono::steady_clock;
using Window = online::NotificationWindowManager;
constexpr double kReveal = M::kRevealWaitSeconds + M::kMessageFadeSeconds + M::kLogoSeconds;
// The notification window's button becomes usable once the window has come in.
constexpr double kWindowIn = Window::kBackdropSeconds + Window::kContentsDelaySeconds + 0.1;

// The notification window of the menu running on `runtime` shows a message.
bool Announcing(const runtime::Runtime& runtime) {
  const Window* window = Window::Of(runtime);
  return window != nullptr && window->WindowShown();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command line and returns its stdout.
std::string Shell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  ::pclose(pipe);
  return out;
}

// truco-backend as a child process on a free loopback port, killed with the test.
class RunningBackend {
 public:
  explicit RunningBackend(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Gone with the test, also when the test crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) std::_Exit(125);
      const std::string log = (folder_ / "server.log").string();
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      std::vector<std::string> arguments = {TRUCO_BACKEND_BINARY,
                                            "--listen",
                                            "127.0.0.1:0",
                                            "--data-dir",
                                            (folder_ / "data").string(),
                                            "--port-file",
                                            (folder_ / "port").string(),
                                            "--fast-password-hashing"};
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(TRUCO_BACKEND_BINARY, argv.data());
      std::_Exit(127);
    }
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    while (ReadFile(folder_ / "port").empty() && SteadyClock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string port = ReadFile(folder_ / "port");
    port_ = port.empty() ? 0 : std::stoi(port);
  }
  ~RunningBackend() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  int Port() const { return port_; }
  std::string BaseUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/truco/api/Services/";
  }
  std::string Admin(const std::string& arguments) const {
    return Shell(std::string(TRUCO_BACKEND_BINARY) + " admin " + arguments + " --data-dir " +
                 (folder_ / "data").string());
  }
  // `admin advance` of the tournament; true when the command exits with 0.
  bool Advance(int tournament) const {
    return Shell(std::string(TRUCO_BACKEND_BINARY) + " admin advance " +
                 std::to_string(tournament) + " --data-dir " + (folder_ / "data").string() +
                 " >/dev/null; echo $?") == "0\n";
  }
  std::string MailedCode(const std::string& email) const {
    const std::string outbox = Admin("outbox");
    std::string code;
    const std::regex pattern("para " + email + " [^\\n]*\\n[^\\n]*\\n[^#]*es: ([A-Za-z0-9]{6})");
    for (auto it = std::sregex_iterator(outbox.begin(), outbox.end(), pattern);
         it != std::sregex_iterator(); ++it) {
      code = (*it)[1];
    }
    return code;
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A player acting over plain HTTP with its own session.
class OtherPlayer {
 public:
  OtherPlayer(const RunningBackend& backend, std::string email)
      : backend_(backend), client_("127.0.0.1", backend.Port()), email_(std::move(email)) {}

  // The answer's status value (-1 when there was no answer).
  int Post(const std::string& route, const std::string& body, std::string* answer = nullptr) {
    httplib::Headers headers;
    if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
    auto reply =
        client_.Post(("/truco/api/Services/" + route).c_str(), headers, body, "application/json");
    if (!reply) return -1;
    if (answer != nullptr) *answer = reply->body;
    if (route == "Login") token_ = reply->get_header_value("X-Truco-Session");
    std::smatch match;
    if (!std::regex_search(reply->body, match, std::regex("\"Status\":\\{\"Value\":(-?[0-9]+)")))
      return -2;
    return std::stoi(match[1]);
  }
  void SignUpAndLogIn() {
    EXPECT_EQ(Post("SendCode", R"({"UserEmail":")" + email_ + R"(","Code":""})"), 200);
    EXPECT_EQ(Post("CreateUser", R"({"User":{"Email":")" + email_ +
                                     R"(","Password":"clave-otra","Name":"Gomez, Luis",)"
                                     R"("ActivationCode":")" +
                                     backend_.MailedCode(email_) + "\"}}"),
              200);
    EXPECT_EQ(Post("Login", R"({"UserEmail":")" + email_ + R"(","Password":"clave-otra"})"), 200);
  }
  const std::string& email() const { return email_; }
  const std::string& token() const { return token_; }

 private:
  const RunningBackend& backend_;
  httplib::Client client_;
  std::string email_;
  std::string token_;
};

// Pays a fee as a browser would: the page, then its form posted back.
void PayAt(int port, const std::string& url) {
  std::smatch match;
  ASSERT_TRUE(std::regex_search(url, match, std::regex("(/truco/pago\\?.+)$"))) << url;
  const std::string target = match[1];
  httplib::Client browser("127.0.0.1", port);
  auto page = browser.Get(target.c_str());
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<form method=\"post\" action=\"/truco/pago\">"), std::string::npos);
  auto paid = browser.Post("/truco/pago", target.substr(target.find('?') + 1),
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->status, 200) << paid->body;
}

// `player` enrols in the tournament and pays its fee at the address the backend gives.
void EnrolAndPay(const RunningBackend& backend, OtherPlayer& player, int tournament) {
  const std::string body = R"({"TournamentId":)" + std::to_string(tournament) +
                           R"(,"UserEmail":")" + player.email() + "\"}";
  ASSERT_EQ(player.Post("EnrollPlayer", body), 200);
  std::string answer;
  ASSERT_EQ(player.Post("GetUrl", body, &answer), 200);
  std::smatch url;
  ASSERT_TRUE(std::regex_search(answer, url, std::regex("\"Url\":\"([^\"]+)\"")));
  PayAt(backend.Port(), url[1]);
}

class TournamentBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menus::RegisterMenuComponents();
    menus::RegisterShellScreens();
    profile::RegisterMenuProfile();
    trivia::RegisterTriviaScreen();
    folder = fs::path(::testing::TempDir()) / ("tournament_e2e_" + std::to_string(getpid()));
    fs::remove_all(folder);
    backend = std::make_unique<RunningBackend>(folder / "backend");
    ASSERT_NE(backend->Port(), 0) << ReadFile(folder / "backend" / "server.log");
    Services::ServicesConstants::SetSettingsSource(
        std::make_shared<BaseUriSource>(backend->BaseUri()));
    Tools::REST::Commands::SetSessionStore(nullptr);
    Restart();
  }
  void TearDown() override {
    headless.reset();
    PlayerProfile::ForgetInstance();
    trivia::TriviaPlayerData::ForgetInstance();
    Services::ServicesConstants::SetSettingsSource(nullptr);
    Tools::REST::Commands::SetSessionStore(nullptr);
    backend.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // A new run of the program over the same data folder.
  void Restart() {
    headless.reset();
    PlayerProfile::ForgetInstance();
    trivia::TriviaPlayerData::ForgetInstance();
    runtime::RuntimeOptions options;
    options.dataFolder = folder / "game";
    headless = std::make_unique<runtime::Headless>(options, kFrame);
    rt().SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }

  runtime::Runtime& rt() { return headless->runtime(); }
  PlayerProfile& Profile() { return PlayerProfile::Instance(rt()); }
  M& Menu() {
    return *dynamic_cast<menus::MenuMainManager*>(rt().controller())->tournamentMenuManager;
  }

  bool PumpUntilAnswered() {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    while (Tools::Concurrency::EngineThreading::PendingRoutines() != 0 ||
           Tools::REST::Commands::HttpClient::Shared()->InFlight() != 0) {
      if (SteadyClock::now() > deadline) return false;
      Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(20));
      Tools::Concurrency::EngineThreading::Update(kFrame);
    }
    return true;
  }

  // The main menu's play panel, then into the tournament menu through the reveal.
  void EnterTournaments() {
    Profile().menuState = 1;
    Profile().playerSawHelp = 1;
    Profile().SaveMenuStateData();
    ASSERT_TRUE(rt().LoadSceneNow(menus::kMainMenuScene));
    headless->Step();
    headless->Advance(3);
    ASSERT_TRUE(headless->Click("Boton_Torneo"));
    ASSERT_TRUE(PumpUntilAnswered());
    headless->Advance(kReveal + 0.1);
  }
  void Refresh() {
    ASSERT_TRUE(headless->Click("Boton_Actualizar"));
    ASSERT_TRUE(PumpUntilAnswered());
    headless->Advance(kReveal + 0.1);
  }
  void ClickEntry(runtime::GameObject* entry) {
    const auto center = headless->CenterOf(entry->name());
    ASSERT_TRUE(center);
    headless->PressAt(*center);
    headless->Release(*center);
    headless->Step();
  }
  bool IsShown(const char* name) {
    bool shown = false;
    rt().VisitAll(true, [&](const runtime::GameObject& object) {
      if (object.name() == name) shown = object.activeInHierarchy();
      return true;
    });
    return shown;
  }
  std::string Shown(const char* name) {
    return rt().Find(name)->GetComponent<runtime::Text>()->text;
  }
  // The announcement on screen (empty when none), its button pressed once usable.
  std::string TakeAnnouncement() {
    if (!Announcing(rt())) return {};
    const std::string message = Shown("Notificacion_Mensaje");
    headless->Advance(kWindowIn);
    EXPECT_TRUE(headless->Click("Notificacion_Boton"));
    headless->Advance(0.2);
    return message;
  }
  // The state the device saved for the only tournament.
  int SavedState() {
    std::ifstream in(folder / "game" / "tournamentdata.save", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto save = ReadSave(bytes);
    if (!save || save->SavedMyTournamentsNewState.size() != 1) return -1;
    return save->SavedMyTournamentsNewState[0];
  }
  // The game player's session, as the REST client keeps it.
  static std::string Token() {
    return Tools::REST::Commands::CurrentSessionStore()->Load().value_or("");
  }
  // The backend's state for the game's player, asked with the game's own session.
  int BackendState() {
    httplib::Client client("127.0.0.1", backend->Port());
    auto reply = client.Get(("/truco/api/Services/GetPlayerStates/" + kEmail).c_str(),
                            httplib::Headers{{"Authorization", "Bearer " + Token()}});
    if (!reply) return -1;
    Tools::REST::Commands::Result<Services::Response_Payloads::PlayerStatesPayload> states;
    std::string error;
    EXPECT_TRUE(Tools::REST::Commands::ReadJson(reply->body, states, error)) << error;
    if (!states.Payload || states.Payload->PlayerStates.size() != 1) return -1;
    return static_cast<int>(states.Payload->PlayerStates[0].State);
  }
  // A command sent for the game's player over plain HTTP with its session (what the online
  // match sends; the match itself is played in TournamentOnlineTest).
  int PostAsPlayer(const std::string& route, const std::string& body,
                   std::string* answer = nullptr) {
    httplib::Client client("127.0.0.1", backend->Port());
    auto reply = client.Post(("/truco/api/Services/" + route).c_str(),
                             httplib::Headers{{"Authorization", "Bearer " + Token()}}, body,
                             "application/json");
    if (reply && answer != nullptr) *answer = reply->body;
    std::smatch match;
    if (!reply ||
        !std::regex_search(reply->body, match, std::regex("\"Status\":\\{\"Value\":(-?[0-9]+)"))) {
      return -1;
    }
    return std::stoi(match[1]);
  }

  const std::string kEmail = "ana@example.com";
  const std::string kPassword = "Clave-De-Ana-42";
  log::Capture logs;
  fs::path folder;
  std::unique_ptr<RunningBackend> backend;
  std::unique_ptr<runtime::Headless> headless;
  std::vector<std::string> opened;
};

TEST_F(TournamentBackendTest, FromSignUpToTheTriviaReport) {
  ASSERT_EQ(backend->Admin("tournament create --name Copa-Loopback --fee 150 --max-players 4 "
                           "--registration-end +1h --start +1h"),
            "1\n");

  // Sign-up and log-in through the profile screen's controller, with the mailed code.
  ASSERT_TRUE(rt().LoadSceneNow(profile::MenuProfileManager::kSceneName));
  headless->Step();
  profile::PlayerController* account = profile::PlayerController::Instance();
  ASSERT_NE(account, nullptr);
  ASSERT_TRUE(account->SendActivationCode(kEmail, "Xy12Zw"));
  ASSERT_TRUE(PumpUntilAnswered());
  const std::string code = backend->MailedCode(kEmail);
  ASSERT_EQ(code.size(), 6u) << backend->Admin("outbox");
  Profile().mail = kEmail;
  Profile().realName = "Perez, Ana";
  Profile().registrationPassword = kPassword;
  Profile().registrationCode = code;
  account->CreateUser();
  ASSERT_TRUE(PumpUntilAnswered());
  account->Login(kEmail, kPassword);
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(Profile().authenticated, 1);
  ASSERT_TRUE(Tools::REST::Commands::CurrentSessionStore()->Load().has_value());

  // The open tournament is listed; enrolment, then the fee.
  EnterTournaments();
  ASSERT_EQ(Menu().Columns().size(), 1u);
  EXPECT_EQ(Menu().availablesTournaments.at(0).Name, "Copa-Loopback");
  EXPECT_TRUE(Menu().Rows().empty());
  ClickEntry(Menu().Columns()[0]);
  ASSERT_TRUE(headless->Click("Boton_Inscribirme"));
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(Shown("Carga_Mensaje"), "Tu preinscripción\nha sido confirmada");
  headless->Advance(M::kEnrolledSeconds + 0.1);
  ASSERT_TRUE(PumpUntilAnswered());
  headless->Advance(kReveal + 0.1);
  ASSERT_EQ(Menu().Rows().size(), 1u);
  EXPECT_EQ(SavedState(), 1);
  EXPECT_EQ(BackendState(), 1);
  EXPECT_EQ(TakeAnnouncement(), "") << "a fee still to pay has no announcement of its own";

  ClickEntry(Menu().Rows()[0]);
  EXPECT_EQ(Shown("Jugar_Valor_1"), "Pago pendiente");
  ASSERT_TRUE(headless->Click("Boton_Accion"));
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_TRUE(Announcing(rt()));
  EXPECT_EQ(Shown("Notificacion_Mensaje"), "¡Realiza ahora mismo el pago para asegurar tu lugar!");
  headless->Advance(kWindowIn);
  ASSERT_TRUE(headless->Click("Notificacion_Boton"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_FALSE(Announcing(rt()));
  PayAt(backend->Port(), opened[0]);
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  Refresh();
  EXPECT_EQ(SavedState(), 2);
  EXPECT_EQ(BackendState(), 2);
  TakeAnnouncement();
  ClickEntry(Menu().Rows()[0]);
  EXPECT_EQ(Shown("Jugar_Valor_1"), "Registrado");
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();

  // The first round: announced once, and not again after a restart.
  OtherPlayer luis(*backend, "luis@example.com");
  luis.SignUpAndLogIn();
  ASSERT_NO_FATAL_FAILURE(EnrolAndPay(*backend, luis, 1));
  ASSERT_TRUE(backend->Advance(1));
  Refresh();
  EXPECT_EQ(TakeAnnouncement(), "¡Comenzó la primer ronda! ¡Mucha suerte!");
  EXPECT_EQ(SavedState(), 100);
  EXPECT_EQ(BackendState(), 100);
  Restart();
  EnterTournaments();
  EXPECT_FALSE(Announcing(rt())) << "already announced on this device";

  // The opponent search reaches the backend for both players.
  ClickEntry(Menu().Rows()[0]);
  EXPECT_EQ(Shown("Jugar_Valor_1"), "En primera ronda");
  ASSERT_TRUE(headless->Click("Boton_Accion"));
  ASSERT_TRUE(PumpUntilAnswered());
  // (This program has no online session: the match itself is played in the test below.)
  EXPECT_EQ(Shown("Carga_Mensaje"), "[Error]\nSin conexión en línea");
  EXPECT_TRUE(IsShown("Boton_Cancelar"));
  EXPECT_EQ(luis.Post("SearchOpponent", R"({"PlayerEmail":"luis@example.com","TournamentId":1})"),
            200);

  // A game won (as the online match reports it), then the trivia it owes.
  std::string game;
  ASSERT_EQ(PostAsPlayer("StartGame",
                         R"({"PlayerAEmail":"ana@example.com","PlayerBEmail":"luis@example.com",)"
                         R"("TournamentId":1,"SubTournamentId":-1})",
                         &game),
            200);
  std::smatch gameId;
  ASSERT_TRUE(std::regex_search(game, gameId, std::regex("\"Game\":\\{\"Id\":([0-9]+)"))) << game;
  auto report = [](const std::string& email, int state) {
    return R"({"UserEmail":")" + email + R"(","TournamentId":1,"PlayerStatusCode":)" +
           std::to_string(state) + "}";
  };
  ASSERT_EQ(PostAsPlayer("UpdatePlayerState", report(kEmail, 101)), 200);
  ASSERT_EQ(luis.Post("UpdatePlayerState", report(luis.email(), 101)), 200);
  ASSERT_EQ(PostAsPlayer("UpdatePlayerState", report(kEmail, 105)), 200);
  ASSERT_EQ(luis.Post("EndGame", R"({"TournamentId":1,"GameId":)" + std::string(gameId[1]) +
                                     R"(,"WinnerEmail":"ana@example.com",)"
                                     R"("LoserEmail":"luis@example.com","NobodyWon":false})"),
            200);
  ASSERT_TRUE(headless->Click("Boton_Cancelar"));
  headless->Step();
  ASSERT_TRUE(headless->Click("Boton_Volver"));
  headless->Step();
  Refresh();
  // The announcement's button leads to the trivia the new state owes.
  EXPECT_EQ(TakeAnnouncement(), "No te olvides de responder la Trivia");
  EXPECT_EQ(SavedState(), 105);
  EXPECT_EQ(Profile().mustAnswerTrivia, 1);
  EXPECT_EQ(Profile().myTournamentState, 105);
  headless->Advance(Window::kLeaveSeconds);
  ASSERT_EQ(rt().sceneName(), trivia::TriviaManager::kSceneName);

  // The trivia answered right reports the next state, and the backend takes it.
  auto* quiz = dynamic_cast<trivia::TriviaManager*>(rt().controller());
  ASSERT_NE(quiz, nullptr);
  quiz->RightAnswer();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_NE(std::find(logs.lines().begin(), logs.lines().end(),
                      "Trivia | Estado del jugador recibido con éxito"),
            logs.lines().end());
  EXPECT_EQ(Profile().myTournamentState, 103);
  EXPECT_EQ(BackendState(), 103);
}

// --- The tournament match, online ---------------------------------------------------------------

// One player's phone: its own data folder, runtime, profile, backend session, match state and
// online session. Everything it does runs with them in force (With), as one device would.
class Device {
 public:
  Device(const fs::path& folder, const std::string& roomsAddress, const OtherPlayer& account,
         const std::string& nick, int device)
      : email(account.email()) {
    fs::remove_all(folder);
    runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<runtime::Headless>(options, kFrame);
    profile = PlayerProfile::Load(Rt().settings(), Rt().credentials());
    sessions = Tools::REST::Commands::MakeMemorySessionStore();
    sessions->Store(account.token());
    state.SetTrucoDeck(LoadDeck("TrucoDeck"));
    // Logged in, past the help, on the main menu's play panel.
    profile->mail = account.email();
    profile->authenticated = 1;
    profile->playerNick = nick;
    profile->avatarIndx = device;
    profile->menuState = 1;
    profile->playerSawHelp = 1;
    profile->SaveData();
    profile->SaveAuthenticationData();
    profile->SaveMenuStateData();
    With([&] { session = std::make_unique<online::OnlineSession>(Rt(), roomsAddress); });
  }
  ~Device() {
    With([&] { session.reset(); });
  }

  runtime::Runtime& Rt() { return headless->runtime(); }
  void With(const std::function<void()>& work) {
    table::ScopedMatchState state_scope(state);
    std::optional<online::ScopedPeerLink> link_scope;
    if (session) link_scope.emplace(&session->peerLink());
    PlayerProfile::Scoped profile_scope(*profile);
    Tools::REST::Commands::ScopedSessionStore sessions_scope(sessions);
    work();
  }
  void Frame() {
    With([&] { headless->Step(); });
  }
  void Advance(double seconds) {
    With([&] { headless->Advance(seconds); });
  }
  bool Click(const char* control) {
    bool clicked = false;
    With([&] { clicked = headless->Click(control); });
    return clicked;
  }
  std::string Scene() { return Rt().sceneName(); }
  GameManagerOnline* Table() { return dynamic_cast<GameManagerOnline*>(Rt().controller()); }
  M& Menu() {
    return *dynamic_cast<menus::MenuMainManager*>(Rt().controller())->tournamentMenuManager;
  }
  int SavedState() { return Rt().settings().GetInt("myTournamentState", -1); }

  std::string email;
  std::unique_ptr<runtime::Headless> headless;
  std::unique_ptr<PlayerProfile> profile;
  std::shared_ptr<Tools::REST::Commands::SessionStore> sessions;
  GameData state;
  std::unique_ptr<online::OnlineSession> session;
};

class TournamentOnlineTest : public TournamentBackendTest {
 protected:
  void SetUp() override {
    TournamentBackendTest::SetUp();
    ASSERT_NE(rooms_.port, 0) << "truco-rooms did not start";
    RegisterOnlineGame();
    online::InstallTournamentReports();
    TableController::demo = {};
  }
  void TearDown() override {
    devices_.clear();
    TableController::demo = {};
    GameManagerOnline::tournamentReports = {};
    TournamentBackendTest::TearDown();
  }

  // Players signed up over HTTP, enrolled, their fee paid on the page; the first round begun.
  void EnrolAndStart(const std::vector<std::string>& emails) {
    ASSERT_EQ(backend->Admin("tournament create --name Copa-En-Linea --fee 150 --max-players 4 "
                             "--registration-end +1h --start +1h"),
              "1\n");
    for (const std::string& email : emails) {
      accounts_.push_back(std::make_unique<OtherPlayer>(*backend, email));
      OtherPlayer& player = *accounts_.back();
      player.SignUpAndLogIn();
      ASSERT_NO_FATAL_FAILURE(EnrolAndPay(*backend, player, 1));
    }
    ASSERT_TRUE(backend->Advance(1));
  }
  Device& AddDevice(size_t account, const std::string& nick) {
    devices_.push_back(std::make_unique<Device>(folder / ("device_" + nick), rooms_.Address(),
                                                *accounts_.at(account), nick,
                                                static_cast<int>(devices_.size()) + 1));
    return *devices_.back();
  }

  // Frames of every device, with the backend's answers and the network's deliveries, until
  // `done` (at most `limit` of real time). Paced, a frame waits for the network up to its own
  // length, so the game's clock does not run ahead of the real one (the search's waits are
  // seconds of the game's clock, the server's answers take real time).
  bool Until(const std::function<bool()>& done,
             std::chrono::seconds limit = std::chrono::seconds(30), bool paced = false) {
    const auto deadline = SteadyClock::now() + limit;
    while (!done()) {
      if (SteadyClock::now() > deadline) return false;
      for (auto& device : devices_) {
        device->Frame();
        device->With([] { Tools::Concurrency::EngineThreading::Update(kFrame); });
      }
      if (paced) {
        devices_.front()->session->client().WaitForActivity(
            std::chrono::milliseconds(static_cast<int>(kFrame * 1000)));
      } else {
        Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  bool Answered() {
    return Tools::Concurrency::EngineThreading::PendingRoutines() == 0 &&
           Tools::REST::Commands::HttpClient::Shared()->InFlight() == 0;
  }
  // The device's tournament menu, through its answers, its announcement taken.
  std::string OpenTournaments(Device& device) {
    device.With([&] { EXPECT_TRUE(device.Rt().LoadSceneNow(menus::kMainMenuScene)); });
    device.Advance(3);
    EXPECT_TRUE(device.Click("Boton_Torneo"));
    EXPECT_TRUE(Until([&] { return Answered(); }));
    device.Advance(kReveal + 0.1);
    std::string message;
    device.With([&] {
      if (!Announcing(device.Rt())) return;
      message = device.Rt().Find("Notificacion_Mensaje")->GetComponent<runtime::Text>()->text;
    });
    if (!message.empty()) {
      device.Advance(kWindowIn);
      EXPECT_TRUE(device.Click("Notificacion_Boton"));
    }
    device.Advance(0.2);
    return message;
  }
  // From the play panel of the only tournament, the opponent search.
  void Search(Device& device) {
    device.With([&] {
      ASSERT_EQ(device.Menu().Rows().size(), 1u);
      const auto center = device.headless->CenterOf(device.Menu().Rows()[0]->name());
      ASSERT_TRUE(center);
      device.headless->PressAt(*center);
      device.headless->Release(*center);
      device.headless->Step();
      EXPECT_EQ(device.Rt().Find("Jugar_Valor_1")->GetComponent<runtime::Text>()->text,
                "En primera ronda");
    });
    ASSERT_TRUE(device.Click("Boton_Accion"));
    // The answer, and the search it starts, on this device (the scheduler is the process's).
    device.With([&] { ASSERT_TRUE(PumpUntilAnswered()); });
  }
  // The backend's state of a player, asked with that player's own session.
  int BackendStateOf(size_t account) {
    const OtherPlayer& player = *accounts_.at(account);
    httplib::Client client("127.0.0.1", backend->Port());
    auto reply = client.Get(("/truco/api/Services/GetPlayerStates/" + player.email()).c_str(),
                            httplib::Headers{{"Authorization", "Bearer " + player.token()}});
    if (!reply) return -1;
    Tools::REST::Commands::Result<Services::Response_Payloads::PlayerStatesPayload> states;
    std::string error;
    EXPECT_TRUE(Tools::REST::Commands::ReadJson(reply->body, states, error)) << error;
    if (!states.Payload || states.Payload->PlayerStates.size() != 1) return -1;
    return static_cast<int>(states.Payload->PlayerStates[0].State);
  }
  // Both devices search and meet; their match starts on both.
  void MeetOnline(Device& ana, Device& luis) {
    Search(ana);
    Until([&] { return ana.session->client().InRoom(); }, std::chrono::seconds(30), true);
    ana.Advance(0.5);
    Picture(ana, "tournament-search.png");
    Search(luis);
    ASSERT_TRUE(Until(
        [&] {
          GameManagerOnline* a = ana.Table();
          GameManagerOnline* b = luis.Table();
          return a != nullptr && b != nullptr && a->playersAreReady && b->playersAreReady;
        },
        std::chrono::seconds(60), /*paced=*/true))
        << Describe(ana) << "\n"
        << Describe(luis);
  }

  // A picture of the device's screen for the docs, when TRUCO_SCREENSHOT_DIR is set.
  static void Picture(Device& device, const char* name) {
    const char* shots = std::getenv("TRUCO_SCREENSHOT_DIR");
    if (shots == nullptr || *shots == '\0') return;
    EXPECT_TRUE(runtime::sdl::SaveScreenshot(device.Rt(), fs::path(shots) / name)) << name;
  }
  // Where a device's search stands (for failure messages).
  static std::string Describe(Device& device) {
    const online::NetworkManager& network = device.session->network();
    runtime::net::RoomsClient& client = device.session->client();
    return device.email + ": scene " + device.Scene() + ", status '" +
           network.connectionStatusText + "', connected " + std::to_string(client.IsConnected()) +
           ", in room " + std::to_string(client.InRoom()) + " (" +
           (client.InRoom() ? client.room().name : std::string("-")) + ", " +
           std::to_string(client.players().size()) + " players, master " +
           std::to_string(client.IsMaster()) + "), starting " +
           std::to_string(network.GetGameStarting()) + ", state " +
           std::to_string(device.SavedState()) + ", remembered '" +
           device.Rt().settings().GetString("TournamentRoomName", "") + "', reconnecting " +
           std::to_string(device.Rt().settings().GetInt("reconnecting", -1));
  }
  // The lines logged so far that hold `part` (for failure messages).
  std::string Logged(const std::string& part) {
    std::string found;
    for (const std::string& line : logs.lines()) {
      if (line.find(part) != std::string::npos) found += line + "\n";
    }
    return found;
  }

  runtime::net::testing::RoomsNode rooms_;
  std::vector<std::unique_ptr<OtherPlayer>> accounts_;
  std::vector<std::unique_ptr<Device>> devices_;
};

TEST_F(TournamentOnlineTest, TwoPlayersPlayTheirMatchOnlineAndAnswerTheTrivia) {
  EnrolAndStart({"ana@example.com", "luis@example.com"});
  Device& ana = AddDevice(0, "Ana");
  Device& luis = AddDevice(1, "Luis");
  for (Device* device : {&ana, &luis}) {
    EXPECT_EQ(OpenTournaments(*device), "¡Comenzó la primer ronda! ¡Mucha suerte!");
    EXPECT_EQ(device->SavedState(), 0) << "the menu keeps no player's state of its own";
  }
  TableController::demo.enabled = true;
  MeetOnline(ana, luis);
  if (HasFatalFailure()) return;
  // The backend opened the game and both devices said their game began (first round: 101).
  for (Device* device : {&ana, &luis}) {
    EXPECT_EQ(device->SavedState(), 101);
    EXPECT_NE(device->state.gameID, 0);
    EXPECT_EQ(device->state.gameID, ana.state.gameID) << "the master's game on both";
    EXPECT_EQ(device->Rt().settings().GetInt("tournamentMatchInCourse", -1), 0)
        << "the table's first state clears it";
  }
  EXPECT_EQ(BackendStateOf(0), 101);
  EXPECT_EQ(BackendStateOf(1), 101);

  // The whole match, hand after hand, then the end of the match on both.
  ASSERT_TRUE(Until([&] { return !ana.state.matchOnCourse && !luis.state.matchOnCourse; },
                    std::chrono::seconds(120)));
  ASSERT_TRUE(Until([&] { return Answered(); }));
  const bool anaWon = ana.state.ScoreOf(ana.Table()->playerNumber) >= ana.state.maxScore;
  Device& winner = anaWon ? ana : luis;
  Device& loser = anaWon ? luis : ana;
  EXPECT_EQ(winner.SavedState(), 105);
  EXPECT_EQ(loser.SavedState(), 108);
  EXPECT_EQ(BackendStateOf(anaWon ? 0 : 1), 105);
  EXPECT_EQ(BackendStateOf(anaWon ? 1 : 0), 108);

  Until([&] {
    runtime::Animator* button = winner.Table()->animEndMatchButton;
    return button == nullptr || button->GetBool("ButtonIsIn");
  });
  winner.Advance(0.5);
  Picture(winner, "tournament-match-end.png");

  // Each player leaves for the trivia and answers it right at the first attempt.
  for (Device* device : {&winner, &loser}) {
    trivia::TriviaPlayerData::ForgetInstance();  // one memory per device
    device->With([&] { device->Table()->ExitGameButton(); });
    ASSERT_TRUE(Until([&] { return device->Scene() == trivia::TriviaManager::kSceneName; }));
    EXPECT_FALSE(device->session->client().IsConnected()) << "the match's session is over";
    EXPECT_EQ(device->Rt().settings().GetInt("mustAnswerTrivia", 0), 1);
    device->With([&] {
      auto* quiz = dynamic_cast<trivia::TriviaManager*>(device->Rt().controller());
      ASSERT_NE(quiz, nullptr);
      quiz->RightAnswer();
    });
    ASSERT_TRUE(Until([&] { return Answered(); }));
  }
  EXPECT_EQ(winner.SavedState(), 103);
  EXPECT_EQ(loser.SavedState(), 106);
  EXPECT_EQ(BackendStateOf(anaWon ? 0 : 1), 103);
  EXPECT_EQ(BackendStateOf(anaWon ? 1 : 0), 106);
  // Back on the tournament menu, each device announces its new state.
  ASSERT_TRUE(Until([&] {
    return winner.Scene() == menus::kMainMenuScene && loser.Scene() == menus::kMainMenuScene;
  }));
  EXPECT_EQ(OpenTournaments(winner), "¡Felicitaciones! Vas al Torneo Ganadores");
  EXPECT_EQ(OpenTournaments(loser), "Que no decaiga. ¡Todavía estás en pie!");
}

TEST_F(TournamentOnlineTest, AQuitterAndAPlayerWhoNeverSearchedEndTheRoundAsTheirCodesSay) {
  EnrolAndStart({"ana@example.com", "luis@example.com", "carla@example.com", "dani@example.com"});
  Device& ana = AddDevice(0, "Ana");
  Device& luis = AddDevice(1, "Luis");
  OpenTournaments(ana);
  OpenTournaments(luis);
  MeetOnline(ana, luis);
  if (HasFatalFailure()) return;
  // Carla looks for an opponent when Ana and Luis are paired already; Dani never does.
  ASSERT_EQ(accounts_[2]->Post("SearchOpponent",
                               R"({"PlayerEmail":"carla@example.com","TournamentId":1})"),
            200);

  // Luis says yes to "¿Abandonar la partida?": Ana wins the game he left.
  luis.With([&] { luis.Table()->ConfirmExitGame(); });
  ASSERT_TRUE(Until([&] { return luis.Scene() == menus::kMainMenuScene && Answered(); }));
  // The stayer's table reaches the end of the match and reports it.
  ASSERT_TRUE(Until([&] { return ana.SavedState() != 101 && Answered(); }));
  EXPECT_FALSE(ana.state.matchOnCourse);
  EXPECT_EQ(luis.SavedState(), 102);
  EXPECT_EQ(ana.SavedState(), 105);
  EXPECT_EQ(BackendStateOf(1), 102);
  EXPECT_EQ(BackendStateOf(0), 105);
  EXPECT_EQ(ana.Rt().settings().GetInt("mustAnswerTrivia", 0), 1);
  EXPECT_EQ(OpenTournaments(luis), "Abandonaste tu partida en la primer ronda");

  // The round ends. Carla looked and was left without a game while Dani never looked: her
  // rival did not show up (113), and the round stays open for her trivia; Dani gets 109. Luis
  // and Ana keep what they owe until the round is settled.
  ASSERT_EQ(backend->Admin("advance 1").find("rror"), std::string::npos);
  EXPECT_EQ(BackendStateOf(2), 113);
  EXPECT_EQ(BackendStateOf(3), 109);
  EXPECT_EQ(BackendStateOf(1), 102);
  EXPECT_EQ(BackendStateOf(0), 105);
  // Carla's phone announces it, and the window's button takes her to the trivia, which she
  // answers right.
  trivia::TriviaPlayerData::ForgetInstance();  // one memory per device
  Device& carla = AddDevice(2, "Carla");
  EXPECT_EQ(OpenTournaments(carla),
            "Tu rival no se presentó. ¡Ahora a responder la Trivia para seguir!");
  EXPECT_EQ(carla.Rt().settings().GetInt("mustAnswerTrivia", 0), 1);
  ASSERT_TRUE(Until([&] { return carla.Scene() == trivia::TriviaManager::kSceneName; }));
  carla.With([&] {
    auto* quiz = dynamic_cast<trivia::TriviaManager*>(carla.Rt().controller());
    ASSERT_NE(quiz, nullptr);
    quiz->RightAnswer();
  });
  ASSERT_TRUE(Until([&] { return Answered(); }));
  EXPECT_EQ(BackendStateOf(2), 111);
  // Settled: Carla answered right and goes on in the winners' tournament; Dani gets the second
  // chance. Each is alone there, so each goes to the final from that side (400, 427). Luis left
  // and Ana did not answer her trivia: a trivia left unanswered counts as wrong (107, 104).
  ASSERT_EQ(backend->Admin("advance 1").find("rror"), std::string::npos);
  EXPECT_EQ(BackendStateOf(2), 400);
  EXPECT_EQ(BackendStateOf(3), 427);
  EXPECT_EQ(BackendStateOf(1), 107);
  EXPECT_EQ(BackendStateOf(0), 104);
  EXPECT_EQ(OpenTournaments(luis), "¡Lástima! Respondiste mal la Trivia. Estás fuera");
}

}  // namespace
}  // namespace truco::tournaments
