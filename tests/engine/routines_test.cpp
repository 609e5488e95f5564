// The routine runner (order, frames, conditions, stopping, failures) and the delayed point
// routines with the end of the match.
#include <stdexcept>

#include "tests/engine/test_support.h"

namespace truco::test {
namespace {

// --- RoutineRunner ----------------------------------------------------------------------------

Routine Note(std::vector<std::string>& out, std::string name, double wait) {
  // The name is taken by value so that the coroutine frame owns it across the wait. The vector is
  // held by reference and has to outlive the routine.
  co_await WaitSeconds{wait};
  out.push_back(std::move(name));
}

// Due time decides first, so 3.4 runs before and 3.501 after everything due at 3.5. Ties are
// broken by the order of scheduling, and that order is shared by routines and plain delayed calls:
// "call" was registered between "credit" and "check" and has to run between them.
TEST(RoutineRunner, WorkDueAtTheSameTimeRunsInTheOrderItWasScheduled) {
  RoutineRunner runner;
  std::vector<std::string> order;
  runner.Start(Note(order, "credit", 3.5));
  runner.Invoke([&] { order.push_back("call"); }, 3.5);
  runner.Start(Note(order, "check", 3.5));
  runner.Start(Note(order, "later", 3.501));
  runner.Start(Note(order, "earlier", 3.4));
  runner.AdvanceBy(1);
  // Scheduled later, due at the same 3.5 s: after the others.
  runner.Start(Note(order, "from 1 s", 2.5));
  runner.AdvanceBy(5);
  EXPECT_EQ(order,
            (std::vector<std::string>{"earlier", "credit", "call", "check", "from 1 s", "later"}));
}

// The routines are started in the reverse of their due order, so a runner that resumed them by
// start order would fail. The second tick jumps from 0.02 to 10.02, past both due times at once.
TEST(RoutineRunner, OneLongFrameRunsWhatFellDueInDueTimeOrder) {
  RoutineRunner runner;
  std::vector<std::string> order;
  runner.Start(Note(order, "5 s", 5));
  runner.Start(Note(order, "3.5 s", 3.5));
  runner.Tick(0.02);
  EXPECT_TRUE(order.empty());
  runner.Tick(10);
  EXPECT_EQ(order, (std::vector<std::string>{"3.5 s", "5 s"}));
  EXPECT_DOUBLE_EQ(runner.Now(), 10.02);
}

TEST(RoutineRunner, FrameStepsReachTheirDueTimeExactly) {
  RoutineRunner runner;
  std::vector<std::string> order;
  // 3.5f has an exact binary value, so widening it to double adds no error; what the test strains
  // is the sum of many 0.02 steps, which has no exact binary form. After 174 steps the clock
  // stands at 3.48 and nothing may run yet; rounding must not push the resume to step 176.
  runner.Start(Note(order, "3.5 s", 3.5f));
  for (int step = 0; step < 174; ++step) runner.Tick(0.02);
  EXPECT_TRUE(order.empty());
  runner.Tick(0.02);  // the 175th step of 0.02 s is 3.5 s
  EXPECT_EQ(order.size(), 1u);
}

Routine CountFrames(int& frames, int upTo) {
  for (;;) {
    // The count goes up before the limit is checked, so the first increment belongs to Start and
    // the last one ends the routine without another wait.
    ++frames;
    if (frames == upTo) co_return;
    co_await NextFrame{};
  }
}

// With a limit of 4, Start accounts for the first count and three ticks for the others. The tick
// length plays no part: a tick of 0 is a frame too.
TEST(RoutineRunner, NextFrameResumesOncePerFrame) {
  RoutineRunner runner;
  int frames = 0;
  const auto id = runner.Start(CountFrames(frames, 4));
  EXPECT_EQ(frames, 1);  // runs at once up to its first wait
  EXPECT_TRUE(runner.IsPending(id));
  runner.Tick(0);
  EXPECT_EQ(frames, 2);
  runner.Tick(0.5);
  EXPECT_EQ(frames, 3);
  runner.Tick(0);
  EXPECT_EQ(frames, 4);
  EXPECT_FALSE(runner.IsPending(id));
  // One more frame after the end shows that a finished routine is not resumed again.
  runner.Tick(0);
  EXPECT_EQ(frames, 4);
  // The counter already stands at 4, so the first increment reaches 5 and the routine returns
  // without waiting. Start answers 0 for a routine that has nothing left to wait for, and Stop(0)
  // is refused elsewhere in these tests.
  EXPECT_EQ(runner.Start(CountFrames(frames, 5)), 0u);  // finished before its first wait
}

Routine WaitFor(bool& ready, bool& done) {
  // The predicate captures the flag by reference, so each check reads the test's current value and
  // not the one at the time of the call.
  co_await WaitUntil{[&ready] { return ready; }};
  done = true;
}

TEST(RoutineRunner, WaitUntilChecksOncePerFrame) {
  RoutineRunner runner;
  bool ready = false;
  bool done = false;
  int checks = 0;
  runner.Start(WaitFor(ready, done));
  // The counter is passed as a parameter and not captured by the outer lambda. That closure is a
  // temporary that dies at the end of this statement, while the coroutine frame keeps its
  // parameters for as long as it waits.
  runner.Start(
      [](int& count) -> Routine { co_await WaitUntil{[&count] { return ++count >= 3; }}; }(checks));
  EXPECT_EQ(checks, 1);  // checked when awaited
  // Two frames add two checks to the one made at the await. The third check returns true, which
  // ends this routine while the other one keeps waiting for its flag.
  runner.Tick(0.1);
  runner.Tick(0.1);
  EXPECT_EQ(checks, 3);
  EXPECT_FALSE(done);
  runner.AdvanceBy(60);  // time alone does not satisfy it
  EXPECT_FALSE(done);
  ready = true;
  runner.Tick(0.1);
  EXPECT_TRUE(done);
  EXPECT_EQ(runner.PendingCount(), 0u);
}

// Lives inside a coroutine frame and sets a flag when that frame is destroyed. This lets a test
// see that a stopped routine released its locals although its body did not run to the end.
struct Guard {
  bool* destroyed;
  ~Guard() { *destroyed = true; }
};

// The id is taken by reference because it is not known until Start returns, after the body has run
// to its first wait. Before that wait the routine would still read 0.
Routine StopsItself(RoutineRunner& runner, const RoutineRunner::Id& self,
                    std::vector<std::string>& out, bool& destroyed) {
  Guard guard{&destroyed};
  out.push_back("before");
  co_await WaitSeconds{1};
  // Stop reports success for the routine that is running, yet the frame has to survive until the
  // next co_await: the following line still runs and still uses its locals.
  EXPECT_TRUE(runner.Stop(self));
  out.push_back("after stop");
  co_await WaitSeconds{1};
  out.push_back("never");
}

TEST(RoutineRunner, StopFromInsideARoutineEndsItAtItsNextWait) {
  RoutineRunner runner;
  std::vector<std::string> out;
  bool destroyed = false;
  // Declared apart from the assignment because the call that produces the id also receives a
  // reference to it.
  RoutineRunner::Id id = 0;
  id = runner.Start(StopsItself(runner, id, out, destroyed));
  runner.AdvanceBy(5);
  EXPECT_EQ(out, (std::vector<std::string>{"before", "after stop"}));
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(runner.IsPending(id));
  EXPECT_EQ(runner.PendingCount(), 0u);
}

// The stopping call is due at 1 s, before the routine and the delayed call that are both due at 2
// s. One Stop serves both kinds of work, destroys the waiting frame, and returns false for an id
// that was already stopped.
TEST(RoutineRunner, StopEndsOtherRoutinesAndCancelsDelayedCalls) {
  RoutineRunner runner;
  std::vector<std::string> out;
  bool destroyed = false;
  const auto victim = runner.Start([](std::vector<std::string>& o, bool& d) -> Routine {
    Guard guard{&d};
    co_await WaitSeconds{2};
    o.push_back("victim");
  }(out, destroyed));
  const auto call = runner.Invoke([&] { out.push_back("call"); }, 2);
  runner.Invoke(
      [&] {
        EXPECT_TRUE(runner.Stop(victim));
        EXPECT_TRUE(runner.Stop(call));
      },
      1);
  runner.AdvanceBy(3);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(runner.Stop(victim));
  EXPECT_FALSE(runner.Stop(0));
}

// The exception leaves the body after a wait, so it surfaces while the runner resumes the routine
// and not inside Start.
Routine Throws(std::vector<std::string>& out) {
  out.push_back("thrower starts");
  co_await WaitSeconds{1};
  throw std::runtime_error("falla en rutina");
}

// Three pieces of work fall due at 1 s and the first two throw. The third must still run in the
// same pass, and the one due at 4 s in a later one. Failed work also has to leave the pending
// list.
TEST(RoutineRunner, ReportsAnEscapedExceptionAndGoesOn) {
  RoutineRunner runner;
  std::vector<std::string> errors;
  runner.SetErrorHandler([&](const std::string& message) { errors.push_back(message); });
  std::vector<std::string> out;
  runner.Start(Throws(out));
  runner.Invoke([] { throw std::runtime_error("falla en llamada"); }, 1);
  runner.Start(Note(out, "after", 1));
  runner.Start(Note(out, "much later", 4));
  runner.AdvanceBy(5);
  EXPECT_EQ(errors, (std::vector<std::string>{"falla en rutina", "falla en llamada"}));
  EXPECT_EQ(out, (std::vector<std::string>{"thrower starts", "after", "much later"}));
  EXPECT_EQ(runner.PendingCount(), 0u);
}

// An int carries no message text, so the number of reports is checked and not their wording.
TEST(RoutineRunner, ReportsExceptionsOfAnyTypeAndGoesOn) {
  RoutineRunner runner;
  std::vector<std::string> errors;
  runner.SetErrorHandler([&](const std::string& message) { errors.push_back(message); });
  std::vector<std::string> out;
  runner.Start([]() -> Routine {
    co_await WaitSeconds{1};
    throw 42;
  }());
  runner.Invoke([] { throw 7; }, 1);
  runner.Invoke([&] { out.push_back("after"); }, 1);
  runner.Start(Note(out, "later", 2));
  runner.AdvanceBy(3);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(out, (std::vector<std::string>{"after", "later"}));
  EXPECT_EQ(RoutineRunner::Current(), nullptr);  // nothing is left marked as running
}

TEST(RoutineRunner, AZeroWaitStartedInAFrameResumesOnTheNextFrame) {
  RoutineRunner runner;
  std::vector<std::string> out;
  // The delayed call runs in the first frame and starts a routine that is due at that very moment.
  // Resuming it in the same pass would let a chain of zero waits keep one frame going, so it has
  // to wait for the second tick.
  runner.Invoke([&] { runner.Start(Note(out, "zero", 0)); }, 0);
  runner.Tick(0);
  EXPECT_TRUE(out.empty());
  runner.Tick(0);
  EXPECT_EQ(out, (std::vector<std::string>{"zero"}));
}

TEST(RoutineRunner, EndsWhatItOwnsWhenItGoes) {
  bool destroyed = false;
  std::vector<std::string> out;
  {
    // The runner sits in an inner scope so that it goes first, while the flag and the vector its
    // work refers to are still alive. The waiting frame is destroyed, and the pending call is
    // dropped without being run.
    RoutineRunner runner;
    runner.Start([](std::vector<std::string>& o, bool& d) -> Routine {
      Guard guard{&d};
      co_await WaitSeconds{10};
      o.push_back("never");
    }(out, destroyed));
    runner.Invoke([&] { out.push_back("never either"); }, 1);
  }
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(out.empty());
}

// --- Delayed point routines and match end -----------------------------------------------------

TEST(AddWinnedPoints, ReadTheStateWhenTheWaitEnds) {
  GameData gs = Hand({"7_oro"}, {"4_oro"});
  RoutineRunner runner;
  gs.envidoWinner = P2;
  gs.envidoWinnedPoints = 2;
  // The envido routine starts with its winner and 2 points already set, the flor routine before
  // its winner is known. Neither may copy these values at the start.
  runner.Start(Rules::AddWinnedEnvidoPoints(gs, 3.5f));
  runner.Start(Rules::AddWinnedFlorPoints(gs, 1));
  gs.florWinner = P1;  // decided after the routine started
  gs.florWinnedPoints = 3;
  runner.AdvanceBy(1);
  EXPECT_EQ(gs.player1Score, 3);
  // The amount changes from 2 to 4 while the envido wait is still running. The clock then goes
  // from 1 s to 4 s, past 3.5 s, and seat 2 must receive the 4.
  gs.envidoWinnedPoints = 4;
  runner.AdvanceBy(3);
  EXPECT_EQ(gs.player2Score, 4);
  runner.AdvanceBy(10);
  EXPECT_EQ(gs.player1Score, 3);  // once each
  EXPECT_EQ(gs.player2Score, 4);

  // No winner is named, but the amounts are not zero, so a credit to either seat would show in the
  // sum.
  GameData nobody = Hand({}, {});
  nobody.envidoWinnedPoints = nobody.florWinnedPoints = 5;
  runner.Start(Rules::AddWinnedEnvidoPoints(nobody, 0));
  runner.Start(Rules::AddWinnedFlorPoints(nobody, 0));
  runner.Settle();
  EXPECT_EQ(nobody.player1Score + nobody.player2Score, 0);
}

// The target is 15. A score of 18 is brought down to 15, a score of exactly 15 ends the match
// unchanged, and 14 to 13 lets it go on. The loser's score is left alone in each row.
TEST(CheckForAWinner, CapsTheScoreAndEndsTheMatch) {
  struct Case {
    int32_t score1;
    int32_t score2;
    int32_t expect1;
    int32_t expect2;
    bool ends;
    Lines lines;
  };
  const Case cases[] = {
      {14, 13, 14, 13, false, {}},
      {18, 3, 15, 3, true, {"Terminó el partido: Yo gané"}},
      {15, 14, 15, 14, true, {"Terminó el partido: Yo gané"}},
      {0, 21, 0, 15, true, {"Terminó el partido: El rival ganó"}},
  };
  for (const Case& c : cases) {
    GameData gs = Hand({}, {}, P1, 15);
    gs.player1Score = c.score1;
    gs.player2Score = c.score2;
    RoutineRunner runner;
    log::Capture capture;
    runner.Start(Rules::CheckForAWinner(gs, 2));
    // Stops just short of the 2 s delay: even a score already past the target must not end the
    // match before the wait is over.
    runner.AdvanceBy(1.99);
    EXPECT_TRUE(gs.matchOnCourse);
    runner.AdvanceBy(0.01);
    runner.Settle();
    EXPECT_EQ(gs.player1Score, c.expect1);
    EXPECT_EQ(gs.player2Score, c.expect2);
    EXPECT_EQ(gs.matchOnCourse, !c.ends);
    EXPECT_EQ(capture.lines(), c.lines);
  }
}

// The award that crosses the target is added whole, 13 + 4 = 17. From then on awards to either
// seat are dropped, each with a log line, so the second seat cannot reach the target as well.
TEST(AwardPoints, StopOnceASeatHasReachedTheTarget) {
  GameData gs = Hand({}, {}, P1, 15);
  gs.player1Score = 13;
  Rules::AwardPoints(gs, P1, 4);
  EXPECT_EQ(gs.player1Score, 17);  // capped later by the winner check
  EXPECT_TRUE(Rules::MatchDecided(gs));
  log::Capture capture;
  Rules::AwardPoints(gs, P2, 3);
  Rules::AwardPoints(gs, P1, 1);
  EXPECT_EQ(gs.player1Score, 17);
  EXPECT_EQ(gs.player2Score, 0);
  EXPECT_EQ(capture.lines(), (Lines{"Partido decidido: no se suman 3 puntos",
                                    "Partido decidido: no se suman 1 puntos"}));
  Rules::AwardPoints(gs, NOBODY, 2);
  EXPECT_EQ(gs.player2Score, 0);
}

TEST(MatchEnd, HasExactlyOneWinnerWhenBothSeatsReachTheTargetInOneHand) {
  // Both at 29 of 30. Seat 2 sings truco, seat 1 answers envido first; seat 2 refuses it: seat 1
  // reaches 30 and the match ends at the re-evaluation, with the truco still waiting. A late
  // refusal of that truco brings seat 2 nothing.
  GameData gs = Hand({"7_espada", "6_espada", "3_copa"}, {"4_oro", "3_oro", "2_basto"});
  gs.player1Score = 29;
  gs.player2Score = 29;
  GameData prev = gs;
  // The host keeps a reference to gs, so the routines and delayed calls of each flow step work on
  // this same state.
  RecordingHost host(gs);
  log::Capture capture;
  Rules::CallingTruco(gs, P2);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  // The envido is sung while the truco still waits, so the answer passes to seat 2 for the envido
  // first. The truco has to wait its turn again once that is settled.
  Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
  GameFlowHandler(gs, prev, host);
  host.runner.Settle();
  ASSERT_EQ(gs.playerMustAnswer, P2);
  Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_RECHAZADO);
  GameFlowHandler(gs, prev, host);
  host.runner.AdvanceBy(2.2);
  EXPECT_TRUE(gs.matchOnCourse);  // the refusal is shown first
  host.runner.AdvanceBy(0.06);
  EXPECT_EQ(gs.playerMustAnswer, P1);  // the truco still waits...
  EXPECT_FALSE(gs.matchOnCourse);      // ...but the match is over
  EXPECT_EQ(gs.player1Score, 30);
  EXPECT_EQ(Count(capture.lines(), "Terminó el partido: Yo gané"), 1u);

  // Without the decided-match check this refusal would give seat 2 its 30th point and a second
  // winner. The state change is accepted; just the point is dropped, which the last log line
  // confirms.
  Rules::TrucoCallAnswer(gs, P1, false);
  GameFlowHandler(gs, prev, host);
  host.runner.AdvanceBy(1);
  EXPECT_EQ(gs.player1Score, 30);
  EXPECT_EQ(gs.player2Score, 29);
  EXPECT_FALSE(gs.matchOnCourse);
  EXPECT_EQ(Count(capture.lines(), "Terminó el partido: El rival ganó"), 0u);
  EXPECT_EQ(Count(capture.lines(), "Partido decidido: no se suman 1 puntos"), 1u);
}

}  // namespace
}  // namespace truco::test
