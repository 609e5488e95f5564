// Sections: the moves open to a seat; the state a device shares; field differences; the two
// checks.
#include "online/SnapshotCheck.h"

#include <functional>
#include <optional>
#include <utility>

#include "engine/HandFlow.h"
#include "engine/Routine.h"
#include "engine/Rules.h"

namespace truco::online {

using Constants::Truco::Player;

// --- The moves open to a seat -------------------------------------------------------------------

std::vector<PeerMove> MovesOpenTo(const GameData& gs, Player seat) {
  std::vector<PeerMove> moves;
  moves.push_back({PeerMove::Kind::NOTHING, Action::Mazo()});
  for (const Action& action : LegalActions(gs, seat)) {
    moves.push_back({PeerMove::Kind::ACTION, action});
  }
  const bool toAct = gs.playerPlay == seat || gs.playerMustAnswer == seat;
  if (gs.matchOnCourse && gs.gameOnCourse && toAct) {
    moves.push_back({PeerMove::Kind::TIME_OUT, Action::Mazo()});
  }
  if (gs.matchOnCourse && gs.gameOnCourse) {
    moves.push_back({PeerMove::Kind::DEPARTURE, Action::Mazo()});
  }
  return moves;
}

// --- The state a device shares ------------------------------------------------------------------

namespace {

// The online controller's flow host, stopped where it shares the state: the delayed follow-up
// (points, re-evaluation, the match-end check) is scheduled on a runner that never runs.
class SharingHost final : public FlowHost {
 public:
  SharingHost(GameData& gs, bool trucoPointsAdded) : gs_(gs), trucoPointsAdded_(trucoPointsAdded) {}
  RoutineRunner& Routines() override { return runner_; }
  void UpdateGameState() override {
    EvaluationOptions options;
    options.florStepOnlyWhenActive = true;
    options.addTrucoPointsOncePerHand = true;
    truco::UpdateGameState(gs_, runner_, options, &trucoPointsAdded_);
  }
  void ShareState() override {
    if (!shared_) shared_ = gs_;
  }
  void Invoke(std::string_view, float) override {}
  const GameData& Shared() const { return shared_ ? *shared_ : gs_; }

 private:
  GameData& gs_;
  bool trucoPointsAdded_;
  std::optional<GameData> shared_;
  RoutineRunner runner_;  // last member: its routines end before the states they refer to
};

}  // namespace

GameData StateSharedAfter(const GameData& before, Player seat, const PeerMove& move) {
  GameData gs = before;
  GameData prev = before;
  switch (move.kind) {
    case PeerMove::Kind::ACTION:
      ApplyAction(gs, seat, move.action);
      break;
    case PeerMove::Kind::TIME_OUT:
      Rules::TimeOut(gs, seat);
      break;
    case PeerMove::Kind::DEPARTURE:
      Rules::LeavedHand(gs, seat);
      break;
    case PeerMove::Kind::NOTHING:
      break;
  }
  // The truco points of a hand are added once: already so when the hand was over before.
  GameData shared;
  {
    SharingHost host(gs, /*trucoPointsAdded=*/!before.gameOnCourse);
    GameFlowHandler(gs, prev, host);
    shared = host.Shared();
  }
  return shared;
}

// --- Field differences --------------------------------------------------------------------------

std::string FirstDifferentField(const GameData& a, const GameData& b) {
  using Same = std::function<bool(const GameData&, const GameData&)>;
#define TRUCO_FIELD(name)                                                        \
  {                                                                              \
#name, [](const GameData& x, const GameData& y) { return x.name == y.name; } \
  }
  static const std::pair<const char*, Same> kFields[] = {
      TRUCO_FIELD(gameID),
      TRUCO_FIELD(player1Name),
      TRUCO_FIELD(player2Name),
      TRUCO_FIELD(player1AvatarIndx),
      TRUCO_FIELD(player2AvatarIndx),
      TRUCO_FIELD(florIsActive),
      TRUCO_FIELD(matchOnCourse),
      TRUCO_FIELD(gameOnCourse),
      TRUCO_FIELD(player1Score),
      TRUCO_FIELD(player2Score),
      TRUCO_FIELD(maxScore),
      TRUCO_FIELD(maxTimeToPlay),
      TRUCO_FIELD(playerFirst),
      TRUCO_FIELD(playerPlay),
      TRUCO_FIELD(playerMustAnswer),
      TRUCO_FIELD(player1Cards),
      TRUCO_FIELD(player1PlayedCards),
      TRUCO_FIELD(player1EnvidoPoints),
      TRUCO_FIELD(player1Flor),
      TRUCO_FIELD(player1FlorPoints),
      TRUCO_FIELD(player2Cards),
      TRUCO_FIELD(player2PlayedCards),
      TRUCO_FIELD(player2EnvidoPoints),
      TRUCO_FIELD(player2Flor),
      TRUCO_FIELD(player2FlorPoints),
      TRUCO_FIELD(round),
      TRUCO_FIELD(trucoState),
      TRUCO_FIELD(whoCalledLastTruco),
      TRUCO_FIELD(envidoState),
      TRUCO_FIELD(whoCalledLastEnvido),
      TRUCO_FIELD(envidoWinner),
      TRUCO_FIELD(envidoWinnedPoints),
      TRUCO_FIELD(florState),
      TRUCO_FIELD(whoCalledLastFlor),
      TRUCO_FIELD(florWinner),
      TRUCO_FIELD(florWinnedPoints),
      TRUCO_FIELD(handWinner),
  };
#undef TRUCO_FIELD
  for (const auto& [name, same] : kFields) {
    if (!same(a, b)) return name;
  }
  return {};
}

// --- The two checks ---------------------------------------------------------------------------

namespace {

bool InDeck(const Deck& deck, const Card* card) {
  return card != nullptr && !deck.deck.empty() && card >= &deck.deck.front() &&
         card <= &deck.deck.back();
}

std::string SeatName(Player seat) {
  return seat == Player::PLAYER_1 ? "1" : "2";
}

}  // namespace

SnapshotVerdict CheckReceivedState(const GameData& own, const GameData& received, Player sender) {
  if (sender != Player::PLAYER_1 && sender != Player::PLAYER_2) {
    return {false, "el estado llegó de un asiento desconocido"};
  }
  std::string closest;
  for (const PeerMove& move : MovesOpenTo(own, sender)) {
    const GameData expected = StateSharedAfter(own, sender, move);
    if (expected.SameValues(received)) return {true, {}};
    if (closest.empty() && move.kind == PeerMove::Kind::NOTHING) {
      closest = FirstDifferentField(expected, received);
    }
  }
  return {false, "ninguna jugada permitida al jugador " + SeatName(sender) +
                     " lleva a este estado (primer campo distinto: " + closest + ")"};
}

SnapshotVerdict CheckFirstState(const GameData& own, const GameData& received) {
  const std::shared_ptr<const Deck>& deck = own.trucoDeck();
  // Step 1. Six distinct cards of the deck, three each, nothing played.
  if (received.player1Cards.size() != 3 || received.player2Cards.size() != 3) {
    return {false, "el reparto no da tres cartas a cada jugador"};
  }
  if (!received.player1PlayedCards.empty() || !received.player2PlayedCards.empty()) {
    return {false, "el reparto trae cartas jugadas"};
  }
  std::vector<const Card*> dealt;
  for (const CardList* hand : {&received.player1Cards, &received.player2Cards}) {
    for (const Card* card : *hand) {
      if (card == nullptr || (deck && !InDeck(*deck, card))) {
        return {false, "el reparto trae una carta que no es del mazo"};
      }
      for (const Card* earlier : dealt) {
        if (earlier == card) return {false, "el reparto repite la carta " + card->name};
      }
      dealt.push_back(card);
    }
  }
  // Step 2. Everything else is the receiver's own new hand: the scores, the settings, the mano
  // and a hand with nothing called.
  GameData expected = own;
  expected.player1Cards = received.player1Cards;
  expected.player2Cards = received.player2Cards;
  expected.player1Name = received.player1Name;
  expected.player2Name = received.player2Name;
  expected.player1AvatarIndx = received.player1AvatarIndx;
  expected.player2AvatarIndx = received.player2AvatarIndx;
  // The flor flags follow from the cards: the master may have worked them out already.
  if (!received.player1Flor || received.player1Flor == Rules::Flor(received.player1Cards.span())) {
    expected.player1Flor = received.player1Flor;
  }
  if (!received.player2Flor || received.player2Flor == Rules::Flor(received.player2Cards.span())) {
    expected.player2Flor = received.player2Flor;
  }
  const bool firstHandOfMatch = own.player1Score == 0 && own.player2Score == 0;
  // A tournament's game is opened with the backend by the master, whose first state of the
  // match brings its id to a device that has none yet.
  if (firstHandOfMatch && own.gameID == 0) expected.gameID = received.gameID;
  if (firstHandOfMatch && received.playerFirst != Player::NO_ONE) {
    expected.playerFirst = received.playerFirst;
    expected.playerPlay = received.playerFirst;
  }
  if (!expected.SameValues(received)) {
    return {false, "el reparto no continúa la partida (primer campo distinto: " +
                       FirstDifferentField(expected, received) + ")"};
  }
  return {true, {}};
}

}  // namespace truco::online
