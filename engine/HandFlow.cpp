// The evaluation of a hand and the decision part of the flow step.
//
// Sections: round comparison helpers; Step 2 pending calls; rounds 1, 2 and 3; hand end;
// the flow step.
#include "engine/HandFlow.h"

#include "engine/Log.h"
#include "engine/Rules.h"

namespace truco {

using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;
namespace logging = truco::log;

namespace {

enum class RoundResult { TIE, P1, P2 };

// A null card takes the rank NADA, so nothing is dereferenced and two null cards tie. Only the
// rank counts, so different cards of equal rank tie too.
RoundResult Compare(const Card* a, const Card* b) {
  const auto rankA = a != nullptr ? a->rank : Constants::Truco::Card::Rank::NADA;
  const auto rankB = b != nullptr ? b->rank : Constants::Truco::Card::Rank::NADA;
  if (rankA > rankB) return RoundResult::P1;
  if (rankA < rankB) return RoundResult::P2;
  return RoundResult::TIE;
}

// The mano leads after tied rounds and wins a hand of three ties. Any playerFirst other than
// PLAYER_2, NO_ONE included, gives player 1.
Player Mano(const GameData& gs) {
  return gs.playerFirst == Player::PLAYER_2 ? Player::PLAYER_2 : Player::PLAYER_1;
}

// Gives the turn to a seat and logs its line. Callers with a fixed seat pass an empty string for
// the line that cannot be chosen. playerMustAnswer is left as it was.
void Plays(GameData& gs, Player seat, const char* line1, const char* line2) {
  gs.playerPlay = seat;
  logging::Line(seat == Player::PLAYER_1 ? line1 : line2);
}

void ManoPlays(GameData& gs) {
  Plays(gs, Mano(gs), "UGS: juega player 1 porque es mano", "UGS: juega player 2 porque es mano");
}

// Step 2. Returns true when a call waits for an answer (and the evaluation stops there).
bool PendingCall(GameData& gs, const EvaluationOptions& options) {
  Player caller = Player::NO_ONE;
  bool pending = false;
  // With the option off, a flor call counts even when florIsActive is false.
  const bool florCounts = !options.florStepOnlyWhenActive || gs.florIsActive;
  // The order of these tests decides which call is answered first: with a truco and an envido both
  // open, the envido is answered, and the truco comes up again once envidoWinner is set. The >=
  // relies on the declaration order of FlorState.
  if (florCounts && gs.florState >= FlorState::FLOR_CANTADO && gs.florWinner == Player::NO_ONE) {
    pending = true;
    caller = gs.whoCalledLastFlor;
  } else if (gs.envidoState != Constants::Truco::EnvidoState::NADA &&
             gs.envidoWinner == Player::NO_ONE) {
    pending = true;
    caller = gs.whoCalledLastEnvido;
  } else if (Constants::Truco::IsTrucoWaiting(gs.trucoState)) {
    pending = true;
    caller = gs.whoCalledLastTruco;
  }
  if (!pending) return false;
  // LegalActions offers cards and mazo just to the seat in playerPlay, so clearing it withholds
  // both until the call is answered.
  gs.playerPlay = Player::NO_ONE;
  // The caller's opponent answers. Any caller other than PLAYER_1, NO_ONE included, makes player 1
  // answer.
  if (caller == Player::PLAYER_1) {
    gs.playerMustAnswer = Player::PLAYER_2;
    logging::Line("UGS: debe responder el player 2");
  } else {
    gs.playerMustAnswer = Player::PLAYER_1;
    logging::Line("UGS: debe responder el player 1");
  }
  return true;
}

// s1 and s2 count the cards each seat has on the table, and the seat with fewer plays next: 1
// against 0 gives the turn to player 2. No branch sets handWinner, since one round cannot decide a
// hand.
void RoundOne(GameData& gs, size_t s1, size_t s2) {
  logging::Line("Ronda 1");
  if (s1 > s2) {
    Plays(gs, Player::PLAYER_2, "", "UGS: juega player 2");
  } else if (s1 < s2) {
    Plays(gs, Player::PLAYER_1, "UGS: juega player 1", "");
  } else if (s1 == 0) {
    Plays(gs, Mano(gs), "UGS: juega player 1", "UGS: juega player 2");
  } else if (s1 == 1) {
    // The round advances whatever the comparison gives. The counts stay at 1-1, so a repeated
    // evaluation enters RoundTwo, whose 1-1 branch finds the same leader again.
    gs.round = 2;
    switch (Compare(gs.player1PlayedCards[0], gs.player2PlayedCards[0])) {
      case RoundResult::TIE:
        logging::Line("Emparda ronda 1. Se juega ronda 2");
        ManoPlays(gs);
        break;
      case RoundResult::P1:
        gs.playerPlay = Player::PLAYER_1;
        logging::Line("UGS: player 1 ganó ronda 1. Ronda 2: juega player 1");
        break;
      case RoundResult::P2:
        gs.playerPlay = Player::PLAYER_2;
        logging::Line("UGS: player 2 ganó ronda 1. Ronda 2: juega player 2");
        break;
    }
  }
}

// The counts cover the whole hand: round 2 starts at 1-1 and is complete at 2-2.
void RoundTwo(GameData& gs, size_t s1, size_t s2) {
  logging::Line("Ronda 2");
  const CardList& p1 = gs.player1PlayedCards;
  const CardList& p2 = gs.player2PlayedCards;
  if (s1 > s2) {
    Plays(gs, Player::PLAYER_2, "", "UGS: juega player 2");
  } else if (s1 < s2) {
    Plays(gs, Player::PLAYER_1, "UGS: juega player 1", "");
  } else if (s1 == 1) {
    // No card of round 2 is down yet, so the leader is worked out again from the first cards: the
    // winner of round 1, or the mano after a tie.
    const RoundResult first = Compare(p1[0], p2[0]);
    const bool p1Leads =
        first == RoundResult::P1 || (first == RoundResult::TIE && Mano(gs) == Player::PLAYER_1);
    Plays(gs, p1Leads ? Player::PLAYER_1 : Player::PLAYER_2, "UGS: juega player 1",
          "UGS: juega player 2");
  } else if (s1 == 2) {
    const RoundResult first = Compare(p1[0], p2[0]);
    const RoundResult second = Compare(p1[1], p2[1]);
    switch (second) {
      case RoundResult::TIE:
        // A tied round 2 gives the hand to the winner of round 1. After two ties there is no such
        // winner, so round 3 is played and the mano leads it.
        if (first == RoundResult::TIE) {
          gs.round = 3;
          logging::Line("UGS: emparda rondas 1 y 2. Se juega ronda 3");
          ManoPlays(gs);
        } else if (first == RoundResult::P1) {
          gs.handWinner = Player::PLAYER_1;
          logging::Line("UGS: emparda la ronda 2. Ganada player 1 por haber ganado la ronda 1");
        } else {
          gs.handWinner = Player::PLAYER_2;
          logging::Line("UGS: emparda la ronda 2. Ganada player 2 por haber ganado la ronda 1");
        }
        break;
      case RoundResult::P1:
        if (first == RoundResult::TIE) {
          gs.handWinner = Player::PLAYER_1;
          logging::Line("UGS: gana player 1 porque ganó la ronda 2 luego de empatar la ronda 1");
        } else if (first == RoundResult::P1) {
          gs.handWinner = Player::PLAYER_1;
          logging::Line("UGS: gana player 1 por haber ganado las rondas 1 y 2");
        } else {
          // Each seat has one round, so the hand goes on and the winner of round 2 leads: first P2
          // and second P1 set round to 3 and give player 1 the turn.
          gs.round = 3;
          gs.playerPlay = Player::PLAYER_1;
          logging::Line(
              "UGS: player 1 ganó ronda 2 y player 2 ganó la ronda 1. Se juega la ronda 3 y es "
              "el turno del player 1");
        }
        break;
      case RoundResult::P2:
        if (first == RoundResult::TIE) {
          gs.handWinner = Player::PLAYER_2;
          logging::Line("UGS: gana player 2 porque empataron la ronda 1 y ganó la ronda 2");
        } else if (first == RoundResult::P2) {
          gs.handWinner = Player::PLAYER_2;
          logging::Line("UGS: gana player 2 porque ganó las rondas 1 y 2");
        } else {
          gs.round = 3;
          gs.playerPlay = Player::PLAYER_2;
          logging::Line(
              "UGS: player 2 gana ronda 2 y player 1 ganó la ronda 1. Se juega ronda 3. Juega "
              "player 2");
        }
        break;
    }
  }
}

void RoundThree(GameData& gs, size_t s1, size_t s2) {
  logging::Line("Ronda 3");
  const CardList& p1 = gs.player1PlayedCards;
  const CardList& p2 = gs.player2PlayedCards;
  if (s1 > s2) {
    gs.playerPlay = Player::PLAYER_2;
    logging::Line("UGS: juega el player 2");
  } else if (s1 < s2) {
    gs.playerPlay = Player::PLAYER_1;
    logging::Line("UGS: juega el player 1");
  }
  if (s1 != s2) return;
  if (s1 == 2) {
    // At 2-2 no card of round 3 is down, and the winner of round 2 leads. A tie here means round 1
    // was tied as well, because RoundTwo ends the hand when just one of the two is tied.
    switch (Compare(p1[1], p2[1])) {
      case RoundResult::P1:
        Plays(gs, Player::PLAYER_1, "UGS: juega player 1", "");
        break;
      case RoundResult::P2:
        Plays(gs, Player::PLAYER_2, "", "UGS: juega player 2");
        break;
      case RoundResult::TIE:
        Plays(gs, Mano(gs), "UGS: juega player 1", "UGS: juega player 2");
        break;
    }
    return;
  }
  if (s1 != 3) return;
  const RoundResult first = Compare(p1[0], p2[0]);
  const RoundResult second = Compare(p1[1], p2[1]);
  const RoundResult third = Compare(p1[2], p2[2]);
  switch (third) {
    case RoundResult::TIE:
      // RoundTwo opens round 3 after two ties or after one win each. A tied second round therefore
      // means three ties, and the mano wins; otherwise round 1 decides. First P2, second P1, third
      // TIE gives the hand to player 2.
      if (second == RoundResult::TIE) {
        gs.handWinner = Mano(gs);
        logging::Line(gs.handWinner == Player::PLAYER_1 ? "UGS: gana el player 1 por ser mano"
                                                        : "UGS: gana el player 2 por ser mano");
      } else if (first == RoundResult::P1) {
        gs.handWinner = Player::PLAYER_1;
        logging::Line("UGS: gana player 1 porque ganó la primer ronda");
      } else {
        gs.handWinner = Player::PLAYER_2;
        logging::Line("UGS: gana player 2 porque ganó la primer ronda");
      }
      break;
    case RoundResult::P1:
      if (first == RoundResult::TIE) {
        gs.handWinner = Player::PLAYER_1;
        logging::Line("UGS: gana player 1 porque empataron rondas 1 y 2 y ganó la ronda 3");
      } else if (first == RoundResult::P1 || second == RoundResult::P1) {
        gs.handWinner = Player::PLAYER_1;
        logging::Line("UGS: gana player 1 porque ganó dos rondas");
      } else {
        // Needs first P2 and second not P1, which RoundTwo settles for player 2 without opening
        // round 3. handWinner is left as it was.
        logging::Line("ERROR. Nunca debería haber ingresado a este estado");
      }
      break;
    case RoundResult::P2:
      gs.handWinner = Player::PLAYER_2;
      logging::Line(first == RoundResult::TIE
                        ? "UGS: gana player 2 porque empataron rondas 1 y 2 y ganó la ronda 3"
                        : "UGS: gana player 2 porque ganó dos rondas");
      break;
  }
}

}  // namespace

namespace {

// The evaluation; `checkWinner` runs (or schedules) the match-end check.
template <class CheckWinner>
void Evaluate(GameData& gs, const EvaluationOptions& options, bool* trucoPointsAdded,
              CheckWinner&& checkWinner) {
  // Step 1. The hand is over: only the match-end check.
  if (!gs.gameOnCourse) {
    // Returning from this step keeps a finished hand from being evaluated again, so its truco
    // points are not added a second time here.
    logging::Line("UGS: Miro si hay ganador");
    checkWinner();
    return;
  }
  // Step 2. A call waiting for an answer (flor, then envido, then truco). No winner check
  // while it waits, unless a score has already reached the target (a refused envido can do
  // that while a truco waits): then the match is over and ends now instead of after the answer.
  if (PendingCall(gs, options)) {
    if (Rules::MatchDecided(gs)) {
      logging::Line("UGS: Miro si hay ganador");
      checkWinner();
    }
    return;
  }

  // Step 3. The round in play.
  const size_t s1 = gs.player1PlayedCards.size();
  const size_t s2 = gs.player2PlayedCards.size();
  // The round is read once: when RoundOne raises it to 2, RoundTwo waits for the next evaluation.
  // A value outside 1 to 3 goes straight to the hand-end test.
  switch (gs.round) {
    case 1:
      RoundOne(gs, s1, s2);
      break;
    case 2:
      RoundTwo(gs, s1, s2);
      break;
    case 3:
      RoundThree(gs, s1, s2);
      break;
    default:
      break;
  }

  // Step 4. Hand end.
  if (gs.handWinner != Player::NO_ONE) {
    logging::Line("UGS: Terminó la mano");
    gs.gameOnCourse = false;
    gs.playerPlay = Player::NO_ONE;
    gs.playerMustAnswer = Player::NO_ONE;
    // The guard needs both the option and a flag; with a null pointer the points are added without
    // it. The flag is set but not cleared here, so the caller must clear it for each new hand or
    // that hand's points are skipped.
    const bool guarded = options.addTrucoPointsOncePerHand && trucoPointsAdded != nullptr;
    if (!guarded || !*trucoPointsAdded) {
      // Credited before step 5, so that the match-end check sees the new score.
      Rules::AddTrucoPoints(gs);
      if (guarded) *trucoPointsAdded = true;
    }
  }

  // Step 5. The match-end check, after every round evaluation.
  logging::Line("UGS: Miro si hay ganador");
  checkWinner();
}

}  // namespace

void UpdateGameState(GameData& gs, RoutineRunner& routines, const EvaluationOptions& options,
                     bool* trucoPointsAdded) {
  Evaluate(gs, options, trucoPointsAdded, [&] { routines.Start(Rules::CheckForAWinner(gs, 0)); });
}

// Runs with the default options and no flag, so what stops a second credit is gameOnCourse, which
// the hand end sets to false.
void UpdateGameStateNow(GameData& gs) {
  Evaluate(gs, EvaluationOptions{}, nullptr, [&] { Rules::CheckForAWinnerNow(gs); });
}

void DirectFlowStep::operator()(GameData& gs) {
  // A decision shows as a winner that differs from the one stored at the end of the previous call.
  // Storing it after the evaluation keeps the next call from crediting the same result again.
  const bool envidoDecided = gs.envidoWinner != envidoWinnerBefore_;
  const bool florDecided = gs.florWinner != florWinnerBefore_;
  if (envidoDecided || florDecided) {
    gs.playerPlay = Player::NO_ONE;
    gs.playerMustAnswer = Player::NO_ONE;
    if (!florDecided) {
      // An accepted envido: its credit and the winner check are due before the evaluation.
      if (EnvidoWasAccepted(gs)) {
        // The credit comes before the check, which needs the new score. A refused envido skips
        // both and goes on to the evaluation.
        Rules::AwardPoints(gs, gs.envidoWinner, gs.envidoWinnedPoints);
        Rules::CheckForAWinnerNow(gs);
      }
    } else {
      // Two compared flores are credited and checked like an accepted envido; a single flor
      // is credited at once and checked by the evaluation.
      const bool compared = gs.player1FlorPoints != 0 && gs.player2FlorPoints != 0;
      Rules::AwardPoints(gs, gs.florWinner, gs.florWinnedPoints);
      if (compared) Rules::CheckForAWinnerNow(gs);
    }
  }
  UpdateGameStateNow(gs);
  envidoWinnerBefore_ = gs.envidoWinner;
  florWinnerBefore_ = gs.florWinner;
}

bool EnvidoWasAccepted(const GameData& gs) {
  return Constants::Truco::IsEnvidoAccepted(gs.envidoState);
}

namespace {

// The tail shared by a shown envido and two compared flores: credit at 3.5 s, winner check at
// 3.5 s, and the re-evaluation once the result has been shown (later while a truco waits).
void ShownResultTail(GameData& gs, GameData& prev, FlowHost& host) {
  RoutineRunner& routines = host.Routines();
  routines.Start(prev.CopyGameData(gs, 3.5f));
  routines.Start(Rules::CheckForAWinner(gs, 3.5f));
  // The state is read when the tail is set up, not when the delay ends. Just TRUCO_CANTADO moves
  // the evaluation from 3.5 to 5.22 s; a waiting retruco does not.
  const bool trucoWaits = gs.trucoState == TrucoState::TRUCO_CANTADO;
  const float evaluateAt = trucoWaits ? 5.22f : 3.5f;
  host.Invoke("UpdateGameState", evaluateAt);
  host.Invoke("UpdatePanelButtons", evaluateAt);
  // Due 0.001 s after the evaluation, so that prev takes over what it changed.
  routines.Start(prev.CopyGameData(gs, trucoWaits ? 5.221f : 3.501f));
}

}  // namespace

void GameFlowHandler(GameData& gs, GameData& prev, FlowHost& host) {
  RoutineRunner& routines = host.Routines();
  // Step 1.
  if (gs.player1PlayedCards.size() != prev.player1PlayedCards.size() ||
      gs.player2PlayedCards.size() != prev.player2PlayedCards.size()) {
    host.ShowPlayedCards();
  }
  // Step 2.
  host.SpeakMessages();

  // Step 3.
  const bool envidoDecided = gs.envidoWinner != prev.envidoWinner;
  // Both comparisons come before any copy into prev is started, since a copy would hide the
  // difference.
  const bool florDecided = gs.florWinner != prev.florWinner;
  if (!envidoDecided && !florDecided) {
    // a. Nothing was decided by this action.
    host.UpdateGameState();
    // Buttons and shared state follow the evaluation because it sets whose turn they show; prev is
    // copied last to include its result.
    host.UpdatePanelButtons();
    host.ShareState();
    routines.Start(prev.CopyGameData(gs, 0));
    return;
  }

  // b and c. A result is shown first; nobody acts until the delayed evaluation.
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::NO_ONE;
  // prev takes the decided winner with no delay, so a further flow step during the wait does not
  // treat the same decision as new.
  routines.Start(prev.CopyGameData(gs, 0));
  host.UpdatePanelButtons();
  host.ShareState();

  if (!florDecided) {
    // b. The envido. An accepted envido is told by its state: a seat's envido may be worth 0.
    if (EnvidoWasAccepted(gs)) {
      routines.Start(Rules::AddWinnedEnvidoPoints(gs, 3.5f));
      ShownResultTail(gs, prev, host);
    } else {
      // A refused envido starts no credit routine here; prev follows the evaluation 0.01 s later.
      host.Invoke("UpdateGameState", 2.25f);
      host.Invoke("UpdatePanelButtons", 2.25f);
      routines.Start(prev.CopyGameData(gs, 2.26f));
    }
    return;
  }

  // c. The flor.
  if (gs.player1FlorPoints != 0 && gs.player2FlorPoints != 0) {
    routines.Start(Rules::AddWinnedFlorPoints(gs, 3.5f));
    ShownResultTail(gs, prev, host);
  } else {
    const float evaluateAt = gs.trucoState == TrucoState::TRUCO_CANTADO ? 3.05f : 1.5f;
    host.Invoke("UpdateGameState", evaluateAt);
    host.Invoke("UpdatePanelButtons", evaluateAt);
    // The credit has no delay, while the evaluation comes at 1.5 or 3.05 s, so its match-end check
    // counts these points.
    routines.Start(Rules::AddWinnedFlorPoints(gs, 0));
  }
}

}  // namespace truco
