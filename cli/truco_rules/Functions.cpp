// Every group of truco-rules functions. A new group registers here.
#include "cli/truco_rules/RulesTool.h"

namespace truco::rules_tool {

void RegisterBotFunctions(Registry& registry);  // BotFunctions.cpp

void RegisterAllFunctions(Registry& registry) {
  RegisterEngineFunctions(registry);
  RegisterBotFunctions(registry);
}

}  // namespace truco::rules_tool
