// pellam-screens: renders every screen of the catalogue, in each idiom and
// with the device held upright and sideways, to
// <out-dir>/<name>.<idiom>.<portrait|landscape>.png with the tree's dump
// beside it as .json, and a contact sheet of them all as index.html. Qt's
// offscreen platform, Qt Quick's software renderer and its basic render
// loop are forced, so it runs without a display and draws the same pixels
// on every machine; the dispatch clock is the test driver's virtual one, so
// what animates (a spinner) is caught at the same moment each run.
//
// A picture that is empty (no pixels, or one colour from edge to edge) or
// missing fails the run: the rest are still rendered, and the exit status
// is 1 at the end.
//
//   pellam-screens [--only <name>]... <out-dir>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQuickWindow>

#include "Catalogue.h"
#include "ContactSheet.h"
#include "Pictures.h"
#include "StatusBarStrip.h"
#include "WebViews.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace {

namespace fs = std::filesystem;
using namespace pellam;

struct Options {
    std::vector<std::string> only;
    fs::path outDir;
};

int usage() {
    std::fprintf(stderr, "usage: pellam-screens [--only <name>]... <out-dir>\n");
    return 2;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc) {
            options.only.emplace_back(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && options.outDir.empty()) {
            options.outDir = arg;
        } else {
            return false;
        }
    }
    return !options.outDir.empty();
}

bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// What became of one picture.
struct Rendered {
    bool written = false;              // the picture and the dump are in the folder
    std::optional<std::string> empty;  // why the picture is empty
    std::string note;
};

// One screen in one idiom, held one way: the device set for the idiom, the
// screen built upright into a window that fills it, the device turned (the
// screen's controllers decide whether the interface follows) and the turn
// run to its end, the status bar's strip on top, then the picture (upright
// for the interface) and the dump.
Rendered renderScreen(const screens::ScreenEntry& entry, ui::UserInterfaceIdiom idiom,
                      const screens::Held& held, const fs::path& outDir, ui::TestDriver& driver) {
    Rendered rendered;
    ui::DeviceSettings settings;
    settings.idiom = idiom;
    settings.scale = 2;
    const ui::ScopedDeviceSettings device(settings);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    entry.build(*window, idiom);
    window->setHidden(false);
    driver.drain();  // the layout the new views wait for
    if (held.orientation != ui::DeviceOrientation::Portrait) {
        driver.rotate(held.orientation);
        driver.advance(ui::InterfaceRotation::quarterTurnDuration());
    }
    const ui::InterfaceOrientation interface = ui::Application::sharedApplication().statusBarOrientation();
    if (held.orientation != ui::DeviceOrientation::Portrait) {
        if (!ui::isLandscape(interface))
            rendered.note = "the interface stays portrait";
        else if (!window->rootViewController())
            rendered.note = "no controller turns the views";
    }
    if (auto strip = screens::makeStatusBarStrip()) window->addSubview(strip);
    driver.drain();

    uiquick::QuickWindowHost host(window, ui::Screen::mainScreen().scale());
    host.quickWindow().show();
    const std::string stem = entry.name + "." + screens::idiomName(idiom) + "." + held.name;
    if (!screens::waitForWebViews(*window, host))
        std::fprintf(stderr, "pellam-screens: a web page of %s did not show in time\n", stem.c_str());
    const fs::path png = outDir / (stem + ".png");
    const fs::path json = outDir / (stem + ".json");
    // Upright for the interface: the host turns the window with it.
    const QImage picture = host.screenshot();
    rendered.empty = screens::emptyPictureReason(picture);
    if (rendered.empty)
        std::fprintf(stderr, "pellam-screens: %s is empty: %s\n", png.c_str(), rendered.empty->c_str());
    if (picture.isNull() || !picture.save(QString::fromStdString(png.string()), "PNG")) {
        std::fprintf(stderr, "pellam-screens: could not write %s\n", png.c_str());
        return rendered;
    }
    if (!writeText(json, ui::TestDriver::dump(*window).dump(2) + "\n")) {
        std::fprintf(stderr, "pellam-screens: could not write %s\n", json.c_str());
        return rendered;
    }
    std::printf("%s\n%s\n", png.c_str(), json.c_str());
    rendered.written = true;
    return rendered;
}

// A picture is only counted when its file is there and holds something.
bool isInFolder(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return usage();
    std::vector<const screens::ScreenEntry*> chosen;
    const auto& catalogue = screens::Catalogue::shared();
    if (options.only.empty()) {
        for (const auto& entry : catalogue.entries()) chosen.push_back(&entry);
    }
    for (const std::string& name : options.only) {
        const screens::ScreenEntry* entry = catalogue.find(name);
        if (!entry) {
            std::fprintf(stderr, "pellam-screens: no screen named \"%s\"; the catalogue has:", name.c_str());
            for (const auto& e : catalogue.entries()) std::fprintf(stderr, " %s", e.name.c_str());
            std::fprintf(stderr, "\n");
            return 2;
        }
        chosen.push_back(entry);
    }
    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "pellam-screens: cannot make %s: %s\n", options.outDir.c_str(),
                     ec.message().c_str());
        return 1;
    }

    // Headless and the same pixels everywhere, whatever the environment says.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QSG_RENDER_LOOP", "basic", 1);
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();
    screens::prepareWebViews();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    screens::installWebViews();
    if (!ui::installShippedFonts()) return 1;
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    ui::TestDriver driver;

    std::vector<std::string> failed;
    std::vector<screens::SheetScreen> sheet;
    for (const screens::ScreenEntry* entry : chosen) {
        screens::SheetScreen& section = sheet.emplace_back();
        section.name = entry->name;
        for (ui::UserInterfaceIdiom idiom : screens::kIdioms) {
            for (const screens::Held& held : screens::kOrientations) {
                const Rendered rendered = renderScreen(*entry, idiom, held, options.outDir, driver);
                const std::string stem = entry->name + "." + screens::idiomName(idiom) + "." + held.name;
                screens::SheetPicture& picture = section.pictures.emplace_back();
                picture.caption = std::string(screens::idiomName(idiom)) + ", " + held.name;
                picture.png = stem + ".png";
                picture.json = stem + ".json";
                picture.written = rendered.written && isInFolder(options.outDir / picture.png) &&
                                  isInFolder(options.outDir / picture.json);
                picture.note = rendered.note;
                if (rendered.empty) {
                    picture.fault = "empty: " + *rendered.empty;
                    failed.push_back(picture.png + " is " + picture.fault);
                }
                if (!picture.written) failed.push_back(stem + " has no picture");
            }
        }
    }
    screens::uninstallWebViews();
    const fs::path index = options.outDir / "index.html";
    if (writeText(index, screens::contactSheetHtml(sheet)))
        std::printf("%s\n", index.c_str());
    else
        failed.push_back("could not write " + index.string());
    for (const std::string& failure : failed) std::fprintf(stderr, "pellam-screens: %s\n", failure.c_str());
    ui::ImageSource::setCurrent(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    return failed.empty() ? 0 : 1;
}
