// Drives the scheduler's frames until a condition holds, waiting on the HTTP client's sockets
// between frames (never a fixed sleep). Bounded: false when the limit passed first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"

namespace truco::testing {

// `client` is the one whose sockets are waited on (the process's client unless a test made
// its own).
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10),
                      const std::shared_ptr<Tools::REST::Commands::HttpClient>& client =
                          Tools::REST::Commands::HttpClient::Shared()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    client->WaitForActivity(std::chrono::milliseconds(20));
    Tools::Concurrency::EngineThreading::Update(1.0 / 60);
  }
  return true;
}

// Frames until every queued routine has finished (requests completed, callbacks run or dropped).
inline bool PumpUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(10),
                          const std::shared_ptr<Tools::REST::Commands::HttpClient>& client =
                              Tools::REST::Commands::HttpClient::Shared()) {
  return PumpUntil(
      [&client] {
        return Tools::Concurrency::EngineThreading::PendingRoutines() == 0 &&
               Tools::REST::Commands::HttpClient::Shared()->InFlight() == 0 &&
               client->InFlight() == 0;
      },
      limit, client);
}

}  // namespace truco::testing
