// What the tournament menu shows: the list entries' texts, which tournaments are open and in
// what order, the enrolment panel, the play panel by status group, the countdown, and the
// announcement of changed records with the trivia armed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "profile/PlayerProfile.h"
#include "runtime/CredentialStore.h"
#include "runtime/Settings.h"
#include "tournaments/TournamentAnnouncements.h"
#include "tournaments/TournamentMenuContent.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::tournaments {
namespace {

Model::DateTime At(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                   int second = 0) {
  return *Model::DateTime::FromCivil(year, month, day, hour, minute, second);
}

// Day and hour fields share one moment. Tests that need them apart set the field themselves.
Model::Round RoundOn(int number, Model::DateTime start, Model::DateTime end) {
  Model::Round round;
  round.Number = number;
  round.StartDate = start;
  round.StartHour = start;
  round.EndDate = end;
  round.EndHour = end;
  return round;
}

TEST(TournamentListTexts, TruncationAndClosingDay) {
  const auto column = TournamentColumnTexts("Una moto 0 km y un año de mate", "05-mar");
  // The cut counts characters and keeps the blank it ends on. The ñ takes two bytes, so counting
  // bytes would cut one character sooner.
  EXPECT_EQ(column.row1, "Una moto 0 km y un año de ") << "26 characters of 30";
  EXPECT_EQ(column.row2,
            "Cierra 05-mar"
            "hs");
  EXPECT_EQ(TournamentColumnTexts("Corto", "x").row1, "Corto");

  const auto row = TournamentRowTexts("Campeonato Pampeanos", "2", "Torneo G.");
  EXPECT_EQ(row.column1, "  Campeonato Pampean") << "two blanks and 18 characters of 20";
  EXPECT_EQ(row.column2, "2");
  EXPECT_EQ(row.column3, "Torneo G.");
  // Three bytes of this text would give just "ña", because ñ takes two.
  EXPECT_EQ(FirstCharacters("ñandú", 3), "ñan") << "characters, not bytes";
  EXPECT_EQ(CharacterCount("INSCRIPCIÓN"), 11u);
}

TEST(TournamentLists, OnlyOpenTournamentsInRegistrationOrder) {
  const auto now = At(2026, 12, 25, 12);
  // The hours use the year 1 on purpose: just the time of day is meant to matter there. The latest
  // registration start comes first, so 2 leads with 10 December and 4 is last with 1 November.
  // Tournaments 1 and 3 tie on 1 December, and the later first-round hour, 21 against 18, puts 3
  // ahead.
  std::vector<Model::MetaTournament> list(4);
  for (int i = 0; i < 4; ++i) list[static_cast<size_t>(i)].Id = i + 1;
  list[0].RegistrationStartDate = At(2026, 12, 1);
  list[0].FirstRound.StartHour = At(1, 1, 1, 18);
  list[1].RegistrationStartDate = At(2026, 12, 10);
  list[2].RegistrationStartDate = At(2026, 12, 1);
  list[2].FirstRound.StartHour = At(1, 1, 1, 21);
  list[3].RegistrationStartDate = At(2026, 11, 1);
  OrderByRegistration(list);
  std::vector<int32_t> ids;
  for (const auto& t : list) ids.push_back(t.Id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 1, 4}));

  Model::MetaTournament open;
  open.State = Model::MetaTournamentState::OPEN_ENROLLMENT;
  open.RegistrationEndDate = At(2026, 12, 26);
  EXPECT_TRUE(IsOpenForEnrolment(open, now));
  Model::MetaTournament closed = open;
  // One hour before now on the same day, so comparing days alone would wrongly leave it open.
  closed.RegistrationEndDate = At(2026, 12, 25, 11);
  EXPECT_FALSE(IsOpenForEnrolment(closed, now)) << "registration ended in the past";
  // Its registration end is still ahead, so the state alone closes it.
  Model::MetaTournament started = open;
  started.State = Model::MetaTournamentState::ON_FIRST_ROUND;
  EXPECT_FALSE(IsOpenForEnrolment(started, now));
}

// The eight texts have fixed positions, so their order is part of the contract. Dates lose their
// year and use Spanish month names, and a cost of 0 reads "Gratis" instead of "$0".
TEST(EnrollPanel, Texts) {
  Model::MetaTournament t;
  t.Name = "Copa del Litoral";
  t.RegistrationEndDate = At(2027, 3, 5, 20);
  t.StartDate = At(2027, 3, 8);
  t.PointsPerGame = 30;
  t.Flor = true;
  t.MaxPlayers = 64;
  t.RegistrationCost = 0;
  t.Prize = "Un juego de mate";
  EXPECT_EQ(EnrollPanelTexts(t),
            (std::array<std::string, 8>{"Copa del Litoral", "05-mar", "08-mar", "30", "Si", "64",
                                        "Gratis", "Un juego de mate"}));
  t.RegistrationCost = 1500;
  t.Flor = false;
  EXPECT_EQ(EnrollPanelTexts(t)[6], "$1500");
  EXPECT_EQ(EnrollPanelTexts(t)[4], "No");
}

// A tournament with a first round, a winners' bracket of three rounds and a losers' one of two.
Model::UserMetaTournament PlayerIn(int32_t state, int32_t currentRound, int32_t playerRound) {
  Model::UserMetaTournament p;
  p.State = static_cast<Model::UserMetaTournamentState>(state);
  p.Round = playerRound;
  Model::MetaTournament& t = p.Tournament;
  t.Name = "Copa de Verano";
  t.Prize = "Un asado";
  t.PointsPerGame = 15;
  t.Flor = true;
  t.State = Model::MetaTournamentState::TOURNAMENT_IN_PROGRESS;
  t.CurrentRound = currentRound;
  t.FirstRound = RoundOn(0, At(2026, 12, 20, 10), At(2026, 12, 21, 22));
  // The two brackets have different IDs, 71 and 72, so the panel's sub-tournament shows which one
  // was chosen.
  t.WinnersTournament.Id = 71;
  for (int r = 1; r <= 3; ++r) {
    // Round 1 runs from 23 December 10:00 to 24 December 22:30, round 2 from the 25th to the 26th
    // and round 3 from the 27th to the 28th. Rounds do not overlap, so a wrong choice gives a
    // visibly different date.
    t.WinnersTournament.Rounds.push_back(
        RoundOn(r, At(2026, 12, 21 + 2 * r, 10), At(2026, 12, 22 + 2 * r, 22, 30)));
  }
  t.LosersTournament.Id = 72;
  for (int r = 1; r <= 2; ++r) {
    // These rounds share days with the winners' but start at 11:00 and end at 21:00, so the time
    // tells the brackets apart.
    t.LosersTournament.Rounds.push_back(
        RoundOn(r, At(2026, 12, 21 + 2 * r, 11), At(2026, 12, 22 + 2 * r, 21)));
  }
  t.Final = RoundOn(9, At(2027, 1, 5, 19), At(2027, 1, 5, 23));
  return p;
}

// The closing text is one hour before the round's real end. State 200 in round 2 uses the winners'
// second round, which ends on 26 December at 22:30, so it shows 21:30, and the next round is the
// third, on the 27th. In round 3 there is no next one, hence "-".
TEST(PlayPanel, ByStatusGroup) {
  const auto now = At(2026, 12, 21, 12);
  struct Case {
    int32_t state;
    int32_t currentRound;
    std::string status;
    std::string closes;  // text 2
    std::string next;    // text 3
    std::string label;
    bool usable;
    // Empty means the panel sets no sub-tournament, while -1 is the answer for the first round and
    // the finals, which belong to no bracket.
    std::optional<int32_t> subTournament;
  };
  const std::vector<Case> cases = {
      {2, 0, "Registrado", "-", "20-dic 10:00", "JUGAR", false, std::nullopt},
      {100, 0, "En primera ronda", "21-dic 21:00", "23-dic 10:00", "JUGAR", true, -1},
      {200, 2, "En torneo", "26-dic 21:30", "27-dic 10:00", "JUGAR", true, 71},
      {200, 3, "En torneo", "28-dic 21:30", "-", "JUGAR", true, 71},
      {200, 0, "En torneo", "21-dic 21:00", "23-dic 10:00", "JUGAR", true, 71},
      {301, 2, "En torneo 2da oportunidad", "26-dic 20:00", "-", "JUGAR", true, 72},
      {400, 0, "En la final", "05-ene 22:00", "-", "JUGAR", true, -1},
      {500, 0, "En la finalísima", "05-ene 22:00", "-", "JUGAR", true, -1},
      {104, 0, "Fuera de juego", "-", "-", "JUGAR", false, std::nullopt},
      {0, 0, "Inscripción pendiente", "-", "20-dic 10:00", "REALIZAR\nINSCRIPCIÓN", false,
       std::nullopt},
      {1, 0, "Pago pendiente", "-", "20-dic 10:00", "REALIZAR\nPAGO", true, std::nullopt},
      {405, 0, "Ganador", "-", "-", "JUGAR", false, std::nullopt},
      {901, 0, "", "-", "-", "JUGAR", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " round " + std::to_string(c.currentRound));
    // The player's round equals the tournament's, so the rule that greys the button for a player
    // left behind does not interfere.
    const PlayPanel panel = BuildPlayPanel(PlayerIn(c.state, c.currentRound, c.currentRound), now);
    EXPECT_EQ(panel.texts[0], "Copa de Verano");
    EXPECT_EQ(panel.texts[1], c.status);
    EXPECT_EQ(panel.texts[2], c.closes) << "one hour before the round's end";
    EXPECT_EQ(panel.texts[3], c.next);
    EXPECT_EQ(panel.texts[4], "Si");
    EXPECT_EQ(panel.texts[5], "15");
    EXPECT_EQ(panel.texts[6], "-");
    EXPECT_EQ(panel.texts[7], "Un asado");
    EXPECT_EQ(panel.button.label, c.label);
    EXPECT_EQ(panel.button.usable, c.usable);
    EXPECT_FLOAT_EQ(panel.button.textAlpha, c.usable ? 1.0f : 0.45f);
    EXPECT_EQ(panel.subTournamentID, c.subTournament);
    EXPECT_EQ(panel.tournamentMaxPoints, 15);
    EXPECT_TRUE(panel.tournamentFlor);
    // The timer is off for an eliminated player alone. It stays on in cases whose button is
    // greyed, such as 2 and 405.
    EXPECT_EQ(panel.roundTimerIsActive, c.status != "Fuera de juego");
  }
}

TEST(PlayPanel, ButtonRules) {
  const auto now = At(2026, 12, 21, 12);
  // The label is "REALIZAR", a line break and "PAGO": 8 + 1 + 4 = 13, so the break counts as a
  // character. The longer label gets the smaller font.
  EXPECT_EQ(BuildPlayPanel(PlayerIn(1, 0, 0), now).button.fontSize, 18) << "13 characters";
  EXPECT_EQ(BuildPlayPanel(PlayerIn(100, 0, 0), now).button.fontSize, 20) << "JUGAR";
  // A player whose round is behind the tournament's gets a greyed JUGAR.
  const PlayPanel behind = BuildPlayPanel(PlayerIn(200, 2, 1), now);
  EXPECT_FALSE(behind.button.usable);
  EXPECT_EQ(behind.button.label, "JUGAR");
  auto played = PlayerIn(100, 0, 0);
  // The state still allows a game, so this flag alone greys the button.
  played.HasPlayed = true;
  const PlayPanel afterPlaying = BuildPlayPanel(played, now);
  EXPECT_FALSE(afterPlaying.button.usable);
  EXPECT_EQ(afterPlaying.endDateThisRound, now) << "nothing left of this round to count";
  // A final or a finished tournament shows no next round.
  auto onFinal = PlayerIn(100, 0, 0);
  // The same state and round would otherwise show 23 December, as in the table above.
  onFinal.Tournament.State = Model::MetaTournamentState::ON_FINAL;
  EXPECT_EQ(BuildPlayPanel(onFinal, now).texts[3], "-");
}

TEST(PlayPanel, CountdownSetup) {
  const PlayPanel panel = BuildPlayPanel(PlayerIn(100, 0, 0), At(2026, 12, 21, 12));
  // The panel's text says 21:00 for this round, but the countdown runs to 22:00. The two must not
  // be taken from each other.
  EXPECT_EQ(panel.endDateThisRound, At(2026, 12, 21, 22)) << "the real end, not an hour early";
  EXPECT_EQ(panel.startDateNextRound, At(2026, 12, 23, 10));
  EXPECT_TRUE(panel.mustResetTournamentMenu);
  // By 24 December both the round's end and the next round's start have passed.
  EXPECT_FALSE(BuildPlayPanel(PlayerIn(100, 0, 0), At(2026, 12, 24)).mustResetTournamentMenu);
  // The day comes from the first argument and the time from the second: 23:59 is dropped, and so
  // is the 1990 date.
  EXPECT_EQ(RoundMoment(At(2026, 3, 5, 23, 59), At(1990, 1, 1, 8, 15)), At(2026, 3, 5, 8, 15));
}

// The round's end is counted first, then the next round's start. With two days or more left the
// text gives whole days and drops the hours. The moment of the end itself still counts as running
// and shows zeros.
TEST(Countdown, TextsAlphaAndEnd) {
  const auto now = At(2026, 12, 21, 12);
  const auto past = At(2026, 12, 20);
  struct Case {
    const char* what;
    Model::DateTime end, next;
    std::string text;
    float alpha;
    bool finished;
  };
  // In the fourth case the round is over and the wait from 12:00 to 13:02:05 is shown at half
  // alpha. It counts as finished once both dates are past.
  const std::vector<Case> cases = {
      {"1 day 3 hours to the round's end", At(2026, 12, 22, 15), past, "03:00:00", 1, false},
      {"2 days 3 hours", At(2026, 12, 23, 15), past, "2 DÍAS", 1, false},
      {"the end now", now, past, "00:00:00", 1, false},
      {"round over, next ahead", past, At(2026, 12, 21, 13, 2, 5), "01:02:05", 0.5f, false},
      {"both past", past, past, "-", 1, true},
  };
  for (const Case& c : cases) {
    const CountdownFrame frame = CountdownAt(now, c.end, c.next);
    EXPECT_EQ(frame.text, c.text) << c.what;
    EXPECT_FLOAT_EQ(frame.alpha, c.alpha) << c.what;
    EXPECT_EQ(frame.finished, c.finished) << c.what;
  }
}

struct AnnouncementTest : ::testing::Test {
  // The folder must be declared before settings and credentials, which are opened inside it, and
  // these before profile and memory, which are built from them.
  std::filesystem::path folder = [] {
    auto path = std::filesystem::path(::testing::TempDir()) /
                ("tournaments_announcements_" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }();
  runtime::Settings settings{folder / "settings.db"};
  runtime::CredentialStore credentials{folder, runtime::CredentialStore::Backend::File};
  PlayerProfile profile{settings, credentials};
  trivia::TriviaPlayerData memory{settings};
  TournamentLocalData records;
  log::Capture capture;
  ~AnnouncementTest() override {
    // Ignores a failed removal, since a throwing destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

TEST_F(AnnouncementTest, OnlyChangedRecordsAreAnnouncedOnce) {
  const auto when = At(2026, 12, 25);
  records.AddTournament(1, "Copa Uno", 1, 100, when);
  records.AddTournament(2, "Gran TORNEO del Sur", 1, 200, when);
  records.AddTournament(3, "Copa Tres", 1, 101, when);
  // Compared with the new states 100, 200 and 101, just the second record differs, so it is the
  // one to announce.
  records.MyTournamentsLastState = {100, 111, 101};
  EXPECT_FALSE(AnnounceRecord(records, 0, profile, memory));
  const auto second = AnnounceRecord(records, 1, profile, memory);
  ASSERT_TRUE(second);
  // Names without the word get "Torneo " in front, as "Copa Norte" does below. Here the word is
  // found although it is in capitals.
  EXPECT_EQ(second->title, "Gran TORNEO del Sur") << "the name already says torneo";
  EXPECT_EQ(second->message, "¡Comenzó la ronda! ¡Mucha suerte!");
  EXPECT_FALSE(AnnounceRecord(records, 2, profile, memory));
  // Announcing copies the new state into the last one. That is what makes the repeated call below
  // return nothing.
  EXPECT_EQ(records.MyTournamentsLastState, (std::vector<int32_t>{100, 200, 101}));
  EXPECT_FALSE(AnnounceRecord(records, 1, profile, memory)) << "announced once";
  // Four calls leave one line, so unchanged records log nothing.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                "MustShowMessage: True | Tournament New State: 200 | Tournament Last State: 111"});
}

TEST_F(AnnouncementTest, ANewRecordWithoutMessageIsMarkedButNotShown) {
  records.AddTournament(5, "Copa", 1, 101, At(2026, 12, 25));  // 101 has no message
  // The new record's last state is -1, so it does count as changed. There is just no text to show.
  EXPECT_FALSE(AnnounceRecord(records, 0, profile, memory));
  // Marked all the same, or the record would be looked at as new on later calls.
  EXPECT_EQ(records.GetMyTournamentLastState(0), 101);
  EXPECT_FALSE(AnnounceRecord(records, 7, profile, memory)) << "an index outside the records";
}

TEST_F(AnnouncementTest, AStateThatOwesTheTriviaArmsIt) {
  // Leftovers of an earlier trivia, stored as well, so that the reset has to replace both the
  // values in memory and those in the settings.
  memory.trial1 = -1;
  memory.indx1 = 4;
  memory.SaveData();
  records.AddTournament(9, "Copa Norte", 2, 205, At(2026, 12, 25));
  const auto shown = AnnounceRecord(records, 0, profile, memory);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "Torneo Copa Norte");
  EXPECT_EQ(shown->message, "¡Venís muy bien! No te olvides de responder la Trivia");
  EXPECT_EQ(profile.mustAnswerTrivia, 1);
  EXPECT_EQ(profile.myTournamentState, 205);
  EXPECT_EQ(profile.tournamentID, 9);
  EXPECT_EQ(profile.tournamentName, "Torneo Copa Norte");
  // Arming starts a new trivia: the attempts go back to 0 and the chosen index to -1.
  EXPECT_EQ(memory.trial1, 0);
  EXPECT_EQ(memory.indx1, -1);
  // Stored, not only in memory.
  EXPECT_EQ(settings.GetInt("mustAnswerTrivia", 0), 1);
  // The fallback 0 differs from the expected -1, so a value that was not stored would fail here.
  EXPECT_EQ(settings.GetInt("indx1", 0), -1);

  records.AddTournament(10, "Copa Sur", 1, 103, At(2026, 12, 25));
  ASSERT_TRUE(AnnounceRecord(records, 1, profile, memory));
  // 103 has a message but owes nothing. Without this reset the player would still be asked for the
  // trivia of the earlier record.
  EXPECT_EQ(profile.mustAnswerTrivia, 0) << "a message without trivia disarms it";
}

// A title comes back when three things hold: the profile is armed, the record's state was already
// announced, and that state owes the trivia. The first three cases each miss one of them, in that
// order, and the last has all three.
TEST_F(AnnouncementTest, AnOwedTriviaLeftUnansweredIsAskedForAgainWithItsAttempts) {
  const auto when = At(2026, 12, 25);
  records.AddTournament(9, "Copa Norte", 2, 205, when);    // owes the trivia, announced
  records.AddTournament(10, "Copa Sur", 1, 205, when);     // owes it, not announced yet
  records.AddTournament(11, "Torneo Este", 1, 200, when);  // announced, owes nothing
  records.MyTournamentsLastState = {205, 100, 200};
  memory.trial1 = -1;
  memory.SaveData();
  struct Case {
    int index;
    int32_t armed;
    std::optional<std::string> title;
  };
  const Case cases[] = {{0, 0, std::nullopt},
                        {1, 1, std::nullopt},
                        {2, 1, std::nullopt},
                        {0, 1, "Torneo Copa Norte"}};
  for (const Case& c : cases) {
    // The profile is set again before each call, so the values checked after the loop come from
    // the last case alone.
    profile.mustAnswerTrivia = c.armed;
    profile.myTournamentState = 0;
    profile.tournamentID = 0;
    EXPECT_EQ(OwedTriviaTitle(records, c.index, profile), c.title) << c.index << "/" << c.armed;
  }
  EXPECT_EQ(profile.myTournamentState, 205);
  EXPECT_EQ(profile.tournamentID, 9);
  EXPECT_EQ(profile.tournamentName, "Torneo Copa Norte");
  EXPECT_EQ(settings.GetInt("myTournamentState", 0), 205);
  // Unlike an announcement, asking again does not reset the attempts, so a player gains none by
  // leaving the question and coming back.
  EXPECT_EQ(memory.trial1, -1) << "the attempts made still count";
  // Asking again leaves the records alone; record 10 is still waiting for its announcement.
  EXPECT_EQ(records.MyTournamentsLastState, (std::vector<int32_t>{205, 100, 200}));
}

}  // namespace
}  // namespace truco::tournaments
