// The device's record of the player's tournaments: for each one, the state code received at
// the last refresh and the one already announced, so each change is announced exactly once,
// even across restarts. Six parallel lists, always of equal length; index i of every list is
// the same tournament. SaveScript, on the same object, keeps them in the save file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Object.h"
#include "services/DateTime.h"

namespace truco::tournaments {

// The current local time (the device's time zone), to the tick the system clock gives.
Model::DateTime LocalNow();

class TournamentLocalData : public runtime::ComponentOf<TournamentLocalData> {
 public:
  static constexpr std::string_view kTypeName = "TournamentLocalData";
  std::string_view TypeName() const override { return kTypeName; }

  // What the getters return for an index outside the lists.
  static constexpr int32_t kOutOfRange = -9999;
  static Model::DateTime OutOfRangeDate();  // 31 December 3000, 00:00
  // Records refreshed longer ago than this are dropped by CleanTournamentLocalData.
  static constexpr double kMaxAgeDays = 7.0;
  // Last state of a record whose state was never announced.
  static constexpr int32_t kNothingAnnounced = -1;

  std::vector<int32_t> MyTournamentsID;
  std::vector<std::string> MyTournamentsName;
  std::vector<int32_t> MyTournamentsRound;
  std::vector<int32_t> MyTournamentsNewState;
  std::vector<int32_t> MyTournamentsLastState;
  std::vector<Model::DateTime> MyTournamentsLastDate;

  // Where CleanTournamentLocalData takes the current time from (tests set a fixed one).
  std::function<Model::DateTime()> clock = LocalNow;

  void CreateNewTournamentLocalData();

  int32_t GetMyTournamentID(int indx) const;
  std::string GetMyTournamentName(int indx) const;
  int32_t GetMyTournamentRound(int indx) const;
  int32_t GetMyTournamentNewState(int indx) const;
  int32_t GetMyTournamentLastState(int indx) const;
  Model::DateTime GetMyTournamentLastDate(int indx) const;

  // Index of the first record with that id; -1 when there is none.
  int FindMyTournamentIndx(int32_t id) const;
  int GetMyLocalTournamentsCount() const;
  bool TournamentExist(int32_t tournamentId) const;

  // Appends a record whose state was never announced.
  void AddTournament(int32_t tournamentID, const std::string& tournamentName, int32_t round,
                     int32_t myState, Model::DateTime lastDate);
  // Overwrites name, round, new state and date of the record with that id; the announced state
  // stays. A missing id changes nothing (with a diagnostic line).
  void UpdateTournament(int32_t tournamentID, const std::string& tournamentName, int32_t round,
                        int32_t myState, Model::DateTime lastDate);
  // Removes one record from all six lists; an index outside them changes nothing.
  void DeleteTournament(int indx);
  void ResetTournamentLocalData();
  // Drops, from the last record down, every record refreshed more than kMaxAgeDays ago.
  void CleanTournamentLocalData();
  // Replaces these records by a copy of those of `sourceData`.
  void CopyTournamentLocalData(const TournamentLocalData& sourceData);

 private:
  bool InRange(int indx) const;
};

}  // namespace truco::tournaments
