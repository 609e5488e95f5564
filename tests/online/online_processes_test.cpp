// Two `truco --online --autoplay --headless` programs against a truco-rooms node that the test
// starts on a free loopback port: each has its own data folder (its own profile and device key),
// they meet, play a whole match by themselves and end on their own. Both must tell the same
// match, hand by hand, and end on the same final score. Every wait is for a line or an exit,
// with a deadline.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/Settings.h"
#include "tests/runtime/net/ChildProcess.h"
#include "tests/runtime/net/RoomsNode.h"

namespace {

using namespace std::chrono_literals;
using truco::runtime::net::testing::ChildProcess;
using truco::runtime::net::testing::RoomsNode;

struct MatchCase {
  uint64_t seed;
  int flor;
};

std::filesystem::path NewFolder() {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "online_proc_XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// One player's program, with the profile written into its data folder before it starts.
struct Player {
  Player(const std::filesystem::path& folder, const std::string& nick, int avatar,
         const MatchCase& match, uint64_t seed, const std::string& rooms)
      : dataFolder(folder) {
    {
      truco::runtime::Settings settings(folder / "settings.db");
      settings.SetString("playerNick", nick);
      settings.SetInt("avatarIndx", avatar);
      settings.SetInt("flor", match.flor);
      settings.SetInt("pointsIndx", 0);
    }
    program.emplace(std::vector<std::string>{TRUCO_BINARY, "--online", "--autoplay", "--headless",
                                             "--seed", std::to_string(seed), "--data-dir",
                                             folder.string(), "--rooms", rooms},
                    folder.string());
  }
  // Takes the lines written so far (waiting at most `limit` for the first).
  void Read(std::chrono::milliseconds limit) {
    while (auto line = program->WaitForLine("", limit)) {
      lines.push_back(*line);
      limit = 0ms;
    }
  }
  bool Finished() const { return !lines.empty() && lines.back().rfind("Final: ", 0) == 0; }
  // The hands' lines: "Mano ganada por ..." or, when the envido or the flor ended the match
  // before the cards did, "Mano sin terminar ...".
  std::vector<std::string> Hands() const {
    std::vector<std::string> hands;
    for (const std::string& line : lines) {
      if (line.rfind("Mano ", 0) == 0) hands.push_back(line);
    }
    return hands;
  }
  // Who won each hand. The score after it may still lack the envido or flor points on a
  // device whose clock lagged when the other moved on to the next hand (the next deal brings
  // them), so only the winners are compared hand by hand.
  std::vector<std::string> Winners() const {
    std::vector<std::string> winners;
    for (const std::string& hand : Hands()) winners.push_back(hand.substr(0, hand.find(" · ")));
    return winners;
  }

  std::filesystem::path dataFolder;
  std::optional<ChildProcess> program;
  std::vector<std::string> lines;
  int exitCode = -1;
};

class OnlineProcesses : public ::testing::TestWithParam<MatchCase> {};

TEST_P(OnlineProcesses, TwoProgramsPlayAWholeMatchAndAgreeOnEveryHand) {
  const MatchCase match = GetParam();
  RoomsNode node;
  ASSERT_NE(node.port, 0) << "truco-rooms did not start";
  const std::filesystem::path first = NewFolder(), second = NewFolder();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  Player ana(first, "Ana", 1, match, match.seed, node.Address());
  Player beto(second, "Beto", 2, match, match.seed + 1, node.Address());

  // A 15-point match between the demonstration players takes a few seconds.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!(ana.Finished() && beto.Finished()) && std::chrono::steady_clock::now() < deadline) {
    ana.Read(20ms);
    beto.Read(20ms);
  }
  for (Player* player : {&ana, &beto}) {
    player->exitCode = player->program->Wait(10s);
    player->Read(0ms);
  }
  auto output = [](const Player& player) {
    std::string all;
    for (const std::string& line : player.lines) all += line + "\n";
    return all;
  };
  // Both programs' lines: a match that stalls on one side is often explained by the other.
  ASSERT_TRUE(ana.Finished() && beto.Finished()) << "Ana:\n"
                                                 << output(ana) << "Beto:\n"
                                                 << output(beto);
  EXPECT_EQ(ana.exitCode, 0) << output(ana);
  EXPECT_EQ(beto.exitCode, 0) << output(beto);

  const std::string settings =
      std::string("Partido a 15 puntos, ") + (match.flor != 0 ? "con flor" : "sin flor");
  for (const Player* player : {&ana, &beto}) {
    EXPECT_NE(std::find(player->lines.begin(), player->lines.end(), settings), player->lines.end())
        << output(*player);
  }

  // The same hands in the same order, and the same final score, on both.
  const std::vector<std::string> hands = ana.Hands();
  ASSERT_FALSE(hands.empty()) << output(ana);
  EXPECT_EQ(ana.Winners(), beto.Winners()) << output(ana) << output(beto);
  EXPECT_EQ(ana.lines.back(), beto.lines.back());

  // "Final: <seat 1> X - Y <seat 2> · gana <winner>", the seats being the two profiles' nicks
  // in either order, the winner at 15 and the last hand's score the final one.
  static const std::regex kFinal("Final: (Ana|Beto) ([0-9]+) - ([0-9]+) (Ana|Beto) · gana (\\w+)");
  std::smatch parts;
  const std::string last = ana.lines.back();
  ASSERT_TRUE(std::regex_match(last, parts, kFinal)) << last;
  EXPECT_NE(parts[1], parts[4]) << last;
  const int seat1 = std::stoi(parts[2]), seat2 = std::stoi(parts[3]);
  EXPECT_TRUE(std::max(seat1, seat2) >= 15 && std::min(seat1, seat2) < 15) << last;
  EXPECT_EQ(parts[5], seat1 > seat2 ? parts[1] : parts[4]) << last;
  const std::string score =
      parts[1].str() + " " + parts[2].str() + " - " + parts[3].str() + " " + parts[4].str();
  EXPECT_NE(hands.back().find("· " + score), std::string::npos) << output(ana);

  for (const Player* player : {&ana, &beto}) std::filesystem::remove_all(player->dataFolder);
}

INSTANTIATE_TEST_SUITE_P(SeedsWithAndWithoutFlor, OnlineProcesses,
                         ::testing::Values(MatchCase{3, 0}, MatchCase{11, 0}, MatchCase{5, 1},
                                           MatchCase{21, 1}),
                         [](const ::testing::TestParamInfo<MatchCase>& param_info) {
                           return "Seed" + std::to_string(param_info.param.seed) +
                                  (param_info.param.flor != 0 ? "ConFlor" : "SinFlor");
                         });

}  // namespace
