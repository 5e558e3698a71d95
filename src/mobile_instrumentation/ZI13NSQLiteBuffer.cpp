/*
 * Stores events as rows of one SQLite table and rebuilds records from them for upload. add()
 * passes a record to a serial queue whose task writes the row, while storeNow() writes on the
 * calling thread. prepareToFlush() notes each record it hands out in inFlight_, by address, and
 * that entry later tells uploaded() which row to delete and giveBack() which row merely to
 * release. startup() has to open the database first: until then insertions are dropped and flushes
 * and counts come back empty. The connection, the prepared statements and inFlight_ are shared
 * under mutex_.
 */
#include "mobile_instrumentation/ZI13NSQLiteBuffer.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "mobile_instrumentation/ZI13NConfiguration.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

using nlohmann::json;

namespace {

// ID is an INTEGER PRIMARY KEY and so an alias of SQLite's rowid, which is why the deletions can
// name ROWID. AUTOINCREMENT keeps the id of a deleted row from being given out again, so ascending
// ids follow insertion order.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS RowCount(num_rows int); CREATE TABLE IF NOT EXISTS EventLog (ID INTEGER "
    "PRIMARY KEY AUTOINCREMENT, TIMESTAMP INTEGER, ETYPE INTEGER, SPACEID INTEGER, PAGEPARAMS TEXT, "
    "LINKVIEWS TEXT, CLICKINFO TEXT, LOGLEVEL INTEGER, RESERVED TEXT); CREATE INDEX IF NOT EXISTS "
    "eventlog_ts_idx ON EventLog (timestamp ASC);";
// The counter starts from the rows a previous run left, which stay.
constexpr const char* kCounterReset =
    "DELETE FROM RowCount; INSERT INTO RowCount SELECT COUNT(*) FROM EventLog";
// The triggers fire once per row, so deleting five rows lowers the counter by five. They run
// inside the transaction of the statement that fired them, so a rollback restores the counter
// together with the rows.
constexpr const char* kTriggers =
    "CREATE TRIGGER IF NOT EXISTS test_trigger_update after insert on EventLog BEGIN update RowCount set "
    "num_rows = num_rows + 1; END; CREATE TRIGGER IF NOT EXISTS test_trigger_del after DELETE on EventLog "
    "BEGIN update RowCount set num_rows = num_rows - 1; END;";
// The NULL id makes SQLite assign the next one. insertRow() binds the eight placeholders by
// position, counted from 1, so the two must change together.
constexpr const char* kInsert =
    "INSERT INTO EventLog (ID, TIMESTAMP, ETYPE, SPACEID, PAGEPARAMS, LINKVIEWS, CLICKINFO, LOGLEVEL, "
    "RESERVED) VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?)";
// prepareToFlush() reads these columns by index, from 0 for ID to 8 for RESERVED, so their order
// is fixed by that code.
constexpr const char* kSelect =
    "SELECT ID, TIMESTAMP, ETYPE, SPACEID, PAGEPARAMS, LINKVIEWS, CLICKINFO, LOGLEVEL, RESERVED FROM "
    "EventLog ORDER BY ID ASC";
constexpr const char* kRowCount = "SELECT num_rows FROM RowCount LIMIT 1";
constexpr const char* kTable = "EventLog";

// An absent, zero or negative setting falls back to the default of 64 rows, while 200 is used as
// it is.
std::int32_t rowCap(const json& config) {
    const auto value = configInteger(config, kZI13NConfigOptionMaxDatabaseMaxNumEvents);
    return value && *value >= 1 ? static_cast<std::int32_t>(*value) : kZI13NDefaultMaxDatabaseRows;
}

// The empty text for none, so that a row says "no link views" plainly.
std::string stringWithJSON(const json& value) {
    if (value.is_null()) return {};
    // The replace handler substitutes invalid UTF-8; with the default handler dump() would throw
    // on it.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// SQL NULL, the empty text and text that does not parse all become JSON null. Parsing runs with
// exceptions off, so a damaged row cannot abort a flush here.
json jsonWithString(const unsigned char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    auto parsed = json::parse(reinterpret_cast<const char*>(text), nullptr, false);
    return parsed.is_discarded() ? json() : parsed;
}

// Packs what the table has no column for: the milliseconds and the session. Session total 3 with
// id "1700000000250" at 250 ms gives {"_ms":250,"sid":"1700000000250","sum_sess":3}. A missing
// session id is written as null, which prepareToFlush() reads back as no id.
std::string formatReservedJSON(const ZI13NEventInternal& event) {
    json reserved = {{"_ms", event.timestamp_milliseconds()}};
    if (const auto& session = event.sessionContext()) {
        reserved["sum_sess"] = session->numSessionsAllTime;
        reserved["sid"] = session->currentSessionID ? json(*session->currentSessionID) : json();
    }
    return stringWithJSON(reserved);
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT has SQLite copy the text at once. Callers pass temporaries that are gone
    // before the statement is stepped.
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void ZI13NSQLiteBuffer::StatementDeleter::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

ZI13NSQLiteBuffer::ZI13NSQLiteBuffer(const json& config)
    : maxNumRows_(rowCap(config)),
      consoleLogging_(configBool(config, kZI13NConfigOptionEnableConsoleLogging)),
      insertQueue_(dispatch::Queue::createSerial(kZI13NSQLiteInsertQueueLabel)) {}

ZI13NSQLiteBuffer::~ZI13NSQLiteBuffer() {
    // Queued insertions capture this object, so they must have run before its members are
    // destroyed.
    cleanup();
}

std::filesystem::path ZI13NSQLiteBuffer::databaseFile() {
    return AppHome::documents() / "ZI13N" / "sqlite" / "zi13nevents.db";
}

void ZI13NSQLiteBuffer::startup() {
    MutexLock lock(mutex_);
    if (connected_) return;
    connected_ = open();
}

// Tables come first, because the counter, the triggers and the prepared statements all name them.
// A failed step that returns false closes whatever was opened, so no half-open connection stays
// behind.
bool ZI13NSQLiteBuffer::open() {
    const auto file = databaseFile();
    if (!ensureOwnerOnlyFolder(file.parent_path())) {
        LOG_ERROR("The usage event store's folder cannot be made");
        return false;
    }
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        LOG_ERROR("The usage event store cannot be opened: {}", errorMessage());
        // sqlite3_open usually yields a handle even when it fails, and that handle has to be
        // closed too. The message is read first because it comes from the handle.
        close();
        return false;
    }
    if (!run(kSchema)) {
        close();
        return false;
    }
    if (consoleLogging_) LOG_DEBUG("{}", kCounterReset);
    run(kCounterReset);
    if (consoleLogging_) LOG_DEBUG("create: {}", kTriggers);
    if (!run(kTriggers)) {
        LOG_ERROR("Couldn't make trigger!");
        close();
        return false;
    }
    if (!setupStatements()) {
        close();
        return false;
    }
    return true;
}

// Statements are finalised before the connection, since sqlite3_close refuses to close while any
// remain. Each step tolerates null, so this also serves a partly opened database and repeated
// calls.
void ZI13NSQLiteBuffer::close() {
    insertStmt_.reset();
    prepareSelectStmt_.reset();
    rowCountStmt_.reset();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    connected_ = false;
}

void ZI13NSQLiteBuffer::cleanup() {
    // Queued insertions still need the statement; closing first would lose them.
    inserts_.wait();
    MutexLock lock(mutex_);
    close();
}

bool ZI13NSQLiteBuffer::run(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    LOG_ERROR("error: {}", message ? message : "unknown");
    // SQLite allocated the message, so its own free function releases it; null is accepted.
    sqlite3_free(message);
    return false;
}

// Answers null when the SQL does not compile, so callers test the result before stepping it.
ZI13NSQLiteBuffer::Statement ZI13NSQLiteBuffer::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        LOG_ERROR("error: {}", errorMessage());
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// These three are compiled once and reused for as long as the connection is open. Whoever steps
// one must reset it afterwards.
bool ZI13NSQLiteBuffer::setupStatements() {
    insertStmt_ = prepare(kInsert);
    prepareSelectStmt_ = prepare(kSelect);
    rowCountStmt_ = prepare(kRowCount);
    return insertStmt_ && prepareSelectStmt_ && rowCountStmt_;
}

std::string ZI13NSQLiteBuffer::errorMessage() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

bool ZI13NSQLiteBuffer::connected() const {
    MutexLock lock(mutex_);
    return connected_;
}

// ---- adding -------------------------------------------------------------------

void ZI13NSQLiteBuffer::add(ZI13NEventPtr event) {
    if (!event) return;
    // Checked before queueing, so an oversized record never takes a place in the queue. An
    // estimate of exactly 4096 is still accepted.
    if (event->sizeInBytes() > kZI13NMaxSQLiteEventBytes) {
        LOG_ERROR("Attempt to log event beyond upper bound of: {}.  Not logging event.",
                  kZI13NMaxSQLiteEventBytes);
        return;
    }
    // One serial queue: rows take the order of the add calls.
    inserts_.async(insertQueue_, [this, event = std::move(event)] { insert(*event); });
}

void ZI13NSQLiteBuffer::insert(const ZI13NEventInternal& event) {
    MutexLock lock(mutex_);
    // Tested when the queued task runs, not when add() was called: an event added before startup()
    // is stored if the database is open by then.
    if (!connected_) {
        LOG_WARN("A usage event is dropped: the event store is not open");
        return;
    }
    insertRow(event);
}

// Takes no turn in the insertion queue, so these rows may get lower ids than events add() has
// queued but not yet written. Null and oversized records are skipped: five events with one of each
// give at most 3.
std::size_t ZI13NSQLiteBuffer::storeNow(const ZI13NBatch& batch) {
    MutexLock lock(mutex_);
    if (!connected_ || !run("BEGIN")) return 0;
    std::size_t stored = 0;
    for (const auto& event : batch)
        if (event && event->sizeInBytes() <= kZI13NMaxSQLiteEventBytes && insertRow(*event)) ++stored;
    // Without the commit none of the rows are kept, so the answer is 0 whatever was counted.
    if (!run("COMMIT")) {
        run("ROLLBACK");
        return 0;
    }
    return stored;
}

// Works for a single row and inside storeNow()'s transaction alike, because it neither begins nor
// commits one.
bool ZI13NSQLiteBuffer::insertRow(const ZI13NEventInternal& event) {
    sqlite3_stmt* statement = insertStmt_.get();
    sqlite3_bind_int64(statement, 1, event.timestamp());
    sqlite3_bind_int(statement, 2, event.eventType());
    sqlite3_bind_int64(statement, 3, event.spaceid());
    const auto& ult = event.ult();
    // Empty page parameters are stored as the empty text instead of an empty JSON object, and read
    // back as null.
    bindText(statement, 4, ult.pageParams().empty() ? std::string() : stringWithJSON(ult.pageParams()));
    bindText(statement, 5, stringWithJSON(ult.linkViews()));
    bindText(statement, 6, stringWithJSON(ult.clickInfo()));
    sqlite3_bind_int(statement, 7, event.logLevel());
    bindText(statement, 8, formatReservedJSON(event));
    if (consoleLogging_) LOG_DEBUG("ZI13N will run {}", kInsert);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    if (!done) LOG_ERROR("ZI13N ERROR: {}", errorMessage());
    // Done after a failure as well, so the next row can use the statement. The error is logged
    // before this, while it is still the connection's latest, and clearing the bindings lets go of
    // the copied texts.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
}

bool ZI13NSQLiteBuffer::waitForInserts(std::chrono::milliseconds timeout) {
    return inserts_.wait(timeout);
}

// ---- flushing -----------------------------------------------------------------

void ZI13NSQLiteBuffer::prepareToFlush(ZI13NBatch& batch, std::uint32_t maxBytesPayload) {
    MutexLock lock(mutex_);
    if (!connected_) return;
    std::set<std::int64_t> taken;
    // inFlight_ is keyed by record address, but the rows read below are known only by id, so the
    // ids are gathered first.
    for (const auto& [event, held] : inFlight_) taken.insert(held.rowId);
    std::int64_t total = 0;
    sqlite3_stmt* select = prepareSelectStmt_.get();
    // The total is tested before each row is fetched, so the first available event is taken
    // whatever its size, and the one that crosses the cap is included. With a cap of 10000 and
    // events of 4000 the totals run 4000, 8000, 12000, and three are taken.
    while (total <= static_cast<std::int64_t>(maxBytesPayload) && sqlite3_step(select) == SQLITE_ROW) {
        const std::int64_t rowId = sqlite3_column_int64(select, 0);
        // Already out with an upload: taken again, it could arrive twice.
        if (taken.count(rowId) > 0) continue;
        const auto reserved = jsonWithString(sqlite3_column_text(select, 8));
        if (consoleLogging_) LOG_DEBUG("reserved had: {}", jsonSummary(reserved));
        ZI13NULTContext ult(jsonWithString(sqlite3_column_text(select, 4)),
                            jsonWithString(sqlite3_column_text(select, 5)),
                            jsonWithString(sqlite3_column_text(select, 6)), false);
        // The column holds whole seconds only. The milliseconds stay 0 unless the reserved text
        // supplies them.
        ZI13NEventTime time{static_cast<std::uint32_t>(sqlite3_column_int64(select, 1)), 0};
        ZI13NSessionContext session;
        if (reserved.is_object() && reserved.contains("_ms")) {
            time.milliseconds = reserved.value("_ms", 0u);
            session.numSessionsAllTime = reserved.value("sum_sess", 0u);
            if (auto sid = reserved.find("sid"); sid != reserved.end() && sid->is_string())
                session.currentSessionID = sid->get<std::string>();
        }
        auto event = std::make_shared<ZI13NEventInternal>(
            static_cast<std::uint32_t>(sqlite3_column_int64(select, 3)), sqlite3_column_int(select, 2),
            std::move(ult), sqlite3_column_int(select, 7), time);
        event->setSessionContext(std::move(session));
        total += event->sizeInBytes();
        if (consoleLogging_) LOG_DEBUG("{} > {}?", total, maxBytesPayload);
        ZI13NEventPtr shared = std::move(event);
        // Must come before the move into the batch, which empties `shared`.
        inFlight_.emplace(shared.get(), Taken{shared, rowId});
        batch.push_back(std::move(shared));
    }
    // Ends the read, so the next flush starts again from the lowest id instead of going on from
    // where this one stopped.
    sqlite3_reset(select);
}

// Records without an entry in inFlight_ never came from a row and are passed over. Unmarking and
// deleting happen under one lock, so no flush can pick up a row between the two.
void ZI13NSQLiteBuffer::uploaded(const ZI13NBatch& batch) {
    MutexLock lock(mutex_);
    std::set<std::int64_t> rowIds;
    for (const auto& event : batch) {
        if (auto it = inFlight_.find(event.get()); it != inFlight_.end()) {
            rowIds.insert(it->second.rowId);
            inFlight_.erase(it);
        }
    }
    if (connected_) deleteRowsByRowId(rowIds);
}

// Returned rows keep their ids and so their place at the head, while records stored anew get later
// ids. Nothing is trimmed here to make room; trimWriteCache() applies the row cap.
std::size_t ZI13NSQLiteBuffer::giveBack(ZI13NBatch batch) {
    ZI13NBatch strangers;
    {
        MutexLock lock(mutex_);
        for (auto& event : batch) {
            // A row of ours just goes back to the pool; it never left the table.
            if (inFlight_.erase(event.get()) == 0) strangers.push_back(std::move(event));
        }
    }
    // Records that never were rows (an exception report sent at once) are
    // stored like any other.
    for (auto& event : strangers) add(std::move(event));
    return 0;
}

// Compiled for each call because the list varies in length: ids 3 and 7 give "IN (3,7)". The ids
// are integers, so they need no quoting. An empty set returns before any SQL is made.
void ZI13NSQLiteBuffer::deleteRowsByRowId(const std::set<std::int64_t>& rowIds) {
    if (rowIds.empty()) return;
    auto statement = prepare(fmt::format("DELETE FROM EventLog WHERE ROWID IN ({})", fmt::join(rowIds, ",")));
    if (statement && sqlite3_step(statement.get()) != SQLITE_DONE) LOG_ERROR("error: {}", errorMessage());
}

// ---- counting and trimming ------------------------------------------------------

std::int32_t ZI13NSQLiteBuffer::countRows() {
    // Reads the counter the triggers maintain instead of counting the table. Rows in flight are
    // included, since they are still in the table; events waiting in the insertion queue are not.
    if (!connected_) return 0;
    std::int32_t rows = 0;
    if (sqlite3_step(rowCountStmt_.get()) == SQLITE_ROW) rows = sqlite3_column_int(rowCountStmt_.get(), 0);
    sqlite3_reset(rowCountStmt_.get());
    return rows;
}

std::int32_t ZI13NSQLiteBuffer::getNumEventRows() {
    MutexLock lock(mutex_);
    return countRows();
}

std::size_t ZI13NSQLiteBuffer::numberEvents() {
    return static_cast<std::size_t>(getNumEventRows());
}

bool ZI13NSQLiteBuffer::needsToFlush() {
    MutexLock lock(mutex_);
    if (!connected_) return false;
    const auto rows = countRows();
    if (consoleLogging_) LOG_DEBUG("{} >= {}?", rows, maxNumRows_);
    // Reaching the cap is enough: with a cap of 64, 63 rows answer no and 64 answer yes.
    return rows >= maxNumRows_;
}

void ZI13NSQLiteBuffer::trimWriteCache() {
    MutexLock lock(mutex_);
    if (!connected_) return;
    // Only rows above the cap go: 70 rows with a cap of 64 lose the 6 with the earliest
    // timestamps, and exactly 64 lose none. Age is judged by timestamp here, not by row id.
    const std::int32_t excess = countRows() - maxNumRows_;
    if (excess < 1) return;
    auto statement = prepare(
        fmt::format("DELETE FROM {} WHERE rowid IN (SELECT rowid FROM {} ORDER BY timestamp ASC LIMIT {})",
                    kTable, kTable, excess));
    if (statement && sqlite3_step(statement.get()) != SQLITE_DONE) {
        LOG_ERROR("error: {}", errorMessage());
        return;
    }
    LOG_DEBUG("Trimmed {} usage events from the event store", excess);
}

}  // namespace pellam::instrumentation
