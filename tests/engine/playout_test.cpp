// Random playouts: seeded matches played to the end through the rules and the flow step, with a
// move chooser built from the ladders, checking the state's invariants after every move.
#include <algorithm>
#include <functional>

#include "online/GameDataSerializer.h"
#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

using Constants::Truco::IsFlorWaiting;
using Constants::Truco::IsTrucoWaiting;

// One action of a seat, as the table's buttons, the card drop, the clock or a departure apply it.
struct Move {
  std::string what;  // for the failure message
  std::function<void(GameData&)> apply;
};

bool HoldsFlor(const GameData& gs, Player seat) {
  return Rules::Flor(Rules::SeatFlorCards(gs, seat).span());
}

bool MaySingFlor(const GameData& gs, Player seat) {
  return gs.florIsActive && gs.round == 1 && gs.PlayedCardsOf(seat).empty() &&
         gs.florState == FlorState::NADA && gs.florWinner == NOBODY && gs.envidoWinner == NOBODY &&
         (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_CANTADO) &&
         HoldsFlor(gs, seat);
}

bool MayCallEnvido(const GameData& gs, Player seat) {
  return gs.round == 1 && gs.PlayedCardsOf(seat).empty() && gs.envidoState == EnvidoState::NADA &&
         gs.envidoWinner == NOBODY && gs.florState == FlorState::NADA && gs.florWinner == NOBODY &&
         (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_CANTADO) &&
         gs.whoCalledLastEnvido != seat;
}

// The envido ladder: raises and answers from each waiting state.
std::vector<EnvidoState> EnvidoAnswers(EnvidoState from) {
  using E = EnvidoState;
  switch (from) {
    case E::ENVIDO_CANTADO:
      return {E::ENVIDO_ENVIDO_CANTADO, E::ENVIDO_REAL_ENVIDO_CANTADO,
              E::ENVIDO_FALTA_ENVIDO_CANTADO, E::ENVIDO_QUERIDO, E::ENVIDO_RECHAZADO};
    case E::REAL_ENVIDO_CANTADO:
      return {E::REAL_ENVIDO_FALTA_ENVIDO_CANTADO, E::REAL_ENVIDO_QUERIDO,
              E::REAL_ENVIDO_RECHAZADO};
    case E::ENVIDO_ENVIDO_CANTADO:
      return {E::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO, E::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO,
              E::ENVIDO_ENVIDO_QUERIDO, E::ENVIDO_ENVIDO_RECHAZADO};
    case E::ENVIDO_REAL_ENVIDO_CANTADO:
      return {E::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO, E::ENVIDO_REAL_ENVIDO_QUERIDO,
              E::ENVIDO_REAL_ENVIDO_RECHAZADO};
    case E::ENVIDO_FALTA_ENVIDO_CANTADO:
      return {E::ENVIDO_FALTA_ENVIDO_QUERIDO, E::ENVIDO_FALTA_ENVIDO_RECHAZADO};
    case E::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO:
      return {E::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
              E::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO, E::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO};
    case E::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO:
      return {E::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO, E::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO};
    case E::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return {E::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
              E::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO};
    case E::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return {E::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
              E::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO};
    case E::REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return {E::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO, E::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO};
    case E::FALTA_ENVIDO_CANTADO:
      return {E::FALTA_ENVIDO_QUERIDO, E::FALTA_ENVIDO_RECHAZADO};
    default:
      return {};
  }
}

// The flor ladder: the answers from each waiting state.
std::vector<FlorState> FlorAnswers(FlorState from) {
  using F = FlorState;
  switch (from) {
    case F::FLOR_CANTADO:
      return {F::FLOR_FLOR_CANTADO, F::FLOR_CONTRAFLOR_CANTADO, F::FLOR_QUERIDO};
    case F::FLOR_FLOR_CANTADO:
      return {F::FLOR_FLOR_CONTRAFLOR_CANTADO, F::FLOR_FLOR_QUERIDO, F::FLOR_FLOR_RECHAZADO};
    case F::FLOR_CONTRAFLOR_CANTADO:
      return {F::FLOR_CONTRAFLOR_QUERIDO, F::FLOR_CONTRAFLOR_RECHAZADO};
    case F::FLOR_FLOR_CONTRAFLOR_CANTADO:
      return {F::FLOR_FLOR_CONTRAFLOR_QUERIDO, F::FLOR_FLOR_CONTRAFLOR_RECHAZADO};
    default:
      return {};
  }
}

void AddEnvidoCalls(std::vector<Move>& moves, Player seat) {
  for (EnvidoState call : {EnvidoState::ENVIDO_CANTADO, EnvidoState::REAL_ENVIDO_CANTADO,
                           EnvidoState::FALTA_ENVIDO_CANTADO}) {
    moves.push_back({"envido " + std::string(Constants::Truco::Name(call)),
                     [seat, call](GameData& gs) { Rules::CallEnvido(gs, seat, call); }});
  }
}

void AddFlorCall(std::vector<Move>& moves, Player seat) {
  moves.push_back(
      {"flor", [seat](GameData& gs) { Rules::CallFlor(gs, seat, FlorState::FLOR_CANTADO); }});
}

// The legal moves of the seat that must act; none when nobody may act.
std::vector<Move> LegalMoves(const GameData& gs, Player& seat) {
  std::vector<Move> moves;
  seat = gs.playerMustAnswer != NOBODY ? gs.playerMustAnswer : gs.playerPlay;
  if (seat == NOBODY) return moves;
  const Player who = seat;
  if (gs.playerMustAnswer != NOBODY) {
    if (IsFlorWaiting(gs.florState) && gs.florWinner == NOBODY) {
      for (FlorState answer : FlorAnswers(gs.florState)) {
        moves.push_back({"flor " + std::string(Constants::Truco::Name(answer)),
                         [who, answer](GameData& g) { Rules::CallFlor(g, who, answer); }});
      }
    } else if (gs.envidoState != EnvidoState::NADA && gs.envidoWinner == NOBODY) {
      for (EnvidoState answer : EnvidoAnswers(gs.envidoState)) {
        moves.push_back({"envido " + std::string(Constants::Truco::Name(answer)),
                         [who, answer](GameData& g) { Rules::CallEnvido(g, who, answer); }});
      }
      if (MaySingFlor(gs, who)) AddFlorCall(moves, who);
    } else if (IsTrucoWaiting(gs.trucoState)) {
      moves.push_back({"quiero", [who](GameData& g) { Rules::TrucoCallAnswer(g, who, true); }});
      moves.push_back({"no quiero", [who](GameData& g) { Rules::TrucoCallAnswer(g, who, false); }});
      if (gs.trucoState != TrucoState::VALECUATRO_CANTADO) {
        moves.push_back({"raise", [who](GameData& g) { Rules::CallingTruco(g, who); }});
      }
      if (MayCallEnvido(gs, who)) AddEnvidoCalls(moves, who);
      if (MaySingFlor(gs, who)) AddFlorCall(moves, who);
    }
  } else {
    const CardList& hand = gs.CardsOf(who);
    for (size_t i = 0; i < hand.size(); ++i) {
      // Cards are played twice as often as anything else is called.
      for (int weight = 0; weight < 2; ++weight) {
        moves.push_back({"play " + hand[i]->name, [who, i](GameData& g) {
                           const Card* card = g.CardsOf(who)[i];
                           g.CardsOf(who).erase_at(i);
                           g.PlayedCardsOf(who).push_back(card);
                         }});
      }
    }
    const bool mayRaise =
        gs.whoCalledLastTruco != who &&
        (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_QUERIDO ||
         gs.trucoState == TrucoState::RETRUCO_QUERIDO);
    if (mayRaise) moves.push_back({"truco", [who](GameData& g) { Rules::CallingTruco(g, who); }});
    if (MayCallEnvido(gs, who)) AddEnvidoCalls(moves, who);
    if (MaySingFlor(gs, who)) AddFlorCall(moves, who);
    moves.push_back({"mazo", [who](GameData& g) {
                       Rules::Mazo(g, who);
                       Rules::AddTrucoPoints(g);
                     }});
  }
  return moves;
}

struct Totals {
  int hands = 0;
  int moves = 0;
  int timeOuts = 0;
  int departures = 0;
  int envidosAccepted = 0;
  int floresDecided = 0;
};

// Replaces the deal with three cards of one suit for each seat, so that the flor ladder past
// its first call is played often.
void DealTwoFlores(GameData& gs, RandomSource& random) {
  const char* suits[] = {"copa", "basto", "oro", "espada"};
  const int numbers[] = {1, 2, 3, 4, 5, 6, 7, 10, 11, 12};
  const int first = random.Range(0, 4);
  const int second = (first + random.Range(1, 4)) % 4;
  for (Player seat : {P1, P2}) {
    CardList& hand = gs.CardsOf(seat);
    hand.clear();
    while (!hand.full()) {
      const std::string name =
          std::to_string(numbers[random.Range(0, 10)]) + "_" + suits[seat == P1 ? first : second];
      if (hand.index_of(C(name)) < 0) hand.push_back(C(name));
    }
  }
}

void ExpectCardsInPlace(const GameData& gs, const std::string& where) {
  for (Player seat : {P1, P2}) {
    EXPECT_EQ(gs.CardsOf(seat).size() + gs.PlayedCardsOf(seat).size(), 3u) << where;
  }
}

// Plays one match to its end. Returns false (after recording failures) when it stops early.
bool PlayMatch(uint64_t seed, Totals& totals) {
  SeededRandom random(seed);
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  gs.playerFirst = seed % 2 == 0 ? P1 : P2;
  const int32_t maxScore = seed % 3 == 0 ? 15 : 30;
  gs.MatchInitialization(0, maxScore, static_cast<int32_t>(seed % 2), 120, random);
  gs.ResetHand(random);  // the table deals again when it opens
  GameData prev = gs;
  RecordingHost host(gs);
  const std::string matchName = "seed " + std::to_string(seed);

  for (int hand = 0; hand < 200; ++hand) {
    ++totals.hands;
    size_t played1 = 0;
    size_t played2 = 0;
    int32_t round = 1;
    int moves = 0;
    while (gs.gameOnCourse) {
      const std::string where =
          matchName + " hand " + std::to_string(hand) + " move " + std::to_string(moves);
      if (++moves > 60) {
        ADD_FAILURE() << "the hand does not end: " << where;
        return false;
      }
      // Exactly one seat may act, and a seat to play has a card to play.
      if ((gs.playerPlay == NOBODY) == (gs.playerMustAnswer == NOBODY)) {
        ADD_FAILURE() << "playerPlay " << Constants::Truco::ToInt(gs.playerPlay)
                      << " playerMustAnswer " << Constants::Truco::ToInt(gs.playerMustAnswer)
                      << ": " << where;
        return false;
      }
      if (gs.playerPlay != NOBODY && gs.CardsOf(gs.playerPlay).empty()) {
        ADD_FAILURE() << "the seat to play has no card: " << where;
        return false;
      }
      Player seat = NOBODY;
      std::vector<Move> moveList = LegalMoves(gs, seat);
      if (moveList.empty()) {
        ADD_FAILURE() << "no legal move: " << where;
        return false;
      }
      const GameData before = gs;
      const int roll = random.Range(0, 1000);
      std::string what;
      if (roll < 8) {
        what = "time-out";
        ++totals.timeOuts;
        Rules::TimeOut(gs, seat);
      } else if (roll < 10 && gs.matchOnCourse) {
        what = "leaves";
        ++totals.departures;
        Rules::LeavedHand(gs, seat);
      } else {
        // A flor is sung half the time it may be: it is dealt rarely.
        const auto flor = std::find_if(moveList.begin(), moveList.end(),
                                       [](const Move& m) { return m.what == "flor"; });
        const Move& move =
            flor != moveList.end() && random.Range(0, 2) == 0
                ? *flor
                : moveList[static_cast<size_t>(random.Range(0, static_cast<int>(moveList.size())))];
        what = move.what;
        move.apply(gs);
      }
      ++totals.moves;
      const std::string done = where + " (" + what + ")";
      if (gs.SameValues(before)) {
        ADD_FAILURE() << "a legal move changed nothing: " << done;
        return false;
      }
      ExpectCardsInPlace(gs, done);
      if (gs.envidoWinner != before.envidoWinner && EnvidoWasAccepted(gs)) {
        ++totals.envidosAccepted;
      }
      if (gs.florWinner != before.florWinner) ++totals.floresDecided;

      // A flor won outright is re-evaluated later with no copy after it: the table's previous
      // state catches up on the next action.
      const bool florWonOutright = gs.florWinner != before.florWinner &&
                                   (gs.player1FlorPoints == 0 || gs.player2FlorPoints == 0);
      GameFlowHandler(gs, prev, host);
      host.runner.AdvanceBy(6);  // every delay of the flow step has run

      ExpectCardsInPlace(gs, done);
      EXPECT_GE(gs.player1PlayedCards.size(), played1) << done;
      EXPECT_GE(gs.player2PlayedCards.size(), played2) << done;
      EXPECT_GE(gs.round, round) << done;
      EXPECT_LE(gs.round, 3) << done;
      // Scores only grow, but for the cap at the target; a finished match stays finished.
      for (Player each : {P1, P2}) {
        EXPECT_TRUE(gs.ScoreOf(each) >= before.ScoreOf(each) || gs.ScoreOf(each) == gs.maxScore)
            << done;
      }
      EXPECT_TRUE(gs.matchOnCourse || !before.matchOnCourse || Rules::MatchDecided(gs)) << done;
      if (!before.matchOnCourse) {
        EXPECT_FALSE(gs.matchOnCourse) << done;
      }
      if (!gs.matchOnCourse) {  // the winner check that ended it has capped the scores
        EXPECT_LE(std::max(gs.player1Score, gs.player2Score), gs.maxScore) << done;
      }
      if (!gs.gameOnCourse) {
        EXPECT_EQ(gs.playerPlay, NOBODY) << done;
        EXPECT_EQ(gs.playerMustAnswer, NOBODY) << done;
      }
      played1 = gs.player1PlayedCards.size();
      played2 = gs.player2PlayedCards.size();
      round = gs.round;
      if (florWonOutright) {
        EXPECT_EQ(prev.florWinner, gs.florWinner) << done;
        prev = gs;
      }
      EXPECT_TRUE(prev.SameValues(gs)) << "prevGameState is not in step: " << done;
      EXPECT_EQ(host.runner.PendingCount(), 0u) << done;

      GameData received;
      received.SetTrucoDeck(PlayDeck());
      EXPECT_TRUE(GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(gs), received));
      EXPECT_TRUE(received.SameValues(gs)) << "snapshot round trip: " << done;
      if (::testing::Test::HasFailure()) return false;
    }

    // The hand is over and the winner check has run.
    const std::string where = matchName + " after hand " + std::to_string(hand);
    EXPECT_NE(gs.handWinner, NOBODY) << where;
    EXPECT_LE(gs.player1Score, gs.maxScore) << where;
    EXPECT_LE(gs.player2Score, gs.maxScore) << where;
    const int atTarget =
        (gs.player1Score == gs.maxScore ? 1 : 0) + (gs.player2Score == gs.maxScore ? 1 : 0);
    if (!gs.matchOnCourse) {
      EXPECT_EQ(atTarget, 1) << where;
      return !::testing::Test::HasFailure();
    }
    EXPECT_EQ(atTarget, 0) << where;
    if (::testing::Test::HasFailure()) return false;
    const Player mano = gs.playerFirst;
    gs.ResetHand(random);
    EXPECT_EQ(gs.playerFirst, Constants::Truco::Opponent(mano)) << where;
    if (gs.florIsActive && random.Range(0, 8) == 0) DealTwoFlores(gs, random);
    prev = gs;  // the table screen opens on the new hand
  }
  ADD_FAILURE() << "the match does not end: " << matchName;
  return false;
}

TEST(RandomPlayout, MatchesEndWithOneWinnerAndTheStateStaysWhole) {
  Totals totals;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    if (!PlayMatch(seed, totals)) break;
  }
  // The chooser reaches every kind of move (guards against a chooser that only plays cards).
  EXPECT_GT(totals.hands, 2500);
  EXPECT_GT(totals.timeOuts, 50);
  EXPECT_GT(totals.departures, 10);
  EXPECT_GT(totals.envidosAccepted, 100);
  EXPECT_GT(totals.floresDecided, 100);
  RecordProperty("hands", totals.hands);
  RecordProperty("moves", totals.moves);
  RecordProperty("timeOuts", totals.timeOuts);
  RecordProperty("departures", totals.departures);
  RecordProperty("envidosAccepted", totals.envidosAccepted);
  RecordProperty("floresDecided", totals.floresDecided);
}

}  // namespace
}  // namespace truco::test
