// The tournament backend's service: every command of the game's REST client, the payment page,
// the round clock and the administrator's verbs, over the storage interface of Database.h.
// No network code here: HttpServer hands requests in and writes the answers out, so tests call
// Handle directly.
//
// Sections of Backend.cpp: helpers; accounts; tournaments (enrolment, search, games, states,
// rounds); fees; administration.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "servers/backend/Database.h"

namespace truco::backend {

struct BackendOptions {
  // Base of the links the backend hands out (the payment page), e.g. "https://host:8443".
  std::string publicBaseUrl = "http://127.0.0.1:8080";
  // Key of the payment links' HMAC; must be set (at least 32 bytes).
  std::string paymentSecret;
  // libsodium's minimum argon2id cost instead of the interactive limits: for tests only.
  bool cheapPasswordHashing = false;
  int64_t activationCodeSeconds = 15 * 60;
  int32_t activationCodeTries = 5;
  int64_t sessionSeconds = 7 * 24 * 3600;
  int64_t paymentLinkSeconds = 60 * 60;
  // Login failures counted over this window; past a limit the login is refused unread.
  int64_t throttleWindowSeconds = 15 * 60;
  int32_t failuresPerAddress = 5;
  int32_t failuresPerClient = 20;
  // Activation mails per address, and from one client, within the throttle window.
  int32_t codesPerAddress = 5;
  int32_t codesPerClient = 20;
  // The reverse proxy in front (its address as the listener sees it): for its requests the
  // client is the last address of X-Forwarded-For, so throttling counts real clients. Empty:
  // no proxy; the header is then ignored.
  std::string trustedProxy;
  // A round in which some player's rival did not show up stays open this long after its end
  // (at most a round's length) for that player's trivia, then is settled.
  int64_t noShowTriviaSeconds = 60 * 60;
  // Seconds since 1970 (UTC); tests put a manual clock here.
  std::function<int64_t()> clock;
  // Diagnostic lines (never a password, a code or a token); stderr by default.
  std::function<void(const std::string&)> log;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query, as received
  std::string body;
  std::string authorization;  // the Authorization header
  std::string contentType;
  std::string client;        // the peer's address
  std::string forwardedFor;  // the X-Forwarded-For header, read only from a trusted proxy
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A tournament as the administrator creates it. Dates are seconds since 1970 (UTC).
struct TournamentSettings {
  std::string name;
  std::string description;
  std::string prize;
  int32_t maxPlayers = 8;
  double registrationCost = 0;
  bool flor = false;
  double pointsPerGame = 30;
  int64_t registrationStart = 0;
  int64_t registrationEnd = 0;
  int64_t startDate = 0;
  int64_t roundSeconds = 24 * 3600;
};

class Backend {
 public:
  // `connect` opens one more connection to the same storage; the first one applies the
  // migrations.
  Backend(std::function<std::unique_ptr<Database>()> connect, BackendOptions options);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Any thread; each call borrows its own connection.
  HttpResponse Handle(const HttpRequest& request);

  // The round clock: starts the tournaments whose start date came and ends the rounds whose
  // time ran out. Returns how many tournaments moved.
  int Tick();

  // Administration (the `admin` verbs). Each returns lines for the terminal, or throws
  // std::runtime_error with a Spanish message.
  int32_t CreateTournament(const TournamentSettings& settings);
  std::vector<std::string> ListTournaments();
  std::vector<std::string> ListUsers();
  std::vector<std::string> Advance(int32_t tournamentId);
  std::vector<std::string> Outbox(bool pendingOnly);
  void MakeAdmin(const std::string& email);

  // The outbox, for the mailer: unsent mails, oldest first.
  struct Mail {
    int64_t id = 0;
    std::string recipient;
    std::string subject;
    std::string body;
  };
  std::vector<Mail> PendingMail(int limit);
  void MarkMailSent(int64_t id);
  void MarkMailFailed(int64_t id, const std::string& error);

  int64_t Now() const;

  // What one request knows (defined in Backend.cpp).
  struct Context;

 private:
  class Pool;
  class Connection;

  HttpResponse GetUrl(Context& ctx, const std::string& body);
  std::string ClientOf(const HttpRequest& request) const;
  HttpResponse HandleApi(const HttpRequest& request, const std::string& route);
  HttpResponse HandlePaymentPage(const HttpRequest& request);
  void Log(const std::string& line) const;

  std::unique_ptr<Pool> pool_;
  BackendOptions options_;
};

// Percent-decodes one path segment or form value ('+' is a blank only in forms).
std::string PercentDecode(std::string_view text, bool form);

}  // namespace truco::backend
