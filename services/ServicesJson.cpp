// The record JSON codec, instantiated once for every record, command and result of the
// backend client (everything else includes only tools/rest/JsonCodec.h).
#include "services/CommandList.h"
#include "services/DTOs.h"
#include "services/Model.h"
#include "services/Payloads.h"
#include "tools/rest/JsonCodecImpl.h"
#include "tools/rest/Result.h"

#define TRUCO_RECORD_JSON(...)                                                               \
  template std::string Tools::REST::Commands::WriteJson<__VA_ARGS__>(const __VA_ARGS__&);    \
  template bool Tools::REST::Commands::ReadJson<__VA_ARGS__>(std::string_view, __VA_ARGS__&, \
                                                             std::string&);

TRUCO_RECORD_JSON(Tools::REST::Commands::ResultStatus)
TRUCO_RECORD_JSON(Model::ContactInformation)
TRUCO_RECORD_JSON(Model::PlayerUser)
TRUCO_RECORD_JSON(Model::Round)
TRUCO_RECORD_JSON(Model::Tournament)
TRUCO_RECORD_JSON(Model::MetaTournament)
TRUCO_RECORD_JSON(Model::UserMetaTournament)
TRUCO_RECORD_JSON(Model::Game)
TRUCO_RECORD_JSON(Model::UserStatus)
TRUCO_RECORD_JSON(Model::DTOs::PlayerUserDTO)
TRUCO_RECORD_JSON(Model::DTOs::RoundDTO)
TRUCO_RECORD_JSON(Model::DTOs::TournamentDTO)
TRUCO_RECORD_JSON(Model::DTOs::MetaTournamentDTO)
TRUCO_RECORD_JSON(Model::DTOs::UserMetaTournamentDTO)
TRUCO_RECORD_JSON(UserPayload)
TRUCO_RECORD_JSON(TournamentsPayload)
TRUCO_RECORD_JSON(Services::Response_Payloads::PlayerStatesPayload)
TRUCO_RECORD_JSON(UrlPayload)
TRUCO_RECORD_JSON(GamePayload)
TRUCO_RECORD_JSON(Tools::REST::Commands::NullPayload)
TRUCO_RECORD_JSON(CreateUserCommand)
TRUCO_RECORD_JSON(EditUserCommand)
TRUCO_RECORD_JSON(GetAvailableTournamentsCommand)
TRUCO_RECORD_JSON(GetPlayerStatesCommand)
TRUCO_RECORD_JSON(GetUrlCommand)
TRUCO_RECORD_JSON(GetUserByEmailCommand)
TRUCO_RECORD_JSON(Services::Commands::ActivateUserCommand)
TRUCO_RECORD_JSON(Services::Commands::DisqualifyPlayerCommand)
TRUCO_RECORD_JSON(Services::Commands::EndGameCommand)
TRUCO_RECORD_JSON(Services::Commands::EnrollPlayerCommand)
TRUCO_RECORD_JSON(Services::Commands::LoginCommand)
TRUCO_RECORD_JSON(Services::Commands::SearchOpponentCommand)
TRUCO_RECORD_JSON(Services::Commands::SendCodeCommand)
TRUCO_RECORD_JSON(Services::Commands::StartGameCommand)
TRUCO_RECORD_JSON(Services::Commands::UpdatePlayerStateCommand)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<UserPayload>)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<TournamentsPayload>)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<Services::Response_Payloads::PlayerStatesPayload>)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<UrlPayload>)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<GamePayload>)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<bool>)
TRUCO_RECORD_JSON(Tools::REST::Commands::Result<Tools::REST::Commands::NullPayload>)
