// The event buffer kept in an SQLite file (Documents/ZI13N/sqlite/
// zi13nevents.db): one row per event, counted by triggers into a counter
// table, oldest row id first.
//
// Rows outlive the process: a start keeps what the last run left and
// recounts it. A flush marks the rows it takes as in flight instead of
// deleting them; they go only once the service has taken them (uploaded),
// come back to the pool when the upload failed (giveBack) and are never
// taken twice meanwhile. Insertions run one at a time, in the order of the
// add calls, on the buffer's own serial queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pellam::instrumentation {

inline constexpr std::int32_t kZI13NDefaultMaxDatabaseRows = 64;
// A page context estimated above this is not stored.
inline constexpr int kZI13NMaxSQLiteEventBytes = 4096;
inline constexpr const char* kZI13NSQLiteInsertQueueLabel = "com.zorvel.zi13n.sqlite.insert";

class ZI13NSQLiteBuffer : public ZI13NEventBuffering {
  public:
    // Reads "max_datbase_num_rows" and "enablecustomlogging" from `config`.
    explicit ZI13NSQLiteBuffer(const nlohmann::json& config);
    // Waits for the queued insertions and closes the database.
    ~ZI13NSQLiteBuffer() override;
    ZI13NSQLiteBuffer(const ZI13NSQLiteBuffer&) = delete;
    ZI13NSQLiteBuffer& operator=(const ZI13NSQLiteBuffer&) = delete;

    static std::filesystem::path databaseFile();

    void startup() override EXCLUDES(mutex_);
    // Lets the queued insertions finish, then closes.
    void cleanup() override EXCLUDES(mutex_);
    void add(ZI13NEventPtr event) override;
    void prepareToFlush(ZI13NBatch& batch, std::uint32_t maxBytesPayload) override EXCLUDES(mutex_);
    bool needsToFlush() override EXCLUDES(mutex_);
    void trimWriteCache() override EXCLUDES(mutex_);
    std::size_t numberEvents() override EXCLUDES(mutex_);
    bool keepsEventsAcrossStarts() const override { return true; }
    std::size_t giveBack(ZI13NBatch batch) override EXCLUDES(mutex_);
    void uploaded(const ZI13NBatch& batch) override EXCLUDES(mutex_);

    bool connected() const EXCLUDES(mutex_);
    std::int32_t maxNumRows() const { return maxNumRows_; }
    std::int32_t getNumEventRows() EXCLUDES(mutex_);
    // True once every insertion queued so far has run.
    bool waitForInserts(std::chrono::milliseconds timeout);
    // Writes `batch` now, on the calling thread, in one transaction (one
    // write to the disk, however many events): for events that must outlive
    // a process about to end. How many were written.
    std::size_t storeNow(const ZI13NBatch& batch) EXCLUDES(mutex_);

  private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    bool open() REQUIRES(mutex_);
    void close() REQUIRES(mutex_);
    bool run(const std::string& sql) REQUIRES(mutex_);
    bool insertRow(const ZI13NEventInternal& event) REQUIRES(mutex_);
    Statement prepare(const std::string& sql) REQUIRES(mutex_);
    bool setupStatements() REQUIRES(mutex_);
    std::int32_t countRows() REQUIRES(mutex_);
    void insert(const ZI13NEventInternal& event) EXCLUDES(mutex_);
    void deleteRowsByRowId(const std::set<std::int64_t>& rowIds) REQUIRES(mutex_);
    std::string errorMessage() const REQUIRES(mutex_);

    const std::int32_t maxNumRows_;
    const bool consoleLogging_;
    const dispatch::QueuePtr insertQueue_;
    dispatch::Group inserts_;

    mutable Mutex mutex_;
    sqlite3* db_ GUARDED_BY(mutex_) = nullptr;
    bool connected_ GUARDED_BY(mutex_) = false;
    Statement insertStmt_ GUARDED_BY(mutex_);
    Statement prepareSelectStmt_ GUARDED_BY(mutex_);
    Statement rowCountStmt_ GUARDED_BY(mutex_);
    struct Taken {
        ZI13NEventPtr event;  // held, so that no other record takes its address
        std::int64_t rowId;
    };
    // The records a flush handed out, with the row each came from.
    std::map<const ZI13NEventInternal*, Taken> inFlight_ GUARDED_BY(mutex_);
};

}  // namespace pellam::instrumentation
