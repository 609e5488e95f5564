// truco-rooms' network side: the listener, the HTTP endpoints, the WebSocket sessions of the
// rooms protocol and of the relay bench mode. All of Boost.Beast/Asio stays behind this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "servers/rooms/Config.h"

namespace truco::rooms {

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket and connects to Redis when asked. False with `error` set when
  // either fails.
  bool Start(std::string& error);
  // The bound port (useful with port 0).
  uint16_t Port() const;
  // Serves until Stop() or, with `handleSignals`, SIGTERM/SIGINT; then every client gets a
  // disconnect cause and Run returns once they are gone (or after 2 s).
  void Run(bool handleSignals);
  // Asks a running server to shut down; callable from any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace truco::rooms
