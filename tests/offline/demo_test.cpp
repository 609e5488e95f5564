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

TEST_F(Demo, WithTheLocalPlayerInSeatTwoTheBotPlaysSeatOne) {
  // The computer takes whichever chair the local player leaves: from seat 1 it leads, answers
  // and plays its cards just as from seat 2, so every hand ends and so does the match.
  storedSeat = 2;
  const std::vector<std::string> lines = PlayWholeMatch(1);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("Mano ganada por ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("Final: Tabirel ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(" Ana · gana "), std::string::npos) << lines.back();
}

TEST_F(Demo, CallsOnlyWhatTheRulesOpenToItsSeat) {
  // Dealt flor as mano, but the envido was already played: flor is closed, so the
  // demonstration player plays a card instead (online, the other device would refuse the
  // state a flor call makes here).
  bool dealt = false;
  for (uint64_t seed = 1; seed < 400 && !dealt; ++seed) {
    Open(seed, /*flor=*/true);
    dealt = Gs().player1Flor && Gs().playerFirst == Constants::Truco::Player::PLAYER_1 &&
            Gs().playerPlay == Constants::Truco::Player::PLAYER_1;
  }
  ASSERT_TRUE(dealt) << "no seed deals flor to the mano in seat 1";
  Gs().envidoState = Constants::Truco::EnvidoState::ENVIDO_QUERIDO;
  Gs().envidoWinner = Constants::Truco::Player::PLAYER_2;
  Gs().envidoWinnedPoints = 2;
  GameManagerOffline::demo.enabled = true;
  ASSERT_TRUE(RunUntil([&] { return !Gs().player1PlayedCards.empty(); }, 5));
  EXPECT_EQ(Gs().florState, Constants::Truco::FlorState::NADA);
}

}  // namespace
}  // namespace truco::offline_testing
