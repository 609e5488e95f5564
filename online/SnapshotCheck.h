// Checks on the states a device receives from the other device of an online match. Each device
// applies its own player's moves and sends the whole match state; the receiver does not take
// it on trust. A change is accepted only when the receiver's engine reaches exactly that state
// from its own state with one move the sending seat was allowed (a card it held, a call or
// answer open to it, its time-out, its departure, or a press that made no move), followed by
// the immediate part of the flow step (what the sender's flow step does before it sends). The
// master's first state of a hand must be a well-formed new deal of the same match.
//
// Pure functions over the engine: no runtime, no network.
#pragma once

#include <string>
#include <vector>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/LegalActions.h"

namespace truco::online {

struct SnapshotVerdict {
  bool accepted = false;
  std::string reason;  // why it was refused, in Spanish for the log; empty when accepted
  explicit operator bool() const { return accepted; }
};

// One move a seat's device may have made before sending its state.
struct PeerMove {
  enum class Kind { ACTION, TIME_OUT, DEPARTURE, NOTHING };
  Kind kind = Kind::NOTHING;
  Action action = Action::Mazo();  // for ACTION
};

// Every move open to `seat` in `gs`: its legal actions, its time-out while it is to play or to
// answer, its departure while the hand is in course, and the press that changes nothing.
std::vector<PeerMove> MovesOpenTo(const GameData& gs, Constants::Truco::Player seat);

// The state `seat`'s device sends after making `move` on `before`: the move by the rules, then
// the flow step up to the moment it shares the state (the online evaluation when nothing was
// decided; otherwise nobody to play or answer until the delayed follow-up).
GameData StateSharedAfter(const GameData& before, Constants::Truco::Player seat,
                          const PeerMove& move);

// A change received from the device of `sender`, checked against the receiver's own state.
SnapshotVerdict CheckReceivedState(const GameData& own, const GameData& received,
                                   Constants::Truco::Player sender);

// The master's first state of a hand, received by the other device. `own` is the receiver's
// state after its own deal of that hand (both devices deal from the same match state, so all
// but the cards must agree): six distinct cards of the deck, three each, nothing played, nothing
// called, the scores and the match settings carried over and the mano passed as the receiver
// passed it (on a match's first hand, when both scores are 0, the mano is the master's to say).
// The names and avatars are each device's own and are not checked; the flor flags may come
// worked out from the cards, or not yet.
SnapshotVerdict CheckFirstState(const GameData& own, const GameData& received);

// The first field (by its wire name) in which two states differ; empty when they agree.
std::string FirstDifferentField(const GameData& a, const GameData& b);

}  // namespace truco::online
