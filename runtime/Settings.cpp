// Sections: opening and checking the file, reading what can be read, changes and their
// write-out, reads.
#include "runtime/Settings.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Log.h"

namespace truco::runtime {

namespace {

constexpr mode_t kPrivateFile = 0600;

// Result rows and the error text are dropped; callers that need the reason ask the connection
// before running anything else on it.
bool Execute(sqlite3* db, const char* statement) {
  return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opening and checking the file -----------------------------------------------------------

enum class Outcome { Sound, Damaged, Unwritable };

// Only SQLite's own verdict on the content makes a file damaged; every other failure (no
// space, read-only folder, permissions, I/O) leaves the file as it is.
Outcome Classify(sqlite3* db, int code) {
  // With a connection at hand its own extended code replaces the argument, which matters only when
  // there is no connection.
  if (db != nullptr) code = sqlite3_extended_errcode(db);
  // The low byte of an extended code is the primary one: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff = 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Outcome::Damaged
                                                               : Outcome::Unwritable;
}

// The file is made 0600 before SQLite first opens it: SQLite gives the -wal and -shm files the
// database file's permissions, whatever the umask. An older file with wider permissions is
// narrowed.
void MakePrivate(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the link's
  // target keeps its mode. A failure is not reported here; opening the database comes next and has
  // its own error path.
  const int descriptor =
      ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
  if (descriptor >= 0) {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0777) != kPrivateFile) {
      ::fchmod(descriptor, kPrivateFile);
    }
    ::close(descriptor);
  }
  // These exist only if an earlier connection left them behind. lstat does not follow links, so a
  // link fails the regular-file test and is skipped.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string part = file.string() + suffix;
    struct stat info {};
    if (::lstat(part.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0777) != kPrivateFile) {
      ::chmod(part.c_str(), kPrivateFile);
    }
  }
}

// Sets `code` to SQLITE_OK only when a row came back; a statement without rows leaves SQLITE_DONE,
// which callers treat as a failure. A NULL column gives an empty string. The text is copied before
// the finalize, which frees SQLite's buffer.
std::string FirstColumn(sqlite3* db, const char* statement, int& code) {
  sqlite3_stmt* prepared = nullptr;
  std::string result;
  code = sqlite3_prepare_v2(db, statement, -1, &prepared, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_step(prepared);
    if (code == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(prepared, 0);
      if (value != nullptr) result = reinterpret_cast<const char*>(value);
      code = SQLITE_OK;
    }
  }
  sqlite3_finalize(prepared);
  return result;
}

// Opens the store for writing and checks it. On anything but Sound, `db` is closed.
Outcome OpenChecked(const std::filesystem::path& file, sqlite3*& db, std::string& why) {
  db = nullptr;
  MakePrivate(file);
  // The message and the verdict are taken before the close, since both are read from the
  // connection. sqlite3_open_v2 can fail without giving a connection, and then the code alone
  // supplies the text.
  auto fail = [&](int code) {
    why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const Outcome outcome = Classify(db, code);
    sqlite3_close(db);
    db = nullptr;
    return outcome;
  };
  const int opened =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) return fail(opened);
  sqlite3_extended_result_codes(db, 1);
  // A lock held by another connection is waited on for up to two seconds before a statement fails
  // as busy.
  sqlite3_busy_timeout(db, 2000);
  // A write-protected file is opened read-only without an error.
  if (sqlite3_db_readonly(db, "main") == 1) {
    sqlite3_close(db);
    db = nullptr;
    why = "el archivo es de solo lectura";
    return Outcome::Unwritable;
  }
  // WAL: a commit is one append to the log, and a killed writer leaves the last commit intact.
  // synchronous=NORMAL keeps every commit across a killed process (not across a power cut).
  int code = SQLITE_OK;
  const std::string mode = FirstColumn(db, "PRAGMA journal_mode=WAL", code);
  if (code != SQLITE_OK) return fail(code);
  if (mode != "wal") {
    sqlite3_close(db);
    db = nullptr;
    why = "no se pudo pasar al modo WAL";
    return Outcome::Unwritable;
  }
  // `value` has no declared type, so integers and text are stored as they were bound. Reads depend
  // on this to tell the two kinds apart.
  if (!Execute(db, "PRAGMA synchronous=NORMAL") ||
      !Execute(db, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value)")) {
    return fail(sqlite3_errcode(db));
  }
  // Damage found by the check arrives as result rows, not as an error code, so there is nothing
  // for Classify to judge and Damaged is returned directly.
  const std::string check = FirstColumn(db, "PRAGMA quick_check", code);
  if (code != SQLITE_OK) return fail(code);
  if (check != "ok") {
    sqlite3_close(db);
    db = nullptr;
    why = "la comprobación de integridad falló";
    return Outcome::Damaged;
  }
  return Outcome::Sound;
}

// A path as an SQLite URI path: everything but the unreserved characters percent-encoded.
std::string UriPath(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char character : file.string()) {
    // Characters such as '?', '#' and '%' have a meaning in a URI and would change the path if
    // left as they are. A space, 0x20, becomes "%20": the high four bits pick '2' and the low four
    // pick '0'.
    const bool plain = (character >= 'a' && character <= 'z') ||
                       (character >= 'A' && character <= 'Z') ||
                       (character >= '0' && character <= '9') || character == '/' ||
                       character == '-' || character == '.' || character == '_' || character == '~';
    if (plain) {
      uri.push_back(static_cast<char>(character));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[character >> 4]);
      uri.push_back(kHex[character & 15]);
    }
  }
  return uri;
}

}  // namespace

// This is the one call that may move a damaged file aside. Its result is not needed: without a
// connection, reads and changes work from memory.
Settings::Settings(std::filesystem::path file) : file_(std::move(file)) {
  Open(true);
}

// Changes still held in memory get a last try at the file before the connection goes.
Settings::~Settings() {
  Flush();
  Close();
}

// Statements go first, because sqlite3_close refuses to close a connection that still has some.
// Finalizing null does nothing and the pointers are reset, so a second call is harmless.
void Settings::Close() {
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  sqlite3_finalize(delete_);
  select_ = upsert_ = delete_ = nullptr;
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

// Returns true only with `db_` and the three statements ready. The constructor passes true; Flush
// passes false, so a retry neither moves files nor logs an unusable file again.
bool Settings::Open(bool setAsideIfDamaged) {
  std::string why;
  sqlite3* db = nullptr;
  Outcome outcome = OpenChecked(file_, db, why);
  if (outcome == Outcome::Damaged && setAsideIfDamaged) {
    log::Line("Runtime: el archivo de ajustes ", file_.string(), " está dañado (", why,
              "); se guarda aparte como .damaged y se empieza con los valores por defecto");
    std::error_code error;
    // The companions move with the main file, since an old -wal left beside a new database could
    // be taken for its log. "x.db-wal" becomes "x.db-wal.damaged"; a part that cannot be renamed
    // is removed.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path part = file_.string() + suffix;
      if (std::filesystem::exists(part, error)) {
        std::filesystem::rename(part, file_.string() + suffix + ".damaged", error);
        if (error) std::filesystem::remove(part, error);
      }
    }
    outcome = OpenChecked(file_, db, why);
    // Whatever is still there is not read again: it was found damaged.
    if (outcome != Outcome::Sound) {
      log::Line("Runtime: no se pudo crear el archivo de ajustes ", file_.string(), " (", why,
                "); los cambios se guardan en memoria y se reintentará más tarde");
      failureReported_ = true;
      return false;
    }
  }
  if (outcome != Outcome::Sound) {
    if (!setAsideIfDamaged) return false;  // a retry: the first failure was already reported
    log::Line("Runtime: no se puede escribir el archivo de ajustes ", file_.string(), " (", why,
              "); se sigue con lo que se pudo leer y se reintentará guardar más tarde");
    failureReported_ = true;
    ReadWhatCan();
    return false;
  }
  // From here the object owns the connection, and Close releases it if a statement cannot be
  // prepared.
  db_ = db;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key = ?1", -1, &select_, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db_,
                         "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         -1, &upsert_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &delete_, nullptr) !=
          SQLITE_OK) {
    log::Line("Runtime: ajustes: ", sqlite3_errmsg(db_));
    Close();
    return false;
  }
  return true;
}

// Reading what can be read ----------------------------------------------------------------

// Every row into readCopy_: through the open connection when there is one, else read-only,
// and last as an immutable file (which needs no -shm, so it reads in a read-only folder).
void Settings::ReadWhatCan() {
  // Rows gather in a local map that replaces `readCopy_` only after the last row was reached, so a
  // read that breaks off midway leaves the earlier copy alone.
  auto readAll = [this](sqlite3* db) {
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &rows, nullptr) !=
        SQLITE_OK) {
      return false;
    }
    std::map<std::string, Value> read;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows)) == SQLITE_ROW) {
      const unsigned char* key = sqlite3_column_text(rows, 0);
      if (key == nullptr) continue;
      Value value;
      // The type is asked before the text, because sqlite3_column_text may convert the value and
      // the type is undefined after that.
      value.isNumber = sqlite3_column_type(rows, 1) == SQLITE_INTEGER;
      value.number = sqlite3_column_int64(rows, 1);
      if (const unsigned char* text = sqlite3_column_text(rows, 1)) {
        value.text.assign(reinterpret_cast<const char*>(text),
                          static_cast<size_t>(sqlite3_column_bytes(rows, 1)));
      }
      read[reinterpret_cast<const char*>(key)] = std::move(value);
    }
    sqlite3_finalize(rows);
    if (step != SQLITE_DONE) return false;
    readCopy_ = std::move(read);
    return true;
  };
  if (db_ != nullptr && readAll(db_)) return;
  std::error_code error;
  if (!std::filesystem::exists(file_, error)) return;
  // Plain read-only comes first because it can see commits still in the -wal file, which an
  // immutable open ignores.
  for (const bool immutable : {false, true}) {
    sqlite3* db = nullptr;
    const std::string name = immutable ? UriPath(file_) + "?immutable=1" : file_.string();
    const int flags = SQLITE_OPEN_READONLY | (immutable ? SQLITE_OPEN_URI : 0);
    const bool read =
        sqlite3_open_v2(name.c_str(), &db, flags, nullptr) == SQLITE_OK && readAll(db);
    // Needed after a failed open too, as SQLite usually hands back a connection even then; closing
    // null does nothing.
    sqlite3_close(db);
    if (read) return;
  }
}

// Changes and their write-out -------------------------------------------------------------

bool Settings::Change(const std::string& key, std::optional<Value> value) {
  // A newer change to a key replaces the waiting one, so only the last value is written. A
  // deletion is kept as an entry, because it has to hide the value still in the file.
  pending_[key] = std::move(value);
  return Flush();
}

// Writes the waiting changes in one transaction: either the whole set is committed and forgotten,
// or it is rolled back and stays in memory for the next try.
bool Settings::Flush() {
  if (!hasUnsavedChanges()) return true;
  if (db_ == nullptr && !Open(false)) return false;
  // IMMEDIATE takes the write lock at once, so a competing writer shows up here and not halfway
  // through the changes.
  bool written = Execute(db_, "BEGIN IMMEDIATE");
  // The clear runs before the loop: after DeleteAll and then SetInt("a", 1), the table ends up
  // holding just a = 1.
  if (written && clearPending_) written = Execute(db_, "DELETE FROM settings");
  for (auto change = pending_.begin(); written && change != pending_.end(); ++change) {
    const std::string& key = change->first;
    // The deletion has only ?1, so ?2 is bound just for a stored value.
    sqlite3_stmt* statement = change->second ? upsert_ : delete_;
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (const std::optional<Value>& value = change->second) {
      if (value->isNumber) {
        sqlite3_bind_int64(statement, 2, value->number);
      } else {
        sqlite3_bind_text(statement, 2, value->text.data(), static_cast<int>(value->text.size()),
                          SQLITE_TRANSIENT);
      }
    }
    written = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
  }
  if (written) written = Execute(db_, "COMMIT");
  if (!written) {
    // Copied before the ROLLBACK, which would replace the connection's error message.
    const std::string why = sqlite3_errmsg(db_);
    Execute(db_, "ROLLBACK");
    if (!failureReported_) {
      log::Line("Runtime: no se pudo guardar en el archivo de ajustes ", file_.string(), " (", why,
                "); los cambios se guardan en memoria y se reintentará más tarde");
      failureReported_ = true;
    }
    // From here on reads come from memory; the next change tries the file again.
    ReadWhatCan();
    // Closing comes after the reading, which tries this connection first. A null `db_` then sends
    // Get to `readCopy_` and makes the next Flush open the file again.
    Close();
    return false;
  }
  // Reached only after the COMMIT. Reads now go to the file, so the copy is dropped, and a later
  // failure is logged again.
  pending_.clear();
  clearPending_ = false;
  readCopy_.clear();
  failureReported_ = false;
  return true;
}

bool Settings::SetInt(const std::string& key, int32_t value) {
  Value stored;
  stored.isNumber = true;
  stored.number = value;
  return Change(key, std::move(stored));
}

bool Settings::SetString(const std::string& key, const std::string& value) {
  Value stored;
  stored.text = value;
  return Change(key, std::move(stored));
}

// Deleting a key that is not stored also succeeds, since a DELETE matching no row still completes.
bool Settings::DeleteKey(const std::string& key) {
  return Change(key, std::nullopt);
}

// Waiting changes are dropped because they came before the clear; left in place, Flush would write
// them after it and bring those keys back.
bool Settings::DeleteAll() {
  pending_.clear();
  readCopy_.clear();
  clearPending_ = true;
  return Flush();
}

// Reads -----------------------------------------------------------------------------------

std::optional<Settings::Value> Settings::Get(const std::string& key) const {
  // Newest source first: waiting changes, then a waiting clear, then the memory copy or the file.
  // A waiting deletion answers "absent" here and does not fall through to the old value.
  if (auto change = pending_.find(key); change != pending_.end()) return change->second;
  if (clearPending_) return std::nullopt;
  if (db_ == nullptr) {
    auto found = readCopy_.find(key);
    if (found == readCopy_.end()) return std::nullopt;
    return found->second;
  }
  sqlite3_reset(select_);
  sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<Value> result;
  if (sqlite3_step(select_) == SQLITE_ROW) {
    Value value;
    value.isNumber = sqlite3_column_type(select_, 0) == SQLITE_INTEGER;
    value.number = sqlite3_column_int64(select_, 0);
    if (const unsigned char* text = sqlite3_column_text(select_, 0)) {
      value.text.assign(reinterpret_cast<const char*>(text),
                        static_cast<size_t>(sqlite3_column_bytes(select_, 0)));
    }
    result = std::move(value);
  }
  // Ends the read, so the shared statement does not keep a read transaction open between calls.
  sqlite3_reset(select_);
  return result;
}

// There is no conversion between kinds: after SetString("n", "5"), GetInt("n", 7) gives 7. The
// narrowing keeps what SetInt stored, since that began as 32 bits.
int32_t Settings::GetInt(const std::string& key, int32_t defaultValue) const {
  const std::optional<Value> value = Get(key);
  if (!value || !value->isNumber) return defaultValue;
  return static_cast<int32_t>(value->number);
}

std::string Settings::GetString(const std::string& key, const std::string& defaultValue) const {
  const std::optional<Value> value = Get(key);
  if (!value || value->isNumber) return defaultValue;
  return value->text;
}

// True for either kind, so a key can exist while the getter of the other kind returns its default.
bool Settings::HasKey(const std::string& key) const {
  return Get(key).has_value();
}

}  // namespace truco::runtime
