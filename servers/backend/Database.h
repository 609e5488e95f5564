// The backend's storage connection: one small interface over SQLite and PostgreSQL.
//
// Statements are written once, in the SQL both engines understand, with numbered parameters
// ($1, $2, ...); values always travel as parameters, never inside the statement text. Results
// come back as rows of loosely typed values: SQLite hands back integers, reals and texts,
// PostgreSQL texts, and the accessors read either.
//
// A connection is used by one thread at a time (the pool in Backend hands them out).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace truco::backend {

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

struct Row {
  std::vector<Value> values;

  bool IsNull(size_t column) const;
  int64_t Int(size_t column) const;
  double Real(size_t column) const;
  std::string Text(size_t column) const;
};

using Rows = std::vector<Row>;

// A failed statement. `retryable` marks a conflict with another writer (busy database,
// serialization failure): the whole transaction may be run again.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& what, bool retryable)
      : std::runtime_error(what), retryable_(retryable) {}
  bool retryable() const { return retryable_; }

 private:
  bool retryable_;
};

class Database {
 public:
  virtual ~Database() = default;

  // Runs one statement; rows for a query (or a statement with RETURNING), none otherwise.
  virtual Rows Query(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  // A transaction that takes the write lock at once (SQLite) or runs serializable
  // (PostgreSQL), so a read-then-write inside it sees no other writer in between.
  virtual void Begin() = 0;
  // A read-only stretch of statements that should see one snapshot (and, on SQLite, take the
  // file's read lock once instead of once per statement); ended by Commit.
  virtual void BeginRead() {}
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // "sqlite" or "postgres": chooses the migrations.
  virtual std::string_view Dialect() const = 0;
};

// Opens (creating when missing) the SQLite file at `path`, in WAL mode.
std::unique_ptr<Database> OpenSqlite(const std::string& path);
// Connects to PostgreSQL with a libpq connection string or URL.
std::unique_ptr<Database> OpenPostgres(const std::string& connection);

// Applies the numbered migrations of the connection's dialect that are not applied yet, in
// order, each in its own transaction. Safe to run from several processes at once.
void Migrate(Database& database);

}  // namespace truco::backend
