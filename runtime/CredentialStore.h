// The protected credential store (the account password). Never the plain settings.
//
// Where a Secret Service runs (a desktop keyring), secrets go there through libsecret, under
// the schema "ar.truco.Credential" with the attribute "key". Otherwise they go to the file
// "credentials.json" in the data folder, created readable and writable by the user only
// (mode 0600) and replaced atomically on every change; a symbolic link in its place is never
// followed, and a file left readable by others is narrowed to 0600 when read. Which of the two is
// used is decided on first use and kept for the run.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace truco::runtime {

class CredentialStore {
 public:
  enum class Backend { Automatic, SecretService, File };
  CredentialStore(std::filesystem::path dataFolder, Backend backend = Backend::Automatic);

  bool Store(const std::string& key, const std::string& secret);
  std::optional<std::string> Load(const std::string& key);
  bool Erase(const std::string& key);

  // The backend in use (Automatic until the first operation decides).
  Backend backend() const { return backend_; }
  std::filesystem::path filePath() const { return dataFolder_ / "credentials.json"; }

 private:
  void Decide();
  nlohmann::json ReadFile();
  bool StoreFile(const std::string& key, const std::optional<std::string>& secret);
  std::filesystem::path dataFolder_;
  Backend backend_;
  bool linkReported_ = false;
  bool modeReported_ = false;
};

}  // namespace truco::runtime
