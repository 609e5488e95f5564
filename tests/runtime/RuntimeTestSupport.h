// Shared pieces of the runtime tests: a headless runtime with its own data folder, and a
// recorder of lifecycle calls.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"

namespace truco::runtime::testing {

inline std::filesystem::path FreshFolder(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps runs of the same test by different checkouts on one machine apart.
  std::string unique =
      name + "_" + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid());
  for (char& character : unique) {
    if (character == '/') character = '_';
  }
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / unique;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline RuntimeOptions TestOptions() {
  RuntimeOptions options;
  options.dataFolder = FreshFolder("data");
  return options;
}

// A headless runtime at 50 frames a second (frame times 0.02 s, the fixed step).
struct HeadlessFixture : ::testing::Test {
  Headless headless{TestOptions(), 0.02};
  Runtime& runtime = headless.runtime();

  void Load(const std::string& name, const std::string& text) {
    ASSERT_TRUE(runtime.LoadSceneFromText(name, text)) << name;
  }
};

}  // namespace truco::runtime::testing
