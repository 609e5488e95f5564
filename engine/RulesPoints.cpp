// Delayed point routines and the end of the match.
#include "engine/Log.h"
#include "engine/Rules.h"
#include "engine/Saturating.h"

using Constants::Truco::Player;
namespace logging = truco::log;

bool Rules::MatchDecided(const GameData& gs) {
  return gs.player1Score >= gs.maxScore || gs.player2Score >= gs.maxScore;
}

void Rules::AwardPoints(GameData& gs, Player seat, int32_t points) {
  if (points == 0 || seat == Player::NO_ONE) return;
  if (MatchDecided(gs)) {
    logging::Line("Partido decidido: no se suman ", points, " puntos");
    return;
  }
  gs.ScoreOf(seat) = truco::SaturatingAdd(gs.ScoreOf(seat), points);
}

truco::Routine Rules::AddWinnedEnvidoPoints(GameData& gs, float timer) {
  co_await truco::WaitSeconds{timer};
  AwardPoints(gs, gs.envidoWinner, gs.envidoWinnedPoints);
}

truco::Routine Rules::AddWinnedFlorPoints(GameData& gs, float timer) {
  co_await truco::WaitSeconds{timer};
  AwardPoints(gs, gs.florWinner, gs.florWinnedPoints);
}

truco::Routine Rules::CheckForAWinner(GameData& gs, float timer) {
  co_await truco::WaitSeconds{timer};
  const bool seatOneWon = gs.player1Score >= gs.maxScore;
  CheckForAWinnerNow(gs);
  // The table's routine lingers one frame after seat 1's win.
  if (seatOneWon) co_await truco::NextFrame{};
}

void Rules::CheckForAWinnerNow(GameData& gs) {
  if (gs.player1Score >= gs.maxScore) {
    logging::Line("Terminó el partido: Yo gané");
    gs.player1Score = gs.maxScore;
    gs.matchOnCourse = false;
    // Seat 1 reached the target; seat 2 cannot have reached it too (awards stop at the first).
    return;
  }
  if (gs.player2Score >= gs.maxScore) {
    logging::Line("Terminó el partido: El rival ganó");
    gs.player2Score = gs.maxScore;
    gs.matchOnCourse = false;
  }
}
