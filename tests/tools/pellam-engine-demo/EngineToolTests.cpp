// The engine tool against the demo mailbox: it names the folders as the
// app's drawer does and counts their messages in the string table's words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QueryService.h"
#include "ServiceInfo.h"
#include "TestService.h"
#include "support/TempHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the tool as a child process against services living in this one, then compares the rows it
// prints with the fixture's folders.
TEST(EngineTool, ListsTheFoldersByTheirDrawerNamesWithTheirCountsInWords) {
    pellam::test::TempHome folder;
    pellam::testservice::Options options;
    options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
    pellam::testservice::TestService service(options);
    service.start();
    pellam::testservice::QueryService query;
    query.start();
    const fs::path info = folder.path() / "service";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(info) << pellam::testservice::serviceInfo(service, query);

    const fs::path out = folder.path() / "stdout";
    std::string binary = PELLAM_ENGINE_TOOL_BINARY;
    std::vector<std::string> args = {binary, "--service-info", info.string(), "--home",
                                     (folder.path() / "home").string()};
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to a file, not a pipe, so the child cannot block on a full pipe while waitpid
    // waits.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // "  <name>  <n> message(s),  <m> unread", one a folder.
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    // The name ends at the first run of two or more spaces that a count follows, so single spaces
    // stay in it: "  Travel 2027  0 messages,  0 unread" gives "Travel 2027" and "0 messages".
    const std::regex row(R"(^  (\S.*?) {2,}(\d+ messages?), +(\d+) unread$)");
    std::map<std::string, std::string> counts;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // Lines of another shape are skipped, and the unread number must be present but is not
        // compared.
        if (std::regex_match(line, m, row)) counts[m[1]] = m[2];
    }
    const std::map<std::string, std::string> expected = {
        {"Inbox", "3 messages"},       {"Drafts", "1 message"}, {"Sent", "1 message"},
        {"Spam", "0 messages"},        {"Trash", "0 messages"}, {"Receipts", "1 message"},
        {"Travel 2027", "0 messages"},
    };
    // Whole maps are compared, so a missing or extra folder fails too, while the order of rows
    // does not matter.
    EXPECT_EQ(counts, expected) << text.str();
}

}  // namespace
