// The backend's HTTP listener (Boost.Beast), kept behind this small interface so that only
// HttpServer.cpp compiles Beast and Asio.
//
// Limits: a request's header and body have a size cap (431 and 413 beyond it), a request must
// arrive whole within `requestTimeout` (slow clients are cut off), an idle keep-alive connection
// closes after `idleTimeout`, and connections past `maxConnections` are closed at once. TLS when
// a certificate and key are given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "servers/backend/Backend.h"

namespace truco::backend {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 8080;  // 0: any free port (see Port())
  std::string tlsCertificate;
  std::string tlsKey;
  size_t maxBodyBytes = 64 * 1024;
  size_t maxHeaderBytes = 8 * 1024;
  std::chrono::milliseconds requestTimeout{10'000};
  std::chrono::milliseconds idleTimeout{30'000};
  size_t maxConnections = 256;
  int threads = 1;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Binds at once (throws std::runtime_error with a Spanish message when it cannot).
  HttpServer(ServerOptions options, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t Port() const;
  // Serves until Stop(), SIGINT or SIGTERM; then returns.
  void Run();
  // Any thread.
  void Stop();

  struct Impl;  // defined in HttpServer.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace truco::backend
