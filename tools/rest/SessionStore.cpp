/*
 * Decides which session store a new executor gets, and checks tokens. The calling thread's scoped
 * override wins over the process-wide store. Overrides nest: each one remembers the one before it
 * and puts it back, so they must end in reverse order of creation, on the thread that made them.
 */
#include "tools/rest/SessionStore.h"

#include <utility>

namespace Tools::REST::Commands {

namespace {

class MemorySessionStore final : public SessionStore {
 public:
  std::optional<std::string> Load() override { return token_; }
  void Store(const std::string& token) override { token_ = token; }
  void Erase() override { token_.reset(); }

 private:
  std::optional<std::string> token_;
};

std::shared_ptr<SessionStore>& Current() {
  // Made on first use, so it is ready whatever the order of static initialisation.
  static std::shared_ptr<SessionStore> store = std::make_shared<MemorySessionStore>();
  return store;
}

thread_local std::shared_ptr<SessionStore>* scoped = nullptr;

}  // namespace

std::shared_ptr<SessionStore> CurrentSessionStore() {
  return scoped != nullptr ? *scoped : Current();
}

std::shared_ptr<SessionStore> MakeMemorySessionStore() {
  return std::make_shared<MemorySessionStore>();
}

ScopedSessionStore::ScopedSessionStore(std::shared_ptr<SessionStore> store)
    : store_(std::move(store)), previous_(scoped) {
  scoped = &store_;
}

ScopedSessionStore::~ScopedSessionStore() {
  scoped = previous_;
}

void SetSessionStore(std::shared_ptr<SessionStore> store) {
  // Changes the process-wide store only; a scoped override in force still wins.
  Current() = store ? std::move(store) : std::make_shared<MemorySessionStore>();
}

bool IsWellFormedSessionToken(std::string_view token) {
  if (token.empty() || token.size() > 128) return false;
  for (char c : token) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace Tools::REST::Commands
