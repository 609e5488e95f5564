/*
 * Converts the client's domain records to their transfer forms and back, field by field, with
 * dates passing through ToTicks on the way out and FromTicks on the way in. Nested records follow
 * the same path: a player's standing converts its whole tournament, which converts its brackets
 * and single rounds, and each bracket converts its list of rounds. Nothing is kept between calls.
 * Each pair of functions lists the same fields by hand, so a new field has to go into both
 * directions and into VisitFields, or it silently falls back to its default.
 */
#include "services/DTOs.h"

namespace Model::DTOs {

PlayerUserDTO PlayerUserDTO::FromPlayerUser(const PlayerUser& player) {
  PlayerUserDTO dto;
  dto.Id = player.Id;
  dto.Email = player.Email;
  dto.Password = player.Password;
  dto.Name = player.Name;
  dto.DNI = player.DNI;
  dto.ContactInformation = player.ContactInformation;
  // The tick count is copied exactly; an unset date gives 0 and comes back as an unset date.
  dto.BirthDate = ToTicks(player.BirthDate);
  dto.Gender = player.Gender;
  dto.IsActive = player.IsActive;
  dto.ActivationCode = player.ActivationCode;
  dto.Nick = player.Nick;
  dto.Avatar = player.Avatar;
  dto.CantPlayedGames = player.CantPlayedGames;
  dto.CantVictories = player.CantVictories;
  return dto;
}

PlayerUser PlayerUserDTO::ToPlayerUser() const {
  PlayerUser player;
  player.Id = Id;
  player.Email = Email;
  player.Password = Password;
  player.Name = Name;
  player.DNI = DNI;
  player.ContactInformation = ContactInformation;
  // FromTicks pulls a count outside years 1 to 9999 to the nearest end, so -5 becomes tick 0 and
  // the conversion still returns a player.
  player.BirthDate = FromTicks(BirthDate);
  player.Gender = Gender;
  player.IsActive = IsActive;
  player.ActivationCode = ActivationCode;
  player.Nick = Nick;
  player.Avatar = Avatar;
  player.CantPlayedGames = CantPlayedGames;
  player.CantVictories = CantVictories;
  return player;
}

RoundDTO RoundDTO::FromRound(const Round& round) {
  RoundDTO dto;
  dto.Id = round.Id;
  dto.Number = round.Number;
  dto.StartDate = ToTicks(round.StartDate);
  dto.EndDate = ToTicks(round.EndDate);
  // The hours are full DateTime values like the dates, so a date part they hold is kept as well.
  dto.StartHour = ToTicks(round.StartHour);
  dto.EndHour = ToTicks(round.EndHour);
  return dto;
}

Round RoundDTO::ToRound() const {
  Round round;
  round.Id = Id;
  round.Number = Number;
  round.StartDate = FromTicks(StartDate);
  round.EndDate = FromTicks(EndDate);
  round.StartHour = FromTicks(StartHour);
  round.EndHour = FromTicks(EndHour);
  return round;
}

TournamentDTO TournamentDTO::FromTournament(const Tournament& tournament) {
  TournamentDTO dto;
  dto.Id = tournament.Id;
  dto.Name = tournament.Name;
  dto.RoundsDTO.reserve(tournament.Rounds.size());
  // Rounds keep their order, and a tournament without rounds gives an empty list.
  for (const Round& round : tournament.Rounds) dto.RoundsDTO.push_back(RoundDTO::FromRound(round));
  // The winner stays a PlayerUser and is not turned into a PlayerUserDTO, so its BirthDate remains
  // a DateTime here. With no winner, the empty record with Id 0 is copied.
  dto.Winner = tournament.Winner;
  return dto;
}

Tournament TournamentDTO::ToTournament() const {
  Tournament tournament;
  tournament.Id = Id;
  tournament.Name = Name;
  tournament.Rounds.reserve(RoundsDTO.size());
  for (const RoundDTO& round : RoundsDTO) tournament.Rounds.push_back(round.ToRound());
  tournament.Winner = Winner;
  return tournament;
}

MetaTournamentDTO MetaTournamentDTO::FromMetaTournament(const MetaTournament& tournament) {
  MetaTournamentDTO dto;
  dto.Id = tournament.Id;
  dto.Name = tournament.Name;
  dto.Description = tournament.Description;
  dto.Prize = tournament.Prize;
  dto.MaxPlayers = tournament.MaxPlayers;
  dto.CantPlayers = tournament.CantPlayers;
  dto.RegistrationCost = tournament.RegistrationCost;
  dto.Flor = tournament.Flor;
  dto.PointsPerGame = tournament.PointsPerGame;
  dto.TotalGamesPlayed = tournament.TotalGamesPlayed;
  dto.StartDate = ToTicks(tournament.StartDate);
  dto.EndDate = ToTicks(tournament.EndDate);
  dto.RegistrationStartDate = ToTicks(tournament.RegistrationStartDate);
  dto.RegistrationEndDate = ToTicks(tournament.RegistrationEndDate);
  dto.RoundsDuration = tournament.RoundsDuration;
  // The first round and the final are single rounds, while the two brackets bring their own round
  // lists and winners.
  dto.FirstRoundDTO = RoundDTO::FromRound(tournament.FirstRound);
  dto.WinnersTournamentDTO = TournamentDTO::FromTournament(tournament.WinnersTournament);
  dto.LosersTournamentDTO = TournamentDTO::FromTournament(tournament.LosersTournament);
  dto.FinalDTO = RoundDTO::FromRound(tournament.Final);
  dto.Winner = tournament.Winner;
  dto.State = tournament.State;
  dto.CurrentRound = tournament.CurrentRound;
  return dto;
}

MetaTournament MetaTournamentDTO::ToMetaTournament() const {
  MetaTournament tournament;
  tournament.Id = Id;
  tournament.Name = Name;
  tournament.Description = Description;
  tournament.Prize = Prize;
  tournament.MaxPlayers = MaxPlayers;
  tournament.CantPlayers = CantPlayers;
  tournament.RegistrationCost = RegistrationCost;
  tournament.Flor = Flor;
  tournament.PointsPerGame = PointsPerGame;
  tournament.TotalGamesPlayed = TotalGamesPlayed;
  tournament.StartDate = FromTicks(StartDate);
  tournament.EndDate = FromTicks(EndDate);
  tournament.RegistrationStartDate = FromTicks(RegistrationStartDate);
  tournament.RegistrationEndDate = FromTicks(RegistrationEndDate);
  tournament.RoundsDuration = RoundsDuration;
  tournament.FirstRound = FirstRoundDTO.ToRound();
  tournament.WinnersTournament = WinnersTournamentDTO.ToTournament();
  tournament.LosersTournament = LosersTournamentDTO.ToTournament();
  tournament.Final = FinalDTO.ToRound();
  tournament.Winner = Winner;
  tournament.State = State;
  tournament.CurrentRound = CurrentRound;
  return tournament;
}

UserMetaTournamentDTO UserMetaTournamentDTO::FromUserMetaTournament(
    const UserMetaTournament& playerState) {
  UserMetaTournamentDTO dto;
  dto.Id = playerState.Id;
  dto.User = playerState.User;
  // Copies the complete tournament, so several standings in one tournament each hold their own
  // copy and a change to one does not reach the others.
  dto.TournamentDTO = MetaTournamentDTO::FromMetaTournament(playerState.Tournament);
  dto.State = playerState.State;
  dto.Round = playerState.Round;
  dto.HasPlayed = playerState.HasPlayed;
  dto.HasSearchedOpponent = playerState.HasSearchedOpponent;
  return dto;
}

UserMetaTournament UserMetaTournamentDTO::ToUserMetaTournament() const {
  UserMetaTournament playerState;
  playerState.Id = Id;
  playerState.User = User;
  // TournamentDTO means the field here, which is a MetaTournamentDTO, and not the struct of that
  // name; hence the call to ToMetaTournament.
  playerState.Tournament = TournamentDTO.ToMetaTournament();
  playerState.State = State;
  playerState.Round = Round;
  playerState.HasPlayed = HasPlayed;
  playerState.HasSearchedOpponent = HasSearchedOpponent;
  return playerState;
}

}  // namespace Model::DTOs
