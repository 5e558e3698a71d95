/*
 * Runs work in a fresh process to measure it, and writes mail rows straight through SQLite. The
 * parent starts this same binary with a flag and a name, sends the input down one pipe and reads
 * figures back from another. In the child, runChildIfAsked looks the name up among the registered
 * functions, hands over the input and adds memory and processor figures on success, so
 * registration has to come before that call. On the SQLite side, the list writer reuses prepared
 * statements, which must be gone before their connection closes. A failed set-up step ends the
 * process through check.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "DataModel/PellamModel.h"
#include "platform/store/Schema.h"

extern char** environ;

namespace pellam::bench {

using nlohmann::json;

// ---- child processes -------------------------------------------------------------

namespace {

constexpr const char* kChildFlag = "--pellam-child";
// The child's figures go to this descriptor, so that whatever the code under
// measurement prints on its standard output never mixes with them.
constexpr int kFiguresFd = 3;

// A function's static is built on first use, so registrars that run during static initialization
// in other source files find the map ready, whatever the order they run in.
std::map<std::string, ChildMain>& children() {
    static std::map<std::string, ChildMain> c;
    return c;
}

// A pipe whose ends stay clear of the descriptors a child is given, and are
// closed in every program this process starts.
void highPipe(int fds[2]) {
    int raw[2];
    check(::pipe2(raw, O_CLOEXEC) == 0, "pipe");
    for (int i = 0; i < 2; ++i) {
        // Takes the lowest free descriptor from 10 up. If an end already were 0 or 3, duplicating
        // it onto itself in the child would leave its close-on-exec flag set and the child would
        // lose it.
        fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        check(fds[i] >= 0, "pipe descriptor");
        ::close(raw[i]);
    }
}

void writeAll(int fd, const std::string& text) {
    // A pipe may take only part of the text at once, so the loop goes on from what was written. A
    // write of nothing counts as a failure and cannot spin here.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        check(n > 0, "write to child");
        done += static_cast<std::size_t>(n);
    }
}

// Returns once every write end of the pipe is closed, so a caller that holds a write end itself
// would wait forever.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The high-water mark of this process's resident memory since it started
// its program. (The rusage a parent gets from wait4 will not do: it counts
// the parent's own pages that the child held between fork and exec.)
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // Matches the label only at the start of a line and reads the number after its six characters:
    // "VmHWM:  5120 kB" gives 5120, as atol skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    check(false, "no VmHWM in /proc/self/status");
    return 0;
}

}  // namespace

void registerChild(std::string name, ChildMain main) {
    // A name registered twice keeps the later function.
    children()[std::move(name)] = main;
}

std::optional<int> runChildIfAsked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0) return std::nullopt;
    auto it = children().find(argv[2]);
    if (it == children().end()) {
        std::fprintf(stderr, "no benchmark child %s\n", argv[2]);
        return 2;
    }
    // The work starts only after the parent has closed its end of the input, so the whole input is
    // in memory before the first figure is written.
    const int status = it->second(readAll(STDIN_FILENO));
    if (status == 0) {
        // Taken after the work, so that the peak covers it. The peak also includes the input text
        // read above.
        reportFromChild(kPeakMemoryFigure, static_cast<double>(peakResidentKiB()));
        rusage usage{};
        check(::getrusage(RUSAGE_SELF, &usage) == 0, "getrusage");
        // Joins whole seconds and microseconds: 2 s and 250000 us give 2.25.
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        reportFromChild(kCpuSecondsFigure, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    return status;
}

void reportFromChild(const std::string& key, double value) {
    // The parent splits the line at whitespace, so a key must not contain any. Seventeen
    // significant digits bring a double back unchanged.
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%s %.17g\n", key.c_str(), value);
    // snprintf answers the length it needed, so 256 or more means the line was cut off.
    check(n > 0 && static_cast<std::size_t>(n) < sizeof line, "figure line");
    writeAll(kFiguresFd, std::string(line, static_cast<std::size_t>(n)));
}

std::optional<double> ChildRun::value(const std::string& key) const {
    auto it = figures.find(key);
    if (it == figures.end()) return std::nullopt;
    return it->second;
}

ChildRun runChild(const std::string& name, const std::string& input) {
    int in[2], out[2];
    highPipe(in);
    highPipe(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0 and 3 lose the close-on-exec flag and survive into the child; the pipe
    // ends they come from close there.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], kFiguresFd);
    std::string self = "/proc/self/exe", flag = kChildFlag, child = name;
    char* argv[] = {self.data(), flag.data(), child.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // posix_spawn returns its error number instead of setting errno. The parent's copies of the
    // child's ends are closed by now, without which reading the figures would never reach its end.
    check(spawned == 0, "spawn child");

    // Writing everything before reading cannot block both sides, because the child reads its input
    // to the end before it reports.
    writeAll(in[1], input);
    ::close(in[1]);
    const std::string figures = readAll(out[0]);
    ::close(out[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) check(errno == EINTR, "wait for child");

    ChildRun run;
    // A child stopped by a signal, as by the abort in check, counts as failed too. Figures it sent
    // before that are still kept below.
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(figures);
    std::string key;
    double value = 0;
    while (lines >> key >> value) run.figures[key] = value;
    return run;
}

// ---- files and raw SQLite ----------------------------------------------------------

BenchDir::BenchDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so the string holds the real folder name afterwards.
    check(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
    path_ = pattern;
}

BenchDir::~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Aborting runs no destructors, so a BenchDir alive at that moment leaves its folder behind.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench setup failed: %s\n", what);
        std::abort();
    }
}

void exec(sqlite3* db, const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql.c_str());
}

RawStore::RawStore(const std::string& file) {
    check(sqlite3_open(file.c_str(), &db_) == SQLITE_OK, "open raw store");
    exec(db_, "PRAGMA journal_mode=WAL");
    exec(db_, "PRAGMA synchronous=NORMAL");
    for (const auto& statement : store::schemaStatements(datamodel::pellamModel())) exec(db_, statement);
}

// Statements on this connection must be finalized first: sqlite3_close refuses to close while one
// remains.
RawStore::~RawStore() {
    sqlite3_close(db_);
}

RawStatement::RawStatement(sqlite3* db, const char* sql) {
    check(sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK, sql);
}

RawStatement::~RawStatement() {
    sqlite3_finalize(statement_);
}

void RawStatement::run() {
    // Only statements that return no rows fit here; a row from a SELECT would stop the run.
    check(sqlite3_step(statement_) == SQLITE_DONE, sqlite3_sql(statement_));
    // A reset keeps the bindings, so a parameter not bound again carries its last value into the
    // next row.
    sqlite3_reset(statement_);
}

namespace {

// The SQL of the writer below spells the folder key as a literal 1, in the message's folder_pk and
// in the folder update, so a change here has to be made there too.
constexpr std::int64_t kAccountKey = 1, kFolderKey = 1;

void bindText(sqlite3_stmt* statement, int index, const json& value) {
    const auto& text = value.get_ref<const std::string&>();
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

RawMessageListWriter::RawMessageListWriter(sqlite3* db, const std::string& email, const std::string& fid)
    : db_(db),
      fid_(fid),
      message_(db,
               "INSERT INTO \"Message\" (\"Z_PK\", \"mid\", \"imid\", \"fid\", \"srcFid\", \"subject\", "
               "\"snippet\", \"apparentlyTo\", \"received\", \"isRead\", \"flagged\", \"replied\", "
               "\"forwarded\", \"attachment\", \"retrieved\", \"folder_pk\", \"sender_pk\") "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, ?)"),
      recipient_(db,
                 "INSERT INTO \"Recipient\" (\"Z_PK\", \"email\", \"name\", \"to_pk\", \"to_order\") "
                 "VALUES (?, ?, ?, ?, ?)"),
      folder_(db,
              "UPDATE \"Folder\" SET \"name\" = ?, \"unread\" = ?, \"total\" = ?, \"size\" = ?, "
              "\"system\" = ? WHERE \"Z_PK\" = 1") {
    RawStatement account(db, "INSERT INTO \"Account\" (\"Z_PK\", \"email\") VALUES (?, ?)");
    sqlite3_bind_int64(account.get(), 1, kAccountKey);
    sqlite3_bind_text(account.get(), 2, email.c_str(), -1, SQLITE_TRANSIENT);
    account.run();
    RawStatement folder(db,
                        "INSERT INTO \"Folder\" (\"Z_PK\", \"fid\", \"name\", \"isLocalFolder\", "
                        "\"account_pk\") VALUES (?, ?, ?, 0, ?)");
    sqlite3_bind_int64(folder.get(), 1, kFolderKey);
    sqlite3_bind_text(folder.get(), 2, fid.c_str(), -1, SQLITE_TRANSIENT);
    // The folder is named after its id until the first reply brings its real name.
    sqlite3_bind_text(folder.get(), 3, fid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(folder.get(), 4, kAccountKey);
    folder.run();
}

std::size_t RawMessageListWriter::apply(const json& reply) {
    const json& list = reply.at("data").at("msgList");
    const json& folderMeta = list.at("folder").at("meta");
    const json& info = list.at("folder").at("info");
    const json& meta = list.at("minfos").at("meta");
    const json& flagBits = list.at("flagBits");
    // Rows are arrays, and meta gives each column's position: with "subject" at 5, the subject is
    // row[5].
    auto cell = [&](const json& row, const char* column) -> const json& {
        return row.at(meta.at(column).get<std::size_t>());
    };
    // flagBits gives a bit's position, not a mask: at position 3, flags of 9 give (9 >> 3) & 1 =
    // 1.
    auto bit = [&](std::uint64_t flags, const char* name) -> std::int64_t {
        return static_cast<std::int64_t>((flags >> flagBits.at(name).get<unsigned>()) & 1u);
    };

    exec(db_, "BEGIN");
    sqlite3_stmt* folder = folder_.get();
    bindText(folder, 1, info.at(folderMeta.at("fname").get<std::size_t>()));
    int index = 2;
    // The order follows the parameters of the folder update, from the second on; "core" fills the
    // system column.
    for (const char* column : {"unread", "total", "size", "core"})
        sqlite3_bind_int64(folder, index++,
                           info.at(folderMeta.at(column).get<std::size_t>()).get<std::int64_t>());
    folder_.run();

    std::size_t written = 0;
    sqlite3_stmt* recipient = recipient_.get();
    sqlite3_stmt* message = message_.get();
    for (const auto& row : list.at("minfos").at("minfo").at("new")) {
        const std::int64_t messageKey = ++lastMessageKey_;
        // Each message uses two recipient keys: the first message has sender 1 and recipient 2,
        // the second 3 and 4. The counters carry on from one reply to the next.
        const std::int64_t senderKey = ++lastRecipientKey_, toKey = ++lastRecipientKey_;
        sqlite3_bind_int64(recipient, 1, senderKey);
        bindText(recipient, 2, cell(row, "fromEmail"));
        bindText(recipient, 3, cell(row, "fromName"));
        // The sender belongs to no To list. Both nulls must be bound each time, or the previous
        // message's recipient values would remain.
        sqlite3_bind_null(recipient, 4);
        sqlite3_bind_null(recipient, 5);
        recipient_.run();
        sqlite3_bind_int64(recipient, 1, toKey);
        bindText(recipient, 2, cell(row, "toEmail"));
        sqlite3_bind_null(recipient, 3);
        sqlite3_bind_int64(recipient, 4, messageKey);
        sqlite3_bind_int64(recipient, 5, 0);
        recipient_.run();

        const auto flags = cell(row, "flags").get<std::uint64_t>();
        int c = 1;
        sqlite3_bind_int64(message, c++, messageKey);
        bindText(message, c++, cell(row, "mid"));
        bindText(message, c++, cell(row, "imid"));
        // Bound without a copy, which holds because fid_ outlives the statement and does not
        // change.
        sqlite3_bind_text(message, c++, fid_.c_str(), static_cast<int>(fid_.size()), SQLITE_STATIC);
        bindText(message, c++, cell(row, "sourceFolder"));
        bindText(message, c++, cell(row, "subject"));
        bindText(message, c++, cell(row, "snippet").at("snippet"));
        bindText(message, c++, cell(row, "xapparentlyto"));
        sqlite3_bind_double(message, c++, cell(row, "receivedDate").get<double>());
        for (const char* name : {"isRead", "isFlagged", "isReplied", "isForwarded", "hasAttachment"})
            sqlite3_bind_int64(message, c++, bit(flags, name));
        // The literals for retrieved and folder_pk take no parameter, so the sender comes right
        // after the five flags, as number 15.
        sqlite3_bind_int64(message, c++, senderKey);
        message_.run();
        ++written;
    }
    exec(db_, "COMMIT");
    return written;
}

}  // namespace pellam::bench
