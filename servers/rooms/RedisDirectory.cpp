/*
 * Keeps the rooms of several nodes in Redis and answers each admission with either a local room
 * handle or the address of the node that has the room. Create and the two joins go through Run,
 * which executes one Lua script, then FromReply, which turns its status into a refusal or lets the
 * caller go on. Seat and settings changes get a version in owned_, are sent without holding
 * localMutex_, and are marked saved once Redis has answered. Heartbeat renews the node's alive
 * marker and repeats the writes that failed. Connect must succeed first, because Run needs the
 * script hashes it collects.
 */
#include "servers/rooms/RedisDirectory.h"

#include <hiredis/hiredis.h>

#include <array>
#include <functional>

namespace truco::rooms {

namespace {

// The scripts get this prefix as an argument when they have to build keys for names they find
// while running, so both sides must spell keys the same way.
const std::string kPrefix = "truco:rooms:";
// Lifetime of the alive marker. Heartbeat must run more often than this, since both join scripts
// pass over rooms whose node marker has expired.
constexpr int kNodeAliveSeconds = 10;

// Every script returns {status, name, node, url, seat}; status "OK" or an error code.
// Seats in use = members (kept slots included) + held seats not yet expired.
const char* const kScripts[] = {
    // 0 create: KEYS room, claims, age, seq, noderooms; ARGV name scope node url maxPlayers
    // visible open lobby seat
    R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then return {'NameTaken'} end
local order = redis.call('INCR', KEYS[4])
redis.call('HSET', KEYS[1], 'scope', ARGV[2], 'node', ARGV[3], 'url', ARGV[4],
  'maxPlayers', ARGV[5], 'visible', ARGV[6], 'open', ARGV[7], 'lobby', ARGV[8], 'members', 0)
local now = redis.call('TIME')
local nowMs = now[1] * 1000 + math.floor(now[2] / 1000)
redis.call('ZADD', KEYS[2], nowMs + 10000, ARGV[9])
redis.call('ZADD', KEYS[3], order, ARGV[1])
redis.call('SADD', KEYS[5], ARGV[1])
return {'OK', ARGV[1], ARGV[3], ARGV[4], ARGV[9]}
)lua",
    // 1 join random: KEYS age; ARGV prefix expected maxPlayers seat
    R"lua(
local expected = cjson.decode(ARGV[2])
local wanted = tonumber(ARGV[3])
local now = redis.call('TIME')
local nowMs = now[1] * 1000 + math.floor(now[2] / 1000)
for _, name in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do
  local room = ARGV[1] .. 'room:' .. name
  local f = redis.call('HMGET', room, 'visible', 'open', 'maxPlayers', 'members', 'lobby', 'node', 'url')
  local maxPlayers = tonumber(f[3])
  if f[1] == '1' and f[2] == '1' and maxPlayers and (wanted == 0 or wanted == maxPlayers)
     and redis.call('EXISTS', ARGV[1] .. 'node:' .. f[6]) == 1 then
    local claims = ARGV[1] .. 'claims:' .. name
    redis.call('ZREMRANGEBYSCORE', claims, '-inf', nowMs)
    if tonumber(f[4]) + redis.call('ZCARD', claims) < maxPlayers then
      local lobby = cjson.decode(f[5])
      local matches = true
      for key, value in pairs(expected) do
        if lobby[key] ~= value then matches = false break end
      end
      if matches then
        redis.call('ZADD', claims, nowMs + 10000, ARGV[4])
        return {'OK', name, f[6], f[7], ARGV[4]}
      end
    end
  end
end
return {'NoMatch'}
)lua",
    // 2 join by name: KEYS room, claims; ARGV scope rejoin heldSeat newSeat prefix
    R"lua(
local f = redis.call('HMGET', KEYS[1], 'scope', 'open', 'maxPlayers', 'members', 'node', 'url')
if not f[1] or f[1] ~= ARGV[1] or redis.call('EXISTS', ARGV[5] .. 'node:' .. f[5]) == 0 then
  return {'NotFound'}
end
if ARGV[2] == '1' then return {'OK', '', f[5], f[6], ''} end
local now = redis.call('TIME')
local nowMs = now[1] * 1000 + math.floor(now[2] / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', nowMs)
if ARGV[3] ~= '' and redis.call('ZSCORE', KEYS[2], ARGV[3]) then
  return {'OK', '', f[5], f[6], ARGV[3]}
end
if f[2] ~= '1' then return {'Closed'} end
if tonumber(f[4]) + redis.call('ZCARD', KEYS[2]) >= tonumber(f[3]) then return {'Full'} end
redis.call('ZADD', KEYS[2], nowMs + 10000, ARGV[4])
return {'OK', '', f[5], f[6], ARGV[4]}
)lua",
    // 3 seat taken: KEYS room, claims; ARGV seat members visible open version
    // The owner node's state of the room is written as it is, unless a later one (a higher
    // version) is there already; so a write retried after a failure cannot undo a newer one.
    R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return {'NotFound'} end
redis.call('ZREM', KEYS[2], ARGV[1])
if tonumber(ARGV[5]) >= (tonumber(redis.call('HGET', KEYS[1], 'stateVersion')) or 0) then
  redis.call('HSET', KEYS[1], 'members', ARGV[2], 'visible', ARGV[3], 'open', ARGV[4],
    'stateVersion', ARGV[5])
end
return {'OK'}
)lua",
    // 4 room state (a seat released, new settings, or a state written again):
    // KEYS room; ARGV members visible open version
    R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return {'NotFound'} end
if tonumber(ARGV[4]) >= (tonumber(redis.call('HGET', KEYS[1], 'stateVersion')) or 0) then
  redis.call('HSET', KEYS[1], 'members', ARGV[1], 'visible', ARGV[2], 'open', ARGV[3],
    'stateVersion', ARGV[4])
end
return {'OK'}
)lua",
    // 5 gone: KEYS room, claims, noderooms; ARGV prefix name
    R"lua(
local scope = redis.call('HGET', KEYS[1], 'scope')
if scope then redis.call('ZREM', ARGV[1] .. 'age:' .. scope, ARGV[2]) end
redis.call('DEL', KEYS[1], KEYS[2])
redis.call('SREM', KEYS[3], ARGV[2])
return {'OK'}
)lua",
    // 6 forget a node's rooms: KEYS noderooms; ARGV prefix
    R"lua(
for _, name in ipairs(redis.call('SMEMBERS', KEYS[1])) do
  local room = ARGV[1] .. 'room:' .. name
  local scope = redis.call('HGET', room, 'scope')
  if scope then redis.call('ZREM', ARGV[1] .. 'age:' .. scope, name) end
  redis.call('DEL', room, ARGV[1] .. 'claims:' .. name)
end
redis.call('DEL', KEYS[1])
return {'OK'}
)lua",
};

// These values index both kScripts and scriptShas_, so their order must match the array:
// kForgetNode is 6, the last script.
enum Script : size_t {
  kCreate,
  kJoinRandom,
  kJoinByName,
  kSeatTaken,
  kRoomState,
  kGone,
  kForgetNode
};

// Must give the same key as 'room:' .. name in the join random and forget scripts.
std::string RoomKey(const std::string& name) {
  return kPrefix + "room:" + name;
}
// Holds seats promised but not yet taken, scored by expiry in milliseconds of Redis time, so the
// nodes' own clocks play no part.
std::string ClaimsKey(const std::string& name) {
  return kPrefix + "claims:" + name;
}

// Accepts null because a command that fails on the connection yields no reply object.
void FreeReply(redisReply* reply) {
  if (reply != nullptr) freeReplyObject(reply);
}

// Sends each part with its length, so spaces, zero bytes and empty strings arrive unchanged. The
// result is null when the connection fails; otherwise the caller must free it.
redisReply* Command(redisContext* context, const std::vector<std::string>& parts) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const auto& part : parts) {
    argv.push_back(part.data());
    lengths.push_back(part.size());
  }
  return static_cast<redisReply*>(
      redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
}

}  // namespace

// Only stores the settings; no connection is opened until Connect.
RedisDirectory::RedisDirectory(std::string url, std::string nodeId, std::string nodeUrl)
    : url_(std::move(url)), nodeId_(std::move(nodeId)), nodeUrl_(std::move(nodeUrl)) {}

// Frees just the idle connections. One still borrowed is not in the pool, so every Acquire must be
// matched by a Release before this runs.
RedisDirectory::~RedisDirectory() {
  for (auto* context : idle_) redisFree(context);
}

// Takes the most recently returned connection or opens a new one. Connecting happens outside
// poolMutex_, so a slow server does not hold up threads that could reuse an idle connection. On
// failure the result is null and `error` is set.
redisContext* RedisDirectory::Acquire(std::string& error) {
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      auto* context = idle_.back();
      idle_.pop_back();
      return context;
    }
  }
  // Two seconds, applied to connecting and later to each command on this connection.
  timeval timeout{2, 0};
  redisContext* context = nullptr;
  std::string password;
  if (url_.rfind("unix://", 0) == 0) {
    context = redisConnectUnixWithTimeout(url_.substr(7).c_str(), timeout);
  } else {
    // redis://[:password@]host:port[/db]
    std::string rest = url_.substr(8);
    if (auto at = rest.rfind('@'); at != std::string::npos) {
      auto userInfo = rest.substr(0, at);
      password =
          userInfo.substr(userInfo.find(':') == std::string::npos ? 0 : userInfo.find(':') + 1);
      rest = rest.substr(at + 1);
    }
    // Done after the user part is gone, so a '/' in the password cannot cut the host short.
    rest = rest.substr(0, rest.find('/'));
    auto colon = rest.rfind(':');
    std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    int port = colon == std::string::npos ? 6379 : std::atoi(rest.substr(colon + 1).c_str());
    context = redisConnectWithTimeout(host.c_str(), port, timeout);
  }
  // hiredis reports a failed connect through a context with `err` set. That context still has to
  // be freed, and only after its message has been copied.
  if (context == nullptr || context->err != 0) {
    error = context != nullptr ? context->errstr : "cannot allocate a Redis connection";
    if (context != nullptr) redisFree(context);
    return nullptr;
  }
  redisSetTimeout(context, timeout);
  // Authentication comes before the connection is handed out, so pooled connections need no
  // further login.
  if (!password.empty()) {
    auto* reply = Command(context, {"AUTH", password});
    bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    FreeReply(reply);
    if (!ok) {
      error = "Redis refused the password";
      redisFree(context);
      return nullptr;
    }
  }
  return context;
}

// Gives back a connection from Acquire. One that hiredis has marked with an error cannot be used
// again and is closed; the others return to the pool.
void RedisDirectory::Release(redisContext* context, bool healthy) {
  if (!healthy || context->err != 0) {
    redisFree(context);
    return;
  }
  std::lock_guard lock(poolMutex_);
  idle_.push_back(context);
}

// Loading comes first because Run looks up the hashes. Leftover rooms are removed before the alive
// marker is renewed; the other way round, a join could be sent to a room of the earlier run.
bool RedisDirectory::Connect(std::string& error) {
  auto* context = Acquire(error);
  if (context == nullptr) return false;
  for (const char* script : kScripts) {
    auto* reply = Command(context, {"SCRIPT", "LOAD", script});
    if (reply == nullptr || reply->type != REDIS_REPLY_STRING) {
      // The message is copied into `error` before the reply that owns it is freed.
      error =
          reply != nullptr && reply->type == REDIS_REPLY_ERROR ? reply->str : "SCRIPT LOAD failed";
      FreeReply(reply);
      Release(context, false);
      return false;
    }
    // Appended in kScripts order, which keeps each hash at the index of its script.
    scriptShas_.emplace_back(reply->str, reply->len);
    FreeReply(reply);
  }
  Release(context, true);
  if (!Run(kForgetNode, {kPrefix + "noderooms:" + nodeId_}, {kPrefix})) {
    error = "Redis did not answer";
    return false;
  }
  Heartbeat();
  return true;
}

// Sends EVALSHA, hash, key count, keys, arguments; for kRoomState the count is 1, followed by the
// room key and four arguments. A refusal such as {'Full'} is still a value. Only a lost connection
// or a reply that is not an array, script errors included, gives nullopt.
std::optional<std::vector<std::string>> RedisDirectory::Run(
    size_t script, const std::vector<std::string>& keys,
    const std::vector<std::string>& arguments) {
  std::string error;
  auto* context = Acquire(error);
  if (context == nullptr) return std::nullopt;
  std::vector<std::string> parts = {"EVALSHA", scriptShas_.at(script), std::to_string(keys.size())};
  parts.insert(parts.end(), keys.begin(), keys.end());
  parts.insert(parts.end(), arguments.begin(), arguments.end());
  auto* reply = Command(context, parts);
  if (reply != nullptr && reply->type == REDIS_REPLY_ERROR &&
      std::string_view(reply->str, reply->len).substr(0, 8) == "NOSCRIPT") {
    // Redis lost its script cache (restarted): send the script itself.
    FreeReply(reply);
    // EVAL takes the same layout, so just the first two parts change. It also puts the script back
    // in the cache for later EVALSHA calls.
    parts[0] = "EVAL";
    parts[1] = kScripts[script];
    reply = Command(context, parts);
  }
  if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) {
    FreeReply(reply);
    Release(context, reply != nullptr);
    return std::nullopt;
  }
  std::vector<std::string> values;
  // An element that is not a string becomes an empty one, so the later fields keep their
  // positions.
  for (size_t i = 0; i < reply->elements; ++i) {
    const auto* element = reply->element[i];
    values.emplace_back(element->type == REDIS_REPLY_STRING
                            ? std::string(element->str, element->len)
                            : std::string());
  }
  FreeReply(reply);
  Release(context, true);
  return values;
}

// An admission that is not refused means only that the reply exists and starts with "OK"; the
// caller still has to fill in the room. `verb` ends up in the message for an unreachable
// directory.
Admission RedisDirectory::FromReply(const std::optional<std::vector<std::string>>& reply,
                                    const char* verb) {
  if (!reply || reply->empty()) {
    return Admission::Refuse("Unavailable",
                             std::string("room directory unreachable (") + verb + ")");
  }
  const auto& values = *reply;
  if (values[0] != "OK") {
    static const std::unordered_map<std::string, std::string> kDetails = {
        {"NoMatch", "no open room matches"},
        {"NotFound", "no room of that name"},
        {"Closed", "room is closed"},
        {"Full", "room is full"},
        {"NameTaken", "a room of that name exists"}};
    // A status without an entry is used as its own detail.
    auto detail = kDetails.find(values[0]);
    return Admission::Refuse(values[0], detail != kDetails.end() ? detail->second : values[0]);
  }
  return Admission{};
}

// Redis reserves the name and the creator's seat in one script before the factory is called, so no
// room object is built for a refused request.
Admission RedisDirectory::Create(const std::string& scope, const std::optional<std::string>& name,
                                 const RoomSettings& settings, const RoomFactory& factory) {
  // Further rounds happen only when a drawn name is taken. A name chosen by the caller is tried
  // once, and its NameTaken is returned.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string roomName = name ? *name : RandomId();
    std::string seat = RandomId();
    auto reply = Run(
        kCreate,
        {RoomKey(roomName), ClaimsKey(roomName), kPrefix + "age:" + scope, kPrefix + "seq",
         kPrefix + "noderooms:" + nodeId_},
        {roomName, scope, nodeId_, nodeUrl_, std::to_string(settings.maxPlayers),
         settings.visible ? "1" : "0", settings.open ? "1" : "0", LobbyOf(settings).dump(), seat});
    auto admission = FromReply(reply, "create");
    if (admission.code == "NameTaken" && !name) continue;  // a fresh name collided: draw again
    if (admission.Refused()) return admission;
    auto handle = factory(roomName, settings);
    {
      // Both maps are filled under one lock. The new state has 0 members and version 0, as the
      // create script wrote them, so the first change becomes version 1.
      std::lock_guard lock(localMutex_);
      local_[roomName] = handle;
      OwnedRoom& state = owned_[roomName];
      state.visible = settings.visible;
      state.open = settings.open;
    }
    auto local = Admission::Local(std::move(handle), roomName);
    // SeatTaken or GrantDropped must name this seat to remove its claim; otherwise the claim runs
    // out 10 seconds after the script ran.
    local.grant = seat;
    return local;
  }
  return Admission::Refuse("Unavailable", "could not draw a free room name");
}

namespace {
// Turns an accepted join into a local handle or a redirect. The room name is passed in because the
// join by name script leaves that field empty. It locks localMutex, so the caller must not hold
// it.
Admission Routed(const std::vector<std::string>& values, const std::string& nodeId,
                 std::unordered_map<std::string, std::shared_ptr<RoomHandle>>& local,
                 std::mutex& localMutex, const std::string& roomName) {
  // values: OK name node url seat
  const std::string& node = values.size() > 2 ? values[2] : "";
  const std::string& seat = values.size() > 4 ? values[4] : "";
  if (node == nodeId) {
    std::lock_guard lock(localMutex);
    auto it = local.find(roomName);
    // Redis may place a room here that `local` does not hold; the caller then gets NotFound.
    if (it == local.end()) return Admission::Refuse("NotFound", "no room of that name");
    auto admission = Admission::Local(it->second, roomName);
    admission.grant = seat;
    return admission;
  }
  // For another node the seat travels as `claim`. Passed to JoinByName there while still live, it
  // is reused instead of taking a second seat.
  Admission moved;
  moved.url = values.size() > 3 ? values[3] : "";
  moved.roomName = roomName;
  moved.claim = seat;
  return moved;
}
}  // namespace

// Tries rooms from oldest to newest; 0 for maxPlayers accepts any size, and each expected property
// must equal the lobby's. With maxPlayers 4, 2 members and 1 claim, 3 is below 4 and a claim is
// added; the next caller counts 4 and moves on.
Admission RedisDirectory::JoinRandom(const std::string& scope, const Json& expected,
                                     int maxPlayers) {
  auto reply = Run(kJoinRandom, {kPrefix + "age:" + scope},
                   {kPrefix, expected.dump(), std::to_string(maxPlayers), RandomId()});
  auto admission = FromReply(reply, "joinRandom");
  if (admission.Refused()) return admission;
  // The matching name is known only from the reply.
  return Routed(*reply, nodeId_, local_, localMutex_, (*reply)[1]);
}

// A rejoin skips the open and capacity checks and gets no claim, because its kept slot already
// counts as a member. A live `claim` is honoured even if the room has closed since. Anyone else
// needs an open room with a free seat. A room in another scope looks the same as one that does not
// exist.
Admission RedisDirectory::JoinByName(const std::string& scope, const std::string& name, bool rejoin,
                                     const std::string& claim) {
  auto reply = Run(kJoinByName, {RoomKey(name), ClaimsKey(name)},
                   {scope, rejoin ? "1" : "0", claim, RandomId(), kPrefix});
  auto admission = FromReply(reply, "join");
  if (admission.Refused()) return admission;
  return Routed(*reply, nodeId_, local_, localMutex_, name);
}

// Counts this node's rooms, not those of the other nodes.
size_t RedisDirectory::RoomCount() const {
  std::lock_guard lock(localMutex_);
  return local_.size();
}

void RedisDirectory::Clear() {
  // The handles are moved here so that they are released when the function ends, with no lock
  // held.
  std::unordered_map<std::string, std::shared_ptr<RoomHandle>> rooms;
  {
    std::lock_guard lock(localMutex_);
    rooms.swap(local_);
    owned_.clear();
  }
  // The rooms of this node end with it.
  Run(kForgetNode, {kPrefix + "noderooms:" + nodeId_}, {kPrefix});
  // Deleting the marker makes the node count as gone at once, without waiting for the expiry.
  std::string error;
  if (auto* context = Acquire(error)) {
    FreeReply(Command(context, {"DEL", kPrefix + "node:" + nodeId_}));
    Release(context, true);
  }
}

void RedisDirectory::Heartbeat() {
  std::string error;
  auto* context = Acquire(error);
  if (context == nullptr) return;
  auto* reply = Command(context, {"SET", kPrefix + "node:" + nodeId_, nodeUrl_, "EX",
                                  std::to_string(kNodeAliveSeconds)});
  bool ok = reply != nullptr;
  FreeReply(reply);
  Release(context, ok);
  // Failed states are retried only after Redis has just answered.
  if (ok) WriteUnsavedStates();
}

// Changes the state and raises its version under one lock, so versions follow the order of
// changes. The copy returned lets the caller write to Redis without the lock. A heartbeat may send
// the same version meanwhile, which does no harm: the script accepts an equal version, and the
// values are identical.
RedisDirectory::OwnedRoom RedisDirectory::NextState(const std::string& room,
                                                    const std::function<void(OwnedRoom&)>& change) {
  std::lock_guard lock(localMutex_);
  OwnedRoom& state = owned_[room];
  change(state);
  state.saved = false;
  ++state.version;
  return state;
}

void RedisDirectory::StateWritten(const std::string& room, uint64_t version, bool written) {
  std::lock_guard lock(localMutex_);
  auto it = owned_.find(room);
  // A newer state has its own write under way (or failed on its own).
  if (it == owned_.end() || it->second.version != version) return;
  it->second.saved = written;
}

// The order is that of ARGV 1 to 4 in kRoomState; SeatTaken puts the grant in front.
std::vector<std::string> RedisDirectory::StateArguments(const OwnedRoom& state) {
  return {std::to_string(state.members), state.visible ? "1" : "0", state.open ? "1" : "0",
          std::to_string(state.version)};
}

// The states whose write failed (Redis unreachable at the time) are written again, so a seat
// given back, or a room closed, while Redis was away is not lost there until the room goes.
void RedisDirectory::WriteUnsavedStates() {
  // Copies are collected first so the lock is not held during network calls.
  std::vector<std::pair<std::string, OwnedRoom>> unsaved;
  {
    std::lock_guard lock(localMutex_);
    for (const auto& [room, state] : owned_) {
      if (!state.saved) unsaved.emplace_back(room, state);
    }
  }
  for (const auto& [room, state] : unsaved) {
    // A {'NotFound'} answer counts as written, so a room Redis no longer has is not retried.
    const bool written = Run(kRoomState, {RoomKey(room)}, StateArguments(state)).has_value();
    StateWritten(room, state.version, written);
    if (!written) return;  // still unreachable: the next beat tries again
  }
}

// One script removes the claim and stores the new count, so no admission sees the seat twice or
// not at all: 2 members and 1 claim become 3 members and 0 claims. If the write fails, the
// heartbeat repeats the count, and the claim expires by itself.
void RedisDirectory::SeatTaken(const std::string& room, const std::string& grant, int members) {
  const OwnedRoom state = NextState(room, [&](OwnedRoom& owned) { owned.members = members; });
  std::vector<std::string> arguments = StateArguments(state);
  arguments.insert(arguments.begin(), grant);
  const bool written = Run(kSeatTaken, {RoomKey(room), ClaimsKey(room)}, arguments).has_value();
  StateWritten(room, state.version, written);
}

// The member count stays as it was, so no version is needed. If Redis cannot be reached, the claim
// lapses at its expiry.
void RedisDirectory::GrantDropped(const std::string& room, const std::string& grant) {
  std::string error;
  auto* context = Acquire(error);
  if (context == nullptr) return;
  auto* reply = Command(context, {"ZREM", ClaimsKey(room), grant});
  bool ok = reply != nullptr;
  FreeReply(reply);
  Release(context, ok);
}

// `members` is the full count, not a difference, so repeating the write gives the same result.
void RedisDirectory::SeatReleased(const std::string& room, int members) {
  const OwnedRoom state = NextState(room, [&](OwnedRoom& owned) { owned.members = members; });
  StateWritten(room, state.version,
               Run(kRoomState, {RoomKey(room)}, StateArguments(state)).has_value());
}

// Sent with the last known member count, since a state is written as a whole.
void RedisDirectory::RoomChanged(const std::string& room, bool visible, bool open) {
  const OwnedRoom state = NextState(room, [&](OwnedRoom& owned) {
    owned.visible = visible;
    owned.open = open;
  });
  StateWritten(room, state.version,
               Run(kRoomState, {RoomKey(room)}, StateArguments(state)).has_value());
}

void RedisDirectory::RoomGone(const std::string& room) {
  std::shared_ptr<RoomHandle> last;  // released after the lock
  {
    std::lock_guard lock(localMutex_);
    auto it = local_.find(room);
    if (it != local_.end()) {
      last = std::move(it->second);
      local_.erase(it);
    }
    // With the entry gone, later heartbeats no longer pick the room up. A state write already
    // under way finds no hash after kGone and does not bring the room back.
    owned_.erase(room);
  }
  Run(kGone, {RoomKey(room), ClaimsKey(room), kPrefix + "noderooms:" + nodeId_}, {kPrefix, room});
}

}  // namespace truco::rooms
