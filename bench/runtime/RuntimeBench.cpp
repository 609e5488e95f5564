// Runtime figures: a frame of a 200-object scene (update and software rendering at 540 × 960),
// a frame of a still scene (what the window loop does when nothing changes: update, build the
// frame, find it equal, draw nothing), start to first frame of the demonstration scene, and,
// when a display is there, process start to the first frame presented in a real window by the
// game itself, for each renderer.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

extern char** environ;

#include "app/DemoManager.h"
#include "menus/LoadScreenCardAnimation.h"
#include "runtime/Headless.h"
#include "runtime/sdl/SdlBackend.h"

namespace {

using namespace truco::runtime;

// Built with += : g++ 12 warns falsely (-Wrestrict) on "literal" + std::to_string at -O3.
std::string Named(const char* prefix, int index) {
  std::string name = prefix;
  name += std::to_string(index);
  return name;
}

// 200 objects: 40 cards, 80 plain rectangles, 80 texts with colour tags, under one canvas.
std::string BusyScene() {
  nlohmann::json objects = nlohmann::json::array();
  nlohmann::json canvas = {{"name", "Canvas"},
                           {"components", {{{"type", "LayoutScaler"}}}},
                           {"children", nlohmann::json::array()}};
  for (int index = 0; index < 199; ++index) {
    const float x = static_cast<float>((index % 10) * 100 - 450);
    const float y = static_cast<float>((index / 10) * 90 - 900);
    nlohmann::json object = {{"name", Named("O", index)}, {"position", {x, y}}};
    if (index % 5 == 0) {
      object["size"] = {160, 240};
      object["components"] = {{{"type", "Picture"}, {"sprite", "carta_1_espada"}}};
    } else if (index % 5 < 3) {
      object["size"] = {90, 80};
      object["components"] = {{{"type", "Picture"}, {"color", "#2f8a4f"}}};
    } else {
      object["size"] = {200, 60};
      object["components"] = {{{"type", "Text"},
                               {"fontSize", 28},
                               {"text", Named("Envido <color=#ffd54a>", index) + "</color>"}}};
    }
    canvas["children"].push_back(object);
  }
  objects.push_back(canvas);
  return nlohmann::json{{"objects", objects}}.dump();
}

RuntimeOptions Options() {
  RuntimeOptions options;
  options.dataFolder = "/tmp/truco-bench-data";
  return options;
}

void BM_BusyFrameUpdateAndSoftwareRender(benchmark::State& state) {
  Headless headless(Options(), 1.0 / 60.0);
  Runtime& runtime = headless.runtime();
  runtime.LoadSceneFromText("Busy", BusyScene());
  sdl::Offscreen target(runtime.resources(), 540, 960, runtime.screenSize());
  // Something moves every frame: twenty cards and texts swing back and forth.
  for (int index = 0; index < 200; index += 10) {
    GameObject* object = runtime.Find(Named("O", index));
    if (object == nullptr) continue;
    Sequence swing = runtime.tweens().NewSequence();
    swing.Append(runtime.tweens().LocalMoveX(*object, object->localPosition.x + 40, 1000));
  }
  headless.Step();
  target.Draw(runtime.BuildDrawList());  // warm the caches
  for (auto _ : state) {
    headless.Step();
    DrawList list = runtime.BuildDrawList();
    target.Draw(list);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["items"] = static_cast<double>(runtime.BuildDrawList().size());
}
BENCHMARK(BM_BusyFrameUpdateAndSoftwareRender)->Unit(benchmark::kMicrosecond);

void BM_StillFrameNoRedraw(benchmark::State& state) {
  Headless headless(Options(), 1.0 / 60.0);
  Runtime& runtime = headless.runtime();
  runtime.LoadSceneFromText("Busy", BusyScene());
  headless.Step();
  DrawList shown = runtime.BuildDrawList();
  int64_t redraws = 0;
  for (auto _ : state) {
    headless.Step();
    DrawList list = runtime.BuildDrawList();
    if (list != shown) {
      ++redraws;
      shown = std::move(list);
    }
  }
  state.counters["redraws"] = static_cast<double>(redraws);
}
BENCHMARK(BM_StillFrameNoRedraw)->Unit(benchmark::kMicrosecond);

// Process-cold start: runtime, demo scene, one frame, drawn in memory.
double StartToFirstFrameMs() {
  const auto started = std::chrono::steady_clock::now();
  Headless headless(Options());
  if (!headless.runtime().LoadSceneNow("Demo")) return -1;
  headless.Step();
  sdl::Offscreen target(headless.runtime().resources(), 540, 960, headless.runtime().screenSize());
  target.Draw(headless.runtime().BuildDrawList());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
      .count();
}

// Process start to first presented frame: `truco --timing` is started on the main menu in a
// real window and its report line awaited; the time runs from just before the spawn to the
// line. Returns a negative value when the game did not report within five seconds.
double WindowStartToFirstFrameMs(const char* renderer, std::string& name) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "truco-bench-window";
  std::filesystem::create_directories(data);
  std::string program = TRUCO_BINARY;
  std::vector<std::string> arguments = {program,      "--timing", "--scene",    "Menu_Main",
                                        "--renderer", renderer,   "--data-dir", data.string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  const auto started = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return -1;
  }
  std::string output;
  double elapsed = -1;
  for (;;) {
    pollfd wait{pipeEnds[0], POLLIN, 0};
    if (poll(&wait, 1, 5000) <= 0) break;
    char buffer[256];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
    if (output.find('\n') != std::string::npos) {
      elapsed =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      break;
    }
  }
  close(pipeEnds[0]);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  // "primer cuadro: 61.2 ms (software)"
  const size_t open = output.find('('), close = output.find(')');
  name =
      open != std::string::npos && close > open ? output.substr(open + 1, close - open - 1) : "?";
  return elapsed;
}

void ReportWindowStart() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::printf("start to first frame in a window: no display (run under xvfb-run -a)\n");
    return;
  }
  constexpr int kRuns = 9;
  for (const char* renderer : {"auto", "software", "accelerated"}) {
    std::vector<double> runs;
    std::string name;
    for (int run = 0; run < kRuns; ++run) {
      const double ms = WindowStartToFirstFrameMs(renderer, name);
      if (ms >= 0) runs.push_back(ms);
    }
    if (runs.empty()) {
      std::printf("start to first frame in a window (--renderer %s): no report\n", renderer);
      continue;
    }
    std::sort(runs.begin(), runs.end());
    std::printf(
        "process start to first presented frame, main menu, --renderer %s (%s), %zu runs: "
        "min %.1f ms, median %.1f ms, max %.1f ms\n",
        renderer, name.c_str(), runs.size(), runs.front(), runs[runs.size() / 2], runs.back());
  }
}

}  // namespace

int main(int argc, char** argv) {
  truco::app::RegisterDemo();
  truco::menus::RegisterMenuComponents();
  const double cold = StartToFirstFrameMs();
  const double warm = StartToFirstFrameMs();
  std::printf("start to first frame (demo scene, software 540x960): cold %.1f ms, warm %.1f ms\n",
              cold, warm);
  ReportWindowStart();
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
