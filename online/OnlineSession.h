// The online session of a running game: one rooms client driven by the frame loop, the search
// for an opponent (NetworkManager) and the online table's link to the other device
// (RoomsPeerLink). It lives beside the runtime for the whole run, so the same connection and
// room serve the main menu's search, "Online_Game" hand after hand, and the way back to the
// menu. The program makes one per runtime; screens reach it through OnlineSession::Of.
//
// Every frame (a frame hook, after the client's deliveries) it moves the search on
// (NetworkManager::Update with the runtime's clock). When the room is full and numbered, the
// screen on show decides how to leave when its controller is an OnlineStartScreen (the main
// menu fades its cover in first); otherwise the match loads at once. Either way StartMatch
// loads "Online_Game": the room's master loads it and the other device follows. From that
// moment the profile marks a normal match in course (normalMatchInCourse), which the table's
// first state clears again.
//
// A session that ends while the profile marks a match in course tells the main menu's
// notification window (ConnectionIssues), which then offers to try again; a remembered
// tournament room that is gone tells it too (TheTournamentRoomIsNotThere). A remembered normal
// room that is gone makes the search look for a new match: the match state starts anew from the
// profile's settings, so no score of the interrupted match reaches a new opponent.
//
// While alive it is the process's peer link (CurrentPeerLink) unless one was set before;
// tests that run two devices in one process name each device's link with ScopedPeerLink.
//
//   OnlineSession session(runtime, "--rooms address or empty");
//   OnlineSession::Of(runtime)->Connect();       // the profile's values, the stored address
//   session.network().connectionStatusText;      // what the search screen shows
#pragma once

#include <memory>
#include <string>

#include "online/NetworkManager.h"
#include "online/RoomsPeerLink.h"
#include "runtime/Runtime.h"
#include "runtime/net/RoomsClient.h"

namespace truco::online {

class OnlineSession;

// A screen controller that leaves on its own way when an online match is about to start.
class OnlineStartScreen {
 public:
  virtual ~OnlineStartScreen() = default;
  // The room is full and numbered. The screen leaves (a fade) and then calls
  // session.StartMatch(); until then the session waits.
  virtual void OnOnlineMatchStarting(OnlineSession& session) = 0;
};

class OnlineSession {
 public:
  static constexpr float kNormalTimeToPlay = 30;
  // `roomsAddress`: the server for this run; empty, the stored or default address
  // (ServicesConstants::ROOMS_SERVER_URI), read again at every Connect. `transport`: the
  // client's (nullptr: the WebSocket transport).
  explicit OnlineSession(runtime::Runtime& runtime, std::string roomsAddress = {},
                         std::unique_ptr<runtime::net::Transport> transport = nullptr);
  ~OnlineSession();
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  // The session of `runtime`; nullptr when the program made none (offline tools, tests).
  static OnlineSession* Of(const runtime::Runtime& runtime);

  // Starts or resumes the search with the profile's values as they are now (nickname, avatar,
  // e-mail, points, flor) and the device's identifier.
  void Connect();
  // Ends the session and the search (NetworkManager::Disconnect).
  void Disconnect();
  // Loads "Online_Game" on both devices (on the master; the other device's load follows).
  void StartMatch();

  NetworkManager& network() { return *network_; }
  const NetworkManager& network() const { return *network_; }
  runtime::net::RoomsClient& client() { return client_; }
  RoomsPeerLink& peerLink() { return *link_; }
  // The server address the next Connect uses.
  std::string ServerAddress() const;

  // Who searches, from the local profile and the device.
  static NetworkManager::Seeker SeekerFromProfile(runtime::Runtime& runtime);

 private:
  void OnRoomFull();
  void OnStartCalledOff();
  void OnSessionEnded();
  void StartNewNormalMatch();

  runtime::Runtime& runtime_;
  std::string roomsAddress_;
  runtime::net::RoomsClient client_;
  std::unique_ptr<runtime::net::FrameLoopAttachment> attachment_;
  std::unique_ptr<NetworkManager> network_;
  std::unique_ptr<RoomsPeerLink> link_;
  bool processLink_ = false;  // this session's link is the process's
  int hook_ = 0;
};

}  // namespace truco::online
