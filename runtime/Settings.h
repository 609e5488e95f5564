// Stored key-value settings: 32-bit integers and strings under string keys, kept across runs.
//
// Every Set is committed before it returns (SQLite in WAL mode, one small transaction per
// write), so killing the program loses nothing that was set. The file and its -wal and -shm
// companions are private to the user (0600).
//
// Two kinds of trouble are told apart:
//   - a file SQLite reports as corrupt or not a database is moved aside as "<file>.damaged"
//     with a diagnostic line, and the store starts empty;
//   - a file that cannot be written (full disk, read-only folder, no permission, I/O error) is
//     never touched: the store runs on what could be read from it (or on defaults), keeps every
//     change in memory, says so in one diagnostic line, and writes the changes out at the next
//     write that finds the file writable again (or when the store closes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace truco::runtime {

class Settings {
 public:
  // Opens (or creates) the store at `file`.
  explicit Settings(std::filesystem::path file);
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // True while the file is open for writing; false while the store runs on values in memory.
  bool ok() const { return db_ != nullptr; }
  // True while some change is kept only in memory, waiting for the file to take it.
  bool hasUnsavedChanges() const { return clearPending_ || !pending_.empty(); }

  int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  bool HasKey(const std::string& key) const;

  // True when the change is committed to the file. False (with a diagnostic line, once per
  // spell of failures) when it could not be: the change still holds for this run and is
  // written out later.
  bool SetInt(const std::string& key, int32_t value);
  bool SetString(const std::string& key, const std::string& value);
  bool DeleteKey(const std::string& key);
  bool DeleteAll();
  // Writes out the changes kept in memory; true when none is left.
  bool Flush();

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Value {
    bool isNumber = false;
    int64_t number = 0;
    std::string text;
  };

  bool Open(bool setAsideIfDamaged);
  void Close();
  void ReadWhatCan();
  bool Change(const std::string& key, std::optional<Value> value);
  std::optional<Value> Get(const std::string& key) const;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  // While the file cannot be written: what could be read from it.
  std::map<std::string, Value> readCopy_;
  // Changes not yet in the file (nullopt: the key was deleted), and a pending DeleteAll that
  // comes before them.
  std::map<std::string, std::optional<Value>> pending_;
  bool clearPending_ = false;
  bool failureReported_ = false;
};

}  // namespace truco::runtime
