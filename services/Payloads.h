// The payloads of the backend's answers, read from the answer's "Payload". A nested record
// that the answer leaves out (or sends as null) stays empty, so callers can tell "no user" from
// a user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/DTOs.h"
#include "services/Model.h"

struct UserPayload {
  std::optional<Model::DTOs::PlayerUserDTO> User;

  UserPayload() = default;
  explicit UserPayload(Model::DTOs::PlayerUserDTO user) : User(std::move(user)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("User", self.User);
  }
};

struct TournamentsPayload {
  std::vector<Model::DTOs::MetaTournamentDTO> Tournaments;

  TournamentsPayload() = default;
  explicit TournamentsPayload(std::vector<Model::DTOs::MetaTournamentDTO> tournaments)
      : Tournaments(std::move(tournaments)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Tournaments", self.Tournaments);
  }
};

namespace Services::Response_Payloads {

struct PlayerStatesPayload {
  std::vector<Model::DTOs::UserMetaTournamentDTO> PlayerStates;

  PlayerStatesPayload() = default;
  explicit PlayerStatesPayload(std::vector<Model::DTOs::UserMetaTournamentDTO> playerStates)
      : PlayerStates(std::move(playerStates)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("PlayerStates", self.PlayerStates);
  }
};

}  // namespace Services::Response_Payloads

// The payment page of a tournament for a user.
struct UrlPayload {
  int32_t TournamentId = 0;
  std::string Url;

  UrlPayload() = default;
  UrlPayload(int32_t tournamentId, std::string url)
      : TournamentId(tournamentId), Url(std::move(url)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("TournamentId", self.TournamentId);
    visit("Url", self.Url);
  }
};

// Of the game only its Id and its three users travel.
struct GamePayload {
  std::optional<Model::Game> Game;

  GamePayload() = default;
  explicit GamePayload(Model::Game game) : Game(std::move(game)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Game", self.Game);
  }
};
