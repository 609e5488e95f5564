// The search for an opponent against a real truco-rooms on a free loopback port: who meets
// whom, the numbering by device key, the start block once, and a remembered room that is gone.
// Every wait is for an event, with a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/NetworkManager.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "tests/runtime/net/RoomsNode.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;

TEST(NetworkManagerTexts, WaitingTimeAndDeviceKey) {
  const std::pair<double, const char*> times[] = {{0, "00"},    {9.7, "09"},    {42, "42"},
                                                  {65, "1:05"}, {750, "12:30"}, {3665, "1:05"}};
  for (const auto& [seconds, text] : times) {
    EXPECT_EQ(NetworkManager::WaitingTime(seconds), text) << seconds;
  }
  // 32-bit FNV-1a of "a" is 0xe40c292c, read as a signed value.
  EXPECT_EQ(NetworkManager::DeviceKey("a"), -468965076);
  EXPECT_EQ(NetworkManager::DeviceKey("install-1"), NetworkManager::DeviceKey("install-1"));
  EXPECT_NE(NetworkManager::DeviceKey("install-1"), NetworkManager::DeviceKey("install-2"));
}

using Node = runtime::net::testing::RoomsNode;

// One device searching: its settings store, its client and its manager.
struct Searcher {
  Searcher(const std::filesystem::path& folder, const std::string& address,
           NetworkManager::Seeker seeker)
      : client(runtime::net::MakeWebSocketTransport()) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    settings = std::make_unique<runtime::Settings>(folder / "settings.db");
    manager = std::make_unique<NetworkManager>(client, *settings, address, std::move(seeker));
    manager->onStart = [this] { ++starts; };
  }
  runtime::net::RoomsClient client;
  std::unique_ptr<runtime::Settings> settings;
  std::unique_ptr<NetworkManager> manager;
  int starts = 0;
};

class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(node_.port, 0) << "truco-rooms did not start"; }
  std::unique_ptr<Searcher> Make(const std::string& name, const std::string& device,
                                 int pointsIndx = 1) {
    NetworkManager::Seeker seeker;
    seeker.avatarIndx = 3;
    seeker.playerNick = name;
    seeker.mail = name + "@example.com";
    seeker.pointsIndx = pointsIndx;
    seeker.deviceIdentifier = device;
    return std::make_unique<Searcher>(std::filesystem::path(::testing::TempDir()) /
                                          ("netman_" + name + "_" + std::to_string(::getpid())),
                                      node_.Address(), seeker);
  }
  // Dispatches and updates every searcher (one "frame" per turn, the clock in steps of
  // 0.02 s) until `done`, at most `limit` of real time.
  bool Until(const std::vector<Searcher*>& all, const std::function<bool()>& done,
             std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      now_ += 0.02;
      for (Searcher* each : all) {
        each->client.DispatchEvents();
        each->manager->Update(now_);
      }
      all.front()->client.WaitForActivity(1ms);
    }
    return true;
  }
  Node node_;
  double now_ = 0;
};

TEST_F(NetworkManagerTest, TwoDevicesWithTheSameSettingsMeetAndAnotherPointsSettingDoesNot) {
  auto ana = Make("Ana", "device-a");
  auto beto = Make("Beto", "device-b");
  auto carla = Make("Carla", "device-c", /*pointsIndx=*/0);
  ana->manager->Connect(now_);
  EXPECT_EQ(ana->manager->connectionStatusText, "Conectando al servidor....");
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  EXPECT_EQ(ana->manager->connectionStatusText, "Buscando rivales...");
  carla->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), carla.get()}, [&] { return carla->client.InRoom(); }));
  EXPECT_NE(carla->client.room().name, ana->client.room().name) << "another points setting";
  beto->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), beto.get(), carla.get()},
                    [&] { return ana->starts == 1 && beto->starts == 1; }));
  EXPECT_EQ(beto->client.room().name, ana->client.room().name);
  EXPECT_EQ(carla->starts, 0);
  // Numbered by device key, the same on both devices.
  const bool anaFirst =
      NetworkManager::DeviceKey("device-a") < NetworkManager::DeviceKey("device-b");
  EXPECT_EQ(ana->settings->GetInt("playerNumber", 0), anaFirst ? 1 : 2);
  EXPECT_EQ(beto->settings->GetInt("playerNumber", 0), anaFirst ? 2 : 1);
  EXPECT_EQ(ana->settings->GetString("MultiplayerRoomName", ""), ana->client.room().name);
  EXPECT_EQ(ana->manager->connectionStatusText, "Comenzando...");
  // The start block ran once although the room stays full; the room no longer takes joins at
  // random, so a newcomer with the same settings makes a room of its own.
  Until(
      {ana.get(), beto.get()}, [] { return false; }, 200ms);
  EXPECT_EQ(ana->starts, 1);
  EXPECT_EQ(beto->starts, 1);
  auto dani = Make("Dani", "device-d");
  dani->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get(), beto.get(), dani.get()}, [&] { return dani->client.InRoom(); }));
  EXPECT_NE(dani->client.room().name, ana->client.room().name);
  EXPECT_TRUE(ana->manager->GetGameStarting());
}

TEST_F(NetworkManagerTest, TwoDevicesSearchingAtOnceStillMeet) {
  // Both random joins fail at the same moment and each device makes a room; the one that stays
  // alone longest gives up its room and joins the other's.
  auto ana = Make("Ana", "device-a");
  auto beto = Make("Beto", "device-b");
  ana->manager->Connect(now_);
  beto->manager->Connect(now_);
  ASSERT_TRUE(Until(
      {ana.get(), beto.get()}, [&] { return ana->starts == 1 && beto->starts == 1; }, 10s));
  EXPECT_EQ(ana->client.room().name, beto->client.room().name);
  EXPECT_NE(ana->settings->GetInt("playerNumber", 0), beto->settings->GetInt("playerNumber", 0));
}

TEST_F(NetworkManagerTest, ARememberedRoomThatIsGoneIsForgottenForARandomSearch) {
  auto ana = Make("Ana", "device-a");
  ana->settings->SetString("MultiplayerRoomName", "no-such-room");
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  EXPECT_EQ(ana->settings->GetString("MultiplayerRoomName", "x"), "");
  EXPECT_EQ(ana->settings->GetInt("reconnecting", -1), 0);
  EXPECT_NE(ana->client.room().name, "no-such-room");
}

TEST_F(NetworkManagerTest, ALostServerEndsTheSearchWithItsCause) {
  auto ana = Make("Ana", "device-a");
  ana->manager->Connect(now_);
  ASSERT_TRUE(Until({ana.get()}, [&] { return ana->client.InRoom(); }));
  node_.process->Signal(SIGTERM);
  ASSERT_TRUE(Until(
      {ana.get()}, [&] { return !ana->manager->GetIsConnecting(); }, 10s));
  EXPECT_EQ(ana->manager->connectionStatusText.rfind("[OnDisconnected]. Cause: ", 0), 0u)
      << ana->manager->connectionStatusText;
  EXPECT_EQ(ana->manager->timerText, "-");
}

}  // namespace
}  // namespace truco::online
