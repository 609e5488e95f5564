// The tournament backend's records as the client keeps them: users, tournaments, rounds and
// games, with dates as DateTime values (the menus read these). Their transfer forms, with dates
// as tick counts, are in DTOs.h.
//
// Records are plain values: nested records are held by value, so a record is never missing a
// nested one (an absent one is an empty record). JSON names are the field names, in the order
// of VisitFields; date-time fields and properties do not travel.
//
// Sections: enumerations; ContactInformation; PlayerUser; Round; Tournament; MetaTournament;
// UserMetaTournament; Game; UserStatus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/DateTime.h"

namespace Tabirel::Model::Domain {

enum class MetaTournamentState : int32_t {
  OPEN_ENROLLMENT = 0,
  ON_FIRST_ROUND = 1,
  TOURNAMENT_IN_PROGRESS = 2,
  ON_FINAL = 3,
  FINALIZED = 4,
  SUSPENDED = 5,
  REPROGRAMED = 6,
};

enum class OnlineStatus : int32_t { OFFLINE = 0, SEARCHING = 1, PLAYING = 2 };

}  // namespace Tabirel::Model::Domain

namespace Model {

using Tabirel::Model::Domain::MetaTournamentState;
using Tabirel::Model::Domain::OnlineStatus;

// A player's standing in one tournament: a phase and a three-digit code equal to the value.
enum class UserMetaTournamentState : int32_t {
  ENROLLED_000 = 0,
  ENROLLED_001 = 1,
  ENROLLED_002 = 2,
  FIRST_ROUND_100 = 100,
  FIRST_ROUND_101 = 101,
  FIRST_ROUND_102 = 102,
  FIRST_ROUND_103 = 103,
  FIRST_ROUND_104 = 104,
  FIRST_ROUND_105 = 105,
  FIRST_ROUND_106 = 106,
  FIRST_ROUND_107 = 107,
  FIRST_ROUND_108 = 108,
  FIRST_ROUND_109 = 109,
  FIRST_ROUND_110 = 110,
  FIRST_ROUND_111 = 111,
  FIRST_ROUND_112 = 112,
  FIRST_ROUND_113 = 113,
  WINNERS_TOURNAMENT_200 = 200,
  WINNERS_TOURNAMENT_201 = 201,
  WINNERS_TOURNAMENT_202 = 202,
  WINNERS_TOURNAMENT_203 = 203,
  WINNERS_TOURNAMENT_204 = 204,
  WINNERS_TOURNAMENT_205 = 205,
  WINNERS_TOURNAMENT_206 = 206,
  WINNERS_TOURNAMENT_207 = 207,
  WINNERS_TOURNAMENT_208 = 208,
  WINNERS_TOURNAMENT_209 = 209,
  WINNERS_TOURNAMENT_210 = 210,
  WINNERS_TOURNAMENT_211 = 211,
  WINNERS_TOURNAMENT_212 = 212,
  WINNERS_TOURNAMENT_213 = 213,
  LOSERS_TOURNAMENT_300 = 300,
  LOSERS_TOURNAMENT_301 = 301,
  LOSERS_TOURNAMENT_302 = 302,
  LOSERS_TOURNAMENT_303 = 303,
  LOSERS_TOURNAMENT_304 = 304,
  LOSERS_TOURNAMENT_305 = 305,
  LOSERS_TOURNAMENT_306 = 306,
  LOSERS_TOURNAMENT_307 = 307,
  LOSERS_TOURNAMENT_308 = 308,
  LOSERS_TOURNAMENT_309 = 309,
  LOSERS_TOURNAMENT_310 = 310,
  LOSERS_TOURNAMENT_311 = 311,
  LOSERS_TOURNAMENT_312 = 312,
  LOSERS_TOURNAMENT_313 = 313,
  FINAL_400 = 400,
  FINAL_401 = 401,
  FINAL_402 = 402,
  FINAL_403 = 403,
  FINAL_404 = 404,
  FINAL_405 = 405,
  FINAL_406 = 406,
  FINAL_407 = 407,
  FINAL_408 = 408,
  FINAL_409 = 409,
  FINAL_410 = 410,
  FINAL_411 = 411,
  FINAL_412 = 412,
  FINAL_413 = 413,
  FINAL_414 = 414,
  FINAL_415 = 415,
  FINAL_416 = 416,
  FINAL_417 = 417,
  FINAL_418 = 418,
  FINAL_419 = 419,
  FINAL_420 = 420,
  FINAL_421 = 421,
  FINAL_422 = 422,
  FINAL_423 = 423,
  FINAL_424 = 424,
  FINAL_425 = 425,
  FINAL_426 = 426,
  FINAL_427 = 427,
  FINAL_BIS_500 = 500,
  FINAL_BIS_501 = 501,
  FINAL_BIS_502 = 502,
  FINAL_BIS_503 = 503,
  FINAL_BIS_504 = 504,
  FINAL_BIS_505 = 505,
  FINAL_BIS_506 = 506,
  FINAL_BIS_507 = 507,
  FINAL_BIS_508 = 508,
  FINAL_BIS_509 = 509,
  FINAL_BIS_510 = 510,
  FINAL_BIS_511 = 511,
  FINAL_BIS_512 = 512,
  FINAL_BIS_513 = 513,
  SPECIAL_SITUATIONS_900 = 900,
  SPECIAL_SITUATIONS_901 = 901,
};

// "FIRST_ROUND_105"; empty for a value that is not a state.
std::string UserMetaTournamentStateName(int32_t value);
bool IsUserMetaTournamentState(int32_t value);

struct ContactInformation {
  int32_t Id = 0;
  std::string Country;
  std::string Province;
  std::string City;
  std::string Street;
  int32_t AddressNumber = 0;
  std::string PhoneNumber;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Country", self.Country);
    visit("Province", self.Province);
    visit("City", self.City);
    visit("Street", self.Street);
    visit("AddressNumber", self.AddressNumber);
    visit("PhoneNumber", self.PhoneNumber);
  }
};

// A user account. `Id` is above 0 for a real user; `Name` is "Surname, Given names".
struct PlayerUser {
  int32_t Id = 0;
  std::string Email;
  std::string Password;
  std::string Name;
  int32_t DNI = 0;
  Model::ContactInformation ContactInformation;
  DateTime BirthDate;  // not in JSON
  std::string Gender;
  bool IsActive = false;
  std::string ActivationCode;
  std::string Nick;
  int32_t Avatar = 0;
  int32_t CantPlayedGames = 0;
  int32_t CantVictories = 0;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Email", self.Email);
    visit("Password", self.Password);
    visit("Name", self.Name);
    visit("DNI", self.DNI);
    visit("ContactInformation", self.ContactInformation);
    visit("Gender", self.Gender);
    visit("IsActive", self.IsActive);
    visit("ActivationCode", self.ActivationCode);
    visit("Nick", self.Nick);
    visit("Avatar", self.Avatar);
    visit("CantPlayedGames", self.CantPlayedGames);
    visit("CantVictories", self.CantVictories);
  }
};

struct Round {
  int32_t Id = 0;
  int32_t Number = 0;
  DateTime StartDate;  // the four dates are not in JSON
  DateTime EndDate;
  DateTime StartHour;
  DateTime EndHour;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Number", self.Number);
  }
};

// One bracket of a tournament.
struct Tournament {
  int32_t Id = 0;
  std::string Name;
  std::vector<Round> Rounds;
  PlayerUser Winner;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("Name", self.Name);
    visit("Rounds", self.Rounds);
    visit("Winner", self.Winner);
  }
};

// A whole tournament as offered to players.
struct MetaTournament {
  int32_t Id = 0;
  std::string Name;
  std::string Description;
  std::string Prize;
  int32_t MaxPlayers = 0;
  int32_t CantPlayers = 0;
  float RegistrationCost = 0;  // 0: free
  bool Flor = false;
  float PointsPerGame = 0;
  int32_t TotalGamesPlayed = 0;
  DateTime StartDate;  // the four dates are not in JSON
  DateTime EndDate;
  DateTime RegistrationStartDate;
  DateTime RegistrationEndDate;
  float RoundsDuration = 0;
  Round FirstRound;
  Tournament WinnersTournament;
  Tournament LosersTournament;
  Round Final;
  PlayerUser Winner;
  MetaTournamentState State = MetaTournamentState::OPEN_ENROLLMENT;
  std::string PaymentUrl;  // kept by the client only: never read from the backend
  int32_t CurrentRound = 0;
  bool InSecondFinal = false;  // kept by the client only: never read from the backend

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
    visit("RoundsDuration", self.RoundsDuration);
    visit("FirstRound", self.FirstRound);
    visit("WinnersTournament", self.WinnersTournament);
    visit("LosersTournament", self.LosersTournament);
    visit("Final", self.Final);
    visit("Winner", self.Winner);
    visit("State", self.State);
    visit("CurrentRound", self.CurrentRound);
  }
};

// One player's standing in one tournament.
struct UserMetaTournament {
  int32_t Id = 0;
  PlayerUser User;
  MetaTournament Tournament;
  UserMetaTournamentState State = UserMetaTournamentState::ENROLLED_000;
  int32_t Round = 0;
  bool HasPlayed = false;
  bool HasSearchedOpponent = false;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("User", self.User);
    visit("Tournament", self.Tournament);
    visit("State", self.State);
    visit("Round", self.Round);
    visit("HasPlayed", self.HasPlayed);
    visit("HasSearchedOpponent", self.HasSearchedOpponent);
  }
};

// One tournament match. Its round is a property (GetRound/SetRound) and does not travel.
struct Game {
  int32_t Id = 0;
  PlayerUser PlayerA;
  PlayerUser PlayerB;
  PlayerUser Winner;
  DateTime StartHour;  // not in JSON
  DateTime EndHour;    // not in JSON

  const Model::Round& GetRound() const { return round_; }
  void SetRound(Model::Round round) { round_ = std::move(round); }

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("PlayerA", self.PlayerA);
    visit("PlayerB", self.PlayerB);
    visit("Winner", self.Winner);
  }

 private:
  Model::Round round_;
};

struct UserStatus {
  int32_t Id = 0;
  PlayerUser User;
  OnlineStatus Status = OnlineStatus::OFFLINE;

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Id", self.Id);
    visit("User", self.User);
    visit("Status", self.Status);
  }
};

}  // namespace Model
