// Every backend command on the wire, against a loopback server: address, verb, headers and the
// exact body bytes; and the answers read into their payload records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "services/Commands.h"
#include "tests/tools/Pump.h"
#include "tests/tools/RecordingServer.h"
#include "tools/rest/RestCommandExecutor.h"

namespace {

using Tools::REST::Commands::RestCommandExecutor;
using Tools::REST::Commands::Result;
using truco::testing::PumpUntil;
using truco::testing::PumpUntilIdle;
using truco::testing::RecordingServer;

// The contact record as both user commands must send it. It mirrors the values set in
// SamplePlayer, with the unset fields written out as defaults, so a change to either needs the
// same change in the other.
const std::string kContact =
    R"({"Id":0,"Country":"","Province":"Santa Fe","City":"Rosario","Street":"","AddressNumber":0,"PhoneNumber":"341"})";

// Fills only some of the fields, so the bodies built from it also show how untouched fields are
// written. The birth date is set on purpose: one command sends it and another leaves it out.
Model::PlayerUser SamplePlayer() {
  Model::PlayerUser player;
  player.Email = "ana@correo.com";
  player.Name = "Perez, Ana";
  player.DNI = 30111222;
  player.ContactInformation.Province = "Santa Fe";
  player.ContactInformation.City = "Rosario";
  player.ContactInformation.PhoneNumber = "341";
  player.BirthDate = Model::DateTime::FromCivil(1990, 7, 9).value();
  player.Nick = "ana";
  player.Avatar = 2;
  return player;
}

// One request to make and what the server should see of it. The name serves only to identify the
// case when a check fails.
struct WireCase {
  std::string name;
  // Hides the concrete command type, so commands with different payloads fit in one vector. The
  // flag is set once the answer has reached the callback.
  std::function<void(RestCommandExecutor&, bool& delivered)> send;
  std::string method;
  std::string target;
  std::string body;  // empty for a GET
};

// Wraps a command of type C into a WireCase. The command is copied into the closure, so it lives
// as long as the case does, and the short route is completed with the server's services path.
template <class C>
WireCase Case(std::string name, C command, std::string method, std::string route,
              std::string body) {
  return WireCase{std::move(name),
                  [command](RestCommandExecutor& executor, bool& delivered) {
                    // The generic parameter accepts whatever Result type the command yields. The
                    // flag is captured by reference, so the caller must keep it alive until the
                    // callback has run.
                    executor.Execute(command, [&delivered](auto) { delivered = true; });
                  },
                  std::move(method), std::string(RecordingServer::kServicesPath) + route,
                  std::move(body)};
}

TEST(CommandsOnTheWireTest, AddressVerbHeadersAndBodyOfEachCommand) {
  using namespace Services::Commands;
  Model::PlayerUser player = SamplePlayer();
  // Password, active flag and activation code are set on this copy alone, so the CreateUser body
  // shows them filled while EditUser, sent from the plain player, shows them at their defaults.
  Model::PlayerUser withPassword = player;
  withPassword.Password = "clave";
  withPassword.IsActive = true;
  withPassword.ActivationCode = "Ab3xY9";
  // Derived from the calendar date, so this table checks that ticks are sent, while their exact
  // value is checked by the date tests.
  const std::string birthTicks =
      std::to_string(Model::DateTime::FromCivil(1990, 7, 9)->TicksValue());
  // The user's JSON is split at the point where BirthDate would stand. EditUser joins the two
  // halves with a comma, which proves the date is left out, whereas the transfer object in
  // CreateUser writes it as ticks between the same neighbours.
  const std::string userFields =
      R"("Id":0,"Email":"ana@correo.com","Password":"","Name":"Perez, Ana","DNI":30111222,"ContactInformation":)" +
      kContact;
  // Ends with the brace that closes the user object; the case that uses it adds just the outer
  // one.
  const std::string tailFields =
      R"("Gender":"","IsActive":false,"ActivationCode":"","Nick":"ana","Avatar":2,"CantPlayedGames":0,"CantVictories":0})";

  // The expected bodies are compared byte for byte, so field order and spacing count. For a path
  // parameter, empty and unset differ: an empty address leaves nothing after the slash, while an
  // unset one leaves the placeholder {UserEmail} in the path. In a body, unset text fields are
  // written as empty strings. The address with a slash and a question mark checks that neither can
  // end the path segment early.
  const std::vector<WireCase> cases = {
      Case(
          "StartGame", StartGameCommand("ana@correo.com", "beto@correo.com", 12, 3), "POST",
          "StartGame",
          R"({"PlayerAEmail":"ana@correo.com","PlayerBEmail":"beto@correo.com","TournamentId":12,"SubTournamentId":3})"),
      Case(
          "CreateUser", CreateUserCommand(Model::DTOs::PlayerUserDTO::FromPlayerUser(withPassword)),
          "POST", "CreateUser",
          R"({"User":{"Id":0,"Email":"ana@correo.com","Password":"clave","Name":"Perez, Ana","DNI":30111222,"ContactInformation":)" +
              kContact + R"(,"BirthDate":)" + birthTicks +
              R"(,"Gender":"","IsActive":true,"ActivationCode":"Ab3xY9","Nick":"ana","Avatar":2,"CantPlayedGames":0,"CantVictories":0}})"),
      Case("EditUser without birth date", EditUserCommand(player), "POST", "EditUser",
           R"({"User":{)" + userFields + "," + tailFields + "}"),
      Case("GetAvailableTournaments", GetAvailableTournamentsCommand("ana@correo.com"), "GET",
           "GetAvailableTournaments/ana@correo.com", ""),
      Case("GetPlayerStates encoded", GetPlayerStatesCommand("a/b?c@correo.com"), "GET",
           "GetPlayerStates/a%2Fb%3Fc@correo.com", ""),
      Case("GetPlayerStates empty", GetPlayerStatesCommand(""), "GET", "GetPlayerStates/", ""),
      Case("GetPlayerStates unset", GetPlayerStatesCommand(), "GET", "GetPlayerStates/{UserEmail}",
           ""),
      Case("GetUrl", GetUrlCommand(12, "ana@correo.com"), "POST", "GetUrl",
           R"({"TournamentId":12,"UserEmail":"ana@correo.com"})"),
      Case("GetUserByEmail", GetUserByEmailCommand("ana@correo.com"), "GET",
           "GetUserByEmail/ana@correo.com", ""),
      Case("ActivateUser", ActivateUserCommand("ana@correo.com", "Ab3xY9"), "POST", "ActivateUser",
           R"({"UserEmail":"ana@correo.com","Code":"Ab3xY9"})"),
      Case("DisqualifyPlayer", DisqualifyPlayerCommand("ana@correo.com", 12), "POST",
           "DisqualifyPlayer", R"({"PlayerEmail":"ana@correo.com","TournamentId":12})"),
      Case(
          "EndGame", EndGameCommand(12, 40, "ana@correo.com", "beto@correo.com", false), "POST",
          "EndGame",
          R"({"TournamentId":12,"GameId":40,"WinnerEmail":"ana@correo.com","LoserEmail":"beto@correo.com","NobodyWon":false})"),
      Case("EnrollPlayer", EnrollPlayerCommand(12, "ana@correo.com"), "POST", "EnrollPlayer",
           R"({"TournamentId":12,"UserEmail":"ana@correo.com"})"),
      Case("Login", LoginCommand("ana@correo.com", "clave \"ñ\""), "POST", "Login",
           R"({"UserEmail":"ana@correo.com","Password":"clave \"ñ\""})"),
      Case("Login unset", LoginCommand(), "POST", "Login", R"({"UserEmail":"","Password":""})"),
      Case("SearchOpponent", SearchOpponentCommand("ana@correo.com", 12), "POST", "SearchOpponent",
           R"({"PlayerEmail":"ana@correo.com","TournamentId":12})"),
      Case("SendCode", SendCodeCommand("ana@correo.com", "Ab3xY9"), "POST", "SendCode",
           R"({"UserEmail":"ana@correo.com","Code":"Ab3xY9"})"),
      Case("UpdatePlayerState", UpdatePlayerStateCommand("ana@correo.com", 12, 105), "POST",
           "UpdatePlayerState",
           R"({"UserEmail":"ana@correo.com","TournamentId":12,"PlayerStatusCode":105})"),
  };

  RecordingServer server;
  // One answer without a payload serves every route, since this test looks at requests only.
  server.SetDefaultAnswer(200, R"({"Status":{"Value":200,"Name":"OK","Description":""}})");
  RestCommandExecutor executor(server.BaseUri());
  for (size_t i = 0; i < cases.size(); ++i) {
    const WireCase& c = cases[i];
    // The callback writes to this local, so the wait below has to succeed before the iteration
    // ends. It also keeps the requests strictly one after another.
    bool delivered = false;
    c.send(executor, delivered);
    ASSERT_TRUE(PumpUntil([&] { return delivered; })) << c.name;
    const auto received = server.received();
    // After case i the server must have seen i + 1 requests in total: the third case, with i = 2,
    // expects 3. A repeated or missing request therefore fails at the case that caused it, and
    // back() is known to be this case's request.
    ASSERT_EQ(received.size(), i + 1) << c.name;
    const auto& request = received.back();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
    EXPECT_EQ(request.Header("Accept"), "application/json") << c.name;
    // A GET has no body, so it must not announce a content type.
    if (c.method == "GET") {
      EXPECT_FALSE(request.HasHeader("Content-Type")) << c.name;
    } else {
      EXPECT_EQ(request.Header("Content-Type"), "application/json") << c.name;
    }
  }
  ASSERT_TRUE(PumpUntilIdle());
}

TEST(CommandsOnTheWireTest, AnswersAreReadIntoTheirPayloads) {
  RecordingServer server;
  // Each answer leaves out some fields and carries dates as ticks, so the checks below cover
  // nested records, defaults and the conversion to dates together.
  server.SetAnswer(
      "Login", 200,
      R"({"Status":{"Value":200,"Name":"OK","Description":""},"Payload":{"User":{"Id":41,"Email":"ana@correo.com","BirthDate":627830784000000000,"ContactInformation":{"City":"Rosario"}}}})");
  server.SetAnswer(
      "GetPlayerStates", 200,
      R"({"Status":{"Value":200},"Payload":{"PlayerStates":[{"Id":1,"State":203,"TournamentDTO":{"Id":12,"RegistrationEndDate":638452696200000000}}]}})");
  server.SetAnswer(
      "GetUrl", 200,
      R"({"Status":{"Value":200},"Payload":{"TournamentId":12,"Url":"https://pago"}})");
  server.SetAnswer("StartGame", 200,
                   R"({"Status":{"Value":200},"Payload":{"Game":{"Id":40,"PlayerA":{"Id":41}}}})");
  RestCommandExecutor executor(server.BaseUri());

  // Stays empty until the callback runs, which tells "no answer yet" from an answer that holds a
  // failure.
  std::optional<Result<UserPayload>> login;
  executor.Execute(Services::Commands::LoginCommand("ana@correo.com", "clave"),
                   [&](Result<UserPayload> result) { login = std::move(result); });
  std::optional<Result<Services::Response_Payloads::PlayerStatesPayload>> states;
  executor.Execute(GetPlayerStatesCommand("ana@correo.com"), [&](auto result) { states = result; });
  std::optional<Result<UrlPayload>> url;
  executor.Execute(GetUrlCommand(12, "ana@correo.com"), [&](auto result) { url = result; });
  std::optional<Result<GamePayload>> game;
  executor.Execute(Services::Commands::StartGameCommand("a", "b", 12, 3),
                   [&](auto result) { game = result; });
  // Only the last request is awaited, while the checks below need all four answers. The test thus
  // relies on callbacks arriving in the order the commands were sent; a new command should go
  // before StartGame, or be awaited too.
  ASSERT_TRUE(PumpUntil([&] { return game.has_value(); }));

  // Checks the answer, its payload and the user in turn, because the next line dereferences all
  // three.
  ASSERT_TRUE(login && login->Payload && login->Payload->User);
  const Model::PlayerUser user = login->Payload->User->ToPlayerUser();
  EXPECT_EQ(user.Id, 41);
  EXPECT_EQ(user.ContactInformation.City, "Rosario");
  // The right side is an optional date; an empty one would compare unequal, so an invalid calendar
  // date could not pass unnoticed.
  EXPECT_EQ(user.BirthDate, Model::DateTime::FromCivil(1990, 7, 9));
  ASSERT_TRUE(states && states->Payload);
  ASSERT_EQ(states->Payload->PlayerStates.size(), 1u);
  const auto standing = states->Payload->PlayerStates[0].ToUserMetaTournament();
  // The 203 in the answer is a plain number that has to arrive as the enumerator with that code.
  EXPECT_EQ(standing.State, Model::UserMetaTournamentState::WINNERS_TOURNAMENT_203);
  EXPECT_EQ(standing.Tournament.RegistrationEndDate, Model::DateTime::FromCivil(2024, 3, 5, 21, 7));
  ASSERT_TRUE(url && url->Payload);
  EXPECT_EQ(url->Payload->Url, "https://pago");
  ASSERT_TRUE(game && game->Payload && game->Payload->Game);
  EXPECT_EQ(game->Payload->Game->Id, 40);
  EXPECT_EQ(game->Payload->Game->PlayerA.Id, 41);
}

TEST(CommandsOnTheWireTest, AFailedLoginLogsNeitherTheBodyNorThePassword) {
  RecordingServer server;
  // The body claims success while HTTP reports a failure, so the test also settles which of the
  // two wins.
  server.SetAnswer("Login", 500, R"({"Status":{"Value":200}})");
  RestCommandExecutor executor(server.BaseUri());
  // Has to exist before the command is sent, or the line logged for the failure would not be
  // captured.
  truco::log::Capture log;
  std::optional<Result<UserPayload>> login;
  executor.Execute(Services::Commands::LoginCommand("ana@correo.com", "clave-secreta"),
                   [&](Result<UserPayload> result) { login = std::move(result); });
  ASSERT_TRUE(PumpUntil([&] { return login.has_value(); }));
  // The HTTP failure takes precedence: the status becomes -1 and the 200 in the body is not used.
  EXPECT_EQ(login->Status.Value, -1);
  ASSERT_EQ(log.lines().size(), 1u);
  // Comparing the whole line is what shows that nothing else was logged. The check after it
  // confirms that the password really was in the request, so its absence here means something.
  EXPECT_EQ(log.lines()[0],
            "RestCommandExecutor: POST Login Valor: -1 Nombre: HTTP/1.1 500 Internal Server Error "
            "Descripcion: HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(server.received()[0].body,
            R"({"UserEmail":"ana@correo.com","Password":"clave-secreta"})");
}

}  // namespace
