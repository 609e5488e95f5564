// Shared pieces of the rooms client's tests: a listener that writes down every callback as a
// short line, and a transport the test plays the server through.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/net/RoomsClient.h"

namespace truco::runtime::net::testing {

// Every callback as one line: "connected", "joined Sala1 rejoined=0", "entered 2",
// "left 2 inactive", "master 2", "call RPC_X from 1 [..]", "scene Online_Game",
// "randomFailed NoMatch", "disconnected Timeout", ...
class RecordingListener : public RoomsListener {
 public:
  std::vector<std::string> lines;

  void OnConnectedToServer() override { lines.push_back("connected"); }
  void OnJoinedRoom(const RoomInfo& room, bool rejoined) override {
    lines.push_back("joined " + room.name + " rejoined=" + std::to_string(rejoined));
  }
  void OnJoinRandomFailed(const Failure& failure) override {
    lines.push_back("randomFailed " + failure.code);
  }
  void OnJoinRoomFailed(const Failure& failure) override {
    lines.push_back("joinFailed " + failure.code);
  }
  void OnCreateRoomFailed(const Failure& failure) override {
    lines.push_back("createFailed " + failure.code);
  }
  void OnLeftRoom() override { lines.push_back("leftRoom"); }
  void OnPlayerEntered(const RoomPlayer& player, bool rejoined) override {
    lines.push_back("entered " + std::to_string(player.actorNumber) +
                    (rejoined ? " rejoined" : ""));
  }
  void OnPlayerLeft(const RoomPlayer& player, bool inactive) override {
    lines.push_back("left " + std::to_string(player.actorNumber) +
                    (inactive ? " inactive" : " for good"));
  }
  void OnMasterChanged(const RoomPlayer& master) override {
    lines.push_back("master " + std::to_string(master.actorNumber));
  }
  void OnRoomChanged(const RoomInfo& room) override {
    lines.push_back(std::string("roomChanged visible=") + (room.isVisible ? "1" : "0") +
                    " open=" + (room.isOpen ? "1" : "0"));
  }
  void OnRemoteCall(const RemoteCall& call) override {
    lines.push_back("call " + call.name + " from " + std::to_string(call.senderActorNumber) + " " +
                    call.args.dump());
  }
  void OnSceneToLoad(const std::string& scene) override { lines.push_back("scene " + scene); }
  void OnRequestFailed(const Failure& failure) override {
    lines.push_back("failed " + failure.request + " " + failure.code);
  }
  void OnDisconnected(const Failure& cause) override {
    lines.push_back("disconnected " + cause.code);
  }

  // The lines written since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> taken = std::move(lines);
    lines.clear();
    return taken;
  }
};

// A fresh folder of this process's own under the test's temporary folder, gone afterwards.
struct TempFolder {
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (prefix + "_XXXXXX"));
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::filesystem::path path;
};

// The test's side of the link: what the client opened and sent, and a way to answer.
struct FakeLink {
  std::vector<std::string> opened;  // addresses, in order
  std::vector<std::string> sent;    // frames, in order
  int closes = 0;
  std::chrono::milliseconds pingInterval{0};  // the last one asked for
  TransportSink sink;                         // the latest opening's

  void Opened() { sink({TransportEvent::Kind::Opened, {}, TransportEvent::Reason::None, 0}); }
  void Frame(const nlohmann::json& frame) {
    sink({TransportEvent::Kind::Text, frame.dump(), TransportEvent::Reason::None, 0});
  }
  void Closed(TransportEvent::Reason reason, int code = 0) {
    sink({TransportEvent::Kind::Closed, "closed by the test", reason, code});
  }
  // The frames sent since the last call, read as JSON.
  std::vector<nlohmann::json> TakeSent() {
    std::vector<nlohmann::json> frames;
    for (const std::string& text : sent) frames.push_back(nlohmann::json::parse(text));
    sent.clear();
    return frames;
  }
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeLink> link) : link_(std::move(link)) {}
  void Open(const std::string& url, TransportSink sink) override {
    link_->opened.push_back(url);
    link_->sink = std::move(sink);
  }
  void Send(std::string text) override { link_->sent.push_back(std::move(text)); }
  void Close() override { ++link_->closes; }
  void PingAtLeastEvery(std::chrono::milliseconds interval) override {
    link_->pingInterval = interval;
  }

 private:
  std::shared_ptr<FakeLink> link_;
};

}  // namespace truco::runtime::net::testing
