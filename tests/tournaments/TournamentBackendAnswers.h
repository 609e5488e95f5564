// Backend answers for the tournament menu's tests and screenshots: two tournaments open for
// enrolment (and two that are not), and the player's states in two more.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/DTOs.h"
#include "services/Payloads.h"
#include "services/ServicesConstants.h"
#include "tests/services/BaseUriSource.h"
#include "tools/rest/JsonCodec.h"

namespace truco::tournaments::testing {

constexpr double kFrame = 0.02;

// The result of FromCivil is dereferenced unchecked, so the arguments must form a date that
// exists.
inline Model::DateTime At(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
  return *Model::DateTime::FromCivil(year, month, day, hour, minute);
}
// Noon on 21 December falls inside the first round that Tournament() sets, 20 December 10:00 to 22
// December 22:00, and before its registration end. Moving it changes which of the tournaments
// below count as open.
inline const Model::DateTime kNow = At(2026, 12, 21, 12);

// Day and hour fields get the same moment, so code that takes the day from one and the time from
// the other gets that moment back.
inline Model::Round RoundOn(Model::DateTime start, Model::DateTime end) {
  Model::Round round;
  round.StartDate = round.StartHour = start;
  round.EndDate = round.EndHour = end;
  return round;
}

// State keeps the model's default here; a caller that needs another state or registration end
// overwrites it afterwards.
inline Model::MetaTournament Tournament(int32_t id, std::string name,
                                        Model::DateTime registrationStart) {
  Model::MetaTournament t;
  t.Id = id;
  t.Name = std::move(name);
  t.Prize = "Premio " + std::to_string(id);
  t.MaxPlayers = 32;
  t.PointsPerGame = 15;
  t.RegistrationStartDate = registrationStart;
  t.RegistrationEndDate = At(2026, 12, 28, 20);
  t.StartDate = At(2026, 12, 29);
  t.FirstRound = RoundOn(At(2026, 12, 20, 10), At(2026, 12, 22, 22));
  return t;
}

// The payload is spliced in unquoted, so it must already be JSON text.
inline std::string Ok(const std::string& payload) {
  return R"({"Status":{"Value":200,"Name":"OK","Description":""},"Payload":)" + payload + "}";
}

// Tournaments 11 and 12 stay open. Number 13 is closed by its registration end, a day before kNow,
// and 14 by its state alone, as its registration still runs to 28 December.
inline std::string AvailableBody() {
  TournamentsPayload payload;
  auto open = Tournament(11, "Copa Abierta", At(2026, 12, 10));
  auto older = Tournament(12, "Copa Vieja", At(2026, 12, 1));
  auto closed = Tournament(13, "Copa Cerrada", At(2026, 12, 15));
  closed.RegistrationEndDate = At(2026, 12, 20);
  auto started = Tournament(14, "Copa Empezada", At(2026, 12, 16));
  started.State = Model::MetaTournamentState::ON_FIRST_ROUND;
  for (const auto& t : {open, older, closed, started}) {
    payload.Tournaments.push_back(Model::DTOs::MetaTournamentDTO::FromMetaTournament(t));
  }
  return Ok(Tools::REST::Commands::WriteJson(payload));
}

// The codes are cast without a check, so a test can also pass one the enumeration lacks.
inline std::string StatesBody(int32_t firstState, int32_t secondState) {
  Services::Response_Payloads::PlayerStatesPayload payload;
  Model::UserMetaTournament first;
  first.Tournament = Tournament(21, "Copa del Norte", At(2026, 12, 5));
  first.State = static_cast<Model::UserMetaTournamentState>(firstState);
  Model::UserMetaTournament second;
  second.Tournament = Tournament(22, "Gran Torneo Sur", At(2026, 12, 2));
  second.State = static_cast<Model::UserMetaTournamentState>(secondState);
  for (const auto& s : {first, second}) {
    payload.PlayerStates.push_back(Model::DTOs::UserMetaTournamentDTO::FromUserMetaTournament(s));
  }
  return Ok(Tools::REST::Commands::WriteJson(payload));
}

using BaseUriSource = truco::test_support::BaseUriSource;

}  // namespace truco::tournaments::testing
