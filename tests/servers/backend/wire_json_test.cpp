// The backend writes its answers without the client's codec: they must be the same JSON.
#include "servers/backend/WireJson.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/ServicesJson.h"

namespace truco::backend::wire {
namespace {

using Tools::REST::Commands::Result;
using Tools::REST::Commands::ResultStatus;

// Both texts are parsed before they are compared, so a different spelling of the same value
// passes, but ordered_json keeps the members in sequence and a changed member order fails. Parsing
// without exceptions turns broken output into a discarded value, which is reported with its text.
template <class T>
void ExpectSameJson(const T& value) {
  const std::string ours = Write(value);
  const std::string theirs = Tools::REST::Commands::WriteJson(value);
  const auto parsed = nlohmann::ordered_json::parse(ours, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << ours;
  EXPECT_EQ(parsed, nlohmann::ordered_json::parse(theirs)) << ours << "\n" << theirs;
  // And the client reads it back to the same text.
  T read{};
  std::string error;
  ASSERT_TRUE(Tools::REST::Commands::ReadJson(ours, read, error)) << error;
  EXPECT_EQ(Tools::REST::Commands::WriteJson(read), theirs);
}

TEST(WireJson, AnswersAreTheClientCodecsJson) {
  Model::DTOs::MetaTournamentDTO tournament;
  tournament.Id = 7;
  // Quotes, a backslash, control characters and characters of two and four UTF-8 bytes each put
  // the escaping to the test.
  tournament.Name = "Copa \"Otoño\" \\ \n\t\x01 ñandú 🂡";
  tournament.RegistrationCost = 0.1f;
  tournament.PointsPerGame = 30;
  tournament.StartDate = 639'000'000'000'000'000;
  tournament.FirstRoundDTO.EndHour = -5;
  tournament.WinnersTournamentDTO.RoundsDTO.resize(2);
  tournament.State = Model::MetaTournamentState::ON_FINAL;
  tournament.Winner.Email = "a@b.c";
  Result<TournamentsPayload> list;
  list.Status = ResultStatus(200, "OK", "OK");
  list.Payload = TournamentsPayload({tournament, {}});
  ExpectSameJson(list);

  Result<UserPayload> refused;
  refused.Status = ResultStatus(606, "NOT_ALLOWED", "La clave ingresada es incorrecta");
  ExpectSameJson(refused);  // no payload: a record of defaults, as the codec writes it

  Result<bool> yes;
  yes.Payload = true;
  ExpectSameJson(yes);
  Result<GamePayload> game;
  game.Payload = GamePayload(Model::Game{});
  ExpectSameJson(game);
}

// Each byte that cannot be decoded gives one U+FFFD: the C3 cut short by "b" gives one, the
// encoded surrogate ED A0 80 three, and F4 90 80 80, beyond U+10FFFF, four. The literals are
// joined with + because a hex escape would otherwise swallow the "b" or "c" after it.
TEST(WireJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  std::string out;
  AppendString(out, std::string("a\xC3") + "b\xED\xA0\x80" + "c\xF4\x90\x80\x80");
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace truco::backend::wire
