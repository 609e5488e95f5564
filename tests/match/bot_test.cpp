// The bot's decision tables with injected draws, and its one move per turn.
#include <functional>

#include "match/BOTin.h"
#include "match/SeatMirror.h"
#include "tests/match/match_support.h"

namespace truco::match_test {
namespace {

using Hand3 = std::initializer_list<std::string_view>;

// A state where the bot (seat 2) holds `bot` and seat 1 holds three figures.
GameData BotHolds(Hand3 bot) {
  // Seat 1's cards are the same in every case built here, so an answer can change only with the
  // bot's cards, the state a test sets afterwards and the draw. Mano is left at the default of
  // Hand.
  return Hand({"12_copa", "11_copa", "10_copa"}, bot);
}

// --- Envido ------------------------------------------------------------------------------------

struct EnvidoCase {
  // Copied into gs.envidoState before the decision runs; NADA means nothing has been sung and the
  // bot may open.
  EnvidoState facing;
  Hand3 bot;
  // The single draw the decision gets, from 0 to 99. One is enough for every row, because the loop
  // also checks that the script is used up.
  int roll;
  EnvidoState expected;
};

// Many rows come in pairs on either side of a cutoff, so that moving the cutoff by one breaks a
// row. With 25 points and nothing sung, 94 still gives envido and 95 gives nothing. A deliberate
// change of a probability therefore means changing both rows of its pair.
TEST(BotEnvido, DecisionTableByStatePointsAndDraw) {
  // Points of the hands used: 33, 31, 30, 29, 28, 25, 20 and 0.
  const Hand3 e33 = {"7_espada", "6_espada", "3_copa"};
  // Two cards of one suit are worth 20 plus their numbers and the odd card is left out: 20 + 7 + 4
  // = 31, while the 5 of copa adds nothing.
  const Hand3 e31 = {"7_oro", "4_oro", "5_copa"};
  const Hand3 e30 = {"7_oro", "3_oro", "4_copa"};
  const Hand3 e29 = {"7_oro", "2_oro", "4_copa"};
  const Hand3 e28 = {"7_oro", "1_oro", "4_copa"};
  // Figures count zero, so the pair in copa gives 20 + 5 + 0 = 25.
  const Hand3 e25 = {"5_copa", "10_copa", "4_oro"};
  // Two figures of one suit still make a pair, 20 + 0 + 0 = 20, which is what separates this hand
  // from e0.
  const Hand3 e20 = {"10_oro", "12_oro", "5_basto"};
  // Three different suits make no pair, so only the best single card counts, and a figure is worth
  // 0.
  const Hand3 e0 = {"12_espada", "11_oro", "10_basto"};
  using E = EnvidoState;
  // The cutoffs depend on the hand as well as on the state. With nothing sung, e0 goes falta
  // envido at 1, envido at 19 and silent at 20, while e33 goes falta envido up to 84. Quiero and
  // no quiero have their own value on each ladder, so an accepting or refusing row must name the
  // same ladder as the state it faces.
  const EnvidoCase cases[] = {
      // The bot may open.
      {E::NADA, e25, 94, E::ENVIDO_CANTADO},
      {E::NADA, e25, 95, E::NADA},
      {E::NADA, e29, 89, E::REAL_ENVIDO_CANTADO},
      {E::NADA, e29, 90, E::NADA},
      {E::NADA, e33, 84, E::FALTA_ENVIDO_CANTADO},
      {E::NADA, e33, 85, E::NADA},
      {E::NADA, e0, 1, E::FALTA_ENVIDO_CANTADO},
      {E::NADA, e0, 19, E::ENVIDO_CANTADO},
      {E::NADA, e0, 20, E::NADA},
      // Facing envido: 33 points go falta below 7, real envido below 80, else refuse.
      {E::ENVIDO_CANTADO, e33, 6, E::FALTA_ENVIDO_CANTADO},
      {E::ENVIDO_CANTADO, e33, 7, E::REAL_ENVIDO_CANTADO},
      {E::ENVIDO_CANTADO, e33, 79, E::REAL_ENVIDO_CANTADO},
      {E::ENVIDO_CANTADO, e33, 80, E::ENVIDO_RECHAZADO},
      {E::ENVIDO_CANTADO, e0, 94, E::ENVIDO_RECHAZADO},
      {E::ENVIDO_CANTADO, e0, 95, E::ENVIDO_RECHAZADO},
      {E::ENVIDO_CANTADO, e20, 0, E::FALTA_ENVIDO_CANTADO},
      {E::ENVIDO_CANTADO, e20, 24, E::ENVIDO_CANTADO},
      {E::ENVIDO_CANTADO, e20, 25, E::ENVIDO_RECHAZADO},
      {E::ENVIDO_CANTADO, e25, 94, E::ENVIDO_QUERIDO},
      {E::ENVIDO_CANTADO, e29, 89, E::ENVIDO_ENVIDO_CANTADO},
      // Facing real envido.
      {E::REAL_ENVIDO_CANTADO, e20, 5, E::REAL_ENVIDO_RECHAZADO},
      {E::REAL_ENVIDO_CANTADO, e25, 9, E::REAL_ENVIDO_QUERIDO},
      {E::REAL_ENVIDO_CANTADO, e25, 10, E::REAL_ENVIDO_RECHAZADO},
      {E::REAL_ENVIDO_CANTADO, e29, 84, E::REAL_ENVIDO_QUERIDO},
      {E::REAL_ENVIDO_CANTADO, e29, 85, E::REAL_ENVIDO_RECHAZADO},
      {E::REAL_ENVIDO_CANTADO, e33, 74, E::FALTA_ENVIDO_CANTADO},
      {E::REAL_ENVIDO_CANTADO, e33, 75, E::REAL_ENVIDO_RECHAZADO},
      // Facing envido, envido.
      {E::ENVIDO_ENVIDO_CANTADO, e20, 84, E::ENVIDO_ENVIDO_RECHAZADO},
      {E::ENVIDO_ENVIDO_CANTADO, e25, 84, E::ENVIDO_ENVIDO_QUERIDO},
      {E::ENVIDO_ENVIDO_CANTADO, e30, 39, E::REAL_ENVIDO_CANTADO},
      {E::ENVIDO_ENVIDO_CANTADO, e30, 40, E::ENVIDO_ENVIDO_RECHAZADO},
      {E::ENVIDO_ENVIDO_CANTADO, e31, 39, E::REAL_ENVIDO_CANTADO},
      {E::ENVIDO_ENVIDO_CANTADO, e33, 84, E::FALTA_ENVIDO_CANTADO},
      {E::ENVIDO_ENVIDO_CANTADO, e33, 85, E::ENVIDO_ENVIDO_RECHAZADO},
      // Facing envido, real envido, and envido, envido, real envido.
      {E::ENVIDO_REAL_ENVIDO_CANTADO, e25, 84, E::ENVIDO_REAL_ENVIDO_RECHAZADO},
      {E::ENVIDO_REAL_ENVIDO_CANTADO, e28, 79, E::ENVIDO_REAL_ENVIDO_QUERIDO},
      {E::ENVIDO_REAL_ENVIDO_CANTADO, e28, 85, E::ENVIDO_REAL_ENVIDO_RECHAZADO},
      {E::ENVIDO_REAL_ENVIDO_CANTADO, e30, 74, E::FALTA_ENVIDO_CANTADO},
      {E::ENVIDO_REAL_ENVIDO_CANTADO, e30, 80, E::ENVIDO_REAL_ENVIDO_RECHAZADO},
      {E::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO, e25, 84, E::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO},
      {E::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO, e28, 79, E::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO},
      {E::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO, e33, 69, E::FALTA_ENVIDO_CANTADO},
      {E::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO, e33, 70, E::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO},
      // Falta envido after other calls: accept with 29 or more (r <= 84), or 28 on r < 5.
      {E::ENVIDO_FALTA_ENVIDO_CANTADO, e29, 84, E::ENVIDO_FALTA_ENVIDO_QUERIDO},
      {E::ENVIDO_FALTA_ENVIDO_CANTADO, e29, 85, E::ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {E::ENVIDO_FALTA_ENVIDO_CANTADO, e28, 4, E::ENVIDO_FALTA_ENVIDO_QUERIDO},
      {E::ENVIDO_FALTA_ENVIDO_CANTADO, e28, 5, E::ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {E::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO, e33, 0, E::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO},
      {E::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO, e20, 0,
       E::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO},
      {E::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO, e30, 50,
       E::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO},
      {E::REAL_ENVIDO_FALTA_ENVIDO_CANTADO, e31, 84, E::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO},
      // Falta envido alone: 20 points refuse whatever the draw.
      {E::FALTA_ENVIDO_CANTADO, e20, 0, E::FALTA_ENVIDO_RECHAZADO},
      {E::FALTA_ENVIDO_CANTADO, e20, 4, E::FALTA_ENVIDO_RECHAZADO},
      {E::FALTA_ENVIDO_CANTADO, e20, 89, E::FALTA_ENVIDO_RECHAZADO},
      {E::FALTA_ENVIDO_CANTADO, e20, 99, E::FALTA_ENVIDO_RECHAZADO},
      {E::FALTA_ENVIDO_CANTADO, e29, 84, E::FALTA_ENVIDO_QUERIDO},
      {E::FALTA_ENVIDO_CANTADO, e29, 85, E::FALTA_ENVIDO_RECHAZADO},
      {E::FALTA_ENVIDO_CANTADO, e28, 4, E::FALTA_ENVIDO_QUERIDO},
      // An answered envido is no question.
      {E::ENVIDO_QUERIDO, e33, 0, E::NADA},
  };
  for (const EnvidoCase& c : cases) {
    // The state is rebuilt for each row, so nothing one decision writes can reach the next.
    GameData gs = BotHolds(c.bot);
    gs.envidoState = c.facing;
    // The points in the message are the ones the bot itself counts, so a failing row shows at once
    // whether the hand was valued differently or the cutoff moved.
    SCOPED_TRACE(std::string(Constants::Truco::Name(c.facing)) + " with " +
                 std::to_string(BOTin::EnvidoPointsOf(gs)) +
                 " points, r=" + std::to_string(c.roll));
    // The script is not passed to the decision, so it must exist before the call and live until
    // the call returns.
    ScriptedRolls rolls({c.roll});
    EXPECT_EQ(BOTin::EnvidoDecitionTree(gs), c.expected);
    // Each row uses its draw, even where the answer does not depend on it, as with 20 points
    // facing a lone falta envido or an envido already accepted. A shortcut that returned before
    // drawing would shift every later draw in a script that feeds several decisions.
    EXPECT_EQ(rolls.Remaining(), 0u);
  }
}

// The logged text depends on the state as well as on the answer. With 33 points and r = 0 the bot
// goes falta envido both times, but it writes "Falta Envido?" when opening and "Falta envido?"
// when answering. The comparison is exact, and it also proves that no second line is logged.
TEST(BotEnvido, LinesTellTheDecision) {
  GameData gs = BotHolds({"7_espada", "6_espada", "3_copa"});
  {
    // The inner block ends this script and this capture before the next pair is created, so the
    // second half starts with an empty capture and its own draw.
    ScriptedRolls rolls({0});
    log::Capture capture;
    BOTin::EnvidoDecitionTree(gs);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"BOTin: Falta Envido?"});
  }
  gs.envidoState = EnvidoState::ENVIDO_CANTADO;
  ScriptedRolls rolls({0});
  log::Capture capture;
  BOTin::EnvidoDecitionTree(gs);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"BOTin: Falta envido?"});
}

// --- Flor --------------------------------------------------------------------------------------

struct FlorCase {
  FlorState facing;
  Hand3 bot;
  int roll;
  FlorState expected;
};

// Built like the envido table, with one draw per row and pairs around the cutoffs. The bot sings
// its flor even with 20 points and a draw of 99.
TEST(BotFlor, DecisionTableByStatePointsAndDraw) {
  // A flor counts all three cards: 20 + 7 + 6 + 5 = 38. The next hand gives 20 + 6 + 0 + 0 = 26,
  // and three figures give the minimum, 20.
  const Hand3 f38 = {"7_copa", "6_copa", "5_copa"};
  const Hand3 f26 = {"6_espada", "10_espada", "11_espada"};
  const Hand3 f20 = {"10_basto", "11_basto", "12_basto"};
  using F = FlorState;
  // The answers do not simply get milder as the draw rises. Facing a flor with 38 points, 94 gives
  // flor over flor, 95 and 97 give contraflor and 98 just accepts. The 20-point hand raises to
  // contraflor at 6 and accepts at 7, so its bluff sits at the low end.
  const FlorCase cases[] = {
      {F::NADA, f20, 99, F::FLOR_CANTADO},
      {F::FLOR_CANTADO, f38, 94, F::FLOR_FLOR_CANTADO},
      {F::FLOR_CANTADO, f38, 95, F::FLOR_CONTRAFLOR_CANTADO},
      {F::FLOR_CANTADO, f38, 97, F::FLOR_CONTRAFLOR_CANTADO},
      {F::FLOR_CANTADO, f38, 98, F::FLOR_QUERIDO},
      {F::FLOR_CANTADO, f26, 96, F::FLOR_QUERIDO},
      {F::FLOR_CANTADO, f20, 6, F::FLOR_CONTRAFLOR_CANTADO},
      {F::FLOR_CANTADO, f20, 7, F::FLOR_QUERIDO},
      {F::FLOR_FLOR_CANTADO, f38, 94, F::FLOR_FLOR_QUERIDO},
      {F::FLOR_FLOR_CANTADO, f38, 96, F::FLOR_FLOR_CONTRAFLOR_CANTADO},
      {F::FLOR_FLOR_CANTADO, f38, 98, F::FLOR_FLOR_QUERIDO},
      {F::FLOR_FLOR_CANTADO, f26, 96, F::FLOR_FLOR_QUERIDO},
      {F::FLOR_FLOR_CANTADO, f20, 6, F::FLOR_FLOR_CONTRAFLOR_CANTADO},
      {F::FLOR_FLOR_CANTADO, f20, 7, F::FLOR_FLOR_QUERIDO},
      {F::FLOR_CONTRAFLOR_CANTADO, f38, 97, F::FLOR_CONTRAFLOR_QUERIDO},
      {F::FLOR_CONTRAFLOR_CANTADO, f38, 98, F::FLOR_CONTRAFLOR_RECHAZADO},
      {F::FLOR_CONTRAFLOR_CANTADO, f20, 6, F::FLOR_CONTRAFLOR_QUERIDO},
      {F::FLOR_CONTRAFLOR_CANTADO, f20, 7, F::FLOR_CONTRAFLOR_RECHAZADO},
      {F::FLOR_FLOR_CONTRAFLOR_CANTADO, f38, 97, F::FLOR_FLOR_CONTRAFLOR_QUERIDO},
      {F::FLOR_FLOR_CONTRAFLOR_CANTADO, f20, 7, F::FLOR_FLOR_CONTRAFLOR_RECHAZADO},
      {F::FLOR_QUERIDO, f38, 0, F::NADA},
  };
  for (const FlorCase& c : cases) {
    GameData gs = BotHolds(c.bot);
    gs.florState = c.facing;
    // Counted before the decision runs, so the check of the stored field below compares it with a
    // value the decision's own write cannot have affected.
    const int32_t points = BOTin::FlorPointsOf(gs);
    SCOPED_TRACE(std::string(Constants::Truco::Name(c.facing)) + " with " + std::to_string(points) +
                 " points, r=" + std::to_string(c.roll));
    ScriptedRolls rolls({c.roll});
    EXPECT_EQ(BOTin::FlorDecitionTree(gs), c.expected);
    // This holds in the last row too, where the answer is NADA: the points are written whatever
    // the decision returns.
    EXPECT_EQ(gs.player2FlorPoints, points);  // written by the decision
    EXPECT_EQ(rolls.Remaining(), 0u);
  }
}

// --- Truco -------------------------------------------------------------------------------------

struct TrucoCase {
  const char* name;
  // A builder instead of a finished state, so that each row plays out its cards inside the loop,
  // under its own trace message.
  std::function<GameData()> state;
  int roll;
  bool expected;
};

// Round 2 after round 1 was played with `p0` (seat 1) against `b0` (the bot).
GameData RoundTwo(const char* p0, const char* b0, Hand3 seat1, Hand3 bot, Player mano = P1) {
  // Both hands are given whole, so p0 must be one of seat1's cards and b0 one of the bot's. The
  // two cards also settle who won round 1: 3_espada against 4_oro means the bot won, 4_basto
  // against 3_oro that it lost, and two 4s that it tied.
  GameData gs = Hand(seat1, bot, mano);
  Play(gs, P1, p0);
  Play(gs, P2, b0);
  // The round is set by hand because the flow step that would advance it is not run here.
  gs.round = 2;
  return gs;
}

// Which side of a cutoff means truco changes with the situation. In round 1 a hand whose best card
// is a 12 calls from 75 upwards, but after winning round 1 with a 12 left the bot calls at 9 and
// stays silent at 10.
TEST(BotTruco, DecisionByRoundCardsAndDraw) {
  const TrucoCase cases[] = {
      // Round 1: three weak cards (best a 6) sing nothing unless r >= 90.
      {"weak cards, r=89",
       [] {
         return BotHolds({"4_copa", "5_oro", "6_basto"});
       },
       89, false},
      {"weak cards, r=90",
       [] {
         return BotHolds({"4_copa", "5_oro", "6_basto"});
       },
       90, true},
      {"middling cards, r=74",
       [] {
         return BotHolds({"4_copa", "5_oro", "12_basto"});
       },
       74, false},
      {"middling cards, r=75",
       [] {
         return BotHolds({"4_copa", "5_oro", "12_basto"});
       },
       75, true},
      {"a 2 and the 1 of espada",
       [] {
         return BotHolds({"4_copa", "2_oro", "1_espada"});
       },
       0, true},
      {"one card played, weak rest",
       [] {
         // Only the cards still in the hand count. Once the 1 of espada is down, the 4 and the 6
         // that remain stay silent at 89, like the three weak cards above.
         GameData gs = BotHolds({"4_copa", "6_oro", "1_espada"});
         Play(gs, P2, "1_espada");
         return gs;
       },
       89, false},
      // Round 2.
      {"won round 1, a 12 left: r=9",
       [] {
         return RoundTwo("4_oro", "3_espada", {"4_oro", "5_oro", "6_oro"},
                         {"3_espada", "10_copa", "12_copa"});
       },
       9, true},
      {"won round 1, a 12 left: r=10",
       [] {
         return RoundTwo("4_oro", "3_espada", {"4_oro", "5_oro", "6_oro"},
                         {"3_espada", "10_copa", "12_copa"});
       },
       10, false},
      {"lost round 1, seat 1 leads the 1 of espada",
       [] {
         // Round 1 is lost and nothing beats the 1 of espada, so the bot stays silent even at 90.
         // The next row keeps the bot's cards and the draw and changes only the card led.
         GameData gs = RoundTwo("3_oro", "4_basto", {"3_oro", "1_espada", "5_oro"},
                                {"4_basto", "4_copa", "3_copa"});
         Play(gs, P1, "1_espada");
         return gs;
       },
       90, false},
      {"lost round 1, seat 1 leads a 2",
       [] {
         // The 3 of copa beats a 2, so the same draw of 90 that gave silence against the 1 of
         // espada now gives a call.
         GameData gs = RoundTwo("3_oro", "4_basto", {"3_oro", "2_espada", "5_oro"},
                                {"4_basto", "4_copa", "3_copa"});
         Play(gs, P1, "2_espada");
         return gs;
       },
       90, true},
      {"round 1 tied, the bot is mano with a 3",
       [] {
         // Two 4s tie round 1, and P2 is passed as mano so that the bot leads round 2. With a 3 in
         // hand it calls even at 90; the two rows after this one swap the 3 for a 12, which calls
         // at 14 but not at 90.
         return RoundTwo("4_oro", "4_basto", {"4_oro", "5_oro", "6_oro"},
                         {"4_basto", "4_copa", "3_copa"}, P2);
       },
       90, true},
      {"round 1 tied, the bot is mano with a 12: r=14",
       [] {
         return RoundTwo("4_oro", "4_basto", {"4_oro", "5_oro", "6_oro"},
                         {"4_basto", "4_copa", "12_copa"}, P2);
       },
       14, true},
      {"round 1 tied, the bot is mano with a 12: r=90",
       [] {
         return RoundTwo("4_oro", "4_basto", {"4_oro", "5_oro", "6_oro"},
                         {"4_basto", "4_copa", "12_copa"}, P2);
       },
       90, false},
      // Round 3: the last card decides when it is clearly strong or weak.
      {"last card the 1 of espada",
       [] {
         // One card is left after two rounds, so the answer rests on it: the 1 of espada calls at
         // a draw as high as 94, and the 4 of the next row does not call even at 0.
         GameData gs = RoundTwo("4_oro", "3_espada", {"4_oro", "2_oro", "6_oro"},
                                {"3_espada", "4_copa", "1_espada"});
         Play(gs, P1, "2_oro");
         Play(gs, P2, "4_copa");
         gs.round = 3;
         return gs;
       },
       94, true},
      {"last card a 4",
       [] {
         GameData gs = RoundTwo("4_oro", "3_espada", {"4_oro", "2_oro", "6_oro"},
                                {"3_espada", "1_espada", "4_copa"});
         Play(gs, P1, "2_oro");
         Play(gs, P2, "1_espada");
         gs.round = 3;
         return gs;
       },
       0, false},
  };
  for (const TrucoCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameData gs = c.state();
    ScriptedRolls rolls({c.roll});
    EXPECT_EQ(BOTin::TrucoDecition(gs), c.expected);
    EXPECT_EQ(rolls.Remaining(), 0u);
    // The decision sorts the hand by ascending rank.
    for (size_t i = 1; i < gs.player2Cards.size(); ++i) {
      // The hand is sorted in place, so the caller's state changes although the function returns
      // only a bool. Equal ranks may stand in either order, and with a single card left there is
      // nothing to compare.
      EXPECT_LE(gs.player2Cards[i - 1]->rank, gs.player2Cards[i]->rank);
    }
  }
}

// --- Playing a card ----------------------------------------------------------------------------

TEST(BotCards, SelectsTheCardByRoundAndTheTableSoFar) {
  struct Case {
    const char* name;
    std::function<GameData()> state;
    const char* expected;
  } cases[] = {
      {"seat 1 led a 3: the weakest card that beats it",
       [] {
         // The 2 loses to a 3 and so does the 4, which leaves the 7 of espada as the only card
         // that wins the round.
         GameData gs = Hand({"3_oro", "5_oro", "6_oro"}, {"4_espada", "2_espada", "7_espada"});
         Play(gs, P1, "3_oro");
         return gs;
       },
       "7_espada"},
      {"seat 1 led the 1 of espada: the weakest card",
       [] {
         // No card beats the 1 of espada, so the bot gives away its lowest card and keeps the
         // better ones.
         GameData gs = Hand({"1_espada", "5_oro", "6_oro"}, {"5_copa", "4_basto", "6_basto"});
         Play(gs, P1, "1_espada");
         return gs;
       },
       "4_basto"},
      {"the bot leads below a 3 in the middle: the weakest",
       [] {
         // In ascending order the hand is 4, 2, 3, so the middle card is the 2. That is below a 3,
         // and the bot leads the 4. In the next row the order is 4, 3, 7 of espada and the middle
         // 3 is led.
         return Hand({"4_oro", "5_oro", "6_oro"}, {"3_copa", "2_basto", "4_basto"}, P2);
       },
       "4_basto"},
      {"the bot leads with a 3 in the middle: the middle card",
       [] {
         return Hand({"4_oro", "5_oro", "6_oro"}, {"7_espada", "3_basto", "4_basto"}, P2);
       },
       "3_basto"},
      {"round 2 after winning round 1: the weakest",
       [] {
         return RoundTwo("4_oro", "3_espada", {"4_oro", "5_oro", "6_oro"},
                         {"3_espada", "1_espada", "4_copa"});
       },
       "4_copa"},
      {"round 2 after a tie: the strongest",
       [] {
         // After a tie the winner of round 2 takes the hand, so holding back the 1 of espada would
         // gain nothing.
         return RoundTwo("4_oro", "4_copa", {"4_oro", "5_oro", "6_oro"},
                         {"4_copa", "1_espada", "5_copa"});
       },
       "1_espada"},
      {"round 2 after losing round 1: the weakest card that beats seat 1's",
       [] {
         // Both remaining cards beat the 2 of oro; the 3 is enough, and the 1 of espada is kept
         // for round 3.
         GameData gs = RoundTwo("3_oro", "4_copa", {"3_oro", "2_oro", "6_oro"},
                                {"4_copa", "1_espada", "3_copa"});
         Play(gs, P1, "2_oro");
         return gs;
       },
       "3_copa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameData gs = c.state();
    const Card* card = BOTin::SelectCardToPlay(gs);
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->name, c.expected);
  }
}

// Stands in for the table's sound and card effects by noting each call in order.
struct Recorder {
  std::vector<std::string> sounds;
  std::vector<std::string> cards;
  BotTable Table() {
    // Both callbacks hold a pointer to this Recorder, so it has to outlive the BotTable it hands
    // out. The clip name is copied into a string because a string_view does not own its text.
    return {[this](std::string_view clip) { sounds.emplace_back(clip); },
            [this](const Card& card) { cards.push_back(card.name); }};
  }
};

// Conceding is a move of its own. IllPlayMyCard says no, and PlayYourCard then gives the hand to
// seat 1: the 12 of oro stays in the hand, the no quiero clip sounds and no card is shown.
TEST(BotCards, GivesUpTheHandWhenSeat1LeadsTheDecidingCardItCannotBeat) {
  // The bot won round 1, seat 1 won round 2 and leads round 3 above the bot's last card.
  GameData gs = RoundTwo("4_oro", "3_espada", {"4_oro", "2_copa", "1_espada"},
                         {"3_espada", "5_copa", "12_oro"});
  Play(gs, P1, "2_copa");
  Play(gs, P2, "5_copa");
  gs.round = 3;
  Play(gs, P1, "1_espada");
  // The turn is set by hand, as no flow step runs after seat 1's card.
  gs.playerPlay = P2;
  EXPECT_FALSE(BOTin::IllPlayMyCard(gs));
  Recorder table;
  BOTin::PlayYourCard(gs, table.Table());
  EXPECT_EQ(gs.handWinner, P1);
  EXPECT_EQ(Names(gs.player2Cards), std::vector<std::string>{"12_oro"});
  EXPECT_EQ(table.sounds, std::vector<std::string>{"clipNoQuiero"});
  EXPECT_TRUE(table.cards.empty());

  // Round 2: seat 1 won round 1 and leads round 2 above both of the bot's cards.
  GameData second =
      RoundTwo("3_oro", "4_copa", {"3_oro", "3_espada", "6_oro"}, {"4_copa", "4_oro", "12_oro"});
  // Round 1 is already lost and neither the 4 nor the 12 beats a 3, so losing this round loses the
  // hand. The bot declines although it still has two cards.
  Play(second, P1, "3_espada");
  EXPECT_FALSE(BOTin::IllPlayMyCard(second));
}

// --- One move ----------------------------------------------------------------------------------

TEST(BotMove, AnswersATrucoCallWithItsDecision) {
  // Both passes use the same draw, 0, and differ only in the last card, so the card alone turns
  // the answer from quiero to no quiero.
  for (const bool strong : {true, false}) {
    SCOPED_TRACE(strong ? "last card the 1 of espada" : "last card a 4");
    GameData gs = RoundTwo("4_oro", "3_espada", {"4_oro", "2_oro", "6_oro"},
                           {"3_espada", "5_copa", strong ? "1_espada" : "4_copa"});
    Play(gs, P1, "2_oro");
    Play(gs, P2, "5_copa");
    gs.round = 3;
    Rules::CallingTruco(gs, P1);
    ASSERT_EQ(gs.playerMustAnswer, P2);
    ScriptedRolls rolls({0});
    Recorder table;
    log::Capture capture;
    BOTin::DoYourThing(gs, table.Table());
    EXPECT_EQ(gs.trucoState, strong ? TrucoState::TRUCO_QUERIDO : TrucoState::TRUCO_RECHAZADO);
    // A refused truco ends the hand at once, while an accepted one lets it go on.
    EXPECT_EQ(gs.gameOnCourse, strong);
    EXPECT_EQ(table.sounds, std::vector<std::string>{"clipEnemyCall"});
    EXPECT_EQ(capture.lines().front(), "BOTin: (truco) respuesta...");
  }
}

TEST(BotMove, ManoThatLedItsFirstCardAnswersTheEnvidoOnItsThreeDealtCards) {
  GameData gs = Hand({"4_oro", "5_oro", "12_copa"}, {"7_espada", "6_espada", "3_copa"}, P2);
  Play(gs, P2, "3_copa");
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
  // CallEnvido is used without the evaluation that would name the seat to answer, so the test
  // names it.
  gs.playerMustAnswer = P2;
  ScriptedRolls rolls({50});  // 33 points, r = 50: real envido
  Recorder table;
  BOTin::DoYourThing(gs, table.Table());
  EXPECT_EQ(gs.envidoState, EnvidoState::REAL_ENVIDO_CANTADO);
  EXPECT_EQ(gs.whoCalledLastEnvido, P2);
  // A call takes the place of a card: the two cards in hand and the one already led stay where
  // they were.
  EXPECT_EQ(gs.player2Cards.size(), 2u);
  EXPECT_EQ(gs.player2PlayedCards.size(), 1u);
  EXPECT_EQ(table.sounds, std::vector<std::string>{"clipEnemyCall"});
}

TEST(BotMove, SingsItsFlorBeforeItsFirstCard) {
  GameData gs = Hand({"4_oro", "5_basto", "12_copa"}, {"7_copa", "6_copa", "5_copa"}, P2);
  gs.florIsActive = true;
  // The flor flags are set by the test. Seat 1's flag stays unset, and that is what lets the bot's
  // flor be taken at once instead of waiting for an answer.
  gs.player2Flor = true;
  ScriptedRolls rolls({99});
  Recorder table;
  BOTin::DoYourThing(gs, table.Table());
  EXPECT_EQ(gs.florState, FlorState::FLOR_QUERIDO);  // seat 1 holds none: the bot takes it
  EXPECT_EQ(gs.florWinner, P2);
  EXPECT_EQ(gs.florWinnedPoints, 3);
  // Singing also stores the points, 20 + 7 + 6 + 5 = 38.
  EXPECT_EQ(gs.player2FlorPoints, 38);
  EXPECT_EQ(gs.player2Cards.size(), 3u);
  EXPECT_EQ(table.sounds, std::vector<std::string>{"clipEnemyCall"});
}

TEST(BotMove, SingingFlorAgainstAFlorHolderLeavesNobodyToActUntilTheFlowStep) {
  GameData gs = Hand({"4_oro", "5_oro", "12_oro"}, {"7_copa", "6_copa", "5_copa"}, P2);
  gs.florIsActive = true;
  // With both flags set the flor cannot be settled by the bot alone, so it stays at FLOR_CANTADO.
  // This is the contrast with the test above, where it went straight to FLOR_QUERIDO.
  gs.player1Flor = gs.player2Flor = true;
  ScriptedRolls rolls({0});
  Recorder table;
  BOTin::DoYourThing(gs, table.Table());
  EXPECT_EQ(gs.florState, FlorState::FLOR_CANTADO);
  EXPECT_EQ(gs.whoCalledLastFlor, P2);
  // The call clears the turn and does not yet name who must answer, so both fields read NOBODY.
  // Code that looks at the state between the call and the evaluation must accept this.
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.playerMustAnswer, NOBODY);
  EXPECT_EQ(gs.player2Cards.size(), 3u);
  EXPECT_EQ(table.sounds, std::vector<std::string>{"clipEnemyCall"});
}

TEST(BotMove, AnEnvidoAnsweredWithEnvidoAgainIsItsWholeMove) {
  // 20 points facing envido with r = 24: "Envido?" again, which leaves the state's value as it
  // was; the bot still makes no second move (no truco, no card: the call hands the turn over).
  GameData gs = Hand({"4_oro", "5_basto", "6_copa"}, {"10_oro", "12_oro", "5_basto"});
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
  gs.playerMustAnswer = P2;
  // The second draw is bait: a truco decision after the envido would use it, so the one draw left
  // at the end shows that none was made.
  ScriptedRolls rolls({24, 0});
  Recorder table;
  BOTin::DoYourThing(gs, table.Table());
  EXPECT_EQ(gs.envidoState, EnvidoState::ENVIDO_CANTADO);
  // The envido state reads the same before and after, so the caller is the field that shows the
  // bot has moved. Detecting a move by comparing envidoState would miss this one.
  EXPECT_EQ(gs.whoCalledLastEnvido, P2);
  EXPECT_EQ(gs.trucoState, TrucoState::NADA);
  EXPECT_EQ(gs.playerPlay, NOBODY);
  EXPECT_EQ(gs.player2Cards.size(), 3u);
  EXPECT_EQ(rolls.Remaining(), 1u);
  EXPECT_EQ(table.sounds, std::vector<std::string>{"clipEnemyCall"});
}

// With a 12 as its best card the bot calls truco in round 1 from 75 upwards, so 80 gives the call
// and 50 leads to a card. Both passes use two draws, the envido decision first and the truco
// decision second.
TEST(BotMove, CallsTrucoOrPlaysItsCardOnItsTurn) {
  for (const int trucoRoll : {50, 80}) {
    SCOPED_TRACE("truco draw " + std::to_string(trucoRoll));
    GameData gs = Hand({"4_oro", "5_basto", "6_copa"}, {"12_copa", "11_oro", "10_espada"});
    Play(gs, P1, "4_oro");
    gs.playerPlay = P2;
    ScriptedRolls rolls({50, trucoRoll});  // envido: 0 points, r = 50: nothing
    Recorder table;
    log::Capture capture;
    BOTin::DoYourThing(gs, table.Table());
    EXPECT_EQ(rolls.Remaining(), 0u);
    if (trucoRoll == 80) {
      EXPECT_EQ(gs.trucoState, TrucoState::TRUCO_CANTADO);
      EXPECT_EQ(gs.whoCalledLastTruco, P2);
      EXPECT_EQ(gs.playerMustAnswer, P1);
      EXPECT_EQ(table.sounds, std::vector<std::string>{"clipEnemyCall"});
      EXPECT_EQ(capture.lines().back(), "Truco?");
    } else {
      EXPECT_EQ(gs.trucoState, TrucoState::NADA);
      // The 10 is the lowest of the three figures and already beats the 4 that seat 1 led.
      EXPECT_EQ(Names(gs.player2PlayedCards), std::vector<std::string>{"10_espada"});
      EXPECT_EQ(gs.player2Cards.size(), 2u);
      EXPECT_EQ(table.sounds, std::vector<std::string>{"clipPlayCard"});
      EXPECT_EQ(table.cards, std::vector<std::string>{"10_espada"});
      EXPECT_EQ(capture.lines().back(), "BOTin: juego una carta! 10_espada");
    }
  }
}

TEST(BotMove, MakesNoMoveOnAStateTheTableNeverProduces) {
  // The bot is asked to answer, but no truco-ladder call waits and the envido window is shut.
  GameData gs = RoundTwo("4_oro", "3_espada", {"4_oro", "2_oro", "6_oro"},
                         {"3_espada", "5_copa", "1_espada"});
  gs.trucoState = TrucoState::TRUCO_QUERIDO;
  gs.whoCalledLastTruco = P1;
  gs.playerPlay = NOBODY;
  gs.playerMustAnswer = P2;
  const GameData before = gs;
  // Draws are supplied in case a decision is tried, so that the outcome does not hang on a random
  // one. The test does not say how many are used.
  ScriptedRolls rolls({0, 0, 0});
  Recorder table;
  BOTin::DoYourThing(gs, table.Table());
  // Compared with a copy taken just before the call, so a change to any compared field fails, not
  // only one to the truco or envido fields.
  EXPECT_TRUE(gs.SameValues(before));
  EXPECT_TRUE(table.sounds.empty());

  // Its own call waiting for seat 1: nothing to do either.
  GameData waiting = Hand({"4_oro", "5_oro", "6_oro"}, {"1_espada", "2_oro", "3_oro"});
  // The other way to have nothing to do: the bot's truco is open and it is seat 1 that owes the
  // answer.
  Rules::CallingTruco(waiting, P2);
  const GameData waitingBefore = waiting;
  BOTin::DoYourThing(waiting, table.Table());
  EXPECT_TRUE(waiting.SameValues(waitingBefore));
}

TEST(BotMove, MirroredSeatsLetTheBotPlaySeat1) {
  GameData gs =
      RoundTwo("4_oro", "3_espada", {"4_oro", "1_espada", "5_oro"}, {"3_espada", "2_oro", "6_oro"});
  Play(gs, P2, "2_oro");
  Play(gs, P1, "5_oro");
  gs.round = 3;
  Rules::CallingTruco(gs, P2);
  ASSERT_EQ(gs.playerMustAnswer, P1);
  gs.player1Name = "Ana";
  gs.player2Name = "Tabirel";
  // Mirroring is tried on a copy first. Once swaps the names, and twice must give back the
  // original values; the way back after the bot's move relies on that.
  GameData twice = gs;
  MirrorSeats(twice);
  EXPECT_EQ(twice.player1Name, "Tabirel");
  EXPECT_EQ(twice.player2Name, "Ana");
  MirrorSeats(twice);
  EXPECT_TRUE(twice.SameValues(gs));

  // BOTin always acts as seat 2, so seat 1 is played by swapping the seats, letting it move, and
  // swapping back. Without the second swap the result would be left with the seats exchanged.
  MirrorSeats(gs);
  ScriptedRolls rolls({0});
  BOTin::DoYourThing(gs);
  MirrorSeats(gs);
  EXPECT_EQ(gs.trucoState, TrucoState::TRUCO_QUERIDO);  // seat 1's last card is the 1 of espada
  // The caller is a seat number inside the state, so it has to be swapped along with the cards: it
  // is P1 while the bot decides and P2 again here.
  EXPECT_EQ(gs.whoCalledLastTruco, P2);
  EXPECT_EQ(Names(gs.player1Cards), std::vector<std::string>{"1_espada"});
}

TEST(BotIdentity, NameAndLastAvatar) {
  EXPECT_EQ(BOTin::MyNameIs(), "Tabirel");
  // The argument is a count and the result the last zero-based index, 6 - 1 = 5.
  EXPECT_EQ(BOTin::MyAvatarIs(6), 5);
}

TEST(RollSource, YieldsEachScriptedDrawThenFallsBack) {
  std::vector<int> all;
  for (int r = 0; r < 100; ++r) all.push_back(r);
  // Two generators with one seed: one feeds the source, the other shows what an untouched
  // generator would give.
  SeededRandom fallback(3);
  SeededRandom same(3);
  RollSource source(all, fallback);
  for (int r = 0; r < 100; ++r) EXPECT_EQ(source.Range(0, 100), r);
  EXPECT_EQ(source.Remaining(), 0u);
  // The fallback's first draw still matches the twin's first draw, so the hundred scripted draws
  // took nothing from it.
  EXPECT_EQ(source.Range(0, 100), same.Range(0, 100));
}

}  // namespace
}  // namespace truco::match_test
