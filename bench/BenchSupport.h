// What the benchmarks share: ratios between two benchmarks of the same run,
// work measured in a fresh child process (its peak memory is its own), and
// the hand-written SQLite side that the store and the engine are held up
// against.
//
// `PELLAM_RATIO(name, ours, baseline)` makes pellam_bench print
// "RATIO <name> <ours/baseline>" from the real time per iteration of the two
// named benchmarks; `PELLAM_RATIO_OF(name, ours, baseline, counter)` does the
// same with a counter the two benchmarks set (state.counters[counter]).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace pellam::bench {

// ---- ratios ----------------------------------------------------------------------

// An empty counter compares times.
void registerRatio(std::string name, std::string ours, std::string baseline, std::string counter = {});

struct RatioRegistrar {
    RatioRegistrar(const char* name, const char* ours, const char* baseline, const char* counter = "") {
        registerRatio(name, ours, baseline, counter);
    }
};

// ---- child processes -------------------------------------------------------------

// A child's work: gets what the parent wrote to its standard input, answers
// its exit status and tells its figures through reportFromChild().
using ChildMain = int (*)(const std::string& input);

void registerChild(std::string name, ChildMain main);

struct ChildRegistrar {
    ChildRegistrar(const char* name, ChildMain main) { registerChild(name, main); }
};

// For main(): when this process was started as a child, runs it and answers
// its exit status; nothing otherwise.
std::optional<int> runChildIfAsked(int argc, char** argv);

// One figure from the child to its parent.
void reportFromChild(const std::string& key, double value);

// Every child that succeeds reports the high-water mark of its resident
// memory, in KiB, and the processor time it used, in seconds.
inline constexpr const char* kPeakMemoryFigure = "peak_memory_kib";
inline constexpr const char* kCpuSecondsFigure = "cpu_seconds";

struct ChildRun {
    bool succeeded = false;  // exited with status 0
    std::map<std::string, double> figures;

    std::optional<double> value(const std::string& key) const;
};

// Starts this binary again as the named child, hands it `input` and waits
// for it to end. The child starts with nothing of this process but its
// files, so its peak memory is the cost of its own work.
ChildRun runChild(const std::string& name, const std::string& input);

// ---- files and raw SQLite ----------------------------------------------------------

// A temporary folder, removed with what it holds.
class BenchDir {
  public:
    explicit BenchDir(const char* prefix = "pellam-bench");
    ~BenchDir();
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A benchmark whose set-up fails measures nothing: it stops the run.
void check(bool ok, const char* what);
void exec(sqlite3* db, const std::string& sql);

// A connection of our own to a new file with the application's schema, set
// up as the store sets up its file (WAL, synchronous NORMAL).
class RawStore {
  public:
    explicit RawStore(const std::string& file);
    ~RawStore();
    RawStore(const RawStore&) = delete;
    RawStore& operator=(const RawStore&) = delete;

    sqlite3* db() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class RawStatement {
  public:
    RawStatement(sqlite3* db, const char* sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // Steps once and resets for the next bindings.
    void run();

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// The message-list part of a check-mail or list reply written by hand into a
// RawStore: the folder's row, then a sender, a To recipient and a message
// row for each new message, the columns the engine writes, through one
// prepared statement per table and in one transaction per reply.
class RawMessageListWriter {
  public:
    // The account `email` and its folder `fid` are written first; every
    // reply's rows go to that folder.
    RawMessageListWriter(sqlite3* db, const std::string& email, const std::string& fid);

    // Answers how many message rows it wrote.
    std::size_t apply(const nlohmann::json& reply);

  private:
    sqlite3* db_;
    std::string fid_;
    RawStatement message_, recipient_, folder_;
    std::int64_t lastMessageKey_ = 0, lastRecipientKey_ = 0;
};

}  // namespace pellam::bench

#define PELLAM_BENCH_CAT2(a, b) a##b
#define PELLAM_BENCH_CAT(a, b) PELLAM_BENCH_CAT2(a, b)
#define PELLAM_RATIO(name, ours, baseline) \
    static ::pellam::bench::RatioRegistrar PELLAM_BENCH_CAT(pellam_ratio_, __LINE__)(name, ours, baseline)
#define PELLAM_RATIO_OF(name, ours, baseline, counter)                                                     \
    static ::pellam::bench::RatioRegistrar PELLAM_BENCH_CAT(pellam_ratio_, __LINE__)(name, ours, baseline, \
                                                                                     counter)
// Registers `main` as the child `name`.
#define PELLAM_CHILD(name, main) \
    static ::pellam::bench::ChildRegistrar PELLAM_BENCH_CAT(pellam_child_, __LINE__)(name, main)
