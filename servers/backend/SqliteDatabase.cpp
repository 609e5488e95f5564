// SQLite behind the storage interface: WAL, a busy time-out for the other processes on the same
// file, and prepared statements kept per statement text.
#include <sqlite3.h>

#include <charconv>
#include <string>
#include <unordered_map>

#include "servers/backend/Database.h"

namespace truco::backend {

// A column past the end counts as null, and the getters below return 0 or empty text for it
// instead of throwing.
bool Row::IsNull(size_t column) const {
  return column >= values.size() || std::holds_alternative<std::nullptr_t>(values[column]);
}

int64_t Row::Int(size_t column) const {
  if (column >= values.size()) return 0;
  const Value& value = values[column];
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  // The fraction is dropped towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (const auto* real = std::get_if<double>(&value)) return static_cast<int64_t>(*real);
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (*text == "t") return 1;  // PostgreSQL booleans
    if (*text == "f") return 0;
    int64_t number = 0;
    // from_chars reads the leading digits and leaves number at 0 when there are none or they
    // overflow: "42abc" gives 42, "abc" gives 0.
    std::from_chars(text->data(), text->data() + text->size(), number);
    return number;
  }
  return 0;
}

double Row::Real(size_t column) const {
  if (column >= values.size()) return 0;
  const Value& value = values[column];
  if (const auto* number = std::get_if<int64_t>(&value)) return static_cast<double>(*number);
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* text = std::get_if<std::string>(&value)) {
    try {
      // stod throws both for text that is no number and for one out of range; either becomes 0.
      return std::stod(*text);
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

std::string Row::Text(size_t column) const {
  if (column >= values.size()) return {};
  const Value& value = values[column];
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  // to_string writes six decimals, so 0.5 reads back as "0.500000".
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
  return {};
}

namespace {

// "$12" becomes "?12": SQLite's numbered parameters.
std::string ToSqliteParameters(std::string_view sql) {
  std::string out(sql);
  for (char& c : out) {
    // Each '$' changes, even inside a quoted literal, so statement text must use it only for
    // parameters.
    if (c == '$') c = '?';
  }
  return out;
}

// One connection and its cached statements. It is opened without SQLite's own mutex, so only one
// thread may use an object at a time.
class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // A failed open can still hand back a handle. It owns the message, so the text is copied
      // before the close.
      std::string message = db_ ? sqlite3_errmsg(db_) : "sin memoria";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DatabaseError("no se pudo abrir " + path + ": " + message, false);
    }
    sqlite3_busy_timeout(db_, 5000);
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so it has to be repeated at each open.
    Execute("PRAGMA foreign_keys=ON");
  }

  ~SqliteDatabase() override {
    // Statements go first: sqlite3_close refuses to close a connection that still has some.
    for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  // Runs one statement to its end and returns its rows as copies, so they stay valid when the
  // cached statement is used again.
  Rows Query(std::string_view sql, const std::vector<Value>& params) override {
    sqlite3_stmt* statement = Prepare(sql);
    // Binding fails on a statement that is in the middle of a run, so the reset comes first.
    // Bindings survive a reset; clearing them makes a parameter left out NULL instead of the
    // previous call's value.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (size_t i = 0; i < params.size(); ++i) {
      // SQLite counts parameters from 1: params[0] is "$1" in the caller's text.
      const int index = static_cast<int>(i + 1);
      const Value& value = params[i];
      int code = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(value)) {
        code = sqlite3_bind_null(statement, index);
      } else if (const auto* number = std::get_if<int64_t>(&value)) {
        code = sqlite3_bind_int64(statement, index, *number);
      } else if (const auto* real = std::get_if<double>(&value)) {
        code = sqlite3_bind_double(statement, index, *real);
      } else {
        const auto& text = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the text, because the cached statement outlives
        // params.
        code = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
      }
      if (code != SQLITE_OK) Fail("parámetro", code);
    }
    Rows rows;
    for (;;) {
      const int code = sqlite3_step(statement);
      if (code == SQLITE_DONE) break;
      if (code != SQLITE_ROW) {
        // Ends the failed run, so that the cached statement holds no lock; the error message is
        // still there for Fail.
        sqlite3_reset(statement);
        Fail("consulta", code);
      }
      Row row;
      const int columns = sqlite3_column_count(statement);
      row.values.reserve(static_cast<size_t>(columns));
      for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(statement, column)) {
          case SQLITE_INTEGER:
            row.values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
            break;
          case SQLITE_FLOAT:
            row.values.emplace_back(sqlite3_column_double(statement, column));
            break;
          case SQLITE_NULL:
            row.values.emplace_back(nullptr);
            break;
          default: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // Asked after sqlite3_column_text, so that it is the length of the UTF-8 form. Using
            // the size keeps NUL bytes inside the text; blobs come this way too.
            const int size = sqlite3_column_bytes(statement, column);
            row.values.emplace_back(std::string(text ? text : "", static_cast<size_t>(size)));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    return rows;
  }

  // Takes the write lock at the start. A transaction that began as a reader could be refused when
  // it first writes, after its reads are done.
  void Begin() override { Execute("BEGIN IMMEDIATE"); }
  // Takes no write lock; the reads inside it share one snapshot.
  void BeginRead() override { Execute("BEGIN"); }
  void Commit() override {
    if (!sqlite3_get_autocommit(db_)) Execute("COMMIT");
  }
  void Rollback() override {
    // Autocommit is on when no transaction is open. Some errors make SQLite roll back by itself,
    // and a second ROLLBACK would then fail and hide the first error.
    if (!sqlite3_get_autocommit(db_)) Execute("ROLLBACK");
  }
  std::string_view Dialect() const override { return "sqlite"; }

 private:
  void Execute(const char* sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
      // The message is allocated by SQLite, so it is copied and freed before the throw.
      std::string message = error ? error : sqlite3_errstr(code);
      sqlite3_free(error);
      throw DatabaseError(std::string(sql) + ": " + message, IsBusy(code));
    }
  }

  // The cache is keyed by the caller's text, before '$' is replaced. Nothing is evicted before the
  // destructor, so values belong in params: each distinct text keeps one more statement. The map
  // owns the pointer returned.
  sqlite3_stmt* Prepare(std::string_view sql) {
    auto found = statements_.find(std::string(sql));
    if (found != statements_.end()) return found->second;
    const std::string text = ToSqliteParameters(sql);
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) Fail("preparar", code);
    statements_.emplace(std::string(sql), statement);
    return statement;
  }

  static bool IsBusy(int code) {
    // The low byte is the primary code, so extended codes match as well: SQLITE_BUSY_SNAPSHOT is
    // 517, and 517 & 0xff is 5, SQLITE_BUSY.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
  }

  // sqlite3_errmsg describes the connection's latest call, so nothing else may use db_ between the
  // failure and this.
  [[noreturn]] void Fail(const char* what, int code) {
    throw DatabaseError(std::string("SQLite (") + what + "): " + sqlite3_errmsg(db_), IsBusy(code));
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace truco::backend
