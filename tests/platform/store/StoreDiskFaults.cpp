// The store and the atomic file writer on a disk that fails: a failed save
// is reported, leaves the file as it was, and the same save goes through
// once the disk is back.
#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/store/StoreTestSupport.h"
#include "support/DiskFaults.h"

namespace pellam::store::test {
namespace {

using pellam::test::DiskFaults;
using pellam::test::DiskFaultScope;

class StoreDiskFaultTest : public StoreTest {
  protected:
    void SetUp() override {
        // Before the store opens, so its connections go through the shim.
        DiskFaults::install();
        StoreTest::SetUp();
    }

    // Saves one folder holding `n` messages in one save, in `c`.
    Result<void> saveFolder(const std::shared_ptr<Context>& c, const std::string& fid, int n) {
        Result<void> saved;
        in(c, [&] {
            auto folder = insert(*c, "Folder");
            must(folder->setString("fid", fid));
            for (int i = 0; i < n; ++i) {
                auto m = insert(*c, "Message");
                must(m->setString("mid", fid + "-" + std::to_string(i)));
                must(m->setToOne("folder", folder));
            }
            saved = c->save();
        });
        return saved;
    }

    // Takes a folder saveFolder made, and its messages, out of the file again.
    void removeFolder(const std::shared_ptr<Context>& c, const std::string& fid) {
        in(c, [&] {
            for (const auto& f : all(*c, "Folder"))
                if (f->stringValue("fid") == fid) c->deleteObject(f);
            for (const auto& m : all(*c, "Message"))
                if (m->stringValue("mid")->rfind(fid + "-", 0) == 0) c->deleteObject(m);
            saveOK(*c);
        });
    }

    // What a fresh context reads back from the file.
    std::pair<std::size_t, std::size_t> stored() {
        auto fresh = Context::create(ConcurrencyType::PrivateQueue, coordinator, "reader");
        std::pair<std::size_t, std::size_t> counts;
        in(fresh, [&] { counts = {all(*fresh, "Folder").size(), all(*fresh, "Message").size()}; });
        return counts;
    }
};

TEST_F(StoreDiskFaultTest, AFailedSaveIsReportedLeavesTheFileAsItWasAndGoesThroughLater) {
    ASSERT_TRUE(saveFolder(ctx, "before", 3).ok());
    // How many writes and syncs one such save makes, so every one of them can
    // be failed in turn.
    DiskFaults::clear();
    ASSERT_TRUE(saveFolder(other, "probe", 3).ok());
    const int writes = DiskFaults::storeCalls(DiskFaults::Op::Write);
    const int syncs = DiskFaults::storeCalls(DiskFaults::Op::Sync);
    ASSERT_GT(writes, 0);
    const auto baseline = stored();

    struct Case {
        DiskFaults::Op op;
        int calls;
        int code;
    };
    const std::vector<Case> cases = {
        {DiskFaults::Op::Write, writes, SQLITE_FULL},
        {DiskFaults::Op::Write, writes, SQLITE_IOERR_WRITE},
        {DiskFaults::Op::Sync, syncs, SQLITE_IOERR_FSYNC},
    };
    int round = 0;
    for (const auto& c : cases) {
        for (int nth = 1; nth <= c.calls; ++nth) {
            const std::string fid = "round" + std::to_string(++round);
            SCOPED_TRACE(std::string(c.op == DiskFaults::Op::Write ? "write " : "sync ") +
                         std::to_string(nth) + " of " + std::to_string(c.calls) + " fails with " +
                         std::to_string(c.code));
            auto writer = Context::create(ConcurrencyType::PrivateQueue, coordinator, fid);
            {
                DiskFaultScope scope;
                DiskFaults::failStore(c.op, nth, c.code);
                const auto saved = saveFolder(writer, fid, 3);
                // A sync SQLite may skip (it syncs the WAL only at checkpoints
                // on some settings) can leave the fault unspent: then the save
                // must have gone through whole.
                if (DiskFaults::storeFailures() == 0) {
                    EXPECT_TRUE(saved.ok());
                    EXPECT_EQ(stored(), std::make_pair(baseline.first + 1, baseline.second + 3));
                    removeFolder(writer, fid);
                    continue;
                }
                EXPECT_FALSE(saved.ok()) << "a save the disk refused was reported as done";
                EXPECT_EQ(stored(), baseline) << "a refused save left part of itself in the file";
            }
            // The disk is back: the changes the context still holds go out.
            Result<void> again;
            in(writer, [&] {
                EXPECT_TRUE(writer->hasChanges()) << "the failed save dropped the context's changes";
                again = writer->save();
            });
            EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.error().description);
            EXPECT_EQ(stored(), std::make_pair(baseline.first + 1, baseline.second + 3));
            removeFolder(writer, fid);
            ASSERT_EQ(stored(), baseline);
        }
    }
}

TEST_F(StoreDiskFaultTest, AFullDiskFailsEverySaveUntilItIsCleared) {
    DiskFaultScope scope;
    DiskFaults::fillStore();
    EXPECT_FALSE(saveFolder(ctx, "one", 1).ok());
    EXPECT_FALSE(saveFolder(other, "two", 1).ok());
    EXPECT_GE(DiskFaults::storeFailures(), 2);
    DiskFaults::clear();
    EXPECT_EQ(stored(), std::make_pair(std::size_t{0}, std::size_t{0}));
    Result<void> saved;
    in(ctx, [&] { saved = ctx->save(); });
    EXPECT_TRUE(saved.ok());
    EXPECT_EQ(stored(), std::make_pair(std::size_t{1}, std::size_t{1}));
}

TEST(FileDiskFaults, AFailedAtomicWriteIsReportedAndLeavesTheOldFile) {
    DiskFaults::install();
    TempDir dir;
    const auto path = dir.path() / "Settings.json";
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("old")).ok());
    struct Case {
        const char* what;
        DiskFaults::Op op;
        int error;
        std::string nameContains;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"full disk on write", DiskFaults::Op::Write, ENOSPC, "", true},
        {"I/O error on sync", DiskFaults::Op::Sync, EIO, "", true},
        {"a fault for another file", DiskFaults::Op::Write, ENOSPC, "Other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskFaultScope scope;
        DiskFaults::failFiles(c.op, 1, c.error, false, c.nameContains);
        const auto written = writeFileAtomically(path, std::string_view("new"));
        EXPECT_EQ(written.ok(), !c.fails);
        if (c.fails) {
            EXPECT_EQ(written.error().code, c.error);
            EXPECT_EQ(DiskFaults::fileFailures(), 1);
        }
        const auto text = readFile(path);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(std::string(text->begin(), text->end()), c.fails ? "old" : "new");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
        ASSERT_TRUE(writeFileAtomically(path, std::string_view("old")).ok());
    }
}

}  // namespace
}  // namespace pellam::store::test
