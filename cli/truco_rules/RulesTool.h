// truco-rules: the engine driven by JSON lines. One request object per input line, one answer
// object per output line:
//   {"state": <snapshot>}                replaces the whole match state
//   {"fn": "<Name>", "args": [...]}      calls one operation on the current state
// Answers: {"ok": true, "state": <snapshot>, "result": <value or null>, "log": [lines]} or
// {"ok": false, "error": "<message>"}; a failed request changes nothing.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/GameData.h"
#include "engine/HandFlow.h"
#include "engine/Routine.h"

namespace truco::rules_tool {

using Json = nlohmann::ordered_json;

// A bad argument: the request is refused with this (Spanish) message.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the tool keeps between lines.
struct Context {
  GameData state;
  // The flow step's previous state: set by the flow step's own copies and by a "state" line.
  GameData previous;
  RoutineRunner routines;
  EvaluationOptions options;
  bool trucoPointsAdded = false;  // the online evaluation's once-per-hand flag
};

// A function reads its arguments first (throwing ArgumentError before it changes anything),
// then acts on the context, and returns its result (null for none).
using Function = std::function<Json(Context& context, const Json& args)>;

class Registry {
 public:
  void Add(std::string name, Function function);
  const Function* Find(std::string_view name) const;

 private:
  std::map<std::string, Function, std::less<>> functions_;
};

// The engine's operations. Other groups of functions register in their own files and are
// added to RegisterAllFunctions (Functions.cpp).
void RegisterEngineFunctions(Registry& registry);
void RegisterAllFunctions(Registry& registry);

// Argument readers: position `index` of `args`, enumerations by name or number.
const Json& Arg(const Json& args, size_t index);
bool HasArg(const Json& args, size_t index);
int32_t IntArg(const Json& args, size_t index);
float FloatArg(const Json& args, size_t index);
bool BoolArg(const Json& args, size_t index);
Constants::Truco::Player SeatArg(const Json& args, size_t index);
Constants::Truco::EnvidoState EnvidoStateArg(const Json& args, size_t index);
Constants::Truco::FlorState FlorStateArg(const Json& args, size_t index);
const Card* CardArg(const Context& context, const Json& args, size_t index);
CardList CardsArg(const Context& context, const Json& args, size_t index);
Json CardNames(const CardList& cards);

// The tool's session: the context, the registry, and the line protocol.
class Session {
 public:
  Session();
  // Answers one request line (without its newline).
  std::string HandleLine(std::string_view line);
  Context& context() { return context_; }

 private:
  Json Handle(const Json& request, std::vector<std::string>& log);
  Context context_;
  Registry registry_;
};

}  // namespace truco::rules_tool
