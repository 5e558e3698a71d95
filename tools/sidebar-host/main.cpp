// pellam-sidebar-host: the sample host in a real window. Click "Menu" to
// open and close the drawer, or drag the top screen sideways. The drawer's
// search field lists the folders whose names hold what is typed; "Web Page"
// under "On the Web" opens two linked pages that the host serves on the
// loopback address in the sidebar's browser (shown in WebEngine, opened
// from the web module beside the client as the client opens it); "Panel"
// slides a message over the inbox as a floating panel, which can be pushed
// aside to peek at the right edge and pulled back by its grab strip.
//
//   pellam-sidebar-host [--smoke]
//
// --smoke drives the window itself with Qt mouse and key events, as a
// person would: a click on "Menu" must open the drawer, a click on the
// status bar's strip above it must post ZSStatusBarTapped, a drag to the
// left must close it again, and once it is open again a click on a folder
// row must reach the host, which closes the drawer. Then a click in the
// search field must bring the cover, typed letters the results, and a
// click on a result the folder, with the search ended; "Web Page" must put
// the browser on top on the loopback page with the drawer closed and its
// toolbar showing (no web engine starts: the page itself is not drawn),
// and the browser's menu button and Inbox must bring the inbox back;
// "Panel" must slide the panel in, a flick push it aside, a drag on its
// strip bring it back, "Close" take it away, and "Panel" open and close it
// again. It exits 0 when all of that happened, 1 otherwise. The checks wait
// on the model's state with a time limit, never on a fixed time.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QString>

#include "QueryService.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZSSearchBar.h"
#include "ZorvelSidebar/ZSSearchDisplayController.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "app/main/WebEngineLoader.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewController.h"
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
    void click(ui::Point p) {
        press(p);
        release(p);
    }
    // A quick drag, as a flick: ten moves of `dx` / 10 each, one after the
    // other as a hand makes them. The loop runs only once the finger is up:
    // turns of it between the moves (a frame drawn, on a loaded machine a
    // long one) would spread them out into a slow drag.
    void flick(ui::Point from, double dx) {
        press(from);
        for (int step = 1; step <= 10; ++step)
            deliver(QEvent::MouseMove, {from.x + dx * step / 10, from.y}, Qt::LeftButton);
        deliver(QEvent::MouseButtonRelease, {from.x + dx, from.y}, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    // Letters typed on the keyboard, each pressed and released.
    void type(const std::string& text) {
        for (const QChar c : QString::fromStdString(text)) {
            for (const auto kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(kind, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(&host_.quickWindow(), &event);
            }
            QCoreApplication::processEvents();
        }
    }

  private:
    void send(QEvent::Type type, ui::Point p, Qt::MouseButtons buttons) {
        deliver(type, p, buttons);
        QCoreApplication::processEvents();
    }
    void deliver(QEvent::Type type, ui::Point p, Qt::MouseButtons buttons) {
        const QPointF at(p.x * host_.scale(), p.y * host_.scale());
        QMouseEvent event(type, at, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&host_.quickWindow(), &event);
    }
    uiquick::QuickWindowHost& host_;
};

// The middle of a table row, 100 points in, in the window.
ui::Point rowPoint(ui::TableView& table, ui::IndexPath path, uiquick::QuickWindowHost& host) {
    const ui::Rect row = table.rectForRowAtIndexPath(path);
    return table.convertPointToView({row.origin.x + 100, row.origin.y + row.size.height / 2},
                                    host.window().get());
}

ui::Point middleOf(const ui::View& view, uiquick::QuickWindowHost& host) {
    const ui::Rect b = view.bounds();
    return view.convertPointToView({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2},
                                   host.window().get());
}

bool heard(const sidebarhost::SampleDrawerHost& drawerHost, const std::string& what) {
    return std::find(drawerHost.heard.begin(), drawerHost.heard.end(), what) != drawerHost.heard.end();
}

// The navigation bar's buttons: "Menu" at its left, "Panel" (or the
// panel's "Close") at its right, below the status bar.
double barY() {
    return ui::Screen::mainScreen().applicationFrame().origin.y + 22;
}

bool openDrawer(Mouse& mouse, const ui::ViewControllerPtr& top, uiquick::QuickWindowHost& host,
                const char* what) {
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    mouse.click({30, barY()});
    if (uiqt::runUntil(
            [&] { return facade.isShowing() && top->view()->frame().origin.x == 280 && !host.wantsFrame(); }))
        return true;
    std::fprintf(stderr, "pellam-sidebar-host: a click on Menu %s did not open the drawer (x = %g)\n", what,
                 top->view()->frame().origin.x);
    return false;
}

// The search row: a click in the field brings the cover over the drawer,
// typed letters the matching folders, a click on one opens it.
int smokeSearch(uiquick::QuickWindowHost& host, const ui::ViewControllerPtr& top,
                const sidebarhost::SampleDrawerHost& drawerHost) {
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    Mouse mouse(host);
    if (!openDrawer(mouse, top, host, "before the search")) return 1;
    auto& drawer = *facade.sidebarNavViewController();
    ui::TableView& table = *drawer.tableView();
    table.setContentOffset({0, 0}, false);
    const auto& display = drawer.sidebarSearchDisplayController();
    if (!display || !display->searchBar()) {
        std::fprintf(stderr, "pellam-sidebar-host: the drawer has no search row\n");
        return 1;
    }
    ui::View& contents = *drawer.view();
    ui::View& cover = *display->coverView();
    ui::View& results = *display->searchResultsViewController()->view();
    mouse.click(middleOf(display->searchBar()->searchField(), host));
    if (!uiqt::runUntil([&] {
            return display->searchBar()->searchField().isEditing() && cover.superview() == &contents &&
                   results.superview() != &contents && heard(drawerHost, "search began") &&
                   !host.wantsFrame();
        })) {
        std::fprintf(stderr, "pellam-sidebar-host: a click in the search field brought no cover\n");
        return 1;
    }
    mouse.type("REC");
    ui::TableView& list = display->searchResultsViewController()->tableView();
    if (!uiqt::runUntil([&] {
            return heard(drawerHost, "search REC") && results.superview() == &contents &&
                   cover.superview() != &contents && list.numberOfSections() == 1 &&
                   list.numberOfRowsInSection(0) == 1 && !host.wantsFrame();
        })) {
        std::fprintf(stderr, "pellam-sidebar-host: typing \"REC\" showed no results (%d rows)\n",
                     list.numberOfSections() > 0 ? list.numberOfRowsInSection(0) : 0);
        return 1;
    }
    list.layoutIfNeeded();
    mouse.click(rowPoint(list, {0, 0}, host));
    if (!uiqt::runUntil([&] {
            return heard(drawerHost, "folder Receipts") && heard(drawerHost, "search ended") &&
                   !facade.sidebarNavigationController().isSearchActive() && cover.superview() != &contents &&
                   results.superview() != &contents && display->searchBar()->searchField().text().empty() &&
                   !facade.isShowing() && top->view()->frame().origin.x == 0 && !host.wantsFrame();
        })) {
        std::string told;
        for (const std::string& line : drawerHost.heard) told += " [" + line + "]";
        std::fprintf(stderr,
                     "pellam-sidebar-host: a click on the result %s (search on %d, cover %d, results %d, "
                     "drawer open %d, x = %g; heard%s)\n",
                     heard(drawerHost, "folder Receipts") ? "did not end the search and close the drawer"
                                                          : "did not reach the host",
                     facade.sidebarNavigationController().isSearchActive() ? 1 : 0,
                     cover.superview() == &contents ? 1 : 0, results.superview() == &contents ? 1 : 0,
                     facade.isShowing() ? 1 : 0, top->view()->frame().origin.x, told.c_str());
        return 1;
    }
    return 0;
}

// "Web Page": the browser on top on the host's loopback page, the drawer
// closed; its menu button and the Inbox row bring the inbox back.
int smokeBrowser(uiquick::QuickWindowHost& host, const ui::ViewControllerPtr& top,
                 const sidebarhost::SampleDrawerHost& drawerHost) {
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    Mouse mouse(host);
    if (!openDrawer(mouse, top, host, "before the page")) return 1;
    auto& drawer = *facade.sidebarNavViewController();
    ui::TableView& table = *drawer.tableView();
    const auto& products =
        drawer.sectionsData().sectionsWithSectionType(sidebar::ZorvelSidebarSectionTypeProduct);
    if (products.size() != 3) {
        std::fprintf(stderr, "pellam-sidebar-host: the drawer shows %zu of the host's sections, not 3\n",
                     products.size());
        return 1;
    }
    const ui::IndexPath webPage{static_cast<int>(*std::prev(products.end())), 0};
    // Scrolled to, as a finger would.
    table.scrollToRowAtIndexPath(webPage, ui::TableViewScrollPosition::Middle, false);
    table.layoutIfNeeded();
    mouse.click(rowPoint(table, webPage, host));
    std::shared_ptr<sidebar::ZorvelWebViewController> browser;
    if (!uiqt::runUntil([&] {
            browser = std::dynamic_pointer_cast<sidebar::ZorvelWebViewController>(
                facade.slidingViewController()->topViewController());
            return browser && browser->loadURL() == std::optional<std::string>(drawerHost.pageURL) &&
                   browser->webToolBar() && browser->webToolBar()->window() && !facade.isShowing() &&
                   browser->view()->frame().origin.x == 0 && !host.wantsFrame();
        })) {
        std::fprintf(stderr, "pellam-sidebar-host: \"Web Page\" did not put the browser on %s on top\n",
                     drawerHost.pageURL.c_str());
        return 1;
    }
    if (drawerHost.pageURL.rfind("http://127.0.0.1:", 0) != 0) {
        std::fprintf(stderr, "pellam-sidebar-host: the page %s is not on the loopback address\n",
                     drawerHost.pageURL.c_str());
        return 1;
    }
    // The browser's menu button opens the drawer over it; Inbox brings the
    // host's screen back.
    mouse.click(middleOf(*browser->doneButton(), host));
    if (!uiqt::runUntil([&] {
            return facade.isShowing() && browser->view()->frame().origin.x == 280 && !host.wantsFrame();
        })) {
        std::fprintf(stderr, "pellam-sidebar-host: the browser's menu button did not open the drawer\n");
        return 1;
    }
    table.setContentOffset({0, 0}, false);
    table.layoutIfNeeded();
    mouse.click(rowPoint(table, {2, 0}, host));
    if (!uiqt::runUntil([&] {
            return facade.slidingViewController()->topViewController() == top &&
                   heard(drawerHost, "folder Inbox") && !facade.isShowing() &&
                   top->view()->frame().origin.x == 0 && !host.wantsFrame();
        })) {
        std::fprintf(stderr, "pellam-sidebar-host: Inbox did not bring the inbox back over the browser\n");
        return 1;
    }
    return 0;
}

// "Panel": slid in over the inbox, flicked aside, pulled back by its strip,
// closed, then opened and closed by the button.
int smokePanel(uiquick::QuickWindowHost& host, const ui::ViewControllerPtr& top) {
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    auto& sliding = *facade.slidingViewController();
    Mouse mouse(host);
    // The inbox's "Panel" (beside the space the peeking panel takes) and
    // the panel's own "Close", where the bars show them.
    auto* inbox = dynamic_cast<ui::NavigationController*>(top.get());
    if (!inbox || !inbox->topViewController() ||
        inbox->topViewController()->navigationItem().rightBarButtonItems().size() != 2) {
        std::fprintf(stderr, "pellam-sidebar-host: the inbox has no Panel button\n");
        return 1;
    }
    const ui::ViewPtr panelButtonView =
        inbox->topViewController()->navigationItem().rightBarButtonItems()[1]->viewForBar();
    const auto panelButton = [&] { return middleOf(*panelButtonView, host); };
    const auto closeButton = [&] {
        auto* panel = dynamic_cast<ui::NavigationController*>(sliding.floatingViewController().get());
        const ui::ViewPtr close =
            panel && panel->topViewController()
                ? panel->topViewController()->navigationItem().rightBarButtonItem()->viewForBar()
                : nullptr;
        return close ? middleOf(*close, host) : ui::Point{-1, -1};
    };
    const double width = ui::Screen::mainScreen().bounds().size.width;
    const auto panelX = [&] {
        return sliding.floatingViewController() ? sliding.floatingViewController()->view()->frame().origin.x
                                                : -1.0;
    };
    const auto settled = [&](double x) {
        return facade.haveFloatingViewController() && panelX() == x && !host.wantsFrame();
    };
    const double covering = top->view()->frame().origin.x;
    const double peeking = covering + top->view()->frame().size.width - sidebarhost::kPanelPeek;
    mouse.click(panelButton());
    if (!uiqt::runUntil([&] { return settled(covering); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a click on Panel did not slide the panel in (x = %g)\n",
                     panelX());
        return 1;
    }
    mouse.flick({width / 2, 300}, 120);
    if (!uiqt::runUntil([&] { return settled(peeking); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a flick did not push the panel aside (x = %g)\n",
                     panelX());
        return 1;
    }
    const ui::ViewPtr strip = sliding.floatingPanView();
    if (!strip || !strip->window()) {
        std::fprintf(stderr, "pellam-sidebar-host: the peeking panel has no grab strip\n");
        return 1;
    }
    mouse.flick(middleOf(*strip, host), -120);
    if (!uiqt::runUntil([&] { return settled(covering); })) {
        std::fprintf(stderr,
                     "pellam-sidebar-host: a drag on the grab strip did not bring the panel back (x = %g)\n",
                     panelX());
        return 1;
    }
    mouse.click(closeButton());
    if (!uiqt::runUntil([&] { return !facade.haveFloatingViewController() && !host.wantsFrame(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: the panel's Close did not take it away\n");
        return 1;
    }
    mouse.click(panelButton());
    if (!uiqt::runUntil([&] { return settled(covering); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a second click on Panel did not slide the panel in\n");
        return 1;
    }
    mouse.flick({width / 2, 300}, 120);
    if (!uiqt::runUntil([&] { return settled(peeking); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a second flick did not push the panel aside\n");
        return 1;
    }
    // "Panel" shows in full beside the peeking panel.
    const ui::Rect shown = panelButtonView->convertRectToView(panelButtonView->bounds(), host.window().get());
    if (shown.origin.x + shown.size.width > peeking) {
        std::fprintf(stderr, "pellam-sidebar-host: the peeking panel covers Panel (its right edge at %g)\n",
                     shown.origin.x + shown.size.width);
        return 1;
    }
    mouse.click(panelButton());
    if (!uiqt::runUntil([&] { return !facade.haveFloatingViewController() && !host.wantsFrame(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: Panel beside the peeking panel did not take it away\n");
        return 1;
    }
    return 0;
}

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
    mouse.click({30, barY()});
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
    mouse.click({30, barY()});
    if (!uiqt::runUntil([&] { return facade.isShowing() && x() == 280 && !host.wantsFrame(); })) {
        std::fprintf(stderr, "pellam-sidebar-host: a second click on Menu did not open the drawer (x = %g)\n",
                     x());
        return 1;
    }
    ui::TableView& table = *facade.sidebarNavViewController()->tableView();
    // Below the identity row and the search row.
    const ui::Point drafts = rowPoint(table, {2, 1}, host);
    mouse.click(drafts);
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
    if (smokeSearch(host, top, drawerHost) != 0 || smokeBrowser(host, top, drawerHost) != 0 ||
        smokePanel(host, top) != 0)
        return 1;
    std::printf(
        "pellam-sidebar-host: opened by click, strip tapped, closed by drag, folder picked by click, "
        "folder found by search, page opened in the browser, panel floated, pushed aside and back\n");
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
    // WebEngine only where a person looks: the smoke run shows no page.
    if (!smokeRun) app::prepareLazyWebEngine();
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
    if (!smokeRun) app::installLazyWebEngine({net::ServiceHosts::current().cookieDomain}, PELLAM_WEB_MODULE);
    // The browser's two pages, on this machine.
    const sidebarhost::LoopbackPages pages;
    if (!pages.running()) {
        std::fprintf(stderr, "pellam-sidebar-host: no loopback port for the browser's pages\n");
        return 1;
    }

    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    sidebarhost::SampleDrawerHost drawerHost;
    drawerHost.extraAppsRows =
        sidebar::ZorvelSidebarAppsExtraItemMoreApps | sidebar::ZorvelSidebarAppsExtraItemMoreSites;
    drawerHost.pageURL = pages.url();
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
    if (!smokeRun) app::uninstallLazyWebEngine();
    ui::ImageSource::setCurrent(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    contentService.stop();
    return status;
}
