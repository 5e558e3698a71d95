// pellam: the mail client.
//
//   pellam [--idiom phone|tablet] [--home DIR] [--service-info FILE] [--screenshot PNG]
//          [--exit-after-inbox-frame] [--help]
//
// The idiom comes from --idiom, else from PELLAM_IDIOM (phone or pad), else
// phone; it is fixed for the process, so Ctrl+I starts the client again in
// the other one. Ctrl+[ and Ctrl+] turn the simulated device and the
// window with it; Tab and Shift+Tab move between fields, Escape cancels an
// alert or sheet, Ctrl+Q quits. The window is scaled to fit the screen
// unless PELLAM_SCALE names the device pixels a point. --home puts
// the application's data in DIR. --service-info points the client at a
// running test service (the file it writes: "ca" and "connect-to" lines).
// --screenshot writes the window to PNG once start-up has settled (the
// splash gone and what the windows show unchanged for a quiet second), then
// quits; it answers 0 when the picture was written.
// --exit-after-inbox-frame prints "inbox-frame web-engine-started=0" (1 once
// a web view has started the web engine) on standard output as soon as a
// frame that shows the Inbox with its rows has been rendered, then waits
// until its standard input ends, so that whoever started it can look at the
// process as it is at that frame, and quits with 0; when no such frame comes
// within 60 seconds it says so and quits with 1. The start-up benchmark
// times the client with it. A wrong argument is named in one line on
// standard error, and the client answers 2; --help prints the usage.
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "DataModel/ZPFolder.h"
#include "MessageList/ZPMessageListViewController.h"
#include "app/Login/ZPMakerPages.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/ZPAppDelegate.h"
#include "app/main/LazyLibraries.h"
#include "app/main/LocalRunHosts.h"
#include "app/main/WebEngineLoader.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/DesktopPhotoAlbum.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiqt/DesktopUrlOpener.h"
#include "platform/uiqt/QtMessageLog.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiquick/PictureFileChooser.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "session/ZSMSessionManager.h"

namespace {

namespace fs = std::filesystem;
using namespace pellam;

struct Options {
    std::optional<ui::UserInterfaceIdiom> idiom;
    fs::path home;
    fs::path serviceInfo;
    fs::path screenshot;
    bool exitAfterInboxFrame = false;
    bool help = false;
};

constexpr const char* kUsage =
    "usage: pellam [--idiom phone|tablet] [--home DIR] [--service-info FILE] [--screenshot PNG]\n"
    "              [--exit-after-inbox-frame] [--help]\n"
    "\n"
    "  --idiom phone|tablet     the device to be (default: PELLAM_IDIOM, phone or pad, else phone)\n"
    "  --home DIR               keep the application's data in DIR\n"
    "  --service-info FILE      talk to the running test service that wrote FILE\n"
    "  --screenshot PNG         write the window to PNG once start-up has settled, then quit\n"
    "  --exit-after-inbox-frame say \"inbox-frame\" once a frame shows the Inbox's rows, quit when\n"
    "                           standard input ends (the start-up benchmark)\n";

// A wrong argument: what was wrong, in one line, and where to read more.
int usage(const std::string& problem) {
    std::fprintf(stderr, "pellam: %s (pellam --help tells more)\n", problem.c_str());
    return 2;
}

// Reads the arguments into `options`; gives what is wrong with them, if
// anything.
std::optional<std::string> parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--exit-after-inbox-frame") {
            options.exitAfterInboxFrame = true;
            continue;
        }
        if (arg != "--idiom" && arg != "--home" && arg != "--service-info" && arg != "--screenshot")
            return "unknown argument '" + arg + "'";
        // The next option is not this one's value: "--idiom --home x" lacks the idiom.
        if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
            return arg + (arg == "--idiom" ? " needs a value: phone or tablet" : " needs a value");
        const std::string value = argv[++i];
        if (arg == "--idiom") {
            if (value != "phone" && value != "tablet")
                return "--idiom is phone or tablet, not '" + value + "'";
            options.idiom = value == "phone" ? ui::UserInterfaceIdiom::Phone : ui::UserInterfaceIdiom::Pad;
        } else if (arg == "--home") {
            options.home = value;
        } else if (arg == "--service-info") {
            options.serviceInfo = value;
        } else {
            options.screenshot = value;
        }
    }
    return std::nullopt;
}

// The service-host settings for the test service that wrote `info`. Every
// other outside host goes to the same loopback port too, so a local run
// never reaches past this machine: what the test service does not serve
// fails there.
bool pointAtTestService(const fs::path& info) {
    std::ifstream in(info);
    if (!in) return false;
    nlohmann::json hosts = app::localRunServiceHosts();
    std::string line, port;
    app::ZPMakerPages pages;
    while (std::getline(in, line)) {
        // The unlock and password-recovery pages, which the service serves
        // on a port of its own.
        if (line.starts_with("captcha-url ")) pages.captchaURL = line.substr(12);
        if (line.starts_with("forgot-password-url ")) pages.forgotPasswordURL = line.substr(20);
        if (line.starts_with("ca ")) hosts["extraCAFile"] = line.substr(3);
        if (line.starts_with("connect-to ")) hosts["connectTo"].push_back(line.substr(11));
        // The links the service hands out with its own port in them (an
        // attachment's thumbnail).
        if (line.starts_with("resolve ")) hosts["resolve"].push_back(line.substr(8));
        if (line.starts_with("port ")) port = line.substr(5);
        // The service's own double of the query service, when it runs one.
        if (line.starts_with("query-host "))
            hosts["queryServiceHost"] = hosts["contentQueryHost"] = line.substr(11);
    }
    if (!hosts.contains("extraCAFile") || hosts["connectTo"].empty() || port.empty()) return false;
    for (const char* host : {"feedback", "zql", "zql-staging", "zql-nightly", "events", "storage", "updates"})
        for (const char* from : {":443", ":80"})
            hosts["connectTo"].push_back(std::string(host) + ".pellam.test" + from + ":127.0.0.1:" + port);
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
    net::ServiceHosts::reload();
    if (!pages.captchaURL.empty() && !pages.forgotPasswordURL.empty()) {
        const app::ZPMakerPages shipped = app::ZPMakerPages::shipped();
        pages.mobilePortalURL = shipped.mobilePortalURL;
        pages.homePageURL = shipped.homePageURL;
        pages.cookieDomain = shipped.cookieDomain;
        app::ZPMakerPages::setOverride(pages);
    }
    return true;
}

// The view trees of the application's windows, as the test driver dumps them.
nlohmann::json windowTrees() {
    nlohmann::json trees = nlohmann::json::array();
    for (auto* window : ui::Application::sharedApplication().windows())
        trees.push_back(ui::TestDriver::dump(*window));
    return trees;
}

// What the windows show, for telling whether it still changes: the trees,
// with a field being edited counted by its own text and selection, not by
// its subviews, where a blinking caret would change without anything new
// to show.
std::string shownContent(nlohmann::json trees) {
    const auto strip = [](auto& self, nlohmann::json& node) -> void {
        if (!node.is_object()) return;
        const auto editing = node.find("editing");
        if (editing != node.end() && editing->is_boolean() && editing->get<bool>()) {
            node.erase("children");
            return;
        }
        if (const auto children = node.find("children"); children != node.end())
            for (auto& child : *children) self(self, child);
    };
    for (auto& tree : trees) strip(strip, tree);
    return trees.dump();
}

// Whether the message list shows the Inbox with rows from the store: the
// splash has gone, the list's folder is the Inbox, and its table is in the
// window with rows laid out.
// The message list of the signed-in screens, when it is in the window.
ZPMessageListViewController* listOnScreen(const app::ZPAppDelegate& delegate) {
    if (delegate.splash()) return nullptr;
    const auto coordinator =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate.mainUICoordinator());
    if (!coordinator) return nullptr;
    auto* list = coordinator->messageListViewController().get();
    return list && list->tableView().window() ? list : nullptr;
}

bool inboxShown(const app::ZPAppDelegate& delegate) {
    auto* list = listOnScreen(delegate);
    if (!list) return false;
    auto& table = list->tableView();
    return list->currentFolderID() == kInboxFolderID && table.numberOfSections() > 0 &&
           table.numberOfRowsInSection(0) > 0 && !table.indexPathsForVisibleRows().empty();
}

// --exit-after-inbox-frame: the first frame rendered after a frame pass and
// sync that found the Inbox shown is reported. Runs the loop and answers
// the exit status.
int runUntilInboxFrame(QApplication& app, const app::ZPAppDelegate& delegate,
                       uiquick::QuickWindowHost& host) {
    QQuickWindow& window = host.quickWindow();
    bool synced = false, reported = false;
    // After the host's own hook, which runs the frame pass and the sync:
    // what this frame renders is what the model holds now.
    QObject::connect(&window, &QQuickWindow::afterAnimating, &app, [&] {
        if (!synced) synced = inboxShown(delegate);
    });
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] {
        if (!synced || reported) return;
        reported = true;
        std::printf("inbox-frame web-engine-started=%d\n", app::lazyWebEngineStarted() ? 1 : 0);
        std::fflush(stdout);
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            break;
        }
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(std::chrono::seconds(60), &app, [&] {
        if (reported) return;
        std::fprintf(stderr, "pellam: no frame showed the Inbox with its rows within 60 seconds\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}

// Ctrl+I: the idiom is fixed once screens exist, so the client starts
// again in the other one, with the same arguments otherwise.
class IdiomShortcut : public QObject {
  public:
    IdiomShortcut(int argc, char** argv) : argv_(argv, argv + argc) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_I || !(key->modifiers() & Qt::ControlModifier))
            return QObject::eventFilter(watched, event);
        const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
        std::vector<std::string> args;
        for (std::size_t i = 0; i < argv_.size(); ++i) {
            if (argv_[i] == std::string("--idiom") && i + 1 < argv_.size()) {
                ++i;
                continue;
            }
            args.emplace_back(argv_[i]);
        }
        args.emplace_back("--idiom");
        args.emplace_back(pad ? "phone" : "tablet");
        std::vector<char*> raw;
        for (auto& a : args) raw.push_back(a.data());
        raw.push_back(nullptr);
        ui::Application::sharedApplication().desktopWillQuit();
        ::execv("/proc/self/exe", raw.data());
        std::perror("pellam: could not start again");
        return true;
    }

  private:
    std::vector<char*> argv_;
};

// Ctrl+Q: the desktop's quit, which ends the run as closing the window
// does (the window goes at once; the application hears will-terminate
// once, when the loop ends, and the queues' work ends after).
class QuitShortcut : public QObject {
  public:
    explicit QuitShortcut(QWindow& window) : window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Q || key->modifiers() != Qt::ControlModifier)
            return QObject::eventFilter(watched, event);
        window_.close();
        return true;
    }

  private:
    QWindow& window_;
};

// A window destroyed from outside (xdotool windowclose, say) never hears a
// close request, and Qt would go on running with nothing on screen: its
// destruction ends the run as a close does.
class WindowDestroyedWatcher : public QAbstractNativeEventFilter {
  public:
    explicit WindowDestroyedWatcher(WId window) : window_(window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event another client sent.
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
        if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == window_) {
            LOG_INFO("the window was destroyed from outside; quitting");
            QCoreApplication::quit();
        }
        return false;
    }

  private:
    WId window_;
};

// SIGTERM (the desktop session ending, a service manager stopping the
// client) and SIGINT (Ctrl+C in the terminal it was started from) quit as
// closing the window does, so that the quit's steps run (the usage events
// kept, a send under way given its chance) instead of the process ending
// mid-write. The handler only writes a byte to a pipe the loop watches.
class QuitOnSignals {
  public:
    // Caught from the process's first steps: a signal that comes while the
    // client starts waits in the pipe, and the loop quits as soon as it
    // runs, where the default action would end the process on the spot.
    static void catchSignals() {
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT}) {
            // One ignored from the start (Ctrl+C in a script that started
            // the client in the background) stays ignored.
            struct sigaction was {};
            if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
            ::sigaction(signal, &action, nullptr);
        }
    }

    // The loop's side, once the application object exists.
    QuitOnSignals() {
        if (pipe_[0] < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char byte = 0;
            while (::read(pipe_[0], &byte, 1) > 0) {
            }
            QCoreApplication::quit();
        });
    }

  private:
    // Written from the signal handler, which can reach nothing but statics.
    static inline int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto problem = parse(argc, argv, options)) return usage(*problem);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QuitOnSignals::catchSignals();

    dispatch::bindMainThread();
    ui::DeviceSettings settings = ui::DeviceSettings::fromEnvironment();
    if (options.idiom) settings.idiom = options.idiom;
    settings.apply();
    if (!options.home.empty()) {
        fs::create_directories(options.home);
        AppHome::setRoot(options.home);
    }
    if (!options.serviceInfo.empty() && !pointAtTestService(options.serviceInfo)) {
        std::fprintf(stderr, "pellam: %s does not describe a running test service\n",
                     options.serviceInfo.c_str());
        return 1;
    }

    // Qt's messages, the web engine's included, go to the log at their own
    // level: the terminal shows warnings and errors.
    uiqt::routeQtMessagesToLog();
    app::prepareLazyWebEngine();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QuitOnSignals quitOnSignals;
    uiqt::QtRunLoop loop;
    if (!ui::installShippedFonts()) return 1;
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    ui::ImagePickerController::setChooser(std::make_shared<uiquick::PictureFileChooser>());
    ui::PhotoAlbum::setCurrent(std::make_shared<ui::DesktopPhotoAlbum>());
    // The device keeps its points; the window's pixels per point suit the
    // desktop's screen (PELLAM_SCALE, when set, says them instead), and the
    // pictures the screens draw have the pixels the window shows.
    const double windowScale =
        std::getenv("PELLAM_SCALE")
            ? ui::Screen::mainScreen().scale()
            : uiquick::QuickWindowHost::scaleFittingPrimaryScreen(ui::Screen::mainScreen().bounds().size);
    if (!std::getenv("PELLAM_SCALE")) {
        const double ratio = app.primaryScreen() ? app.primaryScreen()->devicePixelRatio() : 1;
        ui::Screen::mainScreen().setScale(std::clamp(std::round(windowScale * ratio), 1.0, 2.0));
    }
    auto& application = ui::Application::sharedApplication();
    application.setUrlOpener(std::make_shared<uiqt::DesktopUrlOpener>());
    // WebEngine is opened with the first web view, or after the Inbox has
    // been drawn (below): a start that shows neither does not load it.
    // The session's own cookies go to the maker's pages; none of theirs
    // comes back in their place.
    app::installLazyWebEngine(
        {net::ServiceHosts::current().cookieDomain, &net::CookieStorage::sharedStorage(),
         session::ZSMSessionManager::sessionCookieNames()},
        app::webEngineModuleBesideExecutable());

    // Typing here is on a hardware keyboard: no on-screen keyboard comes up
    // for screens to make room for.
    ui::Keyboard::sharedKeyboard().setHardwareKeyboardAttached(true);

    auto delegate = app::ZPAppDelegate::create();
    application.setDelegate(delegate);
    // Will and did finish launching; the window exists after.
    application.launch();
    uiquick::QuickWindowHost host(delegate->window(), windowScale);
    host.showBadgeInTitle("Pellam");
    IdiomShortcut idiomShortcut(argc, argv);
    host.quickWindow().installEventFilter(&idiomShortcut);

    // Quitting: Ctrl+Q closes the window, and closing the last window ends
    // the loop; either way the delegate hears will-terminate once.
    QuitShortcut quitShortcut(host.quickWindow());
    host.quickWindow().installEventFilter(&quitShortcut);
    WindowDestroyedWatcher destroyedWatcher(host.quickWindow().winId());
    app.installNativeEventFilter(&destroyedWatcher);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        ui::Application::sharedApplication().desktopFocusChanged(state == Qt::ApplicationActive);
    });
    QObject::connect(&host.quickWindow(), &QWindow::visibilityChanged, [](QWindow::Visibility visibility) {
        auto& application = ui::Application::sharedApplication();
        if (visibility == QWindow::Minimized || visibility == QWindow::Hidden) {
            application.desktopMinimised();
        } else {
            application.desktopRestored();
        }
    });
    // The web engine starts once a frame has shown the Inbox: not before
    // (the start would hold that frame up), and not with the first message
    // opened (which would wait for it). Posted after the frame's own
    // handlers. An Inbox with no rows to draw (an emptied one, or a first
    // check for mail still on its way) starts it a few seconds after the
    // list came on screen. A run that ends at that frame or at its picture
    // shows no page and starts none.
    bool inboxDrawn = false, listSeen = false;
    bool engineWarmed = options.exitAfterInboxFrame || !options.screenshot.empty();
    QObject::connect(&host.quickWindow(), &QQuickWindow::afterAnimating, &app, [&] {
        if (engineWarmed || inboxDrawn) return;
        inboxDrawn = inboxShown(*delegate);
        if (inboxDrawn || listSeen || !listOnScreen(*delegate)) return;
        listSeen = true;
        QTimer::singleShot(std::chrono::seconds(3), &app, [&] {
            if (engineWarmed || !listOnScreen(*delegate)) return;
            engineWarmed = true;
            app::warmLazyWebEngine();
        });
    });
    QObject::connect(&host.quickWindow(), &QQuickWindow::frameSwapped, &app, [&] {
        if (!inboxDrawn || engineWarmed) return;
        engineWarmed = true;
        QTimer::singleShot(0, &app, [] { app::warmLazyWebEngine(); });
    });
    // The network's library opens after the first frame, whichever screen
    // it shows; posted, so that the frame's own handlers come first.
    QObject::connect(
        &host.quickWindow(), &QQuickWindow::frameSwapped, &app,
        [] { QTimer::singleShot(0, [] { app::networkLibraryMayOpen(); }); }, Qt::SingleShotConnection);
    host.quickWindow().show();

    int status = 0;
    if (!options.screenshot.empty()) {
        // Start-up has settled when the splash has gone and what the windows
        // show has stayed the same for a quiet second; then the picture is
        // taken. Frames are no measure: an animation that changes nothing on
        // screen (a spinner out of sight, a caret's blink) asks for them for
        // as long as it runs.
        QTimer check;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string shown;
        auto shownSince = std::chrono::steady_clock::now();
        QObject::connect(&check, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            const nlohmann::json tree = windowTrees();
            const std::string content = shownContent(tree);
            if (delegate->splash() || content != shown) {
                shown = content;
                shownSince = now;
            }
            const bool settled = !delegate->splash() && now - shownSince >= std::chrono::seconds(1);
            if (!settled && now < deadline) return;
            check.stop();
            if (!settled)
                std::fprintf(stderr, "pellam: start-up did not settle; the picture shows where it is\n");
            status = host.writeScreenshot(options.screenshot) ? 0 : 1;
            // The tree beside the picture, for review.
            std::ofstream(fs::path(options.screenshot).replace_extension(".json")) << tree.dump(2) << "\n";
            QCoreApplication::exit(status);
        });
        check.start(100);
        app.exec();
    } else if (options.exitAfterInboxFrame) {
        status = runUntilInboxFrame(app, *delegate, host);
    } else {
        status = app.exec();
    }
    // The loop below runs the main queue's blocks: a warm-up still loading
    // the engine's libraries must not start the engine while the client quits.
    app::cancelLazyWebEngineWarmUp();
    // Requests still waiting for the network's library go now.
    app::networkLibraryMayOpen();
    // Requests still under way on the global queues (a usage upload, a
    // vendor event) end before the process does: the libraries they use
    // are torn down at exit. A client held at its first Inbox frame sends
    // the start's requests only now, where a run sends them right after that
    // frame: they get the time a start's requests have to end.
    // Otherwise this is the quit's last step: the sends and saves worth
    // waiting for have had their wait (will-terminate), and the usage events
    // are kept for the next start, so what still waits on the network is cut
    // at once, and the rest winds down within what the quit's one deadline
    // (started as the loop ended) has left.
    auto quitDeadline = ui::Application::sharedApplication().quitDeadline();
    if (options.exitAfterInboxFrame || !quitDeadline)
        quitDeadline = std::make_shared<const dispatch::Deadline>(
            options.exitAfterInboxFrame ? std::chrono::milliseconds(30000) : ui::kQuitBudget,
            ui::kQuitCutShare);
    const bool settled = app::endRequestsInFlight(*quitDeadline, options.exitAfterInboxFrame);
    if (!settled) std::fprintf(stderr, "pellam: quitting with work still under way on the global queues\n");
    // The web engine's profiles belong to the application object: what holds
    // them goes while it still lives, not among the statics after main.
    app::uninstallLazyWebEngine();
    ui::ImagePickerController::setChooser(nullptr);
    ui::PhotoAlbum::setCurrent(nullptr);
    ui::ImageSource::setCurrent(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    // Work still running may be inside a library that the teardown at exit
    // would free under it; the process ends without that teardown.
    if (!settled) app::exitLeavingWorkRunning(status);
    return status;
}
