// The rooms client against a real truco-rooms started on a free loopback port, through the
// WebSocket transport; a fault-injecting proxy breaks the link for the reconnection cases.
// Every wait is for an event, with a deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "runtime/CredentialStore.h"
#include "runtime/net/RoomsClient.h"
#include "tests/runtime/net/ChildProcess.h"
#include "tests/runtime/net/FaultProxy.h"
#include "tests/runtime/net/RoomsNode.h"
#include "tests/runtime/net/RoomsTestSupport.h"

namespace truco::runtime::net {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::FaultProxy;

// Bounds one wait, not a whole test. Waits return as soon as their event arrives, so a generous
// value costs time only when something fails.
constexpr auto kDeadline = 5s;

using Node = testing::RoomsNode;

// The idle limit decides how soon a silent link is given up. Tests of a silent link pass 1000ms,
// so that the client reacts well inside the 5 s deadline.
TransportOptions QuickLink(std::chrono::milliseconds idle = 3000ms) {
  TransportOptions options;
  options.connectTimeout = 3000ms;
  options.idleTimeout = idle;
  return options;
}

// One game: a client, and the lines of what it was told.
struct Peer : testing::RecordingListener {
  // A peer is its own listener. Its recording base is built before the client and destroyed after
  // it, so the lines are there for as long as the client may report.
  explicit Peer(std::string userKey, TransportOptions options = QuickLink())
      : client(MakeWebSocketTransport(options)), key(std::move(userKey)) {
    client.AddListener(this);
  }
  // Runs before the members are destroyed, so the client is still alive and can be asked to forget
  // this listener.
  ~Peer() override { client.RemoveListener(this); }

  ConnectSettings Settings(const std::string& address) const {
    return {address, "truco", "1", "0," + key + ",1" + key + "," + key + "@example.com", key};
  }

  RoomsClient client;
  std::string key;
  size_t seen = 0;  // lines before this were matched already
};

// Delivers every peer's events until `done` holds; false when the deadline passed first.
bool PumpUntil(std::initializer_list<Peer*> peers, const std::function<bool()>& done,
               std::chrono::milliseconds limit = kDeadline) {
  // The condition is tested after every delivery and before the clock, so an event that arrives in
  // the last round still counts. The list must not be empty, since the wait uses its first peer.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (Peer* peer : peers) peer->client.DispatchEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Wakes early for the first peer's events only. The others are looked at again after at most 2
    // ms, which is why the wait is so short.
    peers.begin()[0]->client.WaitForActivity(2ms);
  }
}

// Waits for `peer` to be told `line` (exactly), after what was matched before; the other
// peers' events are delivered meanwhile.
::testing::AssertionResult Told(Peer& peer, const std::string& line,
                                std::initializer_list<Peer*> others = {},
                                std::chrono::milliseconds limit = kDeadline) {
  // Matching moves forward only. A found line sets seen just past it, so lines skipped on the way
  // cannot be matched later. Waits on one peer must therefore follow the order of its events,
  // while lines of no interest can be passed over without naming them.
  std::vector<Peer*> all{&peer};
  all.insert(all.end(), others.begin(), others.end());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (Peer* each : all) each->client.DispatchEvents();
    for (size_t i = peer.seen; i < peer.lines.size(); ++i) {
      if (peer.lines[i] == line) {
        peer.seen = i + 1;
        return ::testing::AssertionSuccess();
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::string told;
      // Lists just the lines since the last match, which are the ones this wait searched.
      for (size_t i = peer.seen; i < peer.lines.size(); ++i) told += "\n  " + peer.lines[i];
      return ::testing::AssertionFailure()
             << peer.key << " was not told \"" << line << "\"; it was told:" << told;
    }
    peer.client.WaitForActivity(2ms);
  }
}

const json kNormalMatch = {{"gameVersion", "1"}, {"maxPoints", 1}, {"flor", 0}};

// Every property is also published as a lobby key, so a random join can match on any of them. The
// normal match gives three keys: flor, gameVersion and maxPoints.
RoomOptions MatchRoom(const json& properties = kNormalMatch, int playerTtlMs = 60000) {
  RoomOptions options;
  options.customProperties = properties;
  for (const auto& [key, value] : properties.items()) options.lobbyKeys.push_back(key);
  options.playerTtlMs = playerTtlMs;
  return options;
}

struct RoomsServerTest : ::testing::Test {
  // A fatal failure here makes GoogleTest skip the test body, so no test tries to connect to port
  // 0.
  void SetUp() override { ASSERT_NE(node.port, 0) << "truco-rooms did not start"; }

  // An empty address means the fixture's own node. Tests that go through a proxy or to another
  // node pass that address instead.
  void Connect(Peer& peer, const std::string& address = {}) {
    ASSERT_TRUE(peer.client.Connect(peer.Settings(address.empty() ? node.Address() : address)));
    ASSERT_TRUE(Told(peer, "connected"));
  }

  // `first` creates a room after its random join finds none; `second` finds it at random.
  void Meet(Peer& first, Peer& second, const RoomOptions& options = MatchRoom()) {
    // The order fixes the roles other tests rely on: the first peer becomes actor 1 and master,
    // the second actor 2. Waiting for both sides to hear of the join leaves neither with a
    // half-finished entry.
    Connect(first);
    Connect(second);
    ASSERT_TRUE(first.client.JoinRandomRoom(options.customProperties, options.maxPlayers));
    ASSERT_TRUE(Told(first, "randomFailed NoMatch"));
    ASSERT_TRUE(first.client.CreateRoom(options));
    // The server picks the room's name, so the exact joined line is not known yet and InRoom is
    // awaited instead. The unread line stays in the recorder, and later waits pass over it.
    ASSERT_TRUE(PumpUntil({&first}, [&] { return first.client.InRoom(); }));
    ASSERT_TRUE(second.client.JoinRandomRoom(options.customProperties, options.maxPlayers));
    ASSERT_TRUE(Told(second, "joined " + first.client.room().name + " rejoined=0"));
    ASSERT_TRUE(Told(first, "entered 2"));
  }

  Node node;
};

// Covers the server's matching from both sides. Equal properties bring two strangers into one
// room, and a search for maxPoints 2 is not given a room made with 1.
TEST_F(RoomsServerTest, TwoPlayersMeetAtRandomAndAThirdWithOtherPropertiesDoesNot) {
  Peer ana("11"), beto("22"), carla("33");
  Meet(ana, beto);
  EXPECT_EQ(ana.client.room().name, beto.client.room().name);
  EXPECT_EQ(ana.client.room().name.size(), 22u) << "a server-made name";
  ASSERT_EQ(beto.client.players().size(), 2u);
  EXPECT_TRUE(ana.client.IsMaster());
  EXPECT_FALSE(beto.client.IsMaster());
  EXPECT_EQ(beto.client.localPlayer()->actorNumber, 2);
  EXPECT_EQ(beto.client.masterPlayer()->nickname, "0,11,111,11@example.com");

  Connect(carla);
  ASSERT_TRUE(
      carla.client.JoinRandomRoom({{"gameVersion", "1"}, {"maxPoints", 2}, {"flor", 0}}, 2));
  EXPECT_TRUE(Told(carla, "randomFailed NoMatch"));
}

// A join refused with NotFound leaves the client connected, so the second JoinRoom goes out over
// the same session.
TEST_F(RoomsServerTest, JoinByName) {
  Peer ana("11"), beto("22");
  Connect(ana);
  Connect(beto);
  RoomOptions named = MatchRoom();
  named.name = "Sala_de_Ana";
  ASSERT_TRUE(ana.client.CreateRoom(named));
  ASSERT_TRUE(Told(ana, "joined Sala_de_Ana rejoined=0"));
  ASSERT_TRUE(beto.client.JoinRoom("No_Existe"));
  ASSERT_TRUE(Told(beto, "joinFailed NotFound"));
  ASSERT_TRUE(beto.client.JoinRoom("Sala_de_Ana"));
  ASSERT_TRUE(Told(beto, "joined Sala_de_Ana rejoined=0"));
  EXPECT_TRUE(Told(ana, "entered 2"));
}

// The slot lives for 1000 ms after an inactive leave. The first rejoin comes straight away and
// gets actor 2 back. The second waits until the server has told the other player that the slot is
// gone.
TEST_F(RoomsServerTest, AnInactivePlayerRejoinsWithinItsLifetimeAndIsRefusedAfter) {
  Peer ana("11"), beto("22");
  Meet(ana, beto, MatchRoom(kNormalMatch, 1000));
  const std::string room = beto.client.room().name;

  ASSERT_TRUE(beto.client.LeaveRoom(true));
  ASSERT_TRUE(Told(beto, "leftRoom"));
  // The client reports connected once it has finished leaving, and the rejoin below needs it in
  // that state.
  ASSERT_TRUE(Told(beto, "connected"));
  ASSERT_TRUE(Told(ana, "left 2 inactive"));
  EXPECT_FALSE(ana.client.player(2)->isActive);

  ASSERT_TRUE(beto.client.RejoinRoom(room));
  ASSERT_TRUE(Told(beto, "joined " + room + " rejoined=1"));
  EXPECT_EQ(beto.client.localPlayer()->actorNumber, 2) << "the same slot";
  ASSERT_TRUE(Told(ana, "entered 2 rejoined"));

  ASSERT_TRUE(beto.client.LeaveRoom(true));
  ASSERT_TRUE(Told(ana, "left 2 inactive"));
  // The second player's events are delivered during this wait as well. Its client has to process
  // the answer to its leave before the rejoin below can start.
  ASSERT_TRUE(Told(ana, "left 2 for good", {&beto})) << "the slot's lifetime ran out";
  // Still accepted by the client, which holds its token and cannot know that the slot ran out. The
  // refusal comes from the server.
  ASSERT_TRUE(beto.client.RejoinRoom(room));
  EXPECT_TRUE(Told(beto, "joinFailed NoSlot"));
}

// A game's end is played by destroying the client and its store, and a restart by building new
// ones on the same data folder. What passes from one run to the next is the file alone.
TEST_F(RoomsServerTest, AKeptTokenTakesTheSlotBackAfterTheGameRestarts) {
  testing::TempFolder betoData("rooms_restart");
  ASSERT_FALSE(betoData.path.empty());
  Peer ana("11");
  std::string room;
  {
    // Declared before the peer, so that it is destroyed after the client that points to it.
    CredentialStore store(betoData.path, CredentialStore::Backend::File);
    Peer beto("22");
    beto.client.SetCredentialStore(&store);
    Meet(ana, beto);
    room = beto.client.room().name;
  }  // the game ends in the middle of the match: the server only sees the link drop
  ASSERT_TRUE(Told(ana, "left 2 inactive"));

  {
    // Another user, with its own data, has no token for the room and no seat in it.
    testing::TempFolder carlaData("rooms_restart_other");
    CredentialStore store(carlaData.path, CredentialStore::Backend::File);
    Peer carla("33");
    carla.client.SetCredentialStore(&store);
    Connect(carla);
    // Refused by the client itself, which finds no token for this room in its own store.
    EXPECT_FALSE(carla.client.RejoinRoom(room));
    ASSERT_TRUE(carla.client.JoinRoom(room));
    // The inactive player's seat still counts as taken, so a stranger cannot use up the place
    // during the absence.
    EXPECT_TRUE(Told(carla, "joinFailed Full"));
  }

  // Two later runs: each rejoin binds the slot to the new session's token, kept in its turn.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    CredentialStore store(betoData.path, CredentialStore::Backend::File);
    Peer beto("22");
    beto.client.SetCredentialStore(&store);
    Connect(beto);
    // Nothing was joined in this run, so the token can come only from the store. In the second run
    // it is the token the first run's session left there.
    ASSERT_TRUE(beto.client.HasReconnectToken(room));
    ASSERT_TRUE(beto.client.RejoinRoom(room));
    ASSERT_TRUE(Told(beto, "joined " + room + " rejoined=1"));
    ASSERT_TRUE(Told(ana, "entered 2 rejoined"));
    EXPECT_EQ(beto.client.localPlayer()->actorNumber, 2);
    // Leaving the loop body destroys the client without a leave. The other player then hears
    // another inactive departure, which the next run's wait for "entered 2 rejoined" passes over.
    if (run == 1) continue;  // the link drops again as the client goes
    ASSERT_TRUE(beto.client.LeaveRoom(false));
    ASSERT_TRUE(Told(beto, "leftRoom"));
    EXPECT_TRUE(Told(ana, "left 2 for good"));
    EXPECT_FALSE(beto.client.HasReconnectToken(room));
    // A new store on the same folder reads the file again, which shows that leaving for good also
    // removed the entry from disk.
    EXPECT_FALSE(CredentialStore(betoData.path, CredentialStore::Backend::File)
                     .Load("RoomsReconnectToken")
                     .has_value());
  }
}

// The departure is reported before the new master, and the two waits have to keep that order
// because matching does not go back. Both the client's own answer and the flag in the player list
// must have changed.
TEST_F(RoomsServerTest, TheMasterChangesWhenTheMasterLeaves) {
  Peer ana("11"), beto("22");
  Meet(ana, beto);
  ASSERT_TRUE(ana.client.LeaveRoom(false));
  ASSERT_TRUE(Told(beto, "left 1 for good"));
  ASSERT_TRUE(Told(beto, "master 2"));
  EXPECT_TRUE(beto.client.IsMaster());
  EXPECT_TRUE(beto.client.localPlayer()->isMaster);
}

// Mixes the three targets on one link and checks that they reach the other player in the order of
// the Call statements. Waiting for the last numbered call is enough, since whatever was sent
// earlier has to be there by then.
TEST_F(RoomsServerTest, CallTargetsArriveInTheOrderSent) {
  Peer ana("11"), beto("22");
  Meet(ana, beto);
  ASSERT_TRUE(ana.client.Call("RPC_Others", CallTarget::Others, json::array({1})));
  ASSERT_TRUE(ana.client.Call("RPC_All", CallTarget::All, json::array({2})));
  // No events are delivered between the Call and this check, so the last line can come only from
  // inside Call.
  EXPECT_EQ(ana.lines.back(), "call RPC_All from 1 [2]") << "the local copy runs at once";
  ASSERT_TRUE(ana.client.Call("RPC_ViaServer", CallTarget::AllViaServer, json::array({3})));
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(ana.client.Call("RPC_Seq", CallTarget::Others, json::array({i})));
  }
  ASSERT_TRUE(Told(beto, "call RPC_Seq from 1 [29]", {&ana}));
  std::vector<std::string> calls;
  for (const std::string& line : beto.lines) {
    if (line.rfind("call ", 0) == 0) calls.push_back(line);
  }
  // One call for each of the three targets and 30 numbered ones make 33. A lost or doubled call
  // would change the count before the order is looked at.
  ASSERT_EQ(calls.size(), 33u);
  EXPECT_EQ(calls[0], "call RPC_Others from 1 [1]");
  EXPECT_EQ(calls[1], "call RPC_All from 1 [2]");
  EXPECT_EQ(calls[2], "call RPC_ViaServer from 1 [3]");
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(calls[3 + i], "call RPC_Seq from 1 [" + std::to_string(i) + "]");

  EXPECT_TRUE(Told(ana, "call RPC_ViaServer from 1 [3]")) << "the sender hears its own copy";
  for (const std::string& line : ana.lines) {
    EXPECT_NE(line, "call RPC_Others from 1 [1]") << "others: not the sender";
  }
}

// The scene belongs to the room. Players already inside are told when the master loads it, and one
// who joins later gets it right after the joined line, so both end up in the same scene.
TEST_F(RoomsServerTest, AScenePlayedByTheMasterIsFollowedNowAndByALaterJoiner) {
  Peer ana("11"), beto("22"), carla("33");
  std::vector<std::string> loadedByBeto, loadedByCarla;
  beto.client.SetSceneLoader([&](const std::string& scene) { loadedByBeto.push_back(scene); });
  carla.client.SetSceneLoader([&](const std::string& scene) { loadedByCarla.push_back(scene); });
  RoomOptions three = MatchRoom();
  // Makes room for the later joiner, who enters while the first two are still there.
  three.maxPlayers = 3;
  Meet(ana, beto, three);
  EXPECT_FALSE(beto.client.LoadScene("Online_Game")) << "only the master";
  ASSERT_TRUE(ana.client.LoadScene("Online_Game"));
  ASSERT_TRUE(Told(beto, "scene Online_Game"));
  EXPECT_EQ(loadedByBeto, std::vector<std::string>{"Online_Game"});

  Connect(carla);
  ASSERT_TRUE(carla.client.JoinRoom(ana.client.room().name));
  ASSERT_TRUE(Told(carla, "joined " + ana.client.room().name + " rejoined=0"));
  ASSERT_TRUE(Told(carla, "scene Online_Game"));
  EXPECT_EQ(loadedByCarla, std::vector<std::string>{"Online_Game"});
}

// Shows two ways of refusing. SetRoomOpen from a player who is not the master is accepted locally
// and refused by the server as a failed line, unlike LoadScene, which returns false at once.
TEST_F(RoomsServerTest, RoomSettingsAreTheMastersAndReachEveryone) {
  Peer ana("11"), beto("22");
  Meet(ana, beto);
  ASSERT_TRUE(beto.client.SetRoomOpen(false));
  ASSERT_TRUE(Told(beto, "failed setRoom NotMaster"));
  ASSERT_TRUE(ana.client.SetRoomSettings({false, false, 95000, {}}));
  // The master hears of its own change too, so both games update from the same server event.
  ASSERT_TRUE(Told(ana, "roomChanged visible=0 open=0"));
  ASSERT_TRUE(Told(beto, "roomChanged visible=0 open=0"));
  EXPECT_EQ(beto.client.room().emptyRoomTtlMs, 95000);
}

// SIGTERM lets the server say goodbye before it ends, so the client can report ServerShutdown
// instead of a lost connection.
TEST_F(RoomsServerTest, AServerShutdownIsNamedAsTheCause) {
  Peer ana("11");
  Connect(ana);
  node.process->Signal(SIGTERM);
  EXPECT_TRUE(Told(ana, "disconnected ServerShutdown"));
  EXPECT_EQ(ana.client.state(), RoomsClient::State::Disconnected);
}

// Disconnecting from inside a room counts as an inactive departure. No credential store is set
// here, so the token for the rejoin comes from the same client object, which keeps it from one
// session to the next.
TEST_F(RoomsServerTest, DisconnectEndsTheSessionAndKeepsTheSlot) {
  Peer ana("11"), beto("22");
  Meet(ana, beto);
  const std::string room = beto.client.room().name;
  beto.client.Disconnect();
  ASSERT_TRUE(Told(beto, "disconnected ClientDisconnect"));
  ASSERT_TRUE(Told(ana, "left 2 inactive"));
  Connect(beto);
  ASSERT_TRUE(beto.client.RejoinRoom(room));
  EXPECT_TRUE(Told(beto, "joined " + room + " rejoined=1"));
  EXPECT_TRUE(Told(ana, "entered 2 rejoined"));
}

// The client is destroyed right after Disconnect, with no further event delivery. What was queued,
// the disconnect frame included, still has to be written to the socket before the transport goes
// away.
TEST_F(RoomsServerTest, WhatWasSentBeforeADisconnectLeavesEvenWhenTheGameClosesAtOnce) {
  Peer ana("11");
  // Held by pointer so that it can be destroyed in the middle of the test while the other peer
  // goes on listening.
  auto beto = std::make_unique<Peer>("22");
  Meet(ana, *beto);
  // Enough queued that the socket has not taken it all when the game closes.
  const std::string filler(8 * 1024, 'x');
  // 40 calls of 8 KiB each queue about 320 KiB ahead of the one that matters.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(beto->client.Call("RPC_Fill", CallTarget::Others, json::array({i, filler})));
  }
  ASSERT_TRUE(beto->client.Call("RPC_Leave", CallTarget::AllViaServer, json::array({2})));
  beto->client.Disconnect();
  beto.reset();
  EXPECT_TRUE(Told(ana, "call RPC_Leave from 2 [2]"));
  EXPECT_TRUE(Told(ana, "left 2 inactive")) << "the session ended politely";
}

// The link of the second player goes through the proxy.
struct BrokenLinkTest : RoomsServerTest {
  // The first peer connects directly, so a fault set on the proxy touches the second peer's link
  // alone and the first can report what the server noticed.
  void MeetThroughProxy(Peer& ana, Peer& beto) {
    Connect(ana);
    ASSERT_TRUE(ana.client.CreateRoom(MatchRoom()));
    ASSERT_TRUE(PumpUntil({&ana}, [&] { return ana.client.InRoom(); }));
    Connect(beto, proxy.Address());
    ASSERT_TRUE(beto.client.JoinRoom(ana.client.room().name));
    ASSERT_TRUE(Told(beto, "joined " + ana.client.room().name + " rejoined=0"));
    ASSERT_TRUE(Told(ana, "entered 2"));
  }

  // The proxy must pass traffic again before the new connection is tried. The rejoin uses the
  // token the same client object still holds from the broken session.
  void ComesBack(Peer& ana, Peer& beto) {
    proxy.SetMode(FaultProxy::Mode::Pass);
    Connect(beto, proxy.Address());
    ASSERT_TRUE(beto.client.RejoinRoom(ana.client.room().name));
    ASSERT_TRUE(Told(beto, "joined " + ana.client.room().name + " rejoined=1"));
    ASSERT_TRUE(Told(ana, "entered 2 rejoined"));
    EXPECT_TRUE(ana.client.player(2)->isActive);
  }

  // The node belongs to the base fixture, which is built first, so its port is known when the
  // proxy starts.
  FaultProxy proxy{node.port};
};

// A dropped connection is seen by both ends without waiting for a silence limit: the client
// reports ConnectionLost, and the server marks the player inactive.
TEST_F(BrokenLinkTest, ADroppedLinkMakesAnInactivePlayerThatComesBack) {
  Peer ana("11"), beto("22");
  MeetThroughProxy(ana, beto);
  proxy.DropAll();
  ASSERT_TRUE(Told(beto, "disconnected ConnectionLost"));
  ASSERT_TRUE(Told(ana, "left 2 inactive"));
  ComesBack(ana, beto);
}

// Neither end gets a close here, so each has to notice the silence by its own limit. Both limits
// are set to 1 s, on a separate node, to fit within the deadline.
TEST_F(BrokenLinkTest, AHalfOpenLinkIsFoundSilentOnBothSides) {
  Node quick({"--silence-ms", "1000"});
  ASSERT_NE(quick.port, 0);
  FaultProxy quickProxy(quick.port);
  Peer ana("11"), beto("22", QuickLink(1000ms));
  Connect(ana, quick.Address());
  ASSERT_TRUE(ana.client.CreateRoom(MatchRoom()));
  ASSERT_TRUE(PumpUntil({&ana}, [&] { return ana.client.InRoom(); }));
  Connect(beto, quickProxy.Address());
  ASSERT_TRUE(beto.client.JoinRoom(ana.client.room().name));
  ASSERT_TRUE(Told(beto, "joined " + ana.client.room().name + " rejoined=0", {&ana}));
  ASSERT_TRUE(Told(ana, "entered 2", {&beto}));

  quickProxy.SetMode(FaultProxy::Mode::Swallow);
  // Timeout instead of ConnectionLost shows that the client's own idle limit ended the session.
  ASSERT_TRUE(Told(beto, "disconnected Timeout", {&ana}));
  ASSERT_TRUE(Told(ana, "left 2 inactive", {&beto}));

  quickProxy.SetMode(FaultProxy::Mode::Pass);
  Connect(beto, quickProxy.Address());
  ASSERT_TRUE(beto.client.RejoinRoom(ana.client.room().name));
  ASSERT_TRUE(Told(beto, "joined " + ana.client.room().name + " rejoined=1", {&ana}));
  EXPECT_TRUE(Told(ana, "entered 2 rejoined", {&beto}));
}

TEST_F(BrokenLinkTest, AReturnOverAnotherPathTakesTheSlotFromTheHalfOpenLink) {
  // The server's silence limit is the default 10 s, so it still holds the old session when the
  // player, whose client gave up on the link after 1 s, comes back by another path.
  Peer ana("11"), beto("22", QuickLink(1000ms));
  // Goes through the fixture's node, which was started without a shorter silence limit.
  MeetThroughProxy(ana, beto);
  proxy.SetMode(FaultProxy::Mode::Swallow);
  ASSERT_TRUE(Told(beto, "disconnected Timeout", {&ana}));
  EXPECT_TRUE(ana.client.player(2)->isActive) << "the server has not noticed yet";

  // With no address given, this connects straight to the node, past the proxy that is still
  // swallowing the old link's traffic.
  Connect(beto);
  ASSERT_TRUE(beto.client.RejoinRoom(ana.client.room().name));
  ASSERT_TRUE(Told(beto, "joined " + ana.client.room().name + " rejoined=1", {&ana}));
  // The server first closes the old session's presence and then seats the new one, so the other
  // player sees a departure and a return instead of the same actor twice.
  ASSERT_TRUE(Told(ana, "left 2 inactive", {&beto}));
  EXPECT_TRUE(Told(ana, "entered 2 rejoined", {&beto}));
}

TEST_F(BrokenLinkTest, ADisconnectOverAHalfOpenLinkEndsWithoutTheServersAnswer) {
  // Ten seconds to connect and of silence allowed: only the close handshake's own limit can
  // end the session within the wait.
  Peer ana("11"), beto("22", TransportOptions{});
  MeetThroughProxy(ana, beto);
  proxy.SetMode(FaultProxy::Mode::Swallow);
  beto.client.Disconnect();
  // The 4 s limit is shorter than the 10 s allowed for silence, so the idle limit cannot be what
  // makes this pass.
  EXPECT_TRUE(Told(beto, "disconnected ClientDisconnect", {&ana}, 4s));
  EXPECT_EQ(beto.client.state(), RoomsClient::State::Disconnected);
}

// Traffic that is merely late must not end the session: the 200 ms delay is far below the 3 s idle
// limit. The calls still have to arrive complete and in order.
TEST_F(BrokenLinkTest, ADelayedLinkKeepsItsSessionAndOrder) {
  Peer ana("11"), beto("22");
  MeetThroughProxy(ana, beto);
  proxy.SetMode(FaultProxy::Mode::Delay, 200ms);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(beto.client.Call("RPC_Seq", CallTarget::Others, json::array({i})));
  }
  ASSERT_TRUE(Told(ana, "call RPC_Seq from 2 [9]", {&beto}));
  int expected = 0;
  for (const std::string& line : ana.lines) {
    if (line.rfind("call RPC_Seq", 0) == 0) {
      // The counter moves with every matching line, so a gap, a repeat or a swap shows up at the
      // first wrong number. The check after the loop catches a count that is too low.
      EXPECT_EQ(line, "call RPC_Seq from 2 [" + std::to_string(expected++) + "]");
    }
  }
  EXPECT_EQ(expected, 10);
  EXPECT_TRUE(beto.client.InRoom());
}

// A Redis server of its own, on a Unix socket in a fresh folder.
struct Redis {
  // Port 0 turns TCP off, leaving the Unix socket as the way in, so the test needs no free port.
  // The empty save setting and disabled append-only file keep Redis from writing data. A folder
  // left by an earlier process with the same id is cleared first.
  Redis() {
    folder = std::filesystem::path(::testing::TempDir()) /
             ("rooms_client_redis_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    process = std::make_unique<ChildProcess>(std::vector<std::string>{
        REDIS_SERVER_BINARY, "--port", "0", "--unixsocket", (folder / "redis.sock").string(),
        "--unixsocketperm", "700", "--dir", folder.string(), "--save", "", "--appendonly", "no"});
    ready = process->WaitForLine("ready to accept connections", 10s).has_value();
  }
  ~Redis() {
    // The server goes first, since its socket and working directory are in the folder removed
    // next.
    process.reset();
    std::filesystem::remove_all(folder);
  }
  std::string Url() const { return "unix://" + (folder / "redis.sock").string(); }

  std::filesystem::path folder;
  std::unique_ptr<ChildProcess> process;
  bool ready = false;
};

// Two nodes share one Redis, so a search on one can find a room on the other. The Redis object is
// declared first and is therefore destroyed last, after both nodes have stopped.
TEST(RoomsTwoNodesTest, ARoomOnAnotherNodeIsReachedWithoutTheGameNoticing) {
  Redis redis;
  ASSERT_TRUE(redis.ready) << "redis-server did not start";
  Node nodeA({"--redis", redis.Url(), "--node-id", "a"});
  Node nodeB({"--redis", redis.Url(), "--node-id", "b"});
  ASSERT_NE(nodeA.port, 0);
  ASSERT_NE(nodeB.port, 0);

  Peer ana("11"), beto("22");
  ASSERT_TRUE(ana.client.Connect(ana.Settings(nodeA.Address())));
  ASSERT_TRUE(Told(ana, "connected"));
  ASSERT_TRUE(ana.client.CreateRoom(MatchRoom()));
  ASSERT_TRUE(PumpUntil({&ana}, [&] { return ana.client.InRoom(); }));
  const std::string room = ana.client.room().name;

  // Beto's search reaches node b; the room lives on node a.
  ASSERT_TRUE(beto.client.Connect(beto.Settings(nodeB.Address())));
  ASSERT_TRUE(Told(beto, "connected"));
  ASSERT_TRUE(beto.client.JoinRandomRoom(kNormalMatch, 2));
  ASSERT_TRUE(Told(beto, "joined " + room + " rejoined=0", {&ana}));
  // Compares the complete record and not just the next match, so an extra disconnected or
  // connected line caused by the move would fail here.
  EXPECT_EQ(beto.lines, std::vector<std::string>({"connected", "joined " + room + " rejoined=0"}))
      << "nothing of the move reaches the game";
  // Connected to b and now on a: this shows that the client really changed nodes, and that the
  // room was not simply served through b.
  EXPECT_EQ(beto.client.node(), "a");
  ASSERT_TRUE(Told(ana, "entered 2", {&beto}));

  ASSERT_TRUE(ana.client.Call("RPC_SharingFirstGameState", CallTarget::All, json::array({"s"})));
  ASSERT_TRUE(Told(beto, "call RPC_SharingFirstGameState from 1 [\"s\"]", {&ana}));
  ASSERT_TRUE(beto.client.Call("RPC_SharingGameState", CallTarget::Others, json::array({"t"})));
  ASSERT_TRUE(Told(ana, "call RPC_SharingGameState from 2 [\"t\"]", {&beto}));

  // Back after a lost session, by node b again: the rejoin follows the room with its token.
  beto.client.Disconnect();
  ASSERT_TRUE(Told(beto, "disconnected ClientDisconnect"));
  ASSERT_TRUE(Told(ana, "left 2 inactive", {&beto}));
  // Goes back to the node that does not hold the room, so the rejoin has to be redirected as the
  // random join was. Getting rejoined=1 shows that the token was still good after the move.
  ASSERT_TRUE(beto.client.Connect(beto.Settings(nodeB.Address())));
  ASSERT_TRUE(Told(beto, "connected"));
  ASSERT_TRUE(beto.client.RejoinRoom(room));
  ASSERT_TRUE(Told(beto, "joined " + room + " rejoined=1", {&ana}));
  EXPECT_TRUE(Told(ana, "entered 2 rejoined", {&beto}));
}

}  // namespace
}  // namespace truco::runtime::net
