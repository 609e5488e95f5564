// Two truco-rooms nodes sharing one Redis: players who reach different nodes still meet (the
// directory sends one to the room's node with a held seat) and play.
#include <gtest/gtest.h>

#include "tests/servers/rooms/TestSupport.h"

namespace truco::rooms::testing {
namespace {

const Json kMatch = {{"gameVersion", "1"}, {"maxPoints", 1}, {"flor", 1}};
const Json kLobbyKeys = {"gameVersion", "maxPoints", "flor"};

Json AnswerTo(WsClient& client, Json request) {
  auto rid = client.Request(std::move(request));
  for (int i = 0; i < 20; ++i) {
    auto frame = client.Next(3s);
    if (!frame) return nullptr;
    if (frame->contains("rid") && (*frame)["rid"] == rid) return *frame;
  }
  return nullptr;
}

std::unique_ptr<WsClient> Connected(uint16_t port, const std::string& nick) {
  auto client = std::make_unique<WsClient>();
  EXPECT_EQ(client->Open(port), 101);
  EXPECT_EQ(client->Connect(nick, nick)["op"], "connected");
  return client;
}

TEST(RoomsTwoNodes, PlayersOnDifferentNodesMeetThroughRedisAndPlay) {
  RedisProcess redis;
  ASSERT_TRUE(redis.Start());
  ServerProcess nodeA({"--redis", redis.Url(), "--node-id", "a"});
  ServerProcess nodeB({"--redis", redis.Url(), "--node-id", "b"});
  ASSERT_TRUE(nodeA.Start());
  ASSERT_TRUE(nodeB.Start());

  auto host = Connected(nodeA.Port(), "host");
  auto created = AnswerTo(
      *host,
      {{"op", "create"}, {"props", kMatch}, {"lobbyKeys", kLobbyKeys}, {"playerTtlMs", 60000}});
  ASSERT_EQ(created["op"], "joined") << created;
  const std::string room = created["room"]["name"];

  // The seeker reaches node b, which finds the room on node a and sends it there.
  auto seeker = Connected(nodeB.Port(), "seeker");
  auto moved = AnswerTo(*seeker, {{"op", "joinRandom"}, {"expected", kMatch}, {"maxPlayers", 2}});
  ASSERT_EQ(moved["op"], "moved") << moved;
  EXPECT_EQ(moved["url"], "ws://127.0.0.1:" + std::to_string(nodeA.Port()) + "/v1");
  EXPECT_EQ(moved["room"], room);
  EXPECT_EQ(seeker->WaitClosed(), 1000);

  // While the held seat waits for the seeker, the room counts as full for everyone else.
  auto rival = Connected(nodeB.Port(), "rival");
  EXPECT_EQ(AnswerTo(*rival, {{"op", "joinRandom"}, {"expected", kMatch}})["code"], "NoMatch");
  EXPECT_EQ(AnswerTo(*rival, {{"op", "join"}, {"name", room}})["code"], "Full");

  auto arrived = Connected(nodeA.Port(), "seeker");
  auto joined = AnswerTo(*arrived, {{"op", "join"}, {"name", room}, {"claim", moved["claim"]}});
  ASSERT_EQ(joined["op"], "joined") << joined;
  EXPECT_EQ(joined["actor"], 2);
  EXPECT_EQ(host->WaitFor("playerEntered")["player"]["nickname"], "seeker");

  host->Send(
      {{"op", "call"}, {"name", "RPC_SharingFirstGameState"}, {"target", "all"}, {"args", {"{}"}}});
  EXPECT_EQ(arrived->WaitFor("call")["name"], "RPC_SharingFirstGameState");
  arrived->Send(
      {{"op", "call"}, {"name", "RPC_SharingGameState"}, {"target", "others"}, {"args", {"{}"}}});
  EXPECT_EQ(host->WaitFor("call")["from"], 2);

  // Rooms of node b are served on node b, and a name unknown everywhere is NotFound.
  auto local = Connected(nodeB.Port(), "local");
  ASSERT_EQ(AnswerTo(*local, {{"op", "create"}, {"name", "sala-b"}})["op"], "joined");
  EXPECT_EQ(AnswerTo(*rival, {{"op", "join"}, {"name", "sala-b"}})["op"], "joined");
  auto lost = Connected(nodeA.Port(), "lost");
  EXPECT_EQ(AnswerTo(*lost, {{"op", "join"}, {"name", "nadie"}})["code"], "NotFound");
  // A name is unique across nodes.
  EXPECT_EQ(AnswerTo(*lost, {{"op", "create"}, {"name", "sala-b"}})["code"], "NameTaken");

  for (auto* client :
       {host.get(), seeker.get(), rival.get(), arrived.get(), local.get(), lost.get()}) {
    client->Shutdown();
  }
  EXPECT_EQ(nodeA.Stop(), 0);
  EXPECT_EQ(nodeB.Stop(), 0);
}

// A seat given back while Redis is away is free again once Redis returns: the room's node writes
// its own count of seats again, instead of leaving the room one seat fuller there for good.
TEST(RoomsTwoNodes, ASeatGivenBackWhileRedisIsAwayIsFreeAgainOnceItReturns) {
  RedisProcess redis(/*persistent=*/true);
  ASSERT_TRUE(redis.Start());
  ServerProcess nodeA({"--redis", redis.Url(), "--node-id", "a"});
  ServerProcess nodeB({"--redis", redis.Url(), "--node-id", "b"});
  ASSERT_TRUE(nodeA.Start());
  ASSERT_TRUE(nodeB.Start());

  auto host = Connected(nodeA.Port(), "host");
  auto created = AnswerTo(*host, {{"op", "create"}, {"props", kMatch}, {"lobbyKeys", kLobbyKeys}});
  ASSERT_EQ(created["op"], "joined") << created;
  const std::string room = created["room"]["name"];
  auto guest = Connected(nodeA.Port(), "guest");
  ASSERT_EQ(AnswerTo(*guest, {{"op", "join"}, {"name", room}})["op"], "joined");
  EXPECT_EQ(host->WaitFor("playerEntered")["player"]["nickname"], "guest");

  redis.Stop();
  EXPECT_EQ(AnswerTo(*guest, {{"op", "leave"}})["op"], "ok");
  EXPECT_EQ(host->WaitFor("playerLeft")["inactive"], false);
  ASSERT_TRUE(redis.Start());

  // Node b finds the freed seat once node a has written its count again (on its next
  // heartbeat). A few tries a second keep the seeker under the rate limit.
  auto seeker = Connected(nodeB.Port(), "seeker");
  Json moved;
  auto lastTry = std::chrono::steady_clock::now() - 1s;
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (std::chrono::steady_clock::now() - lastTry < 200ms) return false;
        lastTry = std::chrono::steady_clock::now();
        moved = AnswerTo(*seeker, {{"op", "joinRandom"}, {"expected", kMatch}, {"maxPlayers", 2}});
        return moved["op"] == "moved";
      },
      15s))
      << moved;
  ASSERT_EQ(moved["room"], room) << moved;
  auto arrived = Connected(nodeA.Port(), "seeker");
  auto joined = AnswerTo(*arrived, {{"op", "join"}, {"name", room}, {"claim", moved["claim"]}});
  ASSERT_EQ(joined["op"], "joined") << joined;
  EXPECT_EQ(joined["actor"], 3);

  for (auto* client : {host.get(), guest.get(), seeker.get(), arrived.get()}) client->Shutdown();
  EXPECT_EQ(nodeA.Stop(), 0);
  EXPECT_EQ(nodeB.Stop(), 0);
}

}  // namespace
}  // namespace truco::rooms::testing
