// The rooms client's state machine against a transport the test plays the server through.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include "runtime/CredentialStore.h"
#include "runtime/Headless.h"
#include "runtime/net/RoomsClient.h"
#include "tests/runtime/net/RoomsTestSupport.h"

namespace truco::runtime::net {
namespace {

using nlohmann::json;
using testing::FakeLink;
using testing::FakeTransport;
using testing::RecordingListener;
using testing::TempFolder;
using Lines = std::vector<std::string>;

// Builds the room object that a joined frame carries. nlohmann turns a braced list into an object
// when every element is a pair led by a string, so props becomes an object, while the single
// string under lobbyKeys stays an array.
json RoomJson(const std::string& name, int master, const std::string& scene = "") {
  // The sequence number is derived from the scene, so the two always agree: an empty scene goes
  // out with sceneSeq 0, and "Online_Game" goes out with 1.
  return {{"name", name},
          {"maxPlayers", 2},
          {"props", {{"flor", 0}}},
          {"lobbyKeys", {"flor"}},
          {"emptyTtlMs", 0},
          {"playerTtlMs", 90000},
          {"visible", true},
          {"open", true},
          {"master", master},
          {"scene", scene},
          {"sceneSeq", scene.empty() ? 0 : 1}};
}

// The nickname comes from the actor number, so actor 3 is "nick3". A test can then tell players
// apart, and can see that a later playerChanged frame replaced the name.
json PlayerJson(int actor, bool active = true) {
  return {{"actor", actor}, {"nickname", "nick" + std::to_string(actor)}, {"active", active}};
}

// The test and the transport share the link: the client owns the transport, and the test keeps its
// own pointer to feed events in and read frames out. The link is declared before the client
// because the client's initializer passes it on, and members are built in declaration order.
struct RoomsClientTest : ::testing::Test {
  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
  RoomsClient client{std::make_unique<FakeTransport>(link)};
  RecordingListener listener;

  RoomsClientTest() { client.AddListener(&listener); }

  // The last field is the user key, and the same 77 appears inside the nickname. A test that needs
  // another server passes an address, and the other settings stay the same so that sent frames can
  // be compared with fixed values.
  ConnectSettings Settings(const std::string& address = "ws://127.0.0.1:7350") {
    return {address, "truco", "1", "3,Juan,77,juan@example.com", "77"};
  }

  // The rid of the last frame the client sent with this op.
  int64_t RidOf(const std::vector<json>& frames, const std::string& op) {
    // Searching from the back finds the newest request, which matters when several frames with the
    // same op were sent. When none matches, the failure is recorded without stopping the caller,
    // and the returned 0 goes into the answer the caller builds.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if ((*it)["op"] == op) return (*it)["rid"].get<int64_t>();
    }
    ADD_FAILURE() << "no " << op << " was sent";
    return 0;
  }

  // Plays the whole handshake: open, connect request, connected answer. The drain after Opened has
  // to come before RidOf, because the client sends its connect frame while handling that event.
  // The helper returns void because the ASSERT macros need it.
  void Connected() {
    ASSERT_TRUE(client.Connect(Settings()));
    link->Opened();
    client.DispatchEvents();
    // The answer has to carry the rid of the request it belongs to, so the rid is read from the
    // frame actually sent instead of being assumed.
    const int64_t rid = RidOf(link->TakeSent(), "connect");
    link->Frame({{"op", "connected"},
                 {"rid", rid},
                 {"sessionId", "S1"},
                 {"reconnectToken", "token-1"},
                 {"node", "n1"},
                 {"heartbeatMs", 10000}});
    client.DispatchEvents();
    // Take also empties the recorder, so a test that starts from here compares just the lines its
    // own steps cause.
    ASSERT_EQ(listener.Take(), Lines({"connected"}));
  }

  // In room "Sala" as `actor`, with players 1..count.
  void Joined(int actor, int count, int master = 1) {
    // Runs the handshake first, then answers the join by its rid. Joined(2, 2) leaves the client
    // as actor 2 in a room of two whose master is actor 1. Joined(1, 2) makes the client the
    // master. Both the sent frames and the recorded lines are consumed on return.
    Connected();
    ASSERT_TRUE(client.JoinRoom("Sala"));
    const int64_t rid = RidOf(link->TakeSent(), "join");
    json players = json::array();
    for (int i = 1; i <= count; ++i) players.push_back(PlayerJson(i));
    link->Frame({{"op", "joined"},
                 {"rid", rid},
                 {"actor", actor},
                 {"rejoined", false},
                 {"room", RoomJson("Sala", master)},
                 {"players", players}});
    client.DispatchEvents();
    ASSERT_EQ(listener.Take(), Lines({"joined Sala rejoined=0"}));
  }
};

// The given address has no path, so the client adds the protocol's own. The connect frame goes out
// once the link is open and its event has been drained, and the listener hears nothing until the
// server replies.
TEST_F(RoomsClientTest, ConnectOpensTheProtocolPathAndSendsTheSettings) {
  ASSERT_TRUE(client.Connect(Settings()));
  EXPECT_EQ(link->opened, Lines({"ws://127.0.0.1:7350/v1"}));
  EXPECT_EQ(client.state(), RoomsClient::State::Connecting);
  // The first Connect is still pending, so the second is refused. The single opened address and
  // the single sent frame show that the refusal left the running attempt alone.
  EXPECT_FALSE(client.Connect(Settings())) << "one session at a time";
  link->Opened();
  client.DispatchEvents();
  const std::vector<json> sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["op"], "connect");
  EXPECT_EQ(sent[0]["protocol"], 1);
  EXPECT_EQ(sent[0]["appId"], "truco");
  EXPECT_EQ(sent[0]["gameVersion"], "1");
  EXPECT_EQ(sent[0]["nickname"], "3,Juan,77,juan@example.com");
  EXPECT_EQ(sent[0]["userKey"], "77");
  EXPECT_TRUE(listener.lines.empty()) << "nothing before the server's answer";
}

// An address with no path, or with a bare slash, gets the protocol path appended; one with a path
// of its own is opened unchanged. The custom case already ends in v1, and a second v1 must not be
// added.
TEST_F(RoomsClientTest, AddressesKeepTheirOwnPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"ws://127.0.0.1:7350/", "ws://127.0.0.1:7350/v1"},
      {"wss://rooms.example", "wss://rooms.example/v1"},
      {"ws://[::1]:7350/custom/v1", "ws://[::1]:7350/custom/v1"},
  };
  for (const auto& [given, opened] : cases) {
    // Every case gets a link and a client of its own, because a client that has begun one session
    // refuses another Connect.
    auto caseLink = std::make_shared<FakeLink>();
    RoomsClient other(std::make_unique<FakeTransport>(caseLink));
    ASSERT_TRUE(other.Connect(Settings(given)));
    EXPECT_EQ(caseLink->opened.back(), opened) << given;
  }
  EXPECT_FALSE(client.Connect(Settings("http://127.0.0.1:7350"))) << "only WebSocket addresses";
  ConnectSettings noKey = Settings();
  noKey.userKey.clear();
  EXPECT_FALSE(client.Connect(noKey));
  // Neither refused Connect may have reached the transport: the wrong scheme and the missing user
  // key are both caught before anything is opened.
  EXPECT_TRUE(link->opened.empty());
}

// Events may be queued from another thread, but state changes and listener calls have to happen on
// the thread that calls DispatchEvents. The join before the first check makes sure the events are
// already queued, so an empty listener shows that the queue held them back.
TEST_F(RoomsClientTest, EventsWaitForTheMainThreadAndKeepTheirOrder) {
  ASSERT_TRUE(client.Connect(Settings()));
  // The transport's thread queues; nothing reaches the listener until the drain.
  std::thread ioThread([this] {
    link->Opened();
    // The three events are queued before any drain, so there is no sent frame to read the rid
    // from, and the test writes 1 for the client's first request. On the drain Opened is handled
    // first, so the connected frame still finds its request made.
    link->Frame({{"op", "connected"}, {"rid", 1}, {"sessionId", "S"}, {"reconnectToken", "t"}});
    link->Frame({{"op", "pong"}, {"rid", 99}});
  });
  ioThread.join();
  EXPECT_TRUE(listener.lines.empty());
  EXPECT_EQ(client.state(), RoomsClient::State::Connecting);

  struct ThreadCheck : RoomsListener {
    std::thread::id seen;
    void OnConnectedToServer() override { seen = std::this_thread::get_id(); }
  } check;
  client.AddListener(&check);
  // The second listener is added after the events were queued and is still called, because
  // listeners are notified during the drain and not at arrival. The pong with rid 99 leaves no
  // line.
  client.DispatchEvents();
  EXPECT_EQ(check.seen, std::this_thread::get_id());
  EXPECT_EQ(listener.Take(), Lines({"connected"}));
  EXPECT_EQ(client.state(), RoomsClient::State::Connected);
  EXPECT_EQ(client.sessionId(), "S");
  // The check object is a local that dies with the test body, while the client belongs to the
  // fixture and lives longer, so it has to be unregistered here.
  client.RemoveListener(&check);
}

// The expected intervals are a third of the announced limit in whole milliseconds, with a lower
// bound of 100. 10000 gives 3333 and 1000 gives 333. 90 would give 30 and is raised to 100, while
// 0 stays 0 instead of being raised.
TEST_F(RoomsClientTest, PingsFollowTheSilenceLimitTheServerAnnounces) {
  const std::pair<int, int> cases[] = {{10000, 3333}, {1000, 333}, {90, 100}, {0, 0}};
  for (const auto& [heartbeat, interval] : cases) {
    auto caseLink = std::make_shared<FakeLink>();
    RoomsClient other(std::make_unique<FakeTransport>(caseLink));
    ASSERT_TRUE(other.Connect(Settings()));
    caseLink->Opened();
    caseLink->Frame({{"op", "connected"},
                     {"rid", 1},
                     {"sessionId", "S"},
                     {"reconnectToken", "t"},
                     {"heartbeatMs", heartbeat}});
    other.DispatchEvents();
    EXPECT_EQ(caseLink->pingInterval.count(), interval) << heartbeat;
  }
}

// A random join that finds no room is an ordinary answer and not the end of the session: the
// client returns to Connected, from where CreateRoom is accepted. While the join is still
// unanswered, CreateRoom is refused and sends nothing.
TEST_F(RoomsClientTest, RandomJoinThatFindsNothingLetsTheGameCreate) {
  Connected();
  const json expected = {{"gameVersion", "1"}, {"maxPoints", 1}, {"flor", 0}};
  ASSERT_TRUE(client.JoinRandomRoom(expected, 2));
  EXPECT_FALSE(client.CreateRoom({})) << "one join at a time";
  std::vector<json> sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["expected"], expected);
  EXPECT_EQ(sent[0]["maxPlayers"], 2);
  // The error names the request twice, by rid and by op. Because it refuses a joinRandom, the
  // listener gets randomFailed and not the joinFailed of a join by name.
  link->Frame({{"op", "error"},
               {"rid", sent[0]["rid"]},
               {"re", "joinRandom"},
               {"code", "NoMatch"},
               {"detail", "no room matches"}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"randomFailed NoMatch"}));
  EXPECT_EQ(client.state(), RoomsClient::State::Connected);

  RoomOptions options;
  options.customProperties = expected;
  options.lobbyKeys = {"gameVersion", "maxPoints", "flor"};
  options.playerTtlMs = 90000;
  ASSERT_TRUE(client.CreateRoom(options));
  sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["op"], "create");
  EXPECT_FALSE(sent[0].contains("name")) << "the server names the room";
  EXPECT_EQ(sent[0]["props"], expected);
  EXPECT_EQ(sent[0]["lobbyKeys"], json({"gameVersion", "maxPoints", "flor"}));
  EXPECT_EQ(sent[0]["playerTtlMs"], 90000);
  // This joined frame has no rejoined key, and the expected line shows that the missing value
  // counts as false.
  link->Frame({{"op", "joined"},
               {"rid", sent[0]["rid"]},
               {"actor", 1},
               {"room", RoomJson("Zk3", 1)},
               {"players", {PlayerJson(1)}}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"joined Zk3 rejoined=0"}));
  EXPECT_TRUE(client.IsMaster());
  // The joined frame carries no token. The room's token is the one the session received in its
  // connected frame.
  EXPECT_EQ(client.roomReconnectToken(), "token-1");
}

// Follows the player list through two batches of events. A player who leaves inactive stays listed
// with an "i", and one who leaves for good disappears. The master flag moves on masterChanged, not
// on the departure itself.
TEST_F(RoomsClientTest, PlayersCarryLocalAndMasterFlagsThroughEntriesDeparturesAndMasterChanges) {
  Joined(2, 2);
  // Condenses the list into one string, in list order, so one comparison covers presence, order
  // and all three flags. "2aLM " reads as actor 2, active, local and master.
  auto flags = [this] {
    std::string text;
    for (const RoomPlayer& player : client.players()) {
      text += std::to_string(player.actorNumber) + (player.isActive ? "a" : "i") +
              (player.isLocal ? "L" : "") + (player.isMaster ? "M" : "") + " ";
    }
    return text;
  };
  EXPECT_EQ(flags(), "1aM 2aL ");
  EXPECT_FALSE(client.IsMaster());

  link->Frame({{"op", "playerLeft"}, {"actor", 1}, {"inactive", true}});
  link->Frame({{"op", "masterChanged"}, {"master", 2}});
  link->Frame({{"op", "playerEntered"}, {"player", PlayerJson(3)}, {"rejoined", false}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"left 1 inactive", "master 2", "entered 3"}));
  // Actor 1 keeps its place as inactive and has lost the master flag, actor 2 gained the flag, and
  // actor 3 was added at the end.
  EXPECT_EQ(flags(), "1i 2aLM 3a ");
  EXPECT_TRUE(client.IsMaster());

  link->Frame({{"op", "playerEntered"}, {"player", PlayerJson(1)}, {"rejoined", true}});
  link->Frame({{"op", "playerLeft"}, {"actor", 3}, {"inactive", false}});
  // The frame has no active key, so the expected flags also check that a missing value leaves the
  // old one alone: actor 1 stays active while its nickname changes. The recorder gets no line for
  // this change.
  link->Frame({{"op", "playerChanged"}, {"player", {{"actor", 1}, {"nickname", "otro"}}}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"entered 1 rejoined", "left 3 for good"}));
  // Actor 1 came back to its old place in the list, but not as master: a rejoin does not return
  // the role, which stays with actor 2 until another masterChanged.
  EXPECT_EQ(flags(), "1a 2aLM ");
  EXPECT_EQ(client.player(1)->nickname, "otro");
}

// The targets differ in when the sender runs its own copy: not at all for Others, inside Call for
// All, and on the server's echo for AllViaServer. No drain runs between the three calls, so a line
// recorded there can come only from Call itself.
TEST_F(RoomsClientTest, CallTargets) {
  Joined(1, 2);
  ASSERT_TRUE(client.Call("RPC_SharingGameState", CallTarget::Others, json::array({"{}"})));
  EXPECT_TRUE(listener.lines.empty()) << "others: no local copy";
  ASSERT_TRUE(client.Call("RPC_SharingFirstGameState", CallTarget::All, json::array({"s"})));
  EXPECT_EQ(listener.Take(), Lines({"call RPC_SharingFirstGameState from 1 [\"s\"]"}))
      << "all: the local copy runs before Call returns";
  ASSERT_TRUE(client.Call("RPC_OnePlayerHasQuitTheGame", CallTarget::AllViaServer, 2));
  EXPECT_TRUE(listener.lines.empty()) << "all via server: the copy comes back from the server";

  const std::vector<json> sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["target"], "others");
  EXPECT_EQ(sent[1]["target"], "all");
  EXPECT_EQ(sent[2]["target"], "allViaServer");
  EXPECT_EQ(sent[2]["args"], json::array({2})) << "a single value travels as the only argument";

  link->Frame({{"op", "call"},
               {"from", 1},
               {"name", "RPC_OnePlayerHasQuitTheGame"},
               {"target", "allViaServer"},
               {"args", {2}}});
  // The error has no rid, because a call is not a request that waits for an answer. The client
  // reports it by the op under "re", and it follows the call queued before it.
  link->Frame({{"op", "error"}, {"re", "call"}, {"code", "RateLimited"}, {"detail", "slow down"}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(),
            Lines({"call RPC_OnePlayerHasQuitTheGame from 1 [2]", "failed call RateLimited"}));

  // A name with a space and an argument of 70000 characters are both refused by the client itself.
  // Call returns false and the link stays empty, so the caller learns of it at once instead of
  // through an error event.
  EXPECT_FALSE(client.Call("bad name", CallTarget::Others));
  EXPECT_FALSE(client.Call("RPC_Big", CallTarget::Others, json::array({std::string(70000, 'x')})))
      << "a frame the server would end the session for is not sent";
  EXPECT_TRUE(link->sent.empty());
}

// A loadScene ends the current drain, so events queued behind it wait for the next one. The new
// scene can then be in place before a call meant for it runs. The master's own LoadScene skips the
// server's echo and calls the loader directly.
TEST_F(RoomsClientTest, SceneLoadsGoThroughTheLoaderAndHoldBackWhatCameAfter) {
  std::vector<std::string> loaded;
  client.SetSceneLoader([&](const std::string& scene) { loaded.push_back(scene); });
  Joined(2, 2);
  // The client is actor 2 and the master is actor 1. The count of sent frames at the end of the
  // test shows that this refusal sent nothing.
  EXPECT_FALSE(client.LoadScene("Online_Game")) << "only the master loads scenes";

  link->Frame({{"op", "loadScene"}, {"scene", "Online_Game"}, {"sceneSeq", 1}});
  link->Frame({{"op", "call"},
               {"from", 1},
               {"name", "RPC_SharingFirstGameState"},
               {"target", "all"},
               {"args", {"s"}}});
  client.DispatchEvents();
  EXPECT_EQ(loaded, Lines({"Online_Game"}));
  EXPECT_EQ(listener.Take(), Lines({"scene Online_Game"})) << "the call waits for the new scene";
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"call RPC_SharingFirstGameState from 1 [\"s\"]"}));
  EXPECT_EQ(client.room().scene, "Online_Game");

  // Actor 1 goes inactive and the role passes to actor 2, which is what allows the LoadScene
  // below. The lines this causes are thrown away, since another test covers them.
  link->Frame({{"op", "playerLeft"}, {"actor", 1}, {"inactive", true}});
  link->Frame({{"op", "masterChanged"}, {"master", 2}});
  client.DispatchEvents();
  listener.Take();
  ASSERT_TRUE(client.LoadScene("Online_Game"));
  EXPECT_EQ(loaded, Lines({"Online_Game", "Online_Game"})) << "the master loads its own at once";
  const std::vector<json> sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // The whole frame is compared, so an extra key such as a rid or a sequence number would fail
  // here. The server assigns the sequence number.
  EXPECT_EQ(sent[0], json({{"op", "loadScene"}, {"scene", "Online_Game"}}));
}

// A joiner learns the room's scene from the joined answer instead of a loadScene frame, and the
// loader is called after the joined line. A paused queue holds back even the answer to the
// client's own join.
TEST_F(RoomsClientTest, AJoinerLoadsTheRoomsSceneAndPausedQueuesWait) {
  std::vector<std::string> loaded;
  client.SetSceneLoader([&](const std::string& scene) { loaded.push_back(scene); });
  Connected();
  ASSERT_TRUE(client.JoinRoom("Sala"));
  const int64_t rid = RidOf(link->TakeSent(), "join");
  // The pause comes after the join was sent and before its answer. The first drain has to leave
  // the answer queued, not drop it, since the drain after the restart still delivers it.
  client.SetMessageQueueRunning(false);
  link->Frame({{"op", "joined"},
               {"rid", rid},
               {"actor", 2},
               {"room", RoomJson("Sala", 1, "Online_Game")},
               {"players", {PlayerJson(1), PlayerJson(2)}}});
  client.DispatchEvents();
  EXPECT_TRUE(listener.lines.empty());
  client.SetMessageQueueRunning(true);
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"joined Sala rejoined=0", "scene Online_Game"}));
  EXPECT_EQ(loaded, Lines({"Online_Game"}));
}

// An inactive leave gives up the session's place in the room but not the slot, so the token is
// kept and sent with the rejoin. Once the leave is confirmed the listener hears leftRoom and then
// connected, the state from which a new join is accepted.
TEST_F(RoomsClientTest, LeavingInactiveKeepsTheTokenForARejoin) {
  Joined(2, 2);
  ASSERT_TRUE(client.LeaveRoom(true));
  std::vector<json> sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["inactive"], true);
  link->Frame({{"op", "ok"}, {"rid", sent[0]["rid"]}, {"re", "leave"}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"leftRoom", "connected"}));
  EXPECT_FALSE(client.InRoom());
  EXPECT_FALSE(client.Call("RPC_X", CallTarget::Others)) << "no calls outside a room";

  // The room's name can still be read after leaving, and the rejoin relies on that to name the
  // room it wants back.
  ASSERT_TRUE(client.RejoinRoom(client.room().name));
  sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["name"], "Sala");
  EXPECT_EQ(sent[0]["reconnectToken"], "token-1");
  link->Frame({{"op", "error"},
               {"rid", sent[0]["rid"]},
               {"re", "join"},
               {"code", "NoSlot"},
               {"detail", "no slot"}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"joinFailed NoSlot"}));
  EXPECT_EQ(client.state(), RoomsClient::State::Connected);
}

// What happens to the reconnect token kept in the credential store after the room entered.
struct KeptTokenCase {
  // Doubles as the test's name suffix, so it has to be unique and made of letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
  bool leaveInactive;         // else for good
  const char* rejoinRefusal;  // then a rejoin answered with this error code (nullptr: none)
  // Checked three ways in the test: the entry on disk, HasReconnectToken, and whether RejoinRoom
  // is accepted. These have to agree, or a later run would offer a rejoin it cannot make.
  bool kept;
};

struct KeptTokenTest : RoomsClientTest, ::testing::WithParamInterface<KeptTokenCase> {
  // The body runs after the folder and the store are built, so the address given to the client is
  // that of a finished object.
  KeptTokenTest() { client.SetCredentialStore(&store); }

  // The store's entry as a later run of the game finds it.
  std::optional<json> KeptEntry() {
    // Opens a second store on the same folder instead of asking the fixture's own, so the answer
    // comes from what was written to the file and not from something held in memory.
    std::optional<std::string> kept =
        CredentialStore(folder.path, CredentialStore::Backend::File).Load("RoomsReconnectToken");
    if (!kept) return std::nullopt;
    return json::parse(*kept);
  }

  // Must stay above the store, which takes this path in its initializer.
  TempFolder folder{"rooms_kept_token"};
  CredentialStore store{folder.path, CredentialStore::Backend::File};
};

TEST_P(KeptTokenTest, TheTokenIsKeptWhileTheSlotIs) {
  const KeptTokenCase& given = GetParam();
  ASSERT_FALSE(folder.path.empty());
  Joined(2, 2);
  // The entry exists as soon as the room is entered, not just after a polite leave. A game that
  // ends abruptly in the middle of a match can therefore still find it.
  EXPECT_EQ(KeptEntry(), json({{"room", "Sala"}, {"token", "token-1"}}));

  ASSERT_TRUE(client.LeaveRoom(given.leaveInactive));
  link->Frame({{"op", "ok"}, {"rid", RidOf(link->TakeSent(), "leave")}, {"re", "leave"}});
  client.DispatchEvents();
  ASSERT_EQ(listener.Take(), Lines({"leftRoom", "connected"}));
  if (given.rejoinRefusal != nullptr) {
    ASSERT_TRUE(client.RejoinRoom("Sala"));
    const std::vector<json> sent = link->TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["reconnectToken"], "token-1");
    link->Frame({{"op", "error"},
                 {"rid", sent[0]["rid"]},
                 {"re", "join"},
                 {"code", given.rejoinRefusal},
                 {"detail", "refused"}});
    client.DispatchEvents();
    // The refusal reaches the listener whether or not it costs the token. What happens to the
    // token is checked separately below.
    ASSERT_EQ(listener.Take(), Lines({std::string("joinFailed ") + given.rejoinRefusal}));
  }

  EXPECT_EQ(KeptEntry().has_value(), given.kept);
  EXPECT_EQ(client.HasReconnectToken("Sala"), given.kept);
  EXPECT_EQ(client.RejoinRoom("Sala"), given.kept) << "no token left to try";
  EXPECT_FALSE(client.HasReconnectToken("Otra_Sala"));
}

// NoSlot and NotFound say the slot or the room is gone, so the token is dropped with them.
// Unavailable says nothing about the slot, so the token stays for another try. Leaving for good
// drops it without any rejoin.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptTokenTest,
    ::testing::Values(KeptTokenCase{"LeftInactive", true, nullptr, true},
                      KeptTokenCase{"LeftForGood", false, nullptr, false},
                      KeptTokenCase{"RejoinFindsNoSlot", true, "NoSlot", false},
                      KeptTokenCase{"RejoinFindsNoRoom", true, "NotFound", false},
                      KeptTokenCase{"ServerUnavailable", true, "Unavailable", true}),
    [](const ::testing::TestParamInfo<KeptTokenCase>& param) { return param.param.name; });

// The cause is chosen by what is known: a disconnected frame wins over the close code, a known
// code such as 1001 gives its own name, and code 4000 falls back to ConnectionLost. With no close
// from the server, the transport's reason decides.
TEST_F(RoomsClientTest, DisconnectCauses) {
  using Reason = TransportEvent::Reason;
  struct Case {
    const char* name;
    // The Replaced case closes with the ordinary code 1000, so the expected name can come only
    // from this frame.
    std::optional<json> frame;  // the server's last word, if any
    Reason reason;
    int closeCode;
    const char* cause;
  };
  const Case cases[] = {
      {"server named it", json{{"op", "disconnected"}, {"cause", "Replaced"}, {"detail", "x"}},
       Reason::ClosedByServer, 1000, "Replaced"},
      {"close code only", std::nullopt, Reason::ClosedByServer, 1001, "ServerShutdown"},
      {"unknown close code", std::nullopt, Reason::ClosedByServer, 4000, "ConnectionLost"},
      {"silent server", std::nullopt, Reason::TimedOut, 0, "Timeout"},
      {"link failed", std::nullopt, Reason::Failed, 0, "ConnectionLost"},
      {"bad certificate", std::nullopt, Reason::TlsFailure, 0, "TlsFailure"},
  };
  for (const Case& test : cases) {
    auto caseLink = std::make_shared<FakeLink>();
    RoomsClient other(std::make_unique<FakeTransport>(caseLink));
    RecordingListener recorder;
    other.AddListener(&recorder);
    ASSERT_TRUE(other.Connect(Settings()));
    caseLink->Opened();
    caseLink->Frame({{"op", "connected"}, {"rid", 1}, {"sessionId", "S"}, {"reconnectToken", "t"}});
    if (test.frame) caseLink->Frame(*test.frame);
    // The handshake, the last word and the close are all queued before one drain. The connected
    // line still comes first, and the disconnected frame and the close produce one line together,
    // not two.
    caseLink->Closed(test.reason, test.closeCode);
    other.DispatchEvents();
    EXPECT_EQ(recorder.Take(), Lines({"connected", std::string("disconnected ") + test.cause}))
        << test.name;
    EXPECT_EQ(other.state(), RoomsClient::State::Disconnected) << test.name;
  }
}

// Disconnect sends its frame and closes the link at once, but the state stays Disconnecting until
// the closed event is drained. The call that arrives meanwhile is dropped, so the game hears
// nothing more from a room it has left.
TEST_F(RoomsClientTest, DisconnectIsPoliteAndReportedOnceTheLinkIsClosed) {
  Joined(1, 1);
  client.Disconnect();
  EXPECT_EQ(client.state(), RoomsClient::State::Disconnecting);
  EXPECT_EQ(link->TakeSent(), std::vector<json>({{{"op", "disconnect"}}}));
  EXPECT_EQ(link->closes, 1);
  link->Frame({{"op", "call"}, {"from", 2}, {"name", "RPC_Late"}, {"args", json::array()}});
  link->Frame({{"op", "disconnected"}, {"cause", "ClientDisconnect"}});
  link->Closed(TransportEvent::Reason::ClosedByServer, 1000);
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"disconnected ClientDisconnect"}));
  EXPECT_TRUE(client.Connect(Settings())) << "a new session may start";
}

// Plays the server's redirect step by step: moved, a new link, a new connect, then a join with the
// room and claim from the moved frame. The game makes one JoinRandomRoom call, and the client
// sends the rest itself.
TEST_F(RoomsClientTest, AMovedRoomIsFollowedWithoutTheGameNoticing) {
  Connected();
  ASSERT_TRUE(client.JoinRandomRoom({{"flor", 0}}, 2));
  const int64_t rid = RidOf(link->TakeSent(), "joinRandom");
  link->Frame({{"op", "moved"},
               {"rid", rid},
               {"url", "ws://127.0.0.1:7351/v1"},
               {"room", "Vt0"},
               {"claim", "c1"}});
  client.DispatchEvents();
  ASSERT_EQ(link->opened.back(), "ws://127.0.0.1:7351/v1");

  link->Opened();
  client.DispatchEvents();
  std::vector<json> sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["op"], "connect");
  // The second connect repeats the settings of the first, so the other node sees the same user
  // without the game supplying them again.
  EXPECT_EQ(sent[0]["userKey"], "77");
  link->Frame({{"op", "connected"},
               {"rid", sent[0]["rid"]},
               {"sessionId", "S2"},
               {"reconnectToken", "token-2"},
               {"node", "n2"}});
  // The second connected answer triggers the join instead of a listener line. That is why the next
  // frame is read right after this drain, with no call from the test in between.
  client.DispatchEvents();
  sent = link->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["op"], "join");
  EXPECT_EQ(sent[0]["name"], "Vt0");
  EXPECT_EQ(sent[0]["claim"], "c1");
  link->Frame({{"op", "joined"},
               {"rid", sent[0]["rid"]},
               {"actor", 2},
               {"room", RoomJson("Vt0", 1)},
               {"players", {PlayerJson(1), PlayerJson(2)}}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"joined Vt0 rejoined=0"}))
      << "no connected or disconnected in between";
  EXPECT_EQ(client.node(), "n2");
  EXPECT_EQ(client.roomReconnectToken(), "token-2") << "the token of the session in the room";
}

// The old link may report its close after the new one was opened. That late event must not be
// taken for the loss of the current link, so the pending join goes on in state Joining.
TEST_F(RoomsClientTest, TheOldLinksCloseAfterARedirectIsNotADisconnect) {
  Connected();
  ASSERT_TRUE(client.JoinRoom("Vt0"));
  const int64_t rid = RidOf(link->TakeSent(), "join");
  // Copied before the move, so the test can still speak for the first link once the client has
  // opened the second.
  TransportSink firstLink = link->sink;
  link->Frame({{"op", "moved"}, {"rid", rid}, {"url", "ws://127.0.0.1:7351/v1"}, {"room", "Vt0"}});
  client.DispatchEvents();
  firstLink({TransportEvent::Kind::Closed, "moved", TransportEvent::Reason::ClosedByServer, 1000});
  client.DispatchEvents();
  EXPECT_TRUE(listener.lines.empty());
  EXPECT_EQ(client.state(), RoomsClient::State::Joining);
}

// A redirect is refused when it goes from wss to ws, which would send the user key over an
// unencrypted link, when its address is not a WebSocket one, or when it is the fourth in a row.
// The session then ends with BadRedirect.
TEST_F(RoomsClientTest, RedirectsThatWouldLeakOrLoopEndTheSession) {
  struct Case {
    const char* name;
    std::string address;
    std::vector<std::string> urls;  // the moved frames, in order
  };
  const Case cases[] = {
      {"wss to ws", "wss://rooms.example", {"ws://rooms2.example/v1"}},
      {"not a WebSocket address", "ws://127.0.0.1:7350", {"http://127.0.0.1:7351/"}},
      {"fourth hop",
       "ws://127.0.0.1:7350",
       {"ws://127.0.0.1:1/v1", "ws://127.0.0.1:2/v1", "ws://127.0.0.1:3/v1",
        "ws://127.0.0.1:4/v1"}},
  };
  for (const Case& test : cases) {
    auto caseLink = std::make_shared<FakeLink>();
    RoomsClient other(std::make_unique<FakeTransport>(caseLink));
    RecordingListener recorder;
    other.AddListener(&recorder);
    ASSERT_TRUE(other.Connect(Settings(test.address)));
    caseLink->Opened();
    caseLink->Frame({{"op", "connected"}, {"rid", 1}, {"sessionId", "S"}, {"reconnectToken", "t"}});
    other.DispatchEvents();
    ASSERT_TRUE(other.JoinRoom("R"));
    for (const std::string& url : test.urls) {
      const int64_t rid = RidOf(caseLink->TakeSent(), "join");
      caseLink->Frame({{"op", "moved"}, {"rid", rid}, {"url", url}, {"room", "R"}});
      other.DispatchEvents();
      // The refused redirect ends the loop here, since no new link was opened that could be
      // answered. The first two cases stop on their only address, the last one on its fourth.
      if (other.state() == RoomsClient::State::Disconnecting) break;
      caseLink->Opened();
      other.DispatchEvents();
      caseLink->Frame({{"op", "connected"},
                       {"rid", RidOf(caseLink->TakeSent(), "connect")},
                       {"sessionId", "S"},
                       {"reconnectToken", "t"}});
      other.DispatchEvents();
    }
    EXPECT_EQ(other.state(), RoomsClient::State::Disconnecting) << test.name;
    // The first address plus every followed redirect makes the count. One refused redirect leaves
    // 1 opened for 1 given, and three followed out of four leave 1 + 3 = 4 opened for 4 given.
    EXPECT_EQ(caseLink->opened.size(), test.urls.size()) << test.name << ": the last is not opened";
    caseLink->Closed(TransportEvent::Reason::ClosedByClient);
    other.DispatchEvents();
    // The link reports ClosedByClient, yet the listener hears BadRedirect: the cause noted at the
    // refusal outlives the close that follows it.
    EXPECT_EQ(recorder.Take(), Lines({"connected", "disconnected BadRedirect"})) << test.name;
  }
}

// Four frames the client cannot use come before a valid call. The call has to arrive all the same,
// so one bad frame costs neither the session nor the frames queued behind it.
TEST_F(RoomsClientTest, ServerFramesThatCannotBeReadAreSkipped) {
  Joined(1, 2);
  link->sink({TransportEvent::Kind::Text, "not json", TransportEvent::Reason::None, 0});
  link->Frame({{"op", "playerLeft"}});  // no actor
  link->Frame({{"op", "someFutureEvent"}, {"x", 1}});
  // Without a rid this matches no request, so it must not open a second link. The opened count of
  // 1 checks that.
  link->Frame({{"op", "moved"}, {"url", "ws://127.0.0.1:7351/v1"}, {"room", "Sala"}});
  link->Frame({{"op", "call"}, {"from", 2}, {"name", "RPC_A"}, {"args", {1}}});
  client.DispatchEvents();
  EXPECT_EQ(listener.Take(), Lines({"call RPC_A from 2 [1]"}));
  EXPECT_EQ(client.players().size(), 2u);
  EXPECT_EQ(link->opened.size(), 1u) << "a redirect nobody asked for is not followed";
  EXPECT_EQ(client.state(), RoomsClient::State::InRoom);
}

// The attachment makes every runtime step drain the client. The test sets no scene loader, so the
// scene name pending in the runtime shows that the attachment hands scene loads to it as well.
TEST_F(RoomsClientTest, TheFrameLoopDeliversAndLoadsTheScene) {
  RuntimeOptions options;
  // The process id keeps the data folders of test processes running at the same time apart.
  options.dataFolder = std::filesystem::path(::testing::TempDir()) /
                       ("rooms_client_frame_loop_" + std::to_string(getpid()));
  Headless headless(options, 0.02);
  std::unique_ptr<FrameLoopAttachment> attachment = AttachToFrameLoop(headless.runtime(), client);
  Joined(2, 2);
  link->Frame({{"op", "loadScene"}, {"scene", "Prueba_Red"}, {"sceneSeq", 1}});
  EXPECT_TRUE(listener.lines.empty());
  headless.Step();
  EXPECT_EQ(listener.Take(), Lines({"scene Prueba_Red"}));
  EXPECT_EQ(headless.runtime().pendingSceneName(), "Prueba_Red");

  // Destroying the attachment is how a client is detached. The frame queued next stays undelivered
  // through a whole step.
  attachment.reset();
  link->Frame({{"op", "call"}, {"from", 1}, {"name", "RPC_A"}, {"args", json::array()}});
  headless.Step();
  EXPECT_TRUE(listener.lines.empty()) << "detached: the frame loop no longer delivers";
}

}  // namespace
}  // namespace truco::runtime::net
