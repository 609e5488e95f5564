// truco-rules: reads one JSON request per line on standard input and writes one JSON answer per
// line on standard output (see RulesTool.h). It never stops on bad input.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "cli/truco_rules/RulesTool.h"
#include "engine/Log.h"
#include "engine/Random.h"

int main(int argc, char** argv) {
  std::optional<uint64_t> seed;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seed" && i + 1 < argc) {
      try {
        seed = std::stoull(argv[++i]);
      } catch (const std::exception&) {
        std::cerr << "truco-rules: --seed espera un número entero no negativo\n";
        return 2;
      }
    } else if (argument == "--help" || argument == "-h") {
      std::cout << "Uso: truco-rules [--seed N] < pedidos.jsonl\n"
                   "Lee un objeto JSON por línea y responde una línea JSON por cada una:\n"
                   "  {\"state\": <estado>}              reemplaza el estado del partido\n"
                   "  {\"fn\": \"Nombre\", \"args\": [...]}  llama una operación del motor\n"
                   "--seed N reparte siempre igual para el mismo N.\n";
      return 0;
    } else {
      std::cerr << "truco-rules: opción desconocida " << argument << " (ver --help)\n";
      return 2;
    }
  }
  // Deals draw from the shared random source: seeded when asked, from entropy otherwise.
  std::optional<truco::SeededRandom> seeded;
  std::optional<truco::ScopedSharedRandom> shared;
  if (seed) {
    seeded.emplace(*seed);
    shared.emplace(*seeded);
  }
  // Diagnostic lines travel inside the answers; nothing goes to standard error on its own.
  truco::log::SetEnabled(false);
  std::ios::sync_with_stdio(false);
  truco::rules_tool::Session session;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << session.HandleLine(line) << '\n' << std::flush;
  }
  return 0;
}
