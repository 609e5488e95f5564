// truco-sim through the real binary: its flags, its report, and the same totals whatever the
// number of threads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

// Runs the real simulator as a child process and judges it solely by its exit code and printed
// text. Sim turns a string of flags into a SimRun, WithoutSpeed cuts off the timing, and the tests
// compare what remains between two runs or search it for fragments. A comparison is meaningful
// just when both runs share every flag except the one under test. An exitCode of -1 means that no
// normal exit was seen.
struct SimRun {
  std::string output;
  int exitCode = -1;
};

SimRun Sim(const std::string& arguments) {
  // popen with "r" captures standard output alone, so 2>&1 is what brings anything written to
  // standard error into output. The shell splits arguments at spaces, which lets one string carry
  // several flags.
  const std::string command = std::string(TRUCO_SIM_BINARY) + " " + arguments + " 2>&1";
  SimRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // With an element size of 1, fread returns a byte count, so a short last block is appended at
  // its exact length and needs no terminator.
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  // pclose waits for the child and returns a wait status, not the exit code, so the code has to be
  // unpacked before it can be compared with 0 or 2.
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The report without its speed line (the only line that depends on the machine).
std::string WithoutSpeed(const std::string& report) {
  // Everything from the marker onwards goes; a report without the marker is compared whole.
  const size_t speed = report.find("velocidad: ");
  return speed == std::string::npos ? report : report.substr(0, speed);
}

TEST(TrucoSim, SameSeedSameReportWhateverTheThreads) {
  const SimRun one = Sim("--matches 300 --seed 4 --threads 1 --flor on --points 15 --duplicate");
  const SimRun three = Sim("--matches 300 --seed 4 --threads 3 --flor on --points 15 --duplicate");
  ASSERT_EQ(one.exitCode, 0) << one.output;
  ASSERT_EQ(three.exitCode, 0) << three.output;
  EXPECT_EQ(WithoutSpeed(one.output), WithoutSpeed(three.output));
  EXPECT_NE(one.output.find("partidos: 300 (a 15 puntos, con flor, cada reparto dos veces"),
            std::string::npos)
      << one.output;
  // The thread count is printed in the part that WithoutSpeed removes. Checking it here proves
  // that --threads took effect, which equal reports alone would not show.
  EXPECT_NE(one.output.find(" hands/s (1 hilos"), std::string::npos) << one.output;
  EXPECT_NE(three.output.find(" hands/s (3 hilos"), std::string::npos) << three.output;

  const SimRun bot = Sim("--matches 40 --seed 4 --threads 2 --policy bot");
  ASSERT_EQ(bot.exitCode, 0) << bot.output;
  EXPECT_NE(bot.output.find("jugador 1 (bot)"), std::string::npos) << bot.output;
  // Seed 5 against seed 4: a simulator that ignored its seed would pass the equality checks above
  // but not this one.
  EXPECT_NE(WithoutSpeed(bot.output), WithoutSpeed(Sim("--matches 40 --seed 5 --threads 2 "
                                                       "--policy bot")
                                                       .output));
}

// The searching levels draw their worlds and playouts from the match's own decision stream, so
// a seed and a budget fix the report whatever the threads.
TEST(TrucoSim, SearchingLevelsGiveTheSameReportWhateverTheThreads) {
  // The trailing space is needed because more flags are appended directly to this string.
  const std::string match = "--matches 16 --seed 9 --flor on --duplicate --iterations 6 ";
  const SimRun one = Sim(match + "--policy dificil --opponent normal --threads 1");
  const SimRun four = Sim(match + "--policy dificil --opponent normal --threads 4");
  ASSERT_EQ(one.exitCode, 0) << one.output;
  ASSERT_EQ(four.exitCode, 0) << four.output;
  EXPECT_EQ(WithoutSpeed(one.output), WithoutSpeed(four.output));
  EXPECT_NE(one.output.find("jugador 1 (dificil)"), std::string::npos) << one.output;
  EXPECT_NE(one.output.find("jugador 2 (normal)"), std::string::npos) << one.output;
  // The budget is part of the result.
  const SimRun more = Sim(match + "--policy dificil --opponent normal --threads 4 --iterations 7");
  // The last run carries --iterations twice, 6 from match and then 7, and counts on the later
  // value taking effect.
  EXPECT_NE(WithoutSpeed(one.output), WithoutSpeed(more.output));
}

TEST(TrucoSim, RefusesBadFlagsAndExplainsThem) {
  // Each message is a fragment to be found in the output, so some stop before the upper bound. The
  // seed 18446744073709551616 is 2^64, one more than 64 bits can hold.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--points 20", "--points espera 15 o 30"},
      {"--flor maybe", "--flor espera on u off"},
      {"--policy smart", "--policy espera random, bot, facil, normal, dificil o simple"},
      {"--opponent random", "--opponent espera bot, facil, normal, dificil o simple"},
      {"--iterations 2000000", "--iterations espera un número entre 1 y 1000000"},
      {"--matches 0", "--matches espera un número entre 1"},
      {"--threads x", "--threads espera un número entero"},
      {"--threads 1025", "--threads espera un número entre 1 y 1024"},
      {"--threads 0", "--threads espera un número entre 1 y 1024"},
      {"--seed 18446744073709551616", "--seed espera un número entero entre 0 y"},
      {"--seed -1", "--seed espera un número entero entre 0 y"},
      {"--seed", "falta el valor de --seed"},
      {"--fast", "opción desconocida --fast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const SimRun run = Sim(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // The whole 64-bit range is a seed.
  const SimRun largest = Sim("--matches 2 --threads 1 --seed 18446744073709551615");
  EXPECT_EQ(largest.exitCode, 0) << largest.output;
  const SimRun help = Sim("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--duplicate"), std::string::npos);
}

}  // namespace
