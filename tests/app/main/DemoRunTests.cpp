// The demo run's environment: without the desktop's keyring, scripts/run
// gives the client a keyring and a session bus of the run's own
// (scripts/with-test-services --keep-home) and nothing else: the client
// keeps the user's home and pictures folder, so a picture it saves is in
// the user's Pictures and stays there after the run.
//
// The client's side is played by this test's own binary, started again
// inside the run's services: it says where its home and its pictures are,
// checks that the keyring it has is the run's, and saves a picture through
// the album the client saves with.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>

#include "platform/dispatch/Dispatch.h"
#include "platform/uigfx/DesktopPhotoAlbum.h"
#include "support/TempHome.h"

extern char** environ;

namespace pellam {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "PELLAM_DEMO_RUN_CHILD";

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line of `text` that starts with `key` and a space, without them.
std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// Runs `argv` with this process's environment but `set` (NAME=value) and
// without `unset`; answers its exit status.
int run(std::vector<std::string> argv, const std::vector<std::string>& set,
        const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& s : set) drop = drop || s.substr(0, s.find('=')) == name;
        for (const auto& u : unset) drop = drop || u == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The user's home: their own settings name their pictures folder, as a
// desktop in another language does.
TEST(DemoRun, KeepsTheUsersHomeAndAPictureSavedThereStaysAfterTheRun) {
    test::TempHome user;
    const fs::path home = user.path() / "alex";
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Bilder");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const fs::path report = user.path() / "report";

    const int status = run({PELLAM_SOURCE_DIR "/scripts/with-test-services", "--keep-home",
                            fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=DemoRunChild.*"},
                           {"HOME=" + home.string(), std::string(kChildVariable) + "=" + report.string()},
                           // A run of its own, started from this test's session as from a
                           // desktop's: not the services the tests may already run under.
                           {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "PELLAM_TEST_SERVICES",
                            "PELLAM_TEST_SERVICES_INNER", "DBUS_SESSION_BUS_ADDRESS"});
    const std::string said = fileText(report);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(valueOf(said, "home"), home.string());
    EXPECT_EQ(valueOf(said, "pictures"), (home / "Bilder").string());
    EXPECT_EQ(valueOf(said, "keyring"), "the run's") << said;
    const fs::path saved = valueOf(said, "saved");
    ASSERT_FALSE(saved.empty()) << said;
    EXPECT_EQ(saved.parent_path().parent_path(), home / "Bilder");
    // The run is over, its own folders gone: the picture is the user's.
    EXPECT_TRUE(fs::is_regular_file(saved)) << saved;
    EXPECT_FALSE(QImage(QString::fromStdString(saved.string())).isNull());
}

// The client's side, inside the run (skipped when the test above did not
// start it).
TEST(DemoRunChild, SaysWhereItsHomeAndPicturesAreAndSavesAPicture) {
    const char* reportPath = std::getenv(kChildVariable);
    if (!reportPath) GTEST_SKIP() << "started by DemoRun only";
    std::ofstream report(reportPath);
    report << "home " << (std::getenv("HOME") ? std::getenv("HOME") : "") << "\n";
    report << "pictures " << QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString()
           << "\n";
    // The keyring the client would keep its session in: the run's, on a bus
    // of the run's own, under the run's temporary folder.
    const char* inner = std::getenv("PELLAM_TEST_SERVICES_INNER");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    report << "keyring " << (inner && *inner && bus && *bus ? "the run's" : "none") << "\n";

    QImage pixels(8, 6, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pixels.save(&buffer, "PNG"));
    ui::DesktopPhotoAlbum album;
    std::optional<Result<std::string>> answer;
    album.saveImageData(Bytes(png.begin(), png.end()), ui::ImageOrientation::Up, "lake.png",
                        [&](Result<std::string> saved) { answer.emplace(std::move(saved)); });
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(answer->ok()) << answer->error().description;
    const std::string url = answer->value();
    report << "saved " << (url.rfind("file://", 0) == 0 ? url.substr(7) : url) << "\n";
}

}  // namespace
}  // namespace pellam
