/*
 * Turns the gap between a record's received state and its announced one into a message, and a
 * closed gap into a reminder of the trivia still owed. AnnounceRecord has a result only while the
 * two states differ and closes the gap itself; OwedTriviaTitle needs them equal, so one record
 * never satisfies both at once. Neither writes the records to disk: the caller has to save them.
 */
#include "tournaments/TournamentAnnouncements.h"

#include "engine/Log.h"
#include "profile/PlayerProfile.h"
#include "tournaments/UserMetaTournamentDecoder.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::tournaments {

std::optional<Announcement> AnnounceRecord(TournamentLocalData& records, int indx,
                                           PlayerProfile& profile,
                                           trivia::TriviaPlayerData& triviaMemory) {
  if (indx < 0 || indx >= records.GetMyLocalTournamentsCount()) return std::nullopt;
  const auto i = static_cast<size_t>(indx);
  const int32_t newState = records.MyTournamentsNewState[i];
  const int32_t lastState = records.MyTournamentsLastState[i];
  if (newState == lastState) return std::nullopt;
  // Marked before the message is looked up, so a state without a message is not examined again on
  // the next pass.
  records.MyTournamentsLastState[i] = newState;
  log::Line("MustShowMessage: True | Tournament New State: ", newState,
            " | Tournament Last State: ", lastState);

  Announcement announcement;
  announcement.message = UserMetaTournamentDecoder::DecoderForMessages(newState);
  if (announcement.message.empty()) return std::nullopt;
  announcement.title = TournamentTitle(records.MyTournamentsName[i]);

  if (UserMetaTournamentDecoder::DecoderForAnswerTrivia(newState)) {
    triviaMemory.ResetData();
    profile.mustAnswerTrivia = 1;
    profile.myTournamentState = newState;
    profile.tournamentID = records.MyTournamentsID[i];
    profile.tournamentName = announcement.title;
    profile.tournamentMatchInCourse = 0;
    profile.SaveMyTournamentName();
    profile.SaveMyTournamentState();
  } else {
    // The profile has one flag for all tournaments, so a message without trivia also clears a flag
    // set for another record.
    profile.mustAnswerTrivia = 0;
  }
  profile.SaveNotificationData();
  return announcement;
}

std::optional<std::string> OwedTriviaTitle(const TournamentLocalData& records, int indx,
                                           PlayerProfile& profile) {
  if (indx < 0 || indx >= records.GetMyLocalTournamentsCount()) return std::nullopt;
  const auto i = static_cast<size_t>(indx);
  const int32_t state = records.MyTournamentsNewState[i];
  if (state != records.MyTournamentsLastState[i]) return std::nullopt;
  // Because the flag is shared, the record's own state must also be one that asks for the trivia.
  if (profile.mustAnswerTrivia == 0 || !UserMetaTournamentDecoder::DecoderForAnswerTrivia(state)) {
    return std::nullopt;
  }
  const std::string title = TournamentTitle(records.MyTournamentsName[i]);
  profile.myTournamentState = state;
  profile.tournamentID = records.MyTournamentsID[i];
  profile.tournamentName = title;
  profile.SaveMyTournamentName();
  profile.SaveMyTournamentState();
  return title;
}

}  // namespace truco::tournaments
