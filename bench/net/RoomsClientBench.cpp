// Rooms client figures: reading a server frame that carries a 1.5 KB game-state snapshot, and
// the round trip of such a snapshot sent to all via a local truco-rooms (the sender waits for
// its own copy to come back), with its p50 and p99 as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "runtime/net/RoomsClient.h"
#include "runtime/net/RoomsWire.h"
#include "tests/runtime/net/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace truco::runtime::net;
using nlohmann::json;

const std::string kSnapshot(1500, 's');

void BM_ReadCallFrame(benchmark::State& state) {
  const std::string text = json{
      {"op", "call"},
      {"from", 1},
      {"name", "RPC_SharingGameState"},
      {"target", "others"},
      {"args", {kSnapshot}}}.dump();
  std::string error;
  for (auto _ : state) {
    auto frame = wire::Read(text, error);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCallFrame);

struct Counter : RoomsListener {
  int calls = 0;
  bool connected = false;
  void OnConnectedToServer() override { connected = true; }
  void OnRemoteCall(const RemoteCall&) override { ++calls; }
};

bool Pump(RoomsClient& client, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    client.WaitForActivity(5ms);
    client.DispatchEvents();
  }
  return true;
}

void BM_SnapshotRoundTripThroughTheServer(benchmark::State& state) {
  // The per-session rate limit raised out of the way: this measures the link, not the limit.
  testing::ChildProcess server(
      {TRUCO_ROOMS_BINARY, "--listen", "127.0.0.1:0", "--rate", "1000000", "--burst", "1000000"});
  auto line = server.WaitForLine("listening on", 10s);
  if (!line) {
    state.SkipWithError("truco-rooms did not start");
    return;
  }
  const std::string address = "ws://127.0.0.1:" + line->substr(line->rfind(':') + 1);
  RoomsClient client;
  Counter counter;
  client.AddListener(&counter);
  if (!client.Connect({address, "truco", "bench", "bench", "1"}) ||
      !Pump(client, [&] { return counter.connected; }) || !client.CreateRoom({}) ||
      !Pump(client, [&] { return client.InRoom(); })) {
    state.SkipWithError("no room");
    return;
  }
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int before = counter.calls;
    client.Call("RPC_SharingGameState", CallTarget::AllViaServer, json::array({kSnapshot}));
    if (!Pump(client, [&] { return counter.calls > before; })) {
      state.SkipWithError("the call did not come back");
      return;
    }
    microseconds.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(microseconds.begin(), microseconds.end());
  if (!microseconds.empty()) {
    state.counters["p50_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
  }
  client.Disconnect();
  Pump(client, [&] { return client.state() == RoomsClient::State::Disconnected; });
}
BENCHMARK(BM_SnapshotRoundTripThroughTheServer)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  truco::log::SetEnabled(false);  // the client's diagnostic lines would land among the figures
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
