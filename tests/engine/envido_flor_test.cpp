// Envido: points of three cards, the cards shown, the ladder's points, the winner and the falta
// envido. Flor: the flor test and points, the ladder, its winner and contraflor al resto.
#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

// --- Envido points and cards ------------------------------------------------------------------

struct EnvidoCase {
  // The names are views of string literals, which live for the whole program, so keeping views in
  // the table is sound.
  std::vector<std::string_view> cards;
  int32_t points;
  std::vector<std::string_view> shown;  // EnvidoCards
};

TEST(EnvidoPoints, OfThreeCards) {
  // Cards 1 to 7 count their number and figures count 0; two of one suit are worth 20 plus both
  // values. With three of a suit the best pair counts: 7, 5 and 1 of basto give pairs of 32, 28
  // and 26, so 32. With no pair the highest single card counts.
  const EnvidoCase cases[] = {
      {{"7_espada", "6_espada", "3_copa"}, 33, {"7_espada", "6_espada"}},
      {{"10_oro", "12_oro", "5_basto"}, 20, {"10_oro", "12_oro"}},
      {{"1_copa", "4_oro", "7_basto"}, 7, {"7_basto"}},
      {{"12_copa", "11_oro", "10_espada"}, 0, {"12_copa"}},  // the earliest on equal values
      {{"7_basto", "5_basto", "1_basto"}, 32, {"7_basto", "5_basto"}},
      {{"1_basto", "5_basto", "7_basto"}, 32, {"5_basto", "7_basto"}},
      {{"1_basto", "7_basto", "5_basto"}, 32, {"7_basto", "5_basto"}},
      {{"10_oro", "12_oro", "11_oro"}, 20, {"10_oro", "12_oro"}},  // equal pairs: earlier stays
      {{"4_copa", "5_oro", "6_basto"}, 6, {"6_basto"}},
      {{"3_espada", "2_oro", "3_oro"}, 25, {"2_oro", "3_oro"}},
      {{"7_copa", "6_copa", "5_oro"}, 33, {"7_copa", "6_copa"}},
  };
  for (const EnvidoCase& c : cases) {
    CardList cards;
    for (std::string_view name : c.cards) cards.push_back(C(name));
    CardList shown;
    // The expected cards are listed in hand order, not by value: the same three basto cards show 5
    // before 7 or 7 before 5 depending on how they were held.
    for (std::string_view name : c.shown) shown.push_back(C(name));
    SCOPED_TRACE(std::string(c.cards[0]) + " " + std::string(c.cards[1]) + " " +
                 std::string(c.cards[2]));
    EXPECT_EQ(Rules::EnvidoPoints(cards.span()), c.points);
    EXPECT_EQ(Rules::EnvidoCards(cards.span()), shown);
  }
}

TEST(EnvidoPoints, OfFewerThanThreeCardsIsMinusOneAndShowsNothing) {
  // The value -1 marks a hand that can't be counted and stays apart from a real envido of 0, such
  // as three figures of different suits. The last list, with an empty name between two cards,
  // counts as incomplete too.
  for (const CardList& cards :
       {CardList{}, Cards({"7_oro"}), Cards({"7_oro", "6_oro"}), Cards({"7_oro", "", "6_oro"})}) {
    EXPECT_EQ(Rules::EnvidoPoints(cards.span()), -1);
    EXPECT_TRUE(Rules::EnvidoCards(cards.span()).empty());
    EXPECT_FALSE(Rules::Flor(cards.span()));
    EXPECT_EQ(Rules::FlorPoints(cards.span()), 0);
  }
}

TEST(EnvidoPoints, OfOneAndTwoCards) {
  EXPECT_EQ(Rules::OneCardEnvidoPoints(*C("7_oro")), 7);
  EXPECT_EQ(Rules::OneCardEnvidoPoints(*C("1_espada")), 1);
  EXPECT_EQ(Rules::OneCardEnvidoPoints(*C("10_copa")), 0);
  EXPECT_EQ(Rules::OneCardEnvidoPoints(*C("12_basto")), 0);
  // The helper adds the 20 for a shared suit: 20 + 7 + 6 = 33, while two figures leave just the
  // 20.
  EXPECT_EQ(Rules::TwoCardsEnvidoPoints(*C("7_oro"), *C("6_oro")), 33);
  EXPECT_EQ(Rules::TwoCardsEnvidoPoints(*C("11_oro"), *C("12_oro")), 20);
}

TEST(SeatEnvidoCards, AreTheThreeDealtCardsWhateverWasPlayed) {
  GameData gs = Hand({"7_espada", "3_copa", "6_espada"}, {"4_oro", "3_oro", "2_basto"});
  // The passes look at the hand after 0, 1 and 2 cards have been played. The envido of 33 must not
  // change, since it belongs to the cards as dealt.
  for (int played = 0; played < 3; ++played) {
    const CardList cards = Rules::SeatEnvidoCards(gs, P1);
    ASSERT_EQ(cards.size(), 3u) << played;
    EXPECT_EQ(Rules::EnvidoPoints(cards.span()), 33) << played;
    for (const char* name : {"7_espada", "3_copa", "6_espada"}) {
      EXPECT_GE(cards.index_of(C(name)), 0) << name << " after " << played;
    }
    // Index 0 works each time because the cards left in the hand close up after a play.
    Play(gs, P1, 0);
  }
  // The first two in hand, then the first played.
  GameData one = Hand({"7_espada", "3_copa", "6_espada"}, {});
  Play(one, P1, 1);
  // The order matters to the cards shown: with the middle card played, the 7 and the 6 come from
  // the hand and the 3 is added after them.
  EXPECT_EQ(Rules::SeatEnvidoCards(one, P1), Cards({"7_espada", "6_espada", "3_copa"}));
}

// --- The envido ladder's points ---------------------------------------------------------------

struct LadderPointsCase {
  // One rung of the ladder with both of its endings. The name becomes part of the generated test's
  // name, and refusedLine is the log text expected on a refusal.
  const char* name;
  EnvidoState refused;
  int32_t refusedPoints;
  const char* refusedLine;
  EnvidoState accepted;
  int32_t acceptedPoints;  // -1: falta envido
};

// Each of the two tests below runs once per row of the table, so the 11 rows give 22 tests.
class EnvidoLadder : public ::testing::TestWithParam<LadderPointsCase> {};

TEST_P(EnvidoLadder, RefusedPointsGoAtOnceToTheOtherSeat) {
  const LadderPointsCase& c = GetParam();
  for (Player refuser : {P1, P2}) {
    GameData gs = Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
    gs.player1Score = 3;
    // The other seat is recorded as the last caller, because a seat can't answer its own call.
    // Setting the field directly saves replaying the calls that lead to the refused state.
    gs.whoCalledLastEnvido = Constants::Truco::Opponent(refuser);
    log::Capture capture;
    Rules::CallEnvido(gs, refuser, c.refused);
    const Player winner = Constants::Truco::Opponent(refuser);
    EXPECT_EQ(gs.envidoWinner, winner);
    EXPECT_EQ(gs.envidoWinnedPoints, c.refusedPoints);
    // Seat 1 starts at 3, so the check tells adding the points from overwriting the score: a
    // refusal worth 2 must give 5.
    EXPECT_EQ(gs.player1Score, 3 + (winner == P1 ? c.refusedPoints : 0));
    EXPECT_EQ(gs.player2Score, winner == P2 ? c.refusedPoints : 0);
    EXPECT_EQ(gs.player1EnvidoPoints, 0);  // how the flow step tells a refused envido
    EXPECT_EQ(gs.player2EnvidoPoints, 0);
    EXPECT_EQ(gs.whoCalledLastEnvido, refuser);
    const std::string points = std::to_string(c.refusedPoints);
    // The two seats use different wordings for the same credit, so the expected line depends on
    // the winner.
    EXPECT_EQ(capture.lines(),
              (Lines{c.refusedLine,
                     winner == P1 ? "P1 " + points + " puntos" : "P2 suma " + points + " puntos"}));
  }
}

TEST_P(EnvidoLadder, AcceptedPointsAreFixedForTheWinnerAndCreditedLater) {
  const LadderPointsCase& c = GetParam();
  // Seat 1 (33) beats seat 2 (27); seat 2 at 11 of 30.
  GameData gs = Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
  gs.player2Score = 11;
  gs.whoCalledLastEnvido = P1;
  log::Capture capture;
  Rules::CallEnvido(gs, P2, c.accepted);
  // A falta envido has no fixed value: with the loser, seat 2, at 11 of 30 it is worth 19.
  const int32_t points = c.acceptedPoints < 0 ? 30 - 11 : c.acceptedPoints;
  EXPECT_EQ(gs.envidoWinner, P1);
  EXPECT_EQ(gs.envidoWinnedPoints, points);
  EXPECT_EQ(gs.player1EnvidoPoints, 33);
  EXPECT_EQ(gs.player2EnvidoPoints, 27);
  // The answer fixes the winner and the amount but leaves the score alone. The routine started
  // below pays it, so it must run once per accepted envido.
  EXPECT_EQ(gs.player1Score, 0);
  EXPECT_EQ(capture.lines(),
            (Lines{"calculando puntos...",
                   "P1 ganó el envido. Sumo " + std::to_string(points) + " puntos"}));
  RoutineRunner runner;
  runner.Start(Rules::AddWinnedEnvidoPoints(gs, 3.5f));
  // The check just before and the one at 3.5 s pin the delay from both sides.
  runner.AdvanceBy(3.49);
  EXPECT_EQ(gs.player1Score, 0);
  runner.AdvanceBy(0.01);
  EXPECT_EQ(gs.player1Score, points);
}

// A refusal pays what was on the table before the last raise, and 1 when the first call is
// refused: envido, envido, real envido refused gives 2 + 2 = 4. An acceptance adds up the calls,
// here 2 + 2 + 3 = 7, unless the last one is falta envido. A new rung needs one row with both
// endings.
INSTANTIATE_TEST_SUITE_P(
    Points, EnvidoLadder,
    ::testing::Values(
        LadderPointsCase{"envido", EnvidoState::ENVIDO_RECHAZADO, 1, "No quiero Envido",
                         EnvidoState::ENVIDO_QUERIDO, 2},
        LadderPointsCase{"real_envido", EnvidoState::REAL_ENVIDO_RECHAZADO, 1,
                         "No quiero Real Envido", EnvidoState::REAL_ENVIDO_QUERIDO, 3},
        LadderPointsCase{"envido_envido", EnvidoState::ENVIDO_ENVIDO_RECHAZADO, 2,
                         "No quiero Envido - Envido", EnvidoState::ENVIDO_ENVIDO_QUERIDO, 4},
        LadderPointsCase{"envido_real", EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO, 2,
                         "No quiero Envido - Real Envido", EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO,
                         5},
        LadderPointsCase{"envido_falta", EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO, 2,
                         "No quiero Envido - Falta Envido",
                         EnvidoState::ENVIDO_FALTA_ENVIDO_QUERIDO, -1},
        LadderPointsCase{"envido_envido_real", EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO, 4,
                         "No quiero Envido - Envido - Real Envido",
                         EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO, 7},
        LadderPointsCase{"envido_envido_falta", EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO,
                         4, "No quiero Envido - Envido - Falta envido",
                         EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO, -1},
        LadderPointsCase{"envido_real_falta",
                         EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO, 5,
                         "No quiero Envido - Real Envido - Falta Envido",
                         EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO, -1},
        LadderPointsCase{"envido_envido_real_falta",
                         EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO, 7,
                         "No quiero Envido - Envido - Real Envido - Falta Envido",
                         EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO, -1},
        LadderPointsCase{"real_falta", EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO, 3,
                         "No quiero Real Envido - Falta Envido",
                         EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO, -1},
        LadderPointsCase{"falta", EnvidoState::FALTA_ENVIDO_RECHAZADO, 1, "No quiero Falta Envido",
                         EnvidoState::FALTA_ENVIDO_QUERIDO, -1}),
    CaseName<LadderPointsCase>);

TEST(GetEnvidoWinner, OnEqualPointsTheManoWins) {
  // Both seats count 20 + 6 + 0 = 26, so the mano alone decides. Running it for both seats shows
  // that the result doesn't lean to seat 1 on a tie.
  for (Player mano : {P1, P2}) {
    // 26 each: 6 and 12 of espada against 6 and 10 of oro.
    GameData gs = Hand({"6_espada", "12_espada", "4_copa"}, {"6_oro", "10_oro", "4_basto"}, mano);
    gs.whoCalledLastEnvido = P1;
    log::Capture capture;
    Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_ENVIDO_QUERIDO);
    EXPECT_EQ(gs.envidoWinner, mano);
    const bool one = mano == P1;
    // A tie writes an extra line with the reason, and its credit line has another wording than a
    // win on points.
    EXPECT_EQ(
        capture.lines(),
        (Lines{"calculando puntos...",
               one ? "Tienen misma cantidad de puntos. Gana P1 porque es mano"
                   : "Tienen misma cantidad de puntos. Gana P2 porque es mano",
               one ? "P1 gana el envido. Suma 4 puntos" : "P2 gana el envido. Suma 4 puntos"}));
  }
}

TEST(GetEnvidoWinner, SeatTwoWinningWritesItsLine) {
  GameData gs = Hand({"4_oro", "3_oro", "2_basto"}, {"7_espada", "6_espada", "3_copa"});
  gs.whoCalledLastEnvido = P2;
  log::Capture capture;
  // With the hands exchanged seat 2 has 33 against 27, which reaches the branch for a win of seat
  // 2 on points.
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_QUERIDO);
  EXPECT_EQ(gs.envidoWinner, P2);
  EXPECT_EQ(capture.lines(), (Lines{"calculando puntos...", "P2 ganó el envido. Suma 2 puntos"}));
}

TEST(FaltaEnvido, IsWorthWhatTheLoserLacked) {
  {
    // Equal points, seat 2 mano wins: worth 30 minus seat 1's 12.
    GameData gs = Hand({"6_espada", "12_espada", "4_copa"}, {"6_oro", "10_oro", "4_basto"}, P2);
    gs.player1Score = 12;
    gs.player2Score = 20;
    gs.whoCalledLastEnvido = P2;
    Rules::CallEnvido(gs, P1, EnvidoState::FALTA_ENVIDO_QUERIDO);
    EXPECT_EQ(gs.envidoWinner, P2);
    EXPECT_EQ(gs.envidoWinnedPoints, 18);
    // The amount can be asked for again once the winner is set, and it still follows the loser's
    // score: 30 - 12 = 18, not the 10 that the winner itself lacks.
    EXPECT_EQ(Rules::FaltaEnvidoPoints(gs), 18);
  }
  {
    // The loser at 28 of 30: the winner is credited 2.
    GameData gs = Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
    gs.player1Score = 5;
    gs.player2Score = 28;
    gs.whoCalledLastEnvido = P2;
    Rules::CallEnvido(gs, P1, EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO);
    // The earlier real envido isn't added to a falta envido: the amount is 30 - 28 = 2, and the
    // winner goes from 5 to 7 without ending the match.
    EXPECT_EQ(gs.envidoWinnedPoints, 2);
    RoutineRunner runner;
    runner.Start(Rules::AddWinnedEnvidoPoints(gs, 0));
    // With a wait of 0 the credit is still a routine, so the runner has to be settled before the
    // score is read.
    runner.Settle();
    EXPECT_EQ(gs.player1Score, 7);
  }
}

TEST(CallEnvido, ACallWaitsForTheOtherSeat) {
  GameData gs = Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
  gs.playerPlay = P1;
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
  EXPECT_EQ(gs.envidoState, EnvidoState::ENVIDO_CANTADO);
  EXPECT_EQ(gs.whoCalledLastEnvido, P1);
  // Taking the turn away from both seats stops play until the call is answered.
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.envidoWinner, NOBODY);
  // A raise by the other seat, then its answer by the first.
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_ENVIDO_CANTADO);
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO);
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO);
  EXPECT_EQ(gs.envidoWinner, P1);
  EXPECT_EQ(gs.envidoWinnedPoints, 7);
}

TEST(CallEnvido, RefusesInadmissibleRequests) {
  struct Case {
    const char* name;
    // Plain function pointers are enough, since these lambdas capture nothing.
    void (*setup)(GameData&);
    Player caller;
    EnvidoState request;
    const char* line;
  };
  const Case cases[] = {
      {"own call", [](GameData& gs) { Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO); }, P1,
       EnvidoState::ENVIDO_QUERIDO, "CallEnvido: jugador inapropiado está queriendo cantar envido"},
      {"after a flor", [](GameData& gs) { gs.florState = FlorState::FLOR_CANTADO; }, P2,
       EnvidoState::ENVIDO_CANTADO, "CallEnvido: ya se jugó la flor, no se puede cantar envido"},
      {"after a flor was won", [](GameData& gs) { gs.florWinner = P1; }, P2,
       EnvidoState::ENVIDO_CANTADO, "CallEnvido: ya se jugó la flor, no se puede cantar envido"},
      {"nothing", [](GameData&) {}, P1, EnvidoState::NADA, "CallEnvido: estado de envido inválido"},
      {"out of range", [](GameData&) {}, P1, static_cast<EnvidoState>(34),
       "CallEnvido: estado de envido inválido"},
      {"accepted without cards",
       [](GameData& gs) {
         // One card in hand and none played can't make an envido. The last caller is set as well,
         // so the request passes the check on the caller and gets as far as the missing cards.
         gs.player2Cards = Cards({"4_oro"});
         gs.whoCalledLastEnvido = P2;
       },
       P1, EnvidoState::ENVIDO_QUERIDO, "CallEnvido: faltan cartas para calcular el envido"},
  };
  for (const Case& c : cases) {
    GameData gs = Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
    // The setup runs before the snapshot and before the capture, so a call it makes itself shows
    // up neither as a change nor as a log line.
    c.setup(gs);
    const GameData before = gs;
    log::Capture capture;
    Rules::CallEnvido(gs, c.caller, c.request);
    // The whole state is compared, so a refused request may not leave even the caller or the
    // envido state changed.
    EXPECT_TRUE(gs.SameValues(before)) << c.name;
    EXPECT_EQ(capture.lines(), (Lines{c.line})) << c.name;
  }
}

TEST(CallEnvido, AnsweredAfterCardsWerePlayedStillComparesTheDealtCards) {
  GameData gs = Hand({"7_espada", "3_copa", "6_espada"}, {"4_oro", "3_oro", "2_basto"});
  // After two cards each, one card is left in each hand; counting just those would give no pair.
  // The played cards have to be counted in for 33 against 27.
  Play(gs, P1, 0);
  Play(gs, P2, 0);
  Play(gs, P1, 0);
  Play(gs, P2, 0);
  gs.whoCalledLastEnvido = P2;
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_QUERIDO);
  EXPECT_EQ(gs.player1EnvidoPoints, 33);
  EXPECT_EQ(gs.player2EnvidoPoints, 27);
}

// --- Flor -------------------------------------------------------------------------------------

TEST(Flor, IsThreeCardsOfOneSuitWorthTwentyPlusTheirValues) {
  struct Case {
    CardList cards;
    bool flor;
    int32_t points;
  };
  // A flor is worth 20 plus the three values: 7 + 6 + 5 gives 38 and three figures give 20. The
  // two refused hands have the odd suit in different positions, so a test of just the first two
  // cards would fail.
  const Case cases[] = {
      {Cards({"7_oro", "6_oro", "5_oro"}), true, 38},
      {Cards({"10_copa", "11_copa", "12_copa"}), true, 20},
      {Cards({"1_espada", "7_espada", "12_espada"}), true, 28},
      {Cards({"1_espada", "7_espada", "12_basto"}), false, 0},
      {Cards({"1_espada", "7_basto", "12_espada"}), false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rules::Flor(c.cards.span()), c.flor);
    if (c.flor) {
      EXPECT_EQ(Rules::FlorPoints(c.cards.span()), c.points);
    }
  }
}

TEST(CallFlor, ASingleFlorIsWonAtOnceForThree) {
  GameData gs = Hand({"7_espada", "5_espada", "1_espada"}, {"4_oro", "3_oro", "2_basto"});
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);  // waiting: the flor wipes it out
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
  // With a flor in one hand there is nothing to answer, so the state goes straight to accepted.
  EXPECT_EQ(gs.florState, FlorState::FLOR_QUERIDO);
  EXPECT_EQ(gs.florWinner, P1);
  EXPECT_EQ(gs.florWinnedPoints, 3);
  // The other seat is recorded as the last to speak, as if it had accepted the flor.
  EXPECT_EQ(gs.whoCalledLastFlor, P2);
  EXPECT_TRUE(gs.player1Flor);
  EXPECT_FALSE(gs.player2Flor);
  // 20 + 7 + 5 + 1 = 33. The other seat's 0 shows that it had no flor to compare.
  EXPECT_EQ(gs.player1FlorPoints, 33);
  EXPECT_EQ(gs.player2FlorPoints, 0);
  EXPECT_EQ(gs.envidoState, EnvidoState::NADA);
  // The waiting envido is removed together with its caller, so no answer to it stays open.
  EXPECT_EQ(gs.whoCalledLastEnvido, NOBODY);
  EXPECT_EQ(gs.player1Score, 0);  // credited by the flow step's routine

  log::Capture capture;
  // A settled flor closes the envido for the rest of the hand: this call is logged and leaves the
  // state at NADA.
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);
  EXPECT_EQ(gs.envidoState, EnvidoState::NADA);
  EXPECT_EQ(capture.lines(), (Lines{"CallEnvido: ya se jugó la flor, no se puede cantar envido"}));
}

TEST(CallFlor, SungByTheSeatWithoutFlorGivesItToTheOther) {
  GameData gs = Hand({"4_oro", "3_oro", "2_basto"}, {"7_espada", "5_espada", "1_espada"});
  // The call opens the comparison of flores, but the points follow the cards: seat 1 sings without
  // one and seat 2 gets the 3.
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
  EXPECT_EQ(gs.florWinner, P2);
  EXPECT_EQ(gs.florWinnedPoints, 3);
}

// Seat 1: oro 7, 6, 12 (33). Seat 2: copa 5, 4, 1 (30).
GameData BothFlor(Player mano = P1) {
  return Hand({"7_oro", "6_oro", "12_oro"}, {"5_copa", "4_copa", "1_copa"}, mano);
}

TEST(CallFlor, FlorOverFlorAcceptedGoesToTheHigherFlorForSix) {
  GameData gs = BothFlor();
  Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
  // Since both seats hold a flor, the call waits for an answer and no winner is set, unlike with a
  // single flor.
  EXPECT_EQ(gs.florState, FlorState::FLOR_CANTADO);
  EXPECT_EQ(gs.florWinner, NOBODY);
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);  // read as flor over flor
  EXPECT_EQ(gs.florState, FlorState::FLOR_FLOR_CANTADO);
  EXPECT_EQ(gs.whoCalledLastFlor, P1);
  // Acceptance compares 33 with 30. The amount is 6 for the state reached and doesn't depend on
  // the size of the flores.
  Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_QUERIDO);
  EXPECT_EQ(gs.florWinner, P1);
  EXPECT_EQ(gs.florWinnedPoints, 6);
  EXPECT_EQ(gs.player1FlorPoints, 33);
  EXPECT_EQ(gs.player2FlorPoints, 30);
}

TEST(CallFlor, EqualFloresGoToTheMano) {
  for (Player mano : {P1, P2}) {
    // Both hands count 20 + 7 + 6 + 5 = 38, so the seat that is mano decides.
    GameData gs = Hand({"7_oro", "6_oro", "5_oro"}, {"7_copa", "6_copa", "5_copa"}, mano);
    Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
    // The explicit flor over flor state works as well as repeating the first call, which the
    // previous test uses.
    Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_CANTADO);
    Rules::CallFlor(gs, P1, FlorState::FLOR_FLOR_QUERIDO);
    EXPECT_EQ(gs.florWinner, mano);
  }
}

TEST(CallFlor, ContraflorAlRestoTakesTheWinnerToTheTarget) {
  GameData gs = BothFlor();
  gs.player1Score = 20;
  gs.player2Score = 25;
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
  Rules::CallFlor(gs, P2, FlorState::FLOR_CONTRAFLOR_CANTADO);
  Rules::CallFlor(gs, P1, FlorState::FLOR_CONTRAFLOR_QUERIDO);
  EXPECT_EQ(gs.florState, FlorState::FLOR_CONTRAFLOR_QUERIDO);
  EXPECT_EQ(gs.florWinner, P1);
  // Al resto pays what the winner itself still lacks: 30 - 20 = 10. This is the reverse of the
  // falta envido, which counts from the loser's score.
  EXPECT_EQ(gs.florWinnedPoints, 10);
  RoutineRunner runner;
  runner.Start(Rules::AddWinnedFlorPoints(gs, 3.5f));
  // Both routines fall due at the same 3.5 s, and the match check has to see the score after the
  // credit: 20 + 10 = 30 ends the match, while 20 would not.
  runner.Start(Rules::CheckForAWinner(gs, 3.5f));
  runner.AdvanceBy(3.5);
  EXPECT_EQ(gs.player1Score, 30);
  EXPECT_FALSE(gs.matchOnCourse);

  // Flor over flor, then contraflor over it: al resto as well, won by seat 1's higher flor
  // against the mano.
  GameData again = BothFlor(P2);
  again.player1Score = 3;
  again.player2Score = 9;
  Rules::CallFlor(again, P2, FlorState::FLOR_CANTADO);
  Rules::CallFlor(again, P1, FlorState::FLOR_FLOR_CANTADO);
  Rules::CallFlor(again, P2, FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO);
  Rules::CallFlor(again, P1, FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO);
  EXPECT_EQ(again.florWinner, P1);
  // Seat 1 at 3 needs 27. Seat 2's 9 points and its place as mano don't count, because the flores
  // are 33 against 30.
  EXPECT_EQ(again.florWinnedPoints, 27);
}

TEST(CallFlor, RefusedFloresPayAtOnce) {
  {
    GameData gs = BothFlor();
    Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_CANTADO);
    // Seat 1 refuses its rival's raise, and the 4 points go to the score within this call.
    Rules::CallFlor(gs, P1, FlorState::FLOR_FLOR_RECHAZADO);
    EXPECT_EQ(gs.player2Score, 4);  // to the seat that sang flor over flor
    EXPECT_EQ(gs.florWinner, P2);
    EXPECT_EQ(gs.florWinnedPoints, 0);  // so the later routine adds nothing more
  }
  {
    GameData gs = BothFlor();
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P1, FlorState::FLOR_CONTRAFLOR_CANTADO);
    Rules::CallFlor(gs, P2, FlorState::FLOR_CONTRAFLOR_RECHAZADO);
    EXPECT_EQ(gs.player1Score, 6);
    EXPECT_EQ(gs.florWinner, P1);
    RoutineRunner runner;
    // The flow's later credit is run here to show that a refusal isn't paid twice: the amount left
    // for it is 0, so the score stays at 6.
    runner.Start(Rules::AddWinnedFlorPoints(gs, 0));
    runner.Settle();
    EXPECT_EQ(gs.player1Score, 6);
  }
  {
    GameData gs = BothFlor();
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    Rules::CallFlor(gs, P1, FlorState::FLOR_FLOR_CANTADO);
    Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO);
    // Raising in two steps doesn't increase the price of a refusal: it pays 6, as the direct
    // contraflor does.
    Rules::CallFlor(gs, P1, FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO);
    EXPECT_EQ(gs.player2Score, 6);
  }
}

TEST(CallFlor, AcceptingTheFirstFlorLeavesNoFlorPointsForTheFlowStep) {
  GameData gs = BothFlor();
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
  Rules::CallFlor(gs, P2, FlorState::FLOR_QUERIDO);  // "omitir canto"
  // The seat that sang gets the 3 points of a plain flor; no comparison between the two hands is
  // needed.
  EXPECT_EQ(gs.florWinner, P1);
  EXPECT_EQ(gs.florWinnedPoints, 3);
  EXPECT_FALSE(gs.player1FlorPoints != 0 && gs.player2FlorPoints != 0);
}

TEST(CallFlor, ASeatThatPlayedCannotSingAndLosesItsFlor) {
  GameData gs = BothFlor();
  // Playing a card first is what costs seat 2 its flor: the request below is refused and the flor
  // state stays at NADA.
  Play(gs, P2, 0);
  {
    log::Capture capture;
    Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
    EXPECT_EQ(capture.lines(), (Lines{"CallFlor: no puede cantar flor porque ya jugó una carta"}));
    EXPECT_EQ(gs.florState, FlorState::NADA);
  }
  Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
  // Both hands were dealt a flor, yet seat 1's call is settled at once for 3 as if it were alone,
  // because the rival can no longer sing.
  EXPECT_EQ(gs.florWinner, P1);
  EXPECT_EQ(gs.florWinnedPoints, 3);
  EXPECT_TRUE(gs.player2Flor);         // its cards in hand and played still make a flor
  EXPECT_EQ(gs.player2FlorPoints, 0);  // but it can no longer sing it
}

TEST(CallFlor, RefusesInadmissibleRequests) {
  struct Case {
    const char* name;
    // Each setup builds and returns its own state, since some cases need a different pair of hands
    // and not just further calls.
    GameData (*setup)();
    Player caller;
    FlorState request;
    const char* line;  // "" for a request that changes nothing silently
  };
  const Case cases[] = {
      {"own call",
       [] {
         GameData gs = BothFlor();
         Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
         return gs;
       },
       P1, FlorState::FLOR_FLOR_CANTADO,
       "CallFlor: jugador inapropiado está queriendo cantar flor"},
      {"lower state",
       [] {
         // A contraflor is waiting, so accepting the lower flor over flor would step back on the
         // ladder and is refused.
         GameData gs = BothFlor();
         Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
         Rules::CallFlor(gs, P2, FlorState::FLOR_CONTRAFLOR_CANTADO);
         return gs;
       },
       P1, FlorState::FLOR_FLOR_QUERIDO, "CallFlor: estado de flor inválido"},
      {"nobody holds flor",
       [] {
         return Hand({"7_oro", "6_oro", "12_copa"}, {"5_copa", "4_copa", "1_basto"});
       },
       P1, FlorState::FLOR_CANTADO, "CallFlor: ningún jugador tiene flor"},
      {"already settled",
       [] {
         // The flor is already won by seat 1, who also spoke last, so seat 2 isn't stopped as the
         // wrong caller. The request must still not reopen the result or its 6 points.
         GameData gs = BothFlor();
         Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
         Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_CANTADO);
         Rules::CallFlor(gs, P1, FlorState::FLOR_FLOR_QUERIDO);
         return gs;
       },
       P2, FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO, ""},
  };
  for (const Case& c : cases) {
    GameData gs = c.setup();
    const GameData before = gs;
    log::Capture capture;
    Rules::CallFlor(gs, c.caller, c.request);
    // These fields have to hold in all four cases, the silent one included: state, winner, amount
    // and last caller stay put, and no points are paid.
    EXPECT_EQ(gs.florState, before.florState) << c.name;
    EXPECT_EQ(gs.florWinner, before.florWinner) << c.name;
    EXPECT_EQ(gs.florWinnedPoints, before.florWinnedPoints) << c.name;
    EXPECT_EQ(gs.whoCalledLastFlor, before.whoCalledLastFlor) << c.name;
    EXPECT_EQ(gs.player1Score + gs.player2Score, 0) << c.name;
    // The comparison of the full state and of the log applies to requests refused with a message;
    // for the silent case the fields checked above are the whole requirement.
    if (*c.line != '\0') {
      EXPECT_TRUE(gs.SameValues(before)) << c.name;
      EXPECT_EQ(capture.lines(), (Lines{c.line})) << c.name;
    }
  }
}

TEST(AddFlorRefusedPoints, PaysByTheRefusedState) {
  const std::pair<FlorState, int32_t> cases[] = {{FlorState::FLOR_FLOR_RECHAZADO, 4},
                                                 {FlorState::FLOR_CONTRAFLOR_RECHAZADO, 6},
                                                 {FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO, 6},
                                                 {FlorState::FLOR_QUERIDO, 0}};
  for (const auto& [state, points] : cases) {
    GameData gs = BothFlor();
    // The state is set by hand to test the payment alone, without the calls that lead to it.
    gs.florState = state;
    Rules::AddFlorRefusedPoints(gs, P1);
    // FLOR_QUERIDO isn't a refusal and pays 0, but the winner is still set to the opponent of the
    // seat passed in.
    EXPECT_EQ(gs.player2Score, points);
    EXPECT_EQ(gs.florWinner, P2);
    // With NOBODY as the refusing seat there is no opponent to pay, so seat 1's score must stay at
    // 0.
    Rules::AddFlorRefusedPoints(gs, NOBODY);
    EXPECT_EQ(gs.player1Score, 0);
  }
}

}  // namespace
}  // namespace truco::test
