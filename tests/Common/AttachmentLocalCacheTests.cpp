/*
 * Exercises the on-disk attachment cache through its static calls: write under a compose id, look
 * up, read back, delete. The tests check the files themselves as well as the return values,
 * comparing folder listings, permission bits and contents, and they capture the log to see that
 * failures are reported. State lives in the file system, so each test runs in its own temporary
 * home.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Common/AttachmentLocalCache.h"
#include "platform/foundation/AppHome.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using namespace pellam;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Directory iteration has no defined order, so the names are sorted to compare equal to a fixed
// list. The folder must exist, or the iterator throws.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AttachmentCache : public ::testing::Test {
  protected:
    // googletest builds a new fixture object for each test, so this home is made before the test
    // body runs and destroyed after it.
    test::TempHome home_;
};

TEST_F(AttachmentCache, KeepsOneOwnerOnlyFilePerComposeId) {
    const std::string id = "5A1B2C3D-0000-4000-8000-00000000000A";
    EXPECT_FALSE(AttachmentLocalCache::localCacheExists(id));
    EXPECT_EQ(AttachmentLocalCache::fileURLOfLocalCache(id), std::nullopt);

    ASSERT_TRUE(AttachmentLocalCache::cacheDataLocally(id, bytesOf("first version, longer")).ok());
    // The second write is shorter than the first on purpose: if the old file were overwritten
    // without being truncated, the read below would return "second" followed by leftover bytes.
    ASSERT_TRUE(AttachmentLocalCache::cacheDataLocally(id, bytesOf("second")).ok());
    EXPECT_EQ(AttachmentLocalCache::dataCachedLocally(id), bytesOf("second"));

    const fs::path folder = AttachmentLocalCache::attachmentCacheDirectoryPath();
    EXPECT_EQ(folder, AppHome::caches() / "Attachments");
    // The mask keeps the nine rwx bits and drops others such as sticky, so this compares with
    // 0700; the file below must be 0600.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{id});  // no temporary file left behind
    const auto file = AttachmentLocalCache::fileURLOfLocalCache(id);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, folder / id);
    EXPECT_EQ(fs::status(*file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_TRUE(AttachmentLocalCache::deleteLocallyCachedFile(id));
    EXPECT_FALSE(AttachmentLocalCache::localCacheExists(id));
    EXPECT_TRUE(AttachmentLocalCache::deleteLocallyCachedFile(id));  // nothing left to remove is no failure

    // Capturing starts only here, so the text searched below can come only from the failed read.
    test::LogCapture log;
    EXPECT_EQ(AttachmentLocalCache::dataCachedLocally(id), std::nullopt);
    EXPECT_NE(log.text().find("error Error retrieving locally cached attachment data for ComposeID: " + id),
              std::string::npos)
        << log.text();
}

// An empty name joined to the folder path gives the folder itself, which a bare existence check
// could take for a cached file.
TEST_F(AttachmentCache, NoValueOrEmptyComposeIdHasNoCache) {
    EXPECT_FALSE(AttachmentLocalCache::localCacheExists(std::nullopt));
    EXPECT_FALSE(AttachmentLocalCache::localCacheExists(std::string()));
    EXPECT_EQ(AttachmentLocalCache::fileURLOfLocalCache(std::nullopt), std::nullopt);
}

TEST_F(AttachmentCache, ComposeIdsThatLeaveTheFolderAreRefused) {
    // A file next to the attachment folder that a hostile id would reach.
    const fs::path outside = AppHome::caches() / "victim";
    std::ofstream(outside) << "keep me";
    const fs::path folder = AttachmentLocalCache::attachmentCacheDirectoryPath();

    // Two of these resolve to the file above: from the attachment folder, "../victim" and
    // "sub/../../victim" both lead one level up. The others name a folder, a nested path or an
    // absolute path.
    for (const std::string id : {"../victim", "..", ".", "a/b", "/tmp/x", "sub/../../victim"}) {
        SCOPED_TRACE(id);
        test::LogCapture log;
        const auto written = AttachmentLocalCache::cacheDataLocally(id, bytesOf("overwritten"));
        EXPECT_FALSE(written.ok());
        EXPECT_NE(log.text().find("error Error writing attachment with composeID: " + id), std::string::npos);
        EXPECT_EQ(AttachmentLocalCache::dataCachedLocally(id), std::nullopt);
        EXPECT_FALSE(AttachmentLocalCache::localCacheExists(id));
        EXPECT_FALSE(AttachmentLocalCache::deleteLocallyCachedFile(id));
    }
    EXPECT_EQ(AttachmentLocalCache::dataCachedLocally("../victim"), std::nullopt);
    std::ifstream in(outside);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    // A refused write must leave nothing inside the folder either, not even a temporary file.
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(AttachmentCache, AFailedWriteIsReportedAndLogged) {
    const fs::path blocked = AttachmentLocalCache::attachmentCacheDirectoryPath() / "blocked";
    // A regular file cannot take the place of a non-empty folder, which makes the write fail
    // without depending on permissions.
    fs::create_directories(blocked / "inside");  // a folder where the file would go
    test::LogCapture log;
    EXPECT_FALSE(AttachmentLocalCache::cacheDataLocally("blocked", bytesOf("data")).ok());
    EXPECT_NE(log.text().find("error Error writing attachment with composeID: blocked\n"), std::string::npos)
        << log.text();
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(namesIn(blocked.parent_path()), std::vector<std::string>{"blocked"});
    EXPECT_FALSE(AttachmentLocalCache::deleteLocallyCachedFile("blocked"));  // a non-empty folder stays
}

}  // namespace
