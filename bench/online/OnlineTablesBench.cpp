// Online match figures through a local truco-rooms (started on a free loopback port):
//   - the time from a state sent by one table (RPC_SharingGameState / RPC_SharingFirstGameState)
//     to the moment the other table has applied it, p50, p99 and max over every state of the
//     matches;
//   - the bytes on the wire per hand, each way: every text frame a device's client sends and
//     receives, as payload and with the WebSocket frame header, mean and max over the hands.
// Both devices run in this process with their own headless runtime, match state, rooms client
// and link; the demonstration players take both seats. Game time runs at twenty times real
// time, and each device reads what arrived as soon as it is there (not at its next frame), so
// the figure is the link and the table's work, not a display's frame rate.
//
//   online_bench [--matches N] [--seed S] [--flor 0|1]   (no --flor: every other match)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "online/GameManagerOnline.h"
#include "online/RoomsPeerLink.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "table/TableState.h"
#include "tests/runtime/net/RoomsNode.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using truco::online::PeerLink;
using truco::online::PeerTarget;
using truco::online::RoomsPeerLink;
using truco::runtime::net::RoomsClient;

// The bytes of a WebSocket frame's header for a payload of `size` (RFC 6455: 2 bytes, 2 or 8
// more for long payloads, 4 for the mask of a client's frame).
size_t FrameHeader(size_t size, bool fromClient) {
  const size_t length = size < 126 ? 0 : size <= 0xFFFF ? 2 : 8;
  return 2 + length + (fromClient ? 4 : 0);
}

struct WireCount {
  std::atomic<uint64_t> sentPayload{0}, sentWire{0}, receivedPayload{0}, receivedWire{0};
};

// The WebSocket transport with every text frame counted each way.
class CountingTransport final : public truco::runtime::net::Transport {
 public:
  CountingTransport(std::unique_ptr<Transport> inner, WireCount& count)
      : inner_(std::move(inner)), count_(count) {}
  void Open(const std::string& url, truco::runtime::net::TransportSink sink) override {
    inner_->Open(url, [this, sink = std::move(sink)](truco::runtime::net::TransportEvent event) {
      if (event.kind == truco::runtime::net::TransportEvent::Kind::Text) {
        count_.receivedPayload += event.text.size();
        count_.receivedWire += event.text.size() + FrameHeader(event.text.size(), false);
      }
      sink(std::move(event));
    });
  }
  void Send(std::string text) override {
    count_.sentPayload += text.size();
    count_.sentWire += text.size() + FrameHeader(text.size(), true);
    inner_->Send(std::move(text));
  }
  void Close() override { inner_->Close(); }
  void PingAtLeastEvery(std::chrono::milliseconds interval) override {
    inner_->PingAtLeastEvery(interval);
  }

 private:
  std::unique_ptr<Transport> inner_;
  WireCount& count_;
};

// When each state left, by its text; shared by both devices' links.
struct SentStates {
  std::multimap<std::string, Clock::time_point> pending;
  std::vector<double> latenciesMs;
};

bool SharesState(std::string_view method) {
  return method == "RPC_SharingGameState" || method == "RPC_SharingFirstGameState";
}

// The table's link, noting when each state is handed to the rooms client.
class TimedLink final : public PeerLink {
 public:
  TimedLink(RoomsPeerLink& inner, SentStates& sent) : inner_(inner), sent_(sent) {}
  bool IsMaster() const override { return inner_.IsMaster(); }
  std::string OtherNickname() const override { return inner_.OtherNickname(); }
  void Call(std::string_view method, PeerTarget target, const nlohmann::json& args) override {
    if (SharesState(method) && args.is_array() && !args.empty() && args[0].is_string()) {
      sent_.pending.emplace(args[0].get<std::string>(), Clock::now());
    }
    inner_.Call(method, target, args);
  }
  void LoadSceneForBoth(const std::string& scene) override { inner_.LoadSceneForBoth(scene); }

 private:
  RoomsPeerLink& inner_;
  SentStates& sent_;
};

// Listens after the table's link: by the time it hears a call from the other device, the
// table has applied it.
class AppliedProbe final : public truco::runtime::net::RoomsListener {
 public:
  AppliedProbe(RoomsClient& client, SentStates& sent) : client_(client), sent_(sent) {}
  void OnRemoteCall(const truco::runtime::net::RemoteCall& call) override {
    const auto local = client_.localPlayer();
    if (!local || call.senderActorNumber == local->actorNumber) return;
    if (!SharesState(call.name) || !call.args.is_array() || call.args.empty()) return;
    const auto found = sent_.pending.find(call.args[0].get<std::string>());
    if (found == sent_.pending.end()) return;
    sent_.latenciesMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - found->second).count());
    sent_.pending.erase(found);
  }

 private:
  RoomsClient& client_;
  SentStates& sent_;
};

struct Device {
  Device(const std::filesystem::path& folder, const std::string& nick, int avatar, SentStates& sent)
      : client(std::make_unique<CountingTransport>(truco::runtime::net::MakeWebSocketTransport(),
                                                   wire)),
        sent_(sent) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    truco::runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<truco::runtime::Headless>(options, 0.02);
    headless->runtime().settings().SetString("playerNick", nick);
    headless->runtime().settings().SetInt("avatarIndx", avatar);
    state.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
    nickname = std::to_string(avatar) + "," + nick;
  }
  ~Device() {
    if (probe) client.RemoveListener(probe.get());
  }
  truco::runtime::Runtime& Rt() { return headless->runtime(); }
  GameManagerOnline* Table() { return dynamic_cast<GameManagerOnline*>(Rt().controller()); }
  void Link() {
    roomsLink = std::make_unique<RoomsPeerLink>(client, Rt());
    timedLink = std::make_unique<TimedLink>(*roomsLink, sent_);
    probe = std::make_unique<AppliedProbe>(client, sent_);
    client.AddListener(probe.get());  // after the table's link
    truco::runtime::Runtime* rt = &Rt();
    client.SetSceneLoader([rt](const std::string& scene) { rt->LoadScene(scene); });
  }
  void Frame() {
    truco::table::ScopedMatchState stateScope(state);
    truco::online::ScopedPeerLink linkScope(timedLink.get());
    headless->Step();
    client.DispatchEvents();
  }
  // What arrived, between frames: a state reaches the table as soon as it is read.
  void Dispatch() {
    truco::table::ScopedMatchState stateScope(state);
    truco::online::ScopedPeerLink linkScope(timedLink.get());
    client.DispatchEvents();
  }

  WireCount wire;
  std::unique_ptr<truco::runtime::Headless> headless;
  GameData state;
  RoomsClient client;
  std::unique_ptr<RoomsPeerLink> roomsLink;
  std::unique_ptr<TimedLink> timedLink;
  std::unique_ptr<AppliedProbe> probe;
  std::string nickname;

 private:
  SentStates& sent_;
};

struct HandBytes {
  uint64_t masterSentPayload, masterSentWire, masterReceivedPayload, masterReceivedWire;
  uint64_t otherSentWire, otherReceivedWire;
};

// Game time on both devices runs this many times faster than real time while a match is
// played (as `truco --online --headless` runs it), so that the two clocks keep step as two
// phones' would and the link's delay stays small beside the tables' own delays.
constexpr double kGameSecondsPerRealSecond = 20;
constexpr double kFrameSeconds = 0.02;

// Frames of both devices until `done`, at most `limit`; `paced`: at kGameSecondsPerRealSecond,
// reading what arrives between frames.
bool Until(Device& a, Device& b, const std::function<bool()>& done, std::chrono::seconds limit,
           const std::function<void()>& everyTurn = {}, bool paced = false) {
  const auto started = Clock::now();
  const auto deadline = started + limit;
  const auto frame = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(kFrameSeconds / kGameSecondsPerRealSecond));
  auto due = started;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    a.Frame();
    b.Frame();
    if (everyTurn) everyTurn();
    if (!paced) continue;
    due += frame;
    while (Clock::now() < due) {
      a.Dispatch();
      b.Dispatch();
      std::this_thread::yield();
    }
  }
  return true;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

// One match between two new devices in a new room; false when it did not finish in time.
bool PlayMatch(const std::string& address, uint64_t seed, int flor, SentStates& sent,
               std::vector<HandBytes>& hands, uint64_t& turns, double& turnSeconds) {
  truco::SeededRandom random(seed);
  truco::ScopedSharedRandom scoped(random);
  PlayerProfile::ForgetInstance();
  const auto base = std::filesystem::temp_directory_path() /
                    ("online_bench_" + std::to_string(::getpid()) + "_" + std::to_string(seed));
  Device first(base / "first", "Ana", 1, sent);
  Device second(base / "second", "Beto", 2, sent);
  for (Device* device : {&first, &second}) {
    if (!device->client.Connect({address, "truco", "1", device->nickname, device->nickname})) {
      return false;
    }
  }
  if (!Until(
          first, second,
          [&] {
            return first.client.state() == RoomsClient::State::Connected &&
                   second.client.state() == RoomsClient::State::Connected;
          },
          5s)) {
    return false;
  }
  const nlohmann::json properties = {{"gameVersion", "1"}, {"maxPoints", 15}, {"flor", flor}};
  truco::runtime::net::RoomOptions room;
  room.customProperties = properties;
  for (const auto& [key, value] : properties.items()) room.lobbyKeys.push_back(key);
  if (!first.client.CreateRoom(room) ||
      !Until(
          first, second, [&] { return first.client.InRoom(); }, 5s) ||
      !second.client.JoinRandomRoom(properties, 2) ||
      !Until(
          first, second,
          [&] { return second.client.InRoom() && first.client.players().size() == 2; }, 5s)) {
    return false;
  }
  for (Device* device : {&first, &second}) {
    device->Rt().settings().SetInt("playerNumber", device->client.localPlayer()->actorNumber);
    device->state.MatchInitialization(0, 15, flor, 30.0f);
    device->Link();
  }
  Device& master = first.client.IsMaster() ? first : second;
  Device& other = &master == &first ? second : first;

  // A hand runs from one load of the table on the master to the next (or to the end).
  const GameManagerOnline* table = nullptr;
  HandBytes mark{};
  auto takeMark = [&] {
    return HandBytes{master.wire.sentPayload,  master.wire.sentWire, master.wire.receivedPayload,
                     master.wire.receivedWire, other.wire.sentWire,  other.wire.receivedWire};
  };
  auto closeHand = [&] {
    const HandBytes now = takeMark();
    hands.push_back(
        {now.masterSentPayload - mark.masterSentPayload, now.masterSentWire - mark.masterSentWire,
         now.masterReceivedPayload - mark.masterReceivedPayload,
         now.masterReceivedWire - mark.masterReceivedWire, now.otherSentWire - mark.otherSentWire,
         now.otherReceivedWire - mark.otherReceivedWire});
    mark = now;
  };
  mark = takeMark();
  master.client.LoadScene(GameManagerOnline::kSceneName);
  const auto started = Clock::now();
  uint64_t matchTurns = 0;
  const bool finished = Until(
      first, second, [&] { return first.Rt().quitRequested() && second.Rt().quitRequested(); },
      120s,
      [&] {
        ++matchTurns;
        const GameManagerOnline* now = master.Table();
        if (now != nullptr && now != table) {
          if (table != nullptr) closeHand();
          table = now;
        }
      },
      /*paced=*/true);
  closeHand();
  turns += matchTurns;
  turnSeconds += std::chrono::duration<double>(Clock::now() - started).count();
  for (Device* device : {&first, &second}) device->client.Disconnect();
  std::filesystem::remove_all(base);
  return finished;
}

}  // namespace

int main(int argc, char** argv) {
  int matches = 20;
  uint64_t seed = 1;
  int flor = -1;  // -1: every other match with flor
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--matches") matches = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--flor") flor = std::atoi(argv[i + 1]) != 0 ? 1 : 0;
  }
  truco::log::SetEnabled(false);
  RegisterOnlineGame();
  truco::menus::RegisterMenuComponents();
  TableController::demo = {};
  TableController::demo.enabled = true;
  TableController::demo.quitAtEnd = true;

  truco::runtime::net::testing::RoomsNode node;
  if (node.port == 0) {
    std::fprintf(stderr, "online_bench: truco-rooms did not start\n");
    return 1;
  }
  SentStates sent;
  std::vector<HandBytes> hands;
  uint64_t turns = 0;
  double turnSeconds = 0;
  int played = 0;
  for (int i = 0; i < matches; ++i) {
    const int matchFlor = flor >= 0 ? flor : i % 2;
    if (PlayMatch(node.Address(), seed + static_cast<uint64_t>(i), matchFlor, sent, hands, turns,
                  turnSeconds)) {
      ++played;
    } else {
      std::fprintf(stderr, "online_bench: match %d did not finish\n", i);
    }
  }
  TableController::demo = {};
  PlayerProfile::ForgetInstance();

  std::printf("matches: %d of %d finished, %zu hands, %zu states, %zu never applied\n", played,
              matches, hands.size(), sent.latenciesMs.size(), sent.pending.size());
  std::printf("game time: %.1f s per real second\n",
              turnSeconds > 0 ? kFrameSeconds * static_cast<double>(turns) / turnSeconds : 0.0);
  std::printf("state sent -> applied on the other table: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
              Percentile(sent.latenciesMs, 0.50), Percentile(sent.latenciesMs, 0.99),
              Percentile(sent.latenciesMs, 1.0));
  auto report = [&](const char* what, auto field) {
    uint64_t total = 0, most = 0;
    for (const HandBytes& hand : hands) {
      total += hand.*field;
      most = std::max<uint64_t>(most, hand.*field);
    }
    std::printf(
        "bytes per hand, %s: mean %.0f, max %llu\n", what,
        hands.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(hands.size()),
        static_cast<unsigned long long>(most));
  };
  report("master -> server (payload)", &HandBytes::masterSentPayload);
  report("master -> server (WebSocket)", &HandBytes::masterSentWire);
  report("server -> master (payload)", &HandBytes::masterReceivedPayload);
  report("server -> master (WebSocket)", &HandBytes::masterReceivedWire);
  report("other -> server (WebSocket)", &HandBytes::otherSentWire);
  report("server -> other (WebSocket)", &HandBytes::otherReceivedWire);
  return played == matches ? 0 : 1;
}
