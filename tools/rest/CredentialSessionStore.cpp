/*
 * Keeps a copy of the session token in front of the credential store, so repeated loads skip the
 * store, even when it held no token.
 */
#include "tools/rest/CredentialSessionStore.h"

namespace Tools::REST::Commands {

std::optional<std::string> CredentialSessionStore::Load() {
  if (!loaded_) {
    cached_ = credentials_.Load(kKey);
    loaded_ = true;
  }
  return cached_;
}

void CredentialSessionStore::Store(const std::string& token) {
  // Before a first load, cached_ says nothing about the stored token, so the write goes through.
  if (loaded_ && cached_ == token) return;
  credentials_.Store(kKey, token);
  cached_ = token;
  loaded_ = true;
}

void CredentialSessionStore::Erase() {
  credentials_.Erase(kKey);
  cached_.reset();
  loaded_ = true;
}

}  // namespace Tools::REST::Commands
