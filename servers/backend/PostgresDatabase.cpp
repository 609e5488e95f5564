// PostgreSQL behind the storage interface, through libpqxx. Every statement is prepared once
// per connection; a statement outside Begin/Commit runs on its own (autocommit), and a
// transaction runs serializable, so concurrent writers from several backend processes see a
// retryable error instead of a lost update.
#include <pqxx/pqxx>

#include <memory>
#include <string>
#include <unordered_map>

#include "servers/backend/Database.h"

namespace truco::backend {

namespace {

// Holds one connection and at most one open transaction. Query uses the transaction when there is
// one. Library exceptions are turned into DatabaseError, with retryable set just for serialization
// failures and deadlocks.
class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(const std::string& connection) {
    try {
      connection_ = std::make_unique<pqxx::connection>(connection);
    } catch (const std::exception& error) {
      throw DatabaseError(std::string("no se pudo conectar a PostgreSQL: ") + error.what(), false);
    }
  }

  ~PostgresDatabase() override {
    try {
      // An unfinished transaction is rolled back by its destruction, which has to happen while the
      // connection still exists.
      transaction_.reset();
    } catch (...) {
    }
  }

  Rows Query(std::string_view sql, const std::vector<Value>& params) override {
    const std::string& name = Prepared(sql);
    std::vector<std::string> texts(params.size());
    // A pointer left null is sent as SQL NULL. The others point into texts, which is sized
    // beforehand and not resized, so they stay valid through the call.
    std::vector<const char*> pointers(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      const Value& value = params[i];
      if (std::holds_alternative<std::nullptr_t>(value)) continue;
      if (const auto* number = std::get_if<int64_t>(&value)) {
        texts[i] = std::to_string(*number);
      } else if (const auto* real = std::get_if<double>(&value)) {
        texts[i] = pqxx::to_string(*real);
      } else {
        texts[i] = std::get<std::string>(value);
      }
      pointers[i] = texts[i].c_str();
    }
    try {
      pqxx::result result;
      if (transaction_) {
        result = transaction_->exec_prepared(name, pqxx::prepare::make_dynamic_params(pointers));
      } else {
        // Lives for this one statement, which takes effect at once; a later Rollback cannot undo
        // it.
        pqxx::nontransaction work(*connection_);
        result = work.exec_prepared(name, pqxx::prepare::make_dynamic_params(pointers));
      }
      Rows rows;
      rows.reserve(result.size());
      for (const auto& source : result) {
        Row row;
        row.values.reserve(source.size());
        for (const auto& field : source) {
          if (field.is_null()) {
            row.values.emplace_back(nullptr);
          } else {
            // Values other than null are handed back as text, numbers included; the accessors of
            // Row convert them.
            row.values.emplace_back(std::string(field.c_str(), field.size()));
          }
        }
        rows.push_back(std::move(row));
      }
      // The specific handlers must precede the std::exception one, which would catch these errors
      // as not retryable. A failed statement leaves the transaction in place, so the caller still
      // has to call Rollback before running it again.
      return rows;
    } catch (const pqxx::serialization_failure& error) {
      throw DatabaseError(error.what(), true);
    } catch (const pqxx::deadlock_detected& error) {
      throw DatabaseError(error.what(), true);
    } catch (const std::exception& error) {
      throw DatabaseError(std::string("PostgreSQL: ") + error.what(), false);
    }
  }

  void Begin() override {
    try {
      // libpqxx allows one active transaction per connection, so a Begin inside another throws and
      // the first stays open.
      transaction_ =
          std::make_unique<pqxx::transaction<pqxx::isolation_level::serializable>>(*connection_);
    } catch (const std::exception& error) {
      throw DatabaseError(std::string("PostgreSQL: ") + error.what(), false);
    }
  }

  void Commit() override {
    // BeginRead is not overridden here and does nothing, so the Commit that ends a read-only
    // stretch finds no transaction and returns.
    if (!transaction_) return;
    try {
      transaction_->commit();
      transaction_.reset();
    } catch (const pqxx::serialization_failure& error) {
      // Cleared on failure too, which makes the Rollback a caller issues after a failed Commit a
      // harmless no-op, as in Migrate.
      transaction_.reset();
      throw DatabaseError(error.what(), true);
    } catch (const std::exception& error) {
      transaction_.reset();
      throw DatabaseError(std::string("PostgreSQL: ") + error.what(), false);
    }
  }

  void Rollback() override {
    if (!transaction_) return;
    try {
      // An abort that fails, for instance on a lost connection, is ignored so that it does not
      // hide the error that led here.
      transaction_->abort();
    } catch (...) {
    }
    transaction_.reset();
  }

  std::string_view Dialect() const override { return "postgres"; }

 private:
  // Returns the server-side name of a statement, preparing it on first use. Names count up from s0
  // and entries are not removed, so they do not repeat; a failed prepare adds nothing and its
  // number is used again. The reference stays valid as the map grows.
  const std::string& Prepared(std::string_view sql) {
    auto found = names_.find(std::string(sql));
    if (found != names_.end()) return found->second;
    std::string name = "s" + std::to_string(names_.size());
    try {
      connection_->prepare(name, std::string(sql));
    } catch (const std::exception& error) {
      throw DatabaseError(std::string("PostgreSQL (preparar): ") + error.what(), false);
    }
    return names_.emplace(std::string(sql), std::move(name)).first->second;
  }

  std::unique_ptr<pqxx::connection> connection_;
  std::unique_ptr<pqxx::transaction_base> transaction_;
  // Statement text to prepared name. It grows with each distinct text, another reason to pass
  // values as parameters. Prepared statements belong to a connection, so this cannot be shared
  // between objects.
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& connection) {
  return std::make_unique<PostgresDatabase>(connection);
}

}  // namespace truco::backend
