#include "tournaments/TournamentLocalData.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/Log.h"

namespace truco::tournaments {

Model::DateTime LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  // When the time zone conversion fails the result is tick 0, the same value used below for a date
  // FromCivil rejects.
  if (localtime_r(&seconds, &local) == nullptr) return Model::DateTime::FromTicks(0);
  // What the whole seconds left over, in ticks. to_time_t may round up, which would make this
  // negative, hence the lower bound of 0 below.
  const auto subsecond = duration_cast<Model::Ticks>(now - system_clock::from_time_t(seconds));
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024. A leap second
  // arrives as 60 and is held at 59.
  return Model::DateTime::FromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                    static_cast<unsigned>(local.tm_mday), local.tm_hour,
                                    local.tm_min, std::min(local.tm_sec, 59),
                                    std::max<int64_t>(0, subsecond.count()))
      .value_or(Model::DateTime::FromTicks(0));
}

Model::DateTime TournamentLocalData::OutOfRangeDate() {
  // Dereferenced without a check, which relies on FromCivil accepting this fixed date.
  return *Model::DateTime::FromCivil(3000, 12, 31);
}

void TournamentLocalData::CreateNewTournamentLocalData() {
  MyTournamentsID = {};
  MyTournamentsName = {};
  MyTournamentsRound = {};
  MyTournamentsNewState = {};
  MyTournamentsLastState = {};
  MyTournamentsLastDate = {};
}

bool TournamentLocalData::InRange(int indx) const {
  // A miss writes a diagnostic line, so code that merely wants to know whether a record exists
  // should use TournamentExist, which stays silent.
  if (indx >= 0 && indx < GetMyLocalTournamentsCount()) return true;
  log::Line("TournamentLocalData: índice fuera de rango");
  return false;
}

int32_t TournamentLocalData::GetMyTournamentID(int indx) const {
  return InRange(indx) ? MyTournamentsID[static_cast<size_t>(indx)] : kOutOfRange;
}

std::string TournamentLocalData::GetMyTournamentName(int indx) const {
  return InRange(indx) ? MyTournamentsName[static_cast<size_t>(indx)] : std::string("-");
}

int32_t TournamentLocalData::GetMyTournamentRound(int indx) const {
  return InRange(indx) ? MyTournamentsRound[static_cast<size_t>(indx)] : kOutOfRange;
}

int32_t TournamentLocalData::GetMyTournamentNewState(int indx) const {
  return InRange(indx) ? MyTournamentsNewState[static_cast<size_t>(indx)] : kOutOfRange;
}

int32_t TournamentLocalData::GetMyTournamentLastState(int indx) const {
  return InRange(indx) ? MyTournamentsLastState[static_cast<size_t>(indx)] : kOutOfRange;
}

Model::DateTime TournamentLocalData::GetMyTournamentLastDate(int indx) const {
  return InRange(indx) ? MyTournamentsLastDate[static_cast<size_t>(indx)] : OutOfRangeDate();
}

int TournamentLocalData::FindMyTournamentIndx(int32_t id) const {
  for (int i = 0; i < GetMyLocalTournamentsCount(); ++i) {
    // The search stops at the first match, so a second record with the same id would never be
    // updated through it.
    if (MyTournamentsID[static_cast<size_t>(i)] == id) return i;
  }
  return -1;
}

int TournamentLocalData::GetMyLocalTournamentsCount() const {
  // The lists are kept of equal length; should a caller break that, no index reads past any.
  const size_t count = std::min({MyTournamentsID.size(), MyTournamentsName.size(),
                                 MyTournamentsRound.size(), MyTournamentsNewState.size(),
                                 MyTournamentsLastState.size(), MyTournamentsLastDate.size()});
  return static_cast<int>(count);
}

bool TournamentLocalData::TournamentExist(int32_t tournamentId) const {
  return FindMyTournamentIndx(tournamentId) >= 0;
}

// Does not look for an existing record with the id; the caller tests TournamentExist first to keep
// ids unique. The last state starts at -1, so a first state of, say, 2 already counts as a change.
void TournamentLocalData::AddTournament(int32_t tournamentID, const std::string& tournamentName,
                                        int32_t round, int32_t myState, Model::DateTime lastDate) {
  MyTournamentsID.push_back(tournamentID);
  MyTournamentsName.push_back(tournamentName);
  MyTournamentsRound.push_back(round);
  MyTournamentsNewState.push_back(myState);
  MyTournamentsLastState.push_back(kNothingAnnounced);
  MyTournamentsLastDate.push_back(lastDate);
}

void TournamentLocalData::UpdateTournament(int32_t tournamentID, const std::string& tournamentName,
                                           int32_t round, int32_t myState,
                                           Model::DateTime lastDate) {
  const int found = FindMyTournamentIndx(tournamentID);
  if (found < 0) {
    log::Line("TournamentLocalData: no hay registro del torneo ID ", tournamentID);
    return;
  }
  const auto i = static_cast<size_t>(found);
  MyTournamentsName[i] = tournamentName;
  MyTournamentsRound[i] = round;
  // MyTournamentsLastState is left out on purpose of the record: with 2 announced and 3 received,
  // the pair 3 and 2 is what AnnounceRecord recognises as news.
  MyTournamentsNewState[i] = myState;
  MyTournamentsLastDate[i] = lastDate;
}

void TournamentLocalData::DeleteTournament(int indx) {
  if (!InRange(indx)) return;
  const auto at = static_cast<std::ptrdiff_t>(indx);
  // The six erasures belong together. Leaving one out would shift the later records in five lists
  // and pair them with a neighbour's value in the sixth.
  MyTournamentsID.erase(MyTournamentsID.begin() + at);
  MyTournamentsName.erase(MyTournamentsName.begin() + at);
  MyTournamentsRound.erase(MyTournamentsRound.begin() + at);
  MyTournamentsNewState.erase(MyTournamentsNewState.begin() + at);
  MyTournamentsLastState.erase(MyTournamentsLastState.begin() + at);
  MyTournamentsLastDate.erase(MyTournamentsLastDate.begin() + at);
}

void TournamentLocalData::ResetTournamentLocalData() {
  MyTournamentsID.clear();
  MyTournamentsName.clear();
  MyTournamentsRound.clear();
  MyTournamentsNewState.clear();
  MyTournamentsLastState.clear();
  MyTournamentsLastDate.clear();
}

void TournamentLocalData::CleanTournamentLocalData() {
  const Model::DateTime now = clock();
  const auto maxAge =
      Model::Ticks(static_cast<int64_t>(kMaxAgeDays * Model::DateTime::kTicksPerDay));
  // Downwards, so the indexes still to visit stay valid while deleting.
  for (int i = GetMyLocalTournamentsCount() - 1; i >= 0; --i) {
    // The comparison is strict: a record exactly seven days old stays and goes one tick later. A
    // date ahead of the clock gives a negative age and stays too.
    if (now - MyTournamentsLastDate[static_cast<size_t>(i)] > maxAge) {
      log::Line("TournamentLocalData: limpia torneo ID ", MyTournamentsID[static_cast<size_t>(i)],
                " por fecha");
      DeleteTournament(i);
    }
  }
}

void TournamentLocalData::CopyTournamentLocalData(const TournamentLocalData& sourceData) {
  // Without this test, copying an object to itself would clear the source before reading it.
  if (&sourceData == this) return;
  ResetTournamentLocalData();
  // Copies up to the shortest source list, so the result has six lists of equal length. The clock
  // is not part of the copy.
  for (int i = 0; i < sourceData.GetMyLocalTournamentsCount(); ++i) {
    const auto k = static_cast<size_t>(i);
    MyTournamentsID.push_back(sourceData.MyTournamentsID[k]);
    MyTournamentsName.push_back(sourceData.MyTournamentsName[k]);
    MyTournamentsRound.push_back(sourceData.MyTournamentsRound[k]);
    MyTournamentsNewState.push_back(sourceData.MyTournamentsNewState[k]);
    MyTournamentsLastState.push_back(sourceData.MyTournamentsLastState[k]);
    MyTournamentsLastDate.push_back(sourceData.MyTournamentsLastDate[k]);
  }
}

}  // namespace truco::tournaments
