// The tournament records: ticks and dates, the Spanish date forms, the transfer objects'
// conversions, the records' JSON, and the service addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/Log.h"
#include "services/CommandList.h"
#include "services/DTOs.h"
#include "services/Payloads.h"
#include "services/ServicesConstants.h"
#include "services/SpanishDates.h"
#include "tools/rest/JsonCodec.h"
#include "tools/rest/Result.h"

namespace {

using Model::DateTime;
using Model::Ticks;
using Tools::REST::Commands::ReadJson;
using Tools::REST::Commands::Result;
using Tools::REST::Commands::WriteJson;

// Shortens the building of dates in these tests. value() throws on a date that doesn't exist, so
// pass only real ones; invalid dates are tested through FromCivil itself.
DateTime Civil(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
               int64_t subsecond = 0) {
  return DateTime::FromCivil(year, month, day, hour, minute, second, subsecond).value();
}

TEST(DateTimeTest, TicksMatchTheCalendar) {
  struct Case {
    int64_t ticks;
    int year;
    unsigned month, day;
    int hour, minute, second;
  };
  // Covers the first tick of year 1, the Unix epoch, an ordinary evening and the last whole second
  // of year 9999. Each is checked both ways, from ticks to calendar fields and back.
  for (const Case& c : {
           Case{0, 1, 1, 1, 0, 0, 0},
           Case{621355968000000000, 1970, 1, 1, 0, 0, 0},
           Case{638452696200000000, 2024, 3, 5, 21, 7, 0},
           Case{3155378975990000000, 9999, 12, 31, 23, 59, 59},
       }) {
    const DateTime date = DateTime::FromTicks(c.ticks);
    EXPECT_EQ(date.Year(), c.year) << c.ticks;
    EXPECT_EQ(date.Month(), c.month) << c.ticks;
    EXPECT_EQ(date.Day(), c.day) << c.ticks;
    EXPECT_EQ(date.Hour(), c.hour) << c.ticks;
    EXPECT_EQ(date.Minute(), c.minute) << c.ticks;
    EXPECT_EQ(date.Second(), c.second) << c.ticks;
    EXPECT_EQ(Civil(c.year, c.month, c.day, c.hour, c.minute, c.second).TicksValue(), c.ticks);
  }
  EXPECT_EQ(DateTime().TicksValue(), 0);
  // Round trip to the tick, including the sub-second part and the last tick of the range.
  for (int64_t ticks : {int64_t{1}, int64_t{638452696201234567}, DateTime::kMaxTicks}) {
    // Exact equality is the point: a conversion that went through a coarser unit or a
    // floating-point number would lose the final digits of values like these.
    EXPECT_EQ(Model::ToTicks(Model::FromTicks(ticks)), ticks);
  }
  // A second has ten million ticks, so 9999999 is its last one. One tick more must carry through
  // minute, hour and day into 1 March, past the leap day of 2024.
  EXPECT_EQ(Civil(2024, 2, 29, 23, 59, 59, 9999999).TicksValue() + 1,
            Civil(2024, 3, 1).TicksValue());
  // Impossible dates give an empty optional and are not rolled over to a neighbouring day. 2023
  // has no 29 February, and years run from 1 to 9999.
  EXPECT_FALSE(DateTime::FromCivil(2023, 2, 29));
  EXPECT_FALSE(DateTime::FromCivil(0, 12, 31));
  EXPECT_FALSE(DateTime::FromCivil(10000, 1, 1));
}

TEST(DateTimeTest, OutOfRangeTicksBecomeTheNearestEndWithADiagnostic) {
  truco::log::Capture log;
  EXPECT_EQ(DateTime::FromTicks(-1).TicksValue(), 0);
  // The extreme integers are included because range arithmetic done before the comparison could
  // overflow on them.
  EXPECT_EQ(DateTime::FromTicks(std::numeric_limits<int64_t>::min()).TicksValue(), 0);
  EXPECT_EQ(DateTime::FromTicks(DateTime::kMaxTicks + 1).TicksValue(), DateTime::kMaxTicks);
  EXPECT_EQ(DateTime::FromTicks(std::numeric_limits<int64_t>::max()).TicksValue(),
            DateTime::kMaxTicks);
  // One line for each of the four clamped values above. The count is taken before the sums below,
  // so it says nothing about whether arithmetic logs as well.
  EXPECT_EQ(log.lines().size(), 4u);
  // Sums and differences stop at the ends of the range too: five ticks past the last one is still
  // the last, and five before tick 0 is still 0.
  EXPECT_EQ((DateTime::FromTicks(DateTime::kMaxTicks) + Ticks(5)).TicksValue(),
            DateTime::kMaxTicks);
  EXPECT_EQ((DateTime() - Ticks(5)).TicksValue(), 0);
  // Subtracting two dates gives a duration counted in ticks. One hour apart is 3600 seconds times
  // the ticks in a second.
  EXPECT_EQ((Civil(2024, 3, 5, 21, 7) - Civil(2024, 3, 5, 20, 7)).count(),
            3600 * DateTime::kTicksPerSecond);
}

TEST(SpanishDatesTest, FormatsOfTheMenus) {
  EXPECT_EQ(Model::FormatDayMonth(Civil(2024, 3, 5, 21, 7)), "05-mar");
  EXPECT_EQ(Model::FormatHourMinute(Civil(2024, 3, 5, 21, 7)), "21:07");
  // Midnight is hour 00 on a 24-hour clock, and single digits are padded.
  EXPECT_EQ(Model::FormatHourMinute(Civil(2024, 3, 5, 0, 5)), "00:05");
  EXPECT_EQ(Model::FormatDayMonth(Civil(2025, 12, 24)), "24-dic");
  EXPECT_EQ(Model::FormatDayMonth(Civil(2025, 1, 31)), "31-ene");
  // The calendar is proleptic Gregorian at both ends of the range.
  EXPECT_EQ(Model::FormatSpanishDate(DateTime(), "dd/MM/yyyy HH:mm"), "01/01/0001 00:00");
  EXPECT_EQ(Model::FormatSpanishDate(DateTime::FromTicks(DateTime::kMaxTicks), "dd/MM/yyyy"),
            "31/12/9999");
  const Ticks oneSecond(DateTime::kTicksPerSecond);
  // 65 * 60 + 9 is 3909 seconds: one hour, five minutes and nine seconds.
  EXPECT_EQ(Model::FormatElapsed(oneSecond * (65 * 60 + 9)), "01:05:09");
  // 26 * 3600 + 1 seconds is one day, two hours and one second, and only the part below a day is
  // shown.
  EXPECT_EQ(Model::FormatElapsed(oneSecond * (26 * 3600 + 1)), "02:00:01");  // days left out
  // The sign is dropped, so a negative span reads like the positive one.
  EXPECT_EQ(Model::FormatElapsed(-oneSecond * 7), "00:00:07");
  // The smallest int64 has no positive counterpart, so simply negating it would overflow. Only the
  // length of the hh:mm:ss form is required here.
  EXPECT_EQ(Model::FormatElapsed(Ticks(std::numeric_limits<int64_t>::min())).size(), 8u);
}

TEST(DTOTest, ConversionsCarryEveryFieldAndDateToTheTick) {
  Model::PlayerUser player;
  player.Id = 4;
  player.Email = "ana@correo.com";
  player.Name = "Perez, Ana";
  player.ContactInformation.City = "Rosario";
  player.BirthDate = Civil(1990, 7, 9);
  player.Avatar = 3;
  const auto dto = Model::DTOs::PlayerUserDTO::FromPlayerUser(player);
  EXPECT_EQ(dto.BirthDate, Civil(1990, 7, 9).TicksValue());
  EXPECT_EQ(dto.ContactInformation.City, "Rosario");
  const Model::PlayerUser back = dto.ToPlayerUser();
  EXPECT_EQ(back.BirthDate, player.BirthDate);
  // Comparing the JSON covers many fields at once, but dates are not written for this record,
  // which is why BirthDate needs the separate check above.
  EXPECT_EQ(WriteJson(back), WriteJson(player));

  Model::MetaTournament tournament;
  tournament.Id = 12;
  // The 42 extra ticks would vanish if the transfer object kept only seconds or milliseconds.
  tournament.RegistrationEndDate = Civil(2024, 3, 5, 21, 7, 1, 42);
  tournament.FirstRound.Number = 1;
  tournament.FirstRound.EndHour = Civil(2024, 3, 6, 20);
  // Only the second of the two rounds gets a date, so a lost round or a swapped order would show.
  tournament.WinnersTournament.Rounds.resize(2);
  tournament.WinnersTournament.Rounds[1].StartDate = Civil(2024, 4, 1);
  tournament.State = Model::MetaTournamentState::ON_FINAL;
  tournament.PaymentUrl = "https://pago";
  tournament.InSecondFinal = true;
  const auto tournamentDto = Model::DTOs::MetaTournamentDTO::FromMetaTournament(tournament);
  const Model::MetaTournament again = tournamentDto.ToMetaTournament();
  EXPECT_EQ(again.RegistrationEndDate, tournament.RegistrationEndDate);
  EXPECT_EQ(again.FirstRound.EndHour, tournament.FirstRound.EndHour);
  ASSERT_EQ(again.WinnersTournament.Rounds.size(), 2u);
  EXPECT_EQ(again.WinnersTournament.Rounds[1].StartDate, Civil(2024, 4, 1));
  EXPECT_EQ(again.State, Model::MetaTournamentState::ON_FINAL);
  EXPECT_EQ(again.PaymentUrl, "");  // not carried
  // Like the payment address, this flag has no place in the transfer object and returns to its
  // default after the round trip.
  EXPECT_FALSE(again.InSecondFinal);
}

TEST(DTOTest, RecordsAbsentFromTheAnswerBecomeEmptyRecords) {
  std::string error;
  // The answer holds a tournament with a first round but no user and no final. Converting must
  // fill those gaps with default records, so code that reads the result needs no check for missing
  // parts.
  Model::DTOs::UserMetaTournamentDTO state;
  ASSERT_TRUE(ReadJson(
      R"({"Id":9,"TournamentDTO":{"Id":12,"FirstRoundDTO":{"Id":1,"StartDate":638452696200000000}},"State":105})",
      state, error))
      << error;
  const Model::UserMetaTournament converted = state.ToUserMetaTournament();
  EXPECT_EQ(converted.User.Id, 0);
  EXPECT_EQ(converted.User.ContactInformation.Id, 0);
  EXPECT_EQ(converted.Tournament.FirstRound.StartDate, Civil(2024, 3, 5, 21, 7));
  EXPECT_EQ(converted.Tournament.Final.Id, 0);
  // An absent date is not a special value: it is tick 0, equal to a default DateTime.
  EXPECT_EQ(converted.Tournament.Final.StartDate, DateTime());
  EXPECT_EQ(converted.Tournament.StartDate, DateTime());  // "StartDate" absent: tick 0
  EXPECT_EQ(converted.State, Model::UserMetaTournamentState::FIRST_ROUND_105);
}

TEST(RecordJsonTest, FieldsInDeclarationOrderWithoutDateTimes) {
  Model::Game game;
  game.Id = 5;
  game.PlayerA.Email = "a@x";
  // The start hour and the round are set only to show that neither appears in the written game.
  game.StartHour = Civil(2024, 3, 5);
  Model::Round round;
  round.Id = 77;
  game.SetRound(round);
  const std::string user =
      R"({"Id":0,"Email":"","Password":"","Name":"","DNI":0,"ContactInformation":{"Id":0,)"
      R"("Country":"","Province":"","City":"","Street":"","AddressNumber":0,"PhoneNumber":""},)"
      R"("Gender":"","IsActive":false,"ActivationCode":"","Nick":"","Avatar":0,)"
      R"("CantPlayedGames":0,"CantVictories":0})";
  std::string userA = user;
  // The pattern is 10 characters long, quotes and colon included, so exactly the empty Email field
  // is replaced. Player A is then the one user that differs from the default.
  userA.replace(userA.find(R"("Email":"")"), 10, R"("Email":"a@x")");
  EXPECT_EQ(WriteJson(game), R"({"Id":5,"PlayerA":)" + userA + R"(,"PlayerB":)" + user +
                                 R"(,"Winner":)" + user + "}");

  Model::DTOs::MetaTournamentDTO tournament;
  // 0.1f widened to double is about 0.100000001, so the writer must pick the shortest text that
  // stands for the float, which is 0.1.
  tournament.RegistrationCost = 0.1f;
  tournament.State = Model::MetaTournamentState::SUSPENDED;
  const std::string text = WriteJson(tournament);
  EXPECT_NE(text.find(R"("RegistrationCost":0.1,)"), std::string::npos) << text;
  // The state is written as its number, 5, and the closing brace in the pattern pins CurrentRound
  // as the last field.
  EXPECT_NE(text.find(R"("State":5,"CurrentRound":0})"), std::string::npos) << text;
  EXPECT_LT(text.find("\"Prize\""), text.find("\"MaxPlayers\""));
  EXPECT_LT(text.find("\"FinalDTO\""), text.rfind("\"Winner\""));  // the last Winner is its own
}

TEST(RecordJsonTest, ReadingKeepsDefaultsIgnoresStrangersAndRefusesWrongTypes) {
  struct Case {
    const char* body;
    bool ok;
  };
  // Unknown fields are skipped and null is accepted for a payload or a user, but types are never
  // converted: a fraction for an integer, 1 for a bool or an array for an object is refused. The
  // limits are 2147483648, one above int32, and 9223372036854775808, one above int64. A birth date
  // of -5 passes, since here it is just an integer; the range of dates matters only when it is
  // converted. The byte 0xff can't occur in valid UTF-8.
  for (const Case& c : {
           Case{R"({"Status":{"Value":200},"Payload":{"User":{"Id":3,"Extra":{"a":[1]}}}})", true},
           Case{R"({"Status":{"Value":200},"Payload":null})", true},
           Case{R"({"Status":{"Value":200},"Payload":{"User":null}})", true},
           Case{R"({"Status":{"Value":2147483648}})", false},
           Case{R"({"Status":{"Value":1.5}})", false},
           Case{R"({"Payload":{"User":{"IsActive":1}}})", false},
           Case{R"({"Payload":{"User":{"Name":7}}})", false},
           Case{R"({"Payload":{"User":[]}})", false},
           Case{R"({"Payload":{"User":{"BirthDate":-5}}})", true},
           Case{R"({"Payload":{"User":{"BirthDate":9223372036854775808}}})", false},
           Case{"{\"Payload\":{\"User\":{\"Name\":\"\xff\"}}}", false},
       }) {
    // A fresh result for each case, because reading leaves absent fields as they were and values
    // from the previous case would remain.
    Result<UserPayload> result;
    std::string error;
    EXPECT_EQ(ReadJson(c.body, result, error), c.ok) << c.body << " " << error;
  }

  Result<UserPayload> result;
  std::string error;
  ASSERT_TRUE(ReadJson(R"({"Status":{"Value":200,"Name":"OK"},"Payload":{}})", result, error));
  EXPECT_EQ(result.Status.Value, 200);
  EXPECT_EQ(result.Status.Description, "");
  // An empty payload object still counts as present; only the user inside it is missing. Code that
  // reads a payload has to check both levels.
  ASSERT_TRUE(result.Payload);
  EXPECT_FALSE(result.Payload->User);  // a payload without a user

  Result<TournamentsPayload> tournaments;
  ASSERT_TRUE(ReadJson(
      R"({"Status":{"Value":200},"Payload":{"Tournaments":[{"Id":1,"PointsPerGame":30,"Flor":true},{"Id":2}]}})",
      tournaments, error))
      << error;
  ASSERT_EQ(tournaments.Payload->Tournaments.size(), 2u);
  // The answer has the integer 30, which is accepted for a float field.
  EXPECT_EQ(tournaments.Payload->Tournaments[0].PointsPerGame, 30.0f);
  EXPECT_TRUE(tournaments.Payload->Tournaments[0].Flor);
  EXPECT_EQ(tournaments.Payload->Tournaments[1].Id, 2);

  Result<GamePayload> game;
  // Status is missing altogether, and that alone doesn't make the reading fail.
  ASSERT_TRUE(ReadJson(
      R"({"Payload":{"Game":{"Id":8,"StartHour":5,"Round":{"Id":3},"PlayerB":{"Nick":"b"}}}})",
      game, error));
  EXPECT_EQ(game.Payload->Game->Id, 8);
  EXPECT_EQ(game.Payload->Game->PlayerB.Nick, "b");
  EXPECT_EQ(game.Payload->Game->GetRound().Id, 0);  // a property: never read
  // The 5 in the answer is ignored: a game's date fields are no more read from JSON than they are
  // written to it.
  EXPECT_EQ(game.Payload->Game->StartHour, DateTime());

  Result<bool> flag;
  ASSERT_TRUE(ReadJson(R"({"Status":{"Value":606},"Payload":false})", flag, error));
  // A payload may be a bare bool. An empty optional would compare unequal to false, so this shows
  // that the false was really read.
  EXPECT_EQ(flag.Payload, false);
}

TEST(UserMetaTournamentStateTest, EightyNineNamedCodes) {
  int count = 0;
  // Starts below zero and ends above the highest code checked here, 901, so a stray match next to
  // the named codes would change the count.
  for (int32_t value = -1; value <= 1000; ++value) {
    if (Model::IsUserMetaTournamentState(value)) ++count;
  }
  EXPECT_EQ(count, 89);
  EXPECT_EQ(Model::UserMetaTournamentStateName(0), "ENROLLED_000");
  EXPECT_EQ(Model::UserMetaTournamentStateName(427), "FINAL_427");
  EXPECT_EQ(Model::UserMetaTournamentStateName(901), "SPECIAL_SITUATIONS_901");
  // The codes have gaps: 114 lies inside the range but names no state, so its name is empty. Being
  // between the lowest and highest code is not enough for a number to be valid.
  EXPECT_EQ(Model::UserMetaTournamentStateName(114), "");
  EXPECT_EQ(static_cast<int32_t>(Model::UserMetaTournamentState::FINAL_BIS_513), 513);
}

TEST(ServicesConstantsTest, SettingsSourceThenEnvironmentThenDefault) {
  using Services::ServicesConstants;
  // The shell that starts the tests may have set this variable, which would hide the default.
  unsetenv("TRUCO_SERVICES_BASE_URI");
  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), ServicesConstants::kDefaultBaseUri);
  EXPECT_TRUE(ServicesConstants::SERVICES_BASE_URI().starts_with("https://"));
  EXPECT_TRUE(ServicesConstants::SERVICES_BASE_URI().ends_with("/truco/api/Services"));
  // The final 1 overwrites any existing value. The new address is seen by the very next call, so
  // the first result was not kept.
  setenv("TRUCO_SERVICES_BASE_URI", "http://127.0.0.1:9/truco/api/Services", 1);
  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), "http://127.0.0.1:9/truco/api/Services");

  // Answers for one key only. Returning nullopt for the others passes the lookup on, which is why
  // the base address still comes from the environment while this source is installed.
  struct Stored : ServicesConstants::SettingsSource {
    std::optional<std::string> Get(std::string_view key) const override {
      if (key == "SERVICES_PRIVACY_URI") return "https://privacidad.example/";
      return std::nullopt;
    }
  };
  ServicesConstants::SetSettingsSource(std::make_shared<Stored>());
  EXPECT_EQ(ServicesConstants::SERVICES_PRIVACY_URI(), "https://privacidad.example/");
  EXPECT_EQ(ServicesConstants::SERVICES_BASE_URI(), "http://127.0.0.1:9/truco/api/Services");
  // The source is shared by the whole process, as is the environment. Both are reset here, or
  // later tests in the same run would see these addresses; the last check confirms that the
  // default is back.
  ServicesConstants::SetSettingsSource(nullptr);
  unsetenv("TRUCO_SERVICES_BASE_URI");
  EXPECT_EQ(ServicesConstants::SERVICES_PRIVACY_URI(), ServicesConstants::kDefaultPrivacyUri);
}

}  // namespace
