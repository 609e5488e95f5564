// Transfer objects: the backend's records as they travel, with every date as a tick count
// (int64), since date-time fields do not travel in JSON. Each converts to and from its domain
// record (Model.h): ToX() on the instance, FromX(x) on the type.
//
// Conversions copy nested records (records are values here); a domain record's PaymentUrl and
// InSecondFinal are not carried and come back empty and false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/Model.h"

namespace Model::DTOs {

// A user account in transfer form. Unlike PlayerUser, its VisitFields includes the birth date,
// which can travel as a plain integer.
struct PlayerUserDTO {
  int32_t Id = 0;
  std::string Email;
  std::string Password;
  std::string Name;
  int32_t DNI = 0;
  // The type is qualified because the field has the same name and hides it inside the struct.
  Model::ContactInformation ContactInformation;
  int64_t BirthDate = 0;  // ticks
  std::string Gender;
  bool IsActive = false;
  std::string ActivationCode;
  std::string Nick;
  int32_t Avatar = 0;
  int32_t CantPlayedGames = 0;
  int32_t CantVictories = 0;

  static PlayerUserDTO FromPlayerUser(const PlayerUser& player);
  PlayerUser ToPlayerUser() const;

  // Calls visit once per field, in a fixed order, with the JSON name and a reference to the field.
  // Self is deduced as const or non-const, so one list serves both for reading a record out and
  // for filling it in. The visitor must accept each field's type: here integers of both widths,
  // strings, a bool and the nested ContactInformation.
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Email", self.Email);
    visit("Password", self.Password);
    visit("Name", self.Name);
    visit("DNI", self.DNI);
    visit("ContactInformation", self.ContactInformation);
    visit("BirthDate", self.BirthDate);
    visit("Gender", self.Gender);
    visit("IsActive", self.IsActive);
    visit("ActivationCode", self.ActivationCode);
    visit("Nick", self.Nick);
    visit("Avatar", self.Avatar);
    visit("CantPlayedGames", self.CantPlayedGames);
    visit("CantVictories", self.CantVictories);
  }
};

// One round with its four dates as tick counts. Round's own VisitFields visits just Id and Number,
// so the dates reach JSON through this form.
struct RoundDTO {
  int32_t Id = 0;
  int32_t Number = 0;
  int64_t StartDate = 0;
  int64_t EndDate = 0;
  // A full tick count from the start of the year 1, not a number of hours.
  int64_t StartHour = 0;
  int64_t EndHour = 0;

  static RoundDTO FromRound(const Round& round);
  Round ToRound() const;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Number", self.Number);
    visit("StartDate", self.StartDate);
    visit("EndDate", self.EndDate);
    visit("StartHour", self.StartHour);
    visit("EndHour", self.EndHour);
  }
};

struct TournamentDTO {
  int32_t Id = 0;
  std::string Name;
  std::vector<RoundDTO> RoundsDTO;
  // A domain PlayerUser, whose VisitFields has no BirthDate: the winner's birth date survives
  // FromTournament and ToTournament but is lost once the record goes through JSON.
  PlayerUser Winner;

  static TournamentDTO FromTournament(const Tournament& tournament);
  Tournament ToTournament() const;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Name", self.Name);
    // The JSON name is RoundsDTO here but Rounds in the domain record, so the JSON of one form
    // does not fit the other.
    visit("RoundsDTO", self.RoundsDTO);
    visit("Winner", self.Winner);
  }
};

struct MetaTournamentDTO {
  int32_t Id = 0;
  std::string Name;
  std::string Description;
  std::string Prize;
  int32_t MaxPlayers = 0;
  int32_t CantPlayers = 0;
  float RegistrationCost = 0;
  bool Flor = false;
  float PointsPerGame = 0;
  int32_t TotalGamesPlayed = 0;
  int64_t StartDate = 0;
  int64_t EndDate = 0;
  int64_t RegistrationStartDate = 0;
  int64_t RegistrationEndDate = 0;
  float RoundsDuration = 0;
  RoundDTO FirstRoundDTO;
  TournamentDTO WinnersTournamentDTO;
  TournamentDTO LosersTournamentDTO;
  RoundDTO FinalDTO;
  PlayerUser Winner;
  MetaTournamentState State = MetaTournamentState::OPEN_ENROLLMENT;
  int32_t CurrentRound = 0;

  static MetaTournamentDTO FromMetaTournament(const MetaTournament& tournament);
  // A caller that replaces a held tournament with this result loses the held PaymentUrl and
  // InSecondFinal unless it copies them over.
  MetaTournament ToMetaTournament() const;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Name", self.Name);
    visit("Description", self.Description);
    visit("Prize", self.Prize);
    visit("MaxPlayers", self.MaxPlayers);
    visit("CantPlayers", self.CantPlayers);
    visit("RegistrationCost", self.RegistrationCost);
    visit("Flor", self.Flor);
    visit("PointsPerGame", self.PointsPerGame);
    visit("TotalGamesPlayed", self.TotalGamesPlayed);
    visit("StartDate", self.StartDate);
    visit("EndDate", self.EndDate);
    visit("RegistrationStartDate", self.RegistrationStartDate);
    visit("RegistrationEndDate", self.RegistrationEndDate);
    visit("RoundsDuration", self.RoundsDuration);
    visit("FirstRoundDTO", self.FirstRoundDTO);
    visit("WinnersTournamentDTO", self.WinnersTournamentDTO);
    visit("LosersTournamentDTO", self.LosersTournamentDTO);
    visit("FinalDTO", self.FinalDTO);
    visit("Winner", self.Winner);
    // An enum class field, so the visitor has to handle enumerations as well as numbers, strings
    // and nested records.
    visit("State", self.State);
    visit("CurrentRound", self.CurrentRound);
  }
};

struct UserMetaTournamentDTO {
  int32_t Id = 0;
  PlayerUser User;
  // This field hides the struct TournamentDTO inside this struct; code here that needs the type
  // must write DTOs::TournamentDTO.
  MetaTournamentDTO TournamentDTO;
  // The default has value 0, which IsUserMetaTournamentState accepts, so an unfilled record looks
  // like an enrolled player.
  UserMetaTournamentState State = UserMetaTournamentState::ENROLLED_000;
  int32_t Round = 0;
  bool HasPlayed = false;
  bool HasSearchedOpponent = false;

  static UserMetaTournamentDTO FromUserMetaTournament(const UserMetaTournament& playerState);
  UserMetaTournament ToUserMetaTournament() const;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("User", self.User);
    visit("TournamentDTO", self.TournamentDTO);
    visit("State", self.State);
    visit("Round", self.Round);
    visit("HasPlayed", self.HasPlayed);
    visit("HasSearchedOpponent", self.HasSearchedOpponent);
  }
};

}  // namespace Model::DTOs
