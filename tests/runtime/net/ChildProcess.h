// A program the test starts (a truco-rooms node, an OpenSSL test server) with its output read
// line by line, and stopped by its own process id when the test is done.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace truco::runtime::net::testing {

class ChildProcess {
 public:
  // Starts `arguments[0]` with the rest as its arguments; standard output and error are read
  // through WaitForLine. `directory`, when given, is its working folder.
  explicit ChildProcess(std::vector<std::string> arguments, const std::string& directory = {}) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // A test that crashes takes its servers with it instead of leaving them running.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(125);
      dup2(pipeEnds[1], STDOUT_FILENO);
      dup2(pipeEnds[1], STDERR_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  }

  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The first line of output that contains `text`, or nothing when the program ended or the
  // deadline passed first.
  std::optional<std::string> WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.find(text) != std::string::npos) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (output_ < 0 || left.count() <= 0) return std::nullopt;
      pollfd entry{output_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t count = read(output_, chunk, sizeof chunk);
      if (count <= 0) {
        close(output_);
        output_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<size_t>(count));
    }
  }

  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
  }

  // Waits for the program to end by itself; its exit status, or -1 when it did not end within
  // `limit` (it is still running then) or was ended by a signal.
  int Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      // The output closes when the program ends: wait on it rather than sleeping.
      if (output_ >= 0) {
        pollfd entry{output_, POLLIN, 0};
        if (poll(&entry, 1, 10) > 0) {
          char chunk[4096];
          const ssize_t count = read(output_, chunk, sizeof chunk);
          if (count > 0) {
            buffer_.append(chunk, static_cast<size_t>(count));
          } else {
            close(output_);
            output_ = -1;
          }
        }
      } else {
        poll(nullptr, 0, 5);
      }
    }
  }

  // SIGTERM, then SIGKILL if the program has not ended within `limit`; the exit status, or -1.
  int Stop(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const pid_t pid = pid_;
    int result = Wait(limit);
    if (pid_ > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid_ = -1;
      result = -1;
    }
    if (output_ >= 0) close(output_);
    output_ = -1;
    return result;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace truco::runtime::net::testing
