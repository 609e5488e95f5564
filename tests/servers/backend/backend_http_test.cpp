// truco-backend as a program on a loopback port: the game's REST client through truco-api,
// the admin tool on the same data folder, the payment page fetched over HTTP as a browser
// would, the listener's limits (oversize bodies and headers, slow clients) and SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the real server binary as a child process and checks it from outside. RunningBackend starts
// it on a kernel-chosen port with a temporary folder, then runs the client and admin programs
// against it or reads its log, while StatusOf takes the result code out of the client's JSON.
// Registration sets the order in the tests: a code is requested, read back from the outbox and
// used to create the account, and only then can the player log in and act. Tournaments are plain
// data, ScriptedGame inside TournamentScript, played by one parameterized test. RawConnection
// writes bytes straight to a socket for requests that break the limits.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Output {
  // The exit status, or -1 when the command did not exit normally, for example when a signal ended
  // it.
  int code;
  std::string out;
};

// Runs a command line, its stdout captured.
Output Shell(const std::string& command) {
  // The command goes through a shell, so arguments with spaces, quotes or braces must pass through
  // Quote first. Dropping stderr keeps diagnostics out of the text the tests search.
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  const int status = ::pclose(pipe);
  return Output{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Makes one shell word of any text. Inside single quotes only the single quote itself is special,
// so each one closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Owns one server process and the folder holding its data, log, port file and the players' stores.
// The folder name depends only on the test's process id and is wiped on construction, so only one
// instance may exist at a time in a process.
class RunningBackend {
 public:
  explicit RunningBackend(std::vector<std::string> extra = {}) {
    folder_ = fs::temp_directory_path() / ("truco-backend-http-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string log = (folder_ / "server.log").string();
      // The first open truncates the log and the second appends to it, so stderr does not wipe
      // what stdout opened. Both redirections survive execv.
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      const std::string data = (folder_ / "data").string();
      const std::string portFile = (folder_ / "port").string();
      // The limits are small so that tests can exceed them cheaply: 1 second per request, 4096
      // bytes of body and 2048 of headers. The oversize and slow client test depends on these
      // values.
      std::vector<std::string> arguments = {TRUCO_BACKEND_BINARY,
                                            "--listen",
                                            "127.0.0.1:0",
                                            "--data-dir",
                                            data,
                                            "--port-file",
                                            portFile,
                                            "--fast-password-hashing",
                                            "--request-timeout",
                                            "1",
                                            "--max-body",
                                            "4096",
                                            "--max-header",
                                            "2048",
                                            "--tick",
                                            "1"};
      arguments.insert(arguments.end(), extra.begin(), extra.end());
      // execv wants a null-terminated array of pointers. They point into the strings of arguments,
      // which must not change or move after this loop.
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(TRUCO_BACKEND_BINARY, argv.data());
      // Reached only if execv failed. Leaving with _Exit skips the exit handlers and buffered
      // output that the child copied from the test process.
      std::_Exit(127);
    }
    // The server was told to listen on port 0, so its real port is known only from the port file.
    // If none appears in 20 seconds, ReadFile returns an empty string and std::stoi throws, which
    // fails the test.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder_ / "port") && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = std::stoi(ReadFile(folder_ / "port"));
  }

  ~RunningBackend() {
    // Terminate sets pid_ to -1 once it has collected the child. The check matters because kill
    // with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Sends SIGTERM and waits for the exit status (deadline 10 s).
  int Terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      // WNOHANG makes waitpid return at once while the child is still running, so the loop can
      // keep to its deadline.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is collected and its id may be reused, so the destructor must not signal it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running at the deadline, as opposed to -1 for an abnormal end. pid_ is kept, so the
    // destructor kills the process.
    return -2;
  }

  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/truco/api/Services";
  }
  int Port() const { return port_; }
  // Holds stdout and stderr together, and can still be read after Terminate because the folder
  // lives until the destructor.
  std::string Log() const { return ReadFile(folder_ / "server.log"); }

  // truco-api with the credential store of one player's data folder (no session bus and no
  // display: the file store, never a desktop keyring).
  Output Api(const std::string& arguments, const std::string& player = "anon") const {
    // One folder per player keeps sessions apart: a login saved for p0 is not sent with commands
    // run as p1.
    const std::string folder = (folder_ / ("player-" + player)).string();
    return Shell("env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY " + std::string(TRUCO_API_BINARY) +
                 " --base " + Base() + " --timeout 10 --data-dir " + folder + " " + arguments);
  }

  fs::path PlayerFolder(const std::string& player) const { return folder_ / ("player-" + player); }

  // Works on the server's data folder rather than through its port, so it shares state with the
  // running server without needing a session.
  Output Admin(const std::string& arguments) const {
    return Shell(std::string(TRUCO_BACKEND_BINARY) + " admin " + arguments + " --data-dir " +
                 (folder_ / "data").string());
  }

  // Reads the code from the admin tool's outbox listing. When several mails match, the last one
  // listed wins; with none the result is empty.
  std::string MailedCode(const std::string& email) const {
    const std::string outbox = Admin("outbox").out;
    std::string code;
    // Matches the recipient's line, skips one whole line, then looks for the six-character code.
    // The [^#]* part may cross line breaks but not a '#', which keeps a match from running on past
    // one.
    const std::regex pattern("para " + email + " [^\\n]*\\n[^\\n]*\\n[^#]*es: ([A-Za-z0-9]{6})");
    auto begin = std::sregex_iterator(outbox.begin(), outbox.end(), pattern);
    for (auto it = begin; it != std::sregex_iterator(); ++it) code = (*it)[1];
    return code;
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Reads the command's own status from the printed JSON, which is separate from the program's exit
// code. The -999 means that no status was printed; -1 cannot serve for that because the client
// itself reports it when no server answers.
int StatusOf(const Output& run) {
  std::smatch match;
  if (!std::regex_search(run.out, match, std::regex("\"Status\":\\{\"Value\":(-?[0-9]+)")))
    return -999;
  return std::stoi(match[1]);
}

TEST(BackendProgram, RegistrationAndLoginThroughTheGamesClient) {
  RunningBackend backend;
  const std::string email = "ana@example.com";
  const std::string password = "Clave-Del-Test-77";
  EXPECT_EQ(StatusOf(backend.Api("SendCodeCommand UserEmail=" + email + " Code=CLIENT")), 200);
  const std::string code = backend.MailedCode(email);
  ASSERT_EQ(code.size(), 6u) << backend.Admin("outbox").out;
  auto user = [&](const std::string& activation) {
    return Quote("{\"User\":{\"Email\":\"" + email + "\",\"Password\":\"" + password +
                 "\",\"Name\":\"Perez, Ana\",\"ActivationCode\":\"" + activation + "\"}}");
  };
  // CLIENT is the code the client proposed in SendCodeCommand. Only the mailed code may activate
  // the account, so this attempt must fail and leave the address free for the next one.
  Output wrong = backend.Api("CreateUserCommand --json " + user("CLIENT"));
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(StatusOf(wrong), 606);
  Output created = backend.Api("CreateUserCommand --json " + user(code));
  EXPECT_EQ(created.code, 0) << created.out;
  EXPECT_EQ(StatusOf(created), 200);
  // Repeating the request that just succeeded must be refused, as the account now exists.
  EXPECT_EQ(StatusOf(backend.Api("CreateUserCommand --json " + user(code))), 608);
  EXPECT_EQ(StatusOf(backend.Api("LoginCommand UserEmail=nadie@example.com Password=x")), 600);
  EXPECT_EQ(StatusOf(backend.Api("LoginCommand UserEmail=" + email + " Password=otra")), 607);
  Output login = backend.Api("LoginCommand UserEmail=" + email + " Password=" + password);
  EXPECT_EQ(StatusOf(login), 200) << login.out;
  EXPECT_NE(login.out.find("\"Id\":1"), std::string::npos);
  // The password must appear neither in the login answer nor, as checked below, in the server's
  // log.
  EXPECT_EQ(login.out.find(password), std::string::npos);
  // The admin tool sees the account on the same data folder.
  EXPECT_NE(backend.Admin("users").out.find(email), std::string::npos);
  EXPECT_EQ(backend.Log().find(password), std::string::npos);
  // The log line about stopping is written on shutdown, so the process must have ended before the
  // log is searched for it.
  EXPECT_EQ(backend.Terminate(), 0);
  EXPECT_NE(backend.Log().find("detenido"), std::string::npos);
  // No backend: the client's -1.
  EXPECT_EQ(StatusOf(backend.Api("LoginCommand UserEmail=" + email + " Password=x")), -1);
}

TEST(BackendProgram, SpeaksTlsWhenGivenACertificate) {
  RunningBackend backend({"--tls-cert", TRUCO_TEST_CERTIFICATE, "--tls-key", TRUCO_TEST_KEY});
  httplib::SSLClient secure("127.0.0.1", backend.Port());
  secure.enable_server_certificate_verification(false);  // a self-signed test certificate
  auto answer = secure.Get("/truco/api/Services/GetAvailableTournaments/ana@example.com");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(answer->body.find("\"Tournaments\":[]"), std::string::npos);
  // Plain HTTP on the TLS port may end in a dropped connection or an error answer; either passes
  // as long as it is not a 200. The read timeout bounds the wait if the server stays silent.
  httplib::Client plain("127.0.0.1", backend.Port());
  plain.set_read_timeout(3, 0);
  auto refused = plain.Get("/truco/api/Services/GetAvailableTournaments/ana@example.com");
  EXPECT_TRUE(!refused || refused->status != 200);
}

// Takes the session token from the file where the client saved it at login. This works because Api
// forces the file store. A missing file or entry gives an empty string.
std::string StoredToken(const RunningBackend& backend, const std::string& player) {
  const std::string text = ReadFile(backend.PlayerFolder(player) / "credentials.json");
  std::smatch match;
  if (!std::regex_search(text, match, std::regex("\"backendSession\"\\s*:\\s*\"([^\"]+)\""))) {
    return {};
  }
  return match[1];
}

// One game of a tournament as the two players' games report it: a beats b.
struct ScriptedGame {
  std::string a, b;
  // -1 for first-round games and finals, 11 for the winners' bracket and 12 for the losers'
  // bracket.
  int sub;  // SubTournamentId
  // State codes the players report, in the order used by play: both start codes, a's win, then,
  // once the game has been ended, b's loss and both trivia codes.
  int startA, startB, wonA, lostB, triviaA, triviaB;
};

// Here a reports 101, 105 and 103, while b reports 101, 108 and 106. The bracket games below
// follow the same pattern in the 200s and 300s.
ScriptedGame FirstRound(const std::string& a, const std::string& b) {
  return {a, b, -1, 101, 101, 105, 108, 103, 106};
}
ScriptedGame WinnersGame(const std::string& a, const std::string& b) {
  return {a, b, 11, 201, 201, 205, 208, 203, 206};
}
ScriptedGame LosersGame(const std::string& a, const std::string& b) {
  return {a, b, 12, 301, 301, 305, 308, 303, 306};
}
// The final: the winners' champion a takes the title.
ScriptedGame FinalWonByWinners(const std::string& a, const std::string& b) {
  // The finalists start with different codes, 401 for the winners' champion and 402 for the
  // losers'. So a reports 401, 407 and 405, and b reports 402, 416 and 414.
  return {a, b, -1, 401, 402, 407, 416, 405, 414};
}
// The final: the losers' champion a beats the winners' champion b, so a second final follows.
ScriptedGame FinalWonByLosers(const std::string& a, const std::string& b) {
  // The roles are swapped against the other final: a is the losers' champion and starts with 402,
  // then reports 413 and 411, while b reports 401, 410 and 408.
  return {a, b, -1, 402, 401, 413, 410, 411, 408};
}
// Both start level again with 501, as in an ordinary game. The winner ends on 503.
ScriptedGame SecondFinal(const std::string& a, const std::string& b) {
  return {a, b, -1, 501, 501, 505, 508, 503, 506};
}

struct TournamentScript {
  int players;
  std::vector<std::vector<ScriptedGame>> rounds;  // the admin tool advances before each one
  std::string champion;
  // The last code the champion reports, which is triviaA of the deciding game: 405 after a final
  // won by the winners' champion, 503 after a second final.
  int championCode;
  std::string listed;  // the admin's tournament list line at the end
};

// p0 wins every game and p1 comes back through the losers' bracket to meet p0 in the final. The
// list counts rounds from zero, so three rounds end at "ronda 2", and "ganador 1" is p0, the first
// to register.
TournamentScript FourPlayers() {
  return {4,
          {{FirstRound("p0", "p1"), FirstRound("p2", "p3")},
           {WinnersGame("p0", "p2"), LosersGame("p1", "p3")},
           {FinalWonByWinners("p0", "p1")}},
          "p0",
          405,
          "terminado\tronda 2\tganador 1"};
}

// Eight players: two rounds in each bracket, then the losers' champion wins the final and the
// second final.
TournamentScript EightPlayers() {
  // p1 loses to p0 in the first round, wins the losers' bracket and then beats p0 twice. Five
  // rounds counted from zero end at "ronda 4", and p1, the second to register, is "ganador 2".
  return {8,
          {{FirstRound("p0", "p1"), FirstRound("p2", "p3"), FirstRound("p4", "p5"),
            FirstRound("p6", "p7")},
           {WinnersGame("p0", "p2"), WinnersGame("p4", "p6"), LosersGame("p1", "p3"),
            LosersGame("p5", "p7")},
           {WinnersGame("p0", "p4"), LosersGame("p1", "p5")},
           {FinalWonByLosers("p1", "p0")},
           {SecondFinal("p1", "p0")}},
          "p1",
          503,
          "terminado\tronda 4\tganador 2"};
}

class BackendProgramTournament : public ::testing::TestWithParam<TournamentScript> {};

// A whole tournament through the game's REST client: each player registers with the mailed
// code, logs in (truco-api keeps the session in that player's credential store), enrols, pays
// through the page, plays, reports and answers; the admin tool advances the rounds.
TEST_P(BackendProgramTournament, ToAWinnerThroughTheGamesClient) {
  const TournamentScript& script = GetParam();
  RunningBackend backend;
  // The tool prints the new tournament's id. It has to be 1, because the commands below name
  // TournamentId=1 directly.
  ASSERT_EQ(backend
                .Admin("tournament create --name Copa --fee 150 --max-players " +
                       std::to_string(script.players) + " --registration-end +1h --start +1h")
                .out,
            "1\n");
  httplib::Client browser("127.0.0.1", backend.Port());
  std::vector<std::string> players;
  for (int i = 0; i < script.players; ++i) players.push_back("p" + std::to_string(i));
  auto email = [](const std::string& player) { return player + "@example.com"; };
  for (const std::string& p : players) {
    ASSERT_EQ(StatusOf(backend.Api("SendCodeCommand UserEmail=" + email(p) + " Code=x", p)), 200);
    const std::string user = "{\"User\":{\"Email\":\"" + email(p) + "\",\"Password\":\"clave-" + p +
                             "\",\"Name\":\"Apellido, " + p + "\",\"ActivationCode\":\"" +
                             backend.MailedCode(email(p)) + "\"}}";
    ASSERT_EQ(StatusOf(backend.Api("CreateUserCommand --json " + Quote(user), p)), 200);
    // Before logging in, the player's commands are refused.
    EXPECT_EQ(StatusOf(backend.Api("EnrollPlayerCommand TournamentId=1 UserEmail=" + email(p), p)),
              401);
    Output login = backend.Api("LoginCommand UserEmail=" + email(p) + " Password=clave-" + p, p);
    ASSERT_EQ(StatusOf(login), 200);
    const std::string token = StoredToken(backend, p);
    // 43 base64url characters carry 258 bits, the fewest that hold 256 bits without padding.
    ASSERT_EQ(token.size(), 43u);
    // The token belongs in the credential file only: the client must not print it, and the file
    // must grant nothing to group or others.
    EXPECT_EQ(login.out.find(token), std::string::npos);
    EXPECT_EQ(fs::status(backend.PlayerFolder(p) / "credentials.json").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    EXPECT_NE(backend.Api("GetAvailableTournamentsCommand UserEmail=" + email(p), p)
                  .out.find("\"Name\":\"Copa\""),
              std::string::npos);
    ASSERT_EQ(StatusOf(backend.Api("EnrollPlayerCommand TournamentId=1 UserEmail=" + email(p), p)),
              200);
    Output url = backend.Api("GetUrlCommand TournamentId=1 UserEmail=" + email(p), p);
    std::smatch match;
    // Captures the path and query up to the closing quote. The host is left out because browser is
    // already bound to the server's port.
    ASSERT_TRUE(std::regex_search(url.out, match, std::regex("(/truco/pago\\?[^\"]+)"))) << url.out;
    const std::string target = match[1];
    ASSERT_EQ(browser.Get(target.c_str())->status, 200);
    // Pays by posting the link's query string back as the form body, so the payment carries the
    // same parameters as the page just fetched.
    ASSERT_EQ(browser
                  .Post("/truco/pago", target.substr(target.find('?') + 1),
                        "application/x-www-form-urlencoded")
                  ->status,
              200);
  }
  // One player's session does not act for another.
  EXPECT_EQ(StatusOf(backend.Api("GetPlayerStatesCommand UserEmail=" + email("p1"), "p0")), 401);
  EXPECT_EQ(StatusOf(backend.Api("UpdatePlayerStateCommand UserEmail=" + email("p1") +
                                     " TournamentId=1 PlayerStatusCode=101",
                                 "p0")),
            401);

  auto report = [&](const std::string& p, int code) {
    EXPECT_EQ(StatusOf(backend.Api("UpdatePlayerStateCommand UserEmail=" + email(p) +
                                       " TournamentId=1 PlayerStatusCode=" + std::to_string(code),
                                   p)),
              200)
        << p << " " << code;
  };
  // Plays one game in the order the server sees it from two real clients: both search, a starts
  // it, both report. The loser b sends EndGameCommand after a has reported the win, using the game
  // id from the start answer.
  auto play = [&](const ScriptedGame& g) {
    for (const std::string& p : {g.a, g.b}) {
      EXPECT_EQ(StatusOf(backend.Api(
                    "SearchOpponentCommand PlayerEmail=" + email(p) + " TournamentId=1", p)),
                200);
    }
    Output game =
        backend.Api("StartGameCommand PlayerAEmail=" + email(g.a) + " PlayerBEmail=" + email(g.b) +
                        " TournamentId=1 SubTournamentId=" + std::to_string(g.sub),
                    g.a);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(game.out, match, std::regex("\"Game\":\\{\"Id\":([0-9]+)")))
        << g.a << " " << g.b << " " << game.out;
    report(g.a, g.startA);
    report(g.b, g.startB);
    report(g.a, g.wonA);
    EXPECT_EQ(StatusOf(backend.Api("EndGameCommand TournamentId=1 GameId=" + std::string(match[1]) +
                                       " WinnerEmail=" + email(g.a) + " LoserEmail=" + email(g.b) +
                                       " NobodyWon=false",
                                   g.b)),
              200);
    report(g.b, g.lostB);
    report(g.a, g.triviaA);
    report(g.b, g.triviaB);
  };
  for (const std::vector<ScriptedGame>& round : script.rounds) {
    ASSERT_EQ(backend.Admin("advance 1").code, 0);
    for (const ScriptedGame& game : round) play(game);
  }
  // The champion's state must still be the last code reported in the deciding game.
  Output states =
      backend.Api("GetPlayerStatesCommand UserEmail=" + email(script.champion), script.champion);
  EXPECT_NE(states.out.find("\"State\":" + std::to_string(script.championCode)), std::string::npos)
      << states.out;
  EXPECT_NE(states.out.find("\"State\":4,"), std::string::npos);  // the tournament is over
  const std::string list = backend.Admin("tournament list").out;
  EXPECT_NE(list.find(script.listed), std::string::npos) << list;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BackendProgramTournament,
                         ::testing::Values(FourPlayers(), EightPlayers()),
                         [](const ::testing::TestParamInfo<TournamentScript>& param) {
                           // GoogleTest allows only letters, digits and underscores here and needs
                           // unique names; these become 4Players and 8Players.
                           return std::to_string(param.param.players) + "Players";
                         });

// Talks to the service without truco-api, so the test carries the session itself: it reads the
// token from a login response header and sends it back as a bearer token.
TEST(BackendProgram, PaymentPageOverHttpAsABrowserWould) {
  RunningBackend backend;
  ASSERT_EQ(backend
                .Admin("tournament create --name Copa --fee 150 --max-players 4 "
                       "--registration-end +1h --start +1h")
                .code,
            0);
  httplib::Client client("127.0.0.1", backend.Port());
  auto post = [&](const std::string& route, const std::string& body,
                  const std::string& token = {}) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return client.Post(("/truco/api/Services/" + route).c_str(), headers, body, "application/json");
  };
  post("SendCode", R"({"UserEmail":"ana@example.com","Code":""})");
  const std::string code = backend.MailedCode("ana@example.com");
  post("CreateUser",
       R"({"User":{"Email":"ana@example.com","Password":"pw","ActivationCode":")" + code + "\"}}");
  auto login = post("Login", R"({"UserEmail":"ana@example.com","Password":"pw"})");
  ASSERT_TRUE(login);
  const std::string token = login->get_header_value("X-Truco-Session");
  ASSERT_EQ(token.size(), 43u);  // 32 bytes in base64url
  // The outcome of a command is the status inside the JSON body, so the body is searched instead
  // of the HTTP status.
  EXPECT_NE(post("EnrollPlayer", R"({"TournamentId":1,"UserEmail":"ana@example.com"})", token)
                ->body.find("\"Value\":200"),
            std::string::npos);
  auto url = post("GetUrl", R"({"TournamentId":1,"UserEmail":"ana@example.com"})", token);
  std::smatch match;
  // The address must name loopback with an explicit port. Only the path and query are kept for the
  // requests that follow.
  ASSERT_TRUE(std::regex_search(
      url->body, match,
      std::regex("\"Url\":\"http://127\\.0\\.0\\.1:[0-9]+(/truco/pago\\?[^\"]+)\"")))
      << url->body;
  const std::string target = match[1];
  auto page = client.Get(target.c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<form method=\"post\" action=\"/truco/pago\">"), std::string::npos);
  auto paid = client.Post("/truco/pago", target.substr(target.find('?') + 1),
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->status, 200);
  // Payment has to reach the stored data: the admin tool, reading the same folder, now shows the
  // player in state 2 for tournament 1.
  EXPECT_NE(backend.Admin("users").out.find("torneo 1: estado 2"), std::string::npos);
  // A free tournament and a fee in the thousands are both fees the admin tool takes.
  EXPECT_EQ(
      backend.Admin("tournament create --name Libre --fee 0 --registration-end +1h --start +2h")
          .code,
      0);
  EXPECT_EQ(
      backend.Admin("tournament create --name Cara --fee 125000 --registration-end +1h --start +2h")
          .code,
      0);
  // A negative fee is refused with exit code 2. The listing then shows 125000 with a dot for
  // thousands and a comma for decimals.
  EXPECT_EQ(backend.Admin("tournament create --name Mal --fee -1").code, 2);
  EXPECT_NE(backend.Admin("tournament list").out.find("$125.000,00"), std::string::npos);
}

// A raw connection to the listener, for the limits.
class RawConnection {
 public:
  // Does not throw when the connection fails; callers check connected(). The receive timeout keeps
  // ReadAll from waiting forever on a silent server.
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The server may close while a large request is still being written. MSG_NOSIGNAL turns that
  // into an ignored error instead of a SIGPIPE that would end the test process.
  void Send(const std::string& text) { (void)!::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (or 10 s pass).
  std::string ReadAll() {
    std::string out;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
      out.append(buffer, static_cast<size_t>(got));
    // recv returns 0 only for an orderly close by the peer. A timeout or a reset gives -1, so
    // neither counts as the server hanging up.
    closedByServer_ = got == 0;
    return out;
  }
  bool closedByServer() const { return closedByServer_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByServer_ = false;
};

TEST(BackendProgram, OversizeRequestsAndSlowClientsAreCutOff) {
  RunningBackend backend;
  {
    RawConnection connection(backend.Port());
    ASSERT_TRUE(connection.connected());
    // The declared 100000 bytes exceed the 4096 allowed for a body, so the answer must be 413.
    connection.Send(
        "POST /truco/api/Services/Login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
        std::string(100000, 'a'));
    EXPECT_NE(connection.ReadAll().find("413"), std::string::npos);
  }
  {
    RawConnection connection(backend.Port());
    // A single header of 5000 characters exceeds the 2048 allowed, so the answer must be 431.
    connection.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Relleno: " + std::string(5000, 'b') +
                    "\r\n\r\n");
    EXPECT_NE(connection.ReadAll().find("431"), std::string::npos);
  }
  {
    // Half a request, then silence: the server hangs up after its request time (1 s here).
    RawConnection connection(backend.Port());
    const auto start = Clock::now();
    // Announces ten bytes of body but sends one, leaving the server waiting for the other nine.
    connection.Send(
        "POST /truco/api/Services/Login HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{");
    EXPECT_EQ(connection.ReadAll(), "");
    EXPECT_TRUE(connection.closedByServer());
    // The bound lies well above the server's 1 second and below the socket's own 10 second
    // timeout, so it tells a server that hangs up in time from one that does not.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
  // Still serving.
  EXPECT_EQ(StatusOf(backend.Api("LoginCommand UserEmail=nadie@example.com Password=x")), 600);
}

}  // namespace
