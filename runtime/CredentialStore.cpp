/*
 * Keeps named secrets in one of two backends, the desktop keyring through libsecret or a JSON file
 * in the data folder. Store, Load and Erase first call Decide, which settles an Automatic backend
 * once, and then branch on the result. On the file side, StoreFile reads the whole document,
 * changes one key and swaps in a new file by rename, while Load just looks the key up in what
 * ReadFile returns. ReadFile turns a missing or unusable file into an empty object, so its callers
 * need no error path of their own.
 */
#include "runtime/CredentialStore.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "runtime/Platform.h"

namespace truco::runtime {

namespace {
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema made;
    // Zeroing also ends the attribute list: libsecret reads attributes until one has a null name,
    // here attributes[1].
    std::memset(&made, 0, sizeof made);
    made.name = "ar.truco.Credential";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0].name = "key";
    made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return made;
  }();
  return &schema;
}

// A session bus is where a Secret Service would answer; without one libsecret can only fail
// (or, with a display, wait seconds to start a bus).
bool SessionBusLikely() {
  // A variable that is set but empty counts as unset, and the socket test below decides.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || *runtimeDir == '\0') return false;
  // The error_code overload makes a failed check read as false instead of throwing.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(runtimeDir) / "bus", error);
}

}  // namespace

// No disk or bus access happens here. Passing SecretService or File skips the probe in Decide for
// good.
CredentialStore::CredentialStore(std::filesystem::path dataFolder, Backend backend)
    : dataFolder_(std::move(dataFolder)), backend_(backend) {}

// The file is opened without following a symbolic link: a link put in its place (to another
// file's secrets) is never read, and the next store replaces the link by a fresh file. A file
// others may read is narrowed to 0600 when found.
nlohmann::json CredentialStore::ReadFile() {
  const std::filesystem::path path = filePath();
  // O_NONBLOCK keeps the open from hanging when a named pipe sits at this path; the type check
  // below then turns it away.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    // ELOOP is how O_NOFOLLOW reports a link. Other failures stay silent, because a missing file
    // is normal before the first store.
    if (errno == ELOOP && !linkReported_) {
      log::Line("Runtime: el archivo de claves ", path.string(),
                " es un enlace simbólico; no se sigue y se empieza un archivo nuevo");
      linkReported_ = true;
    }
    return nlohmann::json::object();
  }
  struct stat info {};
  // The check runs on the open descriptor, not the path, so it describes the very file that is
  // read afterwards.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    if (!linkReported_) {
      log::Line("Runtime: el archivo de claves ", path.string(),
                " no es un archivo común; se empieza un archivo nuevo");
      linkReported_ = true;
    }
    return nlohmann::json::object();
  }
  // 077 masks the group and other bits: 0644 leaves 044 and is narrowed, 0600 leaves 0 and passes.
  if ((info.st_mode & 077) != 0) {
    const bool narrowed = ::fchmod(descriptor, 0600) == 0;
    if (!modeReported_) {
      log::Line("Runtime: el archivo de claves ", path.string(),
                narrowed ? " podían leerlo otros usuarios; ahora solo lo lee su dueño"
                         : " pueden leerlo otros usuarios y no se pudo cambiar");
      modeReported_ = true;
    }
  }
  std::string content;
  char buffer[4096];
  ssize_t got = 0;
  // A secrets file is a few hundred bytes; past a mebibyte it is not ours.
  while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0 && content.size() < (1u << 20)) {
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(descriptor);
  // With exceptions off, bad JSON comes back as a discarded value. An empty file takes that path
  // too, and so does one cut short by the size limit in mid-document.
  nlohmann::json document = nlohmann::json::parse(content, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    log::Line("Runtime: el archivo de claves ", path.string(), " está dañado; se ignora");
    return nlohmann::json::object();
  }
  return document;
}

// File is set before anything is tried, so a missing bus or a failed probe simply leaves it in
// place. Later calls return at once because the backend is no longer Automatic.
void CredentialStore::Decide() {
  if (backend_ != Backend::Automatic) return;
  backend_ = Backend::File;
  if (!SessionBusLikely()) return;
  GError* error = nullptr;
  // A lookup that finds nothing returns null with no error, so what shows a working service is the
  // absence of an error, not a result. The attribute pairs must end in a null pointer of pointer
  // type, hence the cast in a variadic call.
  gchar* probe = secret_password_lookup_sync(Schema(), nullptr, &error, "key", "truco-probe",
                                             static_cast<const char*>(nullptr));
  if (probe != nullptr) secret_password_free(probe);
  if (error == nullptr) {
    backend_ = Backend::SecretService;
  } else {
    g_error_free(error);
  }
}

// A keyring failure returns false and does not fall back to the file, so a secret stays in the
// backend chosen for the run.
bool CredentialStore::Store(const std::string& key, const std::string& secret) {
  Decide();
  if (backend_ == Backend::SecretService) {
    GError* error = nullptr;
    const std::string label = "Truco: " + key;
    const gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error, "key",
        key.c_str(), static_cast<const char*>(nullptr));
    if (error != nullptr) {
      log::Line("Runtime: el llavero no guardó la clave: ", error->message);
      g_error_free(error);
      return false;
    }
    return stored != 0;
  }
  return StoreFile(key, secret);
}

// An empty optional means either no such key or a failed read; a stored empty string comes back as
// an empty string.
std::optional<std::string> CredentialStore::Load(const std::string& key) {
  Decide();
  if (backend_ == Backend::SecretService) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "key", key.c_str(),
                                                static_cast<const char*>(nullptr));
    if (error != nullptr) {
      log::Line("Runtime: el llavero no respondió: ", error->message);
      g_error_free(error);
      return std::nullopt;
    }
    if (secret == nullptr) return std::nullopt;
    std::string result(secret);
    // The secret belongs to libsecret's allocator and is copied out first, then released with its
    // matching call.
    secret_password_free(secret);
    return result;
  }
  const nlohmann::json document = ReadFile();
  auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Erasing a key that does not exist succeeds in both backends: the keyring's "nothing removed"
// result is not an error, and the file is rewritten without the key.
bool CredentialStore::Erase(const std::string& key) {
  Decide();
  if (backend_ == Backend::SecretService) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "key", key.c_str(),
                               static_cast<const char*>(nullptr));
    if (error != nullptr) {
      g_error_free(error);
      return false;
    }
    return true;
  }
  return StoreFile(key, std::nullopt);
}

// An empty optional removes the key. Other keys survive because the whole document is read,
// changed and written back.
bool CredentialStore::StoreFile(const std::string& key, const std::optional<std::string>& secret) {
  std::error_code error;
  CreatePrivateFolder(dataFolder_);
  nlohmann::json document = ReadFile();
  if (secret) {
    document[key] = *secret;
  } else {
    document.erase(key);
  }
  // dump throws on strings that are not valid UTF-8, so key and secret must be UTF-8. It runs
  // before the disk files are touched.
  const std::string content = document.dump();
  const std::filesystem::path temporary = filePath().string() + ".tmp";
  // A leftover from an interrupted store would make the O_EXCL open below fail.
  std::filesystem::remove(temporary, error);
  // Created 0600 from the start: the secret is never readable by others, not even briefly.
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    log::Line("Runtime: no se pudo escribir el archivo de claves ", temporary.string());
    return false;
  }
  // write may accept fewer bytes than asked, so the loop resumes at the offset reached.
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t step = ::write(descriptor, content.data() + written, content.size() - written);
    if (step <= 0) break;
    written += static_cast<size_t>(step);
  }
  // The data must be on disk before the rename, or a crash could leave the final name pointing at
  // an incomplete file.
  const bool complete = written == content.size() && ::fsync(descriptor) == 0;
  ::close(descriptor);
  if (!complete) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  // Both names share a folder, so the rename replaces the old file in one step and readers see
  // either the old or the new document. It also resets error, so the result of the earlier remove
  // does not leak into the return value.
  std::filesystem::rename(temporary, filePath(), error);
  return !error;
}

}  // namespace truco::runtime
