/*
 * Converts between the client's calls and the JSON text frames of the rooms protocol. Outgoing
 * functions each start from Request, add their fields and serialise through Text, so they return a
 * finished string and send nothing themselves. Incoming text goes through Read, which finds the op
 * in kOps and fills the ServerFrame fields that op uses with the typed field readers. Those
 * readers report bad input by throwing BadField, and Read turns that into nullopt plus an error
 * text. The code keeps no state between calls: request numbers come in from the caller, and
 * matching replies to them is left to the caller.
 */
#include "runtime/net/RoomsWire.h"

#include <stdexcept>

namespace truco::runtime::net::wire {

using nlohmann::json;

namespace {

// Compact, single-line output with non-ASCII text kept as UTF-8. The replace handler matters
// because names and call arguments come from the game: with the default strict handler, dump
// throws on invalid UTF-8, while here the bad bytes become U+FFFD and the frame still goes out.
std::string Text(const json& frame) {
  return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Real request numbers start at 1, since NextRid increments from 0, so 0 is free to mean a frame
// without a number. Call, LoadScene and Disconnect pass 0 and their frames carry no "rid".
json Request(std::string_view op, int64_t rid) {
  json frame = {{"op", op}};
  if (rid > 0) frame["rid"] = rid;
  return frame;
}

// Field readers: a missing field takes the fallback when it is optional; a field of the wrong
// type throws (caught in Read) with the field's name.
struct BadField : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Unlike the typed readers below, an explicit null counts as present here, and ReadPlayer,
// ReadRoom or the caller's type check then refuses it. The result refers into `object`, so it must
// not outlive it.
const json& Field(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw BadField(std::string("missing field \"") + name + "\"");
  return *it;
}

// A null is treated like an absent field. Passing std::string() as the fallback makes the field
// optional with an empty default; leaving the argument out makes it required.
std::string String(const json& object, const char* name, std::optional<std::string> fallback = {}) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) {
    if (fallback) return *fallback;
    throw BadField(std::string("missing field \"") + name + "\"");
  }
  if (!it->is_string()) throw BadField(std::string("field \"") + name + "\" is not a string");
  return it->get<std::string>();
}

int64_t Integer(const json& object, const char* name, std::optional<int64_t> fallback = {}) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) {
    if (fallback) return *fallback;
    throw BadField(std::string("missing field \"") + name + "\"");
  }
  if (it->is_number_integer() || it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // Accepts a whole number written as a float. The cast drops the fraction, so 3.0 becomes 3,
    // compares equal and is returned, while 3.5 also becomes 3, differs from 3.5 and falls through
    // to the throw.
    if (value == static_cast<double>(static_cast<int64_t>(value))) {
      return static_cast<int64_t>(value);
    }
  }
  throw BadField(std::string("field \"") + name + "\" is not an integer");
}

int SmallInteger(const json& object, const char* name, std::optional<int64_t> fallback = {}) {
  const int64_t value = Integer(object, name, fallback);
  // The value is read as 64 bits and checked before it is narrowed, so 2147483648 is refused
  // instead of wrapping to a negative int. The range is symmetric, which means -2147483648 is
  // refused too.
  if (value < -2147483647 || value > 2147483647) {
    throw BadField(std::string("field \"") + name + "\" is out of range");
  }
  return static_cast<int>(value);
}

bool Bool(const json& object, const char* name, std::optional<bool> fallback = {}) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) {
    if (fallback) return *fallback;
    throw BadField(std::string("missing field \"") + name + "\"");
  }
  if (!it->is_boolean()) throw BadField(std::string("field \"") + name + "\" is not a boolean");
  return it->get<bool>();
}

// Only "actor" is required. isLocal and isMaster are not read from the frame and keep their false
// defaults.
RoomPlayer ReadPlayer(const json& value) {
  if (!value.is_object()) throw BadField("a player is not an object");
  RoomPlayer player;
  player.actorNumber = SmallInteger(value, "actor");
  player.nickname = String(value, "nickname", std::string());
  player.isActive = Bool(value, "active", true);
  return player;
}

// Only "name" is required. The result is built from a fresh RoomInfo, so a field the server omits
// takes its default and not the value of an earlier frame: a roomChanged without "open" reads as
// an open room.
RoomInfo ReadRoom(const json& value) {
  if (!value.is_object()) throw BadField("the room is not an object");
  RoomInfo room;
  room.name = String(value, "name");
  room.maxPlayers = SmallInteger(value, "maxPlayers", 0);
  if (auto it = value.find("props"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) throw BadField("field \"props\" is not an object");
    room.customProperties = *it;
  }
  if (auto it = value.find("lobbyKeys"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) throw BadField("field \"lobbyKeys\" is not an array");
    for (const json& key : *it) {
      if (!key.is_string()) throw BadField("a lobby key is not a string");
      room.lobbyKeys.push_back(key.get<std::string>());
    }
  }
  room.emptyRoomTtlMs = SmallInteger(value, "emptyTtlMs", 0);
  room.playerTtlMs = SmallInteger(value, "playerTtlMs", 0);
  room.isVisible = Bool(value, "visible", true);
  room.isOpen = Bool(value, "open", true);
  room.masterActorNumber = SmallInteger(value, "master", 0);
  room.scene = String(value, "scene", std::string());
  room.sceneSequence = Integer(value, "sceneSeq", 0);
  return room;
}

// The one place where op names meet their enum values. A new op needs an entry here and a case in
// Read's switch; the order of entries is irrelevant because the names are distinct.
const std::pair<std::string_view, ServerFrame::Op> kOps[] = {
    {"connected", ServerFrame::Op::Connected},
    {"joined", ServerFrame::Op::Joined},
    {"ok", ServerFrame::Op::Ok},
    {"pong", ServerFrame::Op::Pong},
    {"moved", ServerFrame::Op::Moved},
    {"error", ServerFrame::Op::Error},
    {"playerEntered", ServerFrame::Op::PlayerEntered},
    {"playerLeft", ServerFrame::Op::PlayerLeft},
    {"masterChanged", ServerFrame::Op::MasterChanged},
    {"roomChanged", ServerFrame::Op::RoomChanged},
    {"playerChanged", ServerFrame::Op::PlayerChanged},
    {"call", ServerFrame::Op::Call},
    {"loadScene", ServerFrame::Op::LoadScene},
    {"disconnected", ServerFrame::Op::Disconnected},
};

}  // namespace

std::string_view TargetName(CallTarget target) {
  switch (target) {
    case CallTarget::Others:
      return "others";
    case CallTarget::All:
      return "all";
    case CallTarget::AllViaServer:
      return "allViaServer";
  }
  return "others";
}

// The inverse of TargetName, so the two must change together. The match is exact and
// case-sensitive.
std::optional<CallTarget> TargetFromName(std::string_view name) {
  if (name == "others") return CallTarget::Others;
  if (name == "all") return CallTarget::All;
  if (name == "allViaServer") return CallTarget::AllViaServer;
  return std::nullopt;
}

std::string Connect(int64_t rid, const std::string& appId, const std::string& gameVersion,
                    const std::string& nickname, const std::string& userKey) {
  json frame = Request("connect", rid);
  frame["protocol"] = kProtocolVersion;
  frame["appId"] = appId;
  frame["gameVersion"] = gameVersion;
  frame["nickname"] = nickname;
  frame["userKey"] = userKey;
  return Text(frame);
}

// An empty name is left out of the frame, which leaves the naming to the server. Properties that
// are not a JSON object are sent as {}.
std::string Create(int64_t rid, const RoomOptions& options) {
  json frame = Request("create", rid);
  if (!options.name.empty()) frame["name"] = options.name;
  frame["maxPlayers"] = options.maxPlayers;
  frame["props"] = options.customProperties.is_object() ? options.customProperties : json::object();
  frame["lobbyKeys"] = options.lobbyKeys;
  frame["emptyTtlMs"] = options.emptyRoomTtlMs;
  frame["playerTtlMs"] = options.playerTtlMs;
  frame["visible"] = options.isVisible;
  frame["open"] = options.isOpen;
  return Text(frame);
}

std::string JoinRandom(int64_t rid, const json& expected, int maxPlayers) {
  json frame = Request("joinRandom", rid);
  frame["expected"] = expected.is_object() ? expected : json::object();
  frame["maxPlayers"] = maxPlayers;
  return Text(frame);
}

// Serves plain joins, rejoins and joins after a redirect. An empty token or claim is omitted, so a
// plain join by name carries only op, rid and name.
std::string Join(int64_t rid, const std::string& name, const std::string& reconnectToken,
                 const std::string& claim) {
  json frame = Request("join", rid);
  frame["name"] = name;
  if (!reconnectToken.empty()) frame["reconnectToken"] = reconnectToken;
  if (!claim.empty()) frame["claim"] = claim;
  return Text(frame);
}

std::string Leave(int64_t rid, bool inactive) {
  json frame = Request("leave", rid);
  frame["inactive"] = inactive;
  return Text(frame);
}

// The conditions test whether an optional is set, not what it holds: isVisible = false is sent as
// "visible": false, while an unset field is absent and stays unchanged on the server.
std::string SetRoom(int64_t rid, const RoomSettings& settings) {
  json frame = Request("setRoom", rid);
  if (settings.isVisible) frame["visible"] = *settings.isVisible;
  if (settings.isOpen) frame["open"] = *settings.isOpen;
  if (settings.emptyRoomTtlMs) frame["emptyTtlMs"] = *settings.emptyRoomTtlMs;
  if (settings.playerTtlMs) frame["playerTtlMs"] = *settings.playerTtlMs;
  return Text(frame);
}

std::string SetNickname(int64_t rid, const std::string& nickname) {
  json frame = Request("setNickname", rid);
  frame["nickname"] = nickname;
  return Text(frame);
}

std::string Call(const std::string& name, CallTarget target, const json& args) {
  json frame = Request("call", 0);
  frame["name"] = name;
  frame["target"] = TargetName(target);
  // The receiver expects an array, so a lone value is wrapped: 5 travels as [5], and an object as
  // an array with that object as its one element.
  frame["args"] = args.is_array() ? args : json::array({args});
  return Text(frame);
}

std::string LoadScene(const std::string& scene) {
  json frame = Request("loadScene", 0);
  frame["scene"] = scene;
  return Text(frame);
}

std::string Disconnect() {
  return Text(Request("disconnect", 0));
}

// Returns a complete frame or nullopt with `error` set; a frame that fails halfway is discarded
// whole, so the caller never sees partly filled fields. `error` is not touched on success.
std::optional<ServerFrame> Read(std::string_view text, std::string& error) {
  // With exceptions switched off, a syntax error comes back as a discarded value, tested next.
  json frame = json::parse(text, nullptr, false);
  if (frame.is_discarded()) {
    error = "not JSON";
    return std::nullopt;
  }
  if (!frame.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  try {
    ServerFrame out;
    out.opName = String(frame, "op");
    // An op that is not in the table is no error: out.op keeps its initial value, and opName still
    // holds the name received.
    for (const auto& [name, op] : kOps) {
      if (name == out.opName) out.op = op;
    }
    // A frame without "rid" gets 0, a number NextRid never hands out from its start at 1.
    out.rid = Integer(frame, "rid", 0);
    switch (out.op) {
      case ServerFrame::Op::Connected:
        out.sessionId = String(frame, "sessionId");
        out.reconnectToken = String(frame, "reconnectToken");
        out.node = String(frame, "node", std::string());
        out.heartbeatMs = SmallInteger(frame, "heartbeatMs", 0);
        break;
      // The braces give `players` its own scope; without them the later case labels would jump
      // past its initialisation, which does not compile.
      case ServerFrame::Op::Joined: {
        out.actor = SmallInteger(frame, "actor");
        out.room = ReadRoom(Field(frame, "room"));
        const json& players = Field(frame, "players");
        if (!players.is_array()) throw BadField("field \"players\" is not an array");
        for (const json& player : players) out.players.push_back(ReadPlayer(player));
        out.rejoined = Bool(frame, "rejoined", false);
        break;
      }
      case ServerFrame::Op::Ok:
        out.re = String(frame, "re", std::string());
        break;
      case ServerFrame::Op::Pong:
        break;
      case ServerFrame::Op::Moved:
        // Address and room are both required, because a redirect cannot be followed without them;
        // the claim may be absent and is then empty.
        out.url = String(frame, "url");
        out.roomName = String(frame, "room");
        out.claim = String(frame, "claim", std::string());
        break;
      case ServerFrame::Op::Error:
        out.re = String(frame, "re", std::string());
        // The code is required, since programs act on it, while "re" and the detail may be
        // missing.
        out.code = String(frame, "code");
        out.detail = String(frame, "detail", std::string());
        break;
      case ServerFrame::Op::PlayerEntered:
        out.player = ReadPlayer(Field(frame, "player"));
        out.rejoined = Bool(frame, "rejoined", false);
        break;
      case ServerFrame::Op::PlayerChanged:
        out.player = ReadPlayer(Field(frame, "player"));
        break;
      case ServerFrame::Op::PlayerLeft:
        out.actor = SmallInteger(frame, "actor");
        // A missing flag means the player left for good.
        out.inactive = Bool(frame, "inactive", false);
        break;
      case ServerFrame::Op::MasterChanged:
        out.master = SmallInteger(frame, "master");
        break;
      case ServerFrame::Op::RoomChanged:
        out.room = ReadRoom(Field(frame, "room"));
        break;
      case ServerFrame::Op::Call: {
        out.call.name = String(frame, "name");
        out.call.senderActorNumber = SmallInteger(frame, "from", 0);
        const std::string target = String(frame, "target", std::string("others"));
        // An unknown target name does not lose the call, which is delivered marked as Others. A
        // target that is not a string still fails the frame.
        out.call.target = TargetFromName(target).value_or(CallTarget::Others);
        // Absent or null arguments leave the empty array RemoteCall starts with, so call.args is
        // an array in every frame returned.
        if (auto it = frame.find("args"); it != frame.end() && !it->is_null()) {
          if (!it->is_array()) throw BadField("field \"args\" is not an array");
          out.call.args = *it;
        }
        break;
      }
      case ServerFrame::Op::LoadScene:
        out.scene = String(frame, "scene");
        out.sceneSequence = Integer(frame, "sceneSeq", 0);
        break;
      case ServerFrame::Op::Disconnected:
        out.cause = String(frame, "cause", std::string("ConnectionLost"));
        out.detail = String(frame, "detail", std::string());
        break;
      case ServerFrame::Op::Unknown:
        break;
    }
    return out;
  } catch (const BadField& bad) {
    // The text names the offending field, for example: missing field "op".
    error = bad.what();
  } catch (const json::exception& bad) {
    error = bad.what();
  }
  return std::nullopt;
}

// Yields the same kind of cause words as a disconnected frame, for a link that closes with only a
// number. Codes not listed, 1000 among them, give "ConnectionLost", which is also Read's default
// cause.
std::string CauseOfCloseCode(int closeCode) {
  switch (closeCode) {
    case 1009:
      return "TooLarge";
    case 1008:
      return "RateLimited";
    case 1001:
      return "ServerShutdown";
    case 4408:
      return "Timeout";
    case 4413:
      return "SlowReader";
    default:
      return "ConnectionLost";
  }
}

}  // namespace truco::runtime::net::wire
