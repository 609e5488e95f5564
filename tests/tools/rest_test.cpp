// The REST command framework: addresses and verbs of commands, and the executor against a real
// HTTP server on the loopback: outcomes, failures, cancelling and the order of delivery.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "tests/tools/Pump.h"
#include "tests/tools/RecordingServer.h"
#include "tools/rest/JsonCodecImpl.h"
#include "tools/rest/RestCommandExecutor.h"
#include "tools/rest/SessionStore.h"

namespace {

using Tools::REST::Commands::Command;
using Tools::REST::Commands::HttpClient;
using Tools::REST::Commands::ICommand;
using Tools::REST::Commands::RestAttribute;
using Tools::REST::Commands::RestCommandExecutor;
using Tools::REST::Commands::RestUriBinder;
using Tools::REST::Commands::Result;
using Tools::REST::Commands::ResultCode;
using truco::testing::PumpUntil;
using truco::testing::PumpUntilIdle;
using truco::testing::RecordingServer;

// The names passed to visit are the JSON keys. Self is a template parameter so that one function
// serves both const records being written and mutable ones being read.
struct Reply {
  int32_t Code = 0;
  std::string Text;
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Code", self.Code);
    visit("Text", self.Text);
  }
};

// Name is used twice: it fills the placeholder in the address and is also written in the body. The
// route starts with a slash on purpose, to test joining it to a base that already ends in one.
struct EchoCommand : ICommand<Reply> {
  static constexpr RestAttribute Rest{"/Echo/{Name}", RestAttribute::POST};
  std::optional<std::string> Name;
  int32_t Number = 0;
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Name", self.Name);
    visit("Number", self.Number);
  }
};

// Covers a repeated placeholder, a non-string field, a route without a leading slash and a verb in
// mixed case.
struct TwoPlaceholders : ICommand<bool> {
  static constexpr RestAttribute Rest{"A/{First}/{Second}/{First}", "Get"};
  std::optional<std::string> First;
  int32_t Second = 0;
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("First", self.First);
    visit("Second", self.Second);
  }
};

// Both placeholders are unusable: Missing matches no visited field and Open has no closing brace.
// Its verb is neither GET nor POST, which the executor test relies on.
struct PutCommand : ICommand<bool> {
  static constexpr RestAttribute Rest{"Put/{Missing}/{Open", "PUT"};
  int32_t Value = 7;
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Value", self.Value);
  }
};

// Declares no Rest member, so asking for its verb exercises the fallback.
struct NoAttribute : ICommand<bool> {
  template <class Self, class Visit>
  static void VisitFields(Self&, Visit&&) {}
};

}  // namespace

// The codec for this file's records (the services library instantiates it for the real ones).
template std::string Tools::REST::Commands::WriteJson<EchoCommand>(const EchoCommand&);
// These instantiations sit outside the unnamed namespace because C++ requires an explicit
// instantiation to appear in a namespace that encloses the template.
template std::string Tools::REST::Commands::WriteJson<PutCommand>(const PutCommand&);
// Answers are read as a whole Result, so there is one reader for each payload type, Reply and
// bool, rather than one for each command.
template bool Tools::REST::Commands::ReadJson<Result<Reply>>(std::string_view, Result<Reply>&,
                                                             std::string&);
template bool Tools::REST::Commands::ReadJson<Result<bool>>(std::string_view, Result<bool>&,
                                                            std::string&);

namespace {

TEST(RestUriBinderTest, TrimsTheBaseAndJoinsTheRouteWithOneSlash) {
  EXPECT_EQ(RestUriBinder("  https://h.example/api \t").baseUri(), "https://h.example/api/");
  EXPECT_EQ(RestUriBinder("https://h.example/api/").baseUri(), "https://h.example/api/");
  EchoCommand echo;
  echo.Name = "x";
  EXPECT_EQ(RestUriBinder(" https://h.example/api ").UriForCommand(echo),
            "https://h.example/api/Echo/x");
}

// An empty value and an absent one differ: "" replaces the placeholder and leaves two slashes
// together, while nullopt leaves the text {First} in the address. Each occurrence of a repeated
// placeholder is filled.
TEST(RestUriBinderTest, FillsPlaceholdersFromFields) {
  const RestUriBinder binder("https://h/");
  struct Case {
    std::optional<std::string> first;
    std::string expected;
  };
  // Values are percent-encoded as UTF-8 bytes, so "ñ" becomes %C3%B1 and a slash becomes %2F,
  // which stops a value from adding path segments. Characters such as @, +, : and parentheses stay
  // as they are. The value "{Second}" has its braces encoded and is not expanded again into 5.
  for (const Case& c : {
           Case{"ana@correo.com", "https://h/A/ana@correo.com/5/ana@correo.com"},
           Case{"", "https://h/A//5/"},
           Case{std::nullopt, "https://h/A/{First}/5/{First}"},
           Case{"a/b?c#d%e ñ",
                "https://h/A/a%2Fb%3Fc%23d%25e%20%C3%B1/5/a%2Fb%3Fc%23d%25e%20%C3%B1"},
           Case{"{Second}", "https://h/A/%7BSecond%7D/5/%7BSecond%7D"},
           Case{"it's+ok:(1)!", "https://h/A/it's+ok:(1)!/5/it's+ok:(1)!"},
       }) {
    TwoPlaceholders command;
    command.First = c.first;
    command.Second = 5;
    EXPECT_EQ(binder.UriForCommand(command), c.expected);
  }
  // A field that does not exist and a "{" without "}" stay as they are.
  EXPECT_EQ(binder.UriForCommand(PutCommand{}), "https://h/Put/{Missing}/{Open");
}

// VerbForCommand returns the verb exactly as the command spells it, or "GET" without an attribute.
// Ignoring case is left to IsGet, which compares the whole word: "gets" and the empty string don't
// match.
TEST(RestUriBinderTest, VerbsAndTheirRequests) {
  EXPECT_EQ(RestUriBinder::VerbForCommand<TwoPlaceholders>(), "Get");
  EXPECT_EQ(RestUriBinder::VerbForCommand<NoAttribute>(), "GET");
  EXPECT_EQ(RestUriBinder::VerbForCommand<PutCommand>(), "PUT");
  for (const char* verb : {"GET", "Get", "get"}) EXPECT_TRUE(RestUriBinder::IsGet(verb)) << verb;
  for (const char* verb : {"POST", "PUT", "", "gets"}) {
    EXPECT_FALSE(RestUriBinder::IsGet(verb)) << verb;
  }
}

// Tests that pass no client of their own share one HttpClient and the scheduler's static state.
// Waiting for idle in TearDown, while the server member still exists, keeps a request from running
// on into the next test.
class ExecutorTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(PumpUntilIdle()); }

  RecordingServer server;
};

// An error reported inside a readable answer is not a transport failure: with HTTP 200 the
// service's own code 607 reaches the callback unchanged, payload included. The key Unknown, which
// Reply doesn't visit, is skipped with its array.
TEST_F(ExecutorTest, PostsTheCommandAndReadsTheAnswer) {
  server.SetAnswer("Echo", 200,
                   R"({"Status":{"Value":607,"Name":"AUTH_ERROR","Description":"clave"},)"
                   R"("Payload":{"Text":"hola","Unknown":[1,2]}})");
  RestCommandExecutor executor(server.BaseUri());
  EchoCommand echo;
  echo.Name = "ana";
  echo.Number = 3;
  std::vector<Result<Reply>> results;
  executor.Execute(echo, [&](Result<Reply> result) { results.push_back(std::move(result)); });
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }));
  // Waiting on after the first result gives a second, wrong delivery the chance to happen before
  // the count is checked.
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status.Value, ResultCode::AUTH_ERROR);
  EXPECT_EQ(results[0].Status.Name, "AUTH_ERROR");
  EXPECT_EQ(results[0].Status.Description, "clave");
  ASSERT_TRUE(results[0].Payload);
  EXPECT_EQ(results[0].Payload->Text, "hola");
  EXPECT_EQ(results[0].Payload->Code, 0);  // absent: default

  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/truco/api/Services/Echo/ana");
  // The body is compact JSON with the keys in the order VisitFields visits them.
  EXPECT_EQ(received[0].body, R"({"Name":"ana","Number":3})");
  EXPECT_EQ(received[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(received[0].Header("Accept"), "application/json");
}

TEST_F(ExecutorTest, FailuresGiveMinusOneExactlyOnceAndTheExecutorGoesOn) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* expectedName;
  };
  // The first body is readable and claims 200, yet the HTTP status wins and its status line
  // becomes the name. The other cases arrive with HTTP 200 and fail while being read: a string
  // "200" is not accepted for the integer Value, and an empty body is no object.
  const Case cases[] = {
      {"HTTP error", 500, R"({"Status":{"Value":200},"Payload":{}})",
       "HTTP/1.1 500 Internal Server Error"},
      {"not JSON", 200, "<html>oops</html>", RestCommandExecutor::kUnreadableAnswer},
      {"not an object", 200, "[1,2]", RestCommandExecutor::kUnreadableAnswer},
      {"wrong type", 200, R"({"Status":{"Value":"200"}})", RestCommandExecutor::kUnreadableAnswer},
      {"empty body", 200, "", RestCommandExecutor::kUnreadableAnswer},
  };
  // One executor serves the whole table, so each case after the first also shows that the previous
  // failure left it working.
  RestCommandExecutor executor(server.BaseUri());
  for (const Case& c : cases) {
    server.SetAnswer("Echo", c.status, c.body);
    int calls = 0;
    Result<Reply> last;
    truco::log::Capture log;
    executor.Execute(EchoCommand{}, [&](Result<Reply> result) {
      ++calls;
      last = std::move(result);
    });
    // Waits for idle rather than for the first call, so that the count below would reveal a
    // repeated callback.
    ASSERT_TRUE(PumpUntilIdle()) << c.name;
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(last.Status.Value, -1) << c.name;
    EXPECT_EQ(last.Status.Name, c.expectedName) << c.name;
    EXPECT_FALSE(last.Payload) << c.name;
    // Two of the bodies contain the word Status, which makes it a usable marker for answer text
    // that leaked into the log.
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find("Status"), std::string::npos) << "a body reached the log: " << line;
    }
  }
}

TEST_F(ExecutorTest, ServerDownGivesTheTransportErrorAndTheExecutorStaysUsable) {
  // Starting a server and stopping it yields an address with a real port on which nothing listens
  // any more.
  RecordingServer down;
  const std::string downBase = down.BaseUri();
  down.Stop();
  RestCommandExecutor executor(downBase);
  std::vector<Result<Reply>> results;
  truco::log::Capture log;
  executor.Execute(EchoCommand{}, [&](Result<Reply> result) { results.push_back(result); });
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status.Value, -1);
  // Leaves out the first letter so that both "Connect" and "connect" match the library's message.
  EXPECT_NE(results[0].Status.Name.find("onnect"), std::string::npos) << results[0].Status.Name;
  // A transport failure has no service description to offer, so the same text fills both fields.
  EXPECT_EQ(results[0].Status.Name, results[0].Status.Description);
  ASSERT_EQ(log.lines().size(), 1u);
  // The line carries the route template without its leading slash, followed by the result value.
  EXPECT_TRUE(log.lines()[0].starts_with("RestCommandExecutor: POST Echo/{Name} Valor: -1"))
      << log.lines()[0];

  server.SetAnswer("Echo", 200, R"({"Status":{"Value":200},"Payload":{"Code":1}})");
  // The address lives in UriBinder, so replacing it redirects the same executor to the running
  // server; no new executor is needed after a failure.
  executor.UriBinder = RestUriBinder(server.BaseUri());
  executor.Execute(EchoCommand{}, [&](Result<Reply> result) { results.push_back(result); });
  ASSERT_TRUE(PumpUntilIdle());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].Status.Value, 200);
}

// Doesn't use the fixture because it needs a server with its own certificate; it therefore has to
// wait for idle itself at the end.
TEST(ExecutorTlsTest, AnUntrustedCertificateIsRefused) {
  RecordingServer secure(TRUCO_TEST_DATA "/self_signed_cert.pem",
                         TRUCO_TEST_DATA "/self_signed_key.pem");
  ASSERT_TRUE(secure.running());
  ASSERT_TRUE(secure.BaseUri().starts_with("https://"));
  // No client is passed, so nothing here has been told to accept the self-signed certificate.
  RestCommandExecutor executor(secure.BaseUri());
  std::optional<Result<Reply>> result;
  truco::log::Capture log;
  executor.Execute(EchoCommand{}, [&](Result<Reply> r) { result = std::move(r); });
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->Status.Value, -1);
  EXPECT_NE(result->Status.Name.find("certificate"), std::string::npos) << result->Status.Name;
  // The connection fails during the TLS handshake, before any HTTP request could be answered.
  EXPECT_EQ(secure.AnsweredCount(), 0u);
  ASSERT_TRUE(PumpUntilIdle());
}

TEST_F(ExecutorTest, ASlowAnswerTimesOutWithMinusOne) {
  // A held server takes the request but keeps its answer back, so only the time-out can finish it.
  server.Hold();
  truco::log::Capture log;
  RestCommandExecutor executor(server.BaseUri());
  // The time-out belongs to the executor and applies to the commands it executes afterwards.
  executor.SetTimeout(std::chrono::milliseconds(150));
  std::optional<Result<Reply>> result;
  executor.Execute(EchoCommand{}, [&](Result<Reply> r) { result = std::move(r); });
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->Status.Value, -1);
  EXPECT_NE(result->Status.Name.find("timed out"), std::string::npos) << result->Status.Name;
  // Lets the held answer go before TearDown waits for idle and the server is destroyed.
  server.Release();
}

// A redirect is never followed: the body (a password) would go to a host or a scheme nobody
// chose. Here an HTTPS backend points to plain HTTP on another port.
TEST(ExecutorRedirectTest, ARedirectFailsAndTheBodyGoesNowhereElse) {
  RecordingServer secure(TRUCO_TEST_DATA "/self_signed_cert.pem",
                         TRUCO_TEST_DATA "/self_signed_key.pem");
  RecordingServer elsewhere;
  HttpClient::Options options;
  // Accepting this certificate lets the handshake succeed, so the failure observed below comes
  // from the redirect and not from TLS.
  options.trustedCertificates = TRUCO_TEST_DATA "/self_signed_cert.pem";
  const auto client = std::make_shared<HttpClient>(options);
  RestCommandExecutor executor(secure.BaseUri(), client);
  size_t sent = 0;
  // The codes differ in what a following client would do: 307 and 308 repeat the method and the
  // body, while 303 switches to GET. None of them may be followed.
  for (int status : {301, 302, 303, 307, 308}) {
    RecordingServer::Answer redirect{status, "", {}};
    // The target repeats the secret in its path, so even a follow-up GET without a body would
    // reach the other server and be counted.
    redirect.headers.emplace("Location", elsewhere.BaseUri() + "Echo/secreto99");
    secure.SetAnswer("Echo", redirect);
    EchoCommand login;
    login.Name = "secreto99";
    std::optional<Result<Reply>> result;
    truco::log::Capture log;
    executor.Execute(login, [&](Result<Reply> r) { result = std::move(r); });
    // This client is not the shared one, so it has to be named for the wait to cover its requests.
    ASSERT_TRUE(PumpUntilIdle(std::chrono::seconds(10), client)) << status;
    ++sent;
    ASSERT_TRUE(result.has_value()) << status;
    EXPECT_EQ(result->Status.Value, -1) << status;
    EXPECT_EQ(result->Status.Name, "Respuesta no válida: el servidor pidió una redirección (HTTP " +
                                       std::to_string(status) + "), que no se sigue");
    EXPECT_FALSE(result->Payload) << status;
    // The count grows by exactly one each round, which rules out both a retry and a request that
    // never left.
    EXPECT_EQ(secure.ReceivedCount(), sent) << "the trusted backend was reached";
    EXPECT_EQ(elsewhere.ReceivedCount(), 0u) << status;
  }
}

// An answer body past the client's limit (4 MiB) fails the request without reading the rest,
// whether its length is announced or it never ends.
TEST_F(ExecutorTest, ABodyOverTheLimitFailsWithoutBeingReadWhole) {
  struct Case {
    const char* name;
    RecordingServer::Stream stream;
  };
  // A totalBytes of zero makes a stream without end. The other stream is 100 << 20 bytes, 25 times
  // the limit.
  const Case cases[] = {
      {"big", {.totalBytes = size_t{100} << 20}},
      {"endless", {.totalBytes = 0}},
  };
  RestCommandExecutor executor(server.BaseUri());
  for (const Case& c : cases) {
    // Each stream gets its own path under Echo, and the command's Name selects it through the
    // placeholder.
    server.SetStreamAnswer(std::string("Echo/") + c.name, c.stream);
    EchoCommand echo;
    echo.Name = c.name;
    std::optional<Result<Reply>> result;
    executor.Execute(echo, [&](Result<Reply> r) { result = std::move(r); });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); })) << c.name;
    EXPECT_EQ(result->Status.Value, -1) << c.name;
    EXPECT_EQ(result->Status.Name, "Respuesta no válida: el servidor envió más de 4 MiB") << c.name;
  }
  // What the server managed to write before the client hung up: far from 100 MiB.
  EXPECT_LT(server.StreamedBytes(), size_t{40} << 20);
}

// A body that trickles in never trips the no-progress limit; the client's overall deadline ends
// it. A request's own time-out replaces that deadline, also when it is longer.
TEST_F(ExecutorTest, ADripEndsAtTheDeadlineUnlessTheRequestAllowsMore) {
  HttpClient::Options options;
  // Kept short so that the endless drip ends quickly; the slow answer further down is built to
  // last longer than this.
  options.deadline = std::chrono::milliseconds(300);
  const auto client = std::make_shared<HttpClient>(options);
  // One byte every 40 ms counts as steady progress, and a total of zero means it never finishes.
  // By 300 ms only about seven bytes have arrived.
  server.SetStreamAnswer(
      "Echo/drip", {.totalBytes = 0, .pieceBytes = 1, .interval = std::chrono::milliseconds(40)});
  server.SetStreamAnswer(
      "Echo/slow", {.totalBytes = 12, .pieceBytes = 1, .interval = std::chrono::milliseconds(50)});
  RestCommandExecutor executor(server.BaseUri(), client);
  EchoCommand echo;
  echo.Name = "drip";
  std::optional<Result<Reply>> result;
  executor.Execute(echo, [&](Result<Reply> r) { result = std::move(r); });
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, std::chrono::seconds(10), client));
  EXPECT_EQ(result->Status.Value, -1);
  EXPECT_NE(result->Status.Name.find("timed out"), std::string::npos) << result->Status.Name;

  // Set on the executor, this replaces the client's 300 ms for the next command, though both go
  // through the same client.
  executor.SetTimeout(std::chrono::seconds(10));
  echo.Name = "slow";  // about 0.6 s: past the client's deadline, within the request's
  // Without the reset, the old result would satisfy the wait at once and the test would check the
  // drip's answer again.
  result.reset();
  executor.Execute(echo, [&](Result<Reply> r) { result = std::move(r); });
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, std::chrono::seconds(10), client));
  // The unreadable-answer text is the proof wanted here: the whole body arrived and only then
  // failed as JSON. A request cut off early would say "timed out".
  EXPECT_EQ(result->Status.Name, RestCommandExecutor::kUnreadableAnswer);  // twelve blanks
  EXPECT_TRUE(PumpUntilIdle(std::chrono::seconds(10), client));
}

// Talks to HttpClient directly, because a command's Result doesn't expose the response headers.
TEST_F(ExecutorTest, TheFinalAnswersHeadersAreKept) {
  RecordingServer::Answer answer{200, RecordingServer::kOkBody, {}};
  answer.headers.emplace("X-Sesion", "  abc123 ");
  server.SetAnswer("Echo", answer);
  Tools::REST::Commands::HttpRequest request;
  request.url = server.BaseUri() + "Echo/x";
  const auto operation = HttpClient::Shared()->Send(request);
  ASSERT_TRUE(PumpUntil([&] { return operation->IsDone(); }));
  const auto& response = operation->Response();
  EXPECT_FALSE(response.failed) << response.errorText;
  // The server sent "X-Sesion", so finding it in lower case shows that lookup ignores case.
  // Surrounding blanks are removed from the value, and a header that is absent gives a null
  // pointer, as for Location below.
  ASSERT_NE(response.Header("x-sesion"), nullptr);
  EXPECT_EQ(*response.Header("x-sesion"), "abc123");
  ASSERT_NE(response.Header("Content-Type"), nullptr);
  EXPECT_EQ(*response.Header("Content-Type"), "application/json");
  EXPECT_EQ(response.Header("Location"), nullptr);
}

TEST_F(ExecutorTest, ASessionHandedOutTravelsWithEveryLaterCommand) {
  Tools::REST::Commands::SetSessionStore(nullptr);  // a fresh store for the run
  RestCommandExecutor executor(server.BaseUri());
  // Sends one command whose answer hands out the given token, or none for nullptr. It waits for
  // the callback before returning, which keeps the four requests in order and the captured local
  // alive.
  auto send = [&](const char* token) {
    RecordingServer::Answer answer{200, RecordingServer::kOkBody, {}};
    if (token) answer.headers.emplace("X-Truco-Session", token);
    server.SetAnswer("Echo", answer);
    bool done = false;
    executor.Execute(EchoCommand{}, [&](Result<Reply>) { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
  };
  send("tok_EN-123");       // the first request had none and gets one
  send(nullptr);            // sent with it; the answer brings none: it stays
  send("no es un token!");  // not a token: ignored, the kept one stays
  send(nullptr);
  const auto received = server.received();
  ASSERT_EQ(received.size(), 4u);
  // The token is handed out in X-Truco-Session but travels back as a Bearer value in
  // Authorization. The first request left before any token existed.
  EXPECT_FALSE(received[0].HasHeader("Authorization"));
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(received[i].Header("Authorization"), "Bearer tok_EN-123") << i;
  }
  // The store is shared by the whole process, so the token must be dropped here or later tests
  // would send it too.
  Tools::REST::Commands::SetSessionStore(nullptr);
}

// No answer is set, so the server's default one is read: status 200 with the payload true. Second
// is left at 0 and still fills its placeholder, giving A/x/0/x.
TEST_F(ExecutorTest, GetSendsNoBodyAndNoContentType) {
  RestCommandExecutor executor(server.BaseUri());
  TwoPlaceholders command;
  command.First = "x";
  bool done = false;
  executor.Execute(command, [&](Result<bool> result) {
    done = true;
    EXPECT_EQ(result.Status.Value, 200);
    EXPECT_EQ(result.Payload, true);
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  // The command spells its verb "Get", but the request line carries the upper-case form.
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/truco/api/Services/A/x/0/x");
  EXPECT_EQ(received[0].body, "");
  EXPECT_FALSE(received[0].HasHeader("Content-Type"));
  EXPECT_FALSE(received[0].HasHeader("Content-Length"));
  EXPECT_EQ(received[0].Header("Accept"), "application/json");

  // Any other verb is a POST with a JSON body.
  done = false;
  // PutCommand declares "PUT", which IsGet rejects; the verb on the wire is then POST, not the
  // declared one.
  executor.Execute(PutCommand{}, [&](Result<bool>) { done = true; });
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(server.received().back().method, "POST");
  EXPECT_EQ(server.received().back().body, R"({"Value":7})");
}

// Cancelling doesn't abort the request. It sets a state on the executor that is looked at when a
// result is due, and the next Execute clears it.
TEST_F(ExecutorTest, CancelDropsTheAnswerUntilTheNextExecute) {
  RestCommandExecutor executor(server.BaseUri());
  int calls = 0;
  executor.Execute(EchoCommand{}, [&](Result<Reply>) { ++calls; });
  executor.Cancel();
  EXPECT_TRUE(executor.IsCancelled());
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.AnsweredCount(), 1u);  // the request itself went out

  // Execute A, Cancel, Execute B before A completes: both are delivered.
  std::vector<std::string> delivered;
  // The state belongs to the executor, not to a single request: B's Execute clears it while A is
  // still pending, so A's result is delivered as well. A caller that must ignore A has to tell the
  // results apart itself.
  executor.Execute(EchoCommand{}, [&](Result<Reply>) { delivered.push_back("A"); });
  executor.Cancel();
  executor.Execute(EchoCommand{}, [&](Result<Reply>) { delivered.push_back("B"); });
  EXPECT_FALSE(executor.IsCancelled());
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_EQ(delivered, (std::vector<std::string>{"A", "B"}));
}

TEST_F(ExecutorTest, AnExecutorThatGoesAwayGetsNoCallback) {
  int calls = 0;
  {
    // The inner scope destroys the executor while its request is pending. The request still
    // completes at the server, but its callback is dropped, so a callback may capture objects that
    // die together with the executor.
    RestCommandExecutor executor(server.BaseUri());
    executor.Execute(EchoCommand{}, [&](Result<Reply>) { ++calls; });
  }
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_EQ(server.AnsweredCount(), 1u);
  EXPECT_EQ(calls, 0);
}

// Two executors share one client, which has a single request in flight at a time. The order is: A
// is answered, B is sent and answered, then both callbacks run, A first.
TEST_F(ExecutorTest, BackToBackCommandsAreSentAndDeliveredInRotation) {
  RestCommandExecutor first(server.BaseUri());
  RestCommandExecutor second(server.BaseUri());
  std::vector<std::string> events;
  // Holding the answers freezes the run with A on the wire, which makes the state between both
  // requests observable.
  server.Hold();
  EchoCommand a;
  a.Name = "A";
  EchoCommand b;
  b.Name = "B";
  first.Execute(a, [&](Result<Reply>) {
    events.push_back("callback A");
    // The second request has completed by the time the first result is delivered.
    EXPECT_EQ(server.AnsweredCount(), 2u);
    // Nothing is left in flight at this point either: B is finished and merely waits for its turn
    // to be delivered.
    EXPECT_EQ(HttpClient::Shared()->InFlight(), 0u);
  });
  second.Execute(b, [&](Result<Reply>) { events.push_back("callback B"); });

  // Waits until A has really reached the server; otherwise the frames below might pass before
  // anything was sent.
  ASSERT_TRUE(PumpUntil([&] { return server.ReceivedCount() == 1; }));
  // Ten frames give B ample opportunity to leave early, so the count of one afterwards means it is
  // being kept back.
  for (int frame = 0; frame < 10; ++frame) Tools::Concurrency::EngineThreading::Update(0.016);
  // B is not sent while A waits for its answer.
  EXPECT_EQ(HttpClient::Shared()->InFlight(), 1u);
  EXPECT_EQ(server.ReceivedCount(), 1u);
  server.Release();
  // Waits for both callbacks before the function ends, since they capture its locals by reference.
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"callback A", "callback B"}));
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].target, "/truco/api/Services/Echo/A");
  EXPECT_EQ(received[1].target, "/truco/api/Services/Echo/B");
}

// Callbacks run inside a scheduled routine. An exception from one ends that routine alone; the
// scheduler logs its message and goes on with the routine of the second request.
TEST_F(ExecutorTest, AFailingCallbackIsReportedAndLaterRequestsGoOn) {
  RestCommandExecutor executor(server.BaseUri());
  bool secondDelivered = false;
  truco::log::Capture log;
  executor.Execute(EchoCommand{}, [](Result<Reply>) { throw std::runtime_error("pantalla rota"); });
  executor.Execute(EchoCommand{}, [&](Result<Reply>) { secondDelivered = true; });
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_TRUE(secondDelivered);
  // Exactly one line: the failure is reported once, and the request that succeeded logs nothing.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "EngineThreading: una rutina falló y se descartó: pantalla rota");
}

// With nobody to receive the result, Execute does nothing at all, even for a command such as this
// POST.
TEST_F(ExecutorTest, AnEmptyCallbackSendsNothing) {
  RestCommandExecutor executor(server.BaseUri());
  executor.Execute(EchoCommand{}, nullptr);
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_EQ(server.ReceivedCount(), 0u);
}

}  // namespace
