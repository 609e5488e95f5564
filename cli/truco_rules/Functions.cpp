// Every group of truco-rules functions. A new group registers here.
#include "cli/truco_rules/RulesTool.h"

namespace truco::rules_tool {

void RegisterAllFunctions(Registry& registry) {
  RegisterEngineFunctions(registry);
}

}  // namespace truco::rules_tool
