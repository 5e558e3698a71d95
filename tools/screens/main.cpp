// pellam-screens: renders every screen of the catalogue, in each idiom, to
// <out-dir>/<name>.<idiom>.png with the tree's dump beside it as
// <name>.<idiom>.json. Qt's offscreen platform, Qt Quick's software
// renderer and its basic render loop are forced, so it runs without a
// display and draws the same pixels on every machine; the dispatch clock is
// the test driver's virtual one, so what animates (a spinner) is caught at
// the same moment each run.
//
//   pellam-screens [--only <name>]... <out-dir>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQuickWindow>

#include "Catalogue.h"
#include "StatusBarStrip.h"
#include "WebViews.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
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

// One screen in one idiom: the device set for the idiom, the screen built
// into a window that fills it, the status bar's strip on top, then the
// picture and the dump.
bool renderScreen(const screens::ScreenEntry& entry, ui::UserInterfaceIdiom idiom, const fs::path& outDir,
                  ui::TestDriver& driver) {
    ui::DeviceSettings settings;
    settings.idiom = idiom;
    settings.scale = 2;
    const ui::ScopedDeviceSettings device(settings);
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    entry.build(*window, idiom);
    if (auto strip = screens::makeStatusBarStrip()) window->addSubview(strip);
    window->setHidden(false);
    driver.drain();  // the layout the new views wait for

    uiquick::QuickWindowHost host(window, ui::Screen::mainScreen().scale());
    host.quickWindow().show();
    if (!screens::waitForWebViews(*window, host))
        std::fprintf(stderr, "pellam-screens: a web page of %s did not show in time\n", entry.name.c_str());
    const std::string stem = entry.name + "." + screens::idiomName(idiom);
    const fs::path png = outDir / (stem + ".png");
    const fs::path json = outDir / (stem + ".json");
    if (!host.writeScreenshot(png)) {
        std::fprintf(stderr, "pellam-screens: could not write %s\n", png.c_str());
        return false;
    }
    if (!writeText(json, ui::TestDriver::dump(*window).dump(2) + "\n")) {
        std::fprintf(stderr, "pellam-screens: could not write %s\n", json.c_str());
        return false;
    }
    std::printf("%s\n%s\n", png.c_str(), json.c_str());
    return true;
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

    bool ok = true;
    for (const screens::ScreenEntry* entry : chosen)
        for (ui::UserInterfaceIdiom idiom : screens::kIdioms)
            ok = renderScreen(*entry, idiom, options.outDir, driver) && ok;
    screens::uninstallWebViews();
    ui::ImageSource::setCurrent(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    return ok ? 0 : 1;
}
