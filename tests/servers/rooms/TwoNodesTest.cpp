// Two truco-rooms nodes sharing one Redis: players who reach different nodes still meet (the
// directory sends one to the room's node with a held seat) and play.
#include <gtest/gtest.h>

#include <functional>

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

// What a room's node changed while Redis was away reaches Redis once it returns: the node writes
// its own state of the room again (a seat given back, a room closed), instead of leaving Redis
// with the old one until the room goes.
TEST(RoomsTwoNodes, WhatChangedWhileRedisWasAwayReachesItOnceItReturns) {
  RedisProcess redis(/*persistent=*/true);
  ASSERT_TRUE(redis.Start());
  ServerProcess nodeA({"--redis", redis.Url(), "--node-id", "a"});
  ServerProcess nodeB({"--redis", redis.Url(), "--node-id", "b"});
  ASSERT_TRUE(nodeA.Start());
  ASSERT_TRUE(nodeB.Start());
  const Json create = {{"op", "create"}, {"props", kMatch}, {"lobbyKeys", kLobbyKeys}};

  // A room that will be closed, and a full one that will lose a player.
  auto lonely = Connected(nodeA.Port(), "lonely");
  auto closing = AnswerTo(*lonely, create);
  ASSERT_EQ(closing["op"], "joined") << closing;
  const std::string closed = closing["room"]["name"];
  auto host = Connected(nodeA.Port(), "host");
  auto created = AnswerTo(*host, create);
  ASSERT_EQ(created["op"], "joined") << created;
  const std::string room = created["room"]["name"];
  auto guest = Connected(nodeA.Port(), "guest");
  ASSERT_EQ(AnswerTo(*guest, {{"op", "join"}, {"name", room}})["op"], "joined");
  EXPECT_EQ(host->WaitFor("playerEntered")["player"]["nickname"], "guest");

  redis.Stop();
  EXPECT_EQ(AnswerTo(*guest, {{"op", "leave"}})["op"], "ok");
  EXPECT_EQ(host->WaitFor("playerLeft")["inactive"], false);
  EXPECT_EQ(AnswerTo(*lonely, {{"op", "setRoom"}, {"open", false}})["op"], "ok");
  ASSERT_TRUE(redis.Start());

  // Node b sees both once node a has written them again (on its next heartbeat). A fresh
  // seeker for each try (a move ends its session), a few tries a second.
  auto Ask = [&](const Json& request) {
    auto seeker = Connected(nodeB.Port(), "seeker");
    Json answer = AnswerTo(*seeker, request);
    seeker->Shutdown();
    return answer;
  };
  const auto Eventually = [](const std::function<bool()>& done) {
    auto lastTry = std::chrono::steady_clock::now() - 1s;
    return WaitUntil(
        [&] {
          if (std::chrono::steady_clock::now() - lastTry < 200ms) return false;
          lastTry = std::chrono::steady_clock::now();
          return done();
        },
        15s);
  };
  Json answer;
  EXPECT_TRUE(Eventually([&] {
    answer = Ask({{"op", "join"}, {"name", closed}});
    return answer["code"] == "Closed";
  })) << answer;
  Json moved;
  EXPECT_TRUE(Eventually([&] {
    moved = Ask({{"op", "joinRandom"}, {"expected", kMatch}, {"maxPlayers", 2}});
    return moved["op"] == "moved" && moved["room"] == room;
  })) << moved;
  auto arrived = Connected(nodeA.Port(), "seeker");
  auto joined = AnswerTo(*arrived, {{"op", "join"}, {"name", room}, {"claim", moved["claim"]}});
  ASSERT_EQ(joined["op"], "joined") << joined;
  EXPECT_EQ(joined["actor"], 3);

  for (auto* client : {lonely.get(), host.get(), guest.get(), arrived.get()}) client->Shutdown();
  EXPECT_EQ(nodeA.Stop(), 0);
  EXPECT_EQ(nodeB.Stop(), 0);
}

}  // namespace
}  // namespace truco::rooms::testing
