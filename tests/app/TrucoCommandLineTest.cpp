// The truco program's command line through the real binary: help, refused flags and values,
// and the full range of the seed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the built binary in a child process for each case and checks its exit code, standard output
// and standard error. The tests pass a string of arguments to one helper, which hands back both
// captured streams and the code in this struct. A run that could not start keeps empty strings and
// -1, so a check for exit code 0 or 2 fails.
struct ProgramRun {
  std::string out;
  std::string err;
  int exitCode = -1;
};

ProgramRun Truco(const std::string& arguments) {
  const std::filesystem::path errors =
      std::filesystem::path(::testing::TempDir()) / ("truco_cli_err_" + std::to_string(getpid()));
  // The shell splits the arguments, so one string can carry several flags with their values.
  // Standard error goes to a file because popen reads a single stream and the tests check the two
  // separately.
  const std::string command = std::string(TRUCO_BINARY) + " " + arguments + " 2>" + errors.string();
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, read);
  // pclose waits for the child to end, so the error file is complete before it is read below.
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(errors);
  std::stringstream content;
  content << file.rdbuf();
  run.err = content.str();
  std::filesystem::remove(errors);
  return run;
}

// The process id in the name keeps test processes running side by side apart; calls within one
// process share the folder, and creating it again does no harm.
std::string DataDir() {
  const auto folder =
      std::filesystem::path(::testing::TempDir()) / ("truco_cli_data_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return folder.string();
}

TEST(TrucoCommandLine, HelpGoesToStandardOutputAndListsEveryFlag) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const ProgramRun help = Truco(flag);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* listed : {"--scene", "--data-dir", "--headless", "--seconds", "--screenshot",
                               "--renderer", "--timing", "--autoplay", "--seed", "--help"}) {
      EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
    }
  }
}

TEST(TrucoCommandLine, RefusesWhatItCannotRunAndNamesIt) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--fullscreen", "opción desconocida: --fullscreen"},
      {"-x", "opción desconocida: -x"},
      {"--headless --seconds", "falta el valor de --seconds"},
      {"--headless --seconds inf", "--seconds espera un número de segundos entre 0 y 3600"},
      {"--headless --seconds nan", "no \"nan\""},
      {"--headless --seconds 1e300", "no \"1e300\""},
      {"--headless --seconds -1", "no \"-1\""},
      {"--headless --seconds 3601", "no \"3601\""},
      {"--headless --seconds 2s", "no \"2s\""},
      {"--seed 18446744073709551616",
       "--seed espera un número entero entre 0 y 18446744073709551615"},
      {"--seed -1", "no \"-1\""},
      {"--seed 0x10", "no \"0x10\""},
      {"--renderer vulkan", "--renderer espera auto, software o accelerated"},
  };
  // Messages are matched as substrings, so a fragment such as no "nan" is enough. The refused seed
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = Truco(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(TrucoCommandLine, AcceptsTheWholeSeedRangeAndTheEdgesOfSeconds) {
  for (const char* arguments : {"--seed 18446744073709551615 --seconds 0", "--seed 0 --seconds 0",
                                "--seconds 3600 --scene Demo"}) {
    SCOPED_TRACE(arguments);
    const ProgramRun run =
        Truco(std::string("--headless --data-dir ") + DataDir() + " " + arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

}  // namespace
