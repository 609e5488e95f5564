// The truco ladder, the points of a hand, the mazo, the time-out and a seat leaving the hand.
#include <functional>
#include <limits>

#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

// The common starting position: seat 1 is to play, nothing has been sung and no seat holds flor,
// since each hand has two cards of one suit and one of another. Seat 1 holds the stronger envido,
// 20 + 7 + 6 = 33.
GameData RoundOne() {
  return Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
}

// --- CallingTruco -----------------------------------------------------------------------------

struct CallCase {
  // Becomes part of the test's name, so it must be unique within its table and made of letters,
  // digits and underscores.
  const char* name;
  TrucoState from;
  // The seat that made the last call may not raise it; the raise belongs to its opponent.
  Player lastCaller;
  Player caller;
  TrucoState expect;  // == from: refused, nothing changes
  // Left empty in rows where the call is refused; those expect no log line at all.
  const char* line;
};

class TrucoCalls : public ::testing::TestWithParam<CallCase> {};

// The earlier state is written directly instead of being reached through calls, so each step of
// the ladder is checked alone. A refused call must leave the whole state as it was and write
// nothing.
TEST_P(TrucoCalls, ClimbTheLadder) {
  const CallCase& c = GetParam();
  GameData gs = RoundOne();
  gs.trucoState = c.from;
  gs.whoCalledLastTruco = c.lastCaller;
  const GameData before = gs;
  log::Capture capture;
  Rules::CallingTruco(gs, c.caller);
  if (c.expect == c.from) {
    EXPECT_TRUE(gs.SameValues(before));
    EXPECT_TRUE(capture.lines().empty());
    return;
  }
  EXPECT_EQ(gs.trucoState, c.expect);
  EXPECT_EQ(gs.whoCalledLastTruco, c.caller);
  // A call stops play: the opponent has to answer and no seat may put down a card until then.
  EXPECT_EQ(gs.playerMustAnswer, Constants::Truco::Opponent(c.caller));
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(capture.lines(), (Lines{c.line}));
}

// A seat can raise in two ways: over the opponent's call that still waits, which accepts it, or
// later, after having accepted it. Both lead to the same state but log different lines. The last
// rows are refused: raising one's own call, whether waiting or accepted, going beyond vale cuatro,
// and raising after a refusal.
INSTANTIATE_TEST_SUITE_P(
    Ladder, TrucoCalls,
    ::testing::Values(
        CallCase{"truco", TrucoState::NADA, NOBODY, P1, TrucoState::TRUCO_CANTADO, "Truco?"},
        CallCase{"truco_by_2", TrucoState::NADA, NOBODY, P2, TrucoState::TRUCO_CANTADO, "Truco?"},
        CallCase{"retruco_over_pending", TrucoState::TRUCO_CANTADO, P2, P1,
                 TrucoState::RETRUCO_CANTADO, "Retruco dijiste?"},
        CallCase{"retruco", TrucoState::TRUCO_QUERIDO, P1, P2, TrucoState::RETRUCO_CANTADO,
                 "Retruco?"},
        CallCase{"valecuatro_over_pending", TrucoState::RETRUCO_CANTADO, P1, P2,
                 TrucoState::VALECUATRO_CANTADO, "Cómo? Vale cuatro?"},
        CallCase{"valecuatro", TrucoState::RETRUCO_QUERIDO, P2, P1, TrucoState::VALECUATRO_CANTADO,
                 "Vale cuatro?"},
        CallCase{"own_truco", TrucoState::TRUCO_CANTADO, P1, P1, TrucoState::TRUCO_CANTADO, ""},
        CallCase{"own_accepted_truco", TrucoState::TRUCO_QUERIDO, P2, P2, TrucoState::TRUCO_QUERIDO,
                 ""},
        CallCase{"beyond_valecuatro", TrucoState::VALECUATRO_QUERIDO, P1, P2,
                 TrucoState::VALECUATRO_QUERIDO, ""},
        CallCase{"valecuatro_pending", TrucoState::VALECUATRO_CANTADO, P1, P2,
                 TrucoState::VALECUATRO_CANTADO, ""},
        CallCase{"refused", TrucoState::TRUCO_RECHAZADO, P1, P2, TrucoState::TRUCO_RECHAZADO, ""}),
    CaseName<CallCase>);

// --- TrucoCallAnswer and AddTrucoPoints -------------------------------------------------------

struct AnswerCase {
  const char* name;
  TrucoState from;
  // True accepts the call and false refuses it.
  bool answer;
  TrucoState expect;
  const char* line;
  int32_t refusedPoints;  // to the caller's seat when refused
  // Written between the answer and the winner's line when the call is refused, and not used when
  // it is accepted.
  const char* pointsLine;
};

class TrucoAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Seat 2 is the caller in every row and seat 1 answers. Accepting changes the state but pays
// nothing yet, as the hand must still be played. Refusing ends the hand, names the caller as
// winner and adds the points in the same call.
TEST_P(TrucoAnswers, SettleTheCall) {
  const AnswerCase& c = GetParam();
  GameData gs = RoundOne();
  gs.trucoState = c.from;
  gs.whoCalledLastTruco = P2;
  gs.playerMustAnswer = P1;
  log::Capture capture;
  Rules::TrucoCallAnswer(gs, P1, c.answer);
  EXPECT_EQ(gs.trucoState, c.expect);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  // The fixture gave the turn to seat 1, so this shows that answering takes it away, even when the
  // hand goes on.
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.whoCalledLastTruco, P2);  // so only the accepting seat may raise next
  if (c.answer) {
    EXPECT_TRUE(gs.gameOnCourse);
    EXPECT_EQ(gs.handWinner, NOBODY);
    EXPECT_EQ(gs.player2Score, 0);
    EXPECT_EQ(capture.lines(), (Lines{c.line}));
  } else {
    EXPECT_FALSE(gs.gameOnCourse);
    EXPECT_EQ(gs.handWinner, P2);
    EXPECT_EQ(gs.player2Score, c.refusedPoints);
    EXPECT_EQ(gs.player1Score, 0);
    EXPECT_EQ(capture.lines(), (Lines{c.line, c.pointsLine, "Ganó P2. Suma los puntos"}));
  }
}

// A refused call pays what the step below it was worth: 1 for truco, 2 for retruco (the value of
// an accepted truco) and 3 for vale cuatro (the value of an accepted retruco).
INSTANTIATE_TEST_SUITE_P(
    Answers, TrucoAnswers,
    ::testing::Values(AnswerCase{"truco_yes", TrucoState::TRUCO_CANTADO, true,
                                 TrucoState::TRUCO_QUERIDO, "Quiero (Truco)", 0, ""},
                      AnswerCase{"truco_no", TrucoState::TRUCO_CANTADO, false,
                                 TrucoState::TRUCO_RECHAZADO, "No quiero (Truco)", 1,
                                 "Truco rechazado. Ganador suma 1 punto"},
                      AnswerCase{"retruco_yes", TrucoState::RETRUCO_CANTADO, true,
                                 TrucoState::RETRUCO_QUERIDO, "Quiero (Retruco)", 0, ""},
                      AnswerCase{"retruco_no", TrucoState::RETRUCO_CANTADO, false,
                                 TrucoState::RETRUCO_RECHAZADO, "No quiero (Retruco)", 2,
                                 "Retruco rechazado. Ganador suma 2 puntos"},
                      AnswerCase{"valecuatro_yes", TrucoState::VALECUATRO_CANTADO, true,
                                 TrucoState::VALECUATRO_QUERIDO, "Quiero (Vale cuatro)", 0, ""},
                      AnswerCase{"valecuatro_no", TrucoState::VALECUATRO_CANTADO, false,
                                 TrucoState::VALECUATRO_RECHAZADO, "No quiero (Vale cuatro)", 3,
                                 "Vale 4 rechazado. Ganador suma 3 puntos"}),
    CaseName<AnswerCase>);

// Covers a hand with no truco, two accepted calls and one refused call. The answer given is a
// refusal, which would end the hand and pay the opponent if it got through, so the comparison of
// the whole state would catch it.
TEST(TrucoCallAnswer, WithNoCallPendingIsRefused) {
  for (TrucoState state : {TrucoState::NADA, TrucoState::TRUCO_QUERIDO, TrucoState::RETRUCO_QUERIDO,
                           TrucoState::VALECUATRO_RECHAZADO}) {
    GameData gs = RoundOne();
    gs.trucoState = state;
    const GameData before = gs;
    log::Capture capture;
    Rules::TrucoCallAnswer(gs, P1, false);
    EXPECT_TRUE(gs.SameValues(before)) << Constants::Truco::Name(state);
    EXPECT_EQ(capture.lines(), (Lines{"TrucoCallAnswer: no hay un canto de truco pendiente"}));
  }
}

// Raising over a waiting call accepts that call, which is why refusing the retruco costs 2 points
// and not 1. They go to seat 1, the seat that raised, although seat 2 opened the truco.
TEST(TrucoLadder, RetrucoOverTrucoThenRefusedGivesTheRaiserTwo) {
  GameData gs = RoundOne();
  Rules::CallingTruco(gs, P2);
  Rules::CallingTruco(gs, P1);  // retruco: accepts the truco
  EXPECT_EQ(gs.playerMustAnswer, P2);
  Rules::CallingTruco(gs, P1);  // nor may it raise its own retruco
  EXPECT_EQ(gs.trucoState, TrucoState::RETRUCO_CANTADO);
  Rules::TrucoCallAnswer(gs, P2, false);
  EXPECT_EQ(gs.player1Score, 2);
  EXPECT_EQ(gs.player2Score, 0);
  EXPECT_FALSE(gs.gameOnCourse);
  EXPECT_EQ(gs.handWinner, P1);
}

struct PointsCase {
  const char* name;
  TrucoState truco;
  // The round, the envido and the flor make a difference in the rows where no truco was sung.
  int32_t round;
  EnvidoState envido;
  FlorState flor;
  int32_t points;
  const char* line;  // "" when the state writes none
};

class HandPoints : public ::testing::TestWithParam<PointsCase> {};

// Every row runs once for each winner. The scores start at 5 and 7, unequal and not zero, so
// points given to the wrong seat or written over the old score would show: an accepted truco makes
// 7 to 7 for seat 1 and 5 to 9 for seat 2.
TEST_P(HandPoints, GoToTheHandWinner) {
  const PointsCase& c = GetParam();
  for (Player winner : {P1, P2}) {
    GameData gs = RoundOne();
    gs.trucoState = c.truco;
    gs.round = c.round;
    gs.envidoState = c.envido;
    gs.florState = c.flor;
    gs.handWinner = winner;
    gs.player1Score = 5;
    gs.player2Score = 7;
    log::Capture capture;
    Rules::AddTrucoPoints(gs);
    EXPECT_EQ(gs.player1Score, 5 + (winner == P1 ? c.points : 0));
    EXPECT_EQ(gs.player2Score, 7 + (winner == P2 ? c.points : 0));
    Lines expected;
    // A call that still waits has no points line, yet the winner's line is still written after it.
    if (*c.line != '\0') expected.push_back(c.line);
    expected.push_back(winner == P1 ? "Ganó P1. Suma los puntos" : "Ganó P2. Suma los puntos");
    EXPECT_EQ(capture.lines(), expected);
  }
}

// With no truco, the hand is worth 2 in round 1 if neither envido nor flor has been sung. A
// refused envido, an accepted flor or the move to round 2 each lowers it to 1. A truco call that
// is still waiting is worth 0, because it has to be answered before it has a value.
INSTANTIATE_TEST_SUITE_P(
    ByTrucoState, HandPoints,
    ::testing::Values(
        PointsCase{"nothing_sung_round1", TrucoState::NADA, 1, EnvidoState::NADA, FlorState::NADA,
                   2, "Se fue al mazo antes de cantar envido. Suma 2 puntos"},
        PointsCase{"after_envido_round1", TrucoState::NADA, 1, EnvidoState::ENVIDO_RECHAZADO,
                   FlorState::NADA, 1, "No se cantó nada. Suma 1 punto"},
        PointsCase{"after_flor_round1", TrucoState::NADA, 1, EnvidoState::NADA,
                   FlorState::FLOR_QUERIDO, 1, "No se cantó nada. Suma 1 punto"},
        PointsCase{"nothing_sung_round2", TrucoState::NADA, 2, EnvidoState::NADA, FlorState::NADA,
                   1, "No se cantó nada. Suma 1 punto"},
        PointsCase{"truco_refused", TrucoState::TRUCO_RECHAZADO, 1, EnvidoState::NADA,
                   FlorState::NADA, 1, "Truco rechazado. Ganador suma 1 punto"},
        PointsCase{"truco_accepted", TrucoState::TRUCO_QUERIDO, 2, EnvidoState::NADA,
                   FlorState::NADA, 2, "Truco querido. Ganador suma 2 puntos"},
        PointsCase{"retruco_refused", TrucoState::RETRUCO_RECHAZADO, 2, EnvidoState::NADA,
                   FlorState::NADA, 2, "Retruco rechazado. Ganador suma 2 puntos"},
        PointsCase{"retruco_accepted", TrucoState::RETRUCO_QUERIDO, 3, EnvidoState::NADA,
                   FlorState::NADA, 3, "Retruco querido. Ganador suma 3 puntos"},
        PointsCase{"valecuatro_refused", TrucoState::VALECUATRO_RECHAZADO, 2, EnvidoState::NADA,
                   FlorState::NADA, 3, "Vale 4 rechazado. Ganador suma 3 puntos"},
        PointsCase{"valecuatro_accepted", TrucoState::VALECUATRO_QUERIDO, 3, EnvidoState::NADA,
                   FlorState::NADA, 4, "Vale 4 querido. Ganador suma 4 puntos"},
        PointsCase{"truco_pending", TrucoState::TRUCO_CANTADO, 1, EnvidoState::NADA,
                   FlorState::NADA, 0, ""},
        PointsCase{"retruco_pending", TrucoState::RETRUCO_CANTADO, 2, EnvidoState::NADA,
                   FlorState::NADA, 0, ""},
        PointsCase{"valecuatro_pending", TrucoState::VALECUATRO_CANTADO, 3, EnvidoState::NADA,
                   FlorState::NADA, 0, ""}),
    CaseName<PointsCase>);

// The worth of the hand is worked out and logged before the winner is looked at, so both lines
// appear even though no score changes.
TEST(AddTrucoPoints, WithNoWinnerAddsNothing) {
  GameData gs = RoundOne();
  gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
  log::Capture capture;
  Rules::AddTrucoPoints(gs);
  EXPECT_EQ(gs.player1Score + gs.player2Score, 0);
  EXPECT_EQ(capture.lines(),
            (Lines{"Vale 4 querido. Ganador suma 4 puntos", "ERROR. No se designó un ganador"}));
}

// The sum is 14 + 4 = 18 against a target of 15. Adding points and capping them are separate
// steps, and callers of AddTrucoPoints must be ready for a score above the target.
TEST(AddTrucoPoints, AddsBeyondTheTargetUntilTheCheckCapsIt) {
  GameData gs = RoundOne();
  gs.maxScore = 15;
  gs.player1Score = 14;
  gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
  gs.handWinner = P1;
  Rules::AddTrucoPoints(gs);
  EXPECT_EQ(gs.player1Score, 18);
}

// States that no match produces (from a snapshot or the tool) still give clamped sums and
// differences instead of wrapping around.
TEST(ScoreArithmetic, SaturatesOnImpossibleScores) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  {
    GameData gs = RoundOne();
    // The target is raised as well, because a score already at the target would have its points
    // dropped and the addition would not be reached. One below the maximum plus 4 must then stop
    // at the maximum.
    gs.maxScore = kMax;
    gs.player1Score = kMax - 1;
    gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
    gs.handWinner = P1;
    Rules::AddTrucoPoints(gs);
    EXPECT_EQ(gs.player1Score, kMax);
  }
  {
    GameData gs = RoundOne();  // seat 1 wins the envido, 33 to 20
    // The distance from this score to the target of 30 is 2147483678, which does not fit in
    // int32_t and must be clamped to the maximum.
    gs.player2Score = kMin;
    gs.envidoState = EnvidoState::FALTA_ENVIDO_CANTADO;
    gs.whoCalledLastEnvido = P1;
    Rules::CallEnvido(gs, P2, EnvidoState::FALTA_ENVIDO_QUERIDO);
    EXPECT_EQ(gs.envidoWinner, P1);
    EXPECT_EQ(gs.envidoWinnedPoints, kMax);
    EXPECT_EQ(Rules::FaltaEnvidoPoints(gs), kMax);
  }
  {
    // Both hands hold flor, which the calls below need. The accepted contraflor is also worth a
    // distance to the target, so the lowest possible score must give the maximum here too.
    GameData gs = Hand({"7_oro", "6_oro", "5_oro"}, {"1_copa", "2_copa", "3_copa"});
    gs.player1Score = kMin;
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P1, FlorState::FLOR_CONTRAFLOR_CANTADO);
    Rules::CallFlor(gs, P2, FlorState::FLOR_CONTRAFLOR_QUERIDO);
    EXPECT_EQ(gs.florWinner, P1);
    EXPECT_EQ(gs.florWinnedPoints, kMax);
  }
}

// --- Mazo -------------------------------------------------------------------------------------

TEST(Mazo, InRoundOneWithNothingSungIsWorthTwo) {
  GameData gs = RoundOne();
  // Going to the mazo gives the hand to the opponent and clears both turn fields, but leaves the
  // scores alone. A caller that forgets AddTrucoPoints would end the hand without paying for it.
  Rules::Mazo(gs, P1);
  EXPECT_FALSE(gs.gameOnCourse);
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  EXPECT_EQ(gs.handWinner, P2);
  EXPECT_EQ(gs.player2Score, 0);  // the caller adds the points
  Rules::AddTrucoPoints(gs);
  EXPECT_EQ(gs.player2Score, 2);
}

// The accepted envido means that something was sung, so the hand falls from 2 points to 1. The
// envido's own points are not part of this sum; a delayed routine adds them.
TEST(Mazo, AfterAnEnvidoWasPlayedOutIsWorthOne) {
  GameData gs = RoundOne();
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_QUERIDO);
  Rules::Mazo(gs, P1);
  Rules::AddTrucoPoints(gs);
  EXPECT_EQ(gs.player2Score, 1);
}

// The recorded winner is seat 1, and seat 1 is also the one that folds. A second pass through the
// method would hand the victory to seat 2, so the unchanged state shows that the call was stopped.
TEST(Mazo, AfterTheHandEndedIsRefused) {
  GameData gs = RoundOne();
  gs.gameOnCourse = false;
  gs.handWinner = P1;
  const GameData before = gs;
  log::Capture capture;
  Rules::Mazo(gs, P1);
  EXPECT_TRUE(gs.SameValues(before));
  EXPECT_EQ(capture.lines(), (Lines{"Mazo: la mano ya terminó"}));
}

// --- TimeOut ----------------------------------------------------------------------------------

TEST(TimeOut, OfTheSeatThatMustAnswerAnEnvidoRefusesItAndTheHandGoesOn) {
  GameData gs = RoundOne();
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_ENVIDO_CANTADO);
  // No flow step runs in this test, so the seat that has to answer is set by hand.
  gs.playerMustAnswer = P1;
  log::Capture capture;
  Rules::TimeOut(gs, P1);
  EXPECT_EQ(gs.envidoState, EnvidoState::ENVIDO_ENVIDO_RECHAZADO);
  // The seat whose time ran out is recorded as the last to speak, just as if it had said no
  // itself.
  EXPECT_EQ(gs.whoCalledLastEnvido, P1);
  EXPECT_EQ(gs.envidoWinner, P2);
  EXPECT_EQ(gs.player2Score, 2);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  // Refusing an envido settles the envido alone. Its 2 points are added at once and the hand stays
  // open, unlike a refused truco, which ends it.
  EXPECT_TRUE(gs.gameOnCourse);
  EXPECT_EQ(capture.lines(), (Lines{"No quiero Envido - Envido", "P2 suma 2 puntos"}));
}

// Pairs each waiting state with its own refused state, because the chain of calls decides how much
// the refusal costs.
TEST(TimeOut, RefusesEveryWaitingEnvidoState) {
  const std::pair<EnvidoState, EnvidoState> refusals[] = {
      {EnvidoState::ENVIDO_CANTADO, EnvidoState::ENVIDO_RECHAZADO},
      {EnvidoState::REAL_ENVIDO_CANTADO, EnvidoState::REAL_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_ENVIDO_CANTADO, EnvidoState::ENVIDO_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO, EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO, EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO,
       EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO,
       EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
       EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
       EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
       EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {EnvidoState::FALTA_ENVIDO_CANTADO, EnvidoState::FALTA_ENVIDO_RECHAZADO},
  };
  for (const auto& [waiting, refused] : refusals) {
    GameData gs = RoundOne();
    gs.envidoState = waiting;
    gs.whoCalledLastEnvido = P1;
    Rules::TimeOut(gs, P2);
    EXPECT_EQ(gs.envidoState, refused) << Constants::Truco::Name(waiting);
    // The expected score comes from the same rule that the game uses, so this checks that seat 1,
    // the caller, is paid the amount. The check below keeps an amount of 0 from passing on both
    // sides.
    EXPECT_EQ(gs.player1Score, Rules::RefusedEnvidoPoints(refused));
    EXPECT_GT(gs.player1Score, 0);
  }
}

// With no call waiting, the time-out of the seat to play works like going to the mazo, except that
// the points are added in the same call.
TEST(TimeOut, OfTheSeatThatMustPlayLosesTheHand) {
  struct Case {
    TrucoState truco;
    int32_t round;
    int32_t points;
  };
  // The two rows without truco show the effect of the round: 2 points in round 1 and 1 point in
  // round 2. The others pay the accepted call, whatever the round.
  for (const Case& c : {Case{TrucoState::TRUCO_QUERIDO, 2, 2}, Case{TrucoState::NADA, 1, 2},
                        Case{TrucoState::NADA, 2, 1}, Case{TrucoState::RETRUCO_QUERIDO, 1, 3},
                        Case{TrucoState::VALECUATRO_QUERIDO, 3, 4}}) {
    GameData gs = RoundOne();
    gs.trucoState = c.truco;
    gs.round = c.round;
    Rules::TimeOut(gs, P1);
    EXPECT_FALSE(gs.gameOnCourse);
    EXPECT_EQ(gs.playerPlay, NOBODY);
    EXPECT_EQ(gs.handWinner, P2);
    EXPECT_EQ(gs.player2Score, c.points) << Constants::Truco::Name(c.truco);
  }
}

// Seat 1 opened the truco but seat 2 raised it, so seat 1 has to answer. Its silence refuses the
// retruco: 2 points for seat 2 and the end of the hand.
TEST(TimeOut, OfTheSeatThatMustAnswerATrucoRefusesIt) {
  GameData gs = RoundOne();
  Rules::CallingTruco(gs, P1);
  Rules::CallingTruco(gs, P2);  // retruco
  Rules::TimeOut(gs, P1);
  EXPECT_EQ(gs.trucoState, TrucoState::RETRUCO_RECHAZADO);
  EXPECT_EQ(gs.handWinner, P2);
  EXPECT_EQ(gs.player2Score, 2);
  EXPECT_FALSE(gs.gameOnCourse);
}

// A refused truco has already been paid when it was refused, so paying it here would count it
// twice. The time-out reports the state and leaves the scores alone.
TEST(TimeOut, InARefusedTrucoStateAddsNothing) {
  GameData gs = RoundOne();
  gs.trucoState = TrucoState::TRUCO_RECHAZADO;
  log::Capture capture;
  Rules::TimeOut(gs, P2);
  EXPECT_EQ(gs.player1Score + gs.player2Score, 0);
  EXPECT_EQ(capture.lines(), (Lines{"TimeOut: No debería haber llegado a este estado"}));
}

TEST(TimeOut, AnswersAPendingFlorAgainstTheSeat) {
  // Both hold flor: seat 1 oro 7, 6, 5 (38), seat 2 copa 1, 2, 3 (26).
  const auto bothFlor = [] {
    return Hand({"7_oro", "6_oro", "5_oro"}, {"1_copa", "2_copa", "3_copa"});
  };
  {
    // Seat 2's flor waits for seat 1, who lets the time run out: seat 2 takes the flor for 3.
    GameData gs = bothFlor();
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    ASSERT_EQ(gs.florState, FlorState::FLOR_CANTADO);
    Rules::TimeOut(gs, P1);
    EXPECT_EQ(gs.florState, FlorState::FLOR_QUERIDO);
    EXPECT_EQ(gs.florWinner, P2);
    // The 3 points are noted as winnings and are not added by this call, whereas the refused calls
    // in the next blocks reach the score at once.
    EXPECT_EQ(gs.florWinnedPoints, 3);
    EXPECT_EQ(gs.whoCalledLastFlor, P1);
    EXPECT_TRUE(gs.gameOnCourse);
  }
  {
    // Seat 2 answered flor over flor; seat 1 times out: refused, 4 to seat 2 at once.
    GameData gs = bothFlor();
    // Seat 1 opened and seat 2 replied with a flor of its own, so the answer is back with seat 1
    // when its time runs out.
    Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_CANTADO);
    Rules::TimeOut(gs, P1);
    EXPECT_EQ(gs.florState, FlorState::FLOR_FLOR_RECHAZADO);
    EXPECT_EQ(gs.florWinner, P2);
    EXPECT_EQ(gs.player2Score, 4);
    EXPECT_TRUE(gs.gameOnCourse);
  }
  {
    // Contraflor waits for seat 2: refused, 6 to seat 1.
    GameData gs = bothFlor();
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P1, FlorState::FLOR_CONTRAFLOR_CANTADO);
    Rules::TimeOut(gs, P2);
    EXPECT_EQ(gs.florState, FlorState::FLOR_CONTRAFLOR_RECHAZADO);
    EXPECT_EQ(gs.player1Score, 6);
  }
  {
    // Without flor in the match the flor is not answered: the seat loses the hand.
    GameData gs = bothFlor();
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    // Switched off after the call, because the state needs a waiting flor in a match that does not
    // play with it. The time-out then passes over the flor, leaves its state as it is and treats
    // the seat as one that failed to play.
    gs.florIsActive = false;
    Rules::TimeOut(gs, P1);
    EXPECT_EQ(gs.florState, FlorState::FLOR_CANTADO);
    EXPECT_FALSE(gs.gameOnCourse);
    EXPECT_EQ(gs.handWinner, P2);
  }
}

// States that can arrive from another device, where a call waits that no answer can settle.
// Each time-out must settle what it was asked about: with at most a flor, an envido and the
// hand itself to settle, three time-outs end any hand.
TEST(TimeOut, EndsEveryHandWhoseCallsNobodyCanAnswer) {
  // Each hand has three different suits, so no seat can answer a flor.
  const auto noFlor = [] {
    return Hand({"4_copa", "5_oro", "6_basto"}, {"7_espada", "10_copa", "11_oro"});
  };
  // Seat 2 leads and has put down its first card, so its flor is split between the hand and the
  // played cards when the call reaches it.
  const auto bothFlorSeat2Played = [] {
    GameData gs = Hand({"7_oro", "6_oro", "5_oro"}, {"1_copa", "2_copa", "3_copa"}, P2);
    Play(gs, P2, 0);
    return gs;
  };
  struct Case {
    const char* name;
    // Builds a new state for each run, since every case is played twice and the first run uses its
    // state up.
    std::function<GameData()> make;
    // Writes the fields directly, because the calls in Rules would not produce such a state.
    std::function<void(GameData&)> hostile;
  };
  const Case cases[] = {
      {"flor that neither seat holds", noFlor,
       [](GameData& gs) {
         gs.florState = FlorState::FLOR_CANTADO;
         gs.whoCalledLastFlor = P1;
       }},
      {"flor over flor that neither seat holds", noFlor,
       [](GameData& gs) {
         gs.florState = FlorState::FLOR_FLOR_CANTADO;
         gs.whoCalledLastFlor = P2;
       }},
      {"flor sung by nobody", noFlor,
       [](GameData& gs) {
         // With no caller there is no opponent to work out, so the seat that must answer cannot be
         // derived from this call.
         gs.florState = FlorState::FLOR_CANTADO;
         gs.whoCalledLastFlor = NOBODY;
       }},
      {"contraflor waiting on a seat that has played", bothFlorSeat2Played,
       [](GameData& gs) {
         gs.florState = FlorState::FLOR_CONTRAFLOR_CANTADO;
         gs.whoCalledLastFlor = P1;
       }},
      {"flor waiting on a seat that has played", bothFlorSeat2Played,
       [](GameData& gs) {
         gs.florState = FlorState::FLOR_CANTADO;
         gs.whoCalledLastFlor = P1;
       }},
      {"flor accepted with no winner", noFlor,
       [](GameData& gs) {
         // The flor counts as settled, but there is nobody to pay. Play must get past it without
         // waiting for a winner that will not come.
         gs.florState = FlorState::FLOR_QUERIDO;
         gs.whoCalledLastFlor = P1;
       }},
      {"envido accepted with no winner", noFlor,
       [](GameData& gs) {
         gs.envidoState = EnvidoState::ENVIDO_QUERIDO;
         gs.whoCalledLastEnvido = P2;
       }},
      {"envido refused with no winner", noFlor,
       [](GameData& gs) {
         gs.envidoState = EnvidoState::REAL_ENVIDO_RECHAZADO;
         gs.whoCalledLastEnvido = P1;
       }},
      {"unanswerable flor over a waiting envido and truco", noFlor,
       [](GameData& gs) {
         // The longest case. Seat 2 made three calls that wait for seat 1 together, and each needs
         // a time-out of its own: the flor is set aside, the envido refused, and the refused truco
         // ends the hand.
         gs.florState = FlorState::FLOR_CANTADO;
         gs.whoCalledLastFlor = P2;
         gs.envidoState = EnvidoState::ENVIDO_CANTADO;
         gs.whoCalledLastEnvido = P2;
         gs.trucoState = TrucoState::TRUCO_CANTADO;
         gs.whoCalledLastTruco = P2;
       }},
  };
  for (const Case& c : cases) {
    // Runs every case with the default options and again with both switches on, as the way out
    // must not depend on them.
    for (const EvaluationOptions options : {EvaluationOptions{}, EvaluationOptions{true, true}}) {
      GameData gs = c.make();
      c.hostile(gs);
      GameData prev = gs;
      RecordingHost host(gs, options);
      GameFlowHandler(gs, prev, host);  // the receiving table evaluates the state
      host.runner.AdvanceBy(6);
      int timeOuts = 0;
      // The counter bounds the loop, so a hand that does not end makes the test fail instead of
      // hanging it.
      while (gs.gameOnCourse && timeOuts <= 3) {
        // A seat that owes an answer is asked before the seat whose turn it is to play.
        const Player seat = gs.playerMustAnswer != NOBODY ? gs.playerMustAnswer : gs.playerPlay;
        // If neither field names a seat, no time-out can happen and the hand would stay stuck,
        // which is the very failure this test looks for.
        ASSERT_NE(seat, NOBODY) << c.name << ": nobody's clock runs";
        Rules::TimeOut(gs, seat);
        ++timeOuts;
        // The flow step has to follow every time-out: it evaluates the new state and decides whose
        // clock runs next. The advance then lets the work it delayed take place.
        GameFlowHandler(gs, prev, host);
        host.runner.AdvanceBy(6);
      }
      EXPECT_FALSE(gs.gameOnCourse) << c.name << ": the hand goes on after 3 time-outs";
      EXPECT_NE(gs.handWinner, NOBODY) << c.name;
    }
  }
}

// Looks closely at one time-out from the cases above. The flor goes back to the state before it
// was sung, with its caller cleared and no points given, so the next evaluation does not find it
// waiting again.
TEST(TimeOut, DropsAFlorThatNobodyCanAnswerAndTheHandGoesOn) {
  GameData gs = Hand({"4_copa", "5_oro", "6_basto"}, {"7_espada", "10_copa", "11_oro"});
  gs.florState = FlorState::FLOR_CANTADO;
  gs.whoCalledLastFlor = P1;
  gs.playerPlay = NOBODY;
  gs.playerMustAnswer = P2;
  log::Capture capture;
  Rules::TimeOut(gs, P2);
  EXPECT_EQ(gs.florState, FlorState::NADA);
  EXPECT_EQ(gs.whoCalledLastFlor, NOBODY);
  EXPECT_EQ(gs.florWinner, NOBODY);
  EXPECT_EQ(gs.player1Score + gs.player2Score, 0);
  EXPECT_TRUE(gs.gameOnCourse);
  // The order of the lines shows the path taken: the time-out first tries to answer the flor
  // through CallFlor, and sets it aside once that has been turned down.
  EXPECT_EQ(capture.lines(),
            (Lines{"CallFlor: ningún jugador tiene flor",
                   "TimeOut: la flor no tiene respuesta posible; se deja de lado"}));
}

// --- LeavedHand -------------------------------------------------------------------------------

TEST(LeavedHand, WhileTheOpponentsTrucoWaitsGivesItTheRefusedPoint) {
  GameData gs = RoundOne();
  gs.player2Score = 6;
  // The waiting truco counts as refused when seat 1 leaves, so seat 2 goes from 6 to 7. It does
  // not get the 2 points of an accepted truco, nor those of an unsung first round.
  Rules::CallingTruco(gs, P2);
  Rules::LeavedHand(gs, P1);
  EXPECT_EQ(gs.player2Score, 7);
  EXPECT_FALSE(gs.gameOnCourse);
  EXPECT_EQ(gs.handWinner, P2);
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  // Leaving costs the hand and not the match, as long as no seat has reached the target.
  EXPECT_TRUE(gs.matchOnCourse);
}

// Two debts are settled in one call: the waiting real envido is refused for 1 point and the hand
// is paid as an accepted truco for 2. Both go to seat 1, the seat that stays.
TEST(LeavedHand, RefusesAPendingEnvidoAndGivesAwayTheHand) {
  GameData gs = RoundOne();
  Rules::CallingTruco(gs, P1);
  Rules::TrucoCallAnswer(gs, P2, true);
  Rules::CallEnvido(gs, P1, EnvidoState::REAL_ENVIDO_CANTADO);
  Rules::LeavedHand(gs, P2);
  EXPECT_EQ(gs.envidoState, EnvidoState::REAL_ENVIDO_RECHAZADO);
  EXPECT_EQ(gs.whoCalledLastEnvido, P1);  // kept, unlike a time-out
  EXPECT_EQ(gs.envidoWinner, P1);
  EXPECT_EQ(gs.player1Score, 1 + 2);  // refused real envido, accepted truco
  EXPECT_EQ(gs.handWinner, P1);
}

// The leaving seat is the one that owes the answer in both blocks. What differs is when the points
// arrive: a refused contraflor is scored inside the call, while a plain flor is recorded as
// winnings.
TEST(LeavedHand, SettlesAPendingFlorAgainstTheLeavingSeat) {
  {
    // A contraflor waiting for the leaving seat: refused, 6 at once.
    GameData gs = Hand({"7_oro", "6_oro", "5_oro"}, {"1_copa", "2_copa", "3_copa"});
    Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P2, FlorState::FLOR_CONTRAFLOR_CANTADO);
    Rules::LeavedHand(gs, P1);
    EXPECT_EQ(gs.florState, FlorState::FLOR_CONTRAFLOR_RECHAZADO);
    EXPECT_EQ(gs.florWinner, P2);
    EXPECT_EQ(gs.player2Score, 6 + 1);  // and the hand: 1, since a flor was sung
  }
  {
    // A flor waiting for the leaving seat's answer: taken by the staying seat for 3, which the
    // flow step credits later.
    GameData gs = Hand({"7_oro", "6_oro", "5_oro"}, {"1_copa", "2_copa", "3_copa"});
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    Rules::LeavedHand(gs, P1);
    EXPECT_EQ(gs.florWinner, P2);
    EXPECT_EQ(gs.florWinnedPoints, 3);
    EXPECT_FALSE(gs.gameOnCourse);
  }
}

// The accepted retruco brings 3 points, so 14 would become 17 and is cut to 15. No runner is
// involved: leaving a hand applies the cap and ends the match within the call, without the delayed
// winner check.
TEST(LeavedHand, CapsTheScoresAndEndsTheMatch) {
  GameData gs = RoundOne();
  gs.maxScore = 15;
  gs.player2Score = 14;
  gs.trucoState = TrucoState::RETRUCO_QUERIDO;
  Rules::LeavedHand(gs, P1);
  EXPECT_EQ(gs.player2Score, 15);
  EXPECT_FALSE(gs.matchOnCourse);
}

}  // namespace
}  // namespace truco::test
