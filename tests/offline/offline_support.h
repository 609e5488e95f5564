// The offline table driven headless: a fresh data folder, the real scene, a manual clock at the
// fixed step (every frame is one physics step of 0.02 s) and a seeded shared random source.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Rules.h"
#include "match/GameManagerOffline.h"
#include "menus/LoadScreenCardAnimation.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "table/GameMessagesHandler.h"

namespace truco::offline_testing {

inline std::filesystem::path FreshFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps two runs of the suite at once (another checkout) apart.
  std::string unique = std::string("offline_") + info->test_suite_name() + "_" + info->name() +
                       "_" + std::to_string(::getpid());
  for (char& character : unique) {
    if (character == '/') character = '_';
  }
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / unique;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline runtime::RuntimeOptions Options() {
  runtime::RuntimeOptions options;
  options.dataFolder = FreshFolder();
  return options;
}

class OfflineTable : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.02;

  OfflineTable() : random_(1) {}

  void SetUp() override {
    RegisterOfflineGame();
    menus::RegisterMenuComponents();
    PlayerProfile::ForgetInstance();
    SharedGameData() = GameData();
    GameManagerOffline::demo = {};
    log::SetEnabled(false);
  }
  void TearDown() override {
    headless_.reset();
    PlayerProfile::ForgetInstance();
    SharedGameData() = GameData();
    GameManagerOffline::demo = {};
    log::SetEnabled(true);
  }

  // Opens the table with the stored settings given (flor, points index) and the deals and the
  // bot's draws from `seed`.
  void Open(uint64_t seed, bool flor = false, int pointsIndx = 0) {
    random_.Seed(seed);
    scoped_.reset();  // the old scope restores the source before it, so it goes first
    scoped_ = std::make_unique<ScopedSharedRandom>(random_);
    headless_ = std::make_unique<runtime::Headless>(Options(), kStep);
    runtime::Settings& settings = headless_->runtime().settings();
    settings.SetInt("flor", flor ? 1 : 0);
    settings.SetInt("pointsIndx", pointsIndx);
    settings.SetString("playerNick", "Ana");
    settings.SetInt("avatarIndx", 2);
    settings.SetInt("playerNumber", storedSeat);
    if (storedLevel >= 0) settings.SetInt("opponentLevel", storedLevel);
    ASSERT_TRUE(headless_->runtime().LoadSceneNow(GameManagerOffline::kSceneName));
    headless_->Step();
    ASSERT_NE(Table(), nullptr);
  }

  runtime::Runtime& Rt() { return headless_->runtime(); }
  runtime::Headless& Head() { return *headless_; }
  GameManagerOffline* Table() {
    return dynamic_cast<GameManagerOffline*>(headless_->runtime().controller());
  }
  GameData& Gs() { return SharedGameData(); }

  // Frames until `done` holds or `seconds` of game time have passed; true when it held.
  template <class Condition>
  bool RunUntil(Condition done, double seconds) {
    const int frames = static_cast<int>(seconds / kStep + 0.5);
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      headless_->Step();
    }
    return done();
  }

  int storedSeat = 1;    // the profile's seat the table opens with
  int storedLevel = -1;  // the profile's opponent level; -1: none stored, as in older profiles
  SeededRandom random_;
  std::unique_ptr<ScopedSharedRandom> scoped_;
  std::unique_ptr<runtime::Headless> headless_;
};

}  // namespace truco::offline_testing
