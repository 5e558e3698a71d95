/*
 * Makes chosen writes and syncs fail, both under SQLite and under the atomic file writer. Two
 * paths lead to one mutex-guarded state: SQLite's calls enter a VFS shim that asks storeFault
 * before passing a write or sync on, and the file writer calls fileFault through its hook. The
 * public methods arm faults in that state, clear it and read its counts. The shim has to be
 * registered before a store is opened, because a connection keeps the VFS it was opened with.
 */
#include "support/DiskFaults.h"

#include <array>
#include <cstddef>
#include <mutex>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Files.h"

namespace pellam::test {
namespace {

constexpr const char* kShimName = "pellam-faulty-disk";

// One armed fault: which call from now, with what, and whether it stays.
struct Fault {
    bool armed = false;
    // Calls left up to and including the one that fails: 1 fails the next call, 3 lets two pass
    // first.
    int countdown = 0;
    // A SQLite result code for a store fault, an errno value for a file fault.
    int code = 0;
    bool sticky = false;
    // Read by fileFault alone; store faults leave it empty.
    std::string nameContains;

    // Counts one call; true when this call is to fail.
    bool take() {
        if (!armed) return false;
        if (countdown > 1) {
            --countdown;
            return false;
        }
        // A sticky fault stays armed with its countdown used up, so each later call gets here and
        // fails too. A fault that is not sticky disarms itself and fails one call only.
        if (!sticky) armed = false;
        return true;
    }
};

// In each array slot 0 is for writes and slot 1 for syncs, as index() maps them. The mutex covers
// the faults as well as the counts, since take() changes the fault it is asked about.
struct State {
    Mutex mutex;
    std::array<Fault, 2> store GUARDED_BY(mutex);
    std::array<Fault, 2> files GUARDED_BY(mutex);
    std::array<int, 2> storeCalls GUARDED_BY(mutex){};
    int storeFailures GUARDED_BY(mutex) = 0;
    int fileFailures GUARDED_BY(mutex) = 0;
};

State& state() {
    static State s;
    return s;
}

std::size_t index(DiskFaults::Op op) {
    return op == DiskFaults::Op::Write ? 0 : 1;
}

// The result code for this store call: SQLITE_OK to let it through.
int storeFault(DiskFaults::Op op) {
    auto& s = state();
    MutexLock lock(s.mutex);
    // Counted before the fault is asked, so failed calls are included and calls are counted with
    // no fault armed. One lock spans both steps, so two threads cannot take the same single fault.
    ++s.storeCalls[index(op)];
    auto& fault = s.store[index(op)];
    if (!fault.take()) return SQLITE_OK;
    ++s.storeFailures;
    return fault.code;
}

// ---- the VFS shim -------------------------------------------------------

// The shim's file: its own header, then the real VFS's file in the same
// allocation (SQLite sizes it from szOsFile).
struct ShimFile {
    // Must stay the first member: SQLite knows the file only as a sqlite3_file pointer, and the
    // shim casts that pointer back to ShimFile.
    sqlite3_file base;
    // Points into the same allocation, just past this header, so it is never freed on its own.
    sqlite3_file* real;
    bool faulty;  // the database, its journal or its WAL
};

// The real VFS must be given its own pointer in each call, not the shim's, because it may read its
// own fields through it.
sqlite3_vfs* realVfs(sqlite3_vfs* shim) {
    return static_cast<sqlite3_vfs*>(shim->pAppData);
}

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<ShimFile*>(f)->real;
}

// Rounds up to a multiple of the strictest alignment, so the real file may start there. With an
// alignment of 16, 24 becomes 39 & ~15 = 32. The mask works because alignments are powers of two.
constexpr std::size_t alignUp(std::size_t n) {
    return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

int shimClose(sqlite3_file* f) {
    auto* r = real(f);
    // A real file without methods was not opened, so there is nothing to close.
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int shimRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int shimWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    // The fault is asked before the real write, so a failed write puts no bytes in the file. Files
    // that are not marked faulty are neither failed nor counted.
    if (reinterpret_cast<ShimFile*>(f)->faulty)
        if (const int rc = storeFault(DiskFaults::Op::Write); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int shimSync(sqlite3_file* f, int flags) {
    // A failed sync never reaches the real file, but the writes let through before it remain
    // there.
    if (reinterpret_cast<ShimFile*>(f)->faulty)
        if (const int rc = storeFault(DiskFaults::Op::Sync); rc != SQLITE_OK) return rc;
    return real(f)->pMethods->xSync(real(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int shimLock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int shimUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int shimCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int shimDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int shimShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int shimFetch(sqlite3_file* f, sqlite3_int64 off, int amount, void** out) {
    return real(f)->pMethods->xFetch(real(f), off, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    return real(f)->pMethods->xUnfetch(real(f), off, p);
}

// One method table per version, so the shim never offers SQLite a method
// the real file lacks.
const sqlite3_io_methods* methodsFor(int version) {
    // Static because open files keep pointers into these tables. They are built once, on the first
    // call.
    static const std::array<sqlite3_io_methods, 3> tables = [] {
        std::array<sqlite3_io_methods, 3> t{};
        for (int v = 1; v <= 3; ++v) {
            auto& m = t[static_cast<std::size_t>(v - 1)];
            m.iVersion = v;
            m.xClose = shimClose;
            m.xRead = shimRead;
            m.xWrite = shimWrite;
            m.xTruncate = shimTruncate;
            m.xSync = shimSync;
            m.xFileSize = shimFileSize;
            m.xLock = shimLock;
            m.xUnlock = shimUnlock;
            m.xCheckReservedLock = shimCheckReservedLock;
            m.xFileControl = shimFileControl;
            m.xSectorSize = shimSectorSize;
            m.xDeviceCharacteristics = shimDeviceCharacteristics;
            // Methods above a table's version stay null from the value-initialisation, and
            // iVersion tells SQLite not to call them.
            if (v >= 2) {
                m.xShmMap = shimShmMap;
                m.xShmLock = shimShmLock;
                m.xShmBarrier = shimShmBarrier;
                m.xShmUnmap = shimShmUnmap;
            }
            if (v >= 3) {
                m.xFetch = shimFetch;
                m.xUnfetch = shimUnfetch;
            }
        }
        return t;
    }();
    // Versions outside the range use the nearest table: 0 gets the first, 4 gets the third.
    if (version < 1) version = 1;
    if (version > 3) version = 3;
    return &tables[static_cast<std::size_t>(version - 1)];
}

int shimOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    // SQLite calls xClose after a failed open if pMethods is not null, so it must stay null until
    // the real file is known to have methods.
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + alignUp(sizeof(ShimFile)));
    shim->real->pMethods = nullptr;
    // SQLite states the kind of file in the open flags. Temporary files, for example, carry none
    // of these three and pass untouched.
    shim->faulty = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    auto* under = realVfs(vfs);
    const int rc = under->xOpen(under, name, shim->real, flags, outFlags);
    // Tested on the methods, not on rc: a real file that set them despite an error still needs its
    // xClose, which SQLite reaches only through the shim's table.
    if (shim->real->pMethods) shim->base.pMethods = methodsFor(shim->real->pMethods->iVersion);
    return rc;
}

int shimDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir);
}
int shimAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return realVfs(vfs)->xAccess(realVfs(vfs), name, flags, out);
}
int shimFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    return realVfs(vfs)->xFullPathname(realVfs(vfs), name, n, out);
}
void* shimDlOpen(sqlite3_vfs* vfs, const char* name) {
    return realVfs(vfs)->xDlOpen(realVfs(vfs), name);
}
void shimDlError(sqlite3_vfs* vfs, int n, char* out) {
    realVfs(vfs)->xDlError(realVfs(vfs), n, out);
}
void (*shimDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return realVfs(vfs)->xDlSym(realVfs(vfs), handle, symbol);
}
void shimDlClose(sqlite3_vfs* vfs, void* handle) {
    realVfs(vfs)->xDlClose(realVfs(vfs), handle);
}
int shimRandomness(sqlite3_vfs* vfs, int n, char* out) {
    return realVfs(vfs)->xRandomness(realVfs(vfs), n, out);
}
int shimSleep(sqlite3_vfs* vfs, int micros) {
    return realVfs(vfs)->xSleep(realVfs(vfs), micros);
}
int shimCurrentTime(sqlite3_vfs* vfs, double* out) {
    return realVfs(vfs)->xCurrentTime(realVfs(vfs), out);
}
// This method may be absent from a VFS, and 0 is the answer then.
int shimGetLastError(sqlite3_vfs* vfs, int n, char* out) {
    return realVfs(vfs)->xGetLastError ? realVfs(vfs)->xGetLastError(realVfs(vfs), n, out) : 0;
}
int shimCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), out);
}

void registerShim() {
    sqlite3_initialize();
    // Looked up before the shim is registered as the default; afterwards this call would return
    // the shim, which would then forward to itself. The initialisation above makes sure that the
    // built-in VFS is there to be found.
    sqlite3_vfs* under = sqlite3_vfs_find(nullptr);
    // SQLite keeps the pointer and links the object into its list, so it has to live as long as
    // the process.
    static sqlite3_vfs shim{};
    shim.iVersion = 2;  // up to xCurrentTimeInt64; the system-call overrides stay the real VFS's
    // Room for both files in one allocation: a header of 24 bytes rounded to 32 and a real file of
    // 120 make 152. shimOpen places the real file at the same rounded offset.
    shim.szOsFile = static_cast<int>(alignUp(sizeof(ShimFile)) + static_cast<std::size_t>(under->szOsFile));
    shim.mxPathname = under->mxPathname;
    shim.zName = kShimName;
    shim.pAppData = under;
    shim.xOpen = shimOpen;
    shim.xDelete = shimDelete;
    shim.xAccess = shimAccess;
    shim.xFullPathname = shimFullPathname;
    shim.xDlOpen = shimDlOpen;
    shim.xDlError = shimDlError;
    shim.xDlSym = shimDlSym;
    shim.xDlClose = shimDlClose;
    shim.xRandomness = shimRandomness;
    shim.xSleep = shimSleep;
    shim.xCurrentTime = shimCurrentTime;
    shim.xGetLastError = shimGetLastError;
    shim.xCurrentTimeInt64 = shimCurrentTimeInt64;
    sqlite3_vfs_register(&shim, 1);
}

// ---- the atomic writer's side -------------------------------------------

int fileFault(FileStep step, const std::filesystem::path& target) {
    // A rename follows its sync at once: one "sync" fault covers both, so a
    // test need not know the writer's steps.
    const auto op = step == FileStep::Write ? DiskFaults::Op::Write : DiskFaults::Op::Sync;
    // Leaves before the fault is looked at, so a rename neither uses up a countdown nor adds to
    // the failures.
    if (step == FileStep::Rename) return 0;
    auto& s = state();
    MutexLock lock(s.mutex);
    auto& fault = s.files[index(op)];
    if (!fault.armed) return 0;
    // Only the last part of the path is compared, not its folders. A file that does not match
    // returns before take(), so it does not bring the fault nearer.
    if (!fault.nameContains.empty() &&
        target.filename().string().find(fault.nameContains) == std::string::npos)
        return 0;
    if (!fault.take()) return 0;
    ++s.fileFailures;
    return fault.code;
}

}  // namespace

void DiskFaults::install() {
    static std::once_flag once;
    std::call_once(once, registerShim);
    // Again each time: a test that set a hook of its own gives the disk's
    // back this way.
    setFileFaultHook(fileFault);
}

void DiskFaults::failStore(Op op, int nth, int code, bool sticky) {
    install();
    auto& s = state();
    MutexLock lock(s.mutex);
    // Replaces an earlier fault of the same kind and leaves the other kind alone. An nth below 1
    // counts as 1. The call counts are not reset here.
    s.store[index(op)] = Fault{true, nth < 1 ? 1 : nth, code, sticky, {}};
}

void DiskFaults::failFiles(Op op, int nth, int error, bool sticky, std::string nameContains) {
    install();
    auto& s = state();
    MutexLock lock(s.mutex);
    s.files[index(op)] = Fault{true, nth < 1 ? 1 : nth, error, sticky, std::move(nameContains)};
}

// The shim and the hook stay in place; with no fault armed they let calls through.
void DiskFaults::clear() {
    auto& s = state();
    MutexLock lock(s.mutex);
    s.store = {};
    s.files = {};
    s.storeCalls = {};
    s.storeFailures = 0;
    s.fileFailures = 0;
}

int DiskFaults::storeFailures() {
    auto& s = state();
    MutexLock lock(s.mutex);
    return s.storeFailures;
}

int DiskFaults::fileFailures() {
    auto& s = state();
    MutexLock lock(s.mutex);
    return s.fileFailures;
}

int DiskFaults::storeCalls(Op op) {
    auto& s = state();
    MutexLock lock(s.mutex);
    return s.storeCalls[index(op)];
}

}  // namespace pellam::test
