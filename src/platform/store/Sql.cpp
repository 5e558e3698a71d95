/*
 * Opens SQLite connections, prepares and caches statements on them, and moves Values in and out of
 * columns. Connection::prepare hands out a Statement to be bound, stepped and read; its destructor
 * finalizes the handle or readies it for reuse from the cache. A Statement points back to its
 * Connection without owning it, so it must be gone before the Connection is. SQLite failures come
 * back as Error values built by storeError.
 */
#include "platform/store/Sql.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/store/Predicate.h"

namespace pellam::store {

Error storeError(long code, std::string description) {
    return Error{kStoreErrorDomain, code, std::move(description)};
}

Statement::~Statement() {
    // A moved-from Statement holds null and releases nothing, so the handle is dealt with once.
    if (stmt_ && owned_) {
        sqlite3_finalize(stmt_);
    } else if (stmt_) {
        // The reset ends the execution, which could otherwise keep a lock on the database.
        // Bindings survive a reset, so they are cleared too, or the next user would inherit them.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Statement::bind(int index, const Value& v) {
    struct Binder {
        sqlite3_stmt* s;
        int i;
        void operator()(const NoValue&) const { sqlite3_bind_null(s, i); }
        void operator()(bool b) const { sqlite3_bind_int64(s, i, b ? 1 : 0); }
        void operator()(std::int64_t n) const { sqlite3_bind_int64(s, i, n); }
        // The same 64 bits read as signed: 2^64 - 1 is stored as -1, and column casts it back for
        // UInt64.
        void operator()(std::uint64_t n) const { sqlite3_bind_int64(s, i, static_cast<std::int64_t>(n)); }
        void operator()(double d) const { sqlite3_bind_double(s, i, d); }
        void operator()(const std::string& t) const {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value may go away before the
            // statement is stepped.
            sqlite3_bind_text64(s, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        void operator()(const Bytes& b) const {
            // A zero-length blob stays a blob, not NULL: empty data is a value.
            if (b.empty())
                sqlite3_bind_zeroblob(s, i, 0);
            else
                sqlite3_bind_blob64(s, i, b.data(), b.size(), SQLITE_TRANSIENT);
        }
    };
    std::visit(Binder{stmt_, index}, v);
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return conn_->lastError("step");
}

Result<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return r.error();
        if (!*r) return {};
    }
}

Value Statement::column(int index, AttributeType type) const {
    int t = sqlite3_column_type(stmt_, index);
    // NULL is tested before any reading, because the typed readers would turn it into 0 or empty
    // data.
    if (t == SQLITE_NULL) return NoValue{};
    switch (type) {
        case AttributeType::String: {
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            // The length is asked for after the text, since fetching the text may convert the
            // value and change its size.
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
        }
        case AttributeType::Binary: {
            auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
            int n = sqlite3_column_bytes(stmt_, index);
            // SQLite gives a null pointer for a zero-length blob; NULL has been ruled out above,
            // so this is empty data.
            return p ? Bytes(p, p + n) : Bytes{};
        }
        case AttributeType::Integer:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
        case AttributeType::UInt64:
            return static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, index));
        case AttributeType::Boolean:
            // Read as an integer, 0.5 would be cut to 0 and come out false.
            if (t == SQLITE_FLOAT) return sqlite3_column_double(stmt_, index) != 0.0;
            return sqlite3_column_int64(stmt_, index) != 0;
        case AttributeType::Double:
            return sqlite3_column_double(stmt_, index);
    }
    return NoValue{};
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, bool create, bool readOnly) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use it at the
    // same time.
    int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (create) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message, so the text is
        // copied before the handle is closed.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return storeError(kErrorCannotOpen, "cannot open the store at " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 10000);
    // SQL functions belong to one connection, so they are installed before it is handed out.
    registerPredicateSqlFunctions(db);
    return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
    // sqlite3_close refuses while statements are still open, so the cached ones are finalized
    // first.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

Result<Statement> Connection::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    // The same handle goes out each time, so one Statement must be finished before its text is
    // prepared again; two at once would share bindings and position.
    if (it != cache_.end()) return Statement(it->second, this);
    // Statements whose text varies without end (long IN lists, rare
    // predicates) stop being cached once the cache is full.
    constexpr std::size_t kMaxCached = 256;
    const bool cache = cache_.size() < kMaxCached;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return lastError("prepare " + sql);
    }
    // With 256 statements cached, further ones belong to the caller's Statement, which finalizes
    // them.
    if (!cache) return Statement(stmt, this, true);
    cache_.emplace(sql, stmt);
    return Statement(stmt, this);
}

Result<void> Connection::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        return storeError(kErrorSql, sql + ": " + msg);
    }
    return {};
}

Error Connection::lastError(const std::string& what) const {
    int code = sqlite3_extended_errcode(db_);
    // The low byte of an extended code is its primary code: 267, a kind of corruption, gives 267 &
    // 0xFF = 11, SQLITE_CORRUPT.
    long ours =
        (code & 0xFF) == SQLITE_NOTADB || (code & 0xFF) == SQLITE_CORRUPT ? kErrorNotAStore : kErrorSql;
    return storeError(ours, what + ": " + sqlite3_errmsg(db_));
}

}  // namespace pellam::store
