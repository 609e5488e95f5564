/*
 * Computes the menu's texts, list order, button looks and round times from the records and a given
 * moment, without touching the screen. BuildPlayPanel does the largest part: it maps the player's
 * state to a group, picks the current and next round for that group, and derives the texts and the
 * two moments from them. CountdownAt then takes those two moments again for each frame. Dates and
 * hours arrive as separate values, so the helpers join or compare them through their time of day.
 */
#include "tournaments/TournamentMenuContent.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <type_traits>

#include "services/SpanishDates.h"
#include "tournaments/UserMetaTournamentDecoder.h"

namespace truco::tournaments {
namespace {

bool IsContinuationByte(char c) {
  // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. "Ñ" is C3 91: C3
  // masked gives C0 and starts a character, 91 gives 80 and continues it.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The device's default number format: integers without decimals, others as they come.
std::string NumberText(float value) {
  // The size limit keeps the conversion to an integer in range, and larger values fall through to
  // the stream. 30 gives "30" and 2.5 gives "2.5".
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e9f) {
    return std::to_string(static_cast<int64_t>(value));
  }
  std::ostringstream out;
  out << value;
  return out.str();
}

int64_t TimeOfDayTicks(const Model::DateTime& time) {
  return time.TicksValue() % Model::DateTime::kTicksPerDay;
}

template <class Record>
const Model::MetaTournament& TournamentOf(const Record& record) {
  // Lets Order serve both lists: a player's state is sorted by the tournament inside it, a plain
  // tournament by itself.
  if constexpr (std::is_same_v<Record, Model::UserMetaTournament>) {
    return record.Tournament;
  } else {
    return record;
  }
}

template <class Record>
void Order(std::vector<Record>& records) {
  // A stable sort, so records equal in both keys keep the order in which they came.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    const Model::MetaTournament& x = TournamentOf(a);
    const Model::MetaTournament& y = TournamentOf(b);
    if (x.RegistrationStartDate != y.RegistrationStartDate) {
      return x.RegistrationStartDate > y.RegistrationStartDate;
    }
    // Only the time of day is compared, since the date part of an hour field carries no meaning
    // for the order.
    return TimeOfDayTicks(x.FirstRound.StartHour) > TimeOfDayTicks(y.FirstRound.StartHour);
  });
}

// "dd-MMM HH:mm" of a moment, or "-" for no round.
std::string DayAndHour(const Model::Round& round, const Model::DateTime& date,
                       const Model::DateTime& hour) {
  if (IsEmptyRound(round)) return "-";
  return Model::FormatDayMonth(date) + " " + Model::FormatHourMinute(hour);
}

// The same time of day one hour earlier (the round closes for play an hour before its end).
Model::DateTime HourEarlier(const Model::DateTime& hour) {
  constexpr int64_t kHour = 3600 * Model::DateTime::kTicksPerSecond;
  const int64_t day = Model::DateTime::kTicksPerDay;
  // The added day keeps the remainder from going negative: 00:30 less an hour becomes 23:30. The
  // result holds a time of day and no calendar date.
  return Model::DateTime::FromTicks((TimeOfDayTicks(hour) - kHour + day) % day);
}

// Round `number` (from 1) of a bracket, or no round.
Model::Round RoundNumber(const Model::Tournament& bracket, int64_t number) {
  // A number outside the bracket gives a default round, which IsEmptyRound recognises and
  // DayAndHour shows as "-".
  if (number < 1 || number > static_cast<int64_t>(bracket.Rounds.size())) return {};
  return bracket.Rounds[static_cast<size_t>(number - 1)];
}

}  // namespace

size_t CharacterCount(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

std::string FirstCharacters(std::string_view text, size_t count) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cut falls just before the character that would exceed the count, so none is split. For
    // "Ñandú" and 2, the continuation byte of "Ñ" is skipped, "n" is reached with the counter at
    // 2, and "Ña" (three bytes) is returned.
    if (!IsContinuationByte(text[i]) && characters++ == count)
      return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Step 1. Texts of the list entries.

ColumnTexts TournamentColumnTexts(std::string_view prize, std::string_view closing) {
  return {FirstCharacters(prize, kColumnRow1Length), "Cierra " + std::string(closing) + "hs"};
}

RowTexts TournamentRowTexts(std::string_view name, std::string column2, std::string column3) {
  return {"  " + FirstCharacters(name, kRowColumn1Length), std::move(column2), std::move(column3)};
}

// Step 2. The lists.

void OrderByRegistration(std::vector<Model::MetaTournament>& tournaments) {
  Order(tournaments);
}

void OrderByRegistration(std::vector<Model::UserMetaTournament>& playerStates) {
  Order(playerStates);
}

bool IsOpenForEnrolment(const Model::MetaTournament& tournament, Model::DateTime now) {
  // The end is exclusive: at the exact closing moment the tournament is no longer open.
  return tournament.State == Model::MetaTournamentState::OPEN_ENROLLMENT &&
         tournament.RegistrationEndDate > now;
}

// Step 3. The enrolment panel.

std::array<std::string, 8> EnrollPanelTexts(const Model::MetaTournament& tournament) {
  return {tournament.Name,
          Model::FormatDayMonth(tournament.RegistrationEndDate),
          Model::FormatDayMonth(tournament.StartDate),
          NumberText(tournament.PointsPerGame),
          tournament.Flor ? "Si" : "No",
          std::to_string(tournament.MaxPlayers),
          tournament.RegistrationCost != 0 ? "$" + NumberText(tournament.RegistrationCost)
                                           : std::string("Gratis"),
          tournament.Prize};
}

// Step 4. The play panel.

namespace {
ActionButtonLook Look(std::string label, bool usable) {
  ActionButtonLook look;
  // Counts characters, not bytes, and a line break counts as one: "JUGAR" has 5 and gets 20,
  // "REALIZAR\nPAGO" has 13 and gets 18.
  look.fontSize = CharacterCount(label) < 7 ? 20 : 18;
  look.label = std::move(label);
  look.usable = usable;
  look.textAlpha = usable ? 1.0f : 0.45f;
  return look;
}
}  // namespace

ActionButtonLook EnablePlayButton(std::string label) {
  return Look(std::move(label), true);
}

ActionButtonLook DisablePlayButton(std::string label) {
  return Look(std::move(label), false);
}

Model::DateTime RoundMoment(const Model::DateTime& date, const Model::DateTime& hour) {
  // Drops the date's own time of day first. A date of 12 March 10:00 with an hour of 21:30 gives
  // 12 March 21:30.
  const int64_t day = date.TicksValue() - TimeOfDayTicks(date);
  return Model::DateTime::FromTicks(day + TimeOfDayTicks(hour));
}

bool IsEmptyRound(const Model::Round& round) {
  const Model::DateTime none;
  return round.StartDate == none && round.EndDate == none && round.StartHour == none &&
         round.EndHour == none;
}

PlayPanel BuildPlayPanel(const Model::UserMetaTournament& playerState, Model::DateTime now) {
  const Model::MetaTournament& tournament = playerState.Tournament;
  const auto state = static_cast<int32_t>(playerState.State);
  PlayPanel panel;
  panel.group = UserMetaTournamentDecoder::DecodeTournamentStateToInt(state);
  const ActionButtonLook usual =
      playerState.HasPlayed ? DisablePlayButton("JUGAR") : EnablePlayButton("JUGAR");
  panel.button = usual;

  auto bracketRounds = [&](const Model::Tournament& bracket) {
    // Round 0 is the opening round, which lies outside the bracket. With three bracket rounds,
    // current round 0 gives FirstRound and then bracket round 1; 2 gives rounds 2 and 3; 3 is the
    // last and leaves the next round empty.
    panel.currentRound = tournament.CurrentRound == 0
                             ? tournament.FirstRound
                             : RoundNumber(bracket, tournament.CurrentRound);
    const auto count = static_cast<int64_t>(bracket.Rounds.size());
    if (count >= 2 && tournament.CurrentRound != count) {
      panel.nextRound = RoundNumber(bracket, int64_t{tournament.CurrentRound} + 1);
    }
    panel.subTournamentID = bracket.Id;
  };
  switch (panel.group) {
    case 0:
      panel.nextRound = tournament.FirstRound;
      panel.button = DisablePlayButton("JUGAR");
      break;
    case 1:
      panel.currentRound = tournament.FirstRound;
      panel.nextRound = RoundNumber(tournament.WinnersTournament, 1);
      // -1 is a value to store on the profile, unlike an empty optional, which leaves the
      // profile's value untouched.
      panel.subTournamentID = -1;
      break;
    case 2:
      bracketRounds(tournament.WinnersTournament);
      break;
    case 3:
      bracketRounds(tournament.LosersTournament);
      break;
    case 4:
    case 5:
      panel.currentRound = tournament.Final;
      panel.subTournamentID = -1;
      break;
    case 6:
    case 10:
      panel.button = DisablePlayButton("JUGAR");
      break;
    case 7:
      panel.nextRound = tournament.FirstRound;
      panel.button = DisablePlayButton("REALIZAR\nINSCRIPCIÓN");
      break;
    case 8:
      panel.nextRound = tournament.FirstRound;
      panel.button = EnablePlayButton("REALIZAR\nPAGO");
      break;
    default:
      break;
  }
  // Comes after the switch so that it overrides the group's choice: a player whose round differs
  // from the tournament's gets the disabled button, whatever label the group had set.
  if (playerState.Round != tournament.CurrentRound) panel.button = DisablePlayButton("JUGAR");

  panel.tournamentMaxPoints = static_cast<int32_t>(std::trunc(tournament.PointsPerGame));
  panel.tournamentFlor = tournament.Flor;

  const Model::Round& current = panel.currentRound;
  const Model::Round& next = panel.nextRound;
  const bool inPlay = panel.group >= 1 && panel.group <= 5;
  // This hides the text only; nextRound itself stays set and still feeds the countdown's second
  // moment.
  const bool noNextRound = tournament.State == Model::MetaTournamentState::ON_FINAL ||
                           tournament.State == Model::MetaTournamentState::FINALIZED ||
                           panel.group == 5 || panel.group == 6;
  // The order of the texts is the order of the screen's value slots. Slot 6 starts as "-" and is
  // overwritten by the countdown.
  panel.texts = {tournament.Name,
                 UserMetaTournamentDecoder::StatusTextForGroup(panel.group),
                 inPlay ? DayAndHour(current, current.EndDate, HourEarlier(current.EndHour)) : "-",
                 noNextRound ? "-" : DayAndHour(next, next.StartDate, next.StartHour),
                 tournament.Flor ? "Si" : "No",
                 NumberText(tournament.PointsPerGame),
                 "-",
                 tournament.Prize};

  // For a player who has already played, the current round ends now, so from the next moment on
  // the countdown turns to the start of the next round.
  panel.endDateThisRound =
      playerState.HasPlayed ? now : RoundMoment(current.EndDate, current.EndHour);
  panel.startDateNextRound = RoundMoment(next.StartDate, next.StartHour);
  // Set only when the next round is still ahead. An empty next round gives the minimum date, so
  // the end of its countdown does not ask for a reload.
  panel.mustResetTournamentMenu = panel.startDateNextRound >= now;
  panel.roundTimerIsActive = panel.group != 6;
  return panel;
}

// Step 5. The countdown.

CountdownFrame CountdownAt(Model::DateTime now, Model::DateTime endDateThisRound,
                           Model::DateTime startDateNextRound) {
  CountdownFrame frame;
  Model::DateTime target;
  if (endDateThisRound >= now) {
    target = endDateThisRound;
  } else if (startDateNextRound >= now) {
    target = startDateNextRound;
    // Half transparent marks a wait for the next round, as opposed to time left in the current
    // one.
    frame.alpha = 0.5f;
  } else {
    frame.text = "-";
    frame.finished = true;
    return frame;
  }
  const Model::Ticks left = target - now;
  // Whole days, rounded down: 50 hours give 2 and show "2 DÍAS", while 47 hours give 1 and are
  // shown as elapsed time.
  const int64_t days = left.count() / Model::DateTime::kTicksPerDay;
  frame.text = days > 1 ? std::to_string(days) + " DÍAS" : Model::FormatElapsed(left);
  return frame;
}

}  // namespace truco::tournaments
