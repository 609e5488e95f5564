// Random playouts: seeded matches played to the end through the rules and the flow step, with a
// move chooser built from the ladders, checking the state's invariants after every move.
//
// Two depths: a few hundred matches with every check and a snapshot round trip after every
// move, and ten thousand matches that check only that every state the table would send (at the
// flow step's send and after its delayed follow-up) keeps the invariants the snapshot reader
// enforces. The moves are plain values and failure texts are built only on failure, so the
// long run stays fast under the sanitizers too.
#include <algorithm>
#include <string>
#include <vector>

#include "online/GameDataSerializer.h"
#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

using Constants::Truco::IsFlorWaiting;
using Constants::Truco::IsTrucoWaiting;

// One action of a seat, as the table's buttons, the card drop, the clock or a departure apply it.
enum class Act { PlayCard, Quiero, NoQuiero, Raise, Envido, Flor, Mazo };
struct Move {
  Act act;
  int32_t value = 0;  // the card's index in hand, or the envido or flor state asked for
};

void Apply(GameData& gs, Player who, Move move) {
  switch (move.act) {
    case Act::PlayCard: {
      const auto index = static_cast<size_t>(move.value);
      const Card* card = gs.CardsOf(who)[index];
      gs.CardsOf(who).erase_at(index);
      gs.PlayedCardsOf(who).push_back(card);
      break;
    }
    case Act::Quiero:
      Rules::TrucoCallAnswer(gs, who, true);
      break;
    case Act::NoQuiero:
      Rules::TrucoCallAnswer(gs, who, false);
      break;
    case Act::Raise:
      Rules::CallingTruco(gs, who);
      break;
    case Act::Envido:
      Rules::CallEnvido(gs, who, static_cast<EnvidoState>(move.value));
      break;
    case Act::Flor:
      Rules::CallFlor(gs, who, static_cast<FlorState>(move.value));
      break;
    case Act::Mazo:
      Rules::Mazo(gs, who);
      Rules::AddTrucoPoints(gs);
      break;
  }
}

// Short enough to need no allocation: the long run names its moves with these.
const char* ActName(Act act) {
  switch (act) {
    case Act::PlayCard:
      return "play a card";
    case Act::Quiero:
      return "quiero";
    case Act::NoQuiero:
      return "no quiero";
    case Act::Raise:
      return "truco";
    case Act::Envido:
      return "envido";
    case Act::Flor:
      return "flor";
    case Act::Mazo:
      return "mazo";
  }
  return "?";
}

// For failure messages: the move as the state before it shows it.
std::string Describe(const GameData& before, Player who, Move move) {
  switch (move.act) {
    case Act::PlayCard:
      return "play " + before.CardsOf(who)[static_cast<size_t>(move.value)]->name;
    case Act::Quiero:
      return "quiero";
    case Act::NoQuiero:
      return "no quiero";
    case Act::Raise:
      return "truco";
    case Act::Envido:
      return "envido " + std::string(Constants::Truco::Name(static_cast<EnvidoState>(move.value)));
    case Act::Flor:
      return "flor " + std::string(Constants::Truco::Name(static_cast<FlorState>(move.value)));
    case Act::Mazo:
      return "mazo";
  }
  return "?";
}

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

void AddEnvidoCalls(std::vector<Move>& moves) {
  for (EnvidoState call : {EnvidoState::ENVIDO_CANTADO, EnvidoState::REAL_ENVIDO_CANTADO,
                           EnvidoState::FALTA_ENVIDO_CANTADO}) {
    moves.push_back({Act::Envido, Constants::Truco::ToInt(call)});
  }
}

void AddFlorCall(std::vector<Move>& moves) {
  moves.push_back({Act::Flor, Constants::Truco::ToInt(FlorState::FLOR_CANTADO)});
}

// The legal moves of the seat that must act (into `moves`, emptied first); none when nobody may
// act.
void LegalMoves(const GameData& gs, Player& seat, std::vector<Move>& moves) {
  moves.clear();
  seat = gs.playerMustAnswer != NOBODY ? gs.playerMustAnswer : gs.playerPlay;
  if (seat == NOBODY) return;
  const Player who = seat;
  if (gs.playerMustAnswer != NOBODY) {
    if (IsFlorWaiting(gs.florState) && gs.florWinner == NOBODY) {
      for (FlorState answer : FlorAnswers(gs.florState)) {
        moves.push_back({Act::Flor, Constants::Truco::ToInt(answer)});
      }
    } else if (gs.envidoState != EnvidoState::NADA && gs.envidoWinner == NOBODY) {
      for (EnvidoState answer : EnvidoAnswers(gs.envidoState)) {
        moves.push_back({Act::Envido, Constants::Truco::ToInt(answer)});
      }
      if (MaySingFlor(gs, who)) AddFlorCall(moves);
    } else if (IsTrucoWaiting(gs.trucoState)) {
      moves.push_back({Act::Quiero});
      moves.push_back({Act::NoQuiero});
      if (gs.trucoState != TrucoState::VALECUATRO_CANTADO) moves.push_back({Act::Raise});
      if (MayCallEnvido(gs, who)) AddEnvidoCalls(moves);
      if (MaySingFlor(gs, who)) AddFlorCall(moves);
    }
  } else {
    const CardList& hand = gs.CardsOf(who);
    for (size_t i = 0; i < hand.size(); ++i) {
      // Cards are played twice as often as anything else is called.
      for (int weight = 0; weight < 2; ++weight) {
        moves.push_back({Act::PlayCard, static_cast<int32_t>(i)});
      }
    }
    const bool mayRaise =
        gs.whoCalledLastTruco != who &&
        (gs.trucoState == TrucoState::NADA || gs.trucoState == TrucoState::TRUCO_QUERIDO ||
         gs.trucoState == TrucoState::RETRUCO_QUERIDO);
    if (mayRaise) moves.push_back({Act::Raise});
    if (MayCallEnvido(gs, who)) AddEnvidoCalls(moves);
    if (MaySingFlor(gs, who)) AddFlorCall(moves);
    moves.push_back({Act::Mazo});
  }
}

// The table's side of the flow step, as the online table runs it: the methods called by name
// run on the routine runner after their delay, and the state it would send to the other device
// is checked against the snapshot reader's invariants at the moment it is sent.
class PlayoutHost final : public FlowHost {
 public:
  explicit PlayoutHost(GameData& gs) : gs_(gs) {}
  RoutineRunner& Routines() override { return runner; }
  void UpdateGameState() override { truco::UpdateGameState(gs_, runner); }
  void ShareState() override {
    ++sharedStates;
    if (!brokenAtShare) brokenAtShare = gs_.BrokenInvariant();
  }
  void Invoke(std::string_view method, float seconds) override {
    if (method == "UpdateGameState") runner.Invoke([this] { UpdateGameState(); }, seconds);
  }

  RoutineRunner runner;
  long sharedStates = 0;
  std::optional<std::string> brokenAtShare;

 private:
  GameData& gs_;
};

struct Totals {
  long hands = 0;
  long moves = 0;
  long timeOuts = 0;
  long departures = 0;
  long envidosAccepted = 0;
  long floresDecided = 0;
  long snapshots = 0;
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

template <class Where>
void ExpectCardsInPlace(const GameData& gs, const Where& where) {
  for (Player seat : {P1, P2}) {
    EXPECT_EQ(gs.CardsOf(seat).size() + gs.PlayedCardsOf(seat).size(), 3u) << where();
  }
}

enum class Depth {
  // Every invariant and a snapshot round trip after every move.
  Full,
  // Only the snapshot reader's invariants, on every state sent or settled.
  SnapshotInvariants,
};

// Plays one match to its end. Returns false (after recording failures) when it stops early.
bool PlayMatch(uint64_t seed, Totals& totals, Depth depth) {
  const bool full = depth == Depth::Full;
  SeededRandom random(seed);
  GameData gs;
  gs.SetTrucoDeck(PlayDeck());
  gs.playerFirst = seed % 2 == 0 ? P1 : P2;
  const int32_t maxScore = seed % 3 == 0 ? 15 : 30;
  gs.MatchInitialization(0, maxScore, static_cast<int32_t>(seed % 2), 120, random);
  gs.ResetHand(random);  // the table deals again when it opens
  GameData prev = gs;
  PlayoutHost host(gs);
  std::vector<Move> moveList;
  moveList.reserve(16);

  for (int hand = 0; hand < 200; ++hand) {
    ++totals.hands;
    size_t played1 = 0;
    size_t played2 = 0;
    int32_t round = 1;
    int moves = 0;
    std::string what;  // the move just made, for failure messages
    const auto where = [&] {
      return "seed " + std::to_string(seed) + " hand " + std::to_string(hand) + " move " +
             std::to_string(moves) + " (" + what + ")";
    };
    while (gs.gameOnCourse) {
      what.clear();
      if (++moves > 60) {
        ADD_FAILURE() << "the hand does not end: " << where();
        return false;
      }
      // Exactly one seat may act, and a seat to play has a card to play.
      if ((gs.playerPlay == NOBODY) == (gs.playerMustAnswer == NOBODY)) {
        ADD_FAILURE() << "playerPlay " << Constants::Truco::ToInt(gs.playerPlay)
                      << " playerMustAnswer " << Constants::Truco::ToInt(gs.playerMustAnswer)
                      << ": " << where();
        return false;
      }
      if (gs.playerPlay != NOBODY && gs.CardsOf(gs.playerPlay).empty()) {
        ADD_FAILURE() << "the seat to play has no card: " << where();
        return false;
      }
      Player seat = NOBODY;
      LegalMoves(gs, seat, moveList);
      if (moveList.empty()) {
        ADD_FAILURE() << "no legal move: " << where();
        return false;
      }
      const GameData before = gs;
      const int roll = random.Range(0, 1000);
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
        const auto flor = std::find_if(moveList.begin(), moveList.end(), [](const Move& m) {
          return m.act == Act::Flor && m.value == Constants::Truco::ToInt(FlorState::FLOR_CANTADO);
        });
        const Move move =
            flor != moveList.end() && random.Range(0, 2) == 0
                ? *flor
                : moveList[static_cast<size_t>(random.Range(0, static_cast<int>(moveList.size())))];
        what = full ? Describe(gs, seat, move) : ActName(move.act);
        Apply(gs, seat, move);
      }
      ++totals.moves;
      if (gs.SameValues(before)) {
        ADD_FAILURE() << "a legal move changed nothing: " << where();
        return false;
      }
      if (gs.envidoWinner != before.envidoWinner && EnvidoWasAccepted(gs)) {
        ++totals.envidosAccepted;
      }
      if (gs.florWinner != before.florWinner) ++totals.floresDecided;

      // A flor won outright is re-evaluated later with no copy after it: the table's previous
      // state catches up on the next action.
      const bool florWonOutright = gs.florWinner != before.florWinner &&
                                   (gs.player1FlorPoints == 0 || gs.player2FlorPoints == 0);
      if (full) ExpectCardsInPlace(gs, where);
      GameFlowHandler(gs, prev, host);
      host.runner.AdvanceBy(6);  // every delay of the flow step has run

      // The state sent by the flow step, and the state after its follow-up, as a snapshot
      // reader would judge them.
      ++totals.snapshots;
      if (host.brokenAtShare) {
        ADD_FAILURE() << "a state sent would be refused: " << *host.brokenAtShare << ": "
                      << where();
        return false;
      }
      if (const auto broken = gs.BrokenInvariant()) {
        ADD_FAILURE() << "a state reached would be refused: " << *broken << ": " << where();
        return false;
      }
      if (florWonOutright) {
        if (full) {
          EXPECT_EQ(prev.florWinner, gs.florWinner) << where();
        }
        prev = gs;
      }
      if (!full) continue;

      ExpectCardsInPlace(gs, where);
      EXPECT_GE(gs.player1PlayedCards.size(), played1) << where();
      EXPECT_GE(gs.player2PlayedCards.size(), played2) << where();
      EXPECT_GE(gs.round, round) << where();
      EXPECT_LE(gs.round, 3) << where();
      // Scores only grow, but for the cap at the target; a finished match stays finished.
      for (Player each : {P1, P2}) {
        EXPECT_TRUE(gs.ScoreOf(each) >= before.ScoreOf(each) || gs.ScoreOf(each) == gs.maxScore)
            << where();
      }
      EXPECT_TRUE(gs.matchOnCourse || !before.matchOnCourse || Rules::MatchDecided(gs)) << where();
      if (!before.matchOnCourse) {
        EXPECT_FALSE(gs.matchOnCourse) << where();
      }
      if (!gs.matchOnCourse) {  // the winner check that ended it has capped the scores
        EXPECT_LE(std::max(gs.player1Score, gs.player2Score), gs.maxScore) << where();
      }
      if (!gs.gameOnCourse) {
        EXPECT_EQ(gs.playerPlay, NOBODY) << where();
        EXPECT_EQ(gs.playerMustAnswer, NOBODY) << where();
      }
      played1 = gs.player1PlayedCards.size();
      played2 = gs.player2PlayedCards.size();
      round = gs.round;
      EXPECT_TRUE(prev.SameValues(gs)) << "prevGameState is not in step: " << where();
      EXPECT_EQ(host.runner.PendingCount(), 0u) << where();

      GameData received;
      received.SetTrucoDeck(PlayDeck());
      EXPECT_TRUE(GameDataSerializer::DeSerialize(GameDataSerializer::Serialize(gs), received))
          << where();
      EXPECT_TRUE(received.SameValues(gs)) << "snapshot round trip: " << where();
      if (::testing::Test::HasFailure()) return false;
    }

    // The hand is over and the winner check has run.
    const auto after = [&] {
      return "seed " + std::to_string(seed) + " after hand " + std::to_string(hand);
    };
    EXPECT_NE(gs.handWinner, NOBODY) << after();
    EXPECT_LE(gs.player1Score, gs.maxScore) << after();
    EXPECT_LE(gs.player2Score, gs.maxScore) << after();
    const int atTarget =
        (gs.player1Score == gs.maxScore ? 1 : 0) + (gs.player2Score == gs.maxScore ? 1 : 0);
    if (!gs.matchOnCourse) {
      EXPECT_EQ(atTarget, 1) << after();
      return !::testing::Test::HasFailure();
    }
    EXPECT_EQ(atTarget, 0) << after();
    if (::testing::Test::HasFailure()) return false;
    const Player mano = gs.playerFirst;
    gs.ResetHand(random);
    EXPECT_EQ(gs.playerFirst, Constants::Truco::Opponent(mano)) << after();
    if (gs.florIsActive && random.Range(0, 8) == 0) DealTwoFlores(gs, random);
    prev = gs;  // the table screen opens on the new hand
  }
  ADD_FAILURE() << "the match does not end: seed " << seed;
  return false;
}

TEST(RandomPlayout, MatchesEndWithOneWinnerAndTheStateStaysWhole) {
  Totals totals;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    if (!PlayMatch(seed, totals, Depth::Full)) break;
  }
  // The chooser reaches every kind of move (guards against a chooser that only plays cards).
  EXPECT_GT(totals.hands, 2500);
  EXPECT_GT(totals.timeOuts, 50);
  EXPECT_GT(totals.departures, 10);
  EXPECT_GT(totals.envidosAccepted, 100);
  EXPECT_GT(totals.floresDecided, 100);
  RecordProperty("hands", std::to_string(totals.hands));
  RecordProperty("moves", std::to_string(totals.moves));
  RecordProperty("timeOuts", std::to_string(totals.timeOuts));
  RecordProperty("departures", std::to_string(totals.departures));
  RecordProperty("envidosAccepted", std::to_string(totals.envidosAccepted));
  RecordProperty("floresDecided", std::to_string(totals.floresDecided));
}

// Every state that ten thousand matches send or settle on is one the snapshot reader accepts:
// the refusal of impossible states never refuses the game's own.
TEST(RandomPlayout, EverySnapshotOfTenThousandMatchesIsAccepted) {
  Totals totals;
  for (uint64_t seed = 401; seed <= 10400; ++seed) {
    if (!PlayMatch(seed, totals, Depth::SnapshotInvariants)) break;
  }
  EXPECT_GT(totals.hands, 60000);
  EXPECT_GT(totals.floresDecided, 2500);
  RecordProperty("hands", std::to_string(totals.hands));
  RecordProperty("snapshots", std::to_string(totals.snapshots));
}

}  // namespace
}  // namespace truco::test
