// Thin RAII wrappers over SQLite connections and prepared statements, and the
// conversions between stored columns and values. Internal to the store.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/foundation/Types.h"
#include "platform/store/Model.h"
#include "platform/store/Value.h"

namespace pellam::store {

inline constexpr const char* kStoreErrorDomain = "PellamStore";

enum StoreErrorCode : long {
    kErrorCannotOpen = 1,
    kErrorNotAStore = 2,
    kErrorSql = 3,
    kErrorUnknownEntity = 4,
    kErrorUnknownKey = 5,
    kErrorWrongType = 6,
    kErrorWrongContext = 7,
    kErrorInvalidObject = 8,
};

Error storeError(long code, std::string description);

class Connection;

// A prepared statement in use: reset and unbound again when it goes out of
// scope, so the cached statement is ready for its next user.
class Statement {
  public:
    // `owned`: not in the connection's cache; finalized when done.
    Statement(sqlite3_stmt* stmt, Connection* conn, bool owned = false)
        : stmt_(stmt), conn_(conn), owned_(owned) {}
    ~Statement();
    Statement(Statement&& o) noexcept : stmt_(o.stmt_), conn_(o.conn_), owned_(o.owned_) {
        o.stmt_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    void bind(int index, const Value& v);  // 1-based
    // SQLITE_ROW: true; SQLITE_DONE: false; an error is returned as such.
    Result<bool> step();
    Result<void> run();  // steps to the end
    Value column(int index, AttributeType type) const;
    std::int64_t columnInt(int index) const { return sqlite3_column_int64(stmt_, index); }
    bool columnIsNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
    sqlite3_stmt* raw() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_;
    Connection* conn_;
    bool owned_;
};

class Connection {
  public:
    // Opens without creating unless `create`; `readOnly` connections refuse writes.
    static Result<std::unique_ptr<Connection>> open(const std::string& path, bool create, bool readOnly);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }
    // A cached prepared statement for this SQL text.
    Result<Statement> prepare(const std::string& sql);
    Result<void> exec(const std::string& sql);
    Error lastError(const std::string& what) const;

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace pellam::store
