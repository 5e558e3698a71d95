/*
 * Tests whole-file reads, atomic writes and the check that keeps a child name inside its folder. A
 * write goes to a temporary file beside the target and replaces the target by a rename, so a
 * reader finds either the old contents or the new. The tests therefore look at the target and also
 * count the folder's entries, which reveals a temporary file left behind. They stop a write at
 * several points: in a child process that dies, in a writer that is dropped, and at a rename that
 * cannot succeed.
 */
#include "platform/foundation/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/TempHome.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;

// Reports a failed read as a test failure and returns an empty text, so the caller can go on.
std::string readText(const fs::path& p) {
    auto bytes = readFile(p);
    EXPECT_TRUE(bytes.ok()) << bytes.error().description;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Counts direct children only, hidden ones included, without the "." and ".." entries.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class FilesTest : public ::testing::Test {
  protected:
    test::TempHome home;
    fs::path target = home.path() / "data.json";
};

TEST_F(FilesTest, WriteReplacesTheWholeFileWithOwnerOnlyPermissions) {
    // With no umask, the permissions checked below come from the writer alone. The first version
    // is made longer and opened up to 0644, so leftover bytes or inherited permissions would show.
    const mode_t old = ::umask(0);
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("a longer first version")).ok());
    fs::permissions(target, fs::perms(0644));
    const Bytes second{'x', 0, 'y'};
    ASSERT_TRUE(writeFileAtomically(target, second).ok());
    ::umask(old);

    EXPECT_EQ(readFile(target).value(), second);
    EXPECT_EQ(fs::status(target).permissions(), kOwnerReadWrite);
    EXPECT_EQ(entriesIn(home.path()), 1u) << "no temporary file is left behind";
}

TEST_F(FilesTest, RequestedPermissionsAreApplied) {
    const auto readable = fs::perms(0644);
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("x"), readable).ok());
    EXPECT_EQ(fs::status(target).permissions(), readable);
}

TEST_F(FilesTest, CrashBetweenWriteAndRenameLeavesTheOldFileReadable) {
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("old")).ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies after writing the new contents, before they are committed.
        auto writer = AtomicFileWriter::create(target);
        // Separate exit codes tell the parent which step failed: 2 for creating the writer, 3 for
        // writing.
        if (!writer) ::_exit(2);
        const std::string text = "new contents that never land";
        // The exit that follows runs no destructors, so the writer cannot remove its temporary
        // file, just as in a real crash.
        if (!writer->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(entriesIn(home.path()), 2u) << "the crashed writer's temporary file is still there";
    EXPECT_EQ(readText(target), "old");
    // The file left by the dead writer must not get in the way of a later write to the same
    // target.
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("next")).ok());
    EXPECT_EQ(readText(target), "next");
}

TEST_F(FilesTest, UncommittedWriterLeavesNoTrace) {
    ASSERT_TRUE(writeFileAtomically(target, std::string_view("old")).ok());
    {
        auto writer = AtomicFileWriter::create(target);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(writer->write(Bytes{'n', 'e', 'w'}).ok());
        // Shows that there was a temporary file to clean up; otherwise the count below would prove
        // nothing.
        EXPECT_TRUE(fs::exists(writer->temporaryPath()));
    }
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(entriesIn(home.path()), 1u);
}

TEST_F(FilesTest, FailedWritesReportAnErrorAndKeepWhatWasThere) {
    // A folder where the file should go: the rename fails after the data was written.
    fs::create_directory(target);
    // Something inside the folder lets the test see that the failed write left it whole.
    fs::create_directory(target / "inside");
    auto overFolder = writeFileAtomically(target, std::string_view("x"));
    EXPECT_FALSE(overFolder.ok());
    EXPECT_EQ(overFolder.error().domain, kFilesErrorDomain);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // Only the folder remains, so the temporary file was removed after the rename failed.
    EXPECT_EQ(entriesIn(home.path()), 1u);

    // Missing parent folders are not created; the caller gets the system's error code.
    auto noFolder = writeFileAtomically(home.path() / "missing" / "f", std::string_view("x"));
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().code, ENOENT);
}

TEST_F(FilesTest, ReadErrors) {
    auto missing = readFile(home.path() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(readFile(home.path()).ok()) << "a folder is not a file";
    ASSERT_TRUE(writeFileAtomically(target, std::string_view()).ok());
    // An empty file is a successful read of no bytes, distinct from the errors above.
    EXPECT_TRUE(readFile(target)->empty());
}

TEST(ChildPath, OnlyPlainNamesStayInsideTheFolder) {
    const fs::path folder = "/cache/Attachments";
    struct Case {
        std::string name;
        // Dots matter only when they are the whole name, so "a..b" passes and ".." does not. A
        // slash is refused wherever it stands, even at the end. A zero byte is refused because
        // system calls would stop there and open "a" instead.
        bool accepted;
    } const cases[] = {
        {"ABC-123", true},
        {"..hidden", true},
        {"a..b", true},
        {".profile", true},
        {"name with blanks", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../escape", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"dir/", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        auto child = childPath(folder, c.name);
        EXPECT_EQ(child.ok(), c.accepted) << '"' << c.name << '"';
        if (child) {
            EXPECT_EQ(child->parent_path(), folder);
            // An accepted name must arrive unchanged, not trimmed or rewritten to make it fit.
            EXPECT_EQ(child->filename(), c.name);
        }
    }
}

}  // namespace
}  // namespace pellam
