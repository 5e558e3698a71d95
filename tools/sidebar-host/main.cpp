// pellam-sidebar-host: the sample host in a real window. Click "Menu" to
// open and close the drawer, or drag the top screen sideways.
//
//   pellam-sidebar-host [--smoke]
//
// --smoke drives the window itself with Qt mouse events, as a person would:
// a click on "Menu" must open the drawer, a click on the status bar's strip
// above it must post ZSStatusBarTapped, a drag to the left must close it
// again, and once it is open again a click on a folder row must reach the
// host, which closes the drawer; it exits 0 when all of that happened, 1
// otherwise. The checks wait on the model's state with a time limit, never
// on a fixed time.
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

#include "QueryService.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiqt/RunUntil.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace {

using namespace pellam;
using sidebar::ZorvelSidebar;

class Mouse {
  public:
    explicit Mouse(uiquick::QuickWindowHost& host) : host_(host) {}
    void press(ui::Point p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void move(ui::Point p) { send(QEvent::MouseMove, p, Qt::LeftButton); }
    void release(ui::Point p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }

  private:
    void send(QEvent::Type type, ui::Point p, Qt::MouseButtons buttons) {
        const QPointF at(p.x * host_.scale(), p.y * host_.scale());
        QMouseEvent event(type, at, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&host_.quickWindow(), &event);
        QCoreApplication::processEvents();
    }
    uiquick::QuickWindowHost& host_;
};

int smoke(uiquick::QuickWindowHost& host, const ui::ViewControllerPtr& top,
          const sidebarhost::SampleDrawerHost& drawerHost) {
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    auto x = [&] { return top->view()->frame().origin.x; };
    if (!uiqt::runUntil([&] { return facade.doneSetup(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: the sidebar never announced its set-up\n");
        return 1;
    }
    Mouse mouse(host);
    // The menu button sits at the left of the navigation bar, below the
    // status bar.
    const double barY = ui::Screen::mainScreen().applicationFrame().origin.y + 22;
    mouse.press({30, barY});
    mouse.release({30, barY});
    if (!uiqt::runUntil([&] { return facade.isShowing() && x() == 280 && !host.wantsFrame(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a click on Menu did not open the drawer (x = %g)\n", x());
        return 1;
    }
    // The strip over the status bar takes a click there for the drawer's
    // scroll to the top.
    int stripTaps = 0;
    auto& center = NotificationCenter::defaultCenter();
    const auto token =
        center.addObserver(sidebar::ZSStatusBarTapped, nullptr, [&](const Notification&) { ++stripTaps; });
    mouse.press({100, 10});
    mouse.release({100, 10});
    const bool stripTapped = uiqt::runUntil([&] { return stripTaps == 1; });
    center.removeObserver(token);
    if (!stripTapped) {
        std::fprintf(stderr, "pellam-sidebar-host: a click on the status bar's strip posted %d taps\n",
                     stripTaps);
        return 1;
    }
    // A drag to the left on the visible part of the top screen, quick
    // enough to count as a flick, closes it.
    mouse.press({300, 300});
    for (int step = 1; step <= 10; ++step) mouse.move({300.0 - 20 * step, 300});
    mouse.release({100, 300});
    if (!uiqt::runUntil([&] { return !facade.isShowing() && x() == 0 && !host.wantsFrame(); })) {
        std::fprintf(stderr,
                     "pellam-sidebar-host: a drag did not close the drawer (x = %g, showing %d, frames %d)\n",
                     x(), facade.isShowing() ? 1 : 0, host.wantsFrame() ? 1 : 0);
        return 1;
    }
    // Open again and pick the Drafts folder: the host hears it and closes
    // the drawer.
    mouse.press({30, barY});
    mouse.release({30, barY});
    if (!uiqt::runUntil([&] { return facade.isShowing() && x() == 280 && !host.wantsFrame(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a second click on Menu did not open the drawer (x = %g)\n",
                     x());
        return 1;
    }
    ui::TableView& table = *facade.sidebarNavViewController()->tableView();
    const ui::Rect row = table.rectForRowAtIndexPath({1, 1});
    const ui::Point drafts = table.convertPointToView(
        {row.origin.x + 100, row.origin.y + row.size.height / 2}, host.window().get());
    mouse.press(drafts);
    mouse.release(drafts);
    const auto heardDrafts = [&] {
        return !drawerHost.heard.empty() && drawerHost.heard.back() == "folder Drafts";
    };
    if (!uiqt::runUntil(
            [&] { return heardDrafts() && !facade.isShowing() && x() == 0 && !host.wantsFrame(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a click on the Drafts row at (%g, %g) %s (x = %g)\n",
                     drafts.x, drafts.y,
                     heardDrafts() ? "did not close the drawer" : "did not reach the host", x());
        return 1;
    }
    std::printf(
        "pellam-sidebar-host: opened by click, strip tapped, closed by drag, folder picked by click\n");
    return 0;
}

// A home of the sample host's own, gone when it ends.
struct SampleHome {
    SampleHome()
        : path(std::filesystem::temp_directory_path() /
               ("pellam-sidebar-host-" + std::to_string(::getpid()))) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        AppHome::setRoot(path);
    }
    ~SampleHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

}  // namespace

int main(int argc, char** argv) {
    const bool smokeRun = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc > 1 && !smokeRun) {
        std::fprintf(stderr, "usage: pellam-sidebar-host [--smoke]\n");
        return 2;
    }
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();
    ui::DeviceSettings::fromEnvironment().apply();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    uiqt::QtRunLoop loop;
    if (!ui::installShippedFonts()) return 1;
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));

    // A home of its own, and the content service's lists from the loopback
    // query double: nothing this host caches or asks leaves the machine.
    const SampleHome home;
    testservice::QueryService contentService;
    contentService.start();
    nlohmann::json hosts = contentService.servicesJson();
    hosts["contentQueryHost"] = contentService.options().host;
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
    net::ServiceHosts::reload();

    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    sidebarhost::SampleDrawerHost drawerHost;
    drawerHost.extraAppsRows =
        sidebar::ZorvelSidebarAppsExtraItemMoreApps | sidebar::ZorvelSidebarAppsExtraItemMoreSites;
    const ui::ViewControllerPtr top = sidebarhost::installSampleHost(window, drawerHost);
    window->makeKeyAndVisible();
    uiquick::QuickWindowHost host(window);
    host.showBadgeInTitle("Sidebar host");
    host.quickWindow().show();
    // The activation that lets the sidebar announce its set-up.
    ui::Application::sharedApplication().launch();

    const int status = smokeRun ? smoke(host, top, drawerHost) : app.exec();
    // The container and its strip are windows of this application: they go
    // before the Qt application does.
    ZorvelSidebar::resetSharedManager();
    ui::ImageSource::setCurrent(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    contentService.stop();
    return status;
}
