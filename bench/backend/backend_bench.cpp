// The backend's benchmark tool (bench/backend/run drives it):
//
//   backend_bench seed (--sqlite FILE | --postgres URL)
//       10,000 users, 100 tournaments open for enrolment, each user enrolled in two of them,
//       and sessions for the first 1,000 users (token "bench-token-ID"; also kept as SHA-256
//       in node_sessions for the peer server).
//   backend_bench load --port PORT --request list|states [--seconds S] [--connections N]
//       keep-alive connections in a closed loop against 127.0.0.1:PORT; prints requests/s,
//       p50 and p99 latency as one line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "servers/backend/Backend.h"
#include "servers/backend/Security.h"

namespace {

using namespace truco::backend;
using Clock = std::chrono::steady_clock;

constexpr int kUsers = 10'000;
constexpr int kTournaments = 100;
// Load asks only for users 1 to this number, since they alone have tokens. It has to stay at or
// below kUsers.
constexpr int kSessionUsers = 1'000;

// Seed and Load both build addresses here, so the requests name users that exist.
std::string Email(int id) {
  return "jugador" + std::to_string(id) + "@example.com";
}

// The buffer holds two hex digits for each digest byte and the closing NUL: 32 bytes need 65
// characters.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// Fills an empty database. Entries and sessions refer to users as 1 to kUsers without reading the
// ids back, so the inserts have to receive exactly those ids. Users, entries and sessions are
// written directly through `db`; tournaments go through the backend.
int Seed(const std::string& kind, const std::string& where) {
  auto connect = [&]() -> std::unique_ptr<Database> {
    return kind == "--postgres" ? OpenPostgres(where) : OpenSqlite(where);
  };
  BackendOptions options;
  options.paymentSecret = std::string(40, 'b');
  options.cheapPasswordHashing = true;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Backend backend(connect, options);
  auto database = connect();
  Database& db = *database;
  // Hashed once and shared by every user, which saves 9,999 password hashes.
  const std::string hash = security::HashPassword("clave-de-prueba", true);
  // One transaction for all the rows avoids a commit for each insert.
  db.Begin();
  for (int i = 1; i <= kUsers; ++i) {
    db.Query(
        "INSERT INTO users (email, password_hash, name, nick, province, city, created_at) VALUES "
        "($1, $2, $3, $4, 'Córdoba', 'Río Cuarto', $5)",
        {Email(i), hash, "Apellido" + std::to_string(i) + ", Nombre", "Nick" + std::to_string(i),
         now});
  }
  // Committed before the tournaments are created: the backend was handed `connect` to open
  // connections of its own, and SQLite allows one writer at a time.
  db.Commit();
  std::vector<int32_t> tournaments;
  for (int t = 1; t <= kTournaments; ++t) {
    TournamentSettings settings;
    settings.name = "Torneo " + std::to_string(t);
    settings.description = "Torneo de prueba número " + std::to_string(t);
    settings.prize = "Un juego de naipes";
    settings.maxPlayers = 512;
    // Odd tournaments cost 150 and even ones are free; every third has flor. Number 3 has both a
    // cost and flor, number 6 is free with flor.
    settings.registrationCost = t % 2 ? 150 : 0;
    settings.flor = t % 3 == 0;
    settings.registrationStart = now - 3600;
    settings.registrationEnd = now + 30 * 86400;
    settings.startDate = now + 30 * 86400;
    tournaments.push_back(backend.CreateTournament(settings));
  }
  db.Query(
      "CREATE TABLE IF NOT EXISTS node_sessions (token_hash TEXT PRIMARY KEY, user_id BIGINT)");
  db.Begin();
  for (int i = 1; i <= kUsers; ++i) {
    // Two indexes into `tournaments`: user 1 gets 1 and 10, user 100 gets 0 and 3. They never
    // coincide, because they differ by 6i + 3, which is odd and so no multiple of 100. Each
    // formula spreads the users evenly, giving every tournament 200 entries, under its limit of
    // 512.
    for (int k : {i % kTournaments, (i * 7 + 3) % kTournaments}) {
      db.Query(
          "INSERT INTO entries (tournament_id, user_id, state) VALUES ($1, $2, 1) ON CONFLICT "
          "DO NOTHING",
          {int64_t{tournaments[static_cast<size_t>(k)]}, int64_t{i}});
    }
  }
  // The entries were inserted without the backend, so the stored count is brought into line with
  // them here.
  db.Query(
      "UPDATE tournaments SET player_count = (SELECT COUNT(*) FROM entries e WHERE "
      "e.tournament_id = tournaments.id)");
  // Load rebuilds the same token text from the user number; the tables hold only hashes of it. The
  // rows in `sessions` expire a day after seeding.
  for (int i = 1; i <= kSessionUsers; ++i) {
    const std::string token = "bench-token-" + std::to_string(i);
    db.Query("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES ($1, $2, $3)",
             {security::TokenHash(token), int64_t{i}, now + 86400});
    db.Query("INSERT INTO node_sessions (token_hash, user_id) VALUES ($1, $2)",
             {Sha256Hex(token), int64_t{i}});
  }
  db.Commit();
  std::cout << "seeded " << kUsers << " users, " << kTournaments << " tournaments\n";
  return 0;
}

// One keep-alive connection that sends a request and reads the whole answer.
class Connection {
 public:
  // A failed connect doesn't throw; it leaves ok_ false and the first Exchange reports it.
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }

  // False when the connection failed or the answer was not a 200 with a body.
  bool Exchange(const std::string& request) {
    // A failure is final: ok_ is never set back to true, so later calls return here.
    if (!ok_) return false;
    size_t sent = 0;
    while (sent < request.size()) {
      // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the peer into an error return instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return ok_ = false;
      sent += static_cast<size_t>(n);
    }
    buffer_.clear();
    size_t headerEnd = std::string::npos;
    size_t length = 0;
    char chunk[65536];
    for (;;) {
      if (headerEnd == std::string::npos) {
        headerEnd = buffer_.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          std::string head = buffer_.substr(0, headerEnd);
          // Header names may come in any case, so the head is lowered before the search.
          for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          const size_t at = head.find("content-length:");
          // The status code starts at offset 9, right after "http/1.1 ".
          if (at == std::string::npos || head.compare(9, 3, "200") != 0) return ok_ = false;
          // 15 is the length of "content-length:"; stoul skips the space that follows.
          length = std::stoul(head.substr(at + 15));
        }
      }
      // The 4 is the blank line's "\r\n\r\n". With headers ending at 120 and a body of 500, the
      // answer is whole at 624 bytes.
      if (headerEnd != std::string::npos && buffer_.size() >= headerEnd + 4 + length) {
        buffer_.erase(0, headerEnd + 4 + length);
        return true;
      }
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return ok_ = false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buffer_;
};

// Each thread owns one connection and sends its next request only after the last answer, so the
// load adapts to the server's speed. Returns 1 if a connection failed or nothing was answered.
int Load(int port, const std::string& kind, double seconds, int connections) {
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0};
  // Sized before the threads start: each writes only its own vector, so no lock is needed, and the
  // references to them stay valid.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      Connection connection(port);
      auto& mine = latencies[static_cast<size_t>(c)];
      // Threads interleave the users: with 8 connections, thread 0 asks for 1, 9, 17 and so on,
      // thread 1 for 2, 10, 18, wrapping after kSessionUsers.
      for (int i = c; !stop.load(std::memory_order_relaxed); i += connections) {
        const int user = 1 + i % kSessionUsers;
        const std::string request =
            kind == "list"
                ? "GET /truco/api/Services/GetAvailableTournaments/" + Email(user) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n"
                : "GET /truco/api/Services/GetPlayerStates/" + Email(user) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\nAuthorization: "
                      "Bearer bench-token-" +
                      std::to_string(user) + "\r\n\r\n";
        const auto before = Clock::now();
        if (!connection.Exchange(request)) {
          // A failed connection ends its thread, so this counts connections, not requests; the
          // others carry on.
          ++failures;
          return;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  // Measured after the joins, because requests under way when `stop` is set still finish and are
  // counted.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  // Has to come before the percentiles, where size() - 1 would wrap around on an empty vector.
  if (all.empty()) {
    std::cout << kind << ": no answers (" << failures << " failed connections)\n";
    return 1;
  }
  std::sort(all.begin(), all.end());
  auto percentile = [&](double p) {
    // With 1,000 sorted answers p99 reads index 990; the min keeps the index inside the vector.
    return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))];
  };
  std::printf("%-7s %10.0f req/s   p50 %7.2f ms   p99 %7.2f ms   (%zu requests, %ld failed)\n",
              kind.c_str(), static_cast<double>(all.size()) / elapsed, percentile(0.50),
              percentile(0.99), all.size(), failures.load());
  return failures.load() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // sodium_init returns 1 when it was already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return 1;
  try {
    if (args.size() == 3 && args[0] == "seed") return Seed(args[1], args[2]);
    if (!args.empty() && args[0] == "load") {
      // 0 marks a missing --port: it fails the range check below and the usage is printed with
      // exit code 2. A value that isn't a number makes stoi or stod throw, which ends in exit code
      // 1.
      int port = 0;
      int connections = 8;
      double seconds = 5;
      std::string kind = "list";
      for (size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--port") port = std::stoi(args[i + 1]);
        if (args[i] == "--request") kind = args[i + 1];
        if (args[i] == "--seconds") seconds = std::stod(args[i + 1]);
        if (args[i] == "--connections") connections = std::stoi(args[i + 1]);
      }
      if (port > 0 && (kind == "list" || kind == "states") && seconds > 0 && seconds <= 120 &&
          connections > 0 && connections <= 256) {
        return Load(port, kind, seconds, connections);
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "backend_bench: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "uso: backend_bench seed (--sqlite ARCHIVO | --postgres URL)\n"
               "     backend_bench load --port PUERTO --request list|states [--seconds S] "
               "[--connections N]\n";
  return 2;
}
