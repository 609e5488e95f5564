#include "online/NetworkManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "profile/PlayerProfile.h"
#include "services/Commands.h"
#include "services/Payloads.h"
#include "services/ServicesConstants.h"
#include "tools/rest/RestCommandExecutor.h"
#include "tournaments/UserMetaTournamentDecoder.h"

namespace truco::online {

using runtime::net::RoomPlayer;

namespace {

constexpr const char* kRoomNameKey = "MultiplayerRoomName";
constexpr const char* kTournamentRoomNameKey = "TournamentRoomName";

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

// The e-mail: the fourth field of a nickname (everything after the third comma).
std::string MailOf(const std::string& nickname) {
  size_t start = 0;
  for (int field = 0; field < 3; ++field) {
    start = nickname.find(',', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return nickname.substr(start);
}

// The codes of a tournament game being played: a device that comes back to its match's room
// finds its state there already.
bool GameInPlay(int32_t state) {
  return state == 101 || state == 201 || state == 301 || state == 401 || state == 402 ||
         state == 501;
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
  if (IsTournamentMatch()) {
    return {{"gameVersion", kGameVersion},
            {"tournamentID", playerProfile->tournamentID},
            {"subTournamentID", playerProfile->subTournamentID},
            {"maxPoints", playerProfile->tournamentMaxPoints},
            {"flor", playerProfile->tournamentFlor}};
  }
  return {{"gameVersion", kGameVersion}, {"maxPoints", seeker_.pointsIndx}, {"flor", seeker_.flor}};
}

bool NetworkManager::IsTournamentMatch() const {
  return playerProfile != nullptr && playerProfile->myTournamentState != 0;
}

std::string NetworkManager::RoomNameKey() const {
  return IsTournamentMatch() ? kTournamentRoomNameKey : kRoomNameKey;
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
  startGameReceived_ = false;
  startGamePending_ = false;
  failedAtStart_ = false;
  matchOpened_ = false;
  // Step 2. Not connected: the search goes on once the session is open.
  if (!client_.IsConnected()) {
    connectionStatusText = "Conectando al servidor....";
    switch (client_.state()) {
      case runtime::net::RoomsClient::State::Connecting:
        break;  // a link is opening already: the search goes on from it
      case runtime::net::RoomsClient::State::Disconnecting:
        connectAfterClose_ = true;  // the last session is still closing
        break;
      default:
        OpenSession();
        break;
    }
    return;
  }
  // Step 3. Connected: the remembered room, else a random one.
  const std::string remembered = settings_.GetString(RoomNameKey(), "");
  if (remembered.empty()) {
    JoinRandom();
  } else {
    JoinRemembered(remembered);
  }
}

void NetworkManager::OpenSession() {
  runtime::net::ConnectSettings connect;
  connect.serverAddress = serverAddress_;
  connect.gameVersion = kGameVersion;
  connect.nickname = Nickname();
  connect.userKey = std::to_string(DeviceKey(seeker_.deviceIdentifier));
  if (client_.Connect(connect)) return;
  // Refused before any link (an address that is not ws:// or wss://): the search ends here,
  // as after a failed link.
  connectionStatusText = "[OnDisconnected]. Cause: InvalidAddress";
  isConnecting = false;
  timerText = "-";
}

void NetworkManager::JoinRemembered(const std::string& name) {
  // A slot kept in that room is taken back with its token (this run's, or the one the
  // credential store kept from an earlier run); the room is closed and full while it waits for
  // this player, so a plain join would be refused.
  if (client_.HasReconnectToken(name)) {
    client_.RejoinRoom(name);
  } else {
    client_.JoinRoom(name);
  }
}

void NetworkManager::JoinRandom() {
  client_.JoinRandomRoom(RoomProperties(), kMaxPlayersPerRoom);
}

void NetworkManager::Disconnect() {
  connectAfterClose_ = false;
  isConnecting = false;
  gameStarting = false;
  startedWith_ = 0;
  matchOpened_ = false;
  // Also while the link is still being set up, so a search stopped early never opens.
  client_.Disconnect();
}

void NetworkManager::OnConnectedToServer() {
  client_.SetNickname(Nickname());
  if (!isConnecting || gameStarting) return;
  connectionStatusText =
      IsTournamentMatch() ? "Buscando oponente\npara el torneo..." : "Buscando rivales...";
  const std::string remembered = settings_.GetString(RoomNameKey(), "");
  if (!remembered.empty()) {
    settings_.SetInt("reconnecting", 1);
    JoinRemembered(remembered);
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
  // Step 5. The remembered room is gone. A tournament match cannot be found again at random:
  // the search ends and the notification window takes over.
  settings_.SetInt("reconnecting", 0);
  if (IsTournamentMatch()) {
    Disconnect();
    if (onTournamentRoomIsNotThere) onTournamentRoomIsNotThere();
    return;
  }
  // A normal match: forget the room and search at random.
  settings_.SetString(kRoomNameKey, "");
  if (onRememberedRoomGone) onRememberedRoomGone();
  JoinRandom();
}

void NetworkManager::OnJoinedRoom(const runtime::net::RoomInfo& /*room*/, bool /*rejoined*/) {}

void NetworkManager::OnDisconnected(const runtime::net::Failure& cause) {
  // The end of the session before this search's: the search's own link opens now.
  if (connectAfterClose_) {
    connectAfterClose_ = false;
    if (isConnecting) {
      OpenSession();
      return;
    }
  }
  // Step 11. A start the backend refused keeps its code on show: the disconnection is ours.
  if (!failedAtStart_) connectionStatusText = "[OnDisconnected]. Cause: " + cause.code;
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
  // A start whose room changed before the match was loaded there.
  if (gameStarting && !IsTournamentMatch() && !StartStillHolds()) CallOffStart();
  // Step 6.2, once per search, in a room this device is in (a room it is leaving, whose leave
  // the service has not confirmed yet, may still list a player who just came in).
  if (gameStarting || client_.state() != runtime::net::RoomsClient::State::InRoom ||
      client_.players().size() != static_cast<size_t>(kMaxPlayersPerRoom)) {
    return;
  }
  gameStarting = true;
  startedWith_ = OtherActivePlayer();
  settings_.SetInt("playerNumber", LocalPlayerNumber());
  if (client_.IsMaster()) {
    runtime::net::RoomSettings room;
    room.isVisible = false;
    room.emptyRoomTtlMs = kStartedRoomEmptyTtlMs;
    // A player who leaves or loses the connection keeps its seat as long, for its return.
    room.playerTtlMs = kStartedRoomEmptyTtlMs;
    client_.SetRoomSettings(room);
  }
  // Step 6.4. A tournament match starts once the backend opened the game (the master asks).
  if (IsTournamentMatch()) {
    if (GameInPlay(playerProfile->myTournamentState)) {
      // Back in the room of a game under way (after a lost connection): the game and its
      // state exist already, and the device that stayed does not start it again.
      startGameReceived_ = true;
      connectionStatusText = "Comenzando...";
      StartTournamentMatch();
      return;
    }
    if (client_.IsMaster()) StartTournamentGame();
    if (std::exchange(startGamePending_, false)) RPC_StartGame();
    return;
  }
  // Step 6.3 (normal match) and step 9's memory of the room.
  connectionStatusText = "Comenzando...";
  settings_.SetString(kRoomNameKey, client_.room().name);
  if (onStart) onStart();
}

int NetworkManager::OtherActivePlayer() const {
  for (const RoomPlayer& player : client_.players()) {
    if (!player.isLocal && player.isActive) return player.actorNumber;
  }
  return 0;
}

bool NetworkManager::StartStillHolds() const {
  // Out of the room, the session's end (or this device's own leave) has taken care of it.
  if (client_.state() != runtime::net::RoomsClient::State::InRoom) return true;
  // Once the match screen is open, its table deals with a player who leaves (the wait for a
  // return), and the room must stay as it is.
  if (matchOpened_ || !client_.room().scene.empty()) return true;
  // A start with the other player away (a room kept for a return) is the return's to handle.
  if (startedWith_ == 0) return true;
  return OtherActivePlayer() == startedWith_;
}

void NetworkManager::CallOffStart() {
  // The room full a moment ago is not the match's: the other device left it (it may have been
  // on its way out when it was seen coming in), before anything was played. The room is no
  // longer this match's to come back to, and the search goes on as if the room had stayed
  // half empty: a room alone is given up after a while, and a device out of any room seeks
  // one at random.
  log::Line("NetMan: el otro jugador dejó la sala antes de empezar; la búsqueda sigue");
  gameStarting = false;
  startedWith_ = 0;
  aloneSince_ = -1;
  settings_.SetString(kRoomNameKey, "");
  connectionStatusText = "Buscando rivales...";
  if (onStartCalledOff) onStartCalledOff();
  if (isConnecting && client_.state() == runtime::net::RoomsClient::State::Connected) JoinRandom();
}

// --- The tournament match ---------------------------------------------------------------------

Tools::REST::Commands::RestCommandExecutor& NetworkManager::Executor() {
  if (!executor_) {
    executor_ = std::make_unique<Tools::REST::Commands::RestCommandExecutor>(
        Services::ServicesConstants::SERVICES_BASE_URI());
  }
  return *executor_;
}

void NetworkManager::StartTournamentGame() {
  std::string otherMail;
  for (const RoomPlayer& player : client_.players()) {
    if (!player.isLocal) otherMail = MailOf(player.nickname);
  }
  const PlayerProfile& profile = *playerProfile;
  Executor().Execute(
      Services::Commands::StartGameCommand(seeker_.mail, otherMail, profile.tournamentID,
                                           profile.subTournamentID),
      [this](const Tools::REST::Commands::Result<GamePayload>& result) {
        // Step 7.
        const bool started = result.Status.Value == 200 && result.Payload && result.Payload->Game;
        if (!started) {
          log::Line("NetMan | Valor: ", result.Status.Value, " Nombre: ", result.Status.Name,
                    " Descripcion: ", result.Status.Description);
          const int32_t code = result.Status.Value == 200 ? -1 : result.Status.Value;
          client_.Call(kFailAtStartCall, runtime::net::CallTarget::AllViaServer,
                       nlohmann::json::array({code}));
          return;
        }
        gameId = result.Payload->Game->Id;
        if (playerProfile != nullptr) {
          playerProfile->gameId = gameId;
          playerProfile->SaveTournamentData();
          if (gameState != nullptr) {
            gameState->MatchInitialization(gameId, playerProfile->tournamentMaxPoints,
                                           playerProfile->tournamentFlor, kTournamentTimeToPlay);
          }
        }
        client_.Call(kStartGameCall, runtime::net::CallTarget::AllViaServer);
      });
}

void NetworkManager::OnRemoteCall(const runtime::net::RemoteCall& call) {
  if (call.name != kStartGameCall && call.name != kFailAtStartCall) return;
  // Only the room's master opens the game with the backend: a start or a failure sent by the
  // other device is not its to tell.
  const std::optional<runtime::net::RoomPlayer> master = client_.masterPlayer();
  if (!master || call.senderActorNumber != master->actorNumber) {
    log::Line("NetMan: ", call.name, " de un jugador que no es el anfitrión de la sala");
    return;
  }
  if (call.name == kStartGameCall) {
    RPC_StartGame();
  } else if (call.name == kFailAtStartCall) {
    const bool numbered = call.args.is_array() && !call.args.empty() && call.args[0].is_number();
    RPC_FailAtStart(numbered ? call.args[0].get<int32_t>() : -1);
  }
}

void NetworkManager::RPC_StartGame() {
  // Step 8, once per search, and only for the match this device is starting.
  if (!IsTournamentMatch() || startGameReceived_) return;
  if (!gameStarting) {
    // The call came in the same delivery as this device's own arrival in the room: it is
    // taken up by the start block, which has not run yet.
    if (client_.InRoom()) startGamePending_ = true;
    return;
  }
  startGameReceived_ = true;
  PlayerProfile& profile = *playerProfile;
  connectionStatusText = "Comenzando...";
  profile.normalMatchInCourse = 0;
  profile.tournamentMatchInCourse = 1;
  profile.SaveNotificationData();
  // The other device's match state takes the backend's game from the master's first state.
  if (gameState != nullptr && !client_.IsMaster()) {
    gameState->MatchInitialization(0, profile.tournamentMaxPoints, profile.tournamentFlor,
                                   kTournamentTimeToPlay);
  }
  using Decoder = tournaments::UserMetaTournamentDecoder;
  const int32_t next = Decoder::TellMyNextStateBeforeGame(profile.myTournamentState);
  if (next == Decoder::kNotReadyForGame) {
    // Nothing to report: a state with no game to start stays, and so does the player.
    log::Line("NetMan: el estado ", profile.myTournamentState,
              " no permite empezar una partida del torneo");
    return;
  }
  profile.myTournamentState = next;
  profile.SaveMyTournamentState();
  Executor().Execute(
      Services::Commands::UpdatePlayerStateCommand(seeker_.mail, profile.tournamentID, next),
      [this](const Tools::REST::Commands::Result<bool>& result) {
        if (result.Status.Value == 200) {
          StartTournamentMatch();
          return;
        }
        log::Line("UpdatePlayerStateResponse | Valor: ", result.Status.Value,
                  " Nombre: ", result.Status.Name, " Descripcion: ", result.Status.Description);
      });
}

void NetworkManager::StartTournamentMatch() {
  // A report answered after the search ended (stopped, disconnected) starts nothing.
  if (!gameStarting || !client_.InRoom()) return;
  // Step 9's memory of the room, then the fade towards the match.
  settings_.SetString(kTournamentRoomNameKey, client_.room().name);
  if (onStart) onStart();
}

void NetworkManager::RPC_FailAtStart(int32_t code) {
  // Step 10.
  if (!IsTournamentMatch()) return;
  connectionStatusText = "[Error]\nOnStartGameResponse\nCód [" + std::to_string(code) + "]";
  timerText = "-";
  failedAtStart_ = true;
  Disconnect();
}

}  // namespace truco::online
