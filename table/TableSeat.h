// Who acts for a seat of the table, and the loop a seat hands its moves to. The loop (the table
// controller) deals, times and stages the hand once for every kind of match; a seat is a small
// object that decides for one chair: the local player's presses, the computer, a remote device.
#pragma once

#include <optional>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/LegalActions.h"

namespace truco::table {

// What a seat hands its moves to.
class TableLoop {
 public:
  using Player = Constants::Truco::Player;
  virtual ~TableLoop() = default;

  // The live match state and the copy one flow step behind it.
  virtual GameData& State() = 0;
  virtual const GameData& PreviousState() const = 0;

  // A move of `seat` made through the table's controls: the loop applies it by the rules and
  // runs the flow step (nullopt: the press made no move; the flow step still runs).
  virtual void SeatMove(Player seat, const std::optional<Action>& move) = 0;
  // `seat` has already changed the state with its own rule calls (the computer opponent): the
  // loop runs the flow step.
  virtual void SeatMoved(Player seat) = 0;
  // `seat` let its time to act run out.
  virtual void SeatTimedOut(Player seat) = 0;
};

// One chair at the table.
class TableSeat {
 public:
  using Player = Constants::Truco::Player;
  virtual ~TableSeat() = default;

  // Called on every physics step of a hand in course while `seat` is to play or to answer,
  // `turnSeconds` into its turn (the clock restarts whenever the seat to play or the seat to
  // answer changes). A seat that acts now hands its move to `loop`.
  virtual void OnTurn(TableLoop& loop, Player seat, float turnSeconds) = 0;
};

// The local player: its moves come from the table's buttons and the card drag, so on its turn
// it only watches the clock, and hands in the time-out once `maxTimeToPlay` has passed.
class LocalSeat final : public TableSeat {
 public:
  float maxTimeToPlay = 30;
  void OnTurn(TableLoop& loop, Player seat, float turnSeconds) override {
    if (turnSeconds > maxTimeToPlay) loop.SeatTimedOut(seat);
  }
};

}  // namespace truco::table
