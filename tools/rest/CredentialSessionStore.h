// The backend session kept in the runtime's protected credential store (the keyring, or the
// user-only file), under the key "backendSession", so it lasts from one run to the next.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/CredentialStore.h"
#include "tools/rest/SessionStore.h"

namespace Tools::REST::Commands {

class CredentialSessionStore final : public SessionStore {
 public:
  static constexpr const char* kKey = "backendSession";

  // `credentials` must outlive the store.
  explicit CredentialSessionStore(truco::runtime::CredentialStore& credentials)
      : credentials_(credentials) {}

  std::optional<std::string> Load() override;
  void Store(const std::string& token) override;
  void Erase() override;

 private:
  truco::runtime::CredentialStore& credentials_;
  std::optional<std::string> cached_;
  bool loaded_ = false;
};

}  // namespace Tools::REST::Commands
