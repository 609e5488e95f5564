// The window loop of the real program on SDL's offscreen video driver (no display needed): it
// starts, presents a first frame with the software renderer (a display without a GPU), and
// ends cleanly on SIGTERM. Under the sanitizers this runs the loop, the first frame's decoding
// thread and the canvas as the desktop does.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

TEST(WindowLoop, PresentsAFirstFrameInSoftwareAndEndsOnSigterm) {
  const auto data =
      std::filesystem::path(::testing::TempDir()) / ("truco_window_" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  std::vector<std::string> arguments = {TRUCO_BINARY, "--timing",   "--scene",
                                        "Menu_Main",  "--data-dir", data.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, TRUCO_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);

  // The first frame's line, within a generous deadline (sanitizer builds are slow).
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{pipeEnds[0], POLLIN, 0};
    if (poll(&wait, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(data);

  EXPECT_NE(output.find("primer cuadro: "), std::string::npos) << output;
  EXPECT_NE(output.find("(software)"), std::string::npos) << output;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
