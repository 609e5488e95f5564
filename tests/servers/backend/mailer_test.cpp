// The outbox goes out over SMTP: a small SMTP sink on a loopback port takes the mails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "servers/backend/Mailer.h"
#include "tests/servers/backend/BackendHarness.h"

namespace truco::backend::testing {
namespace {

// Answers the SMTP dialogue of each connection and keeps every envelope and message.
class SmtpSink {
 public:
  // Port 0, left by the zeroed address, lets the kernel pick a free port, which getsockname then
  // reads back. Listening starts before the thread does, so a client may connect as soon as the
  // constructor returns and wait in the backlog.
  SmtpSink() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down wakes the blocked accept, which then fails and ends Serve. The join
  // must come before the members go, since the thread uses them.
  ~SmtpSink() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  // The relay's client may return before this side has closed the conversation, so wait (with
  // a deadline) until `atLeast` conversations are complete.
  std::vector<std::string> Transcripts(size_t atLeast) {
    std::unique_lock lock(mutex_);
    // After the deadline the transcripts gathered so far are returned, so the caller has to check
    // how many it got.
    completed_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return transcripts_.size() >= atLeast; });
    return transcripts_;
  }

 private:
  // Serves one connection at a time. A transcript is published only after its conversation has
  // ended, so Transcripts hands out no half-finished one.
  void Serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string transcript;
      // TCP may cut a line anywhere, so bytes wait here until their CRLF arrives: "QU" and then
      // "IT\r\n" still make one QUIT.
      std::string pending;
      // Inside a message a line that starts with QUIT or DATA is text, not a command; a lone dot
      // ends that state.
      bool inData = false;
      auto say = [&](const char* line) {
        (void)!::send(fd, line, std::strlen(line), MSG_NOSIGNAL);
      };
      say("220 sink\r\n");
      char buffer[4096];
      ssize_t got = 0;
      bool done = false;
      while (!done && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        pending.append(buffer, static_cast<size_t>(got));
        size_t end = 0;
        while ((end = pending.find("\r\n")) != std::string::npos) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 2);
          // CRLF becomes a plain newline, which is why the test can look for a header at the start
          // of a line with "\nBcc:".
          transcript += line + "\n";
          if (inData) {
            if (line == ".") {
              inData = false;
              say("250 ok\r\n");
            }
          } else if (line.rfind("DATA", 0) == 0) {
            inData = true;
            say("354 go\r\n");
          } else if (line.rfind("QUIT", 0) == 0) {
            say("221 bye\r\n");
            // The break leaves just the line loop; this flag also stops the receiving loop.
            done = true;
            break;
          } else {
            say("250 ok\r\n");
          }
        }
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      transcripts_.push_back(transcript);
      completed_.notify_all();
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable completed_;
  std::vector<std::string> transcripts_;
};

TEST(Mailer, TheOutboxGoesToTheRelayOnceAndIsMarkedSent) {
  BackendHarness h;
  h.Send(Services::Commands::SendCodeCommand("ana@example.com", ""));
  h.Send(Services::Commands::SendCodeCommand("beto@example.com", ""));
  const std::string code = h.MailedCode("ana@example.com");
  SmtpSink sink;
  SmtpOptions options;
  options.url = "smtp://127.0.0.1:" + std::to_string(sink.port());
  options.from = "torneos@example.com\r\nBcc: intruso@example.com";  // a header cannot be added
  // The result counts the mails handed over. The relay sees one conversation for each, in the
  // order they were queued, so index 0 below is ana's and index 1 is beto's.
  EXPECT_EQ(SendPendingMail(*h.backend, options), 2);
  EXPECT_TRUE(h.backend->Outbox(true).empty());
  EXPECT_EQ(SendPendingMail(*h.backend, options), 0);  // sent once
  const auto transcripts = sink.Transcripts(2);
  ASSERT_EQ(transcripts.size(), 2u);
  EXPECT_NE(transcripts[0].find("RCPT TO:<ana@example.com>"), std::string::npos) << transcripts[0];
  EXPECT_NE(transcripts[0].find("To: <ana@example.com>"), std::string::npos);
  EXPECT_NE(transcripts[0].find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(transcripts[0].find(code), std::string::npos);
  EXPECT_EQ(transcripts[0].find("\nBcc:"), std::string::npos);
  EXPECT_NE(transcripts[1].find("RCPT TO:<beto@example.com>"), std::string::npos);
}

// A failed delivery counts as 0 and must not mark the mail: Outbox(true), empty after the
// successful send above, still holds it here.
TEST(Mailer, AnUnreachableRelayLeavesTheMailPending) {
  BackendHarness h;
  h.Send(Services::Commands::SendCodeCommand("ana@example.com", ""));
  SmtpOptions options;
  options.url = "smtp://127.0.0.1:9";  // nothing listens there
  options.from = "torneos@example.com";
  EXPECT_EQ(SendPendingMail(*h.backend, options), 0);
  EXPECT_EQ(h.backend->Outbox(true).size(), 1u);
}

}  // namespace
}  // namespace truco::backend::testing
