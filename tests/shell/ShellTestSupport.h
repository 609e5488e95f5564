// Shared pieces of the app shell's tests: a headless runtime over the real assets, with its own
// data folder (so a fresh profile), the shell's screens registered, and a few look-ups.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "menus/LoadScreenCardAnimation.h"
#include "menus/ShellScreens.h"
#include "profile/PlayerProfile.h"
#include "runtime/Components.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "scorekeeper/ScoreboardManager.h"

namespace truco::shell::testing {

inline std::filesystem::path FreshDataFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id too: the same test may run at once in another build or checkout.
  std::string unique = std::string("shell_") + info->test_suite_name() + "_" + info->name() + "_" +
                       std::to_string(getpid());
  for (char& character : unique) {
    if (character == '/') character = '_';
  }
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / unique;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline runtime::RuntimeOptions ShellOptions(const std::filesystem::path& dataFolder) {
  runtime::RuntimeOptions options;
  options.dataFolder = dataFolder;
  return options;
}

// 50 frames a second, the fixed step's rate.
struct ShellFixture : ::testing::Test {
  std::filesystem::path dataFolder = FreshDataFolder();
  std::unique_ptr<runtime::Headless> headless;

  ShellFixture() {
    PlayerProfile::ForgetInstance();
    menus::RegisterMenuComponents();
    menus::RegisterShellScreens();
    scorekeeper::RegisterScoreboard();
    Restart();
  }
  ~ShellFixture() override {
    headless.reset();
    PlayerProfile::ForgetInstance();
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder, ignored);
  }

  // A new run of the program over the same data folder.
  void Restart() {
    headless.reset();
    PlayerProfile::ForgetInstance();
    headless = std::make_unique<runtime::Headless>(ShellOptions(dataFolder), 0.02);
  }
  runtime::Runtime& rt() { return headless->runtime(); }
  PlayerProfile& profile() { return PlayerProfile::Instance(rt()); }

  void Open(const std::string& scene) { ASSERT_TRUE(rt().LoadSceneNow(scene)) << scene; }

  template <class T>
  T& Controller() {
    auto* controller = dynamic_cast<T*>(rt().controller());
    EXPECT_NE(controller, nullptr) << rt().sceneName();
    return *controller;
  }
  runtime::GameObject& Object(const std::string& name) {
    runtime::GameObject* object = rt().Find(name);
    EXPECT_NE(object, nullptr) << name;
    return *object;
  }
  const std::string& TextOf(const std::string& name) {
    return Object(name).GetComponent<runtime::Text>()->text;
  }
  // Runs frames for up to `seconds` and stops at the first that ends with a scene load asked
  // for (not applied yet); that scene's name, or empty when none was asked for.
  std::string NextRequest(double seconds) {
    double elapsed = 0;
    while (!rt().HasPendingSceneLoad() && elapsed + 1e-9 < seconds) {
      const double step = std::min(headless->frameSeconds(), seconds - elapsed);
      headless->Step(step);
      elapsed += step;
    }
    return rt().pendingSceneName();
  }
  // Runs frames until the scene load asked for has been applied (at most `seconds`); the
  // scene's name afterwards.
  std::string RunUntilSceneChange(double seconds) {
    const uint64_t loads = rt().sceneLoadCount();
    for (double elapsed = 0; elapsed < seconds && rt().sceneLoadCount() == loads;
         elapsed += headless->frameSeconds()) {
      headless->Step();
    }
    return rt().sceneName();
  }
};

}  // namespace truco::shell::testing
