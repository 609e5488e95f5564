// The bot's decisions as truco-rules functions. Each takes as its last argument an optional
// list "rolls": the draws r (0..99) the bot uses, in order; once the list runs out, or without
// it, the shared random source draws.
#include <optional>
#include <vector>

#include "cli/truco_rules/RulesTool.h"
#include "engine/Random.h"
#include "match/BOTin.h"
#include "match/RollSource.h"

namespace truco::rules_tool {

void RegisterBotFunctions(Registry& registry);

namespace {

std::vector<int> RollsArg(const Json& args, size_t index) {
  if (!HasArg(args, index)) return {};
  const Json& value = args[index];
  auto bad = [index]() {
    return ArgumentError("argumento " + std::to_string(index + 1) +
                         ": rolls debe ser una lista de números enteros de 0 a 99");
  };
  if (!value.is_array()) throw bad();
  std::vector<int> rolls;
  for (const Json& roll : value) {
    if (!roll.is_number_integer()) throw bad();
    const int64_t number = roll.get<int64_t>();
    if (number < 0 || number > 99) throw bad();
    rolls.push_back(static_cast<int>(number));
  }
  return rolls;
}

// Runs `decide` with the scripted draws in front of the shared random source.
template <class Decide>
Function WithRolls(Decide decide) {
  return [decide](Context& context, const Json& args) -> Json {
    RollSource rolls(RollsArg(args, 0), SharedRandom());
    ScopedSharedRandom scope(rolls);
    return decide(context.state);
  };
}

}  // namespace

void RegisterBotFunctions(Registry& registry) {
  registry.Add("DoYourThing", WithRolls([](GameData& gs) -> Json {
                 BOTin::DoYourThing(gs);
                 return nullptr;
               }));
  registry.Add("FlorDecitionTree", WithRolls([](GameData& gs) -> Json {
                 return Constants::Truco::ToInt(BOTin::FlorDecitionTree(gs));
               }));
  registry.Add("EnvidoDecitionTree", WithRolls([](GameData& gs) -> Json {
                 return Constants::Truco::ToInt(BOTin::EnvidoDecitionTree(gs));
               }));
  registry.Add("TrucoDecition",
               WithRolls([](GameData& gs) -> Json { return BOTin::TrucoDecition(gs); }));
  registry.Add("IllPlayMyCard",
               WithRolls([](GameData& gs) -> Json { return BOTin::IllPlayMyCard(gs); }));
  registry.Add("SelectCardToPlay", WithRolls([](GameData& gs) -> Json {
                 const Card* card = BOTin::SelectCardToPlay(gs);
                 if (card == nullptr) return nullptr;
                 return card->name;
               }));
}

}  // namespace truco::rules_tool
