// The WebSocket transport: Boost.Beast over TCP, or over TLS for wss://. The only translation
// unit of the client that includes Beast and Asio (they are slow to compile).
//
// Sections:
//   1. Addresses: ws:// and wss:// URLs taken apart.
//   2. Connection: one opening, run as a coroutine on the transport's I/O thread.
//   3. The transport: the I/O thread, and Open/Send/Close handed over to it.
//
// Threads: the public calls come from the main thread and are posted to the I/O thread; every
// connection's state is touched on the I/O thread only (one thread runs the io_context, so no
// strand is needed). The sink is called on the I/O thread.
#include <utility>  // before Asio: some of its headers use std::exchange without it

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/net/RoomsClient.h"
#include "runtime/net/Transport.h"

namespace truco::runtime::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Reason = TransportEvent::Reason;

namespace {

// 1. Addresses ---------------------------------------------------------------------------------

struct Address {
  bool secure = false;
  std::string host;  // without brackets for an IPv6 literal
  std::string port;
  std::string hostHeader;  // host[:port] as the Host header carries it
  std::string target;      // path and query, at least "/"
};

std::optional<Address> ParseAddress(const std::string& url, std::string& error) {
  Address address;
  std::string rest;
  if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    address.secure = true;
    rest = url.substr(6);
  } else {
    error = "the address must start with ws:// or wss://";
    return std::nullopt;
  }
  const size_t slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  address.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (address.target[0] == '?') address.target.insert(0, "/");
  if (authority.empty() || authority.find('@') != std::string::npos) {
    error = "the address has no usable host";
    return std::nullopt;
  }
  address.hostHeader = authority;
  std::string portText;
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) {
      error = "unclosed IPv6 literal";
      return std::nullopt;
    }
    address.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        error = "unexpected text after the IPv6 literal";
        return std::nullopt;
      }
      portText = authority.substr(close + 2);
    }
  } else if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
    address.host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  } else {
    address.host = authority;
  }
  if (portText.empty()) portText = address.secure ? "443" : "80";
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(portText) == 0 || std::stoi(portText) > 65535 || address.host.empty()) {
    error = "the address has no usable host or port";
    return std::nullopt;
  }
  address.port = portText;
  return address;
}

bool IsTlsError(const beast::error_code& error) {
  return error.category() == asio::error::get_ssl_category() ||
         error.category() == ssl::error::get_stream_category();
}

// 2. Connection --------------------------------------------------------------------------------

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, ssl::context& tls, const TransportOptions& options,
             TransportSink sink)
      : io_(io),
        tls_(tls),
        options_(options),
        sink_(std::move(sink)),
        resolver_(io),
        pingInterval_(options.pingInterval.count() > 0 ? options.pingInterval
                                                       : options.idleTimeout / 3) {}

  void Start(const std::string& url) {
    std::string error;
    std::optional<Address> address = ParseAddress(url, error);
    if (!address) {
      Report(Reason::Unreachable, "bad address: " + error);
      return;
    }
    address_ = *address;
    if (address_.secure) {
      stream_.emplace<SecureStream>(io_, tls_);
    } else {
      stream_.emplace<PlainStream>(io_);
    }
    std::visit(
        [this](auto& stream) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
            asio::co_spawn(io_, Run(stream, shared_from_this()), asio::detached);
          }
        },
        stream_);
  }

  void Send(std::string text) {
    if (!opened_ || closing_ || reported_) return;
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) WriteNext();
  }

  // A polite close once open; before that the setup is cut short. What was queued before the
  // close leaves first (a leave message sent just before the game closes), for at most
  // kDrainLimit; the close frame then follows.
  void Close() {
    if (closing_ || reported_) return;
    closing_ = true;
    if (!opened_) {
      Abort();
      return;
    }
    if (outbox_.empty()) {
      StartClose();
      return;
    }
    closeWhenSent_ = true;
    drainTimer_.emplace(io_, kDrainLimit);
    drainTimer_->async_wait([this, self = shared_from_this()](beast::error_code error) {
      if (!error) StartClose();
    });
  }

  // A close was asked for and its end is not reported yet.
  bool ClosePending() const { return closing_ && !reported_; }

  void StartClose() {
    if (closeStarted_ || reported_) return;
    closeStarted_ = true;
    closeWhenSent_ = false;
    if (drainTimer_) drainTimer_->cancel();
    std::visit(
        [this](auto& stream) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
            // No control callback from here on. With one set, a read that finds the server's
            // close frame already buffered defers itself while holding the stream's read
            // lock; the close operation, having sent its own frame, then waits for that lock
            // while the read waits for the write lock the close holds, and neither ever
            // completes (nor does the io loop, which they keep busy). Pongs no longer matter
            // once closing.
            stream.control_callback();
            // The stream's own timer bounds the close handshake: a server that never finishes
            // it has the link cut and the close reported all the same.
            websocket::stream_base::timeout timeouts;
            timeouts.handshake_timeout = kCloseHandshakeLimit;
            timeouts.idle_timeout = options_.idleTimeout;
            timeouts.keep_alive_pings = true;
            stream.set_option(timeouts);
            stream.async_close(websocket::close_code::normal,
                               [self = shared_from_this()](beast::error_code) {
                                 // The read loop sees the end and reports it.
                               });
          }
        },
        stream_);
  }

  void PingAtLeastEvery(std::chrono::milliseconds interval) {
    if (interval.count() <= 0 || interval >= pingInterval_) return;
    pingInterval_ = interval;
    // The wait under way is cut short and started again with the new interval.
    if (pingTimer_) pingTimer_->cancel();
  }

  // Drops the link at once (the transport is going away).
  void Abort() {
    closing_ = true;
    resolver_.cancel();
    pingTimer_.reset();
    drainTimer_.reset();
    std::visit(
        [](auto& stream) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
            beast::error_code ignored;
            beast::get_lowest_layer(stream).socket().close(ignored);
          }
        },
        stream_);
  }

 private:
  template <typename Stream>
  // `self` keeps the connection alive while the coroutine runs.
  asio::awaitable<void> Run(Stream& stream, [[maybe_unused]] std::shared_ptr<Connection> self) {
    auto tuple = asio::as_tuple(asio::use_awaitable);
    auto& lowest = beast::get_lowest_layer(stream);

    auto [resolveError, endpoints] =
        co_await resolver_.async_resolve(address_.host, address_.port, tuple);
    if (resolveError) {
      Report(closing_ ? Reason::ClosedByClient : Reason::Unreachable,
             "name lookup failed: " + resolveError.message());
      co_return;
    }
    if (closing_) {
      Report(Reason::ClosedByClient, "closed before connecting");
      co_return;
    }
    lowest.expires_after(options_.connectTimeout);
    auto [connectError, endpoint] = co_await lowest.async_connect(endpoints, tuple);
    (void)endpoint;
    if (connectError) {
      Report(closing_ ? Reason::ClosedByClient : Reason::Unreachable,
             "connection failed: " + connectError.message());
      co_return;
    }

    if constexpr (std::is_same_v<Stream, SecureStream>) {
      auto& tlsStream = stream.next_layer();
      // SNI, and the certificate's names checked against the host asked for.
      // (SSL_set_tlsext_host_name spelled out: the macro casts in the old style.)
      if (SSL_ctrl(tlsStream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                   TLSEXT_NAMETYPE_host_name, const_cast<char*>(address_.host.c_str())) != 1) {
        Report(Reason::TlsFailure, "could not set the TLS server name");
        co_return;
      }
      tlsStream.set_verify_mode(ssl::verify_peer);
      tlsStream.set_verify_callback(ssl::host_name_verification(address_.host));
      lowest.expires_after(options_.connectTimeout);
      auto [tlsError] = co_await tlsStream.async_handshake(ssl::stream_base::client, tuple);
      if (tlsError) {
        Report(closing_ ? Reason::ClosedByClient
                        : (IsTlsError(tlsError) ? Reason::TlsFailure : Reason::Unreachable),
               "TLS handshake failed: " + tlsError.message());
        co_return;
      }
    }

    // From here the WebSocket stream keeps its own time: the handshake limit, and the idle
    // limit with pings after half of it.
    lowest.expires_never();
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = options_.connectTimeout;
    timeouts.idle_timeout = options_.idleTimeout;
    timeouts.keep_alive_pings = true;
    stream.set_option(timeouts);
    stream.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set(beast::http::field::user_agent, "truco-rooms-client/1");
    }));
    stream.read_message_max(options_.maxIncomingMessage);
    stream.auto_fragment(false);

    auto [handshakeError] =
        co_await stream.async_handshake(address_.hostHeader, address_.target, tuple);
    if (handshakeError) {
      Report(closing_ ? Reason::ClosedByClient : Reason::Unreachable,
             "WebSocket handshake failed: " + handshakeError.message());
      co_return;
    }
    // Pongs and pings from the server count as hearing from it, as they do for the idle limit.
    lastHeard_ = std::chrono::steady_clock::now();
    stream.control_callback([this](websocket::frame_type, beast::string_view) {
      lastHeard_ = std::chrono::steady_clock::now();
    });
    if (closing_) {
      // Close() arrived during the handshake: finish politely now.
      opened_ = true;
      closing_ = false;
      Close();
    } else {
      opened_ = true;
      Emit({TransportEvent::Kind::Opened, {}, Reason::None, 0});
      StartPings(stream);
    }

    beast::flat_buffer buffer;
    for (;;) {
      auto [readError, bytes] = co_await stream.async_read(buffer, tuple);
      (void)bytes;
      if (readError) {
        pingTimer_.reset();
        if (readError == websocket::error::closed) {
          const int code = static_cast<int>(stream.reason().code);
          Report(closing_ ? Reason::ClosedByClient : Reason::ClosedByServer,
                 "closed by the server (" + std::to_string(code) +
                     (stream.reason().reason.empty()
                          ? std::string()
                          : ", " + std::string(stream.reason().reason.c_str())) +
                     ")",
                 code);
        } else if (closing_) {
          Report(Reason::ClosedByClient, "closed");
        } else if (readError == beast::error::timeout ||
                   std::chrono::steady_clock::now() - lastHeard_ >= options_.idleTimeout) {
          // The idle limit closes the socket; when a ping was in flight at that moment the read
          // may end as cancelled instead of timed out, so the silence itself decides.
          Report(Reason::TimedOut, "the server went silent");
        } else {
          Report(Reason::Failed, "link failed: " + readError.message());
        }
        co_return;
      }
      lastHeard_ = std::chrono::steady_clock::now();
      if (stream.got_text()) {
        Emit(
            {TransportEvent::Kind::Text, beast::buffers_to_string(buffer.data()), Reason::None, 0});
      }
      buffer.consume(buffer.size());
    }
  }

  // Beast pings a link that has gone quiet; these pings also go out on a busy one, so a
  // server that watches for silence from the client hears from it every few seconds.
  template <typename Stream>
  void StartPings(Stream& stream) {
    pingTimer_.emplace(io_);
    SchedulePing(stream);
  }

  template <typename Stream>
  void SchedulePing(Stream& stream) {
    if (!pingTimer_) return;
    pingTimer_->expires_after(pingInterval_);
    pingTimer_->async_wait([this, &stream, self = shared_from_this()](beast::error_code error) {
      if (!pingTimer_ || closing_ || reported_) return;
      if (error == asio::error::operation_aborted) {
        SchedulePing(stream);  // the interval changed: wait again with the new one
        return;
      }
      if (error) return;
      stream.async_ping({}, [this, &stream, self](beast::error_code pingError) {
        if (!pingError) SchedulePing(stream);
      });
    });
  }

  void WriteNext() {
    std::visit(
        [this](auto& stream) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(stream)>, std::monostate>) {
            stream.text(true);
            stream.async_write(asio::buffer(outbox_.front()),
                               [this, self = shared_from_this()](beast::error_code error, size_t) {
                                 if (error) {
                                   outbox_.clear();
                                   return;  // the read loop reports the end
                                 }
                                 outbox_.pop_front();
                                 if (reported_ || closeStarted_) return;
                                 if (!outbox_.empty()) {
                                   WriteNext();
                                 } else if (closeWhenSent_) {
                                   StartClose();
                                 }
                               });
          }
        },
        stream_);
  }

  void Emit(TransportEvent event) {
    if (sink_) sink_(std::move(event));
  }

  void Report(Reason reason, std::string text, int code = 0) {
    if (reported_) return;
    reported_ = true;
    if (drainTimer_) drainTimer_->cancel();
    Emit({TransportEvent::Kind::Closed, std::move(text), reason, code});
    sink_ = nullptr;
  }

  asio::io_context& io_;
  ssl::context& tls_;
  TransportOptions options_;
  TransportSink sink_;
  tcp::resolver resolver_;
  Address address_;
  std::variant<std::monostate, PlainStream, SecureStream> stream_;
  std::deque<std::string> outbox_;
  std::optional<asio::steady_timer> pingTimer_;
  static constexpr std::chrono::seconds kCloseHandshakeLimit{2};
  static constexpr std::chrono::milliseconds kDrainLimit{1000};
  std::optional<asio::steady_timer> drainTimer_;
  bool closeWhenSent_ = false;  // the close waits for the outbox to empty
  bool closeStarted_ = false;   // the close frame is on its way
  std::chrono::milliseconds pingInterval_;
  bool opened_ = false;
  bool closing_ = false;
  bool reported_ = false;
  std::chrono::steady_clock::time_point lastHeard_{};  // the last frame of any kind received
};

// 3. The transport -----------------------------------------------------------------------------

class WebSocketTransport : public Transport {
 public:
  explicit WebSocketTransport(TransportOptions options)
      : options_(std::move(options)),
        tls_(ssl::context::tls_client),
        work_(asio::make_work_guard(io_)) {
    tls_.set_default_verify_paths();
    tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    if (!options_.extraCertificateAuthorities.empty()) {
      beast::error_code ignored;
      tls_.load_verify_file(options_.extraCertificateAuthorities, ignored);
      if (ignored) tls_.add_verify_path(options_.extraCertificateAuthorities, ignored);
    }
    thread_ = std::thread([this] { io_.run(); });
  }

  ~WebSocketTransport() override {
    // A close already asked for (the game disconnected just before closing) may finish, for a
    // short while at most, so what it still had to send reaches the server.
    std::promise<void> settled;
    std::future<void> closesOver = settled.get_future();
    asio::post(io_, [this, &settled] {
      SettleCloses(settled, std::chrono::steady_clock::now() + kShutdownLimit);
    });
    closesOver.wait();
    // Every opening still alive is cut, also one replaced earlier that may still wait for a
    // close handshake, so the thread ends at once.
    asio::post(io_, [this] {
      for (const std::weak_ptr<Connection>& connection : connections_) {
        if (std::shared_ptr<Connection> alive = connection.lock()) alive->Abort();
      }
      current_.reset();
    });
    // With every link cut, what a stream may still hold pending (its own timers, a close the
    // server never answered) must not keep the thread alive: the loop stops here, and what is
    // left is dropped with it.
    asio::post(io_, [this] { io_.stop(); });
    work_.reset();
    thread_.join();
  }

  void Open(const std::string& url, TransportSink sink) override {
    asio::post(io_, [this, url, sink = std::move(sink)]() mutable {
      if (current_) current_->Close();
      current_ = std::make_shared<Connection>(io_, tls_, options_, std::move(sink));
      std::erase_if(connections_, [](const std::weak_ptr<Connection>& connection) {
        return connection.expired();
      });
      connections_.push_back(current_);
      current_->Start(url);
    });
  }

  void Send(std::string text) override {
    asio::post(io_, [this, text = std::move(text)]() mutable {
      if (current_) current_->Send(std::move(text));
    });
  }

  void Close() override {
    asio::post(io_, [this] {
      if (current_) current_->Close();
    });
  }

  void PingAtLeastEvery(std::chrono::milliseconds interval) override {
    asio::post(io_, [this, interval] {
      if (current_) current_->PingAtLeastEvery(interval);
    });
  }

 private:
  // Sets `settled` once no opening has a close under way, or at `deadline`. I/O thread.
  void SettleCloses(std::promise<void>& settled, std::chrono::steady_clock::time_point deadline) {
    const bool pending =
        std::any_of(connections_.begin(), connections_.end(), [](const auto& connection) {
          const std::shared_ptr<Connection> alive = connection.lock();
          return alive && alive->ClosePending();
        });
    if (!pending || std::chrono::steady_clock::now() >= deadline) {
      settleTimer_.reset();
      settled.set_value();
      return;
    }
    settleTimer_.emplace(io_, kSettleEvery);
    settleTimer_->async_wait(
        [this, &settled, deadline](beast::error_code) { SettleCloses(settled, deadline); });
  }

  static constexpr std::chrono::milliseconds kShutdownLimit{1500};
  static constexpr std::chrono::milliseconds kSettleEvery{5};

  TransportOptions options_;
  ssl::context tls_;  // outlives the loop: handlers dropped with it may still hold TLS streams
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::shared_ptr<Connection> current_;
  std::vector<std::weak_ptr<Connection>> connections_;  // every opening not yet over
  std::optional<asio::steady_timer> settleTimer_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Transport> MakeWebSocketTransport(TransportOptions options) {
  return std::make_unique<WebSocketTransport>(std::move(options));
}

// Here rather than beside the rest of the client, so that the client's core links without
// Beast (the fuzz target does).
RoomsClient::RoomsClient() : RoomsClient(MakeWebSocketTransport()) {}

}  // namespace truco::runtime::net
