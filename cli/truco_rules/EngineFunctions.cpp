// The engine's operations as truco-rules functions.
#include "cli/truco_rules/RulesTool.h"
#include "engine/Rules.h"

namespace truco::rules_tool {

namespace {

using Constants::Truco::Player;

// The flow step's host inside the tool: no display; methods called by name run on the clock.
class ToolFlowHost final : public FlowHost {
 public:
  // Holds a reference only, so the context must outlive the host; GameFlowHandler below builds a
  // host on its own stack for one call.
  explicit ToolFlowHost(Context& context) : context_(context) {}
  RoutineRunner& Routines() override { return context_.routines; }
  void UpdateGameState() override { Evaluate(context_); }
  void Invoke(std::string_view method, float seconds) override {
    // The lambda captures the context and not this host, because the host is gone once
    // GameFlowHandler returns while the delayed call may still be waiting in context.routines.
    Context& context = context_;
    if (method == "UpdateGameState") {
      context.routines.Invoke([&context] { Evaluate(context); }, seconds);
    }
    // "UpdatePanelButtons" refreshes the table's buttons: nothing to do without a table.
  }

  // Static so that the UpdateGameState function can evaluate without building a host. The
  // once-per-hand flag goes in by address and lives in the context, so it carries over from one
  // request line to the next until a new match, a new hand or a "state" line clears it.
  static void Evaluate(Context& context) {
    truco::UpdateGameState(context.state, context.routines, context.options,
                           &context.trucoPointsAdded);
  }

 private:
  Context& context_;
};

// Optional last argument of UpdateGameState and GameFlowHandler: the online table's options.
void ReadOptions(Context& context, const Json& args, size_t index) {
  // Without options, or with null in their place, the ones from an earlier call stay in force:
  // after {"florStepOnlyWhenActive": true} on one line, a later call with no argument still runs
  // with it.
  if (!HasArg(args, index)) return;
  const Json& value = args[index];
  if (!value.is_object()) throw ArgumentError("las opciones deben ser un objeto");
  // Starts from the defaults and not from context.options, so an object that names one option puts
  // the other back to its default.
  EvaluationOptions options;
  for (const auto& [key, flag] : value.items()) {
    if (!flag.is_boolean()) throw ArgumentError("la opción " + key + " debe ser true o false");
    if (key == "florStepOnlyWhenActive") {
      options.florStepOnlyWhenActive = flag.get<bool>();
    } else if (key == "addTrucoPointsOncePerHand") {
      options.addTrucoPointsOncePerHand = flag.get<bool>();
    } else {
      throw ArgumentError("opción desconocida: " + key);
    }
  }
  // Stored only after every key has passed. Session::Handle restores the two game states after an
  // error but not the options, so a refused object must not have touched them.
  context.options = options;
}

// Wraps a function that only acts on the state.
template <class Action>
Function StateAction(Action action) {
  // The action is copied into the returned function because the registry keeps that function long
  // after registration ends. The result is null; the effect shows in the "state" of the answer.
  return [action](Context& context, const Json& args) -> Json {
    action(context.state, args);
    return nullptr;
  };
}

}  // namespace

void RegisterEngineFunctions(Registry& registry) {
  // --- Match and hand -------------------------------------------------------------------------
  registry.Add("MatchInitialization", [](Context& context, const Json& args) -> Json {
    const int32_t gameID = IntArg(args, 0);
    const int32_t maxScore = IntArg(args, 1);
    // Flor may be given as true or false, stored as 1 or 0, or as an integer, which is passed on
    // unchanged. A missing or null value is refused by Arg.
    const Json& flor = Arg(args, 2);
    int32_t florIsActive = 0;
    if (flor.is_boolean()) {
      florIsActive = flor.get<bool>() ? 1 : 0;
    } else {
      florIsActive = IntArg(args, 2);
    }
    // The last argument is read before the state changes, so a bad value in any of the four leaves
    // the match as it was.
    const float maxTimeToPlay = FloatArg(args, 3);
    context.state.MatchInitialization(gameID, maxScore, florIsActive, maxTimeToPlay);
    context.trucoPointsAdded = false;
    return nullptr;
  });
  registry.Add("ResetHand", [](Context& context, const Json&) -> Json {
    context.state.ResetHand();
    // The flag covers a single hand; left set, it would carry the previous hand's mark into this
    // one.
    context.trucoPointsAdded = false;
    return nullptr;
  });
  registry.Add("Play", [](Context& context, const Json& args) -> Json {
    const Player seat = SeatArg(args, 0);
    const Card* card = CardArg(context, args, 1);
    // NO_ONE is a Player value but has no hand to play from, so it is turned away before CardsOf
    // is asked for one.
    if (seat == Player::NO_ONE) throw ArgumentError("argumento 1: se esperaba PLAYER_1 o PLAYER_2");
    CardList& hand = context.state.CardsOf(seat);
    const int position = hand.index_of(card);
    if (position < 0) throw ArgumentError("la carta " + card->name + " no está en la mano");
    CardList& played = context.state.PlayedCardsOf(seat);
    // Tested before the card leaves the hand, so a refusal finds both lists untouched. Past this
    // point the card moves from one list to the other and is never in both.
    if (played.full()) throw ArgumentError("ya se jugaron tres cartas");
    hand.erase_at(static_cast<size_t>(position));
    played.push_back(card);
    return nullptr;
  });
  registry.Add("Wait", [](Context& context, const Json& args) -> Json {
    const float seconds = FloatArg(args, 0);
    // Zero is accepted; time can only stand still or go forward.
    if (seconds < 0) throw ArgumentError("argumento 1: los segundos no pueden ser negativos");
    // Of the functions registered here, this is the one that moves the routines' clock, so delayed
    // points and delayed evaluations need a Wait line to come due.
    context.routines.AdvanceBy(seconds);
    return nullptr;
  });

  // --- Hand flow ------------------------------------------------------------------------------
  registry.Add("UpdateGameState", [](Context& context, const Json& args) -> Json {
    ReadOptions(context, args, 0);
    ToolFlowHost::Evaluate(context);
    return nullptr;
  });
  registry.Add("GameFlowHandler", [](Context& context, const Json& args) -> Json {
    ReadOptions(context, args, 0);
    ToolFlowHost host(context);
    // The previous state is kept in the context so that each call can be compared with the one
    // before it, even though every call arrives on its own line.
    truco::GameFlowHandler(context.state, context.previous, host);
    return nullptr;
  });

  // --- Truco ladder, mazo, time-out, departure -------------------------------------------------
  registry.Add("CallingTruco", StateAction([](GameData& gs, const Json& args) {
                 Rules::CallingTruco(gs, SeatArg(args, 0));
               }));
  registry.Add("TrucoCallAnswer", StateAction([](GameData& gs, const Json& args) {
                 // Read into a local first because C++ leaves the evaluation order of call
                 // arguments open; with both arguments bad, the error is then sure to name
                 // argument 1.
                 const Player answerer = SeatArg(args, 0);
                 Rules::TrucoCallAnswer(gs, answerer, BoolArg(args, 1));
               }));
  registry.Add("AddTrucoPoints",
               StateAction([](GameData& gs, const Json&) { Rules::AddTrucoPoints(gs); }));
  registry.Add("ButtonMazo", StateAction([](GameData& gs, const Json& args) {
                 Rules::Mazo(gs, SeatArg(args, 0));
               }));
  registry.Add("TimeOut", StateAction([](GameData& gs, const Json& args) {
                 Rules::TimeOut(gs, SeatArg(args, 0));
               }));
  registry.Add("LeavedHand", StateAction([](GameData& gs, const Json& args) {
                 Rules::LeavedHand(gs, SeatArg(args, 0));
               }));

  // --- Envido ---------------------------------------------------------------------------------
  registry.Add("CallEnvido", StateAction([](GameData& gs, const Json& args) {
                 const Player caller = SeatArg(args, 0);
                 Rules::CallEnvido(gs, caller, EnvidoStateArg(args, 1));
               }));
  registry.Add("AddRefusedEnvidoPoints", StateAction([](GameData& gs, const Json& args) {
                 Rules::AddRefusedEnvidoPoints(gs, SeatArg(args, 0));
               }));
  registry.Add("GetEnvidoWinner",
               StateAction([](GameData& gs, const Json&) { Rules::GetEnvidoWinner(gs); }));
  // Registered without StateAction, which would drop the number: here the returned value is the
  // "result" of the answer.
  registry.Add("FaltaEnvidoPoints", [](Context& context, const Json&) -> Json {
    return Rules::FaltaEnvidoPoints(context.state);
  });
  registry.Add("EnvidoPoints", [](Context& context, const Json& args) -> Json {
    // The span looks into a temporary list that lives until the end of this statement, so it must
    // not be kept in a variable. The cards come from the request, not from a player's hand, and
    // may number zero to three.
    return Rules::EnvidoPoints(CardsArg(context, args, 0).span());
  });
  registry.Add("EnvidoCards", [](Context& context, const Json& args) -> Json {
    return CardNames(Rules::EnvidoCards(CardsArg(context, args, 0).span()));
  });

  // --- Flor -----------------------------------------------------------------------------------
  registry.Add("CallFlor", StateAction([](GameData& gs, const Json& args) {
                 const Player caller = SeatArg(args, 0);
                 Rules::CallFlor(gs, caller, FlorStateArg(args, 1));
               }));
  registry.Add("GetFlorWinner",
               StateAction([](GameData& gs, const Json&) { Rules::GetFlorWinner(gs); }));
  registry.Add("AddFlorRefusedPoints", StateAction([](GameData& gs, const Json& args) {
                 Rules::AddFlorRefusedPoints(gs, SeatArg(args, 0));
               }));
  registry.Add("Flor", [](Context& context, const Json& args) -> Json {
    return Rules::Flor(CardsArg(context, args, 0).span());
  });
  registry.Add("FlorPoints", [](Context& context, const Json& args) -> Json {
    return Rules::FlorPoints(CardsArg(context, args, 0).span());
  });

  // --- Delayed point routines and match end ---------------------------------------------------
  registry.Add("AddWinnedEnvidoPoints", [](Context& context, const Json& args) -> Json {
    // Start hands the routine to the runner. With a wait of 0 it finishes in the Settle call of
    // Session::Handle, before the answer is written; with a longer one its effect appears in the
    // answer to a later line.
    context.routines.Start(Rules::AddWinnedEnvidoPoints(context.state, FloatArg(args, 0)));
    return nullptr;
  });
  registry.Add("AddWinnedFlorPoints", [](Context& context, const Json& args) -> Json {
    context.routines.Start(Rules::AddWinnedFlorPoints(context.state, FloatArg(args, 0)));
    return nullptr;
  });
  registry.Add("CheckForAWinner", [](Context& context, const Json& args) -> Json {
    // Follows the same path as the two point routines above: a match end found after a delay is
    // not yet in this line's answer.
    context.routines.Start(Rules::CheckForAWinner(context.state, FloatArg(args, 0)));
    return nullptr;
  });
}

}  // namespace truco::rules_tool
