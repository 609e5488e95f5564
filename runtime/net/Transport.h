// The link under the rooms client: one message-oriented connection to one address at a time.
//
// A transport opens a connection, sends text messages in order, and reports what happens
// through the sink it was opened with. The sink may be called on any thread (the WebSocket
// transport calls it on its own I/O thread); the rooms client only queues what it is told and
// reads the queue on the main thread. After Closed has been reported, nothing more arrives
// from that opening.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace truco::runtime::net {

struct TransportEvent {
  enum class Kind {
    Opened,  // the connection is up; Send may be used
    Text,    // one text message from the peer
    Closed,  // the connection is over (also when it never opened)
  };
  Kind kind = Kind::Closed;
  std::string text;  // Text: the message; Closed: what happened, in English, for the log
  // Closed: how it ended.
  enum class Reason {
    None,
    ClosedByClient,  // Close() was called
    ClosedByServer,  // the peer closed the link (closeCode says how)
    Unreachable,     // name lookup, refused connection, failed handshake
    TlsFailure,      // the certificate or the host name did not check out
    TimedOut,        // the peer went silent: no pong, no data
    Failed,          // any other failure of the link
  };
  Reason reason = Reason::None;
  int closeCode = 0;  // the peer's WebSocket close code, when it sent one
};

using TransportSink = std::function<void(TransportEvent)>;

struct TransportOptions {
  // Time allowed for the name lookup, the TCP connection and each handshake.
  std::chrono::milliseconds connectTimeout{10000};
  // A link on which nothing arrives for this long is given up. A ping goes out after half of
  // it, so a live peer always has the time to answer.
  std::chrono::milliseconds idleTimeout{10000};
  // How often a ping goes out whatever the traffic (0: a third of the idle time-out).
  std::chrono::milliseconds pingInterval{0};
  // The largest message accepted from the peer.
  size_t maxIncomingMessage = 1 << 20;
  // Folder or file of extra certificate authorities to trust beside the system's (tests).
  std::string extraCertificateAuthorities;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Starts connecting to `url` (ws:// or wss://); every event of this opening goes to `sink`.
  // Opening again first closes the current connection, whose Closed is still reported.
  virtual void Open(const std::string& url, TransportSink sink) = 0;
  // Queues a text message; messages leave in the order given. Ignored when not open.
  virtual void Send(std::string text) = 0;
  // Ends the connection politely (a close frame), at once if it is still being set up.
  virtual void Close() = 0;
  // Pings the current connection at least this often from now on (a server that announces a
  // shorter silence limit than the transport's own). Ignored when not open.
  virtual void PingAtLeastEvery(std::chrono::milliseconds interval) = 0;
};

// The WebSocket transport (Boost.Beast on a thread of its own; wss:// verifies the server's
// certificate against the system's authorities and its host name).
std::unique_ptr<Transport> MakeWebSocketTransport(TransportOptions options = {});

}  // namespace truco::runtime::net
