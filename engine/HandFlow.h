// The flow of a hand: the evaluation after every change (who answers, who plays, who won the
// round and the hand) and the decision part of the table's flow step (what follows, after which
// delays). Both table controllers call these and add only their display and, online, sending.
#pragma once

#include <string_view>

#include "engine/GameData.h"
#include "engine/Routine.h"

namespace truco {

struct EvaluationOptions {
  // The online table: a flor call counts as pending only when the match plays with flor.
  bool florStepOnlyWhenActive = false;
  // The online table: the truco points of a finished hand are added once, guarded by the
  // controller's own flag (passed to UpdateGameState), so a repeated evaluation adds nothing.
  bool addTrucoPointsOncePerHand = false;
};

// The evaluation. Starts the match-end check on `routines`. `trucoPointsAdded` is the online
// controller's flag (read and set when addTrucoPointsOncePerHand is on).
void UpdateGameState(GameData& gs, RoutineRunner& routines, const EvaluationOptions& options = {},
                     bool* trucoPointsAdded = nullptr);

// The same evaluation with its match-end check run at once instead of as a routine: for the
// headless playouts, where nothing happens between a zero wait and its end.
void UpdateGameStateNow(GameData& gs);

// The table's flow step with its delays taken out, for headless play (self-play, the search's
// playouts): the same evaluations, credits and winner checks in the order their due times give
// them, all at once. Nobody may act during those delays, so running them at once changes
// nothing but the clock. It keeps the envido and flor winners one step behind itself; Reset it
// when a hand is dealt or a state is loaded.
class DirectFlowStep {
 public:
  void Reset(const GameData& gs) {
    envidoWinnerBefore_ = gs.envidoWinner;
    florWinnerBefore_ = gs.florWinner;
  }
  // Runs after every move.
  void operator()(GameData& gs);

 private:
  Constants::Truco::Player envidoWinnerBefore_ = Constants::Truco::Player::NO_ONE;
  Constants::Truco::Player florWinnerBefore_ = Constants::Truco::Player::NO_ONE;
};

// What a table controller supplies to the flow step.
class FlowHost {
 public:
  virtual ~FlowHost() = default;
  // Where the flow step's routines run (the controller's own runner).
  virtual RoutineRunner& Routines() = 0;
  // Step 1: a played-card count changed; show the played cards again.
  virtual void ShowPlayedCards() {}
  // Step 2: let the table messages speak about the change.
  virtual void SpeakMessages() {}
  // The controller's evaluation (normally a call of UpdateGameState with its options).
  virtual void UpdateGameState() = 0;
  // Refresh of the call and answer buttons.
  virtual void UpdatePanelButtons() {}
  // Online: send the state to the other device (called after the buttons are refreshed and
  // before any delayed follow-up).
  virtual void ShareState() {}
  // Calls the controller's method `method` ("UpdateGameState", "UpdatePanelButtons") after
  // `seconds` of game time.
  virtual void Invoke(std::string_view method, float seconds) = 0;
};

// The flow step after an action: compares the live state with `prev` (one step behind), runs
// the evaluation now or schedules it after the envido or flor result has been shown, starts the
// delayed point routines and keeps `prev` in step.
void GameFlowHandler(GameData& gs, GameData& prev, FlowHost& host);

// Whether the envido just decided was accepted (its points are shown, then credited).
bool EnvidoWasAccepted(const GameData& gs);

}  // namespace truco
