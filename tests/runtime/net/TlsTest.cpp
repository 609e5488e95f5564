// The WebSocket transport's failures to connect. wss:// checks the server's certificate and
// host name. An OpenSSL test server with a
// certificate made for "localhost" plays the server: it speaks TLS and then plain HTTP, so a
// link that gets past TLS fails at the WebSocket handshake instead.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "runtime/net/Transport.h"
#include "tests/runtime/net/ChildProcess.h"

namespace truco::runtime::net {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// Runs the real WebSocket transport against local addresses where no link can be completed, and
// checks the reason and text of the Closed event. The suite's setup makes one certificate and
// starts one server, whose port and folder the fixture's tests share through static fields. Events
// queues what the sink receives under a mutex, so the test thread can wait for the close. The sink
// keeps a pointer to its Events, which must therefore outlive the transport.
struct Events {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<TransportEvent> queue;

  TransportSink Sink() {
    return [this](TransportEvent event) {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(event));
      arrived.notify_all();
    };
  }
  std::optional<TransportEvent> Closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The whole queue is searched at each wake-up, so a close that came before the wait counts,
    // and an event of another kind does not end it.
    const bool seen = arrived.wait_for(lock, limit, [this] {
      for (const TransportEvent& event : queue) {
        if (event.kind == TransportEvent::Kind::Closed) return true;
      }
      return false;
    });
    if (!seen) return std::nullopt;
    return queue.back();
  }
};

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: other test runs may share the temporary folder.
    folder_ =
        std::filesystem::path(::testing::TempDir()) / ("rooms_tls_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // The certificate is self-signed, so it can later serve as its own authority. "-nodes" leaves
    // the key unencrypted, which lets the server start without asking for a passphrase.
    ChildProcess make({OPENSSL_BINARY, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       (folder_ / "key.pem").string(), "-out", (folder_ / "cert.pem").string(),
                       "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-days",
                       "1"});
    ASSERT_EQ(make.Wait(30s), 0) << "openssl could not make the test certificate";
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    server_ = new ChildProcess({OPENSSL_BINARY, "s_server", "-accept", "0", "-cert",
                                (folder_ / "cert.pem").string(), "-key",
                                (folder_ / "key.pem").string(), "-www"});
    if (auto line = server_->WaitForLine("ACCEPT", 10s)) {
      port_ = std::stoi(line->substr(line->rfind(':') + 1));
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::filesystem::remove_all(folder_);
  }
  void SetUp() override { ASSERT_NE(port_, 0) << "the OpenSSL test server did not start"; }

  static TransportEvent Open(const std::string& host, bool trustTestCertificate) {
    TransportOptions options;
    // Shorter than the 10 s wait below, so a connection timeout can still arrive as a close.
    options.connectTimeout = 5s;
    if (trustTestCertificate) options.extraCertificateAuthorities = (folder_ / "cert.pem").string();
    Events events;
    {
      std::unique_ptr<Transport> transport = MakeWebSocketTransport(options);
      transport->Open("wss://" + host + ":" + std::to_string(port_) + "/v1", events.Sink());
      if (std::optional<TransportEvent> closed = events.Closed(10s)) return *closed;
    }
    ADD_FAILURE() << "the link neither opened nor closed";
    return {};
  }

  static inline std::filesystem::path folder_;
  static inline ChildProcess* server_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(TlsTest, AnUntrustedCertificateIsRefused) {
  const TransportEvent closed = Open("localhost", false);
  EXPECT_EQ(closed.reason, TransportEvent::Reason::TlsFailure) << closed.text;
}

TEST_F(TlsTest, ACertificateForAnotherNameIsRefused) {
  // The address reaches the same server and the certificate is trusted, but it names only
  // "localhost", so the host name check is what must fail.
  const TransportEvent closed = Open("127.0.0.1", true);
  EXPECT_EQ(closed.reason, TransportEvent::Reason::TlsFailure) << closed.text;
}

TEST_F(TlsTest, ATrustedCertificateForTheHostGetsPastTls) {
  const TransportEvent closed = Open("localhost", true);
  EXPECT_EQ(closed.reason, TransportEvent::Reason::Unreachable) << closed.text;
  // Unreachable is also the reason when nobody listens, so the text is needed to show that the
  // link got as far as the handshake.
  EXPECT_NE(closed.text.find("WebSocket handshake"), std::string::npos) << closed.text;
}

TEST(WebSocketTransportTest, AnAddressNobodyListensOnIsUnreachable) {
  Events events;
  {
    std::unique_ptr<Transport> transport = MakeWebSocketTransport();
    transport->Open("ws://127.0.0.1:1/v1", events.Sink());
    const std::optional<TransportEvent> closed = events.Closed(10s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->reason, TransportEvent::Reason::Unreachable) << closed->text;
  }
  // A separate queue, so the first link's close cannot answer for this one. Port 99999 is above
  // the highest possible, 65535.
  Events bad;
  std::unique_ptr<Transport> transport = MakeWebSocketTransport();
  transport->Open("ws://127.0.0.1:99999/v1", bad.Sink());
  const std::optional<TransportEvent> closed = bad.Closed(10s);
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->text.find("bad address"), std::string::npos) << closed->text;
}

}  // namespace
}  // namespace truco::runtime::net
