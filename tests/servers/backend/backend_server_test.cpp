// The listener in process on several threads, with clients at once: every request is answered
// and the connections of the pool are not shared between threads (ThreadSanitizer runs this).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "servers/backend/HttpServer.h"
#include "tests/servers/backend/BackendHarness.h"

namespace truco::backend::testing {
namespace {

// One request on its own connection; the whole answer.
std::string Exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return answer;
}

TEST(BackendServer, ConcurrentClientsOnSeveralThreadsAreAllAnswered) {
  // Every client here is 127.0.0.1: no limit on codes per client for this test.
  BackendHarness h(false, [](BackendOptions& options) { options.codesPerClient = 1000; });
  TournamentSettings settings;
  settings.name = "Copa";
  settings.maxPlayers = 64;
  settings.registrationStart = kStart - 60;
  settings.registrationEnd = kStart + 3600;
  settings.startDate = kStart + 3600;
  h.backend->CreateTournament(settings);
  ServerOptions options;
  options.port = 0;
  options.threads = 4;
  HttpServer server(options,
                    [&](const HttpRequest& request) { return h.backend->Handle(request); });
  std::thread serving([&] { server.Run(); });
  const int port = server.Port();

  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 15; ++i) {
        const std::string email =
            "c" + std::to_string(c) + "-" + std::to_string(i) + "@example.com";
        // A write (a mailed code) and a read (the list), as the game would.
        const std::string body = R"({"UserEmail":")" + email + R"(","Code":""})";
        const std::string send =
            Exchange(port,
                     "POST /truco/api/Services/SendCode HTTP/1.1\r\nHost: x\r\n"
                     "Connection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
        const std::string list =
            Exchange(port, "GET /truco/api/Services/GetAvailableTournaments/" + email +
                               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        if (send.find("\"Value\":200") != std::string::npos &&
            list.find("\"Name\":\"Copa\"") != std::string::npos) {
          ++answered;
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  server.Stop();
  serving.join();
  EXPECT_EQ(answered.load(), 6 * 15);
  EXPECT_EQ(h.backend->Outbox(true).size(), 6u * 15u);
}

}  // namespace
}  // namespace truco::backend::testing
