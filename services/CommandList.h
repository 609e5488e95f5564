// Every command type, for code that serves all of them (the JSON instantiations, truco-api).
#pragma once

#include <tuple>

#include "services/Commands.h"

namespace Services {

using AllCommands =
    std::tuple<CreateUserCommand, EditUserCommand, GetAvailableTournamentsCommand,
               GetPlayerStatesCommand, GetUrlCommand, GetUserByEmailCommand,
               Services::Commands::ActivateUserCommand, Services::Commands::DisqualifyPlayerCommand,
               Services::Commands::EndGameCommand, Services::Commands::EnrollPlayerCommand,
               Services::Commands::LoginCommand, Services::Commands::SearchOpponentCommand,
               Services::Commands::SendCodeCommand, Services::Commands::StartGameCommand,
               Services::Commands::UpdatePlayerStateCommand>;

}  // namespace Services
