// The backend's service in process, with a manual clock: accounts and registration, who may
// do what, the payment page, and whole tournaments from enrolment to a winner. The tournament
// and account cases run on SQLite and on the shared test PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "servers/backend/Bracket.h"
#include "tests/servers/backend/BackendHarness.h"

namespace truco::backend::testing {
namespace {

using namespace Services::Commands;
using Model::DTOs::PlayerUserDTO;

class Storage : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !TestPostgres::Available()) GTEST_SKIP() << "PostgreSQL no está instalado";
    harness_ = std::make_unique<BackendHarness>(GetParam());
  }
  BackendHarness& h() { return *harness_; }

  PlayerUserDTO NewUser(const std::string& email, const std::string& code) {
    PlayerUserDTO user;
    user.Email = email;
    user.Password = "clave-segura";
    user.Name = "Perez, Juan";
    user.ActivationCode = code;
    return user;
  }

  std::unique_ptr<BackendHarness> harness_;
};

std::string StorageName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Postgres" : "Sqlite";
}

// Section: registration and login.

TEST_P(Storage, RegistrationAcceptsOnlyTheMailedCodeWithinItsLifetimeAndTries) {
  const std::string email = "juan@example.com";
  // The code the client sends is ignored: the backend makes its own and mails it.
  EXPECT_EQ(h().Send(SendCodeCommand(email, "CLIENT")).Status.Value, 200);
  const std::string code = h().MailedCode(email);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(code, "CLIENT");
  EXPECT_EQ(h().Send(CreateUserCommand(NewUser(email, "CLIENT"))).Status.Value, 606);

  // A second SendCode replaces the first code.
  h().Send(SendCodeCommand(email, ""));
  const std::string second = h().MailedCode(email);
  if (second != code) {
    EXPECT_EQ(h().Send(CreateUserCommand(NewUser(email, code))).Status.Value, 606);
  }
  // Expired.
  h().now += 16 * 60;
  EXPECT_EQ(h().Send(CreateUserCommand(NewUser(email, second))).Status.Value, 604);

  // Too many tries: even the right code is refused once they are used up.
  h().Send(SendCodeCommand(email, ""));
  const std::string third = h().MailedCode(email);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(h().Send(CreateUserCommand(NewUser(email, "zzzzzz"))).Status.Value, 606);
  }
  EXPECT_EQ(h().Send(CreateUserCommand(NewUser(email, third))).Status.Value, 606);

  h().Send(SendCodeCommand(email, ""));
  auto created = h().Send(CreateUserCommand(NewUser(email, h().MailedCode(email))));
  ASSERT_EQ(created.Status.Value, 200);
  ASSERT_TRUE(created.Payload && created.Payload->User);
  EXPECT_GT(created.Payload->User->Id, 0);
  EXPECT_EQ(created.Payload->User->Password, "");
  EXPECT_EQ(created.Payload->User->ActivationCode, "");
  EXPECT_TRUE(created.Payload->User->IsActive);

  // Codes for one address are limited (five per window: four were asked above).
  EXPECT_EQ(h().Send(SendCodeCommand("otra@example.com", "")).Status.Value, 200);
  for (int i = 0; i < 4; ++i) h().Send(SendCodeCommand("otra@example.com", ""));
  EXPECT_EQ(h().Send(SendCodeCommand("otra@example.com", "")).Status.Value, 606);
  // And one client mailing many addresses is stopped at twenty.
  for (int i = 0; i < 20; ++i) {
    h().Send(SendCodeCommand("n" + std::to_string(i) + "@example.com", ""), {}, nullptr,
             "10.7.7.7");
  }
  EXPECT_EQ(
      h().Send(SendCodeCommand("ultima@example.com", ""), {}, nullptr, "10.7.7.7").Status.Value,
      606);
  EXPECT_EQ(
      h().Send(SendCodeCommand("ultima@example.com", ""), {}, nullptr, "10.8.8.8").Status.Value,
      200);

  // The address is taken now, for a new code and for a new account.
  EXPECT_EQ(h().Send(SendCodeCommand(email, "")).Status.Value, 608);
  EXPECT_EQ(h().Send(CreateUserCommand(NewUser("JUAN@example.com ", "x"))).Status.Value, 608);
}

TEST_P(Storage, LoginCodesSessionAndThrottling) {
  h().Register("ana@example.com", "la-clave");
  struct Case {
    const char* email;
    const char* password;
    int32_t status;
  };
  for (const Case& c :
       {Case{"nadie@example.com", "x", 600}, Case{"no es un mail", "x", 600},
        Case{"ana@example.com", "otra", 607}, Case{"ANA@example.com", "la-clave", 200}}) {
    std::string token;
    auto result = h().Send(LoginCommand(c.email, c.password), {}, &token, "10.0.0.1");
    EXPECT_EQ(result.Status.Value, c.status) << c.email;
    EXPECT_EQ(token.empty(), c.status != 200) << c.email;
    if (c.status == 200) {
      ASSERT_TRUE(result.Payload && result.Payload->User);
      EXPECT_GT(result.Payload->User->Id, 0);
      EXPECT_EQ(result.Payload->User->Password, "");
    }
  }
  // Five wrong passwords for one address: then even the right one waits out the window.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(h().Send(LoginCommand("ana@example.com", "mal")).Status.Value, 607);
  EXPECT_EQ(h().Send(LoginCommand("ana@example.com", "la-clave")).Status.Value, 606);
  h().now += 16 * 60;
  EXPECT_EQ(h().Send(LoginCommand("ana@example.com", "la-clave")).Status.Value, 200);

  // One client trying many addresses is throttled too.
  for (int i = 0; i < 20; ++i) {
    h().Send(LoginCommand("x" + std::to_string(i) + "@example.com", "x"), {}, nullptr, "10.9.9.9");
  }
  EXPECT_EQ(
      h().Send(LoginCommand("ana@example.com", "la-clave"), {}, nullptr, "10.9.9.9").Status.Value,
      606);
  EXPECT_EQ(
      h().Send(LoginCommand("ana@example.com", "la-clave"), {}, nullptr, "10.1.1.1").Status.Value,
      200);

  // X-Forwarded-For counts only from the trusted proxy (none here): a client cannot dodge the
  // limit by sending the header itself.
  HttpRequest forged;
  forged.method = "POST";
  forged.target = "/truco/api/Services/Login";
  forged.body = R"({"UserEmail":"ana@example.com","Password":"la-clave"})";
  forged.client = "10.9.9.9";
  forged.forwardedFor = "10.5.5.5";
  EXPECT_NE(h().backend->Handle(forged).body.find("\"Value\":606"), std::string::npos);

  // Sessions expire.
  std::string token;
  h().Send(LoginCommand("ana@example.com", "la-clave"), {}, &token, "10.1.1.1");
  EXPECT_EQ(h().Send(GetPlayerStatesCommand("ana@example.com"), token).Status.Value, 200);
  h().now += 8 * 24 * 3600;
  EXPECT_EQ(h().Send(GetPlayerStatesCommand("ana@example.com"), token).Status.Value, 401);
}

TEST(BackendProxy, BehindATrustedProxyTheForwardedClientIsCounted) {
  BackendHarness h(false, [](BackendOptions& options) { options.trustedProxy = "127.0.0.2"; });
  h.Register("ana@example.com", "la-clave");
  auto login = [&](const std::string& forwarded, const char* password) {
    HttpRequest request;
    request.method = "POST";
    request.target = "/truco/api/Services/Login";
    request.body = std::string(R"({"UserEmail":"ana@example.com","Password":")") + password + "\"}";
    request.client = "127.0.0.2";
    request.forwardedFor = forwarded;
    Result<UserPayload> result;
    std::string error;
    EXPECT_TRUE(Tools::REST::Commands::ReadJson(h.backend->Handle(request).body, result, error));
    return result.Status.Value;
  };
  for (int i = 0; i < 20; ++i) {
    // Unknown addresses: the client's failures count, the account's do not.
    HttpRequest request;
    request.method = "POST";
    request.target = "/truco/api/Services/Login";
    request.body = R"({"UserEmail":"x)" + std::to_string(i) + R"(@example.com","Password":"x"})";
    request.client = "127.0.0.2";
    request.forwardedFor = "1.2.3.4, 10.2.2.2";  // the proxy appended the last one
    h.backend->Handle(request);
  }
  EXPECT_EQ(login("10.2.2.2", "la-clave"), 606);
  EXPECT_EQ(login("10.3.3.3", "la-clave"), 200);  // another client behind the same proxy
}

TEST_P(Storage, PasswordsAndCodesNeverReachTheLog) {
  h().Register("ana@example.com", "Secreto-Unico-123");
  h().Send(LoginCommand("ana@example.com", "Otro-Secreto-456"));
  h().Send(SendCodeCommand("beto@example.com", ""));
  const std::string code = h().MailedCode("beto@example.com");
  for (const std::string& line : h().Log()) {
    EXPECT_EQ(line.find("Secreto-Unico-123"), std::string::npos) << line;
    EXPECT_EQ(line.find("Otro-Secreto-456"), std::string::npos) << line;
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }
}

// Section: who may do what.

TEST_P(Storage, PlayerCommandsNeedThatPlayersOrAnAdministratorsSession) {
  const std::string ana = h().Register("ana@example.com");
  const std::string beto = h().Register("beto@example.com");
  const std::string admin = h().Register("jefa@example.com");
  h().backend->MakeAdmin("jefa@example.com");
  TournamentSettings settings;
  settings.name = "Copa";
  settings.registrationStart = kStart - 10;
  settings.registrationEnd = kStart + 3600;
  settings.startDate = kStart + 3600;
  const int32_t id = h().backend->CreateTournament(settings);

  // Each command that acts for ana, sent with no session, with beto's, and with the admin's.
  struct Check {
    const char* name;
    std::function<int32_t(const std::string&)> send;
  };
  Model::PlayerUser edited;
  edited.Email = "ana@example.com";
  edited.Nick = "Anita";
  const std::vector<Check> checks = {
      {"EnrollPlayer",
       [&](const std::string& t) {
         return h().Send(EnrollPlayerCommand(id, "ana@example.com"), t).Status.Value;
       }},
      {"SearchOpponent",
       [&](const std::string& t) {
         return h().Send(SearchOpponentCommand("ana@example.com", id), t).Status.Value;
       }},
      {"UpdatePlayerState",
       [&](const std::string& t) {
         return h().Send(UpdatePlayerStateCommand("ana@example.com", id, 101), t).Status.Value;
       }},
      {"GetUrl",
       [&](const std::string& t) {
         return h().Send(GetUrlCommand(id, "ana@example.com"), t).Status.Value;
       }},
      {"EditUser",
       [&](const std::string& t) { return h().Send(EditUserCommand(edited), t).Status.Value; }},
      {"StartGame",
       [&](const std::string& t) {
         return h()
             .Send(StartGameCommand("ana@example.com", "jefa@example.com", id, -1), t)
             .Status.Value;
       }},
      {"EndGame",
       [&](const std::string& t) {
         return h()
             .Send(EndGameCommand(id, 1, "ana@example.com", "jefa@example.com", false), t)
             .Status.Value;
       }},
      {"DisqualifyPlayer",
       [&](const std::string& t) {
         return h().Send(DisqualifyPlayerCommand("ana@example.com", id), t).Status.Value;
       }},
      {"GetPlayerStates",
       [&](const std::string& t) {
         return h().Send(GetPlayerStatesCommand("ana@example.com"), t).Status.Value;
       }},
      {"GetUserByEmail",
       [&](const std::string& t) {
         return h().Send(GetUserByEmailCommand("ana@example.com"), t).Status.Value;
       }},
  };
  for (const Check& check : checks) {
    EXPECT_EQ(check.send(""), 401) << check.name << " sin sesión";
    EXPECT_EQ(check.send("no-es-un-token"), 401) << check.name << " con un token inventado";
    EXPECT_EQ(check.send(beto), 401) << check.name << " con la sesión de otro jugador";
    // With the admin's session the command is judged on its merits, never 401.
    EXPECT_NE(check.send(admin), 401) << check.name << " con la sesión de un administrador";
  }
  EXPECT_EQ(h().Send(EnrollPlayerCommand(id, "ana@example.com"), ana).Status.Value, 200);
  auto edit = h().Send(EditUserCommand(edited), ana);
  ASSERT_EQ(edit.Status.Value, 200);
  EXPECT_EQ(edit.Payload->User->Nick, "Anita");
}

// Section: tournaments.

struct Player {
  std::string email;
  std::string token;
};

Model::DTOs::UserMetaTournamentDTO StateOf(BackendHarness& h, const Player& player, int32_t id) {
  auto states = h.Send(GetPlayerStatesCommand(player.email), player.token);
  EXPECT_EQ(states.Status.Value, 200);
  for (const auto& state : states.Payload->PlayerStates) {
    if (state.TournamentDTO.Id == id) return state;
  }
  ADD_FAILURE() << player.email << " no está en el torneo " << id;
  return {};
}

// A free tournament of `players` whose enrolment is open now and whose first round begins a
// minute from now.
TournamentSettings StartingInAMinute(const std::string& name, int32_t players) {
  TournamentSettings settings;
  settings.name = name;
  settings.maxPlayers = players;
  settings.registrationStart = kStart - 60;
  settings.registrationEnd = kStart + 60;
  settings.startDate = kStart + 60;
  return settings;
}

// Pays the fee through the page, as a browser would: follows the link, posts the form.
void PayThroughPage(BackendHarness& h, const Player& player, int32_t id) {
  auto url = h.Send(GetUrlCommand(id, player.email), player.token);
  ASSERT_EQ(url.Status.Value, 200);
  const std::string link = url.Payload->Url;
  ASSERT_EQ(link.rfind("http://127.0.0.1:9/truco/pago?", 0), 0u) << link;
  const std::string target = link.substr(std::string("http://127.0.0.1:9").size());
  auto page = h.Request("GET", target, "");
  ASSERT_EQ(page.response.status, 200);
  EXPECT_NE(page.response.body.find("Pago de la inscripción"), std::string::npos);
  EXPECT_NE(page.response.body.find("$150,00"), std::string::npos);
  auto paid = h.Request("POST", "/truco/pago", target.substr(target.find('?') + 1));
  ASSERT_EQ(paid.response.status, 200);
  EXPECT_NE(paid.response.body.find("quedó confirmada"), std::string::npos);
}

// One round: every player who can play looks for a rival; consecutive searchers of a
// sub-tournament play each other, the one that `winsFirst` picks wins, and both answer right.
void PlayRound(BackendHarness& h, std::vector<Player>& players, int32_t id,
               const std::function<bool(int32_t codeA)>& firstWins) {
  std::map<int32_t, std::vector<std::pair<Player*, Model::DTOs::UserMetaTournamentDTO>>> byStage;
  for (Player& player : players) {
    auto state = StateOf(h, player, id);
    const auto code = static_cast<int32_t>(state.State);
    if (bracket::IsReadyToPlay(code) && state.Round == state.TournamentDTO.CurrentRound) {
      byStage[code / 100].emplace_back(&player, state);
    }
  }
  for (auto& [stage, group] : byStage) {
    for (auto& [player, state] : group) {
      ASSERT_EQ(h.Send(SearchOpponentCommand(player->email, id), player->token).Status.Value, 200);
    }
    for (size_t i = 0; i + 1 < group.size(); i += 2) {
      auto& [a, stateA] = group[i];
      auto& [b, stateB] = group[i + 1];
      const auto codeA = static_cast<int32_t>(stateA.State);
      const auto codeB = static_cast<int32_t>(stateB.State);
      const int32_t sub = stage == 2   ? stateA.TournamentDTO.WinnersTournamentDTO.Id
                          : stage == 3 ? stateA.TournamentDTO.LosersTournamentDTO.Id
                                       : -1;
      auto game = h.Send(StartGameCommand(a->email, b->email, id, sub), a->token);
      ASSERT_EQ(game.Status.Value, 200) << game.Status.Description;
      ASSERT_TRUE(game.Payload && game.Payload->Game);
      const int32_t gameId = game.Payload->Game->Id;
      EXPECT_GT(gameId, 0);
      EXPECT_EQ(game.Payload->Game->PlayerB.Email, b->email);
      // Both devices report the game's start, as the online session does.
      const int32_t startA = codeA == 427 ? 402 : codeA + 1;
      const int32_t startB = codeB == 427 ? 402 : codeB + 1;
      EXPECT_EQ(h.Send(UpdatePlayerStateCommand(a->email, id, startA), a->token).Status.Value, 200);
      EXPECT_EQ(h.Send(UpdatePlayerStateCommand(b->email, id, startB), b->token).Status.Value, 200);
      Player* winner = firstWins(codeA) ? a : b;
      Player* loser = winner == a ? b : a;
      const int32_t winnerStart = winner == a ? startA : startB;
      const int32_t loserStart = winner == a ? startB : startA;
      const int32_t won = *bracket::AfterGame(winnerStart, bracket::Report::Won);
      const int32_t lost = *bracket::AfterGame(loserStart, bracket::Report::Lost);
      EXPECT_EQ(
          h.Send(UpdatePlayerStateCommand(winner->email, id, won), winner->token).Status.Value,
          200);
      EXPECT_EQ(
          h.Send(EndGameCommand(id, gameId, winner->email, loser->email, false), winner->token)
              .Status.Value,
          200);
      EXPECT_EQ(h.Send(UpdatePlayerStateCommand(loser->email, id, lost), loser->token).Status.Value,
                200);
      for (auto [player, code] : {std::pair{winner, won}, std::pair{loser, lost}}) {
        for (int32_t answer = 0; answer < 1000; ++answer) {
          if (bracket::ClassifyReport(code, answer) == bracket::Report::TriviaRight) {
            EXPECT_EQ(h.Send(UpdatePlayerStateCommand(player->email, id, answer), player->token)
                          .Status.Value,
                      200);
          }
        }
      }
    }
  }
}

struct FlowCase {
  int players;
  bool storagePostgres;
};

class Tournament : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Tournament, FromRegistrationToAWinner) {
  const FlowCase flow = GetParam();
  if (flow.storagePostgres && !TestPostgres::Available()) GTEST_SKIP();
  BackendHarness h(flow.storagePostgres);
  TournamentSettings settings;
  settings.name = "Copa de Primavera";
  settings.maxPlayers = flow.players;
  settings.registrationCost = 150;
  settings.registrationStart = kStart - 60;
  settings.registrationEnd = kStart + 3600;
  settings.startDate = kStart + 3600;
  settings.roundSeconds = 3600;
  const int32_t id = h.backend->CreateTournament(settings);

  std::vector<Player> players;
  for (int i = 0; i < flow.players; ++i) {
    const std::string email = "jugador" + std::to_string(i) + "@example.com";
    players.push_back({email, h.Register(email)});
    auto list = h.Send(GetAvailableTournamentsCommand(email));
    ASSERT_EQ(list.Status.Value, 200);
    ASSERT_EQ(list.Payload->Tournaments.size(), 1u);
    EXPECT_EQ(list.Payload->Tournaments[0].CantPlayers, i);
    EXPECT_EQ(h.Send(EnrollPlayerCommand(id, email), players.back().token).Status.Value, 200);
    EXPECT_EQ(static_cast<int32_t>(StateOf(h, players.back(), id).State), 1);  // fee pending
    PayThroughPage(h, players.back(), id);
    EXPECT_EQ(static_cast<int32_t>(StateOf(h, players.back(), id).State), 2);
  }
  // Full: no longer offered, and nobody else gets in.
  Player late{"tarde@example.com", h.Register("tarde@example.com")};
  EXPECT_TRUE(h.Send(GetAvailableTournamentsCommand(late.email)).Payload->Tournaments.empty());
  EXPECT_EQ(h.Send(EnrollPlayerCommand(id, late.email), late.token).Status.Value, 606);

  // The clock starts the first round at the start date.
  EXPECT_EQ(h.backend->Tick(), 0);
  h.now = settings.startDate;
  EXPECT_EQ(h.backend->Tick(), 1);
  for (const Player& player : players)
    EXPECT_EQ(static_cast<int32_t>(StateOf(h, player, id).State), 100);

  // In the final the losers' champion (427) wins the first game when there are 8 players, so
  // that the second final is played too.
  auto firstWins = [&](int32_t codeA) {
    if (codeA == 400 || codeA == 427) return (flow.players == 8) == (codeA == 427);
    return true;
  };
  int rounds = 0;
  for (; rounds < 12; ++rounds) {
    auto t = StateOf(h, players[0], id).TournamentDTO;
    if (t.State == Model::MetaTournamentState::FINALIZED) break;
    PlayRound(h, players, id, firstWins);
    if (StateOf(h, players[0], id).TournamentDTO.State == Model::MetaTournamentState::FINALIZED)
      break;
    h.now += settings.roundSeconds;
    EXPECT_EQ(h.backend->Tick(), 1);
  }
  auto final = StateOf(h, players[0], id).TournamentDTO;
  ASSERT_EQ(final.State, Model::MetaTournamentState::FINALIZED);
  ASSERT_GT(final.Winner.Id, 0);
  int champions = 0;
  std::set<int32_t> finalCodes;
  for (const Player& player : players) {
    const auto code = static_cast<int32_t>(StateOf(h, player, id).State);
    finalCodes.insert(code);
    if (bracket::IsChampion(code)) {
      ++champions;
      EXPECT_EQ(StateOf(h, player, id).User.Id, final.Winner.Id);
    }
  }
  EXPECT_EQ(champions, 1);
  // With 8 players the title came through the second final; with 4 in the first final.
  EXPECT_TRUE(finalCodes.count(flow.players == 8 ? 503 : 405)) << "rondas: " << rounds;
  EXPECT_EQ(final.TotalGamesPlayed, flow.players == 8 ? 4 + 3 + 3 + 1 + 1 : 2 + 1 + 1 + 1);
  EXPECT_FALSE(final.WinnersTournamentDTO.RoundsDTO.empty());
  EXPECT_FALSE(final.LosersTournamentDTO.RoundsDTO.empty());
}

INSTANTIATE_TEST_SUITE_P(Backend, Tournament,
                         ::testing::Values(FlowCase{4, false}, FlowCase{8, false},
                                           FlowCase{4, true}, FlowCase{8, true}),
                         [](const ::testing::TestParamInfo<FlowCase>& param) {
                           return std::to_string(param.param.players) + "Jugadores" +
                                  (param.param.storagePostgres ? "Postgres" : "Sqlite");
                         });

TEST_P(Storage, ReportedStatesAreCheckedAgainstTheGames) {
  const TournamentSettings settings = StartingInAMinute("Copa", 4);
  const int32_t id = h().backend->CreateTournament(settings);
  Player a{"a@example.com", h().Register("a@example.com")};
  Player b{"b@example.com", h().Register("b@example.com")};
  for (const Player* p : {&a, &b})
    ASSERT_EQ(h().Send(EnrollPlayerCommand(id, p->email), p->token).Status.Value, 200);
  EXPECT_EQ(static_cast<int32_t>(StateOf(h(), a, id).State), 2);  // free: registered at once
  h().now = settings.startDate;
  h().backend->Tick();

  // Codes that do not follow from 100: a jump to a win, a trivia without a game.
  for (int32_t code : {105, 103, 200, 405, 901}) {
    EXPECT_EQ(h().Send(UpdatePlayerStateCommand(a.email, id, code), a.token).Status.Value, 606)
        << code;
  }
  // No game started yet: 101 is refused too.
  EXPECT_EQ(h().Send(UpdatePlayerStateCommand(a.email, id, 101), a.token).Status.Value, 606);
  h().Send(SearchOpponentCommand(a.email, id), a.token);
  h().Send(SearchOpponentCommand(b.email, id), b.token);
  EXPECT_EQ(h().Send(StartGameCommand(a.email, b.email, id, 7), a.token).Status.Value,
            606);  // wrong sub-tournament
  auto game = h().Send(StartGameCommand(a.email, b.email, id, -1), a.token);
  ASSERT_EQ(game.Status.Value, 200);
  // The other device asking for the same game gets the same one.
  EXPECT_EQ(h().Send(StartGameCommand(a.email, b.email, id, -1), b.token).Payload->Game->Id,
            game.Payload->Game->Id);
  EXPECT_EQ(h().Send(UpdatePlayerStateCommand(a.email, id, 101), a.token).Status.Value, 200);
  EXPECT_EQ(h().Send(UpdatePlayerStateCommand(b.email, id, 101), b.token).Status.Value, 200);
  EXPECT_EQ(h().Send(UpdatePlayerStateCommand(a.email, id, 105), a.token).Status.Value, 200);
  // b also claims the win: refused, logged, and b's code follows the game instead.
  EXPECT_EQ(h().Send(UpdatePlayerStateCommand(b.email, id, 105), b.token).Status.Value, 606);
  EXPECT_EQ(static_cast<int32_t>(StateOf(h(), b, id).State), 108);
  const auto log = h().Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("conflicto") != std::string::npos;
  }));
  // EndGame naming the other winner conflicts with the settled game.
  EXPECT_EQ(h().Send(EndGameCommand(id, game.Payload->Game->Id, b.email, a.email, false), b.token)
                .Status.Value,
            606);
  EXPECT_EQ(h().Send(EndGameCommand(id, game.Payload->Game->Id, a.email, b.email, false), a.token)
                .Status.Value,
            200);
  // Reporting the same code twice is harmless.
  EXPECT_EQ(h().Send(UpdatePlayerStateCommand(a.email, id, 105), a.token).Status.Value, 200);
}

// A first round in which one player's rival never looked for the game and another's never
// started it, beside a tournament in which a lone searcher simply had nobody to play.
TEST_P(Storage, ARivalWhoDidNotShowUpLeavesTheTriviaOpenBeforeTheRoundIsSettled) {
  auto makeTournament = [&](const std::string& name, int32_t players) {
    TournamentSettings settings = StartingInAMinute(name, players);
    settings.roundSeconds = 4 * 3600;
    return h().backend->CreateTournament(settings);
  };
  const int32_t noShows = makeTournament("Copa", 6);
  const int32_t bye = makeTournament("Copa impar", 3);
  std::vector<Player> p;
  for (const char* name : {"ana", "beto", "carla", "dario", "eva", "fito"}) {
    const std::string email = std::string(name) + "@example.com";
    p.push_back({email, h().Register(email)});
  }
  for (const Player& player : p) {
    ASSERT_EQ(h().Send(EnrollPlayerCommand(noShows, player.email), player.token).Status.Value, 200);
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(h().Send(EnrollPlayerCommand(bye, p[i].email), p[i].token).Status.Value, 200);
  }
  h().now = kStart + 60;
  ASSERT_EQ(h().backend->Tick(), 2);
  auto code = [&](const Player& player, int32_t id) {
    return static_cast<int32_t>(StateOf(h(), player, id).State);
  };
  auto report = [&](const Player& player, int32_t id, int32_t to) {
    return h().Send(UpdatePlayerStateCommand(player.email, id, to), player.token).Status.Value;
  };
  auto search = [&](const Player& player, int32_t id) {
    ASSERT_EQ(h().Send(SearchOpponentCommand(player.email, id), player.token).Status.Value, 200);
  };
  auto startGame = [&](const Player& a, const Player& b, int32_t id) {
    auto game = h().Send(StartGameCommand(a.email, b.email, id, -1), a.token);
    EXPECT_EQ(game.Status.Value, 200) << game.Status.Description;
    return game.Payload && game.Payload->Game ? game.Payload->Game->Id : 0;
  };
  // ana beats beto and both answer right, in both tournaments.
  for (int32_t id : {noShows, bye}) {
    search(p[0], id);
    search(p[1], id);
    const int32_t game = startGame(p[0], p[1], id);
    EXPECT_EQ(report(p[0], id, 101), 200);
    EXPECT_EQ(report(p[1], id, 101), 200);
    EXPECT_EQ(report(p[0], id, 105), 200);
    EXPECT_EQ(
        h().Send(EndGameCommand(id, game, p[0].email, p[1].email, false), p[0].token).Status.Value,
        200);
    EXPECT_EQ(report(p[1], id, 108), 200);
    EXPECT_EQ(report(p[0], id, 103), 200);
    EXPECT_EQ(report(p[1], id, 106), 200);
  }
  // dario never looks; eva starts a game with fito that fito never starts.
  search(p[4], noShows);
  search(p[5], noShows);
  startGame(p[4], p[5], noShows);
  EXPECT_EQ(report(p[4], noShows, 101), 200);
  // carla looks last, and nobody else of the round is left to pair with her.
  for (int32_t id : {noShows, bye}) search(p[2], id);

  // The round's end: in the odd tournament carla had nobody to play and goes on at once; in
  // the other her rival and eva's did not show up, and the round waits for their trivia.
  h().now += 4 * 3600;
  EXPECT_EQ(h().backend->Tick(), 2);
  EXPECT_EQ(code(p[2], bye), 200);
  EXPECT_EQ(StateOf(h(), p[2], bye).Round, 1);
  const std::vector<int32_t> closed = {103, 106, 113, 109, 113, 109};
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(code(p[i], noShows), closed[i]) << p[i].email;
  EXPECT_EQ(StateOf(h(), p[0], noShows).TournamentDTO.CurrentRound, 0);
  // A closed round takes no new search or game, but takes the walkover's trivia.
  EXPECT_EQ(h().Send(SearchOpponentCommand(p[3].email, noShows), p[3].token).Status.Value, 606);
  EXPECT_EQ(report(p[2], noShows, 111), 200);

  // The trivia's time (an hour) runs; then the round is settled: carla goes on with ana, eva
  // never answered and is out, beto, dario and fito play the second chance.
  h().now += 3600 - 1;
  EXPECT_EQ(h().backend->Tick(), 0);
  h().now += 1;
  EXPECT_EQ(h().backend->Tick(), 1);
  const std::vector<int32_t> next = {200, 300, 200, 300, 112, 300};
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(code(p[i], noShows), next[i]) << p[i].email;
  EXPECT_EQ(StateOf(h(), p[2], noShows).Round, 1);
  EXPECT_EQ(StateOf(h(), p[0], noShows).TournamentDTO.CurrentRound, 1);
}

// The final's side whose rival never looked answers the trivia for the title.
TEST_P(Storage, AFinalWithoutTheRivalIsWonThroughTheTrivia) {
  TournamentSettings settings = StartingInAMinute("Copa", 2);
  settings.roundSeconds = 600;  // shorter than the trivia's hour: the round's length bounds it
  const int32_t id = h().backend->CreateTournament(settings);
  Player a{"a@example.com", h().Register("a@example.com")};
  Player b{"b@example.com", h().Register("b@example.com")};
  for (const Player* player : {&a, &b}) {
    ASSERT_EQ(h().Send(EnrollPlayerCommand(id, player->email), player->token).Status.Value, 200);
  }
  auto code = [&](const Player& player) {
    return static_cast<int32_t>(StateOf(h(), player, id).State);
  };
  auto report = [&](const Player& player, int32_t to) {
    return h().Send(UpdatePlayerStateCommand(player.email, id, to), player.token).Status.Value;
  };
  h().now = settings.startDate;
  h().backend->Tick();
  // First round: a beats b; then each is alone in its bracket, and the final begins.
  h().Send(SearchOpponentCommand(a.email, id), a.token);
  h().Send(SearchOpponentCommand(b.email, id), b.token);
  auto game = h().Send(StartGameCommand(a.email, b.email, id, -1), a.token);
  ASSERT_EQ(game.Status.Value, 200);
  for (auto [player, to] : {std::pair{&a, 101}, std::pair{&b, 101}, std::pair{&a, 105}}) {
    EXPECT_EQ(report(*player, to), 200);
  }
  h().Send(EndGameCommand(id, game.Payload->Game->Id, a.email, b.email, false), a.token);
  for (auto [player, to] : {std::pair{&b, 108}, std::pair{&a, 103}, std::pair{&b, 106}}) {
    EXPECT_EQ(report(*player, to), 200);
  }
  for (int round = 0; round < 3 && code(a) != 400; ++round) {
    h().now += settings.roundSeconds;
    h().backend->Tick();
  }
  ASSERT_EQ(code(a), 400);
  ASSERT_EQ(code(b), 427);
  ASSERT_EQ(StateOf(h(), a, id).TournamentDTO.State, Model::MetaTournamentState::ON_FINAL);

  // a looks for the final, b never does.
  EXPECT_EQ(h().Send(SearchOpponentCommand(a.email, id), a.token).Status.Value, 200);
  h().now += settings.roundSeconds;
  EXPECT_EQ(h().backend->Tick(), 1);
  EXPECT_EQ(code(a), 423);
  EXPECT_EQ(code(b), 419);
  EXPECT_EQ(StateOf(h(), a, id).TournamentDTO.State, Model::MetaTournamentState::ON_FINAL);
  // The trivia's time is the round's length here: just before it ends nothing moves.
  h().now += settings.roundSeconds - 1;
  EXPECT_EQ(h().backend->Tick(), 0);
  EXPECT_EQ(report(a, 421), 200);
  const auto final = StateOf(h(), a, id).TournamentDTO;
  EXPECT_EQ(final.State, Model::MetaTournamentState::FINALIZED);
  EXPECT_EQ(final.Winner.Email, a.email);
  h().now += 1;
  EXPECT_EQ(h().backend->Tick(), 0);
}

TEST_P(Storage, EnrolmentClosesAtItsDate) {
  TournamentSettings settings;
  settings.name = "Copa";
  settings.registrationStart = kStart + 60;
  settings.registrationEnd = kStart + 120;
  settings.startDate = kStart + 120;
  const int32_t id = h().backend->CreateTournament(settings);
  Player a{"a@example.com", h().Register("a@example.com")};
  EXPECT_EQ(h().Send(EnrollPlayerCommand(id, a.email), a.token).Status.Value, 604);  // not yet
  EXPECT_TRUE(h().Send(GetAvailableTournamentsCommand(a.email)).Payload->Tournaments.empty());
  h().now = kStart + 60;
  EXPECT_EQ(h().Send(GetAvailableTournamentsCommand(a.email)).Payload->Tournaments.size(), 1u);
  h().now = kStart + 120;
  EXPECT_EQ(h().Send(EnrollPlayerCommand(id, a.email), a.token).Status.Value, 604);  // closed
  EXPECT_EQ(h().Send(EnrollPlayerCommand(999, a.email), a.token).Status.Value, 404);
  // Too few players when it should start: suspended.
  h().backend->Tick();
  EXPECT_NE(h().backend->ListTournaments().front().find("suspendido"), std::string::npos);
}

// Section: the payment page.

TEST_P(Storage, PaymentLinksThatAreAlteredOrExpiredAreRefused) {
  TournamentSettings settings;
  settings.name = "Copa <b>paga</b>";
  settings.registrationCost = 150;
  settings.registrationStart = kStart - 60;
  settings.registrationEnd = kStart + 7200;
  settings.startDate = kStart + 7200;
  const int32_t id = h().backend->CreateTournament(settings);
  Player a{"a@example.com", h().Register("a@example.com")};
  Player b{"b@example.com", h().Register("b@example.com")};
  h().Send(EnrollPlayerCommand(id, a.email), a.token);
  h().Send(EnrollPlayerCommand(id, b.email), b.token);
  const std::string link = h().Send(GetUrlCommand(id, a.email), a.token).Payload->Url;
  const std::string target = link.substr(link.find("/truco/pago"));
  const int64_t userB = StateOf(h(), b, id).User.Id;
  auto altered = [&](const std::string& from, const std::string& to) {
    return std::regex_replace(target, std::regex(from), to);
  };
  for (const std::string& bad :
       {altered("u=[0-9]+", "u=" + std::to_string(userB)), altered("e=([0-9]+)", "e=9$1"),
        altered("s=.", "s=0"), altered("&s=[0-9a-f]+", ""), std::string("/truco/pago")}) {
    EXPECT_EQ(h().Request("GET", bad, "").response.status, 403) << bad;
    EXPECT_EQ(
        h().Request("POST", "/truco/pago", bad.substr(std::min(bad.size(), bad.find('?') + 1)))
            .response.status,
        403)
        << bad;
  }
  EXPECT_EQ(static_cast<int32_t>(StateOf(h(), b, id).State), 1);
  // The page escapes the tournament's name.
  auto page = h().Request("GET", target, "");
  EXPECT_NE(page.response.body.find("Copa &lt;b&gt;paga&lt;/b&gt;"), std::string::npos);
  h().now += 3601;
  EXPECT_EQ(h().Request("GET", target, "").response.status, 410);
  EXPECT_EQ(h().Request("POST", "/truco/pago", target.substr(target.find('?') + 1)).response.status,
            410);
  EXPECT_EQ(static_cast<int32_t>(StateOf(h(), a, id).State), 1);
  // Only a pending fee has a link.
  EXPECT_EQ(h().Send(GetUrlCommand(id, "a@example.com"), a.token).Status.Value, 200);
}

// Section: hostile input.

TEST_P(Storage, SqlLookingTextIsStoredAsText) {
  const std::string hostile = "x'); DROP TABLE users; --\"";
  const std::string email = "o'brien@example.com";
  h().Send(SendCodeCommand(email, hostile));
  PlayerUserDTO user;
  user.Email = email;
  user.Password = hostile;
  user.Name = hostile;
  user.Nick = hostile;
  user.Gender = hostile;
  user.ActivationCode = h().MailedCode(email);
  user.ContactInformation.Country = user.ContactInformation.Province =
      user.ContactInformation.City = user.ContactInformation.Street =
          user.ContactInformation.PhoneNumber = hostile;
  auto created = h().Send(CreateUserCommand(user));
  ASSERT_EQ(created.Status.Value, 200);
  EXPECT_EQ(created.Payload->User->Name, hostile);
  EXPECT_EQ(created.Payload->User->ContactInformation.Street, hostile);
  std::string token;
  ASSERT_EQ(h().Send(LoginCommand(email, hostile), {}, &token).Status.Value, 200);
  // Hostile text in the e-mail fields of every other command is only ever a value.
  for (const std::string& text : {hostile, std::string("a@b.c' OR '1'='1"), std::string("%27--")}) {
    EXPECT_EQ(h().Send(LoginCommand(text, text)).Status.Value, 600);
    EXPECT_EQ(h().Send(GetAvailableTournamentsCommand(text)).Status.Value, 600);
    EXPECT_EQ(h().Send(GetPlayerStatesCommand(text), token).Status.Value, 600);
    EXPECT_EQ(h().Send(SendCodeCommand(text, text)).Status.Value, 600);
  }
  // Everything is still there.
  EXPECT_EQ(h().Send(GetUserByEmailCommand(email), token).Payload->User->Nick, hostile);
  EXPECT_EQ(h().backend->ListUsers().size(), 1u);
  // Overlong text is refused, not cut.
  Model::PlayerUser edited = {};
  edited.Email = email;
  edited.Name = std::string(500, 'a');
  EXPECT_EQ(h().Send(EditUserCommand(edited), token).Status.Value, 400);
}

TEST_P(Storage, MalformedRequestsGetAnAnswerNotACrash) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int http;
  };
  for (const Case& c : {Case{"POST", "/truco/api/Services/Login", "no es json", 200},
                        Case{"POST", "/truco/api/Services/Login", "[1,2]", 200},
                        Case{"POST", "/truco/api/Services/Login", R"({"UserEmail":5})", 200},
                        Case{"GET", "/truco/api/Services/Login", "", 404},
                        Case{"POST", "/truco/api/Services/NoExiste", "{}", 404},
                        Case{"GET", "/truco/api/Services/GetPlayerStates", "", 404},
                        Case{"GET", "/", "", 404}, Case{"DELETE", "/truco/pago", "", 405}}) {
    auto raw = h().Request(c.method, c.target, c.body);
    EXPECT_EQ(raw.response.status, c.http) << c.method << " " << c.target << " " << c.body;
    if (c.http == 200) {
      Result<UserPayload> result;
      std::string error;
      ASSERT_TRUE(Tools::REST::Commands::ReadJson(raw.response.body, result, error));
      EXPECT_EQ(result.Status.Value, 400) << c.body;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backend, Storage, ::testing::Values(false, true), StorageName);

}  // namespace
}  // namespace truco::backend::testing
