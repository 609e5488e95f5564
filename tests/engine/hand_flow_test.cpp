// The evaluation of a hand (rounds, turns, hand winner, pending calls) and the flow step's
// branches with their timings.
#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

// --- UpdateGameState: the round tables --------------------------------------------------------

// Cards for each round, distinct across rounds: seat 1's card and seat 2's card for a round
// won by seat 1 ('1'), by seat 2 ('2') or tied ('T').
struct RoundCards {
  // high and low form one decisive pair: Lay gives high to the winner of the round and low to the
  // loser, so the same two cards serve both '1' and '2'.
  const char* high;
  const char* low;
  // Unlike high and low, the tied cards have fixed owners: tieA goes to seat 1 and tieB to seat 2.
  // They must share a rank in the game's card order, or the round would no longer be a tie.
  const char* tieA;
  const char* tieB;
};
// The index is the completed round, counted from 0, so a results string may hold three letters at
// most. No card repeats in the table, which keeps a state with several rounds laid free of
// duplicates.
constexpr RoundCards kRoundCards[] = {
    {"3_copa", "4_copa", "2_copa", "2_oro"},
    {"3_oro", "4_oro", "2_basto", "2_espada"},
    {"3_basto", "4_basto", "12_copa", "12_oro"},
};

// One row of the round tables: the position to lay first, then what the evaluation must leave
// behind. Rows are filled by position, so moving a field means reordering the values in each row.
struct RoundCase {
  const char* name;
  Player mano;
  // Set on its own and not derived from results, so a row can lay a number of cards that does not
  // fit its round, as the other_counts rows do.
  int32_t round;
  const char* results;  // one letter per completed round
  Player extra;         // a seat that has played one card more
  int32_t expectRound;
  Player expectPlay;
  // NOBODY also stands for a hand that goes on: the test derives gameOnCourse and both scores from
  // this field.
  Player expectWinner;
  Lines expectLines;  // before "UGS: Miro si hay ganador", which every row ends with
};

// The lines of a hand decided with nothing sung after round 1.
Lines Won(Player seat, Lines before) {
  // before is a copy, extended in the order the lines are logged: the end of the hand, the worth
  // of the truco, then the winner. Lines that explain the round must already be in it.
  before.push_back("UGS: Terminó la mano");
  before.push_back("No se cantó nada. Suma 1 punto");
  before.push_back(seat == P1 ? "Ganó P1. Suma los puntos" : "Ganó P2. Suma los puntos");
  return before;
}

// Builds the table for a row from empty hands: it lays one card per seat for each letter, then the
// extra card, then fills the hands up to three cards a seat.
GameData Lay(const RoundCase& c) {
  GameData gs = Hand({}, {}, c.mano);
  gs.round = c.round;
  // The turn is cleared so that a seat found in playerPlay afterwards was put there by the
  // evaluation, and NOBODY means it assigned no turn.
  gs.playerPlay = NOBODY;
  const std::string results = c.results;
  // With "21", seat 1 lays 4_copa against 3_copa and then 3_oro against 4_oro: it loses round 1
  // and wins round 2.
  for (size_t i = 0; i < results.size(); ++i) {
    const RoundCards& cards = kRoundCards[i];
    // Any letter other than '1' or '2' falls through to the tied pair, so a mistyped result is
    // laid as a tie without an error.
    const char* first = results[i] == '1' ? cards.high : results[i] == '2' ? cards.low : cards.tieA;
    const char* second = results[i] == '1'   ? cards.low
                         : results[i] == '2' ? cards.high
                                             : cards.tieB;
    // Both seats get their cards in round order, so position i in either list belongs to the same
    // round.
    gs.player1PlayedCards.push_back(C(first));
    gs.player2PlayedCards.push_back(C(second));
  }
  // The extra card comes after the completed rounds and puts that seat one card ahead: with
  // results "" and P1, seat 1 has one card on the table and seat 2 none, so seat 2 is to play.
  if (c.extra == P1) gs.player1PlayedCards.push_back(C("5_copa"));
  if (c.extra == P2) gs.player2PlayedCards.push_back(C("5_oro"));
  // The rest of each seat's three cards stays in hand.
  const char* spare1[] = {"6_copa", "6_basto", "6_oro"};
  // The spares use other cards than the round table and the two extra cards, so no card appears
  // twice in a state.
  const char* spare2[] = {"7_copa", "7_basto", "11_oro"};
  // The index starts at the number of cards already played, so played and held cards add up to
  // three. After "12" with no extra card only spare1[2] is dealt; after three played cards the
  // loop does not run.
  for (size_t i = gs.player1PlayedCards.size(); i < 3; ++i) gs.player1Cards.push_back(C(spare1[i]));
  for (size_t i = gs.player2PlayedCards.size(); i < 3; ++i) gs.player2Cards.push_back(C(spare2[i]));
  return gs;
}

// The fixture holds no state of its own; it ties the row type to one test body that the three
// instantiations below share, one per round.
class RoundTable : public ::testing::TestWithParam<RoundCase> {};

// Each row gets a single evaluation with no call pending, and the state is checked before any
// frame passes. What is asserted up to the pending count is therefore the work of UpdateGameState
// itself and not of the winner check it starts.
TEST_P(RoundTable, EvaluatesTheRound) {
  const RoundCase& c = GetParam();
  GameData gs = Lay(c);
  RoutineRunner runner;
  log::Capture capture;
  UpdateGameState(gs, runner);
  EXPECT_EQ(gs.round, c.expectRound);
  EXPECT_EQ(gs.playerPlay, c.expectPlay);
  EXPECT_EQ(gs.handWinner, c.expectWinner);
  // The hand must stop exactly when a winner is named. A winner with the hand still running, or a
  // stopped hand without a winner, fails here.
  EXPECT_EQ(gs.gameOnCourse, c.expectWinner == NOBODY);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  // The rows set no truco call, so a decided hand is worth 1 point to its winner and an open one
  // leaves both scores at 0.
  EXPECT_EQ(gs.player1Score, c.expectWinner == P1 ? 1 : 0);
  EXPECT_EQ(gs.player2Score, c.expectWinner == P2 ? 1 : 0);
  // The row is const, so the closing line is added to a copy.
  Lines expected = c.expectLines;
  expected.push_back("UGS: Miro si hay ganador");
  // The whole list is compared, so an extra line, a missing one or a changed order fails just as a
  // wrong text does.
  EXPECT_EQ(capture.lines(), expected);
  // The winner check is running: it ends after this frame with nothing to do at these scores.
  EXPECT_EQ(runner.PendingCount(), 1u);
  runner.Settle();
  EXPECT_EQ(runner.PendingCount(), 0u);
  EXPECT_TRUE(gs.matchOnCourse);
}

// The turn lines shared by many rows. The seat1_ahead and seat2_ahead rows of round 3 expect a
// different wording, "UGS: juega el player 2" or "1", and so spell it out.
const char* const kP1 = "UGS: juega player 1";
const char* const kP2 = "UGS: juega player 2";

// In round 1 a tie hands the lead of round 2 to the mano, while a won round hands it to its
// winner. The rows won1 and won2 make the loser the mano, so a turn wrongly taken from the mano
// would show. other_counts lays two cards a seat in round 1: no branch matches and only the
// heading is logged.
INSTANTIATE_TEST_SUITE_P(
    Round1, RoundTable,
    ::testing::Values(RoundCase{"seat1_ahead", P1, 1, "", P1, 1, P2, NOBODY, {"Ronda 1", kP2}},
                      RoundCase{"seat2_ahead", P1, 1, "", P2, 1, P1, NOBODY, {"Ronda 1", kP1}},
                      RoundCase{"none_mano1", P1, 1, "", NOBODY, 1, P1, NOBODY, {"Ronda 1", kP1}},
                      RoundCase{"none_mano2", P2, 1, "", NOBODY, 1, P2, NOBODY, {"Ronda 1", kP2}},
                      RoundCase{"tie_mano2",
                                P2,
                                1,
                                "T",
                                NOBODY,
                                2,
                                P2,
                                NOBODY,
                                {"Ronda 1", "Emparda ronda 1. Se juega ronda 2",
                                 "UGS: juega player 2 porque es mano"}},
                      RoundCase{"tie_mano1",
                                P1,
                                1,
                                "T",
                                NOBODY,
                                2,
                                P1,
                                NOBODY,
                                {"Ronda 1", "Emparda ronda 1. Se juega ronda 2",
                                 "UGS: juega player 1 porque es mano"}},
                      RoundCase{"won1",
                                P2,
                                1,
                                "1",
                                NOBODY,
                                2,
                                P1,
                                NOBODY,
                                {"Ronda 1", "UGS: player 1 ganó ronda 1. Ronda 2: juega player 1"}},
                      RoundCase{"won2",
                                P1,
                                1,
                                "2",
                                NOBODY,
                                2,
                                P2,
                                NOBODY,
                                {"Ronda 1", "UGS: player 2 ganó ronda 1. Ronda 2: juega player 2"}},
                      RoundCase{
                          "other_counts", P1, 1, "11", NOBODY, 1, NOBODY, NOBODY, {"Ronda 1"}}),
    CaseName<RoundCase>);

// Round 2 can end the hand. Two wins decide it, and so does one win with one tie: "1T" goes to
// seat 1 for round 1, "T1" to seat 1 for round 2. "TT", "12" and "21" go on to round 3, led by the
// mano after two ties and otherwise by the winner of round 2. When the hand ends, round stays at 2
// and nobody has the turn.
INSTANTIATE_TEST_SUITE_P(
    Round2, RoundTable,
    ::testing::Values(
        RoundCase{"seat1_ahead", P1, 2, "2", P1, 2, P2, NOBODY, {"Ronda 2", kP2}},
        RoundCase{"seat2_ahead", P2, 2, "1", P2, 2, P1, NOBODY, {"Ronda 2", kP1}},
        RoundCase{"lead_winner1", P2, 2, "1", NOBODY, 2, P1, NOBODY, {"Ronda 2", kP1}},
        RoundCase{"lead_winner2", P1, 2, "2", NOBODY, 2, P2, NOBODY, {"Ronda 2", kP2}},
        RoundCase{"lead_tie_mano1", P1, 2, "T", NOBODY, 2, P1, NOBODY, {"Ronda 2", kP1}},
        RoundCase{"lead_tie_mano2", P2, 2, "T", NOBODY, 2, P2, NOBODY, {"Ronda 2", kP2}},
        RoundCase{"TT_mano1",
                  P1,
                  2,
                  "TT",
                  NOBODY,
                  3,
                  P1,
                  NOBODY,
                  {"Ronda 2", "UGS: emparda rondas 1 y 2. Se juega ronda 3",
                   "UGS: juega player 1 porque es mano"}},
        RoundCase{"TT_mano2",
                  P2,
                  2,
                  "TT",
                  NOBODY,
                  3,
                  P2,
                  NOBODY,
                  {"Ronda 2", "UGS: emparda rondas 1 y 2. Se juega ronda 3",
                   "UGS: juega player 2 porque es mano"}},
        RoundCase{
            "1T", P2, 2, "1T", NOBODY, 2, NOBODY, P1,
            Won(P1, {"Ronda 2",
                     "UGS: emparda la ronda 2. Ganada player 1 por haber ganado la ronda 1"})},
        RoundCase{
            "2T", P1, 2, "2T", NOBODY, 2, NOBODY, P2,
            Won(P2, {"Ronda 2",
                     "UGS: emparda la ronda 2. Ganada player 2 por haber ganado la ronda 1"})},
        RoundCase{
            "T1", P2, 2, "T1", NOBODY, 2, NOBODY, P1,
            Won(P1, {"Ronda 2",
                     "UGS: gana player 1 porque ganó la ronda 2 luego de empatar la ronda 1"})},
        RoundCase{"11", P2, 2, "11", NOBODY, 2, NOBODY, P1,
                  Won(P1, {"Ronda 2", "UGS: gana player 1 por haber ganado las rondas 1 y 2"})},
        RoundCase{"21",
                  P1,
                  2,
                  "21",
                  NOBODY,
                  3,
                  P1,
                  NOBODY,
                  {"Ronda 2",
                   "UGS: player 1 ganó ronda 2 y player 2 ganó la ronda 1. Se juega la ronda 3 "
                   "y es el turno del player 1"}},
        RoundCase{"T2", P1, 2, "T2", NOBODY, 2, NOBODY, P2,
                  Won(P2, {"Ronda 2",
                           "UGS: gana player 2 porque empataron la ronda 1 y ganó la ronda 2"})},
        RoundCase{"22", P1, 2, "22", NOBODY, 2, NOBODY, P2,
                  Won(P2, {"Ronda 2", "UGS: gana player 2 porque ganó las rondas 1 y 2"})},
        RoundCase{"12",
                  P2,
                  2,
                  "12",
                  NOBODY,
                  3,
                  P2,
                  NOBODY,
                  {"Ronda 2",
                   "UGS: player 2 gana ronda 2 y player 1 ganó la ronda 1. Se juega ronda 3. "
                   "Juega player 2"}},
        RoundCase{"other_counts", P1, 2, "", NOBODY, 2, NOBODY, NOBODY, {"Ronda 2"}}),
    CaseName<RoundCase>);

// In round 3 three ties go to the mano, a tie after one win each goes to the winner of round 1,
// and two wins decide. The rows "221" and "2T1" lay cards that round 2 would already have settled,
// as its rows "22" and "2T" show; they pin the error line, with no winner, no points and the
// winner check still started.
INSTANTIATE_TEST_SUITE_P(
    Round3, RoundTable,
    ::testing::Values(
        RoundCase{
            "seat1_ahead", P1, 3, "12", P1, 3, P2, NOBODY, {"Ronda 3", "UGS: juega el player 2"}},
        RoundCase{
            "seat2_ahead", P1, 3, "21", P2, 3, P1, NOBODY, {"Ronda 3", "UGS: juega el player 1"}},
        RoundCase{"lead_winner1", P2, 3, "21", NOBODY, 3, P1, NOBODY, {"Ronda 3", kP1}},
        RoundCase{"lead_winner2", P1, 3, "12", NOBODY, 3, P2, NOBODY, {"Ronda 3", kP2}},
        RoundCase{"lead_tie_mano1", P1, 3, "TT", NOBODY, 3, P1, NOBODY, {"Ronda 3", kP1}},
        RoundCase{"lead_tie_mano2", P2, 3, "TT", NOBODY, 3, P2, NOBODY, {"Ronda 3", kP2}},
        RoundCase{"TTT_mano1", P1, 3, "TTT", NOBODY, 3, NOBODY, P1,
                  Won(P1, {"Ronda 3", "UGS: gana el player 1 por ser mano"})},
        RoundCase{"TTT_mano2", P2, 3, "TTT", NOBODY, 3, NOBODY, P2,
                  Won(P2, {"Ronda 3", "UGS: gana el player 2 por ser mano"})},
        RoundCase{"1TT_mano2", P2, 3, "1TT", NOBODY, 3, NOBODY, P2,
                  Won(P2, {"Ronda 3", "UGS: gana el player 2 por ser mano"})},
        RoundCase{"12T", P2, 3, "12T", NOBODY, 3, NOBODY, P1,
                  Won(P1, {"Ronda 3", "UGS: gana player 1 porque ganó la primer ronda"})},
        RoundCase{"21T", P1, 3, "21T", NOBODY, 3, NOBODY, P2,
                  Won(P2, {"Ronda 3", "UGS: gana player 2 porque ganó la primer ronda"})},
        RoundCase{"TT1", P2, 3, "TT1", NOBODY, 3, NOBODY, P1,
                  Won(P1, {"Ronda 3",
                           "UGS: gana player 1 porque empataron rondas 1 y 2 y ganó la ronda 3"})},
        RoundCase{"121", P2, 3, "121", NOBODY, 3, NOBODY, P1,
                  Won(P1, {"Ronda 3", "UGS: gana player 1 porque ganó dos rondas"})},
        RoundCase{"211", P2, 3, "211", NOBODY, 3, NOBODY, P1,
                  Won(P1, {"Ronda 3", "UGS: gana player 1 porque ganó dos rondas"})},
        RoundCase{"221",
                  P1,
                  3,
                  "221",
                  NOBODY,
                  3,
                  NOBODY,
                  NOBODY,
                  {"Ronda 3", "ERROR. Nunca debería haber ingresado a este estado"}},
        RoundCase{"2T1",
                  P1,
                  3,
                  "2T1",
                  NOBODY,
                  3,
                  NOBODY,
                  NOBODY,
                  {"Ronda 3", "ERROR. Nunca debería haber ingresado a este estado"}},
        RoundCase{"TT2", P1, 3, "TT2", NOBODY, 3, NOBODY, P2,
                  Won(P2, {"Ronda 3",
                           "UGS: gana player 2 porque empataron rondas 1 y 2 y ganó la ronda 3"})},
        RoundCase{"122", P1, 3, "122", NOBODY, 3, NOBODY, P2,
                  Won(P2, {"Ronda 3", "UGS: gana player 2 porque ganó dos rondas"})},
        RoundCase{"212", P1, 3, "212", NOBODY, 3, NOBODY, P2,
                  Won(P2, {"Ronda 3", "UGS: gana player 2 porque ganó dos rondas"})},
        RoundCase{"other_counts", P1, 3, "1", NOBODY, 3, NOBODY, NOBODY, {"Ronda 3"}}),
    CaseName<RoundCase>);

// Neither a round heading nor a turn line is logged, and the turn is still seat 1's afterwards.
// The winner check starts even so.
TEST(UpdateGameState, AnyOtherRoundOnlyChecksForAWinner) {
  GameData gs = Hand({"1_oro"}, {"2_oro"});
  // Any value outside 1 to 3 misses the round tables; 4 is the nearest one above them.
  gs.round = 4;
  RoutineRunner runner;
  log::Capture capture;
  UpdateGameState(gs, runner);
  EXPECT_EQ(capture.lines(), (Lines{"UGS: Miro si hay ganador"}));
  EXPECT_EQ(gs.playerPlay, P1);
}

// A finished hand can be evaluated again, so the score must not grow on the second pass. With a
// vale cuatro on the table a repeat would give 18 + 4 = 22.
TEST(UpdateGameState, AfterTheHandOnlyChecksForAWinner) {
  GameData gs = Hand({"1_oro"}, {"2_oro"}, P1, 15);
  gs.gameOnCourse = false;
  // 18 is above the match's 15 points, the state a hand end leaves until the winner check has run.
  gs.player2Score = 18;
  gs.handWinner = P2;
  gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
  RoutineRunner runner;
  log::Capture capture;
  UpdateGameState(gs, runner);
  EXPECT_EQ(capture.lines(), (Lines{"UGS: Miro si hay ganador"}));
  EXPECT_EQ(gs.player2Score, 18);  // no points a second time; the check runs after this frame
  // The frame that runs the winner check brings the score down to 15 and ends the match.
  runner.Settle();
  EXPECT_EQ(gs.player2Score, 15);
  EXPECT_FALSE(gs.matchOnCourse);
}

TEST(UpdateGameState, AHandEndAddsTheTrucoPointsAndTheCheckCapsThem) {
  // Seat 1 at 14 of 15 wins a vale cuatro in round 2: 18 for an instant, then 15.
  GameData gs = Hand({"6_copa"}, {"7_copa"}, P2, 15);
  // Round 2 with two wins for seat 1 ends the hand inside this call. Seat 2 is the mano, so the
  // result cannot come from that advantage.
  gs.round = 2;
  gs.player1Score = 14;
  gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
  gs.player1PlayedCards = Cards({"3_copa", "3_oro"});
  gs.player2PlayedCards = Cards({"4_copa", "4_oro"});
  RoutineRunner runner;
  log::Capture capture;
  UpdateGameState(gs, runner);
  // Read before any frame has passed: 14 + 4 with no cap yet, and the match still on. Code that
  // reads the score between the evaluation and the check sees this value.
  EXPECT_EQ(gs.player1Score, 18);
  EXPECT_TRUE(gs.matchOnCourse);
  runner.Settle();
  EXPECT_EQ(gs.player1Score, 15);
  EXPECT_FALSE(gs.matchOnCourse);
  // The lines are compared after Settle because the last one comes from the winner check, not from
  // the evaluation.
  EXPECT_EQ(capture.lines(),
            (Lines{"Ronda 2", "UGS: gana player 1 por haber ganado las rondas 1 y 2",
                   "UGS: Terminó la mano", "Vale 4 querido. Ganador suma 4 puntos",
                   "Ganó P1. Suma los puntos", "UGS: Miro si hay ganador",
                   "Terminó el partido: Yo gané"}));
}

// --- UpdateGameState: pending calls -----------------------------------------------------------

struct PendingCase {
  // A row sets all three kinds of call at once: for flor and envido the state, who called last and
  // the winner, for truco the state and the caller. The last field is the seat that must answer.
  const char* name;
  FlorState flor;
  Player florCaller;
  // NOBODY leaves the call open. Once a winner is set the call counts as decided and the
  // evaluation looks at the next kind.
  Player florWinner;
  EnvidoState envido;
  Player envidoCaller;
  Player envidoWinner;
  TrucoState truco;
  Player trucoCaller;
  // This flag belongs to the match and the next one to the evaluation's options. A flor call is
  // passed over when the match plays without flor and the option asks for an active flor; the
  // other three combinations count it.
  bool florIsActive;
  bool florStepOnlyWhenActive;
  Player expectAnswer;
};

class PendingCalls : public ::testing::TestWithParam<PendingCase> {};

// A pending call takes the evaluation out before the round tables: the turn is empty, the round
// does not advance, and the line naming who answers is the only one logged.
TEST_P(PendingCalls, StopTheEvaluationAndNameWhoAnswers) {
  const PendingCase& c = GetParam();
  // Both seats have played their first card: without a pending call round 1 would be decided.
  GameData gs = Hand({"4_oro", "5_oro"}, {"6_oro", "7_copa"});
  gs.player1PlayedCards = Cards({"1_espada"});
  gs.player2PlayedCards = Cards({"3_copa"});
  gs.florIsActive = c.florIsActive;
  gs.florState = c.flor;
  gs.whoCalledLastFlor = c.florCaller;
  gs.florWinner = c.florWinner;
  gs.envidoState = c.envido;
  gs.whoCalledLastEnvido = c.envidoCaller;
  gs.envidoWinner = c.envidoWinner;
  gs.trucoState = c.truco;
  gs.whoCalledLastTruco = c.trucoCaller;
  RoutineRunner runner;
  log::Capture capture;
  // The options left out here keep their defaults, so a row varies the flor rule alone.
  UpdateGameState(gs, runner, {.florStepOnlyWhenActive = c.florStepOnlyWhenActive});
  EXPECT_EQ(gs.playerMustAnswer, c.expectAnswer);
  // While an answer is owed nobody may play a card, so the turn must be empty whenever
  // playerMustAnswer is set.
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.round, 1);
  EXPECT_EQ(capture.lines(), (Lines{c.expectAnswer == P1 ? "UGS: debe responder el player 1"
                                                         : "UGS: debe responder el player 2"}));
  EXPECT_EQ(runner.PendingCount(), 0u);  // no winner check
}

// An open flor comes before an open envido, and that before an open truco; the seat that did not
// call last answers. Where kinds compete, the callers are chosen so that the wrong order names the
// wrong seat: in envido_over_truco the envido by seat 2 asks seat 1, whereas the truco by seat 1
// would ask seat 2.
INSTANTIATE_TEST_SUITE_P(
    Precedence, PendingCalls,
    ::testing::Values(
        PendingCase{"retruco_by_2", FlorState::NADA, NOBODY, NOBODY, EnvidoState::NADA, NOBODY,
                    NOBODY, TrucoState::RETRUCO_CANTADO, P2, true, false, P1},
        PendingCase{"truco_by_1", FlorState::NADA, NOBODY, NOBODY, EnvidoState::NADA, NOBODY,
                    NOBODY, TrucoState::TRUCO_CANTADO, P1, true, false, P2},
        PendingCase{"valecuatro_by_1", FlorState::NADA, NOBODY, NOBODY, EnvidoState::NADA, NOBODY,
                    NOBODY, TrucoState::VALECUATRO_CANTADO, P1, true, false, P2},
        PendingCase{"flor_over_envido_and_truco", FlorState::FLOR_CANTADO, P1, NOBODY,
                    EnvidoState::ENVIDO_CANTADO, P2, NOBODY, TrucoState::TRUCO_CANTADO, P2, true,
                    false, P2},
        PendingCase{"contraflor_by_2", FlorState::FLOR_CONTRAFLOR_CANTADO, P2, NOBODY,
                    EnvidoState::NADA, NOBODY, NOBODY, TrucoState::NADA, NOBODY, true, false, P1},
        PendingCase{"envido_over_truco", FlorState::NADA, NOBODY, NOBODY,
                    EnvidoState::REAL_ENVIDO_CANTADO, P2, NOBODY, TrucoState::TRUCO_CANTADO, P1,
                    true, false, P1},
        PendingCase{"decided_flor_then_envido", FlorState::FLOR_QUERIDO, P2, P1,
                    EnvidoState::ENVIDO_CANTADO, P1, NOBODY, TrucoState::NADA, NOBODY, true, false,
                    P2},
        PendingCase{"decided_envido_then_truco", FlorState::NADA, NOBODY, NOBODY,
                    EnvidoState::ENVIDO_QUERIDO, P2, P1, TrucoState::TRUCO_CANTADO, P1, true, false,
                    P2},
        // The local table counts a flor call even when the match plays without flor.
        PendingCase{"flor_counts_offline", FlorState::FLOR_CANTADO, P1, NOBODY,
                    EnvidoState::ENVIDO_CANTADO, P2, NOBODY, TrucoState::NADA, NOBODY, false, false,
                    P2},
        // The online table only when the match plays with flor.
        PendingCase{"flor_skipped_online", FlorState::FLOR_CANTADO, P1, NOBODY,
                    EnvidoState::ENVIDO_CANTADO, P2, NOBODY, TrucoState::NADA, NOBODY, false, true,
                    P1},
        PendingCase{"flor_counts_online_when_active", FlorState::FLOR_CANTADO, P1, NOBODY,
                    EnvidoState::ENVIDO_CANTADO, P2, NOBODY, TrucoState::NADA, NOBODY, true, true,
                    P2}),
    CaseName<PendingCase>);

// Accepted and refused calls must not hold up the hand, whichever way they ended.
TEST(UpdateGameState, SettledCallsLeaveTheTurnToTheRoundTables) {
  GameData gs = Hand({"4_oro", "5_oro", "6_oro"}, {"6_copa", "7_copa", "3_copa"}, P2);
  // If this accepted truco were taken for an open one, seat 1 would have to answer seat 2's call.
  // Instead the mano, seat 2, leads round 1.
  gs.trucoState = TrucoState::TRUCO_QUERIDO;
  gs.whoCalledLastTruco = P2;
  gs.envidoState = EnvidoState::ENVIDO_RECHAZADO;
  gs.envidoWinner = P1;
  gs.florState = FlorState::FLOR_QUERIDO;
  gs.florWinner = P2;
  // Cleared so that the seat found below must have been set by this evaluation.
  gs.playerPlay = NOBODY;
  RoutineRunner runner;
  UpdateGameState(gs, runner);
  EXPECT_EQ(gs.playerPlay, P2);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
}

TEST(UpdateGameState, OnlineTableAddsTheTrucoPointsOncePerHand) {
  // Makes a new state for each block, since an evaluation ends the hand and changes the scores.
  // Seat 1 has won rounds 1 and 2 under an accepted truco, worth 2 points.
  const auto finished = [] {
    GameData gs = Hand({"6_copa"}, {"7_copa"});
    gs.round = 2;
    gs.trucoState = TrucoState::TRUCO_QUERIDO;
    gs.player1PlayedCards = Cards({"3_copa", "3_oro"});
    gs.player2PlayedCards = Cards({"4_copa", "4_oro"});
    return gs;
  };
  const EvaluationOptions online{.addTrucoPointsOncePerHand = true};
  {
    GameData gs = finished();
    RoutineRunner runner;  // declared after the state: its winner check ends first
    bool added = false;
    // The flag is both read and written: false lets the 2 points in and comes back true, which is
    // what stops a second evaluation of the same hand from adding them again.
    UpdateGameState(gs, runner, online, &added);
    EXPECT_EQ(gs.player1Score, 2);
    EXPECT_TRUE(added);
  }
  {
    GameData gs = finished();
    RoutineRunner runner;
    bool added = true;  // this hand's points are already in
    UpdateGameState(gs, runner, online, &added);
    // The guard holds back the points alone. The hand still ends and its winner is still named.
    EXPECT_EQ(gs.player1Score, 0);
    EXPECT_FALSE(gs.gameOnCourse);
    EXPECT_EQ(gs.handWinner, P1);
  }
  {
    GameData gs = finished();
    RoutineRunner runner;
    bool added = true;  // the local table has no such guard
    // With default options the flag is ignored even though it is passed in, so the 2 points are
    // added.
    UpdateGameState(gs, runner, {}, &added);
    EXPECT_EQ(gs.player1Score, 2);
  }
}

// --- The flow step ----------------------------------------------------------------------------

class FlowStep : public ::testing::Test {
 protected:
  // Round 1 with seat 1 mano; seat 1's envido is 33 (7 and 6 of espada), seat 2's 27.
  FlowStep()
      : gs(Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"})), host(gs) {
    // Both states start out equal, so the first step sees as new only what the test itself
    // changes.
    prev = gs;
  }

  // Reduces the recorded delayed calls to method and delay, in the order they were requested, so a
  // test can compare the whole list at once. The list is not emptied between steps, so it covers
  // the entire test.
  std::vector<std::pair<std::string, float>> Invoked() const {
    std::vector<std::pair<std::string, float>> result;
    for (const auto& call : host.invoked) result.emplace_back(call.method, call.seconds);
    return result;
  }

  // Must be declared before host, which is built from it: members are constructed in declaration
  // order. Tests assign a new hand into this same object, so the host goes on working with the
  // current state.
  GameData gs;
  // The state as of the previous step. The handler compares gs with it to find what changed and
  // brings it up to date at the end of a frame, not during the call.
  GameData prev;
  RecordingHost host;
};

// With no envido or flor just decided, the evaluation takes place inside the handler call, between
// the messages and the buttons, and the state is shared last.
TEST_F(FlowStep, NothingDecidedEvaluatesNowAndCopiesAfterTheFrame) {
  Play(gs, P1, 2);
  GameFlowHandler(gs, prev, host);
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"ShowPlayedCards", "SpeakMessages", "UpdateGameState",
                                      "UpdatePanelButtons", "ShareState"}));
  EXPECT_EQ(gs.playerPlay, P2);
  EXPECT_TRUE(host.invoked.empty());
  EXPECT_EQ(prev.player1PlayedCards.size(), 0u);  // still one step behind
  // Letting the frame finish runs the deferred copy. Without it the next step would see the played
  // card as new once more.
  host.runner.Settle();
  EXPECT_TRUE(prev.SameValues(gs));

  // A call changes no played-card count: the table keeps its cards as they are.
  host.events.clear();
  Rules::CallingTruco(gs, P2);
  GameFlowHandler(gs, prev, host);
  // ShowPlayedCards would come first if the handler had seen a change in the played cards.
  EXPECT_EQ(host.events.front(), "SpeakMessages");
  EXPECT_EQ(gs.playerMustAnswer, P1);
}

TEST_F(FlowStep, RefusedEnvidoReevaluatesAfter225Seconds) {
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
  GameFlowHandler(gs, prev, host);
  // Brings prev level with the open call, so the next step finds the refusal as its one change.
  host.runner.Settle();
  ASSERT_EQ(gs.playerMustAnswer, P2);
  host.events.clear();

  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_RECHAZADO);
  ASSERT_EQ(gs.player1Score, 1);  // refused points are added at once
  GameFlowHandler(gs, prev, host);
  // UpdateGameState is absent: the step still speaks, refreshes the buttons and shares the state,
  // and leaves the evaluation to the delayed call below.
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"SpeakMessages", "UpdatePanelButtons", "ShareState"}));
  EXPECT_EQ(Invoked(), (std::vector<std::pair<std::string, float>>{{"UpdateGameState", 2.25f},
                                                                   {"UpdatePanelButtons", 2.25f}}));
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);

  host.runner.AdvanceBy(2.2);
  EXPECT_EQ(gs.playerPlay, NOBODY);  // nobody acts while the result is shown
  EXPECT_EQ(prev.envidoWinner, P1);  // the copy at the end of the step's frame
  host.runner.AdvanceBy(0.05);       // 2.25 s
  EXPECT_EQ(gs.playerPlay, P1);
  // The evaluation at 2.25 s changes gs first; prev follows with a second copy, seen to be done at
  // 2.26 s.
  EXPECT_EQ(prev.playerPlay, NOBODY);
  host.runner.AdvanceBy(0.01);  // 2.26 s
  EXPECT_TRUE(prev.SameValues(gs));
  // The refused point went in with the answer, so neither the step nor the delayed evaluation may
  // add it again.
  EXPECT_EQ(gs.player1Score, 1);
}

TEST_F(FlowStep, AcceptedEnvidoIsCreditedAt35SecondsThenReevaluated) {
  // An accepted real envido is worth 3 points, and seat 1's 33 beats 27, so seat 1 ends with 3
  // although seat 2 made the call.
  Rules::CallEnvido(gs, P2, EnvidoState::REAL_ENVIDO_CANTADO);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  Rules::CallEnvido(gs, P1, EnvidoState::REAL_ENVIDO_QUERIDO);
  GameFlowHandler(gs, prev, host);
  EXPECT_EQ(Invoked(), (std::vector<std::pair<std::string, float>>{{"UpdateGameState", 3.5f},
                                                                   {"UpdatePanelButtons", 3.5f}}));
  // Just short of the credit: the score is untouched and nobody has the turn.
  host.runner.AdvanceBy(3.49);
  EXPECT_EQ(gs.player1Score, 0);
  EXPECT_EQ(gs.playerPlay, NOBODY);
  host.runner.AdvanceBy(0.01);  // 3.5 s: credit, copy, check, evaluation, in that order
  EXPECT_EQ(gs.player1Score, 3);
  // This and the next line fix the order inside the frame: the copy already has the credited score
  // but not yet the turn that the evaluation hands out.
  EXPECT_EQ(prev.player1Score, 3);
  EXPECT_EQ(prev.playerPlay, NOBODY);
  EXPECT_EQ(gs.playerPlay, P1);
  host.runner.AdvanceBy(0.001);
  EXPECT_TRUE(prev.SameValues(gs));
  // Ten more seconds and an empty runner show that no credit is left waiting to run a second time.
  host.runner.AdvanceBy(10);
  EXPECT_EQ(gs.player1Score, 3);  // exactly once
  EXPECT_EQ(host.runner.PendingCount(), 0u);
}

// The truco left open under the envido puts the evaluation off from 3.5 to 5.22 seconds, while the
// credit stays at 3.5. For the 1.72 seconds in between the points are in but nobody is asked to
// answer.
TEST_F(FlowStep, AcceptedEnvidoWaitsLongerWhileATrucoWaits) {
  Rules::CallingTruco(gs, P1);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);  // "el envido va primero"
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  ASSERT_EQ(gs.playerMustAnswer, P1);
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_QUERIDO);
  GameFlowHandler(gs, prev, host);
  EXPECT_EQ(Invoked(), (std::vector<std::pair<std::string, float>>{{"UpdateGameState", 5.22f},
                                                                   {"UpdatePanelButtons", 5.22f}}));
  host.runner.AdvanceBy(3.5);
  EXPECT_EQ(gs.player1Score, 2);  // seat 1's 33 beats 27
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  // Stops a ten-thousandth of a second before the evaluation, so the next small advance is the one
  // that crosses 5.22 s.
  host.runner.AdvanceBy(5.2199 - 3.5);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  host.runner.AdvanceBy(0.0001);  // 5.22 s: seat 2 still owes the truco its answer
  EXPECT_EQ(gs.playerMustAnswer, P2);
  EXPECT_EQ(prev.playerMustAnswer, NOBODY);
  host.runner.AdvanceBy(0.002);  // past 5.221 s
  EXPECT_TRUE(prev.SameValues(gs));
}

TEST_F(FlowStep, AcceptedEnvidoWorthZeroIsStillCredited) {
  // Three figures of different suits each: 0 points both, the mano (seat 2) wins.
  gs = Hand({"12_copa", "11_oro", "10_espada"}, {"10_copa", "11_basto", "12_oro"}, P2);
  // prev has to follow the replaced hand, or the step would compare it with the hand dealt by the
  // fixture.
  prev = gs;
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_QUERIDO);
  // Both totals are 0, so points cannot tell whether an envido was decided; envidoWinner can, and
  // the credit must depend on it.
  ASSERT_EQ(gs.player1EnvidoPoints, 0);
  ASSERT_EQ(gs.player2EnvidoPoints, 0);
  ASSERT_EQ(gs.envidoWinner, P2);
  GameFlowHandler(gs, prev, host);
  // at throws when nothing was scheduled, where plain indexing would read past the end of the
  // list.
  EXPECT_FLOAT_EQ(host.invoked.at(0).seconds, 3.5f);
  host.runner.AdvanceBy(3.5);
  EXPECT_EQ(gs.player2Score, 2);
  EXPECT_EQ(gs.playerPlay, P2);
}

TEST_F(FlowStep, TheWinnerCheckAt35SecondsSeesTheEnvidoCredit) {
  // Two points short of 30, so the accepted envido, worth 2, reaches the end of the match exactly.
  gs.player1Score = 28;
  prev = gs;
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_QUERIDO);
  // Starts after the call has been settled, so the counts below cover the acceptance and what
  // follows from it.
  log::Capture capture;
  GameFlowHandler(gs, prev, host);
  // One frame at 3.5 s: the check started after the credit runs after it, in the same frame.
  host.runner.Tick(3.5);
  EXPECT_EQ(gs.player1Score, 30);
  EXPECT_FALSE(gs.matchOnCourse);
  EXPECT_EQ(Count(capture.lines(), "Terminó el partido: Yo gané"), 1u);
  // The evaluation at 3.5 s starts its own check, which says so again on the next frame.
  host.runner.Settle();
  EXPECT_EQ(Count(capture.lines(), "Terminó el partido: Yo gané"), 2u);
  EXPECT_EQ(Count(capture.lines(), "Terminó el partido: El rival ganó"), 0u);
  EXPECT_EQ(gs.player1Score, 30);
}

// Adds a ready-made flor position to the flow step fixture, keeping its gs, prev and host.
class FlorFlowStep : public FlowStep {
 protected:
  // Deals the hand, sings the flor and runs the step, leaving the test to advance time. It returns
  // void because the ASSERT macros need that; a failed one leaves this helper but not the test
  // that called it.
  void SingleFlor(TrucoState truco) {
    // Seat 1 holds flor (espada 7, 5, 1: 33); seat 2 none.
    gs = Hand({"7_espada", "5_espada", "1_espada"}, {"4_oro", "3_oro", "2_basto"});
    gs.trucoState = truco;
    // A waiting truco is seat 2's call, so once the flor is settled seat 1 owes the answer.
    gs.whoCalledLastTruco = truco == TrucoState::NADA ? NOBODY : P2;
    // Copied after the truco is set, so the step sees the flor as the new call and the truco as
    // one already waiting.
    prev = gs;
    Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
    // The flor is won by the call itself, with no answer needed, because seat 2 has none to
    // compare.
    ASSERT_EQ(gs.florWinner, P1);
    ASSERT_EQ(gs.player2FlorPoints, 0);
    GameFlowHandler(gs, prev, host);
  }
};

TEST_F(FlorFlowStep, SingleFlorIsCreditedAfterTheFrameAndReevaluatedAt15Seconds) {
  SingleFlor(TrucoState::NADA);
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"SpeakMessages", "UpdatePanelButtons", "ShareState"}));
  EXPECT_EQ(Invoked(), (std::vector<std::pair<std::string, float>>{{"UpdateGameState", 1.5f},
                                                                   {"UpdatePanelButtons", 1.5f}}));
  // The 3 points are not in yet when the handler returns; they arrive with the end of the frame,
  // well before the evaluation at 1.5 s.
  EXPECT_EQ(gs.player1Score, 0);
  host.runner.Settle();
  EXPECT_EQ(gs.player1Score, 3);
  EXPECT_EQ(gs.playerPlay, NOBODY);
  host.runner.AdvanceBy(1.5);
  EXPECT_EQ(gs.playerPlay, P1);
  // Still 3 after the evaluation: the credit is not repeated when the turn is handed out.
  EXPECT_EQ(gs.player1Score, 3);
}

TEST_F(FlorFlowStep, SingleFlorWaits305SecondsWhileATrucoWaits) {
  SingleFlor(TrucoState::TRUCO_CANTADO);
  EXPECT_EQ(Invoked(), (std::vector<std::pair<std::string, float>>{{"UpdateGameState", 3.05f},
                                                                   {"UpdatePanelButtons", 3.05f}}));
  host.runner.AdvanceBy(3.05);
  // Seat 1 sang the flor but must now answer the truco of seat 2, which the flor had put on hold.
  EXPECT_EQ(gs.playerMustAnswer, P1);
}

TEST_F(FlorFlowStep, TwoFloresComparedAreCreditedAt35Seconds) {
  // Seat 1: oro 7, 6, 12 (33); seat 2: copa 5, 4, 1 (30). Seat 2 sings, seat 1 answers flor,
  // seat 2 accepts.
  gs = Hand({"7_oro", "6_oro", "12_oro"}, {"5_copa", "4_copa", "1_copa"}, P2);
  prev = gs;
  Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  // The same FLOR_CANTADO that opened the call, sung as a reply to a flor, moves the state on to
  // FLOR_FLOR_CANTADO, which still has to be accepted.
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
  ASSERT_EQ(gs.florState, FlorState::FLOR_FLOR_CANTADO);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_QUERIDO);
  ASSERT_EQ(gs.florWinner, P1);
  // 6 points for the two flores together, against 3 for the flor that meets none. Seat 1's 33
  // beats 30, so all 6 go to seat 1.
  ASSERT_EQ(gs.florWinnedPoints, 6);
  GameFlowHandler(gs, prev, host);
  // Two compared flores take the same 3.5 seconds as an accepted envido, not the 1.5 of a single
  // flor.
  EXPECT_EQ(Invoked(), (std::vector<std::pair<std::string, float>>{{"UpdateGameState", 3.5f},
                                                                   {"UpdatePanelButtons", 3.5f}}));
  host.runner.AdvanceBy(3.49);
  EXPECT_EQ(gs.player1Score, 0);
  host.runner.AdvanceBy(0.01);
  EXPECT_EQ(gs.player1Score, 6);
  // No card has been played, so the turn goes to the mano, seat 2, although seat 1 won the flor.
  EXPECT_EQ(gs.playerPlay, P2);
  host.runner.AdvanceBy(0.001);
  EXPECT_TRUE(prev.SameValues(gs));
}

}  // namespace
}  // namespace truco::test
