// Two online tables through a real truco-rooms started on a free loopback port: the devices
// meet in a room, the master loads "Online_Game" for both, and two demonstration players play a
// whole match, hand after hand, each table reloaded by the master. Every wait is for an event
// or a frame, with a deadline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/support/DeckLoader.h"
#include "menus/LoadScreenCardAnimation.h"
#include "online/GameManagerOnline.h"
#include "online/RoomsPeerLink.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"
#include "table/TableState.h"
#include "tests/runtime/net/RoomsNode.h"

namespace truco::online {
namespace {

using namespace std::chrono_literals;
using runtime::net::RoomsClient;

using Node = runtime::net::testing::RoomsNode;

struct NetDevice {
  NetDevice(const std::filesystem::path& folder, const std::string& nick, int avatar)
      : client(runtime::net::MakeWebSocketTransport()) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<runtime::Headless>(options, 0.02);
    headless->runtime().settings().SetString("playerNick", nick);
    headless->runtime().settings().SetInt("avatarIndx", avatar);
    state.SetTrucoDeck(LoadDeck("TrucoDeck"));
    nickname = std::to_string(avatar) + "," + nick;
  }
  runtime::Runtime& Rt() { return headless->runtime(); }
  GameManagerOnline* Table() { return dynamic_cast<GameManagerOnline*>(Rt().controller()); }
  // One frame with this device's match state and link in force, then what the network
  // brought (a scene load asked for meanwhile happens at the start of the next frame).
  void Frame() {
    table::ScopedMatchState state_scope(state);
    ScopedPeerLink link_scope(link.get());
    headless->Step();
    client.DispatchEvents();
  }

  std::unique_ptr<runtime::Headless> headless;
  GameData state;
  RoomsClient client;
  std::unique_ptr<RoomsPeerLink> link;
  std::string nickname;
};

class OnlineRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(node_.port, 0) << "truco-rooms did not start";
    RegisterOnlineGame();
    menus::RegisterMenuComponents();
    PlayerProfile::ForgetInstance();
    TableController::demo = {};
    log::SetEnabled(false);
  }
  void TearDown() override {
    first_.reset();
    second_.reset();
    PlayerProfile::ForgetInstance();
    TableController::demo = {};
    log::SetEnabled(true);
  }
  std::filesystem::path Folder(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) /
           ("online_rooms_" + name + "_" + std::to_string(::getpid()));
  }
  // Frames of both devices until `done`, at most `limit` of real time.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      first_->Frame();
      second_->Frame();
      first_->client.WaitForActivity(1ms);
    }
    return true;
  }

  Node node_;
  std::unique_ptr<NetDevice> first_;
  std::unique_ptr<NetDevice> second_;
};

TEST_F(OnlineRooms, TwoDevicesMeetAndPlayAWholeMatch) {
  SeededRandom random(7);
  ScopedSharedRandom scoped(random);
  TableController::demo.enabled = true;
  TableController::demo.quitAtEnd = true;
  first_ = std::make_unique<NetDevice>(Folder("first"), "Ana", 1);
  second_ = std::make_unique<NetDevice>(Folder("second"), "Beto", 2);
  for (NetDevice* device : {first_.get(), second_.get()}) {
    ASSERT_TRUE(device->client.Connect(
        {node_.Address(), "truco", "1", device->nickname, device->nickname}));
  }
  ASSERT_TRUE(Until(
      [&] {
        return first_->client.state() == RoomsClient::State::Connected &&
               second_->client.state() == RoomsClient::State::Connected;
      },
      5s));
  // The first creates the match's room, the second finds it by its properties.
  const nlohmann::json properties = {{"gameVersion", "1"}, {"maxPoints", 15}, {"flor", 0}};
  runtime::net::RoomOptions room;
  room.customProperties = properties;
  for (const auto& [key, value] : properties.items()) room.lobbyKeys.push_back(key);
  ASSERT_TRUE(first_->client.CreateRoom(room));
  ASSERT_TRUE(Until([&] { return first_->client.InRoom(); }, 5s));
  ASSERT_TRUE(second_->client.JoinRandomRoom(properties, 2));
  ASSERT_TRUE(
      Until([&] { return second_->client.InRoom() && first_->client.players().size() == 2; }, 5s));
  ASSERT_TRUE(first_->client.IsMaster());

  // Seats by order of entry; both devices start the same match.
  for (NetDevice* device : {first_.get(), second_.get()}) {
    device->Rt().settings().SetInt("playerNumber", device->client.localPlayer()->actorNumber);
    device->state.MatchInitialization(0, 15, 0, 30.0f);
    device->link = std::make_unique<RoomsPeerLink>(device->client, device->Rt());
    runtime::Runtime* rt = &device->Rt();
    device->client.SetSceneLoader([rt](const std::string& scene) { rt->LoadScene(scene); });
  }
  ASSERT_TRUE(first_->client.LoadScene(GameManagerOnline::kSceneName));
  ASSERT_TRUE(Until(
      [&] {
        return first_->Table() != nullptr && second_->Table() != nullptr &&
               first_->Table()->playersAreReady && second_->Table()->playersAreReady;
      },
      10s));
  EXPECT_TRUE(first_->state.SameValues(second_->state)) << "the master's deal is played";
  EXPECT_EQ(second_->state.player1Name, "Ana");
  EXPECT_EQ(first_->state.player2Name, "Beto");

  ASSERT_TRUE(
      Until([&] { return first_->Rt().quitRequested() && second_->Rt().quitRequested(); }, 120s))
      << "scores " << first_->state.player1Score << " - " << first_->state.player2Score;
  EXPECT_FALSE(first_->state.matchOnCourse);
  EXPECT_TRUE(first_->state.player1Score >= 15 || first_->state.player2Score >= 15);
  EXPECT_TRUE(first_->state.SameValues(second_->state));
  EXPECT_FALSE(first_->Table()->peerStateRefused) << first_->Table()->refusalReason;
  EXPECT_FALSE(second_->Table()->peerStateRefused) << second_->Table()->refusalReason;
}

}  // namespace
}  // namespace truco::online
