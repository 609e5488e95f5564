// The line protocol of truco-rules and its argument readers.
#include "cli/truco_rules/RulesTool.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Log.h"
#include "engine/support/DeckLoader.h"
#include "online/GameDataSerializer.h"

namespace truco::rules_tool {

using Constants::Truco::Player;

// Adding a name a second time replaces the earlier function, so the group registered last wins.
void Registry::Add(std::string name, Function function) {
  functions_[std::move(name)] = std::move(function);
}

// The map's transparent comparison lets a string_view be looked up without building a string. The
// pointer stays valid when other functions are added, since map nodes do not move; an unknown name
// gives null.
const Function* Registry::Find(std::string_view name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}

// A null element counts as absent, so a caller can write null to leave out an optional argument.
bool HasArg(const Json& args, size_t index) {
  return args.is_array() && index < args.size() && !args[index].is_null();
}

// Returns a reference into args, valid only as long as args is. Positions count from 0 in code and
// from 1 in messages: index 0 missing reads "falta el argumento 1".
const Json& Arg(const Json& args, size_t index) {
  if (!HasArg(args, index)) {
    throw ArgumentError("falta el argumento " + std::to_string(index + 1));
  }
  return args[index];
}

namespace {

// Marked noreturn so that a reader may end in a call to it without a return statement, as EnumArg
// does.
[[noreturn]] void Bad(size_t index, const std::string& what) {
  throw ArgumentError("argumento " + std::to_string(index + 1) + ": " + what);
}

template <class Enum>
Enum EnumArg(const Json& args, size_t index, const char* kind) {
  const Json& value = Arg(args, index);
  if (value.is_string()) {
    if (auto parsed = Constants::Truco::Parse<Enum>(value.get<std::string>())) return *parsed;
    Bad(index, std::string("valor desconocido de ") + kind + ": " + value.get<std::string>());
  }
  // IsValid comes before the cast, so a number without an enumerator is refused. A value written
  // as 2.0 is a float in JSON and does not pass as an integer.
  if (value.is_number_integer() && Constants::Truco::IsValid<Enum>(value.get<int64_t>())) {
    return static_cast<Enum>(value.get<int64_t>());
  }
  Bad(index, std::string("se esperaba un valor de ") + kind);
}

}  // namespace

int32_t IntArg(const Json& args, size_t index) {
  const Json& value = Arg(args, index);
  if (!value.is_number_integer()) Bad(index, "se esperaba un número entero");
  // Read at 64 bits so that the range test sees the real value: 3000000000 is refused instead of
  // wrapping to a negative number.
  const int64_t number = value.get<int64_t>();
  if (number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    Bad(index, "número fuera de rango");
  }
  return static_cast<int32_t>(number);
}

float FloatArg(const Json& args, size_t index) {
  const Json& value = Arg(args, index);
  if (!value.is_number()) Bad(index, "se esperaba un número");
  const double number = value.get<double>();
  // Exactly 1e9 still passes, with either sign. The bound also keeps the narrowing to float in
  // range, though not exact: 16777217 becomes 16777216.
  if (!std::isfinite(number) || std::fabs(number) > 1e9) Bad(index, "número fuera de rango");
  return static_cast<float>(number);
}

bool BoolArg(const Json& args, size_t index) {
  const Json& value = Arg(args, index);
  // Strict on purpose of type: 0, 1 and "true" are all refused.
  if (!value.is_boolean()) Bad(index, "se esperaba true o false");
  return value.get<bool>();
}

Player SeatArg(const Json& args, size_t index) {
  return EnumArg<Player>(args, index, "jugador");
}

Constants::Truco::EnvidoState EnvidoStateArg(const Json& args, size_t index) {
  return EnumArg<Constants::Truco::EnvidoState>(args, index, "estado de envido");
}

Constants::Truco::FlorState FlorStateArg(const Json& args, size_t index) {
  return EnumArg<Constants::Truco::FlorState>(args, index, "estado de flor");
}

const Card* CardArg(const Context& context, const Json& args, size_t index) {
  const Json& value = Arg(args, index);
  if (!value.is_string()) Bad(index, "se esperaba el nombre de una carta");
  const auto& deck = context.state.trucoDeck();
  // The deck is null when the constructor could not load it; every card name is then reported as
  // unknown.
  const Card* card = deck ? deck->Find(value.get<std::string>()) : nullptr;
  if (card == nullptr) Bad(index, "carta desconocida: " + value.get<std::string>());
  return card;
}

CardList CardsArg(const Context& context, const Json& args, size_t index) {
  const Json& value = Arg(args, index);
  if (!value.is_array()) Bad(index, "se esperaba una lista de cartas");
  // Checked before the loop because CardList holds at most kCapacity cards. An empty list is fine,
  // and repeated cards are not tested for.
  if (value.size() > CardList::kCapacity) Bad(index, "una lista tiene a lo sumo tres cartas");
  CardList cards;
  for (size_t i = 0; i < value.size(); ++i) {
    cards.push_back(CardArg(context, value, i));
  }
  return cards;
}

Json CardNames(const CardList& cards) {
  // Starts as an array so that no cards gives [] and not null. A null card becomes an empty
  // string, which keeps the others in their positions.
  Json names = Json::array();
  for (const Card* card : cards) names.push_back(card != nullptr ? card->name : std::string());
  return names;
}

Session::Session() {
  std::string error;
  auto deck = LoadDeck("TrucoDeck", &error);
  // A failed load is logged and the session still starts, with a null deck in both states.
  if (!deck) log::Line("truco-rules: no se pudo cargar TrucoDeck: ", error);
  context_.state.SetTrucoDeck(deck);
  context_.previous.SetTrucoDeck(deck);
  RegisterAllFunctions(registry_);
}

Json Session::Handle(const Json& request, std::vector<std::string>& log) {
  if (!request.is_object()) throw ArgumentError("cada línea debe ser un objeto JSON");
  const bool hasState = request.contains("state");
  const bool hasFunction = request.contains("fn");
  // Equal flags mean both keys or neither, and both cases are refused.
  if (hasState == hasFunction) {
    throw ArgumentError("cada línea lleva \"state\" o \"fn\" (uno de los dos)");
  }

  Json result = nullptr;
  if (hasState) {
    const Json& snapshot = request["state"];
    if (!snapshot.is_object()) throw ArgumentError("\"state\" debe ser un objeto");
    // Must be in place before DeSerialize runs: the last line logged during a failed read becomes
    // the error message.
    log::Capture capture;
    // The snapshot is read into a copy, so a failure halfway leaves the current state whole.
    GameData replaced = context_.state;
    if (!GameDataSerializer::DeSerialize(snapshot.dump(), replaced)) {
      const auto lines = capture.lines();
      throw ArgumentError(lines.empty() ? "estado inválido" : lines.back());
    }
    context_.state = replaced;
    // With both states equal, the next GameFlowHandler call starts with no difference between
    // previous and current.
    context_.previous = replaced;
    context_.trucoPointsAdded = false;
    log = capture.Take();
  } else {
    const Json& name = request["fn"];
    if (!name.is_string()) throw ArgumentError("\"fn\" debe ser un texto");
    const Function* function = registry_.Find(name.get<std::string>());
    if (function == nullptr) {
      throw ArgumentError("función desconocida: " + name.get<std::string>());
    }
    Json args = request.contains("args") ? request["args"] : Json::array();
    if (!args.is_array()) throw ArgumentError("\"args\" debe ser una lista");
    log::Capture capture;
    // Copies for the rollback below, which covers a function that throws after it has begun to
    // change either state.
    const GameData stateBefore = context_.state;
    const GameData previousBefore = context_.previous;
    try {
      result = (*function)(context_, args);
    } catch (...) {
      context_.state = stateBefore;
      context_.previous = previousBefore;
      throw;
    }
    // Work due now (routines started with a wait of 0) finishes before the answer.
    context_.routines.Settle();
    // Taken after Settle so that lines logged by routines finishing now belong to this answer.
    log = capture.Take();
  }

  Json answer;
  answer["ok"] = true;
  // Serialize gives text; parsing it back makes the snapshot a nested object instead of one quoted
  // string.
  answer["state"] = Json::parse(GameDataSerializer::Serialize(context_.state));
  answer["result"] = result;
  answer["log"] = log;
  return answer;
}

namespace {

// Nesting depth of a JSON text (brackets outside strings). The JSON library builds and writes
// values recursively, so a line nested deeper than any request needs is refused unread.
size_t NestingDepth(std::string_view text) {
  // Counts open brackets and keeps the highest count: [{"a":"]"}] gives 2, because the bracket
  // inside the string is skipped.
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash never ends the string, so \" stays inside it, while in \\"
      // the second backslash is used up and the quote closes.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Depth 32 passes and 33 is refused. A call with a list of cards needs 3: the request, its args
// and the list.
constexpr size_t kMaxNesting = 32;

}  // namespace

// Turns every standard exception into an {"ok": false} answer, so one bad line does not end the
// session.
std::string Session::HandleLine(std::string_view line) {
  Json answer;
  try {
    if (NestingDepth(line) > kMaxNesting) throw ArgumentError("la línea anida demasiado");
    const Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded()) throw ArgumentError("la línea no es un JSON válido");
    std::vector<std::string> log;
    answer = Handle(request, log);
  } catch (const std::exception& error) {
    answer = Json::object();
    answer["ok"] = false;
    answer["error"] = error.what();
  }
  // Indent -1 keeps the answer on one line. Invalid UTF-8 is replaced instead of throwing, which
  // matters here because this call is outside the try block.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace truco::rules_tool
