// The online session's search for an opponent: from the rooms service's session to a full
// two-player room whose properties describe the match, the two devices numbered, and the start
// of "Online_Game". It remembers the room it last played in, so a player who lost the
// connection comes back to the same room.
//
// A tournament match (the profile's myTournamentState is not 0) meets only the player the
// backend paired for the same tournament and sub-tournament. Before the match scene loads, the
// room's master has the backend open the game (StartGameCommand) and tells both devices
// ("RPC_StartGame", or "RPC_FailAtStart" with the backend's code); each device then reports
// its new state (UpdatePlayerStateCommand) and starts only once that report was accepted.
//
// It runs over the rooms client and the stored settings; the screen that owns it (the main
// menu's search panel, or the headless `--online` run) calls Update once a frame, shows
// connectionStatusText and timerText, and loads the match scene when onStart fires.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/Settings.h"
#include "runtime/net/RoomsClient.h"

class GameData;
class PlayerProfile;
namespace Tools::REST::Commands {
class RestCommandExecutor;
}

namespace truco::online {

class NetworkManager final : public runtime::net::RoomsListener {
 public:
  static constexpr const char* kGameVersion = "1";
  static constexpr int kMaxPlayersPerRoom = 2;
  static constexpr int kStartedRoomEmptyTtlMs = 95000;
  // Two devices that search at the same moment may each make a room. A room this device made
  // that is still alone after this long (plus up to 2 s drawn from the device key, so the two
  // do not give up together) is left, and the search goes on at random.
  static constexpr double kLonelyRoomSeconds = 3.0;

  // Who searches: the profile's values the search and the nickname use.
  struct Seeker {
    int32_t avatarIndx = 0;
    std::string playerNick;
    std::string mail;
    int32_t pointsIndx = 0;
    int32_t flor = 0;
    std::string deviceIdentifier;
  };

  NetworkManager(runtime::net::RoomsClient& client, runtime::Settings& settings,
                 std::string serverAddress, Seeker seeker);
  ~NetworkManager() override;
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Who searches and where, for the next Connect (the profile or the address may have changed
  // since the last search).
  void SetSeeker(Seeker seeker) { seeker_ = std::move(seeker); }
  void SetServerAddress(std::string serverAddress) { serverAddress_ = std::move(serverAddress); }

  // Starts or resumes the search; `nowSeconds` is the clock Update is given. Right after a
  // Disconnect, the new link opens once the last session has closed; an address the client
  // refuses ends the search at once ("[OnDisconnected]. Cause: InvalidAddress").
  void Connect(double nowSeconds);
  // Ends the session (also one still being opened) and the search: both flags go back to
  // false, also after a lost connection, so the next Connect searches and starts again.
  void Disconnect();
  // Once a frame: the waiting timer while searching, and once the room is full the start block
  // (numbering, room closed to random joins, onStart).
  void Update(double nowSeconds);

  // The match screen of this search is open (or loading): from here its table, not the
  // search, deals with a player who leaves the room. Until the next Connect or Disconnect.
  void MatchOpened() { matchOpened_ = true; }

  bool GetIsConnecting() const { return isConnecting; }
  bool GetGameStarting() const { return gameStarting; }

  // The room's custom properties, also the expected ones of a random join.
  nlohmann::json RoomProperties() const;
  // "<avatar>,<nick>,<device key>,<mail>".
  std::string Nickname() const;
  // A stable signed 32-bit hash of the install's identifier (32-bit FNV-1a).
  static int32_t DeviceKey(std::string_view deviceIdentifier);
  // The waiting time as the timer shows it: "09", "1:05", "12:30" (minutes of the hour).
  static std::string WaitingTime(double seconds);
  // Seat 1 or 2 of the local player: by the device keys of the nicknames, ascending (equal
  // keys keep the room's order).
  int LocalPlayerNumber() const;

  std::string connectionStatusText;
  std::string timerText = "00";
  bool isConnecting = false;
  bool gameStarting = false;
  // The room is full and numbered: the caller fades out and the master loads "Online_Game".
  std::function<void()> onStart;
  // The session ended (any cause), after the status line and the flags were set.
  std::function<void(const runtime::net::Failure&)> onDisconnected;
  // A normal match's start was called off before its scene was loaded (the other player left
  // the room, or another took its place): the search goes on.
  std::function<void()> onStartCalledOff;

  // RoomsListener.
  void OnConnectedToServer() override;
  void OnJoinRandomFailed(const runtime::net::Failure& failure) override;
  void OnJoinRoomFailed(const runtime::net::Failure& failure) override;
  void OnJoinedRoom(const runtime::net::RoomInfo& room, bool rejoined) override;
  void OnDisconnected(const runtime::net::Failure& cause) override;
  void OnRemoteCall(const runtime::net::RemoteCall& call) override;

  // --- The tournament match ---------------------------------------------------------------
  // The local profile: the match kind, the tournament's room properties and the states
  // reported. Without one every search is a normal match.
  PlayerProfile* playerProfile = nullptr;
  // The match state the tournament's game initialises (the run's shared one in the game).
  GameData* gameState = nullptr;
  // The notification window, told when the remembered tournament room is gone.
  std::function<void()> onTournamentRoomIsNotThere;
  // The remembered room of a normal match is gone: the search goes on at random towards a new
  // match, which must not start from the interrupted one's state.
  std::function<void()> onRememberedRoomGone;
  // The backend's game of the tournament match (the master's StartGame answer); 0: none yet.
  int32_t gameId = 0;

  static constexpr const char* kStartGameCall = "RPC_StartGame";
  static constexpr const char* kFailAtStartCall = "RPC_FailAtStart";
  static constexpr float kTournamentTimeToPlay = 30.0f;

  bool IsTournamentMatch() const;

 private:
  void StartTournamentGame();
  void RPC_StartGame();
  void RPC_FailAtStart(int32_t code);
  void StartTournamentMatch();
  Tools::REST::Commands::RestCommandExecutor& Executor();
  std::unique_ptr<Tools::REST::Commands::RestCommandExecutor> executor_;
  bool startGameReceived_ = false;  // "RPC_StartGame" is acted on once per search
  bool failedAtStart_ = false;      // "RPC_FailAtStart" ended this search
  bool startGamePending_ = false;   // "RPC_StartGame" came before the start block ran
  std::string RoomNameKey() const;

  void JoinRandom();
  void OpenSession();
  // The active player of the room other than this device's; 0 when there is none.
  int OtherActivePlayer() const;
  // Whether a normal match's start still stands: in the room it started in, the same other
  // player is there, or the match screen has been opened already.
  bool StartStillHolds() const;
  void CallOffStart();
  int startedWith_ = 0;  // the other player (actor number) when the start block ran
  bool matchOpened_ = false;
  bool connectAfterClose_ = false;  // Connect came while the last session was still closing
  void JoinRemembered(const std::string& name);
  runtime::net::RoomsClient& client_;
  runtime::Settings& settings_;
  std::string serverAddress_;
  Seeker seeker_;
  double timeStarted_ = 0;
  double aloneSince_ = -1;  // when this device was last found alone in its room; -1: not
};

}  // namespace truco::online
