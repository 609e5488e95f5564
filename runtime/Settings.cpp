#include "runtime/Settings.h"

#include <sqlite3.h>

#include "engine/Log.h"

namespace truco::runtime {

namespace {
bool Execute(sqlite3* db, const char* statement) {
  return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens and checks the store; false when the file is not a sound settings store.
bool OpenChecked(const std::filesystem::path& file, sqlite3*& db, std::string& why) {
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    why = db != nullptr ? sqlite3_errmsg(db) : "sin memoria";
    return false;
  }
  sqlite3_busy_timeout(db, 2000);
  // WAL: a commit is one append to the log, and a killed writer leaves the last commit intact.
  // synchronous=NORMAL keeps every commit across a killed process (not across a power cut).
  sqlite3_stmt* mode = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr) == SQLITE_OK &&
      sqlite3_step(mode) == SQLITE_ROW) {
    const unsigned char* value = sqlite3_column_text(mode, 0);
    wal = value != nullptr && std::string(reinterpret_cast<const char*>(value)) == "wal";
  }
  sqlite3_finalize(mode);
  if (!wal) {
    why = sqlite3_errmsg(db);
    return false;
  }
  if (!Execute(db, "PRAGMA synchronous=NORMAL") ||
      !Execute(db, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value)")) {
    why = sqlite3_errmsg(db);
    return false;
  }
  sqlite3_stmt* check = nullptr;
  bool sound = false;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW) {
    const unsigned char* value = sqlite3_column_text(check, 0);
    sound = value != nullptr && std::string(reinterpret_cast<const char*>(value)) == "ok";
  }
  sqlite3_finalize(check);
  if (!sound) {
    why = "la comprobación de integridad falló";
    return false;
  }
  return true;
}
}  // namespace

Settings::Settings(std::filesystem::path file) : file_(std::move(file)) {
  Open();
}

Settings::~Settings() {
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  if (db_ != nullptr) sqlite3_close(db_);
}

bool Settings::Open() {
  std::string why;
  sqlite3* db = nullptr;
  if (!OpenChecked(file_, db, why)) {
    sqlite3_close(db);
    db = nullptr;
    log::Line("Runtime: el archivo de ajustes ", file_.string(), " está dañado (", why,
              "); se guarda aparte como .damaged y se empieza con los valores por defecto");
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::filesystem::path part = file_.string() + suffix;
      if (std::filesystem::exists(part, error)) {
        std::filesystem::rename(part, file_.string() + suffix + ".damaged", error);
        if (error) std::filesystem::remove(part, error);
      }
    }
    if (!OpenChecked(file_, db, why)) {
      sqlite3_close(db);
      log::Line("Runtime: no se pudo crear el archivo de ajustes ", file_.string(), ": ", why);
      return false;
    }
  }
  db_ = db;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key = ?1", -1, &select_, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db_,
                         "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         -1, &upsert_, nullptr) != SQLITE_OK) {
    log::Line("Runtime: ajustes: ", sqlite3_errmsg(db_));
    sqlite3_finalize(select_);
    sqlite3_finalize(upsert_);
    select_ = upsert_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

std::optional<std::string> Settings::GetRaw(const std::string& key, bool& isNumber,
                                            int64_t& number) const {
  if (db_ == nullptr) return std::nullopt;
  sqlite3_reset(select_);
  sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<std::string> result;
  if (sqlite3_step(select_) == SQLITE_ROW) {
    isNumber = sqlite3_column_type(select_, 0) == SQLITE_INTEGER;
    number = sqlite3_column_int64(select_, 0);
    const unsigned char* text = sqlite3_column_text(select_, 0);
    const int bytes = sqlite3_column_bytes(select_, 0);
    result = text == nullptr
                 ? std::string()
                 : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
  }
  sqlite3_reset(select_);
  return result;
}

int32_t Settings::GetInt(const std::string& key, int32_t defaultValue) const {
  bool isNumber = false;
  int64_t number = 0;
  if (!GetRaw(key, isNumber, number) || !isNumber) return defaultValue;
  return static_cast<int32_t>(number);
}

std::string Settings::GetString(const std::string& key, const std::string& defaultValue) const {
  bool isNumber = false;
  int64_t number = 0;
  std::optional<std::string> value = GetRaw(key, isNumber, number);
  if (!value || isNumber) return defaultValue;
  return *value;
}

bool Settings::HasKey(const std::string& key) const {
  bool isNumber = false;
  int64_t number = 0;
  return GetRaw(key, isNumber, number).has_value();
}

bool Settings::Put(const std::string& key, const int32_t* number, const std::string* text) {
  if (db_ == nullptr) return false;
  sqlite3_reset(upsert_);
  sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (number != nullptr) {
    sqlite3_bind_int64(upsert_, 2, *number);
  } else {
    sqlite3_bind_text(upsert_, 2, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  }
  const bool done = sqlite3_step(upsert_) == SQLITE_DONE;
  sqlite3_reset(upsert_);
  if (!done) log::Line("Runtime: no se pudo guardar el ajuste ", key, ": ", sqlite3_errmsg(db_));
  return done;
}

bool Settings::SetInt(const std::string& key, int32_t value) {
  return Put(key, &value, nullptr);
}

bool Settings::SetString(const std::string& key, const std::string& value) {
  return Put(key, nullptr, &value);
}

bool Settings::DeleteKey(const std::string& key) {
  if (db_ == nullptr) return false;
  sqlite3_stmt* statement = nullptr;
  bool done = false;
  if (sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &statement, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    done = sqlite3_step(statement) == SQLITE_DONE;
  }
  sqlite3_finalize(statement);
  return done;
}

bool Settings::DeleteAll() {
  return db_ != nullptr && Execute(db_, "DELETE FROM settings");
}

}  // namespace truco::runtime
