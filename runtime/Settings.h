// Stored key-value settings: 32-bit integers and strings under string keys, kept across runs.
//
// Every Set is committed before it returns (SQLite in WAL mode, one small transaction per
// write), so killing the program loses nothing that was set. A file that cannot be opened as a
// settings store (damaged, not a database) is moved aside as "<file>.damaged" with a diagnostic
// line, and the store starts empty: every Get then returns its default.
#pragma once

#include <cstdint>
#include <filesystem>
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

  // False when even a fresh store could not be made (then every Set is dropped).
  bool ok() const { return db_ != nullptr; }

  int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  bool HasKey(const std::string& key) const;

  // False (with a diagnostic line) when the write could not be committed.
  bool SetInt(const std::string& key, int32_t value);
  bool SetString(const std::string& key, const std::string& value);
  bool DeleteKey(const std::string& key);
  bool DeleteAll();

  const std::filesystem::path& file() const { return file_; }

 private:
  bool Open();
  bool Put(const std::string& key, const int32_t* number, const std::string* text);
  std::optional<std::string> GetRaw(const std::string& key, bool& isNumber, int64_t& number) const;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
};

}  // namespace truco::runtime
