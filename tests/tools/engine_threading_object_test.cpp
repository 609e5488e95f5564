// The scheduler's scene object on a headless runtime: found or made once, kept across scene
// loads, and driving the scheduler once a frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/concurrency/EngineThreadingObject.h"

namespace {

using Tools::Concurrency::EngineThreading;
using Tools::Concurrency::EngineThreadingComponent;
using Tools::Concurrency::ResumableRoutine;

// Names the data folder after the running test and the process id, so tests and parallel runs
// don't share files. It needs a current test: the fixture calls it from a member initialiser, when
// gtest has already set current_test_info.
truco::runtime::RuntimeOptions Options() {
  truco::runtime::RuntimeOptions options;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  options.dataFolder =
      std::filesystem::path(::testing::TempDir()) /
      ("engine_threading_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(options.dataFolder);
  return options;
}

// Counts its steps into a counter it shares, so it may outlive the test body.
ResumableRoutine CountFrames(std::shared_ptr<int> steps, int limit) {
  while (++*steps < limit) co_yield nullptr;
}

// The scheduler's state is reached through static calls, so it outlives each fixture; TearDown has
// to empty it before the next test.
class EngineThreadingObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { EngineThreadingComponent::Register(); }
  void TearDown() override {
    // Counting routines stop at 20 steps, so 100 frames are ample. The bound turns a routine that
    // never ends into a failed expectation instead of a hang.
    for (int frame = 0; frame < 100 && EngineThreading::PendingRoutines() > 0; ++frame) {
      headless.Step();
    }
    EXPECT_EQ(EngineThreading::PendingRoutines(), 0u);
    EngineThreading::OnApplicationQuit();
  }
  // Must stay declared before runtime, whose initialiser calls into it; members are built in
  // declaration order.
  truco::runtime::Headless headless{Options(), 0.02};
  truco::runtime::Runtime& runtime = headless.runtime();
};

TEST_F(EngineThreadingObjectTest, MakesTheObjectThatSurvivesSceneLoadsAndDrivesTheFrames) {
  ASSERT_TRUE(runtime.LoadSceneFromText("Uno", R"({"objects": [{"name": "A"}]})"));
  EngineThreadingComponent::EnsureCreated(runtime);
  EngineThreadingComponent* scheduler = EngineThreadingComponent::instance();
  ASSERT_NE(scheduler, nullptr);
  EXPECT_EQ(scheduler->gameObject().name(), "__EngineThreading");
  EXPECT_EQ(EngineThreading::workers().size(), static_cast<size_t>(runtime.processorCount()));

  // This scene has no objects, so the scheduler can be found afterwards only if it was kept across
  // the load.
  ASSERT_TRUE(runtime.LoadSceneFromText("Dos", R"({"objects": []})"));
  EXPECT_EQ(runtime.Find("__EngineThreading"), &scheduler->gameObject());
  EngineThreadingComponent::EnsureCreated(runtime);
  EXPECT_EQ(EngineThreadingComponent::instance(), scheduler);

  bool ran = false;
  EngineThreading::RunInMainThread([&] { ran = true; });
  auto steps = std::make_shared<int>(0);
  // The limit of 20 exceeds the six frames stepped below, so the routine is still alive while its
  // steps are counted.
  EngineThreading::Schedule(CountFrames(steps, 20));
  headless.Step();
  EXPECT_TRUE(ran);
  // Read after the first frame, so the difference doesn't depend on how many steps scheduling and
  // that frame took.
  const int before = *steps;
  for (int frame = 0; frame < 5; ++frame) headless.Step();
  EXPECT_EQ(*steps - before, 5);  // one resumption per frame
}

TEST_F(EngineThreadingObjectTest, TwoSchedulersInTheSceneWarnOnceAndTheFirstDrives) {
  ASSERT_TRUE(runtime.LoadSceneFromText("Uno", R"({"objects": [
    {"name": "Primero", "components": [{"type": "EngineThreading"}]},
    {"name": "Segundo", "components": [{"type": "EngineThreading"}]}]})"));
  // Capturing starts after the scene load, so the single expected line comes from the two
  // EnsureCreated calls.
  truco::log::Capture log;
  EngineThreadingComponent::EnsureCreated(runtime);
  EngineThreadingComponent::EnsureCreated(runtime);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"More than one scheduler in the scene!"}));
  ASSERT_NE(EngineThreadingComponent::instance(), nullptr);
  EXPECT_EQ(EngineThreadingComponent::instance()->gameObject().name(), "Primero");
  // Components already in the scene are adopted, so no object of its own is made.
  EXPECT_EQ(runtime.Find("__EngineThreading"), nullptr);

  auto steps = std::make_shared<int>(0);
  EngineThreading::Schedule(CountFrames(steps, 20));
  headless.Step();
  const int before = *steps;
  for (int frame = 0; frame < 4; ++frame) headless.Step();
  // Four frames give four steps; if both components drove the scheduler, the count would be eight.
  EXPECT_EQ(*steps - before, 4);
}

}  // namespace
