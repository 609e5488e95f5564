// The numbered migrations of migrations/<dialect>/, applied in order at start.
#include <string>
#include <string_view>
#include <vector>

#include "servers/backend/Database.h"

namespace truco::backend {

namespace {

// One migration script for one dialect. The views own nothing; being constexpr, the table below
// can refer only to static text.
struct Migration {
  std::string_view dialect;
  int version;
  std::string_view name;
  std::string_view text;
};

constexpr Migration kMigrations[] = {
#include "BackendMigrations.inc"
};

// The statements of a migration: split at the semicolons that end a line; comment lines skipped.
std::vector<std::string> Statements(std::string_view text) {
  // A semicolon inside a line does not split, and neither does one followed by a comment. A
  // statement must therefore have no inner line ending in a semicolon, or it would be cut there.
  std::vector<std::string> statements;
  std::string current;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line.substr(first).rfind("--", 0) == 0) continue;
    current.append(line).append("\n");
    const size_t last = line.find_last_not_of(" \t\r");
    // last is valid because blank lines were skipped above.
    if (line[last] == ';') {
      // Removes the final semicolon and the line break after it: "SELECT 1;" is stored as "SELECT
      // 1".
      current.erase(current.find_last_of(';'));
      statements.push_back(current);
      current.clear();
    }
  }
  // Accepts a last statement that has no closing semicolon.
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(current);
  return statements;
}

}  // namespace

void Migrate(Database& database) {
  database.Query(
      "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, name TEXT NOT "
      "NULL)");
  // Follows the table's order without sorting, so the entries of a dialect must be listed from
  // oldest to newest.
  for (const Migration& migration : kMigrations) {
    if (migration.dialect != database.Dialect()) continue;
    database.Begin();
    try {
      // Several processes may start at once: one applies, the others then find it applied.
      if (database.Dialect() == "postgres") database.Query("SELECT pg_advisory_xact_lock(7411)");
      // Has to come after Begin and the lock: checked earlier, two processes could both find the
      // version missing.
      Rows applied = database.Query("SELECT 1 FROM schema_migrations WHERE version = $1",
                                    {int64_t{migration.version}});
      if (applied.empty()) {
        for (const std::string& statement : Statements(migration.text)) database.Query(statement);
        // Recorded in the same transaction as the statements, so a migration is never marked
        // without having been applied.
        database.Query("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                       {int64_t{migration.version}, std::string(migration.name)});
      }
      database.Commit();
    } catch (...) {
      // Undoes this migration alone. The earlier ones stay committed, the later ones are not
      // tried, and the next start resumes here.
      database.Rollback();
      throw;
    }
  }
}

}  // namespace truco::backend
