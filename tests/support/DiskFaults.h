// A disk that fails on purpose, under the store and under the atomic file
// writer, so a test can show what a full or broken disk does to a caller:
// that nothing is left half applied and that the failure reaches someone.
//
// The store side is a SQLite VFS that passes every call through to the
// default one and is made the default by `install()`: stores opened after it
// go through it. A fault names the kind of call (a write or a sync of the
// database, its journal or its WAL), which one from now fails (1 = the next)
// and with which result; a sticky fault fails that one and every one after
// it, as a full disk does, until `clear()`.
#pragma once

#include <cerrno>
#include <string>

#include <sqlite3.h>

namespace pellam::test {

class DiskFaults {
  public:
    enum class Op { Write, Sync };

    // Before the store under test is opened: the store's side is set up
    // once per process, later calls only put the atomic writer's hook back
    // (after a test that set one of its own).
    static void install();

    // The `nth` store call of kind `op` from now fails with `code`
    // (SQLITE_FULL, SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC, ...).
    static void failStore(Op op, int nth, int code = SQLITE_FULL, bool sticky = false);
    // Every store write and sync from now fails: a full disk.
    static void fillStore() {
        failStore(Op::Write, 1, SQLITE_FULL, true);
        failStore(Op::Sync, 1, SQLITE_FULL, true);
    }

    // The `nth` atomic-writer step of kind `op` from now (a sync also covers
    // the rename that follows it) fails with errno `error`, for files whose
    // name contains `nameContains` (empty: any file).
    static void failFiles(Op op, int nth, int error = ENOSPC, bool sticky = false,
                          std::string nameContains = {});

    // Store and files behave again; counts start over.
    static void clear();

    // How many calls were failed since the last `clear()`.
    static int storeFailures();
    static int fileFailures();
    // How many store calls of the kind went through the shim since the last
    // `clear()`, failed or not: a test can count the calls one save makes
    // and then fail each of them in turn.
    static int storeCalls(Op op);
};

// Clears every fault when it goes out of scope, so one test's full disk
// never reaches the next step or the fixture's teardown.
struct DiskFaultScope {
    DiskFaultScope() = default;
    ~DiskFaultScope() { DiskFaults::clear(); }
    DiskFaultScope(const DiskFaultScope&) = delete;
    DiskFaultScope& operator=(const DiskFaultScope&) = delete;
};

}  // namespace pellam::test
