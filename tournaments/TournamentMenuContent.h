// What the tournament menu shows, computed from the backend's records and the clock: the order
// and texts of the two lists, the eight texts of the enrolment panel, the play panel (texts,
// action button, rounds, the tournament settings for the profile, the countdown's setup) and
// the countdown text of each frame. Pure functions; the screen applies them to its objects.
//
// Sections: texts of the list entries; the lists; the enrolment panel; the play panel; the
// countdown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/DateTime.h"
#include "services/Model.h"

namespace truco::tournaments {

// The first `count` characters (code points) of a UTF-8 text; all of it when shorter.
std::string FirstCharacters(std::string_view text, size_t count);
size_t CharacterCount(std::string_view text);

// Step 1. Texts of the list entries.

struct ColumnTexts {
  std::string row1;  // the prize, at most 26 characters
  std::string row2;  // "Cierra " + the closing day + "hs"
};
inline constexpr size_t kColumnRow1Length = 26;
ColumnTexts TournamentColumnTexts(std::string_view prize, std::string_view closing);

struct RowTexts {
  std::string column1;  // two blanks and at most 18 characters of the name
  std::string column2;
  std::string column3;
};
inline constexpr size_t kRowColumn1Length = 18;
RowTexts TournamentRowTexts(std::string_view name, std::string column2, std::string column3);

// Step 2. The lists.

// Latest registration start first; on the same start, the later first-round start hour first.
void OrderByRegistration(std::vector<Model::MetaTournament>& tournaments);
void OrderByRegistration(std::vector<Model::UserMetaTournament>& playerStates);
// Open for enrolment (state 0) and its registration not yet closed at `now`.
bool IsOpenForEnrolment(const Model::MetaTournament& tournament, Model::DateTime now);

// Step 3. The enrolment panel: name, registration end, start, points, flor, players, cost,
// prize.
std::array<std::string, 8> EnrollPanelTexts(const Model::MetaTournament& tournament);

// Step 4. The play panel.

struct ActionButtonLook {
  std::string label;
  bool usable = false;
  int fontSize = 20;  // 20 for a label under 7 characters, else 18
  float textAlpha = 1;
};
ActionButtonLook EnablePlayButton(std::string label);
ActionButtonLook DisablePlayButton(std::string label);

// A round's moment: the calendar date of `date` at the time of day of `hour`.
Model::DateTime RoundMoment(const Model::DateTime& date, const Model::DateTime& hour);
// A round with every date at the minimum: "no round".
bool IsEmptyRound(const Model::Round& round);

struct PlayPanel {
  int group = 9;  // status group of the player's state
  std::array<std::string, 8>
      texts;  // name, status, round closes, next round, flor, points, countdown, prize
  ActionButtonLook button;
  Model::Round currentRound;
  Model::Round nextRound;
  std::optional<int32_t> subTournamentID;  // nothing: the profile's stays as it is
  int32_t tournamentMaxPoints = 0;
  bool tournamentFlor = false;
  Model::DateTime endDateThisRound;
  Model::DateTime startDateNextRound;
  bool mustResetTournamentMenu = false;
  bool roundTimerIsActive = false;
};
PlayPanel BuildPlayPanel(const Model::UserMetaTournament& playerState, Model::DateTime now);

// Step 5. The countdown of one frame.

struct CountdownFrame {
  std::string text;
  float alpha = 1;
  bool finished = false;  // both moments are past: "-" and the countdown stops
};
CountdownFrame CountdownAt(Model::DateTime now, Model::DateTime endDateThisRound,
                           Model::DateTime startDateNextRound);

}  // namespace truco::tournaments
