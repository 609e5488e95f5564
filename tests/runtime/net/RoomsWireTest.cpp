// The rooms protocol's frames as the client writes and reads them.
#include <gtest/gtest.h>

#include "runtime/net/RoomsWire.h"

namespace truco::runtime::net::wire {
namespace {

using nlohmann::json;

// Feeds literal server frames to Read and compares the typed result field by field, then parses
// the text built by Join, SetRoom and Create to check the requests going the other way. A refused
// frame gives an empty result and a reason in the error string, so the tests assert on the result
// before reading through it. Requests are compared as parsed JSON, which makes key order and
// spacing irrelevant.
TEST(RoomsWire, ReadsAJoinedRoomWithItsPlayers) {
  std::string error;
  // The unknown "extra" key must not make Read refuse the frame.
  const auto frame = Read(R"({"op":"joined","rid":3,"actor":2,"rejoined":true,
    "room":{"name":"Vt0","maxPlayers":2,"props":{"gameVersion":"1","maxPoints":1,"flor":0},
            "lobbyKeys":["gameVersion","maxPoints","flor"],"emptyTtlMs":95000,"playerTtlMs":90000,
            "visible":false,"open":true,"master":1,"scene":"Online_Game","sceneSeq":3},
    "players":[{"actor":1,"nickname":"3,Juan,-12,j@x","active":false},
               {"actor":2,"nickname":"0,Ana,7,a@x","active":true}],"extra":"ignored"})",
                          error);
  ASSERT_TRUE(frame) << error;
  EXPECT_EQ(frame->op, ServerFrame::Op::Joined);
  EXPECT_EQ(frame->rid, 3);
  EXPECT_EQ(frame->actor, 2);
  EXPECT_TRUE(frame->rejoined);
  EXPECT_EQ(frame->room.name, "Vt0");
  EXPECT_EQ(frame->room.customProperties,
            json({{"gameVersion", "1"}, {"maxPoints", 1}, {"flor", 0}}));
  EXPECT_EQ(frame->room.lobbyKeys, (std::vector<std::string>{"gameVersion", "maxPoints", "flor"}));
  EXPECT_EQ(frame->room.emptyRoomTtlMs, 95000);
  EXPECT_EQ(frame->room.playerTtlMs, 90000);
  EXPECT_FALSE(frame->room.isVisible);
  EXPECT_EQ(frame->room.masterActorNumber, 1);
  EXPECT_EQ(frame->room.scene, "Online_Game");
  EXPECT_EQ(frame->room.sceneSequence, 3);
  ASSERT_EQ(frame->players.size(), 2u);
  EXPECT_EQ(frame->players[0].nickname, "3,Juan,-12,j@x");
  EXPECT_FALSE(frame->players[0].isActive);
  EXPECT_TRUE(frame->players[1].isActive);
}

TEST(RoomsWire, RefusesFramesWithoutWhatTheClientNeeds) {
  // Each pair holds a frame and a piece of the error it must produce. A field of the wrong type is
  // refused just like a missing one: "actor" fails both as the string "1" and as the fraction 1.5.
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not JSON"},
      {"[1,2]", "not a JSON object"},
      {R"({"rid":1})", "\"op\""},
      {R"({"op":7})", "\"op\""},
      {R"({"op":"connected","rid":1,"sessionId":"s"})", "reconnectToken"},
      {R"({"op":"joined","actor":1,"room":{"name":"R"},"players":{}})", "players"},
      {R"({"op":"joined","actor":"1","room":{"name":"R"},"players":[]})", "actor"},
      {R"({"op":"playerLeft","actor":1.5})", "actor"},
      {R"({"op":"call","from":1,"name":"RPC","args":"x"})", "args"},
      {R"({"op":"error","rid":2})", "code"},
      {R"({"op":"moved","url":"ws://h/v1"})", "room"},
      {R"({"op":"roomChanged","room":{"name":"R","visible":"yes"}})", "visible"},
  };
  for (const auto& [text, reason] : cases) {
    // A fresh string for each case, so a reason left by an earlier one cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(Read(text, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
  }
}

TEST(RoomsWire, UnknownOperationsAndMissingOptionalFieldsPass) {
  std::string error;
  auto frame = Read(R"({"op":"somethingNew","rid":4})", error);
  ASSERT_TRUE(frame) << error;
  EXPECT_EQ(frame->op, ServerFrame::Op::Unknown);
  EXPECT_EQ(frame->opName, "somethingNew");

  // With "args" and "target" absent, Read fills in an empty array and Others. Absent differs from
  // wrong: "args":"x" is refused in the cases above.
  frame = Read(R"({"op":"call","from":2,"name":"RPC_TheOtherPlayerIsReadyToNewHand"})", error);
  ASSERT_TRUE(frame) << error;
  EXPECT_EQ(frame->call.args, json::array());
  EXPECT_EQ(frame->call.target, CallTarget::Others);
  EXPECT_EQ(frame->call.senderActorNumber, 2);

  frame = Read(R"({"op":"disconnected"})", error);
  ASSERT_TRUE(frame) << error;
  EXPECT_EQ(frame->cause, "ConnectionLost");
}

TEST(RoomsWire, RequestsCarryOnlyWhatWasGiven) {
  // Comparing whole objects shows that an empty token or claim leaves no key behind, not even an
  // empty one.
  EXPECT_EQ(json::parse(Join(4, "Vt0", "", "")),
            json({{"op", "join"}, {"rid", 4}, {"name", "Vt0"}}));
  EXPECT_EQ(json::parse(Join(4, "Vt0", "tok", "cl")), json({{"op", "join"},
                                                            {"rid", 4},
                                                            {"name", "Vt0"},
                                                            {"reconnectToken", "tok"},
                                                            {"claim", "cl"}}));
  RoomSettings settings;
  // False is a given value here, so it has to be sent, while settings left unset stay out of the
  // request.
  settings.isVisible = false;
  settings.emptyRoomTtlMs = 95000;
  EXPECT_EQ(json::parse(SetRoom(6, settings)),
            json({{"op", "setRoom"}, {"rid", 6}, {"visible", false}, {"emptyTtlMs", 95000}}));
  RoomOptions named;
  named.name = "Sala";
  EXPECT_EQ(json::parse(Create(2, named))["name"], "Sala");
  // Each name written for a target must read back as the same target.
  for (CallTarget target : {CallTarget::Others, CallTarget::All, CallTarget::AllViaServer}) {
    EXPECT_EQ(TargetFromName(TargetName(target)), target);
  }
  EXPECT_EQ(TargetFromName("everyone"), std::nullopt);
}

}  // namespace
}  // namespace truco::runtime::net::wire
