/*
 * Tests settings kept in a JSON file: typed setters write to it, typed getters answer only for a
 * fitting type, and registered defaults fill in for keys that have no value. Most tests write
 * through one UserDefaults and read through a second on the same path, which shows what reached
 * the file and not just memory. Others cover damaged files, a write cut off halfway, needless
 * rewrites and several threads writing at once. Each test has a temporary home of its own.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "support/TempHome.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readText(const fs::path& p) {
    auto bytes = readFile(p);
    // The marker makes a missing file differ from every expected text instead of reading as an
    // empty one.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

class UserDefaultsTest : public ::testing::Test {
  protected:
    // Must stay above `file`, whose initializer uses it: members are initialized in the order they
    // are declared.
    test::TempHome home;
    fs::path file = home.path() / "Preferences" / "defaults.json";
};

TEST_F(UserDefaultsTest, ValuesOfEveryTypeSurviveAReload) {
    const Date when(1'700'000'000'987'654'321ns);
    const Bytes data{0, 1, 0xFE};
    const auto array = nlohmann::json::array({"a", 1});
    const nlohmann::json dictionary{{"k", {1, 2}}};
    {
        // The scope ends this object before the file is read again, so the second one has only the
        // file to go by.
        UserDefaults defaults(file);
        defaults.setBool(false, "bool");
        defaults.setInteger(-42, "int");
        defaults.setDouble(2.0, "double");
        defaults.setString("text", "string");
        defaults.setDate(when, "date");
        defaults.setData(data, "data");
        defaults.setArray(array, "array");
        defaults.setDictionary(dictionary, "dictionary");
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.boolForKey("bool"), false);
    EXPECT_EQ(reloaded.integerForKey("int"), -42);
    EXPECT_EQ(reloaded.doubleForKey("double"), 2.0);
    // 2.0 could be written as a plain 2; its type must still come back as double, so an integer
    // read finds nothing.
    EXPECT_EQ(reloaded.integerForKey("double"), std::nullopt) << "a double stays a double";
    EXPECT_EQ(reloaded.stringForKey("string"), "text");
    EXPECT_EQ(reloaded.dateForKey("date"), when);
    EXPECT_EQ(reloaded.dataForKey("data"), data);
    EXPECT_EQ(reloaded.arrayForKey("array"), array);
    EXPECT_EQ(reloaded.dictionaryForKey("dictionary"), dictionary);
}

// No getter converts, with one exception: an integer can be read as a double. The text "1" is
// neither a bool nor an integer, and the number 1 is not a bool.
TEST_F(UserDefaultsTest, AValueOfAnotherTypeReadsAsAbsent) {
    UserDefaults defaults(file);
    defaults.setString("1", "text");
    defaults.setInteger(1, "number");
    defaults.setDictionary({{"a", 1}}, "dictionary");
    EXPECT_EQ(defaults.boolForKey("text"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("text"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("text"), std::nullopt);
    EXPECT_EQ(defaults.dateForKey("number"), std::nullopt);
    EXPECT_EQ(defaults.boolForKey("number"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("number"), std::nullopt);
    EXPECT_EQ(defaults.doubleForKey("number"), 1.0) << "integers read as doubles";
    EXPECT_EQ(defaults.arrayForKey("dictionary"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("missing"), std::nullopt);

    // The argument is a JSON string, which setArray turns away, so the key stays without a value.
    defaults.setArray("not an array", "array");
    EXPECT_FALSE(defaults.objectForKey("array").has_value()) << "refused, not stored";
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForKeysWithoutAValue) {
    UserDefaults defaults(file);
    defaults.registerDefaults({{"sound", true}, {"lines", 2}, {"name", "x"}});
    EXPECT_EQ(defaults.boolForKey("sound"), true);
    defaults.setBool(false, "sound");
    EXPECT_EQ(defaults.boolForKey("sound"), false);
    // Removing the stored value uncovers the registered one again.
    defaults.removeObjectForKey("sound");
    EXPECT_EQ(defaults.boolForKey("sound"), true);
    // A second registration adds to the first: "lines" goes from 2 to 3 while "name" keeps its
    // value.
    defaults.registerDefaults({{"lines", 3}});
    EXPECT_EQ(defaults.integerForKey("lines"), 3);
    EXPECT_EQ(defaults.stringForKey("name"), "x");

    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.objectForKey("sound"), std::nullopt) << "registered values are not stored";
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveOwnerOnlyInTheHome) {
    auto& defaults = UserDefaults::standard();
    // While the home stays the same, standard() returns the same object, so changes made through
    // one reference are seen through the others.
    EXPECT_EQ(&defaults, &UserDefaults::standard());
    EXPECT_EQ(defaults.file(), file);
    defaults.setString("secret-ish", "k");
    EXPECT_EQ(fs::status(file).permissions(), kOwnerReadWrite);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    {
        test::TempHome other;
        // A second temporary home becomes the current one, and standard() then answers with
        // another object that has none of the first home's values.
        EXPECT_NE(&UserDefaults::standard(), &defaults);
        EXPECT_EQ(UserDefaults::standard().stringForKey("k"), std::nullopt);
    }
}

TEST_F(UserDefaultsTest, UnreadableFilesAreSetAsideAndDefaultsStartEmpty) {
    const char* cases[] = {
        "{not json",
        "[1, 2]",
        R"({"k": 5})",
        R"({"k": {"type": "int", "value": "5"}})",
    };
    for (const char* text : cases) {
        // Clears what the previous case set aside; otherwise this one's file would get a numbered
        // name and not plain ".corrupt".
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(writeFileAtomically(file, std::string_view(text)).ok());

        UserDefaults defaults(file);
        EXPECT_EQ(defaults.objectForKey("k"), std::nullopt) << text;
        const fs::path aside = file.string() + ".corrupt";
        EXPECT_EQ(readText(aside), text) << "the old file is kept as it was";
        defaults.setInteger(1, "fresh");
        // A temporary object reads the file anew, so the value saved after the damage is really on
        // disk.
        EXPECT_EQ(UserDefaults(file).integerForKey("fresh"), 1) << text;
        EXPECT_EQ(readText(aside), text);
    }
    // A second bad file does not replace the first one set aside.
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("again bad")).ok());
    // Constructing the object is enough to move the bad file away. The name ".corrupt" is still
    // taken by the loop's last case, so this one gets "-2".
    UserDefaults again(file);
    EXPECT_EQ(readText(file.string() + ".corrupt-2"), "again bad");
    EXPECT_TRUE(fs::exists(file.string() + ".corrupt"));
}

TEST_F(UserDefaultsTest, ACrashedWriteLeavesTheLastSavedValues) {
    UserDefaults(file).setString("saved", "k");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stops after writing new contents to the temporary file.
        auto writer = AtomicFileWriter::create(file);
        // Code 2 tells the parent that the child never got as far as the interrupted write. _exit
        // runs no destructors, so the writer has no chance to finish or tidy up, much as in a
        // crash.
        if (!writer || !writer->write(Bytes{'{', 'x'})) ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    // The child must be done before the file is read again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.stringForKey("k"), "saved");
    // The half-written text was never taken for the settings file, so nothing was set aside.
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
}

// Every write replaces the whole file (a new inode), flushed: a value set to
// what the file holds already is not written again, anything else is.
TEST_F(UserDefaultsTest, OnlyAChangedValueRewritesTheFile) {
    const auto inode = [&] {
        struct stat st {};
        // A missing file gives 0, which the loop rules out before each change, so an absent file
        // cannot pass for a rewritten one.
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    UserDefaults defaults(file);
    defaults.registerDefaults({{"registered", true}});
    defaults.setBool(true, "flag");
    defaults.setDictionary({{"k", 1}}, "dictionary");

    struct Case {
        const char* name;
        std::function<void()> set;
        bool rewrites;
    };
    // The rows run in order on the same object and build on each other: "flag" is false by the
    // time it is set to the integer 0, so only the type differs. The registered true was never in
    // the file, so setting that same value still has to write it.
    const Case cases[] = {
        {"the same bool", [&] { defaults.setBool(true, "flag"); }, false},
        {"the same dictionary",
         [&] {
             defaults.setDictionary({{"k", 1}}, "dictionary");
         },
         false},
        {"another bool", [&] { defaults.setBool(false, "flag"); }, true},
        {"the same number as another type", [&] { defaults.setInteger(0, "flag"); }, true},
        {"a registered default's own value", [&] { defaults.setBool(true, "registered"); }, true},
        {"a new key", [&] { defaults.setString("x", "new"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = inode();
        ASSERT_NE(before, ino_t{0});
        // The inode is read before and after this one call, so a rewrite is blamed on the right
        // row.
        c.set();
        EXPECT_EQ(inode() != before, c.rewrites);
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.integerForKey("flag"), 0);
    EXPECT_EQ(reloaded.boolForKey("registered"), true);
    EXPECT_EQ(reloaded.stringForKey("new"), "x");
}

// Since each write replaces the whole file, a writer working from an older state would drop a
// value another thread had just saved. Four threads with 25 keys each, named like "2-7", must
// leave all 100 in the file.
TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoValue) {
    UserDefaults defaults(file);
    constexpr int kThreads = 4;
    constexpr int kKeysEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = std::to_string(t) + "-" + std::to_string(k);
                defaults.setInteger(k, key);
                // Each thread also sees its own value at once, while the others are still writing.
                EXPECT_EQ(defaults.integerForKey(key), k);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Opened only after all threads have joined, so it reads the final file.
    UserDefaults reloaded(file);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeysEach; ++k)
            EXPECT_EQ(reloaded.integerForKey(std::to_string(t) + "-" + std::to_string(k)), k);
}

}  // namespace
}  // namespace pellam
