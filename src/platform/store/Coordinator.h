// The store file and its connections. One SQLite file in WAL mode; every
// write of the process goes through one writing connection (concurrent
// writers on separate connections hit a WAL fault in the SQLite that Debian
// 12 ships), reads go through a pool of reading connections that never wait
// for the writer. Opening creates the schema, or adds what a newer model
// declares to an older file; a file that is not this application's store is
// an error and stays untouched.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Types.h"
#include "platform/store/Layout.h"
#include "platform/store/Model.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Sql.h"

namespace pellam::store {

class Coordinator : public std::enable_shared_from_this<Coordinator> {
  public:
    // The model must outlive the coordinator (models are declared once, for
    // the life of the process). Opening a file that is open already returns
    // the coordinator that has it (with the same model; another model is an
    // error).
    static Result<std::shared_ptr<Coordinator>> open(const std::string& path, const Model& model);
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    const Model& model() const { return model_; }
    const std::string& path() const { return path_; }

    // ---- used by contexts ---------------------------------------------
    const EntityLayout* layout(const EntityDesc* entity) const;
    const EntityLayout* layout(const std::string& entityName) const;
    // A primary key never handed out before for this entity.
    ObjectID reserveObjectID(const EntityLayout& entity);
    // The highest key reserved so far.
    std::int64_t reservedMaximum(const EntityLayout& entity) const;

    class ReadLease {
      public:
        ReadLease(Coordinator& c, std::unique_ptr<Connection> conn) : c_(&c), conn_(std::move(conn)) {}
        ReadLease(ReadLease&&) noexcept = default;
        ~ReadLease();
        Connection* operator->() const { return conn_.get(); }
        Connection& operator*() const { return *conn_; }

      private:
        Coordinator* c_;
        std::unique_ptr<Connection> conn_;
    };
    // Holds the one writing connection for its scope.
    class SCOPED_CAPABILITY WriteLease {
      public:
        explicit WriteLease(Coordinator& c) ACQUIRE(c.writerMutex_)
            : mutex_(c.writerMutex_), conn_(c.writer_.get()) {
            mutex_.lock();
        }
        ~WriteLease() RELEASE() { mutex_.unlock(); }
        WriteLease(const WriteLease&) = delete;
        WriteLease& operator=(const WriteLease&) = delete;
        Connection* operator->() const { return conn_; }
        Connection& operator*() const { return *conn_; }

      private:
        Mutex& mutex_;
        Connection* conn_;
    };
    Result<ReadLease> reader();
    // Called with the writer held, after a commit that inserted `rows` rows:
    // once the store has grown a good deal, its statistics are renewed so
    // that the query planner keeps choosing the selective index.
    void didCommit(Connection& writer, std::size_t rows) REQUIRES(writerMutex_);

  private:
    Coordinator(std::string path, const Model& model);
    static Result<std::shared_ptr<Coordinator>> openFile(const std::string& path, const Model& model);
    Result<void> migrate();
    void buildLayouts();
    Result<void> loadKeyCounters();
    void analyze(Connection& writer) REQUIRES(writerMutex_);

    std::string path_;
    const Model& model_;
    std::vector<std::unique_ptr<EntityLayout>> layouts_;
    std::unordered_map<const EntityDesc*, std::size_t> layoutIndex_;
    std::unordered_map<std::string, std::size_t> layoutByName_;
    std::unique_ptr<std::atomic<std::int64_t>[]> keyCounters_;  // per layout

    Mutex writerMutex_;  // the one writer: held for every statement on writer_
    std::unique_ptr<Connection> writer_;
    std::int64_t rowsAtAnalysis_ GUARDED_BY(writerMutex_) = 0;
    std::int64_t rowsSinceAnalysis_ GUARDED_BY(writerMutex_) = 0;
    bool analysisScheduled_ GUARDED_BY(writerMutex_) = false;
    Mutex readersMutex_;
    std::vector<std::unique_ptr<Connection>> idleReaders_ GUARDED_BY(readersMutex_);
};

}  // namespace pellam::store
