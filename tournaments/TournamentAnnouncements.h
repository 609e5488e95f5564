// The announcement of one local tournament record: when the player's state in that tournament
// changed since it was last announced, the change is recorded as announced and its message (if
// the new state has one) is returned with the tournament's title; a new state that owes the
// trivia arms it on the profile and resets the trivia's memory.
#pragma once

#include <optional>
#include <string>

#include "tournaments/TournamentLocalData.h"
#include "tournaments/TournamentTitle.h"

class PlayerProfile;

namespace truco::trivia {
class TriviaPlayerData;
}

namespace truco::tournaments {

struct Announcement {
  std::string title;
  std::string message;
};

// For record `indx` of `records`: nothing when its state was already announced or the new state
// has no message (the record is still marked announced).
std::optional<Announcement> AnnounceRecord(TournamentLocalData& records, int indx,
                                           PlayerProfile& profile,
                                           trivia::TriviaPlayerData& triviaMemory);

// For record `indx`, already announced: when its state owes the trivia and the profile still has
// a trivia armed (the player left it unanswered), the profile's tournament state, id and name
// are set to that record's again (the menu clears the state on entering, a restart forgets the
// id) and the tournament's title is returned, so the trivia can be asked for again. The trivia's
// memory is kept: the attempts already made still count.
std::optional<std::string> OwedTriviaTitle(const TournamentLocalData& records, int indx,
                                           PlayerProfile& profile);

}  // namespace truco::tournaments
