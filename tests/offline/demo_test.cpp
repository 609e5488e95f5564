// The demonstration mode: the simple player takes seat 1 and a whole match plays by itself,
// hand after hand on the real screen, the same way for the same seed.
#include <vector>

#include "offline_support.h"

namespace truco::offline_testing {
namespace {

class Demo : public OfflineTable {
 protected:
  std::vector<std::string> PlayWholeMatch(uint64_t seed) {
    std::vector<std::string> lines;
    GameManagerOffline::demo.enabled = true;
    GameManagerOffline::demo.quitAtEnd = true;
    GameManagerOffline::demo.report = [&](const std::string& line) { lines.push_back(line); };
    Open(seed);
    EXPECT_TRUE(RunUntil([&] { return Rt().quitRequested(); }, 3600));
    headless_.reset();
    PlayerProfile::ForgetInstance();
    SharedGameData() = GameData();
    return lines;
  }
};

TEST_F(Demo, AWholeMatchPlaysByItselfAndRepeatsForTheSameSeed) {
  const std::vector<std::string> first = PlayWholeMatch(7);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first.back().rfind("Final: Ana ", 0), 0u) << first.back();
  EXPECT_NE(first.back().find(" - "), std::string::npos);
  EXPECT_EQ(first.front().rfind("Mano ", 0), 0u);
  EXPECT_EQ(PlayWholeMatch(7), first);
  EXPECT_NE(PlayWholeMatch(8), first);
}

}  // namespace
}  // namespace truco::offline_testing
