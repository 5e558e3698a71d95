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
// is 1 at the end. So does a screen whose builder could not set it up as it
// means to (screenFault in Catalogue.h). So does a label or image-button whose contrast with what
// is drawn behind it falls short (Contrast.h), unless the allowances file
// (contrast-allowances.txt beside this source, or --allowances) gives the
// reason it must stay so; <out-dir>/contrast.txt lists every one.
//
//   pellam-screens [--only <name>]... [--allowances <file>] <out-dir>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQuickWindow>

#include "Catalogue.h"
#include "ContactSheet.h"
#include "Contrast.h"
#include "PdfPages.h"
#include "Pictures.h"
#include "StatusBarStrip.h"
#include "WebViews.h"
#include "app/ZPAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarAppearance.h"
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
    fs::path allowances = PELLAM_SCREENS_CONTRAST_ALLOWANCES;
    fs::path outDir;
};

int usage() {
    std::fprintf(stderr, "usage: pellam-screens [--only <name>]... [--allowances <file>] <out-dir>\n");
    return 2;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc) {
            options.only.emplace_back(argv[++i]);
        } else if (arg == "--allowances" && i + 1 < argc) {
            options.allowances = argv[++i];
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

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An element whose contrast falls short.
struct ContrastShortfall {
    std::string element;  // as a report names it
    std::string content;  // its text or image name, as allowances name it
    double ratio = 0;
    double required = 0;
    QRgb foreground = 0;
    QRgb background = 0;
};

// What became of one picture.
struct Rendered {
    bool written = false;              // the picture and the dump are in the folder
    std::optional<std::string> empty;  // why the picture is empty
    std::string note;
    std::vector<ContrastShortfall> shortfalls;
};

// Every label and image-button of the window measured against the same
// window drawn without them.
std::vector<ContrastShortfall> checkContrast(ui::Window& window, uiquick::QuickWindowHost& host,
                                             double scale) {
    std::vector<ContrastShortfall> shortfalls;
    // The elements' frames are the window's: the picture as the window has it.
    const ui::InterfaceOrientation turned = ui::Application::sharedApplication().statusBarOrientation();
    for (const auto& [element, measure] : screens::measureElements(
             window, [&host, turned] { return screens::windowPicture(host.screenshot(), turned); }, scale)) {
        const double required = screens::requiredContrast(element.kind);
        if (measure.ratio >= required) continue;
        shortfalls.push_back({screens::describeElement(element), element.content, measure.ratio, required,
                              measure.foreground, measure.background});
    }
    return shortfalls;
}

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
    // Each screen starts from the platform's look; the application's take
    // the one it gives every bar and the status bar at launch.
    ui::resetBarAppearance();
    ui::Application::sharedApplication().setStatusBarStyle(ui::StatusBarStyle::Default);
    if (entry.applicationLook) app::ZPAppDelegate::initializeCommonUI();
    // A sheet or alert an earlier screen left up (one shown again after the
    // turn to landscape, say) is not this screen's.
    ui::discardAlertsAndActionSheets();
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
    const std::string stem = entry.name + "." + screens::idiomName(idiom) + "." + held.name;
    if (!screens::waitForPdfPages(*window))
        std::fprintf(stderr, "pellam-screens: a PDF's pages of %s were not drawn in time\n", stem.c_str());

    uiquick::QuickWindowHost host(window, ui::Screen::mainScreen().scale());
    host.quickWindow().show();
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
    rendered.shortfalls = checkContrast(*window, host, ui::Screen::mainScreen().scale());
    return rendered;
}

// "list-edit-mode tablet landscape: Label "Select All" 1.25:1, text
// needs 4.5:1 (#ffffff on #c8c8c8)".
std::string contrastLine(const screens::ScreenEntry& entry, ui::UserInterfaceIdiom idiom,
                         const screens::Held& held, const ContrastShortfall& shortfall) {
    char figures[96];
    std::snprintf(figures, sizeof figures, " %.2f:1, %s needs %.1f:1 (#%06x on #%06x)", shortfall.ratio,
                  shortfall.required > 3.5 ? "text" : "an icon", shortfall.required,
                  static_cast<unsigned>(shortfall.foreground & 0xffffff),
                  static_cast<unsigned>(shortfall.background & 0xffffff));
    return entry.name + " " + screens::idiomName(idiom) + " " + held.name + ": " + shortfall.element +
           figures;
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
    const std::optional<std::string> allowanceText = readText(options.allowances);
    if (!allowanceText) {
        std::fprintf(stderr, "pellam-screens: cannot read %s\n", options.allowances.c_str());
        return 2;
    }
    std::string allowanceError;
    const auto allowances = screens::parseContrastAllowances(*allowanceText, allowanceError);
    if (!allowances) {
        std::fprintf(stderr, "pellam-screens: %s: %s\n", options.allowances.c_str(), allowanceError.c_str());
        return 2;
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
    std::string contrastReport;
    for (const screens::ScreenEntry* entry : chosen) {
        screens::SheetScreen& section = sheet.emplace_back();
        section.name = entry->name;
        for (ui::UserInterfaceIdiom idiom : screens::kIdioms) {
            if (entry->tabletOnly && idiom != ui::UserInterfaceIdiom::Pad) continue;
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
                for (const std::string& fault : screens::takeScreenFaults()) {
                    if (!picture.fault.empty()) picture.fault += "; ";
                    picture.fault += fault;
                    failed.push_back(stem + ": " + fault);
                }
                int shortOfContrast = 0;
                for (const ContrastShortfall& shortfall : rendered.shortfalls) {
                    const std::string line = contrastLine(*entry, idiom, held, shortfall);
                    const screens::ContrastAllowance* allowed =
                        screens::findAllowance(*allowances, entry->name, shortfall.content);
                    contrastReport += line + (allowed ? "  allowed: " + allowed->reason : "") + "\n";
                    if (allowed) continue;
                    ++shortOfContrast;
                    failed.push_back("too little contrast: " + line);
                }
                if (shortOfContrast > 0) {
                    if (!picture.fault.empty()) picture.fault += "; ";
                    picture.fault += std::to_string(shortOfContrast) + " element" +
                                     (shortOfContrast > 1 ? "s" : "") + " short of contrast (contrast.txt)";
                }
            }
        }
    }
    screens::uninstallWebViews();
    const fs::path report = options.outDir / "contrast.txt";
    if (!writeText(report,
                   contrastReport.empty() ? "Every element has the contrast it needs.\n" : contrastReport))
        failed.push_back("could not write " + report.string());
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
