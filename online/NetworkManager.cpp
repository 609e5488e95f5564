#include "online/NetworkManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/Log.h"

namespace truco::online {

using runtime::net::RoomPlayer;

namespace {

constexpr const char* kRoomNameKey = "MultiplayerRoomName";

// The device key: the third field of a nickname; 0 when it is missing or not a number.
int64_t KeyOf(const std::string& nickname) {
  size_t start = 0;
  for (int field = 0; field < 2; ++field) {
    start = nickname.find(',', start);
    if (start == std::string::npos) return 0;
    ++start;
  }
  const size_t end = nickname.find(',', start);
  const std::string key = nickname.substr(start, end == std::string::npos ? end : end - start);
  char* rest = nullptr;
  const long long value = std::strtoll(key.c_str(), &rest, 10);
  return rest == key.c_str() ? 0 : value;
}

}  // namespace

NetworkManager::NetworkManager(runtime::net::RoomsClient& client, runtime::Settings& settings,
                               std::string serverAddress, Seeker seeker)
    : client_(client),
      settings_(settings),
      serverAddress_(std::move(serverAddress)),
      seeker_(std::move(seeker)) {
  client_.AddListener(this);
}

NetworkManager::~NetworkManager() {
  client_.RemoveListener(this);
}

int32_t NetworkManager::DeviceKey(std::string_view deviceIdentifier) {
  uint32_t hash = 2166136261u;
  for (const char character : deviceIdentifier) {
    hash ^= static_cast<uint8_t>(character);
    hash *= 16777619u;
  }
  return static_cast<int32_t>(hash);
}

std::string NetworkManager::Nickname() const {
  return std::to_string(seeker_.avatarIndx) + "," + seeker_.playerNick + "," +
         std::to_string(DeviceKey(seeker_.deviceIdentifier)) + "," + seeker_.mail;
}

nlohmann::json NetworkManager::RoomProperties() const {
  return {{"gameVersion", kGameVersion}, {"maxPoints", seeker_.pointsIndx}, {"flor", seeker_.flor}};
}

std::string NetworkManager::WaitingTime(double seconds) {
  const int64_t whole = seconds <= 0 ? 0 : static_cast<int64_t>(std::floor(seconds));
  const int minutes = static_cast<int>((whole / 60) % 60);
  const int rest = static_cast<int>(whole % 60);
  char text[16];
  if (minutes == 0) {
    std::snprintf(text, sizeof text, "%02d", rest);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", minutes, rest);
  }
  return text;
}

int NetworkManager::LocalPlayerNumber() const {
  std::vector<RoomPlayer> players = client_.players();
  std::stable_sort(players.begin(), players.end(), [](const RoomPlayer& a, const RoomPlayer& b) {
    return KeyOf(a.nickname) < KeyOf(b.nickname);
  });
  return !players.empty() && players.front().isLocal ? 1 : 2;
}

// --- The search -------------------------------------------------------------------------------

void NetworkManager::Connect(double nowSeconds) {
  // Step 1.
  timeStarted_ = nowSeconds;
  isConnecting = true;
  timerText = "00";
  // Step 2. Not connected: the search goes on once the session is open.
  if (!client_.IsConnected()) {
    runtime::net::ConnectSettings connect;
    connect.serverAddress = serverAddress_;
    connect.gameVersion = kGameVersion;
    connect.nickname = Nickname();
    connect.userKey = std::to_string(DeviceKey(seeker_.deviceIdentifier));
    client_.Connect(connect);
    connectionStatusText = "Conectando al servidor....";
    return;
  }
  // Step 3. Connected: the remembered room, else a random one.
  const std::string remembered = settings_.GetString(kRoomNameKey, "");
  if (remembered.empty()) {
    JoinRandom();
  } else {
    client_.JoinRoom(remembered);
  }
}

void NetworkManager::JoinRandom() {
  client_.JoinRandomRoom(RoomProperties(), kMaxPlayersPerRoom);
}

void NetworkManager::Disconnect() {
  isConnecting = false;
  gameStarting = false;
  // Also while the link is still being set up, so a search stopped early never opens.
  client_.Disconnect();
}

void NetworkManager::OnConnectedToServer() {
  client_.SetNickname(Nickname());
  if (!isConnecting || gameStarting) return;
  connectionStatusText = "Buscando rivales...";
  const std::string remembered = settings_.GetString(kRoomNameKey, "");
  if (!remembered.empty()) {
    settings_.SetInt("reconnecting", 1);
    client_.JoinRoom(remembered);
  } else {
    settings_.SetInt("reconnecting", 0);
    JoinRandom();
  }
}

void NetworkManager::OnJoinRandomFailed(const runtime::net::Failure& /*failure*/) {
  // Step 4. No open room matches: make one, described by the same properties.
  runtime::net::RoomOptions options;
  options.maxPlayers = kMaxPlayersPerRoom;
  options.customProperties = RoomProperties();
  for (const auto& [key, value] : options.customProperties.items()) {
    options.lobbyKeys.push_back(key);
  }
  client_.CreateRoom(options);
}

void NetworkManager::OnJoinRoomFailed(const runtime::net::Failure& /*failure*/) {
  // Step 5. The remembered room is gone: forget it and search at random.
  settings_.SetInt("reconnecting", 0);
  settings_.SetString(kRoomNameKey, "");
  JoinRandom();
}

void NetworkManager::OnJoinedRoom(const runtime::net::RoomInfo& /*room*/, bool /*rejoined*/) {}

void NetworkManager::OnDisconnected(const runtime::net::Failure& cause) {
  // Step 11.
  connectionStatusText = "[OnDisconnected]. Cause: " + cause.code;
  isConnecting = false;
  timerText = "-";
  if (onDisconnected) onDisconnected(cause);
}

// --- Every frame ------------------------------------------------------------------------------

void NetworkManager::Update(double nowSeconds) {
  // Step 6.1.
  if (isConnecting) timerText = WaitingTime(nowSeconds - timeStarted_);
  // A room of its own that nobody joined: back to the random search.
  const bool alone = isConnecting && !gameStarting &&
                     client_.state() == runtime::net::RoomsClient::State::InRoom &&
                     client_.players().size() == 1;
  if (!alone) {
    aloneSince_ = -1;
  } else if (aloneSince_ < 0) {
    aloneSince_ = nowSeconds;
  } else {
    const uint32_t key = static_cast<uint32_t>(DeviceKey(seeker_.deviceIdentifier));
    const double patience = kLonelyRoomSeconds + static_cast<double>(key % 2000) / 1000.0;
    if (nowSeconds - aloneSince_ > patience) {
      aloneSince_ = -1;
      client_.LeaveRoom(/*becomeInactive=*/false);
    }
  }
  // Step 6.2, once per search.
  if (gameStarting || !client_.IsConnected() || !client_.InRoom() ||
      client_.players().size() != static_cast<size_t>(kMaxPlayersPerRoom)) {
    return;
  }
  gameStarting = true;
  settings_.SetInt("playerNumber", LocalPlayerNumber());
  if (client_.IsMaster()) {
    runtime::net::RoomSettings room;
    room.isVisible = false;
    room.emptyRoomTtlMs = kStartedRoomEmptyTtlMs;
    client_.SetRoomSettings(room);
  }
  // Step 6.3 (normal match) and step 9's memory of the room.
  connectionStatusText = "Comenzando...";
  settings_.SetString(kRoomNameKey, client_.room().name);
  if (onStart) onStart();
}

}  // namespace truco::online
