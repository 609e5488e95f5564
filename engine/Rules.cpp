// Truco ladder, hand points, mazo, time-out and departure.
#include "engine/Rules.h"

#include "engine/Log.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::IsEnvidoWaiting;
using Constants::Truco::IsFlorRefused;
using Constants::Truco::IsTrucoWaiting;
using Constants::Truco::Player;
using Constants::Truco::RefusedEnvidoState;
using Constants::Truco::TrucoState;
namespace logging = truco::log;

namespace {

// The seat that is not `seat`: PLAYER_2 for PLAYER_1, else PLAYER_1.
Player OtherThan(Player seat) {
  return seat == Player::PLAYER_1 ? Player::PLAYER_2 : Player::PLAYER_1;
}

// The winner of a hand given up by `seat`: the other seat, and nobody for NO_ONE.
Player WinnerAgainst(Player seat) {
  return Constants::Truco::Opponent(seat);
}

// A pending flor call settled against the seat that did not answer (time-out or departure).
void SettleFlorAgainst(GameData& gs, Player caller) {
  switch (gs.florState) {
    case FlorState::FLOR_CANTADO:
      Rules::CallFlor(gs, caller, FlorState::FLOR_QUERIDO);
      break;
    case FlorState::FLOR_FLOR_CANTADO:
      Rules::CallFlor(gs, caller, FlorState::FLOR_FLOR_RECHAZADO);
      break;
    case FlorState::FLOR_CONTRAFLOR_CANTADO:
      Rules::CallFlor(gs, caller, FlorState::FLOR_CONTRAFLOR_RECHAZADO);
      break;
    case FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO:
      Rules::CallFlor(gs, caller, FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO);
      break;
    default:
      break;
  }
}

// A call the evaluation still waits on: made, and not yet given a winner.
bool FlorPending(const GameData& gs) {
  return gs.florState >= FlorState::FLOR_CANTADO && gs.florWinner == Player::NO_ONE;
}
bool EnvidoPending(const GameData& gs) {
  return gs.envidoState != EnvidoState::NADA && gs.envidoWinner == Player::NO_ONE;
}

}  // namespace

void Rules::CallingTruco(GameData& gs, ActionCaller caller) {
  // Step 1. A seat never raises its own call.
  if (caller == gs.whoCalledLastTruco) return;

  // Step 2. The next step of the ladder; a raise over a pending call accepts it.
  switch (gs.trucoState) {
    case TrucoState::NADA:
      gs.trucoState = TrucoState::TRUCO_CANTADO;
      logging::Line("Truco?");
      break;
    case TrucoState::TRUCO_CANTADO:
      gs.trucoState = TrucoState::RETRUCO_CANTADO;
      logging::Line("Retruco dijiste?");
      break;
    case TrucoState::TRUCO_QUERIDO:
      gs.trucoState = TrucoState::RETRUCO_CANTADO;
      logging::Line("Retruco?");
      break;
    case TrucoState::RETRUCO_CANTADO:
      gs.trucoState = TrucoState::VALECUATRO_CANTADO;
      logging::Line("Cómo? Vale cuatro?");
      break;
    case TrucoState::RETRUCO_QUERIDO:
      gs.trucoState = TrucoState::VALECUATRO_CANTADO;
      logging::Line("Vale cuatro?");
      break;
    default:
      return;
  }

  // Step 3. The other seat must answer.
  gs.playerPlay = Player::NO_ONE;
  if (caller == Player::PLAYER_2) {
    gs.playerMustAnswer = Player::PLAYER_1;
    gs.whoCalledLastTruco = Player::PLAYER_2;
  } else if (caller == Player::PLAYER_1) {
    gs.playerMustAnswer = Player::PLAYER_2;
    gs.whoCalledLastTruco = Player::PLAYER_1;
  }
}

void Rules::TrucoCallAnswer(GameData& gs, ActionCaller answerer, bool answer) {
  // An answer with no truco-ladder call waiting would end the hand over a call nobody made.
  if (!IsTrucoWaiting(gs.trucoState)) {
    logging::Line("TrucoCallAnswer: no hay un canto de truco pendiente");
    return;
  }
  switch (gs.trucoState) {
    case TrucoState::TRUCO_CANTADO:
      gs.trucoState = answer ? TrucoState::TRUCO_QUERIDO : TrucoState::TRUCO_RECHAZADO;
      logging::Line(answer ? "Quiero (Truco)" : "No quiero (Truco)");
      break;
    case TrucoState::RETRUCO_CANTADO:
      gs.trucoState = answer ? TrucoState::RETRUCO_QUERIDO : TrucoState::RETRUCO_RECHAZADO;
      logging::Line(answer ? "Quiero (Retruco)" : "No quiero (Retruco)");
      break;
    default:  // VALECUATRO_CANTADO
      gs.trucoState = answer ? TrucoState::VALECUATRO_QUERIDO : TrucoState::VALECUATRO_RECHAZADO;
      logging::Line(answer ? "Quiero (Vale cuatro)" : "No quiero (Vale cuatro)");
      break;
  }
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::NO_ONE;
  if (!answer) {
    gs.gameOnCourse = false;
    gs.handWinner = answerer == Player::PLAYER_1 ? Player::PLAYER_2 : Player::PLAYER_1;
    AddTrucoPoints(gs);
  }
}

void Rules::AddTrucoPoints(GameData& gs) {
  int32_t points = 0;
  switch (gs.trucoState) {
    case TrucoState::NADA:
      if (gs.round == 1 && gs.envidoState == EnvidoState::NADA && gs.florState == FlorState::NADA) {
        points = 2;
        logging::Line("Se fue al mazo antes de cantar envido. Suma 2 puntos");
      } else {
        points = 1;
        logging::Line("No se cantó nada. Suma 1 punto");
      }
      break;
    case TrucoState::TRUCO_RECHAZADO:
      points = 1;
      logging::Line("Truco rechazado. Ganador suma 1 punto");
      break;
    case TrucoState::TRUCO_QUERIDO:
      points = 2;
      logging::Line("Truco querido. Ganador suma 2 puntos");
      break;
    case TrucoState::RETRUCO_RECHAZADO:
      points = 2;
      logging::Line("Retruco rechazado. Ganador suma 2 puntos");
      break;
    case TrucoState::RETRUCO_QUERIDO:
      points = 3;
      logging::Line("Retruco querido. Ganador suma 3 puntos");
      break;
    case TrucoState::VALECUATRO_RECHAZADO:
      points = 3;
      logging::Line("Vale 4 rechazado. Ganador suma 3 puntos");
      break;
    case TrucoState::VALECUATRO_QUERIDO:
      points = 4;
      logging::Line("Vale 4 querido. Ganador suma 4 puntos");
      break;
    default:  // a call still waiting is worth nothing
      points = 0;
      break;
  }
  if (gs.handWinner == Player::PLAYER_1) {
    AwardPoints(gs, Player::PLAYER_1, points);
    logging::Line("Ganó P1. Suma los puntos");
  } else if (gs.handWinner == Player::NO_ONE) {
    logging::Line("ERROR. No se designó un ganador");
  } else {
    AwardPoints(gs, Player::PLAYER_2, points);
    logging::Line("Ganó P2. Suma los puntos");
  }
}

void Rules::Mazo(GameData& gs, Player seat) {
  if (!gs.gameOnCourse) {
    logging::Line("Mazo: la mano ya terminó");
    return;
  }
  gs.gameOnCourse = false;
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::NO_ONE;
  gs.handWinner = OtherThan(seat);
}

void Rules::TimeOut(GameData& gs, Player seat) {
  // Step 1.
  gs.playerMustAnswer = Player::NO_ONE;
  const Player caller = seat == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;

  // Steps 2 and 3 settle the call that waits. A call that no answer can settle (a flor that
  // neither seat holds, one waiting on a seat that has already played, a call left without a
  // winner) would come back to the other seat at every time-out and the hand would never end:
  // such a call is dropped instead, and the hand goes on without it.

  // Step 2. A pending flor is answered against the seat.
  if (gs.florIsActive && FlorPending(gs)) {
    if (Constants::Truco::IsFlorWaiting(gs.florState)) {
      const bool wasFlorCantado = gs.florState == FlorState::FLOR_CANTADO;
      SettleFlorAgainst(gs, caller);
      if (wasFlorCantado && !FlorPending(gs)) gs.whoCalledLastFlor = caller;
    }
    if (FlorPending(gs)) {
      logging::Line("TimeOut: la flor no tiene respuesta posible; se deja de lado");
      gs.florState = FlorState::NADA;
      gs.whoCalledLastFlor = Player::NO_ONE;
    }
    return;
  }

  // Step 3. A pending envido is refused by the seat; the hand goes on.
  if (EnvidoPending(gs)) {
    if (IsEnvidoWaiting(gs.envidoState)) {
      gs.envidoState = RefusedEnvidoState(gs.envidoState);
      gs.whoCalledLastEnvido = caller;
      AddRefusedEnvidoPoints(gs, caller);
    }
    if (EnvidoPending(gs)) {
      logging::Line("TimeOut: el envido no tiene respuesta posible; se deja de lado");
      gs.envidoState = EnvidoState::NADA;
      gs.whoCalledLastEnvido = Player::NO_ONE;
    }
    return;
  }

  // Step 4. The seat loses the hand.
  gs.playerPlay = Player::NO_ONE;
  gs.gameOnCourse = false;
  switch (gs.trucoState) {
    case TrucoState::TRUCO_CANTADO:
    case TrucoState::RETRUCO_CANTADO:
    case TrucoState::VALECUATRO_CANTADO:
      TrucoCallAnswer(gs, caller, false);
      break;
    case TrucoState::NADA:
    case TrucoState::TRUCO_QUERIDO:
    case TrucoState::RETRUCO_QUERIDO:
    case TrucoState::VALECUATRO_QUERIDO:
      gs.handWinner = WinnerAgainst(seat);
      AddTrucoPoints(gs);
      break;
    default:
      logging::Line("TimeOut: No debería haber llegado a este estado");
      break;
  }
}

void Rules::LeavedHand(GameData& gs, Player seat) {
  // Step 1.
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::NO_ONE;
  gs.gameOnCourse = false;
  const Player caller = seat == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;

  // Step 2. A pending flor is settled against the leaving seat.
  if (gs.florIsActive && Constants::Truco::IsFlorWaiting(gs.florState)) {
    SettleFlorAgainst(gs, caller);
    if (!IsFlorRefused(gs.florState)) AddFlorRefusedPoints(gs, caller);
  }

  // Step 3. A pending envido is refused by the leaving seat.
  if (IsEnvidoWaiting(gs.envidoState)) {
    gs.envidoState = RefusedEnvidoState(gs.envidoState);
    AddRefusedEnvidoPoints(gs, caller);
  }

  // Step 4. The hand goes to the other seat.
  switch (gs.trucoState) {
    case TrucoState::TRUCO_CANTADO:
    case TrucoState::RETRUCO_CANTADO:
    case TrucoState::VALECUATRO_CANTADO:
      TrucoCallAnswer(gs, caller, false);
      break;
    case TrucoState::NADA:
    case TrucoState::TRUCO_QUERIDO:
    case TrucoState::RETRUCO_QUERIDO:
    case TrucoState::VALECUATRO_QUERIDO:
      gs.handWinner = WinnerAgainst(seat);
      AddTrucoPoints(gs);
      break;
    default:
      break;
  }

  // Step 5. Cap the scores; a seat at the target ends the match.
  if (gs.player1Score >= gs.maxScore) {
    gs.player1Score = gs.maxScore;
    gs.matchOnCourse = false;
  }
  if (gs.player2Score >= gs.maxScore) {
    gs.player2Score = gs.maxScore;
    gs.matchOnCourse = false;
  }
}
