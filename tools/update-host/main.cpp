// pellam-update-host: the update checker in a real window, as an
// application that ships it uses it. It runs as build 1.1 of an app whose
// releases (1.2, 1.1, 1.0) the loopback update-feed double serves: at
// launch the manager asks for them and offers 1.2 in its alert; "Show
// Updates" shows the update screen, "Check for Updates" asks again with
// feedback.
//
//   pellam-update-host [--smoke]
//
// --smoke drives the window with Qt mouse events: the launch check must end
// in the update alert, Ignore must close it, and a click on "Show Updates"
// must bring up the update screen with the newer release; it exits 0 when
// all of that happened, 1 otherwise. The checks wait on the model's state
// with a time limit, never on a fixed time.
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

#include "UpdateFeedService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiqt/RunUntil.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "updatechecker/BWTolvekManager.h"
#include "updatechecker/BWTolvekViewController.h"

namespace {

using namespace pellam;
using updatechecker::BWTolvekManager;

// A home of the host's own, gone when it ends.
struct HostHome {
    HostHome()
        : path(std::filesystem::temp_directory_path() /
               ("pellam-update-host-" + std::to_string(::getpid()))) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        AppHome::setRoot(path);
    }
    ~HostHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The host's screen: its two buttons, one above the other.
class HostScreen : public ui::ViewController {
  public:
    explicit HostScreen(BWTolvekManager& manager) : manager_(manager) { setTitle("Update Host"); }
    ui::Button* showButton() const { return show_.get(); }

  protected:
    void loadView() override {
        auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().applicationFrame());
        root->setBackgroundColor(ui::Color::white());
        check_ = makeButton("Check for Updates", 40, [this] { manager_.checkForUpdateShowFeedback(true); });
        show_ = makeButton("Show Updates", 100, [this] {
            auto screen = manager_.tolvekViewController(true);
            auto nav = std::make_shared<ui::NavigationController>(screen);
            presentViewController(nav, true);
        });
        root->addSubview(check_);
        root->addSubview(show_);
        setView(root);
    }

  private:
    std::shared_ptr<ui::Button> makeButton(const std::string& title, double y, std::function<void()> action) {
        auto button = std::make_shared<ui::Button>(ui::Rect{20, y, 280, 44});
        button->setTitle(title, ui::ControlStateNormal);
        button->setTitleColor(ui::Color::rgba8(0, 90, 200), ui::ControlStateNormal);
        button->addTarget(this, title, ui::ControlEventTouchUpInside, [action](ui::Control&) { action(); });
        return button;
    }

    BWTolvekManager& manager_;
    std::shared_ptr<ui::Button> check_;
    std::shared_ptr<ui::Button> show_;
};

void click(uiquick::QuickWindowHost& host, ui::View& view) {
    const ui::Rect frame = view.convertRectToView(view.bounds(), host.window().get());
    const QPointF at((frame.origin.x + frame.size.width / 2) * host.scale(),
                     (frame.origin.y + frame.size.height / 2) * host.scale());
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, at, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host.quickWindow(), &event);
        QCoreApplication::processEvents();
    }
}

int smoke(uiquick::QuickWindowHost& host, HostScreen& screen) {
    if (!uiqt::runUntil([] { return ui::AlertView::visibleAlert() != nullptr; })) {
        std::fprintf(stderr, "pellam-update-host: the launch check showed no update alert\n");
        return 1;
    }
    // Where the alert comes to rest before the user aims at it.
    uiqt::runUntil([&] { return !host.wantsFrame(); });
    auto alert = ui::AlertView::visibleAlert();
    ui::Button* ignore = alert->buttonForIndex(alert->cancelButtonIndex());
    if (!ignore) {
        std::fprintf(stderr, "pellam-update-host: the update alert has no Ignore button\n");
        return 1;
    }
    click(host, *ignore);
    if (!uiqt::runUntil([] { return ui::AlertView::visibleAlert() == nullptr; })) {
        std::fprintf(stderr, "pellam-update-host: Ignore did not close the alert\n");
        return 1;
    }
    uiqt::runUntil([&] { return !host.wantsFrame(); });
    click(host, *screen.showButton());
    const std::function<bool()> shown = [&] {
        auto* nav = dynamic_cast<ui::NavigationController*>(screen.presentedViewController());
        auto* updates =
            nav ? dynamic_cast<updatechecker::BWTolvekViewController*>(nav->topViewController()) : nullptr;
        return updates && updates->appearState() == ui::ViewController::AppearState::Appeared;
    };
    if (!uiqt::runUntil(shown)) {
        std::fprintf(stderr, "pellam-update-host: Show Updates did not bring up the update screen\n");
        return 1;
    }
    std::printf("pellam-update-host: update alert at launch, closed by Ignore, update screen shown\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smokeRun = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc > 1 && !smokeRun) {
        std::fprintf(stderr, "usage: pellam-update-host [--smoke]\n");
        return 2;
    }
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();
    ui::DeviceSettings::fromEnvironment().apply();
    // The release notes are web pages.
    uiweb::prepareWebEngine();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    uiweb::installWebEngine({});
    uiqt::QtRunLoop loop;
    if (!ui::installShippedFonts()) return 1;
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));

    // The releases come from the loopback double, in a home of the host's
    // own: nothing it stores or asks leaves the machine.
    const HostHome home;
    testservice::UpdateFeedService feed;
    feed.start();
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << feed.servicesJson().dump();
    net::ServiceHosts::reload();

    auto environment = updatechecker::BWTolvekEnvironment::current();
    environment.bundleIdentifier = "test.pellam.updatehost";
    environment.bundleName = "Pellam";
    environment.bundleVersion = "1.1";
    environment.shortVersion = "1.1.0";
    BWTolvekManager manager(environment);

    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    auto screen = std::make_shared<HostScreen>(manager);
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    window->makeKeyAndVisible();
    uiquick::QuickWindowHost host(window);
    host.showBadgeInTitle("Update host");
    host.quickWindow().show();
    ui::Application::sharedApplication().launch();
    // Starting the manager is what an application does at launch; it asks
    // for the releases at once.
    manager.setAppIdentifier(environment.bundleIdentifier);

    const int status = smokeRun ? smoke(host, *screen) : app.exec();
    ui::discardAlertsAndActionSheets();
    window.reset();
    uiweb::uninstallWebEngine();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::ImageSource::setCurrent(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    feed.stop();
    return status;
}
