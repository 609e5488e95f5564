// The moves a seat may make now: what the table's buttons and card drag offer that seat, each
// one a move the rules accept. Self-play, property tests, stronger opponents and peer checks
// enumerate them here and apply them with ApplyAction.
//
// Time-outs and departures are not moves: the table applies them on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Card.h"
#include "engine/Constants.h"
#include "engine/GameData.h"

namespace truco {

struct Action {
  enum class Kind : uint8_t {
    PLAY_CARD,     // drop `card` from the hand onto the table
    CALL_TRUCO,    // the next step of the truco ladder (truco, retruco or vale cuatro)
    ANSWER_TRUCO,  // quiero (`accept`) or no quiero to a pending truco-ladder call
    CALL_ENVIDO,   // a call or answer of the envido ladder: `envido` is the state asked for
    CALL_FLOR,     // a call or answer of the flor ladder: `flor` is the state asked for
    MAZO,          // give up the hand
  };

  // No default member values: lists of actions are built often and must not be cleared first.
  // Make actions with the factories below (they set every field). The pointer first and the
  // two one-byte fields last: 24 bytes, filled with three stores.
  const Card* card;
  Constants::Truco::EnvidoState envido;
  Constants::Truco::FlorState flor;
  Kind kind;
  bool accept;

  static Action Make(Kind kind, const Card* card = nullptr, bool accept = false,
                     Constants::Truco::EnvidoState envido = Constants::Truco::EnvidoState::NADA,
                     Constants::Truco::FlorState flor = Constants::Truco::FlorState::NADA) {
    Action action;
    action.kind = kind;
    action.card = card;
    action.accept = accept;
    action.envido = envido;
    action.flor = flor;
    return action;
  }
  static Action Play(const Card* card) { return Make(Kind::PLAY_CARD, card); }
  static Action Truco() { return Make(Kind::CALL_TRUCO); }
  static Action AnswerTruco(bool accept) { return Make(Kind::ANSWER_TRUCO, nullptr, accept); }
  static Action Envido(Constants::Truco::EnvidoState state) {
    return Make(Kind::CALL_ENVIDO, nullptr, false, state);
  }
  static Action Flor(Constants::Truco::FlorState state) {
    return Make(Kind::CALL_FLOR, nullptr, false, Constants::Truco::EnvidoState::NADA, state);
  }
  static Action Mazo() { return Make(Kind::MAZO); }

  friend bool operator==(const Action&, const Action&) = default;
};

// A short list of actions (a seat never has more than a few at once).
class ActionList {
 public:
  static constexpr size_t kCapacity = 16;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Action& operator[](size_t index) const { return actions_[index]; }
  const Action* begin() const { return actions_.data(); }
  const Action* end() const { return actions_.data() + size_; }
  void push_back(const Action& action) {
    if (size_ < kCapacity) actions_[size_++] = action;
  }
  bool contains(const Action& action) const;

 private:
  std::array<Action, kCapacity> actions_;  // only the first size_ are set
  size_t size_ = 0;
};

// Every move that `seat` may make in `gs` now, in a fixed order: cards in hand order, the truco
// ladder, its answers, the envido ladder, the flor ladder, mazo. Empty while the hand or the
// match is over, and for the seat that is neither to play nor to answer.
ActionList LegalActions(const GameData& gs, Constants::Truco::Player seat);

// Applies one move for `seat` the way the table does (the rule call, or for a card the move
// from hand to table; for mazo also the hand's points). The caller then runs the flow step.
// Returns false when the action names a card that is not in the seat's hand.
bool ApplyAction(GameData& gs, Constants::Truco::Player seat, const Action& action);

// --- The ladders behind the table's buttons -------------------------------------------------
// What each call and answer button makes of the state it is pressed in. The table's buttons
// and LegalActions both read them, so each ladder is written once.

// The truco-ladder step a call from `state` makes (truco, retruco or vale cuatro); NADA when
// the ladder has no step left (a refused truco, vale cuatro called or accepted).
Constants::Truco::TrucoState NextTrucoCall(Constants::Truco::TrucoState state);

// Whether `seat` may call the next truco step: it did not make the last call and a step is left.
bool MayCallTruco(const GameData& gs, Constants::Truco::Player seat);

// What quiero (`accept`) or no quiero makes of the pending call: a pending flor first, then a
// pending envido, else the truco-ladder answer. nullopt when the flor or envido in course is
// not waiting for an answer (the press changes nothing).
std::optional<Action> AnswerAction(const GameData& gs, bool accept);

// What the envido panel's three call buttons make for `seat`: envido (flor), real envido
// (contraflor) and falta envido (skipping the flor). Each makes nothing once a flor or envido is
// decided or the truco went beyond its first call; while a flor is sung they carry its answers.
struct EnvidoPanelActions {
  std::optional<Action> envido, realEnvido, faltaEnvido;
};
EnvidoPanelActions EnvidoPanelActionsFor(const GameData& gs, Constants::Truco::Player seat);

// Which of the three the open panel makes usable while the envido may still be sung, by the
// envido called so far (an answered envido leaves them all off).
struct EnvidoPanelUsable {
  bool envido = false, realEnvido = false, faltaEnvido = false;
};
EnvidoPanelUsable EnvidoPanelUsableFor(Constants::Truco::EnvidoState state);

// A short readable name: "PLAY 7_espada", "TRUCO", "QUIERO TRUCO", "ENVIDO ENVIDO_CANTADO",
// "FLOR FLOR_CANTADO", "MAZO".
std::string ActionName(const Action& action);

}  // namespace truco
