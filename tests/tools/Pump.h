// Drives the scheduler's frames until a condition holds, waiting on the HTTP client's sockets
// between frames (never a fixed sleep). Bounded: false when the limit passed first.
#pragma once

#include <chrono>
#include <functional>

#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"

namespace truco::testing {

inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(20));
    Tools::Concurrency::EngineThreading::Update(1.0 / 60);
  }
  return true;
}

// Frames until every queued routine has finished (requests completed, callbacks run or dropped).
inline bool PumpUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return PumpUntil(
      [] {
        return Tools::Concurrency::EngineThreading::PendingRoutines() == 0 &&
               Tools::REST::Commands::HttpClient::Shared()->InFlight() == 0;
      },
      limit);
}

}  // namespace truco::testing
