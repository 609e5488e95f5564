#include "online/TournamentReports.h"

#include <memory>
#include <string>

#include "engine/Log.h"
#include "online/GameManagerOnline.h"
#include "profile/PlayerProfile.h"
#include "runtime/Runtime.h"
#include "services/Commands.h"
#include "services/ServicesConstants.h"
#include "tools/rest/RestCommandExecutor.h"
#include "tournaments/UserMetaTournamentDecoder.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::online {

namespace {

using Decoder = tournaments::UserMetaTournamentDecoder;
using Tools::REST::Commands::RestCommandExecutor;
using Tools::REST::Commands::Result;

// Written even while the table keeps the rules' lines quiet: a report's fate matters later.
template <class... Parts>
void LoudLine(const Parts&... parts) {
  const bool logging = log::Enabled();
  log::SetEnabled(true);
  log::Line(parts...);
  log::SetEnabled(logging);
}

// Sends `command` on an executor of its own that lives until the answer (the table may be gone
// by then: a hand is one screen). Made here, it keeps the session current for this player.
template <class C, class OnAnswer>
void Send(const C& command, OnAnswer onAnswer) {
  auto executor =
      std::make_shared<RestCommandExecutor>(Services::ServicesConstants::SERVICES_BASE_URI());
  executor->Execute(command,
                    [executor, onAnswer](const Result<bool>& result) { onAnswer(result); });
}

void LogStateReport(const Result<bool>& result) {
  if (result.Status.Value == 200) {
    LoudLine("Estado del jugador recibido con éxito");
  } else {
    LoudLine("Valor: ", result.Status.Value, " Nombre: ", result.Status.Name,
             " Descripcion: ", result.Status.Description);
  }
}

// The other player's e-mail: its nickname's fourth field.
std::string OtherMail(const GameManagerOnline& table) {
  const std::string nickname = table.link != nullptr ? table.link->OtherNickname() : std::string();
  size_t start = 0;
  for (int field = 0; field < 3; ++field) {
    start = nickname.find(',', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return nickname.substr(start);
}

// The state after the game, saved and reported; false when the state had no game in play
// (already reported, or never started).
bool ReportStateAfterGame(PlayerProfile& profile, int action) {
  const int32_t next = Decoder::TellMeMyNextStateAfterGame(profile.myTournamentState, action);
  if (next == profile.myTournamentState) return false;
  profile.myTournamentState = next;
  profile.SaveMyTournamentState();
  Send(Services::Commands::UpdatePlayerStateCommand(profile.mail, profile.tournamentID, next),
       LogStateReport);
  return true;
}

}  // namespace

void ReportTournamentResult(GameManagerOnline& table) {
  if (table.playerProfile == nullptr || !table.IsTournamentMatch()) return;
  PlayerProfile& profile = *table.playerProfile;
  const GameData& match = table.gameState;
  const bool won = match.ScoreOf(table.playerNumber) >= match.maxScore;
  if (!ReportStateAfterGame(profile, won ? Decoder::kWon : Decoder::kLost)) return;
  // The game's result, as each device saw it (the backend keeps the first and takes the same
  // result again).
  const std::string other = OtherMail(table);
  if (other.empty()) {
    LoudLine("GMOnline: sin el e-mail del rival no se informa el resultado de la partida");
    return;
  }
  Send(Services::Commands::EndGameCommand(profile.tournamentID, match.gameID,
                                          won ? profile.mail : other, won ? other : profile.mail,
                                          /*nobodyWon=*/false),
       [](const Result<bool>& result) {
         if (result.Status.Value != 200) {
           LoudLine("EndGameResponse | Valor: ", result.Status.Value,
                    " Nombre: ", result.Status.Name, " Descripcion: ", result.Status.Description);
         }
       });
}

void ReportTournamentQuit(GameManagerOnline& table) {
  if (table.playerProfile == nullptr || !table.IsTournamentMatch()) return;
  ReportStateAfterGame(*table.playerProfile, Decoder::kLeft);
}

void LeaveTournamentMatchForTheTrivia(GameManagerOnline& table) {
  if (table.playerProfile != nullptr) {
    trivia::TriviaPlayerData::Instance(table.runtime()).ResetData();
    table.playerProfile->tournamentMatchInCourse = 0;
    table.playerProfile->mustAnswerTrivia = 1;
    table.playerProfile->SaveNotificationData();
  }
  table.LeaveTowards("Trivia");
}

void InstallTournamentReports() {
  GameManagerOnline::TournamentReports& hooks = GameManagerOnline::tournamentReports;
  hooks.matchOver = [](GameManagerOnline& table) {
    ReportTournamentResult(table);
    // The end-of-match button leads to the trivia.
    if (table.endMatchButton != nullptr) {
      if (auto* label = table.endMatchButton->GetComponentInChildren<runtime::Text>(true)) {
        label->text = "TRIVIA";
      }
    }
  };
  hooks.quit = ReportTournamentQuit;
  hooks.leftAtEndScore = ReportTournamentResult;
  hooks.exitGame = LeaveTournamentMatchForTheTrivia;
}

}  // namespace truco::online
