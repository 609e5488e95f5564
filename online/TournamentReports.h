// What a tournament match tells the backend from its table, installed in the online table's
// hooks (GameManagerOnline::tournamentReports):
//   - the match is over: the state after the game (won when the local score reached maxScore)
//     is saved and reported (UpdatePlayerStateCommand), the game's winner and loser too
//     (EndGameCommand), and the end-of-match button reads "TRIVIA";
//   - this device's player quit: the state of a game left by the player, saved and reported;
//   - the app went to the background or closed at the end score: the result, as at the end;
//   - the end-of-match button: the trivia is owed and the table leaves towards "Trivia".
// A result is sent once: after it the state is no longer a game in play, and nothing more
// follows from it. The answers are only logged.
#pragma once

class GameManagerOnline;

namespace truco::online {

void InstallTournamentReports();

// The steps themselves (what the hooks run).
void ReportTournamentResult(GameManagerOnline& table);
void ReportTournamentQuit(GameManagerOnline& table);
void LeaveTournamentMatchForTheTrivia(GameManagerOnline& table);

}  // namespace truco::online
