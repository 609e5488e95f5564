// Runtime figures: a frame of a 200-object scene (update and software rendering at 540 × 960),
// a frame of a still scene (what the window loop does when nothing changes: update, build the
// frame, find it equal, draw nothing), and start to first frame of the demonstration scene.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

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

}  // namespace

int main(int argc, char** argv) {
  truco::app::RegisterDemo();
  truco::menus::RegisterMenuComponents();
  const double cold = StartToFirstFrameMs();
  const double warm = StartToFirstFrameMs();
  std::printf("start to first frame (demo scene, software 540x960): cold %.1f ms, warm %.1f ms\n",
              cold, warm);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
