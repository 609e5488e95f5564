// The backend session: a successful Login answers a token in the header "X-Truco-Session", and
// every later command carries it as "Authorization: Bearer TOKEN". The executor keeps it
// through a SessionStore: in memory for the run unless the program plugs in a lasting one
// (CredentialSessionStore keeps it in the protected credential store). Main thread only.
//
// Only a token made of base64url characters (at most 128) is ever stored or sent, so an answer
// cannot smuggle header lines into the next request. Nothing here writes a token to the log.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Tools::REST::Commands {

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::optional<std::string> Load() = 0;
  virtual void Store(const std::string& token) = 0;
  virtual void Erase() = 0;
};

// The store executors use (never null: an in-memory one until another is set). Setting
// nullptr puts a fresh in-memory store back. An executor keeps the store that was current when
// it was made, so its answers and later requests stay with the same session.
std::shared_ptr<SessionStore> CurrentSessionStore();
void SetSessionStore(std::shared_ptr<SessionStore> store);
std::shared_ptr<SessionStore> MakeMemorySessionStore();

// While it lives, CurrentSessionStore on the calling thread is `store` (several players in
// one process, as tests run them).
class ScopedSessionStore {
 public:
  explicit ScopedSessionStore(std::shared_ptr<SessionStore> store);
  ~ScopedSessionStore();
  ScopedSessionStore(const ScopedSessionStore&) = delete;
  ScopedSessionStore& operator=(const ScopedSessionStore&) = delete;

 private:
  std::shared_ptr<SessionStore> store_;
  std::shared_ptr<SessionStore>* previous_;
};

// The header that brings a token, and the check applied to it.
inline constexpr std::string_view kSessionHeader = "X-Truco-Session";
bool IsWellFormedSessionToken(std::string_view token);

}  // namespace Tools::REST::Commands
