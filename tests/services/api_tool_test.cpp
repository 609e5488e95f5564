// truco-api: the command table, usage errors, and commands sent to a loopback server, in
// process and through the program itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/truco_api/ApiTool.h"
#include "tests/tools/Pump.h"
#include "tests/tools/RecordingServer.h"

namespace {

using truco::testing::RecordingServer;

// truco-api keeps its session in the data folder's credential store, which without --data-dir is
// $XDG_DATA_HOME/truco: point that at a folder of this process, never the user's home.
class PrivateDataHome : public ::testing::Environment {
 public:
  // The process id keeps two runs at the same time out of each other's folder. The path is rebuilt
  // on each call and stays the same within one process. A child process has another id, but it
  // inherits XDG_DATA_HOME and so uses this same folder.
  static std::filesystem::path Folder() {
    return std::filesystem::temp_directory_path() /
           ("truco-api-test-" + std::to_string(::getpid()));
  }
  void SetUp() override {
    // An earlier process may have had the same id and left its folder behind, so the run starts by
    // clearing it. A missing folder is no error for remove_all.
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    ::setenv("XDG_DATA_HOME", Folder().c_str(), 1);
  }
  void TearDown() override {
    // The overload that takes an error code keeps a failed cleanup from throwing after the tests
    // have finished.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
};
// The initializer runs before main, so the environment is registered before the first test starts.
// GoogleTest takes ownership and deletes the object; the pointer itself is never read, hence the
// attribute.
[[maybe_unused]] ::testing::Environment* const kDataHome =
    ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// Calls the tool's entry point directly, with string streams in place of the standard ones, so a
// test can check the exit code and each stream separately.
ToolRun RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = truco::api::RunApiTool(arguments, out, err);
  return ToolRun{code, out.str(), err.str()};
}

TEST(ApiToolTest, ListsEveryCommandWithRouteVerbAndFieldsInOrder) {
  const ToolRun run = RunTool({"--list"});
  EXPECT_EQ(run.code, 0);
  int lines = 0;
  // The comparison adds 0 or 1, so this counts line ends: one for each of the 15 commands, which
  // means the last line needs its own newline too.
  for (char c : run.out) lines += c == '\n';
  EXPECT_EQ(lines, 15);
  // The expected text runs up to the newline, so an extra field at the end of the line would fail
  // the check as well as a missing or reordered one.
  EXPECT_NE(run.out.find("StartGameCommand  POST  StartGame  PlayerAEmail (string), PlayerBEmail "
                         "(string), TournamentId (int32), SubTournamentId (int32)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("GetPlayerStatesCommand  GET  GetPlayerStates/{UserEmail}  UserEmail "
                         "(string)\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("CreateUserCommand  POST  CreateUser  User (PlayerUserDTO)\n"),
            std::string::npos);
}

TEST(ApiToolTest, UsageErrorsExitWithTwoAndNeverShowThePassword) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each case is wrong in one way and names the text its message must contain. The number
  // 2147483648 is one above the largest int32, so it is refused for its range, while "doce" is
  // refused for not being a number. Two cases carry a password, one of them as a JSON number, to
  // see whether the message repeats the value it rejects.
  const std::vector<Case> cases = {
      {{}, "falta el comando"},
      {{"PlayCommand"}, "comando desconocido: PlayCommand"},
      {{"LoginCommand", "Clave=x"}, "campo desconocido para LoginCommand: Clave"},
      {{"GetUrlCommand", "TournamentId=doce"}, "valor no válido para TournamentId (int32)"},
      {{"GetUrlCommand", "TournamentId=2147483648"}, "un número entero de 32 bits"},
      {{"EndGameCommand", "NobodyWon=si"}, "valor no válido para NobodyWon (bool)"},
      {{"LoginCommand", "--json", R"({"Password":12345678})"},
       "\"Password\": se esperaba un texto"},
      {{"EditUserCommand", R"(User={"Email":"a","Clave":"secreto99"})"},
       "campo desconocido: User.Clave"},
      {{"CreateUserCommand", "User=[1"}, "valor no válido para User (PlayerUserDTO)"},
      {{"LoginCommand", "--json", "[]"}, "--json espera un objeto JSON"},
      {{"--timeout", "0", "LoginCommand"}, "--timeout espera"},
      {{"--verbose", "LoginCommand"}, "opción desconocida --verbose"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Both secrets are looked for in every case, so a new case can reuse either one without
    // another check.
    EXPECT_EQ(run.err.find("secreto99"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("12345678"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

class ApiToolServerTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before the fixture's members are destroyed, so the server is still alive
  // while pending work drains.
  void TearDown() override { EXPECT_TRUE(truco::testing::PumpUntilIdle()); }
  RecordingServer server;
};

TEST_F(ApiToolServerTest, SendsTheCommandAndPrintsTheResultAsOneLine) {
  // The answer itself carries a password, so the masking of printed results is tested and not just
  // that of the arguments.
  server.SetAnswer(
      "Login", 200,
      R"({"Status":{"Value":200,"Name":"OK","Description":""},"Payload":{"User":{"Id":41,"Password":"secreto99","Nick":"ana"}}})");
  const ToolRun run = RunTool({"--base", server.BaseUri(), "LoginCommand",
                               "UserEmail=ana@correo.com", "Password=secreto99"});
  EXPECT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(server.ReceivedCount(), 1u);
  // The request must hold the real password; the mask applies to what is printed, not to what is
  // sent.
  EXPECT_EQ(server.received()[0].body, R"({"UserEmail":"ana@correo.com","Password":"secreto99"})");
  EXPECT_EQ(run.out.find("secreto99"), std::string::npos) << run.out;
  // The first newline has to be the last character, which means exactly one line. The prefix check
  // that follows rules out empty output, where both sides would be npos.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
  // The answer has no Email, yet the output shows an empty one: the result is read into records
  // and written again, so fields left out appear with their defaults.
  EXPECT_TRUE(run.out.starts_with(
      R"({"Status":{"Value":200,"Name":"OK","Description":""},"Payload":{"User":{"Id":41,"Email":"","Password":"********",)"))
      << run.out;
  EXPECT_NE(run.out.find(R"("Nick":"ana","Avatar":0,)"), std::string::npos);
  // Without --data-dir the credential store is the data folder's, under $XDG_DATA_HOME.
  EXPECT_TRUE(std::filesystem::is_directory(PrivateDataHome::Folder() / "truco"));
}

TEST_F(ApiToolServerTest, AnyOtherStatusExitsWithOne) {
  // The HTTP status is 200 and only the Status value inside the body is 607, so the exit code has
  // to come from the body.
  server.SetAnswer("GetPlayerStates", 200,
                   R"({"Status":{"Value":607,"Name":"AUTH_ERROR","Description":"no"}})");
  const ToolRun run = RunTool({"--base", server.BaseUri(), "GetPlayerStatesCommand", "--json",
                               R"({"UserEmail":"a/b@correo.com"})"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out,
            R"({"Status":{"Value":607,"Name":"AUTH_ERROR","Description":"no"},"Payload":null})"
            "\n");
  ASSERT_EQ(server.ReceivedCount(), 1u);
  // The slash in the address becomes %2F so that it stays within one path segment; the @ is left
  // as it is.
  EXPECT_EQ(server.received()[0].target, "/truco/api/Services/GetPlayerStates/a%2Fb@correo.com");
  EXPECT_EQ(server.received()[0].method, "GET");
}

TEST_F(ApiToolServerTest, ARedirectIsAFailedCommandAndThePasswordStaysHere) {
  RecordingServer elsewhere;
  // A 307 asks the client to repeat the same method and body at the new address, so following it
  // would hand the password to the second server.
  RecordingServer::Answer redirect{307, "", {}};
  redirect.headers.emplace("Location", elsewhere.BaseUri() + "Login");
  server.SetAnswer("Login", redirect);
  const ToolRun run = RunTool({"--base", server.BaseUri(), "LoginCommand",
                               "UserEmail=ana@correo.com", "Password=secreto99"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find(R"({"Status":{"Value":-1,"Name":"Respuesta no válida: el servidor )"
                         R"(pidió una redirección (HTTP 307), que no se sigue")"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(server.ReceivedCount(), 1u);
  EXPECT_EQ(elsewhere.ReceivedCount(), 0u);
}

TEST_F(ApiToolServerTest, TheTimeoutFlagEndsASlowDrip) {
  // One byte arrives every 40 ms, well inside the 0.3 s limit. A limit on silence alone would keep
  // being renewed; a limit on the whole exchange ends after about seven pieces.
  server.SetStreamAnswer(
      "Login", {.totalBytes = 0, .pieceBytes = 1, .interval = std::chrono::milliseconds(40)});
  const ToolRun run =
      RunTool({"--base", server.BaseUri(), "--timeout", "0.3", "LoginCommand", "UserEmail=a@x"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("timed out"), std::string::npos) << run.out;
}

TEST_F(ApiToolServerTest, TheProgramItself) {
  server.SetAnswer("StartGame", 200,
                   R"({"Status":{"Value":200,"Name":"OK"},"Payload":{"Game":{"Id":40}}})");
  // The shell merges the error stream into the output, so a failure message shows up in the
  // assertions. It also means that anything printed there before the result would break the prefix
  // check below.
  const std::string command = std::string(TRUCO_API_BINARY) + " --base " + server.BaseUri() +
                              " StartGameCommand PlayerAEmail=a@x PlayerBEmail=b@x "
                              "TournamentId=12 SubTournamentId=3 2>&1";
  // The test blocks in fread until the program exits and pumps nothing meanwhile, so the server
  // has to answer on its own.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (size_t read = fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, read);
  // pclose waits for the child and returns a wait status, not an exit code. WEXITSTATUS has a
  // meaning only once WIFEXITED holds, hence the ASSERT in between.
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_TRUE(out.starts_with(
      R"({"Status":{"Value":200,"Name":"OK","Description":""},"Payload":{"Game":{"Id":40,)"))
      << out;
  ASSERT_EQ(server.ReceivedCount(), 1u);
  // The two ids were typed as text but go out as bare JSON numbers, following the field types in
  // the command table.
  EXPECT_EQ(server.received()[0].body,
            R"({"PlayerAEmail":"a@x","PlayerBEmail":"b@x","TournamentId":12,"SubTournamentId":3})");
}

}  // namespace
