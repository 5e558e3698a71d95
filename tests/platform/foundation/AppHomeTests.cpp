/*
 * Checks where the application keeps its data and which permissions its folders get. The root
 * comes from an explicit override if there is one, otherwise from PELLAM_HOME, then XDG_DATA_HOME,
 * then HOME. A TempHome sets that override while it lives, so tests of the environment must clear
 * it or let it go out of scope first. Permission checks on new folders run with a zero umask, so
 * that the mode seen is the one the code asked for.
 */
#include "platform/foundation/AppHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempHome.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    // Drops the file type bits and keeps the permissions together with the setuid, setgid and
    // sticky bits, so a stray special bit also fails a comparison with 0700.
    return info.st_mode & 07777;
}

using test::ScopedEnv;

// Makes mkdir honour exactly the mode it is given.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

struct RootCase {
    const char* label;
    // An absent value means the variable is not set, while an empty one means it is set to
    // nothing. Both must fall through to the next source.
    std::optional<std::string> pellamHome;  // relative to the test folder
    std::optional<std::string> xdgDataHome;
    std::string home;
    std::string expected;
};

TEST(AppHome, RootComesFromTheEnvironmentInOrderAndIsOwnerOnly) {
    const RootCase cases[] = {
        {"PELLAM_HOME wins", "p", "x", "h", "p"},
        {"empty PELLAM_HOME is ignored", "", "x", "h", "x/pellam"},
        {"XDG data home", std::nullopt, "x", "h", "x/pellam"},
        {"empty XDG data home is ignored", std::nullopt, "", "h", "h/.local/share/pellam"},
        {"home folder", std::nullopt, std::nullopt, "h", "h/.local/share/pellam"},
    };
    ScopedUmask umask(0);
    for (const auto& c : cases) {
        test::TempHome base;
        // The TempHome above has just made itself the root. Without this reset the environment
        // would not be consulted at all.
        AppHome::setRoot({});
        // Places a case's relative path under this round's folder but passes absent and empty
        // values through unchanged, since joining an empty path would turn it into the base
        // folder.
        auto under = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
            if (!rel) return std::nullopt;
            return rel->empty() ? "" : (base.path() / *rel).string();
        };
        ScopedEnv pellam("PELLAM_HOME", under(c.pellamHome));
        ScopedEnv xdg("XDG_DATA_HOME", under(c.xdgDataHome));
        ScopedEnv home("HOME", (base.path() / c.home).string());

        const fs::path root = AppHome::root();
        EXPECT_EQ(root, base.path() / c.expected) << c.label;
        EXPECT_TRUE(fs::is_directory(root)) << c.label;
        EXPECT_EQ(modeOf(root), 0700u) << c.label;
    }
}

TEST(AppHome, SetRootOverridesTheEnvironmentUntilCleared) {
    test::TempHome env;
    ScopedEnv pellam("PELLAM_HOME", (env.path() / "from-env").string());
    {
        test::TempHome home;
        EXPECT_EQ(AppHome::root(), home.path());
    }
    // The inner TempHome is gone, and its override with it, so the same call now answers from the
    // environment.
    EXPECT_EQ(AppHome::root(), env.path() / "from-env");
}

TEST(AppHome, StandardFoldersAreDistinctOwnerOnlyAndRemadeWhenRemoved) {
    ScopedUmask umask(0);
    test::TempHome home;
    const fs::path folders[] = {AppHome::documents(), AppHome::caches(), AppHome::temporary(),
                                AppHome::logs()};
    for (std::size_t i = 0; i < std::size(folders); ++i) {
        EXPECT_EQ(folders[i].parent_path(), home.path());
        EXPECT_TRUE(fs::is_directory(folders[i]));
        EXPECT_EQ(modeOf(folders[i]), 0700u) << folders[i];
        // Compares each folder with the ones before it, which covers each pair once.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(folders[i], folders[j]);
    }
    fs::remove_all(home.path());
    // The root itself was removed too, so asking for one folder has to make both levels again, the
    // root once more with 0700.
    EXPECT_TRUE(fs::is_directory(AppHome::caches()));
    EXPECT_EQ(modeOf(home.path()), 0700u);
}

TEST(AppHome, ExistingFoldersKeepTheirPermissions) {
    test::TempHome home;
    fs::create_directory(home.path() / "Shared");
    fs::permissions(home.path() / "Shared", fs::perms(0755));
    EXPECT_EQ(AppHome::folder("Shared"), home.path() / "Shared");
    // A folder that already exists is used as it is: 0755 must not be tightened to the 0700 that
    // new folders get.
    EXPECT_EQ(modeOf(home.path() / "Shared"), 0755u);
}

}  // namespace
}  // namespace pellam
