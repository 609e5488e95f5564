// truco-sim: whole matches between two seat policies, headless and with no waits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/truco_sim/SelfPlay.h"
#include "engine/Log.h"

namespace {

// Turns the command line into a Settings value, a match count, a base seed and a thread count,
// hands them to Run and prints the text that Report makes of the Summary. Arguments are read left
// to right in one pass, and the first bad one ends the program through Fail before a match is
// played. Numeric values go through ParseNumber, then through the range of their own option. The
// exit code is 0 for a clean run or the help, 1 when a match ended in error and 2 for a bad
// command line.
constexpr const char* kUsage =
    "Uso: truco-sim [opciones]\n"
    "Juega partidos completos sin esperas entre dos políticas, una por asiento.\n"
    "  --matches N        partidos a jugar (por defecto 10000)\n"
    "  --seed S           semilla de 0 a 18446744073709551615; la misma semilla y opciones\n"
    "                     dan el mismo resultado con cualquier cantidad de hilos\n"
    "                     (por defecto 1)\n"
    "  --threads T        hilos, de 1 a 1024 (por defecto, todos los núcleos)\n"
    "  --points 15|30     puntos del partido (por defecto 30)\n"
    "  --flor on|off      se juega con flor (por defecto off)\n"
    "  --policy random|bot|facil|normal|dificil|simple\n"
    "                     el asiento 1 juega al azar entre sus jugadas legales, con las\n"
    "                     tablas del bot (bot o facil) o buscando como los niveles Normal y\n"
    "                     Difícil, o como el jugador simple de la demostración de la mesa\n"
    "                     (por defecto random)\n"
    "  --opponent bot|facil|normal|dificil|simple\n"
    "                     la política del asiento 2 (por defecto bot)\n"
    "  --iterations N     mundos por decisión de normal y dificil (por defecto, los de\n"
    "                     cada nivel); el resultado no depende del tiempo\n"
    "  --duplicate        cada reparto se juega dos veces con las cartas cambiadas de asiento\n"
    "  --help             esta ayuda\n";

// Most threads a run takes; more only add start-up cost.
constexpr uint64_t kMaxThreads = 1024;

// A decimal number in 0 … 2^64 − 1; nothing for anything else (signs, spaces, overflow).
std::optional<uint64_t> ParseNumber(std::string_view text) {
  // Without this test an empty value would skip the loop and come back as 0, which --seed accepts.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, a digit 5 passes and gives exactly 2^64 − 1, while a digit 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Returns the exit code rather than exiting, so main can print the message and leave in one return
// statement.
int Fail(const std::string& message) {
  std::cerr << "truco-sim: " << message << " (ver --help)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  truco::selfplay::Settings settings;
  int64_t matches = 10000;
  uint64_t seed = 1;
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1
  // thread, and 2000 cores into 1024.
  int threads =
      static_cast<int>(std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, kMaxThreads));
  // A repeated option overwrites its earlier value, so the last one counts.
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Acts as soon as it is reached: an error further left is reported instead, and options
    // further right are not looked at.
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (option == "--duplicate") {
      settings.duplicate = true;
      continue;
    }
    const bool takesValue = option == "--matches" || option == "--seed" || option == "--threads" ||
                            option == "--points" || option == "--flor" || option == "--policy" ||
                            option == "--opponent" || option == "--iterations";
    // Checked before the missing value, so a misspelt last option is called unknown rather than
    // incomplete.
    if (!takesValue) return Fail("opción desconocida " + std::string(option));
    if (i + 1 >= argc) return Fail("falta el valor de " + std::string(option));
    // Advancing i here consumes the value, so the loop does not read it again as an option.
    // Whatever follows is taken, even another option's name: "--seed --help" fails as a bad
    // number.
    const std::string_view value = argv[++i];
    if (option == "--matches" || option == "--seed" || option == "--threads" ||
        option == "--iterations") {
      const auto number = ParseNumber(value);
      // The seed comes first because it takes the full 64-bit range, 0 included, which the checks
      // below would refuse.
      if (option == "--seed") {
        if (!number) return Fail("--seed espera un número entero entre 0 y 18446744073709551615");
        seed = *number;
      } else if (!number) {
        return Fail(std::string(option) + " espera un número entero no negativo");
      } else if (option == "--threads" && (*number == 0 || *number > kMaxThreads)) {
        return Fail("--threads espera un número entre 1 y 1024");
      } else if (*number == 0 || *number > 1'000'000'000) {
        // Reached by --matches, --iterations and thread counts already in range. The ceiling also
        // keeps the narrowing casts below exact.
        return Fail(std::string(option) + " espera un número entre 1 y 1000000000");
      } else if (option == "--iterations") {
        // A tighter ceiling on top of the shared one. An explicit 0 was refused above, so each
        // level's own budget is kept by leaving the option out.
        if (*number > 1'000'000) return Fail("--iterations espera un número entre 1 y 1000000");
        settings.iterations = static_cast<int>(*number);
      } else if (option == "--matches") {
        matches = static_cast<int64_t>(*number);
      } else {
        threads = static_cast<int>(*number);
      }
    } else if (option == "--points") {
      // Compares text, not numbers, so "015" is refused.
      if (value != "15" && value != "30") return Fail("--points espera 15 o 30");
      settings.points = value == "15" ? 15 : 30;
    } else if (option == "--flor") {
      if (value != "on" && value != "off") return Fail("--flor espera on u off");
      settings.flor = value == "on";
    } else if (option == "--policy") {
      const auto policy = truco::selfplay::ParsePolicy(value);
      if (!policy) return Fail("--policy espera random, bot, facil, normal, dificil o simple");
      settings.seat1 = *policy;
    } else {  // --opponent
      const auto policy = truco::selfplay::ParsePolicy(value);
      // Random play is accepted for seat 1 only; here it gets the same message as an unknown name.
      if (!policy || *policy == truco::selfplay::Policy::RANDOM) {
        return Fail("--opponent espera bot, facil, normal, dificil o simple");
      }
      settings.seat2 = *policy;
    }
  }
  // Switched off before Run starts its threads, so logging is already disabled when the matches
  // begin.
  truco::log::SetEnabled(false);
  const truco::selfplay::Summary summary = truco::selfplay::Run(settings, matches, seed, threads);
  std::cout << truco::selfplay::Report(settings, summary);
  return summary.errors == 0 ? 0 : 1;
}
