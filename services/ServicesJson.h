// The record JSON codec for every record, command and result of the backend client, compiled
// once in ServicesJson.cpp. Code that works on JSON values of these types (truco-api) includes
// this header instead of instantiating the codec again.
#pragma once

#include "services/CommandList.h"
#include "services/DTOs.h"
#include "services/Model.h"
#include "services/Payloads.h"
#include "tools/rest/JsonCodecImpl.h"
#include "tools/rest/Result.h"

// X(type) for each type the codec is compiled for.
#define TRUCO_SERVICES_JSON_TYPES(X)                                                 \
  X(Tools::REST::Commands::ResultStatus)                                             \
  X(Model::ContactInformation)                                                       \
  X(Model::PlayerUser)                                                               \
  X(Model::Round)                                                                    \
  X(Model::Tournament)                                                               \
  X(Model::MetaTournament)                                                           \
  X(Model::UserMetaTournament)                                                       \
  X(Model::Game)                                                                     \
  X(Model::UserStatus)                                                               \
  X(Model::DTOs::PlayerUserDTO)                                                      \
  X(Model::DTOs::RoundDTO)                                                           \
  X(Model::DTOs::TournamentDTO)                                                      \
  X(Model::DTOs::MetaTournamentDTO)                                                  \
  X(Model::DTOs::UserMetaTournamentDTO)                                              \
  X(UserPayload)                                                                     \
  X(TournamentsPayload)                                                              \
  X(Services::Response_Payloads::PlayerStatesPayload)                                \
  X(UrlPayload)                                                                      \
  X(GamePayload)                                                                     \
  X(Tools::REST::Commands::NullPayload)                                              \
  X(CreateUserCommand)                                                               \
  X(EditUserCommand)                                                                 \
  X(GetAvailableTournamentsCommand)                                                  \
  X(GetPlayerStatesCommand)                                                          \
  X(GetUrlCommand)                                                                   \
  X(GetUserByEmailCommand)                                                           \
  X(Services::Commands::ActivateUserCommand)                                         \
  X(Services::Commands::DisqualifyPlayerCommand)                                     \
  X(Services::Commands::EndGameCommand)                                              \
  X(Services::Commands::EnrollPlayerCommand)                                         \
  X(Services::Commands::LoginCommand)                                                \
  X(Services::Commands::SearchOpponentCommand)                                       \
  X(Services::Commands::SendCodeCommand)                                             \
  X(Services::Commands::StartGameCommand)                                            \
  X(Services::Commands::UpdatePlayerStateCommand)                                    \
  X(Tools::REST::Commands::Result<UserPayload>)                                      \
  X(Tools::REST::Commands::Result<TournamentsPayload>)                               \
  X(Tools::REST::Commands::Result<Services::Response_Payloads::PlayerStatesPayload>) \
  X(Tools::REST::Commands::Result<UrlPayload>)                                       \
  X(Tools::REST::Commands::Result<GamePayload>)                                      \
  X(Tools::REST::Commands::Result<bool>)                                             \
  X(Tools::REST::Commands::Result<Tools::REST::Commands::NullPayload>)

// Declares the four codec functions for one type as instantiated elsewhere. In a unit that sees
// this, the compiler leaves out its own implicit copies and calls the ones ServicesJson.cpp emits,
// so that object file has to be linked in. The four signatures must stay in step with those in
// TRUCO_SERVICES_JSON_DEFINE: a function declared here but not defined there can end as an
// unresolved symbol at link time. For Model::Round the first line becomes extern template
// std::string Tools::REST::Commands::WriteJson<Model::Round>(const Model::Round&). Taking
// __VA_ARGS__ lets a type whose template arguments contain a comma pass through whole.
#define TRUCO_SERVICES_JSON_DECLARE(...)                                                         \
  extern template std::string Tools::REST::Commands::WriteJson<__VA_ARGS__>(const __VA_ARGS__&); \
  extern template bool Tools::REST::Commands::ReadJson<__VA_ARGS__>(std::string_view,            \
                                                                    __VA_ARGS__&, std::string&); \
  extern template Tools::REST::Commands::json::OrderedJson                                       \
  Tools::REST::Commands::json::ToJsonValue<__VA_ARGS__>(const __VA_ARGS__&);                     \
  extern template bool Tools::REST::Commands::json::FromJsonValue<__VA_ARGS__>(                  \
      const Tools::REST::Commands::json::OrderedJson&, __VA_ARGS__&, std::string&);

#ifndef TRUCO_SERVICES_JSON_DEFINITIONS
TRUCO_SERVICES_JSON_TYPES(TRUCO_SERVICES_JSON_DECLARE)
#endif
