// A truco-rooms node that a test starts on 127.0.0.1 and a port of the server's own choosing,
// stopped with the test. The test's target names the program's path in TRUCO_ROOMS_BINARY.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/runtime/net/ChildProcess.h"

namespace truco::runtime::net::testing {

struct RoomsNode {
  // `flags` are the server's options after "--listen 127.0.0.1:0". `port` stays 0 when the
  // server did not report its address within ten seconds.
  explicit RoomsNode(std::vector<std::string> flags = {}) {
    using namespace std::chrono_literals;
    std::vector<std::string> arguments{TRUCO_ROOMS_BINARY, "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    process = std::make_unique<ChildProcess>(arguments);
    if (auto line = process->WaitForLine("listening on", 10s)) {
      port = static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }
  }
  std::string Address() const { return "ws://127.0.0.1:" + std::to_string(port); }

  std::unique_ptr<ChildProcess> process;
  uint16_t port = 0;
};

}  // namespace truco::runtime::net::testing
