// truco-rooms against real connections: matchmaking, rooms by name, rejoining a kept slot, the
// master, calls and their order, scene loading, lifetimes, bad input and shutdown.
#include <gtest/gtest.h>

#include <memory>

#include "tests/servers/rooms/TestSupport.h"

namespace truco::rooms::testing {
namespace {

// Each inner pair starts with a string, so the braces build a JSON object. Rooms are created with
// it as props, and searches send it as expected.
const Json kNormalMatch = {{"gameVersion", "1"}, {"maxPoints", 1}, {"flor", 0}};
// Three plain strings in braces make a JSON array, not an object. It goes with the rooms that
// joinRandom is meant to look through.
const Json kLobbyKeys = {"gameVersion", "maxPoints", "flor"};

// Each test starts its own server process, so rooms, metrics and flags do not carry over between
// tests. StartServer has to run before Client, which asks the process for its port.
class RoomsServer : public ::testing::Test {
 protected:
  // Starts the server with extra flags; each test that needs other limits calls it itself.
  void StartServer(std::vector<std::string> flags = {}) {
    server_ = std::make_unique<ServerProcess>(std::move(flags));
    ASSERT_TRUE(server_->Start());
  }
  void SetUp() override {}
  // The exit status is part of each test: a server that crashed or stopped badly fails it even if
  // the expectations held. The pointer is null when a test has already stopped the server and
  // reset it.
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0);
    }
  }

  // A client connected as `nick` (the user key is the nick unless given).
  std::unique_ptr<WsClient> Client(const std::string& nick, std::string userKey = "",
                                   const std::string& gameVersion = "1") {
    // Opens the socket, goes through the connect exchange and keeps the reconnect token from the
    // answer. As the user key defaults to the nick, tests that take a slot back give the same key
    // to both connections, and those that must be refused give another.
    auto client = std::make_unique<WsClient>();
    EXPECT_EQ(client->Open(server_->Port()), 101);
    auto connected = client->Connect(nick, userKey.empty() ? nick : userKey, gameVersion);
    EXPECT_EQ(connected.value("op", ""), "connected") << connected;
    tokens_[client.get()] = connected.value("reconnectToken", "");
    return client;
  }
  // Tokens are filed under the client's address. A WsClient not made by Client has no entry and
  // yields an empty string.
  std::string Token(WsClient& client) { return tokens_[&client]; }

  // The creator enters its own room, so success is a joined frame carrying actor and room. A
  // create that should be refused goes through Answer instead, which also takes error frames.
  Json Create(WsClient& client, Json options) {
    options["op"] = "create";
    return client.WaitFor("joined", 3s, client.Request(options));
  }
  // The answer to a request: its joined/ok/error frame.
  Json Answer(WsClient& client, Json request) {
    // The rid ties the answer to this request. Frames read before it are passed over, so an event
    // that a test wants to see must not be expected from the same client after an Answer that
    // could have read it.
    auto rid = client.Request(request);
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto frame = client.Next(3s);
      // A timeout or a closed connection gives null. Indexing that null with ["code"] yields
      // another null, so the caller's comparison fails as an ordinary mismatch rather than
      // throwing.
      if (!frame) return nullptr;
      if (frame->contains("rid") && (*frame)["rid"] == rid) return *frame;
    }
    return nullptr;
  }

  std::unique_ptr<ServerProcess> server_;
  std::map<WsClient*, std::string> tokens_;
};

TEST_F(RoomsServer, JoinRandomMeetsTheOldestMatchAndKeepsOtherPropertiesApart) {
  StartServer();
  auto first = Client("1,Juan,10,juan@example.com", "10");
  auto second = Client("2,Ana,20,ana@example.com", "20");
  auto other = Client("3,Luis,30,luis@example.com", "30");

  // Searching before a room exists shows that joinRandom does not create one: the refusal leaves
  // the client free to create the room itself.
  auto noMatch =
      Answer(*first, {{"op", "joinRandom"}, {"expected", kNormalMatch}, {"maxPlayers", 2}});
  EXPECT_EQ(noMatch["code"], "NoMatch") << noMatch;
  EXPECT_EQ(noMatch["re"], "joinRandom");
  auto created =
      Create(*first, {{"maxPlayers", 2}, {"props", kNormalMatch}, {"lobbyKeys", kLobbyKeys}});
  ASSERT_EQ(created["actor"], 1) << created;
  EXPECT_EQ(created["room"]["master"], 1);
  // No name was given, so the server made one up. The second player later proves it met this room
  // by comparing that name.
  EXPECT_EQ(created["room"]["name"].get<std::string>().size(), 22u);

  // Another points setting does not meet them.
  Json otherPoints = kNormalMatch;
  otherPoints["maxPoints"] = 2;
  EXPECT_EQ(
      Answer(*other, {{"op", "joinRandom"}, {"expected", otherPoints}, {"maxPlayers", 2}})["code"],
      "NoMatch");

  auto joined =
      Answer(*second, {{"op", "joinRandom"}, {"expected", kNormalMatch}, {"maxPlayers", 2}});
  ASSERT_EQ(joined["op"], "joined") << joined;
  // Actor numbers follow the order of entry: the creator has 1, the next player 2. The master
  // stays 1, as a newcomer does not take the role over.
  EXPECT_EQ(joined["actor"], 2);
  EXPECT_EQ(joined["room"]["name"], created["room"]["name"]);
  ASSERT_EQ(joined["players"].size(), 2u);
  EXPECT_EQ(joined["players"][0]["nickname"], "1,Juan,10,juan@example.com");
  EXPECT_EQ(joined["room"]["master"], 1);
  auto entered = first->WaitFor("playerEntered");
  EXPECT_EQ(entered["player"]["actor"], 2);
  EXPECT_EQ(entered["player"]["nickname"], "2,Ana,20,ana@example.com");

  // The room is full now: a third with the same properties finds nothing.
  EXPECT_EQ(Answer(*other, {{"op", "joinRandom"}, {"expected", kNormalMatch}})["code"], "NoMatch");
}

TEST_F(RoomsServer, JoinRandomSkipsHiddenClosedAndOtherVersionsAndTakesTheOldest) {
  StartServer();
  auto hidden = Client("hidden");
  auto closed = Client("closed");
  auto oldest = Client("oldest");
  auto newer = Client("newer");
  auto otherVersion = Client("v2", "", "2");
  Json room = {{"props", kNormalMatch}, {"lobbyKeys", kLobbyKeys}};
  Json hiddenRoom = room, closedRoom = room;
  hiddenRoom["visible"] = false;
  closedRoom["open"] = false;
  // Creation order matters here. The hidden, closed and other-version rooms are older than the one
  // that should be found, so a search that missed one of those filters would return the wrong
  // room.
  Create(*hidden, hiddenRoom);
  Create(*closed, closedRoom);
  Create(*otherVersion, room);
  auto oldestRoom = Create(*oldest, room);
  Create(*newer, room);

  auto seeker = Client("seeker");
  // The search names just one of the three properties, and as 1.0 where the room has the integer
  // 1: a subset is enough, and numbers compare by value.
  auto joined = Answer(*seeker, {{"op", "joinRandom"}, {"expected", {{"maxPoints", 1.0}}}});
  ASSERT_EQ(joined["op"], "joined") << joined;
  EXPECT_EQ(joined["room"]["name"], oldestRoom["room"]["name"]);
  // A string "1" is not the number 1, and a limit of 3 players matches no 2-player room.
  auto picky = Client("picky");
  // The oldest room is full by now, but the newer one still has a place, so this NoMatch comes
  // from the type of the value and not from a lack of rooms.
  EXPECT_EQ(Answer(*picky, {{"op", "joinRandom"}, {"expected", {{"maxPoints", "1"}}}})["code"],
            "NoMatch");
  EXPECT_EQ(
      Answer(*picky, {{"op", "joinRandom"}, {"expected", kNormalMatch}, {"maxPlayers", 3}})["code"],
      "NoMatch");
}

TEST_F(RoomsServer, JoinByNameAndItsRefusals) {
  StartServer();
  auto master = Client("master");
  auto guest = Client("guest");
  auto late = Client("late");
  auto stranger = Client("stranger", "", "2");
  // Room for three: master and guest take two places, and `late` is turned away while the room is
  // closed, then takes the third. That leaves `fourth` to meet Full.
  ASSERT_EQ(Create(*master, {{"name", "mesa-1"}, {"maxPlayers", 3}})["room"]["name"], "mesa-1");
  EXPECT_EQ(Answer(*late, {{"op", "create"}, {"name", "mesa-1"}})["code"], "NameTaken");

  auto joined = Answer(*guest, {{"op", "join"}, {"name", "mesa-1"}});
  ASSERT_EQ(joined["op"], "joined") << joined;
  EXPECT_EQ(joined["actor"], 2);
  EXPECT_EQ(Answer(*guest, {{"op", "join"}, {"name", "mesa-1"}})["code"], "AlreadyInRoom");
  // A client of another game version gets the same answer as for a name that does not exist, so
  // versions do not see each other's rooms even by exact name.
  EXPECT_EQ(Answer(*stranger, {{"op", "join"}, {"name", "mesa-1"}})["code"], "NotFound");
  EXPECT_EQ(Answer(*late, {{"op", "join"}, {"name", "no-such-room"}})["code"], "NotFound");

  EXPECT_EQ(Answer(*master, {{"op", "setRoom"}, {"open", false}})["op"], "ok");
  EXPECT_EQ(Answer(*late, {{"op", "join"}, {"name", "mesa-1"}})["code"], "Closed");
  EXPECT_EQ(Answer(*master, {{"op", "setRoom"}, {"open", true}})["op"], "ok");
  EXPECT_EQ(Answer(*late, {{"op", "join"}, {"name", "mesa-1"}})["op"], "joined");
  auto fourth = Client("fourth");
  EXPECT_EQ(Answer(*fourth, {{"op", "join"}, {"name", "mesa-1"}})["code"], "Full");
}

// The slot goes through its whole life: left as inactive, refused to a stranger, taken back by its
// owner, left again and finally expired. The first return has to fit into the 600 ms of
// playerTtlMs.
TEST_F(RoomsServer, InactiveSlotIsTakenBackWithTheTokenInsideThePlayerLifetimeOnly) {
  StartServer();
  auto master = Client("master");
  auto player = Client("player", "key-b");
  Create(*master, {{"name", "sala"}, {"playerTtlMs", 600}});
  ASSERT_EQ(Answer(*player, {{"op", "join"}, {"name", "sala"}})["actor"], 2);
  EXPECT_EQ(master->WaitFor("playerEntered")["rejoined"], false);
  std::string token = Token(*player);

  EXPECT_EQ(Answer(*player, {{"op", "leave"}, {"inactive", true}})["op"], "ok");
  auto left = master->WaitFor("playerLeft");
  EXPECT_EQ(left["actor"], 2);
  EXPECT_EQ(left["inactive"], true);

  // The kept slot fills the room: nobody else may enter, nor take it with another user key.
  auto intruder = Client("intruder", "key-x");
  EXPECT_EQ(Answer(*intruder, {{"op", "join"}, {"name", "sala"}})["code"], "Full");
  // The right token with the wrong user key gets NoSlot: both have to match.
  EXPECT_EQ(
      Answer(*intruder, {{"op", "join"}, {"name", "sala"}, {"reconnectToken", token}})["code"],
      "NoSlot");

  auto back = Client("player", "key-b");
  auto rejoined = Answer(*back, {{"op", "join"}, {"name", "sala"}, {"reconnectToken", token}});
  ASSERT_EQ(rejoined["op"], "joined") << rejoined;
  EXPECT_EQ(rejoined["actor"], 2);
  EXPECT_EQ(rejoined["rejoined"], true);
  auto entered = master->WaitFor("playerEntered");
  EXPECT_EQ(entered["player"]["actor"], 2);
  EXPECT_EQ(entered["rejoined"], true);

  // The slot is now bound to the new session's token; once its lifetime runs out it is gone.
  std::string newToken = Token(*back);
  // This time the client disconnects instead of leaving as inactive, and the slot is kept all the
  // same.
  back->Send({{"op", "disconnect"}});
  EXPECT_EQ(back->WaitFor("disconnected")["cause"], "ClientDisconnect");
  EXPECT_EQ(master->WaitFor("playerLeft")["inactive"], true);
  // One departure is announced twice: at once with inactive true, then with inactive false when
  // the 600 ms are over. The 3 s wait leaves ample room for the second.
  auto gone = master->WaitFor("playerLeft", 3s);
  EXPECT_EQ(gone["inactive"], false) << gone;
  auto late = Client("player", "key-b");
  EXPECT_EQ(Answer(*late, {{"op", "join"}, {"name", "sala"}, {"reconnectToken", newToken}})["code"],
            "NoSlot");
}

// The first connection is left open and the server has not been told it is gone. The token alone
// must move the slot, so the long player lifetime keeps expiry out of the picture.
TEST_F(RoomsServer, RejoinWhileTheOldConnectionIsHalfOpenReplacesIt) {
  StartServer();
  auto master = Client("master");
  auto stale = Client("player", "key-b");
  Create(*master, {{"name", "sala"}, {"playerTtlMs", 60000}});
  ASSERT_EQ(Answer(*stale, {{"op", "join"}, {"name", "sala"}})["actor"], 2);
  master->WaitFor("playerEntered");

  auto fresh = Client("player", "key-b");
  auto rejoined =
      Answer(*fresh, {{"op", "join"}, {"name", "sala"}, {"reconnectToken", Token(*stale)}});
  ASSERT_EQ(rejoined["op"], "joined") << rejoined;
  EXPECT_EQ(rejoined["actor"], 2);
  EXPECT_EQ(stale->WaitFor("disconnected")["cause"], "Replaced");
  // The master sees the takeover as a departure followed by a return, in that order, with the same
  // actor number.
  EXPECT_EQ(master->WaitFor("playerLeft")["inactive"], true);
  EXPECT_EQ(master->WaitFor("playerEntered")["rejoined"], true);
  // The new session is the one in the room.
  fresh->Send({{"op", "call"}, {"name", "Hola"}, {"target", "others"}});
  EXPECT_EQ(master->WaitFor("call")["from"], 2);
}

// The actors are 1, 2 and 3 for `a`, `b` and `c`. When 1 leaves as inactive its slot still exists
// but cannot hold the role, so it passes to 2, the lowest number still active, and both remaining
// players are told.
TEST_F(RoomsServer, MasterMovesToTheLowestActivePlayerAndOnlyTheMasterChangesTheRoom) {
  StartServer();
  auto a = Client("a");
  auto b = Client("b");
  auto c = Client("c");
  Create(*a, {{"name", "tres"}, {"maxPlayers", 3}, {"playerTtlMs", 60000}});
  Answer(*b, {{"op", "join"}, {"name", "tres"}});
  Answer(*c, {{"op", "join"}, {"name", "tres"}});

  EXPECT_EQ(Answer(*c, {{"op", "setRoom"}, {"visible", false}})["code"], "NotMaster");
  EXPECT_EQ(Answer(*a, {{"op", "leave"}, {"inactive", true}})["op"], "ok");
  EXPECT_EQ(b->WaitFor("masterChanged")["master"], 2);
  EXPECT_EQ(c->WaitFor("masterChanged")["master"], 2);

  EXPECT_EQ(Answer(*b, {{"op", "setRoom"}, {"visible", false}, {"emptyTtlMs", 95000}})["op"], "ok");
  auto changed = c->WaitFor("roomChanged");
  EXPECT_EQ(changed["room"]["visible"], false);
  EXPECT_EQ(changed["room"]["emptyTtlMs"], 95000);
  EXPECT_EQ(changed["room"]["master"], 2);
  // The request comes from the master, so the refusal is about the value: a string where a boolean
  // belongs.
  EXPECT_EQ(Answer(*b, {{"op", "setRoom"}, {"open", "no"}})["code"], "BadRequest");
}

TEST_F(RoomsServer, CallTargetsReachTheRightPlayersInOneOrder) {
  StartServer();
  auto a = Client("a");
  auto b = Client("b");
  Create(*a, {{"name", "mesa"}});
  Answer(*b, {{"op", "join"}, {"name", "mesa"}});
  a->WaitFor("playerEntered");

  // Interleaved calls of every target from both players: every player sees the frames meant for
  // it in one order, and each sender's calls in the order sent.
  const char* targets[] = {"others", "all", "allViaServer"};
  // Parity picks the sender and i % 3 the target, so the six combinations come up ten times each.
  // For example, i = 2 is `a` calling allViaServer and i = 3 is `b` calling others.
  for (int i = 0; i < 60; ++i) {
    WsClient& sender = (i % 2 == 0) ? *a : *b;
    sender.Send(
        {{"op", "call"}, {"name", "RPC_Test"}, {"target", targets[i % 3]}, {"args", {i, "x"}}});
  }
  // A missing call ends the collection with a shorter list after 3 s, and the comparisons below
  // then show what was lost.
  auto collect = [](WsClient& client, size_t count) {
    std::vector<std::pair<int, int>> seen;  // (from, index)
    while (seen.size() < count) {
      auto frame = client.WaitFor("call", 3s);
      if (frame.is_null()) break;
      seen.emplace_back(frame["from"].get<int>(), frame["args"][0].get<int>());
    }
    return seen;
  };
  // A receives b's calls of every target and its own allViaServer ones; likewise for b.
  std::vector<std::pair<int, int>> expectA, expectB;
  // For i = 4, `a` calls "all", which goes to `b` alone; for i = 2, its allViaServer call is
  // expected by both. Each player ends up with 40 calls: 30 from the other and 10 of its own.
  for (int i = 0; i < 60; ++i) {
    bool fromA = i % 2 == 0;
    bool viaServer = i % 3 == 2;
    if (!fromA || viaServer) expectA.emplace_back(fromA ? 1 : 2, i);
    if (fromA || viaServer) expectB.emplace_back(fromA ? 1 : 2, i);
  }
  auto seenA = collect(*a, expectA.size());
  auto seenB = collect(*b, expectB.size());
  // Each sender's frames keep their order; the allViaServer frames come in the same order to both.
  auto onlyFrom = [](const std::vector<std::pair<int, int>>& list, int from) {
    std::vector<int> out;
    for (auto [f, i] : list)
      if (f == from) out.push_back(i);
    return out;
  };
  EXPECT_EQ(onlyFrom(seenA, 2), onlyFrom(expectA, 2));
  EXPECT_EQ(onlyFrom(seenA, 1), onlyFrom(expectA, 1));
  EXPECT_EQ(onlyFrom(seenB, 1), onlyFrom(expectB, 1));
  EXPECT_EQ(onlyFrom(seenB, 2), onlyFrom(expectB, 2));
  // The index alone identifies these calls, whoever sent them. Their order must match between both
  // players because the server sets it, though which order that is may vary from run to run.
  auto viaServer = [](const std::vector<std::pair<int, int>>& list) {
    std::vector<int> out;
    for (auto [f, i] : list)
      if (i % 3 == 2) out.push_back(i);
    return out;
  };
  EXPECT_EQ(viaServer(seenA), viaServer(seenB));
  EXPECT_EQ(viaServer(seenA).size(), 20u);
  // Nothing more arrives: "others" and "all" are not echoed to their sender.
  EXPECT_TRUE(a->WaitFor("call", 100ms).is_null());

  auto wrongTarget = Answer(*a, {{"op", "call"}, {"name", "RPC_Test"}, {"target", "everyone"}});
  EXPECT_EQ(wrongTarget["code"], "BadRequest");
  // The double braces make args the object {"k": 1}; arguments have to be an array.
  EXPECT_EQ(Answer(*a, {{"op", "call"},
                        {"name", "RPC_Test"},
                        {"target", "others"},
                        {"args", {{"k", 1}}}})["code"],
            "BadRequest");
  // Arguments arrive exactly as sent, however their strings look.
  const Json tricky = Json::array({"a\"]}[{ ,", {{"snapshot", "{\"x\":[1]}"}}, nullptr, 1.5});
  a->Send(
      {{"op", "call"}, {"name", "RPC_SharingGameState"}, {"target", "others"}, {"args", tricky}});
  EXPECT_EQ(b->WaitFor("call")["args"], tricky);
}

TEST_F(RoomsServer, SceneLoadedByTheMasterIsFollowedByTheOthersAndByALaterJoiner) {
  StartServer();
  auto master = Client("master");
  auto other = Client("other");
  auto later = Client("later");
  Create(*master, {{"name", "escena"}, {"maxPlayers", 3}});
  Answer(*other, {{"op", "join"}, {"name", "escena"}});

  EXPECT_EQ(Answer(*other, {{"op", "loadScene"}, {"scene", "Online_Game"}})["code"], "NotMaster");
  master->Send({{"op", "loadScene"}, {"scene", "Online_Game"}});
  auto load = other->WaitFor("loadScene");
  EXPECT_EQ(load["scene"], "Online_Game");
  // The count starts at 1 although the other player tried first: a refused loadScene does not
  // advance it.
  EXPECT_EQ(load["sceneSeq"], 1);
  // The same scene again is a reload (the next hand).
  master->Send({{"op", "loadScene"}, {"scene", "Online_Game"}});
  EXPECT_EQ(other->WaitFor("loadScene")["sceneSeq"], 2);
  EXPECT_TRUE(master->WaitFor("loadScene", 100ms).is_null());

  // The late joiner missed both loadScene frames, so it learns the scene and its count from the
  // room in the joined answer.
  auto joined = Answer(*later, {{"op", "join"}, {"name", "escena"}});
  EXPECT_EQ(joined["room"]["scene"], "Online_Game");
  EXPECT_EQ(joined["room"]["sceneSeq"], 2);
}

// Rooms and sessions spread over four threads: players on different threads meet, play and
// leave; every call reaches its room only.
TEST_F(RoomsServer, PlayersOnSeveralThreadsMeetAndPlayInTheirOwnRooms) {
  StartServer({"--threads", "4"});
  constexpr int kPairs = 12;
  std::vector<std::unique_ptr<WsClient>> hosts, guests;
  for (int i = 0; i < kPairs; ++i) {
    // maxPoints is the pair's number, so a guest's search can match its own host's room and no
    // other, whichever thread holds it.
    Json props = {{"gameVersion", "1"}, {"maxPoints", i}, {"flor", 0}};
    hosts.push_back(Client("host" + std::to_string(i)));
    Create(*hosts.back(), {{"props", props}, {"lobbyKeys", kLobbyKeys}});
  }
  for (int i = 0; i < kPairs; ++i) {
    Json props = {{"gameVersion", "1"}, {"maxPoints", i}, {"flor", 0}};
    guests.push_back(Client("guest" + std::to_string(i)));
    ASSERT_EQ(Answer(*guests.back(), {{"op", "joinRandom"}, {"expected", props}})["actor"], 2);
  }
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < kPairs; ++i) {
      hosts[i]->Send(
          {{"op", "call"}, {"name", "RPC_Move"}, {"target", "others"}, {"args", {i, round}}});
      guests[i]->Send(
          {{"op", "call"}, {"name", "RPC_Move"}, {"target", "allViaServer"}, {"args", {i, round}}});
    }
  }
  for (int i = 0; i < kPairs; ++i) {
    for (int round = 0; round < 5; ++round) {
      // The guest receives ten calls, five from the host and five of its own sent back by
      // allViaServer, in no fixed interleaving. Hence just the pair number is checked here; the
      // five left unread are passed over by the Answer to its leave below.
      auto atGuest = guests[i]->WaitFor("call");
      EXPECT_EQ(atGuest["args"][0], i);
      auto atHost = hosts[i]->WaitFor("call");
      EXPECT_EQ(atHost["args"][0], i);
      EXPECT_EQ(atHost["from"], 2);
    }
  }
  for (int i = 0; i < kPairs; ++i) {
    EXPECT_EQ(Answer(*guests[i], {{"op", "leave"}})["op"], "ok");
    EXPECT_EQ(hosts[i]->WaitFor("playerLeft")["actor"], 2);
  }
}

// Reads the number of rooms from the metrics text. The leading newline in the search keeps a
// comment line that mentions the metric from matching, and 19 is the length of the searched text,
// so stoi starts at the value. A failed read gives -1, which cannot be taken for an empty server.
int RoomsGauge(uint16_t port) {
  auto [status, body] = HttpGet(port, "/metrics");
  auto at = body.find("\ntruco_rooms_rooms ");
  if (status != 200 || at == std::string::npos) return -1;
  return std::stoi(body.substr(at + 19));
}

TEST_F(RoomsServer, EmptyRoomLivesForItsLifetimeThenGoes) {
  StartServer();
  auto a = Client("a");
  auto b = Client("b");
  Create(*a, {{"name", "vacia"}, {"emptyTtlMs", 400}});
  // Taken before the leave request, so the measured time includes the round trip and cannot come
  // out shorter than the real wait. The bound of 350 ms leaves 50 ms of slack under the 400 ms
  // lifetime.
  auto leftAt = std::chrono::steady_clock::now();
  EXPECT_EQ(Answer(*a, {{"op", "leave"}})["op"], "ok");
  EXPECT_EQ(RoomsGauge(server_->Port()), 1);
  // The gauge watches the room from outside. Trying to join instead would put a player in it and
  // change what is being tested.
  ASSERT_TRUE(WaitUntil([&] { return RoomsGauge(server_->Port()) == 0; }, 3s));
  EXPECT_GE(std::chrono::steady_clock::now() - leftAt, 350ms);
  EXPECT_EQ(Answer(*b, {{"op", "join"}, {"name", "vacia"}})["code"], "NotFound");

  // With no lifetime the room goes with its last player.
  Create(*a, {{"name", "breve"}});
  EXPECT_EQ(Answer(*a, {{"op", "leave"}})["op"], "ok");
  EXPECT_EQ(Answer(*b, {{"op", "join"}, {"name", "breve"}})["code"], "NotFound");
}

TEST_F(RoomsServer, EmptyRoomIsKeptWhenSomeoneComesBackInTime) {
  StartServer();
  auto a = Client("a", "key-a");
  Create(*a, {{"name", "vuelta"}, {"emptyTtlMs", 300}, {"playerTtlMs", 5000}});
  std::string token = Token(*a);
  a->Send({{"op", "disconnect"}});
  // Waiting for the close makes the old session end first, so the room really has been empty
  // before the player returns.
  a->WaitClosed();
  auto back = Client("a", "key-a");
  ASSERT_EQ(Answer(*back, {{"op", "join"}, {"name", "vuelta"}, {"reconnectToken", token}})["op"],
            "joined");
  // Past the empty-room lifetime, the room is still there.
  auto probe = Client("probe");
  // The wait is expected to fail: for 600 ms, twice the room's lifetime, the gauge must not reach
  // 0. This shows that the return cancelled the expiry.
  EXPECT_FALSE(WaitUntil([&] { return RoomsGauge(server_->Port()) == 0; }, 600ms));
  EXPECT_EQ(Answer(*probe, {{"op", "join"}, {"name", "vuelta"}})["op"], "joined");
}

// Bad input: each case on its own connection; a pair playing in another room never notices.
TEST_F(RoomsServer, BadInputIsAnsweredOrEndsTheSessionAndNoOtherRoomNotices) {
  // The low rate is for the flood case, whose 400 pings far exceed a burst of 50. The other cases
  // send ten frames at most besides the connect and the ping, so they stay below it.
  StartServer({"--rate", "50", "--burst", "50"});
  auto a = Client("a");
  auto b = Client("b");
  Create(*a, {{"name", "tranquila"}});
  Answer(*b, {{"op", "join"}, {"name", "tranquila"}});

  struct Case {
    const char* name;
    std::function<void(WsClient&)> send;
    const char* expectedCode;   // error code answered, or "" when the session ends
    const char* expectedCause;  // disconnected cause, or "" when the session goes on
    int closeCode;              // expected close code when the session ends
  };
  const std::vector<Case> cases = {
      {"invalid JSON", [](WsClient& c) { c.SendText("{nope"); }, "BadFrame", "", 0},
      {"not an object", [](WsClient& c) { c.SendText("[1,2]"); }, "BadFrame", "", 0},
      {"binary frame", [](WsClient& c) { c.SendBinary("\x01\x02"); }, "BadFrame", "", 0},
      {"unknown op",
       [](WsClient& c) {
         c.Send({{"op", "teleport"}});
       },
       "UnknownOp", "", 0},
      {"call outside a room",
       [](WsClient& c) {
         c.Send({{"op", "call"}, {"name", "RPC_X"}, {"target", "others"}});
       },
       "NotInRoom", "", 0},
      {"nickname too long",
       [](WsClient& c) {
         c.Send({{"op", "setNickname"}, {"nickname", std::string(300, 'n')}});
       },
       "TooLarge", "", 0},
      {"frame over 64 KiB",
       [](WsClient& c) {
         c.Send({{"op", "ping"}, {"t", std::string(70 * 1024, 'x')}});
       },
       "", "", 1009},
      {"text not UTF-8", [](WsClient& c) { c.SendText("{\"op\":\"caf\xC3\"}"); }, "", "", 1007},
      {"unmasked frame", [](WsClient& c) { c.SendBytes("\x81\x02{}"); }, "", "", 1002},
      {"ten bad frames",
       [](WsClient& c) {
         // One bad frame is answered and forgiven, as the first cases show; ten of them end the
         // session with BadFrame as the cause.
         for (int i = 0; i < 10; ++i) c.SendText("garbage");
       },
       "", "BadFrame", 1002},
      {"flood over the rate",
       [](WsClient& c) {
         for (int i = 0; i < 400; ++i) c.Send({{"op", "ping"}});
       },
       "", "RateLimited", 1008},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto abuser = Client("abuser");
    testCase.send(*abuser);
    // An expected code means that the session survives, which the ping and its echoed value prove.
    // Without one the session must end, and the frame-level violations are checked by their close
    // code alone.
    if (testCase.expectedCode[0] != '\0') {
      EXPECT_EQ(abuser->WaitFor("error")["code"], testCase.expectedCode);
      // Still served.
      abuser->Send({{"op", "ping"}, {"t", 7}});
      EXPECT_EQ(abuser->WaitFor("pong")["t"], 7);
    } else {
      if (testCase.expectedCause[0] != '\0') {
        EXPECT_EQ(abuser->WaitFor("disconnected")["cause"], testCase.expectedCause);
      }
      EXPECT_EQ(abuser->WaitClosed(), testCase.closeCode);
    }
    // Sent after each abuse from a room that had no part in it. The case name travels as the
    // argument, so `b` must receive exactly this call, with none lost or repeated from earlier
    // rounds.
    a->Send(
        {{"op", "call"}, {"name", "RPC_Alive"}, {"target", "others"}, {"args", {testCase.name}}});
    EXPECT_EQ(b->WaitFor("call")["args"][0], testCase.name);
  }
  auto [status, metrics] = HttpGet(server_->Port(), "/metrics");
  EXPECT_EQ(status, 200);
  EXPECT_NE(metrics.find("truco_rooms_drops_total{cause=\"RateLimited\"}"), std::string::npos);
  // The 70 KiB frame must have been counted, so a TooLarge line with a zero fails the test.
  EXPECT_EQ(metrics.find("truco_rooms_drops_total{cause=\"TooLarge\"} 0"), std::string::npos);
}

TEST_F(RoomsServer, RequestsBeforeConnectAndOtherVersionsAreRefused) {
  StartServer();
  // A bare WsClient, because the Client helper would already go through connect. The first refusal
  // leaves the session open, so the same connection can then be turned away for its protocol
  // number.
  WsClient early;
  ASSERT_EQ(early.Open(server_->Port()), 101);
  early.Send({{"op", "create"}, {"rid", 1}});
  EXPECT_EQ(early.WaitFor("error")["code"], "NotConnected");
  early.Send({{"op", "connect"},
              {"rid", 2},
              {"protocol", 2},
              {"appId", "truco"},
              {"gameVersion", "1"},
              {"userKey", "k"}});
  EXPECT_EQ(early.WaitFor("error")["code"], "VersionMismatch");
  EXPECT_EQ(early.WaitFor("disconnected")["cause"], "VersionMismatch");

  WsClient wrongPath;
  EXPECT_EQ(wrongPath.Open(server_->Port(), "/v2"), 404);
}

TEST_F(RoomsServer, UpgradesThatCannotBeAnsweredAreRefusedAndTheServerGoesOn) {
  StartServer();
  // Both headers are right in each case, so the refusal comes from what is added to them: the
  // version, the absent key or the key's length.
  const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  struct Case {
    const char* name;
    std::string headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"old version",
       upgrade + "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: " + "dGhlIHNhbXBsZSBub25jZQ==\r\n",
       426},
      {"no key", upgrade + "Sec-WebSocket-Version: 13\r\n", 400},
      {"key too long",
       upgrade + "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + std::string(40, 'k') + "\r\n",
       400},
  };
  for (const auto& testCase : cases) {
    // The refusal arrives as a plain HTTP status because the connection has not become a WebSocket
    // yet.
    EXPECT_EQ(HttpGet(server_->Port(), "/v1", testCase.headers).first, testCase.status)
        << testCase.name;
  }
  auto after = Client("after");  // still served
  EXPECT_FALSE(Token(*after).empty());
}

TEST_F(RoomsServer, SilentClientIsDroppedAndItsPlayerBecomesInactive) {
  StartServer({"--silence-ms", "400"});
  auto a = Client("a");
  auto quiet = Client("quiet");
  Create(*a, {{"name", "silencio"}, {"playerTtlMs", 60000}});
  Answer(*quiet, {{"op", "join"}, {"name", "silencio"}});
  a->WaitFor("playerEntered");
  // `a` keeps talking; `quiet` says nothing more.
  Json left;
  // The loop has to keep `a` talking, or the 400 ms limit would drop it as well. Each turn waits
  // 100 ms at most, well below the limit, and 40 turns bound the test to about 4 s.
  for (int i = 0; i < 40 && left.is_null(); ++i) {
    a->Send({{"op", "ping"}});
    left = a->WaitFor("playerLeft", 100ms);
  }
  EXPECT_EQ(left["actor"], 2);
  EXPECT_EQ(left["inactive"], true);
  EXPECT_EQ(quiet->WaitFor("disconnected")["cause"], "Timeout");

  // Pinging is not enough: a session must connect in time.
  WsClient lingering;
  ASSERT_EQ(lingering.Open(server_->Port()), 101);
  Json ended;
  // The same pings that kept `a` alive do not help here, since this session has not sent connect.
  for (int i = 0; i < 40 && ended.is_null(); ++i) {
    lingering.Send({{"op", "ping"}});
    ended = lingering.WaitFor("disconnected", 100ms);
  }
  EXPECT_EQ(ended["cause"], "Timeout");
}

// The slow-reader cases: a short send queue, no rate limit, and a silence limit long enough that
// the players who do not read are dropped for that, not for saying nothing (on a loaded machine
// filling the kernel's buffers can take longer than the default limit).
const std::vector<std::string> kSlowReaderFlags = {
    "--send-queue", "8", "--rate", "100000", "--burst", "100000", "--silence-ms", "300000"};

TEST_F(RoomsServer, ReaderTooSlowToDrainIsDroppedWithoutHoldingUpTheSender) {
  StartServer(kSlowReaderFlags);
  auto sender = Client("sender");
  auto sleeper = Client("sleeper");
  Create(*sender, {{"name", "lenta"}, {"playerTtlMs", 60000}});
  Answer(*sleeper, {{"op", "join"}, {"name", "lenta"}});
  sender->WaitFor("playerEntered");
  // The sleeper never reads; the kernel's buffers fill, then its queue, then it is dropped.
  const std::string big(60 * 1024, 's');
  Json left;
  // At most 2000 calls, about 117 MiB, are sent. The sender looks for the departure after each
  // 50th one, so that it spends its time filling the sleeper's buffers and not waiting.
  for (int i = 0; i < 2000 && left.is_null(); ++i) {
    sender->Send({{"op", "call"}, {"name", "RPC_Big"}, {"target", "others"}, {"args", {big}}});
    if (i % 50 == 49) left = sender->WaitFor("playerLeft", 50ms);
  }
  if (left.is_null()) left = sender->WaitFor("playerLeft", 3s);
  EXPECT_EQ(left["actor"], 2);
  auto [status, metrics] = HttpGet(server_->Port(), "/metrics");
  EXPECT_NE(metrics.find("truco_rooms_drops_total{cause=\"SlowReader\"} 1"), std::string::npos)
      << metrics;
}

// A reader dropped in the middle of a broadcast leaves the room (its slot not kept) while the
// room is still handing that frame to the others: the players after it get it all the same.
TEST_F(RoomsServer, PlayersAfterADroppedReaderMissNoFrame) {
  StartServer(kSlowReaderFlags);
  auto sender = Client("sender");
  auto sleeper = Client("sleeper");
  auto reader = Client("reader");
  // The sleeper enters second and the reader third, so the reader comes after the one that is
  // dropped. With a player lifetime of 0 the slot disappears at once and the list of players
  // changes during the broadcast.
  Create(*sender, {{"name", "tres"}, {"maxPlayers", 3}, {"playerTtlMs", 0}});
  Answer(*sleeper, {{"op", "join"}, {"name", "tres"}});
  Answer(*reader, {{"op", "join"}, {"name", "tres"}});
  const std::string big(60 * 1024, 's');
  Json left;
  int sent = 0;
  for (; sent < 2000 && left.is_null(); ++sent) {
    sender->Send(
        {{"op", "call"}, {"name", "RPC_Big"}, {"target", "others"}, {"args", {sent, big}}});
    // Reading each call before the next is sent keeps the reader's own queue short, so that it is
    // not dropped as slow too. The number in the arguments shows a lost or repeated call at the
    // exact place.
    auto call = reader->WaitFor("call");
    ASSERT_FALSE(call.is_null()) << "call " << sent << " lost";
    ASSERT_EQ(call["args"][0], sent);
    left = sender->WaitFor("playerLeft", 1ms);
  }
  ASSERT_FALSE(left.is_null());
  EXPECT_EQ(left["actor"], 2);
  // The loop has already advanced `sent`: if call 37 brought the departure, this one is 38. It
  // shows that the reader is still served once the sleeper has gone.
  sender->Send({{"op", "call"}, {"name", "RPC_Big"}, {"target", "others"}, {"args", {sent, "x"}}});
  EXPECT_EQ(reader->WaitFor("call")["args"][0], sent);
}

TEST_F(RoomsServer, ShutdownTellsClientsTheCauseAndExitsCleanly) {
  StartServer();
  auto a = Client("a");
  EXPECT_EQ(HttpGet(server_->Port(), "/healthz"), std::make_pair(200, std::string("ok\n")));
  Create(*a, {{"name", "fin"}});
  ::kill(server_->Pid(), SIGTERM);
  // The order matters to a client: the frame naming the cause comes first, then the close with
  // 1001.
  EXPECT_EQ(a->WaitFor("disconnected")["cause"], "ServerShutdown");
  EXPECT_EQ(a->WaitClosed(), 1001);
  EXPECT_EQ(server_->Stop(), 0);
  // With the pointer cleared, TearDown does not stop the process a second time.
  server_.reset();
}

TEST_F(RoomsServer, RelayBenchModePairsTwoSeatsAndRelaysFramesUnchanged) {
  StartServer({"--relay-bench"});
  WsClient seat0, seat1, third;
  ASSERT_EQ(seat0.Open(server_->Port(), "/r/bench-1"), 101);
  EXPECT_EQ(seat0.NextText(), R"({"joined":"bench-1","seat":0})");
  ASSERT_EQ(seat1.Open(server_->Port(), "/r/bench-1"), 101);
  EXPECT_EQ(seat1.NextText(), R"({"joined":"bench-1","seat":1})");
  ASSERT_EQ(third.Open(server_->Port(), "/r/bench-1"), 101);
  // The third client gets through the handshake, as the 101 shows, and is then closed with 4409
  // because both seats are taken.
  EXPECT_EQ(third.WaitClosed(), 4409);

  // Text that is no JSON must come through unchanged: in this mode the server relays messages
  // without reading them as requests.
  const std::string snapshot = "not json at all " + std::string(1500, 'z');
  seat0.SendText(snapshot);
  EXPECT_EQ(seat1.NextText(), snapshot);
  seat1.SendText("back");
  EXPECT_EQ(seat0.NextText(), "back");
  // Frames that share one write, frames longer together than one receive of the server (so one
  // of them is cut across receives), a message in fragments with a ping between them: each
  // arrives whole and in order.
  const std::string large0(40000, 'a'), large1(40000, 'b');
  seat0.SendBytes(WsClient::EncodeFrame(0x81, "one") + WsClient::EncodeFrame(0x81, "two"));
  seat0.SendBytes(WsClient::EncodeFrame(0x81, large0) + WsClient::EncodeFrame(0x81, large1));
  // 0x01 opens a text message that is not finished, 0x89 is a ping, which may stand between
  // fragments, and 0x80 is the last continuation. The other seat must get the single text
  // "fragmented", without the ping in it.
  seat0.SendBytes(WsClient::EncodeFrame(0x01, "fra") + WsClient::EncodeFrame(0x89, "p") +
                  WsClient::EncodeFrame(0x80, "gmented"));
  for (const std::string& expected :
       {std::string("one"), std::string("two"), large0, large1, std::string("fragmented")}) {
    EXPECT_EQ(seat1.NextText(), expected);
  }
  seat0.SendPing();
  // Pongs are counted as the client reads, so NextText is called for that effect and its result is
  // dropped.
  EXPECT_TRUE(WaitUntil([&] {
    seat0.NextText(10ms);
    return seat0.PongsSeen() > 0;
  }));
  WsClient protocol;
  EXPECT_EQ(protocol.Open(server_->Port(), "/v1"), 404);
  WsClient badName;
  EXPECT_EQ(badName.Open(server_->Port(), "/r/bad!name"), 404);
}

// Sessions wait through io_uring where the kernel allows it and through epoll elsewhere; either
// way they relay. Asked for by name where it is refused, io_uring stops the start.
TEST(RoomsServerIo, SessionsUseIoUringWhereTheKernelAllowsItAndEpollElsewhere) {
  struct Case {
    const char* name;
    bool refused;  // io_uring_setup denied by a seccomp filter
    std::vector<std::string> flags;
    bool starts;
    int ringThreads;
  };
  // The expected count for "auto" depends on the machine, so the kernel is asked first and the
  // test passes with or without io_uring.
  const int kernelRing = KernelAllowsIoUring() ? 1 : 0;
  // Refused io_uring has two outcomes: "auto" falls back to epoll and starts, while asking for it
  // by name makes the start fail. With two threads "auto" also reports no ring thread.
  const Case cases[] = {
      {"auto", false, {"--io", "auto"}, true, kernelRing},
      {"epoll asked", false, {"--io", "epoll"}, true, 0},
      {"auto where io_uring is refused", true, {"--io", "auto"}, true, 0},
      {"io_uring asked where it is refused", true, {"--io", "io_uring"}, false, 0},
      {"auto with two threads", false, {"--io", "auto", "--threads", "2"}, true, 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<std::string> flags = {"--relay-bench"};
    flags.insert(flags.end(), testCase.flags.begin(), testCase.flags.end());
    ServerProcess server(flags);
    // The denial has to be set up before Start, as the server chooses how it waits while starting.
    if (testCase.refused) server.DenyIoUring();
    if (!testCase.starts) {
      EXPECT_FALSE(server.Start());
      continue;
    }
    ASSERT_TRUE(server.Start());
    auto [status, metrics] = HttpGet(server.Port(), "/metrics");
    // The newline after the number makes the match exact; without it an expected 1 would also be
    // found in 10.
    EXPECT_NE(
        metrics.find("truco_rooms_io_uring_threads " + std::to_string(testCase.ringThreads) + "\n"),
        std::string::npos)
        << metrics;
    WsClient seat0, seat1;
    ASSERT_EQ(seat0.Open(server.Port(), "/r/io"), 101);
    EXPECT_EQ(seat0.NextText(), R"({"joined":"io","seat":0})");
    ASSERT_EQ(seat1.Open(server.Port(), "/r/io"), 101);
    EXPECT_EQ(seat1.NextText(), R"({"joined":"io","seat":1})");
    const std::string snapshot(1500, 's');
    seat0.SendText(snapshot);
    EXPECT_EQ(seat1.NextText(), snapshot);
    seat1.SendText("back");
    EXPECT_EQ(seat0.NextText(), "back");
    // A last frame with the end of the connection right behind it (one wakeup for both): the
    // frame is relayed and the seat is freed for the next client.
    seat1.SendText("last");
    seat1.Shutdown();
    EXPECT_EQ(seat0.NextText(), "last");
    // The seat is freed some time after the last frame has been relayed, so new clients keep
    // trying until one is given seat 1. Getting that number, with seat 0 still connected, shows
    // that the old seat was released.
    EXPECT_TRUE(WaitUntil([&] {
      WsClient next;
      return next.Open(server.Port(), "/r/io") == 101 &&
             next.NextText(1s) == R"({"joined":"io","seat":1})";
    }));
    seat0.Shutdown();
    EXPECT_EQ(server.Stop(), 0);
  }
}

}  // namespace
}  // namespace truco::rooms::testing
