// The screens tool, run as scripts/screens runs it: it writes a picture and
// a dump for each idiom and orientation, the picture at the idiom's screen
// size and scale, turned as the screen's controllers let the interface
// turn, the dump with the screen's views in it, and the contact sheet
// linking them; it refuses a screen it does not have without writing
// anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <QImage>
#include <nlohmann/json.hpp>

#include "support/TempHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The tool's exit status (-1 when it did not exit normally); its output
// goes to the test's log.
int runScreens(std::vector<std::string> args) {
    std::string binary = PELLAM_SCREENS_BINARY;
    std::vector<char*> argv{binary.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every value of `key` anywhere in the tree.
void collect(const nlohmann::json& node, const std::string& key, std::multiset<std::string>& out) {
    if (auto it = node.find(key); it != node.end() && it->is_string()) out.insert(it->get<std::string>());
    if (auto children = node.find("children"); children != node.end())
        for (const auto& child : *children) collect(child, key, out);
}

// Whether some view of `className` has `key` equal to `value`.
bool hasView(const nlohmann::json& node, const std::string& className, const std::string& key,
             const nlohmann::json& value) {
    if (node.value("class", "") == className && node.contains(key) && node[key] == value) return true;
    if (auto children = node.find("children"); children != node.end())
        for (const auto& child : *children)
            if (hasView(child, className, key, value)) return true;
    return false;
}

TEST(ScreensTool, WritesTheGalleryInBothIdioms) {
    pellam::test::TempHome out;
    ASSERT_EQ(runScreens({"--only", "gallery", out.path().string()}), 0);

    struct Idiom {
        const char* name;
        int pixelWidth, pixelHeight;  // the screen in points at scale 2
        double width, height;
    };
    const Idiom idioms[] = {{"phone", 640, 1136, 320, 568}, {"tablet", 1536, 2048, 768, 1024}};
    for (const Idiom& idiom : idioms) {
        SCOPED_TRACE(idiom.name);
        const fs::path stem = out.path() / (std::string("gallery.") + idiom.name + ".portrait");
        const QImage picture(QString::fromStdString(stem.string() + ".png"), "PNG");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), idiom.pixelWidth);
        EXPECT_EQ(picture.height(), idiom.pixelHeight);
        // Something was drawn: the status bar's strip is not the page's white.
        EXPECT_NE(picture.pixelColor(picture.width() / 2, 2), picture.pixelColor(picture.width() / 2, 60));

        std::ifstream file(stem.string() + ".json");
        ASSERT_TRUE(file.good());
        const nlohmann::json dump = nlohmann::json::parse(file, nullptr, false);
        ASSERT_FALSE(dump.is_discarded());
        EXPECT_EQ(dump.value("class", ""), "Window");
        EXPECT_EQ(dump["frame"], nlohmann::json({0, 0, idiom.width, idiom.height}));

        std::multiset<std::string> classes;
        collect(dump, "class", classes);
        for (const char* primitive :
             {"Label", "ImageView", "Button", "Switch", "PageControl", "ActivityIndicatorView"})
            EXPECT_TRUE(classes.count(primitive)) << primitive;
        std::multiset<std::string> texts;
        collect(dump, "text", texts);
        for (const char* heading : {"LABELS", "IMAGE VIEWS", "CONTROLS", "LAYERS", "9:41 AM"})
            EXPECT_TRUE(texts.count(heading)) << heading;
        EXPECT_TRUE(hasView(dump, "Switch", "on", true));
        EXPECT_TRUE(hasView(dump, "Switch", "on", false));
        std::multiset<std::string> images;
        collect(dump, "image", images);
        EXPECT_TRUE(images.count("gallery-picture"));
    }
}

// Sign-in turns on a tablet and refuses to on a phone: the landscape
// picture is the tablet's screen on its side, and the phone's portrait one
// as the phone still shows it. The contact sheet shows all four.
TEST(ScreensTool, TurnsWhereTheScreenLetsItTurn) {
    pellam::test::TempHome out;
    ASSERT_EQ(runScreens({"--only", "sign-in", out.path().string()}), 0);

    struct Picture {
        const char* stem;
        int pixelWidth, pixelHeight;
    };
    const Picture pictures[] = {{"sign-in.phone.portrait", 640, 1136},
                                {"sign-in.phone.landscape", 640, 1136},
                                {"sign-in.tablet.portrait", 1536, 2048},
                                {"sign-in.tablet.landscape", 2048, 1536}};
    std::ifstream sheetFile(out.path() / "index.html");
    ASSERT_TRUE(sheetFile.good());
    const std::string sheet((std::istreambuf_iterator<char>(sheetFile)), std::istreambuf_iterator<char>());
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.stem);
        const QImage picture(QString::fromStdString((out.path() / (std::string(p.stem) + ".png")).string()),
                             "PNG");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), p.pixelWidth);
        EXPECT_EQ(picture.height(), p.pixelHeight);
        // The status bar's strip runs along the picture's top either way.
        EXPECT_NE(picture.pixelColor(picture.width() / 2, 2), picture.pixelColor(picture.width() / 2, 60));
        EXPECT_TRUE(fs::exists(out.path() / (std::string(p.stem) + ".json")));
        EXPECT_NE(sheet.find(std::string("src=\"") + p.stem + ".png\""), std::string::npos);
        EXPECT_NE(sheet.find(std::string("href=\"") + p.stem + ".json\""), std::string::npos);
    }
    EXPECT_NE(sheet.find("the interface stays portrait"), std::string::npos);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The about page's version stays short of contrast, in the grey the design
// gives it: the run fails on it unless the allowances record a reason, and
// the report lists it either way.
TEST(ScreensTool, FailsOnTooLittleContrastUnlessAReasonIsRecorded) {
    pellam::test::TempHome home;
    const fs::path none = home.path() / "none.txt";
    std::ofstream(none) << "# nothing allowed\n";
    const fs::path failing = home.path() / "failing";
    EXPECT_EQ(runScreens({"--only", "settings-about", "--allowances", none.string(), failing.string()}), 1);
    const std::string report = readAll(failing / "contrast.txt");
    EXPECT_NE(report.find("settings-about phone portrait: Label \"0.1.0\" 3.95:1, text needs 4.5:1"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("allowed"), std::string::npos);
    EXPECT_NE(readAll(failing / "index.html").find("short of contrast"), std::string::npos);

    const fs::path allowing = home.path() / "allowing.txt";
    std::ofstream(allowing) << "settings-about | 0.1.0 | the design's grey\n";
    const fs::path passing = home.path() / "passing";
    EXPECT_EQ(runScreens({"--only", "settings-about", "--allowances", allowing.string(), passing.string()}),
              0);
    EXPECT_NE(readAll(passing / "contrast.txt").find("allowed: the design's grey"), std::string::npos);

    const fs::path broken = home.path() / "broken.txt";
    std::ofstream(broken) << "settings-about | 0.1.0\n";
    const fs::path refused = home.path() / "refused";
    EXPECT_EQ(runScreens({"--only", "settings-about", "--allowances", broken.string(), refused.string()}), 2);
    EXPECT_FALSE(fs::exists(refused));
}

TEST(ScreensTool, RefusesWhatItCannotDo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    pellam::test::TempHome home;
    const std::string out = (home.path() / "out").string();
    const Case cases[] = {
        {"an unknown screen", {"--only", "no-such-screen", out}, 2},
        {"no output folder", {"--only", "gallery"}, 2},
        {"an unknown option", {"--everything", out}, 2},
        {"an allowances file that is not there",
         {"--allowances", (home.path() / "missing").string(), out},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runScreens(c.args), c.status);
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
