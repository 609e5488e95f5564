// What LegalActions offers a seat, state by state, against what the table's buttons offer; and
// every offered move is one the rules take.
#include <functional>

#include "engine/HandFlow.h"
#include "engine/LegalActions.h"
#include "tests/match/match_support.h"

namespace truco::match_test {
namespace {

using ActionNames = std::vector<std::string>;

// The evaluation after a call, as the flow step runs it: who must answer, who plays.
void Evaluate(GameData& gs) {
  // Some of the evaluation runs as routines, so they are settled before the state is read;
  // otherwise a test could see it half updated.
  RoutineRunner routines;
  truco::UpdateGameState(gs, routines);
  routines.Settle();
}

// The order is kept, and the tests compare whole lists, so a change in the order of the offers
// fails as well as a missing or extra one.
ActionNames Offered(const GameData& gs, Player seat) {
  ActionNames names;
  for (const Action& action : LegalActions(gs, seat)) names.push_back(ActionName(action));
  return names;
}

// Neither hand is of one suit, so no flor comes into these cases.
GameData Dealt(Player mano = P1) {
  return Hand({"4_oro", "5_oro", "6_copa"}, {"7_espada", "1_basto", "12_copa"}, mano);
}

// Both seats hold flor; the match plays with flor.
GameData DealtFlores(Player mano = P1) {
  // Each hand is of a single suit, but the flags that declare a flor are still set explicitly
  // below.
  GameData gs = Hand({"4_oro", "5_oro", "6_oro"}, {"7_espada", "1_espada", "12_espada"}, mano);
  gs.florIsActive = true;
  gs.player1Flor = gs.player2Flor = true;
  return gs;
}

struct Case {
  const char* name;
  std::function<GameData()> state;
  // An empty list means that the seat may do nothing in this state.
  ActionNames seat1;
  ActionNames seat2;
};

// Listed in the order LegalActions offers them, since the lists are compared element by element.
const ActionNames kEnvidoOpeners = {"ENVIDO ENVIDO_CANTADO", "ENVIDO REAL_ENVIDO_CANTADO",
                                    "ENVIDO FALTA_ENVIDO_CANTADO"};

ActionNames Join(std::initializer_list<ActionNames> parts) {
  ActionNames all;
  for (const ActionNames& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const ActionNames kSeat1Cards = {"PLAY 4_oro", "PLAY 5_oro", "PLAY 6_copa"};

TEST(LegalActions, AgreeWithTheTableButtonByButton) {
  // Each row checks both seats, so it also shows that the seat not on turn is offered nothing.
  // Rows that need a turn or an answer passed on run Evaluate after the call or the card; the
  // others read the state as built.
  const Case cases[] = {
      {"the mano opens round 1",
       [] { return Dealt(); },
       Join({kSeat1Cards, {"TRUCO"}, kEnvidoOpeners, {"MAZO"}}),
       {}},
      {"the other seat plays after the mano's first card",
       [] {
         GameData gs = Dealt();
         Play(gs, P1, "4_oro");
         Evaluate(gs);
         return gs;
       },
       {},
       Join(
           {{"PLAY 7_espada", "PLAY 1_basto", "PLAY 12_copa", "TRUCO"}, kEnvidoOpeners, {"MAZO"}})},
      {"an envido to answer: quiero, no quiero, the raises, and truco from the bar",
       [] {
         // Seat 2 is mano and calls, so seat 1 owes the answer. Until it gives one it is offered
         // neither cards nor mazo, but it may still call truco.
         GameData gs = Dealt(P2);
         Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "ENVIDO ENVIDO_QUERIDO", "ENVIDO ENVIDO_RECHAZADO", "ENVIDO ENVIDO_ENVIDO_CANTADO",
        "ENVIDO ENVIDO_REAL_ENVIDO_CANTADO", "ENVIDO ENVIDO_FALTA_ENVIDO_CANTADO"},
       {}},
      {"envido, envido to answer",
       [] {
         GameData gs = Dealt(P2);
         Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_CANTADO);
         Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_ENVIDO_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {},
       {"TRUCO", "ENVIDO ENVIDO_ENVIDO_QUERIDO", "ENVIDO ENVIDO_ENVIDO_RECHAZADO",
        "ENVIDO ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO", "ENVIDO ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO"}},
      {"the bot's plain real envido over an envido",
       [] {
         // The state holds the plain real envido and not the envido, real envido ladder, so the
         // answers and the one raise left carry the REAL_ENVIDO names.
         GameData gs = Dealt();
         Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
         Rules::CallEnvido(gs, P2, EnvidoState::REAL_ENVIDO_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "ENVIDO REAL_ENVIDO_QUERIDO", "ENVIDO REAL_ENVIDO_RECHAZADO",
        "ENVIDO REAL_ENVIDO_FALTA_ENVIDO_CANTADO"},
       {}},
      {"a falta envido: no raise left",
       [] {
         GameData gs = Dealt(P2);
         Rules::CallEnvido(gs, P2, EnvidoState::FALTA_ENVIDO_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "ENVIDO FALTA_ENVIDO_QUERIDO", "ENVIDO FALTA_ENVIDO_RECHAZADO"},
       {}},
      {"a truco to answer in round 1: raise, answers, and the envido first",
       [] {
         // Here TRUCO is the raise. The envido openers are still offered because it is round 1 and
         // seat 1 has not played a card; the next row differs in just that and loses them.
         GameData gs = Dealt(P2);
         Rules::CallingTruco(gs, P2);
         Evaluate(gs);
         return gs;
       },
       Join({{"TRUCO", "QUIERO TRUCO", "NO QUIERO TRUCO"}, kEnvidoOpeners}),
       {}},
      {"a truco to answer after the seat's first card: no envido",
       [] {
         GameData gs = Dealt();
         Play(gs, P1, "4_oro");
         // Two evaluations are run: this one passes the turn after the card, and the one after the
         // truco names seat 1 as the seat to answer.
         Evaluate(gs);
         Rules::CallingTruco(gs, P2);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "QUIERO TRUCO", "NO QUIERO TRUCO"},
       {}},
      {"a retruco to answer: vale cuatro or an answer",
       [] {
         // The same function makes both calls, and the second one climbs from truco to retruco.
         GameData gs = Dealt();
         Rules::CallingTruco(gs, P1);
         Rules::CallingTruco(gs, P2);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "QUIERO TRUCO", "NO QUIERO TRUCO"},
       {}},
      {"truco accepted from the other seat: the retruco is the seat's, the envido is gone",
       [] {
         // The right to raise belongs to the seat that accepted, so TRUCO is offered to seat 1
         // here. In the next row seat 1 made the call itself and the offer is gone.
         GameData gs = Dealt();
         Rules::CallingTruco(gs, P2);
         Rules::TrucoCallAnswer(gs, P1, true);
         Evaluate(gs);
         return gs;
       },
       Join({kSeat1Cards, {"TRUCO", "MAZO"}}),
       {}},
      {"its own truco accepted: no raise",
       [] {
         GameData gs = Dealt();
         Rules::CallingTruco(gs, P1);
         Rules::TrucoCallAnswer(gs, P2, true);
         Evaluate(gs);
         return gs;
       },
       Join({kSeat1Cards, {"MAZO"}}),
       {}},
      {"vale cuatro accepted: only cards and mazo",
       [] {
         GameData gs = Dealt();
         // The top of the ladder is set directly instead of being climbed call by call.
         gs.trucoState = TrucoState::VALECUATRO_QUERIDO;
         gs.whoCalledLastTruco = P2;
         return gs;
       },
       Join({kSeat1Cards, {"MAZO"}}),
       {}},
      {"round 2: no envido",
       [] {
         // The 7 of espada beats the 4, so after one evaluation seat 2 leads round 2 with its two
         // remaining cards, and the envido is closed.
         GameData gs = Dealt();
         Play(gs, P1, "4_oro");
         Play(gs, P2, "7_espada");
         Evaluate(gs);
         return gs;
       },
       {},
       {"PLAY 1_basto", "PLAY 12_copa", "TRUCO", "MAZO"}},
      {"a flor holder to play: the flor button too",
       [] { return DealtFlores(); },
       Join({{"PLAY 4_oro", "PLAY 5_oro", "PLAY 6_oro", "TRUCO"},
             kEnvidoOpeners,
             {"FLOR FLOR_CANTADO", "MAZO"}}),
       {}},
      {"a flor to answer with flor: flor, contraflor or skip from the envido panel",
       [] {
         // A first flor has no refusal on offer: FLOR_QUERIDO is the way to let it pass. Once it
         // is raised, as in the next two rows, a RECHAZADO answer appears.
         GameData gs = DealtFlores(P2);
         Rules::CallFlor(gs, P2, FlorState::FLOR_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "FLOR FLOR_FLOR_CANTADO", "FLOR FLOR_CONTRAFLOR_CANTADO", "FLOR FLOR_QUERIDO"},
       {}},
      {"flor over flor to answer: quiero, no quiero or contraflor",
       [] {
         GameData gs = DealtFlores();
         Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
         Rules::CallFlor(gs, P2, FlorState::FLOR_FLOR_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "FLOR FLOR_FLOR_QUERIDO", "FLOR FLOR_FLOR_RECHAZADO",
        "FLOR FLOR_FLOR_CONTRAFLOR_CANTADO"},
       {}},
      {"a contraflor to answer",
       [] {
         GameData gs = DealtFlores();
         Rules::CallFlor(gs, P1, FlorState::FLOR_CANTADO);
         Rules::CallFlor(gs, P2, FlorState::FLOR_CONTRAFLOR_CANTADO);
         Evaluate(gs);
         return gs;
       },
       {"TRUCO", "FLOR FLOR_CONTRAFLOR_QUERIDO", "FLOR FLOR_CONTRAFLOR_RECHAZADO"},
       {}},
      {"the hand is over",
       [] {
         GameData gs = Dealt();
         Rules::Mazo(gs, P1);
         return gs;
       },
       {},
       {}},
      {"the match is over",
       [] {
         GameData gs = Dealt();
         // The cards and the turn are still in place, so it is this flag alone that empties both
         // lists.
         gs.matchOnCourse = false;
         return gs;
       },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GameData gs = c.state();
    EXPECT_EQ(Offered(gs, P1), c.seat1);
    EXPECT_EQ(Offered(gs, P2), c.seat2);
    // Every offered move is taken by the rules: it changes the state.
    for (const Player seat : {P1, P2}) {
      for (const Action& action : LegalActions(gs, seat)) {
        // Each action is tried on its own copy, so no offer is judged on a state that an earlier
        // one has changed.
        GameData after = gs;
        EXPECT_TRUE(ApplyAction(after, seat, action));
        // A true result is not enough. An action that is accepted but leaves every value as it was
        // would be a button that does nothing.
        EXPECT_FALSE(after.SameValues(gs)) << ActionName(action) << " changed nothing";
      }
    }
  }
}

TEST(ApplyAction, MovesTheCardAndPaysTheMazo) {
  GameData gs = Dealt();
  EXPECT_TRUE(ApplyAction(gs, P1, Action::Play(C("5_oro"))));
  EXPECT_EQ(match_test::Names(gs.player1PlayedCards), std::vector<std::string>{"5_oro"});
  EXPECT_EQ(gs.player1Cards.size(), 2u);
  EXPECT_FALSE(ApplyAction(gs, P1, Action::Play(C("5_oro"))));  // no longer in the hand
  // This card is in seat 2's hand, so seat 1 cannot play it.
  EXPECT_FALSE(ApplyAction(gs, P1, Action::Play(C("7_espada"))));

  GameData mazo = Dealt();
  EXPECT_TRUE(ApplyAction(mazo, P1, Action::Mazo()));
  EXPECT_FALSE(mazo.gameOnCourse);
  EXPECT_EQ(mazo.handWinner, P2);
  EXPECT_EQ(mazo.player2Score, 2);  // round 1, nothing sung
  // The hand is already over, so a second mazo is refused and the 2 points are not paid twice.
  EXPECT_FALSE(ApplyAction(mazo, P1, Action::Mazo()));
  EXPECT_EQ(mazo.player2Score, 2);
}

}  // namespace
}  // namespace truco::match_test
