// What the message-open figures of pellam-web-startup share: the signed-in
// application in this process with a message of ours at the top of its
// Inbox, a finger on its window, and the watch that tells the first frame
// in which a body is painted.
//
// - The application: the test service on loopback (the demo mailbox and the
//   message), the session signed in there (its keychain in memory), the
//   account stored with its system folders as a first sign-in leaves it,
//   the application delegate launched with its own coordinator, list and
//   window, shown by the window host, offscreen with Qt Quick's software
//   renderer at scale 2 as every ui figure here. Its check of the Inbox
//   brings the message's row; its body is then fetched and stored, so an
//   open reads it from the store. A message may carry attachments; their
//   files can be downloaded into the attachment cache beforehand, so that
//   showing one reads it from disk. Nothing of the process's own services
//   that reaches out (usage tracking, device events, push, end of life)
//   runs.
// - The finger: touch events sent to the Qt window, which the host hands
//   to the model's touch input as it does a touch screen's.
// - Painted: the body starts with a band of a colour that nothing else on
//   screen has. After each frame the window renders, a strip of the frame as
//   rendered (the offscreen screen's copy of the window's backing store, no
//   second rendering) is searched for that colour; the first frame that has
//   it is when the body was painted. Frames are rendered by the window's
//   own loop as the model and the web item ask for them, the same for the
//   application and for a bare web view, at most one each 16 ms, as a
//   display shows them (offscreen, Qt would render the next 5 ms after the
//   last, and a screen that animates would take the main thread from the
//   page it loads far more than on any screen).
#pragma once

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QEventPoint>
#include <QImage>
#include <QPixmap>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MessageList/ZPMessageListViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "MessageView/ZPMessageWebView.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "TestService.h"
#include "WebBenchProcess.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "app/ZPAppDelegate.h"
#include "app/services/ZPReachabilityManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/net/Reachability.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/Device.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"

namespace pellam::bench::messageopen {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kEmail = "alex@pellam.test";
inline constexpr const char* kPassword = "secret";
inline constexpr const char* kSubject = "The figures for Thursday";
inline constexpr double kScale = 2;
// The band at the top of the body: a green no screen of the application
// uses, 60 pixels of the page tall and as wide as the page less its margins.
inline constexpr QRgb kMarker = 0xff17ab61;
// Where a frame is looked at: a strip of the window 32 points wide at its
// right edge. A pushed screen slides in from there, so its body shows in
// the strip as soon as 10 points of it have come in; a bare view's page
// shows there too, also with a scroll bar of its own (which ends the band
// 23 points short of the edge). A strip and not the whole window, because
// it is looked at after every frame: copying and searching the whole
// picture would cost the main thread 2 ms a frame, and a screen that
// animates renders many more frames than a bare view.
inline constexpr double kStripX = 288, kStripWidth = 32;
// Painted: 16 rows of the strip in a row (8 points) each with 4 pixels of
// the colour side by side (2 points), so that no stray pixel where two
// colours meet is taken for it.
inline constexpr int kMarkerRows = 16, kMarkerRun = 4;

// A set-up step that failed: the figures would mean nothing, so the process
// says why and ends at once (the engine's threads are still running; no
// orderly end is attempted).
inline void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "message open: %s failed\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// An HTML message as a sender writes one, of at least `bytes`: the marker
// band, then paragraphs of text with a link and some emphasis.
inline std::string messageHtml(std::size_t bytes) {
    std::string html =
        "<html><head><meta charset='utf-8'><title>Thursday</title></head>"
        "<body style='margin:8px;font:15px sans-serif;color:#222'>"
        "<div style='height:60px;background:#17ab61'></div>\n";
    for (int i = 0; html.size() < bytes; ++i)
        html += "<p>Paragraph " + std::to_string(i) +
                ": the quick brown fox jumps over the lazy dog, and the <b>meeting</b> moves to "
                "Thursday at ten; the agenda is <a href='https://example.test/agenda'>here</a>.</p>\n";
    return html + "</body></html>";
}

// Whether the strip's picture has the band.
inline bool showsMarker(const QImage& strip) {
    if (strip.isNull()) return false;
    const QImage rgb = strip.format() == QImage::Format_ARGB32 || strip.format() == QImage::Format_RGB32
                           ? strip
                           : strip.convertToFormat(QImage::Format_RGB32);
    int rows = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int run = 0;
        for (int x = 0; x < rgb.width() && run < kMarkerRun; ++x)
            run = (line[x] | 0xff000000) == kMarker ? run + 1 : 0;
        rows = run >= kMarkerRun ? rows + 1 : 0;
        if (rows >= kMarkerRows) return true;
    }
    return false;
}

// Looks at every frame the window renders while armed; keeps the time of
// the first one that shows the marker.
class PaintWatch {
  public:
    explicit PaintWatch(QQuickWindow& window) : window_(window) {
        // A frame's work on the main thread: from the host's frame pass and
        // sync (after the animations are advanced) to the frame's swap.
        frameStart_ = QObject::connect(&window, &QQuickWindow::afterAnimating, [this] {
            if (frameBegan_) return;
            frameBegan_ = Clock::now();
            if (armed_ && !firstFrameBegan_) firstFrameBegan_ = frameBegan_;
        });
        connection_ = QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { frameRendered(); });
    }
    ~PaintWatch() {
        QObject::disconnect(frameStart_);
        QObject::disconnect(connection_);
    }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    void arm() {
        painted_.reset();
        armed_ = true;
        framesAtArm_ = frames_;
        frameWork_ = {};
        firstFrameBegan_.reset();
    }
    void disarm() { armed_ = false; }
    const std::optional<Clock::time_point>& painted() const { return painted_; }
    // Frames rendered from arming to the one that showed the marker, that
    // one included, and the main thread's time in them.
    long framesToPaint() const { return framesToPaint_; }
    double frameWorkToPaintMs() const { return frameWorkToPaint_.count(); }
    // When the first frame after arming began.
    const std::optional<Clock::time_point>& firstFrameBegan() const { return firstFrameBegan_; }
    long frames() const { return frames_; }
    Clock::time_point lastFrame() const { return lastFrame_; }

    // The strip of the window as its last frame left it.
    QImage lastFrameStrip() const {
        QScreen* screen = window_.screen();
        if (!screen) return {};
        return screen
            ->grabWindow(window_.winId(), static_cast<int>(kStripX * kScale), 0,
                         static_cast<int>(kStripWidth * kScale), -1)
            .toImage();
    }

  private:
    void frameRendered() {
        ++frames_;
        lastFrame_ = Clock::now();
        if (frameBegan_) frameWork_ += lastFrame_ - *frameBegan_;
        frameBegan_.reset();
        if (!armed_ || painted_) return;
        if (!showsMarker(lastFrameStrip())) return;
        painted_ = lastFrame_;
        framesToPaint_ = frames_ - framesAtArm_;
        frameWorkToPaint_ = frameWork_;
    }

    QQuickWindow& window_;
    QMetaObject::Connection frameStart_, connection_;
    std::optional<Clock::time_point> frameBegan_, firstFrameBegan_;
    std::chrono::duration<double, std::milli> frameWork_{}, frameWorkToPaint_{};
    bool armed_ = false;
    std::optional<Clock::time_point> painted_;
    long frames_ = 0, framesAtArm_ = 0, framesToPaint_ = 0;
    Clock::time_point lastFrame_ = Clock::now();
};

// One finger on the Qt window, at a point of the model's window.
class Finger {
  public:
    explicit Finger(QQuickWindow& window)
        : window_(window),
          device_("pellam bench finger", 0x7e57, QInputDevice::DeviceType::TouchScreen,
                  QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0) {}

    void down(ui::Point at) { send(QEvent::TouchBegin, QEventPoint::Pressed, at); }
    void move(ui::Point to) { send(QEvent::TouchUpdate, QEventPoint::Updated, to); }
    void up(ui::Point at) { send(QEvent::TouchEnd, QEventPoint::Released, at); }

  private:
    void send(QEvent::Type type, QEventPoint::State state, ui::Point at) {
        const QPointF scene(at.x * kScale, at.y * kScale);
        QEventPoint point(1, state, scene, window_.mapToGlobal(scene));
        QTouchEvent event(type, &device_, Qt::NoModifier, {point});
        QCoreApplication::sendEvent(&window_, &event);
    }

    QQuickWindow& window_;
    QPointingDevice device_;
};

// The signed-in application with the message of `html` (and `attachments`)
// at the top of its Inbox, its body and attachment records stored, the Inbox
// on screen and settled. `olderBodies`: more HTML messages of ours under it,
// a minute apart, newest first (storeOlderMessages brings them in).
class SignedInApp {
  public:
    explicit SignedInApp(const std::string& html, std::vector<testservice::StoredAttachment> attachments = {},
                         const std::vector<std::string>& olderBodies = {})
        : home_(makeHome()), attachmentCount_(attachments.size()) {
        AppHome::setRoot(home_);
        testservice::Options options;
        options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
        options.certificateFolder = home_ / "certificates";
        service_.emplace(options);
        mid_ = service_->withMailbox([&](testservice::Mailbox& mailbox) {
            auto& account = *mailbox.account(kEmail);
            testservice::Message m;
            m.from = {"sam.carter@example.test", "Sam Carter"};
            m.to = {{kEmail, "Alex Doe"}};
            m.subject = kSubject;
            m.body = html;
            m.contentType = "text/html";
            m.received = static_cast<double>(std::time(nullptr));
            m.attachments = std::move(attachments);
            for (std::size_t i = 0; i < olderBodies.size(); ++i) {
                testservice::Message older;
                older.from = m.from;
                older.to = m.to;
                older.subject = std::string(kSubject) + " (" + std::to_string(i + 2) + ")";
                older.body = olderBodies[i];
                older.contentType = "text/html";
                older.received = m.received - 60.0 * static_cast<double>(i + 1);
                olderMids_.push_back(mailbox.deliver(*account.folder(kInboxFolderID), std::move(older)).mid);
            }
            return mailbox.deliver(*account.folder(kInboxFolderID), std::move(m)).mid;
        });
        service_->start();
        // Every outside host the client knows goes to the service on
        // loopback (a row opened sends a vendor event, say): nothing here
        // reaches past this machine, and what the service does not serve
        // fails there.
        const auto& config = service_->clientConfiguration();
        auto hosts = config.servicesJson();
        for (const char* host : {"queryServiceHost", "queryServiceStagingHost", "queryServiceNightlyHost",
                                 "vendorEventHost", "storageServiceHost"})
            hosts[host] = config.mailHost;
        hosts["updateFeedURL"] = "https://" + config.mailHost + "/";
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();

        sessionManager_ = session::ZSMSessionManager::createWithAccountInfoRepository(
            std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(
                std::make_shared<keychain::InMemoryKeychain>()));
        require(signIn(), "the sign-in at the test service");
        // The account as a first sign-in stores it; the launch finds it and
        // shows the Inbox, whose check brings the message's row.
        const auto context = ZPStoreStack::sharedStack()->zorvel_managedObjectContext();
        require(context != nullptr, "opening the store");
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account->setEmail(std::string(kEmail));
        require(account->zp_insertKnownSystemFolders().ok() && context->save().ok(), "storing the account");

        sidebar::ZorvelSidebar::resetSharedManager();
        network_ = std::make_shared<net::ManualReachabilitySource>(net::NetworkStatus::ReachableViaWiFi);
        reachability_ = app::ZPReachabilityManager::create(network_, [] { return false; });
        app::ZPAppDelegate::Environment environment;
        environment.sessionManager = sessionManager_.get();
        environment.reachability = reachability_;
        environment.setupLogging = [] {};
        environment.startTracking = [] { return nullptr; };
        environment.logEvent = [](const std::string&, const std::string&, std::uint32_t) {};
        environment.flushTracking = [] {};
        environment.sendDeviceEvent = [](const std::string&) {};
        environment.signedInUserChanged = [](const std::optional<std::string>&) {};
        environment.checkForEOL = [] {};
        delegate_ = app::ZPAppDelegate::create(std::move(environment));
        auto& application = ui::Application::sharedApplication();
        application.setDelegate(delegate_);
        application.launch();
        host_.emplace(delegate_->window(), kScale);
        host_->quickWindow().show();
        require(
            bench::waitForEvents([&] { return !delegate_->splash() && delegate_->mainUICoordinator(); }, 60),
            "the launch past its splash");
        coordinator_ =
            std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
        require(coordinator_ != nullptr, "the application's own coordinator");
        require(bench::waitForEvents(
                    [&] {
                        auto first = list().firstMessage();
                        return first && first->mid() == mid_;
                    },
                    60),
                "the message's row at the top of the Inbox");
        storeBody(html.size());
        require(bench::waitForEvents([&] { return message()->attachments().size() == attachmentCount_; }, 10),
                "storing the message's attachments");
    }

    ~SignedInApp() {
        showList();
        host_.reset();
        // The drawer's fetch belongs to the store, which goes with the process.
        app::ZPSideBarDataSource::resetSharedInstance();
        reachability_->unregisterReachabilityChangeListener(delegate_);
        ui::Application::sharedApplication().reset();
        service_->stop();
        bench::waitForEvents([] { return false; }, 0.5);
        nerit::ZPNeritEnvironment::reset();
        sidebar::ZorvelSidebar::resetSharedManager();
        coordinator_.reset();
        delegate_.reset();
        ui::resetBarAppearance();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    SignedInApp(const SignedInApp&) = delete;
    SignedInApp& operator=(const SignedInApp&) = delete;

    uiquick::QuickWindowHost& host() { return *host_; }
    const ui::WindowPtr& window() const { return delegate_->window(); }
    ZPMessageListViewController& list() const { return *coordinator_->messageListViewController(); }
    ui::NavigationController& navigation() const { return *coordinator_->topNavigationController(); }
    const std::string& mid() const { return mid_; }
    std::shared_ptr<ZPMessage> message() const { return list().firstMessage(); }

    // Every attachment of the message downloaded into the attachment cache
    // (the shared one, as the screens use it), in the order they come.
    void cacheAttachments() {
        auto& cache = mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
        const auto attachments = message()->attachments();
        for (const auto& attachment : attachments)
            if (!cache.attachmentCached(attachment)) cache.storeAttachment(attachment, nullptr);
        require(bench::waitForEvents(
                    [&] {
                        return std::all_of(attachments.begin(), attachments.end(),
                                           [&](const auto& a) { return cache.attachmentCached(a); });
                    },
                    120),
                "downloading the attachments into the cache");
    }

    // Our messages, the top one and then the older ones, their rows and
    // bodies stored as the top one's are: the Inbox checked for all of
    // them at once (the list would page them in as it scrolls), then each
    // body fetched.
    std::vector<std::shared_ptr<ZPMessage>> storeOlderMessages() {
        std::optional<bool> checked;
        mailprocessing::ZPMailFetcher::checkMailForAccount(
            delegate_->currentAccount(), list().currentFolder(), olderMids_.size() + kZPCheckMailOnShowCount,
            [&](bool ok) { checked = ok; });
        require(bench::waitForEvents([&] { return checked.has_value(); }, 60) && *checked,
                "checking for the older messages");
        std::vector<std::shared_ptr<ZPMessage>> ours{message()};
        for (const auto& mid : olderMids_) {
            std::shared_ptr<ZPMessage> found;
            require(bench::waitForEvents(
                        [&] {
                            for (const auto& object : list().fetchedResultsController()->fetchedObjects()) {
                                auto m = std::dynamic_pointer_cast<ZPMessage>(object);
                                if (m && m->mid() == mid) found = m;
                            }
                            return found != nullptr;
                        },
                        30),
                    "an older message's row in the Inbox");
            std::optional<bool> fetched;
            mailprocessing::ZPMailFetcher::fetchMessageForAccount(
                delegate_->currentAccount(), list().currentFolder(), mid, [&](bool ok) { fetched = ok; });
            require(bench::waitForEvents([&] { return fetched.has_value(); }, 60) && *fetched,
                    "fetching an older message");
            require(bench::waitForEvents([&] { return found->body().has_value(); }, 10),
                    "storing an older message's body");
            ours.push_back(found);
        }
        return ours;
    }

    // Where the user's finger goes for the message's row, in the window.
    ui::Point rowCentre() const {
        auto& table = list().currentTableView();
        const auto path = list().indexPathOfMessage(list().firstMessage());
        require(path.has_value(), "finding the message's row");
        const ui::Rect row = table.convertRectToView(table.rectForRowAtIndexPath(*path), window().get());
        return {row.origin.x + row.size.width / 2, row.origin.y + row.size.height / 2};
    }

    // Back to the list, at once.
    void showList() {
        if (navigation().topViewController() != &list()) navigation().popToRootViewControllerAnimated(false);
    }

  private:
    static std::filesystem::path makeHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellam-message-open-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr, "making the application's home");
        return pattern;
    }

    class LoginWaiter : public session::SessionManagerLoginDelegate {
      public:
        void loginDidBegin() override {}
        void loginDidSucceed() override { done = 1; }
        void loginDidFailWithError(const session::SessionError&) override { done = 2; }
        std::atomic<int> done = 0;
    };

    bool signIn() {
        auto waiter = std::make_shared<LoginWaiter>();
        sessionManager_->loginWithDelegate(waiter, kEmail, kPassword);
        return bench::waitForEvents([&] { return waiter->done != 0; }, 60) && waiter->done == 1;
    }

    // The message's body fetched and stored, unless the check brought it.
    void storeBody(std::size_t bytes) {
        auto message = list().firstMessage();
        auto stored = [&] { return message->body() && message->body()->size() >= bytes; };
        if (!stored()) {
            std::optional<bool> fetched;
            mailprocessing::ZPMailFetcher::fetchMessageForAccount(
                delegate_->currentAccount(), list().currentFolder(), mid_, [&](bool ok) { fetched = ok; });
            require(bench::waitForEvents([&] { return fetched.has_value(); }, 60) && *fetched,
                    "fetching the message");
            // The fetch saved in a background context; the main context
            // hears of it through the merge monitor on the main queue.
            bench::waitForEvents(stored, 10);
        }
        require(stored(), "storing the message's body");
    }

    std::filesystem::path home_;
    std::optional<testservice::TestService> service_;
    std::string mid_;
    std::vector<std::string> olderMids_;
    std::size_t attachmentCount_ = 0;
    std::unique_ptr<session::ZSMSessionManager> sessionManager_;
    std::shared_ptr<net::ManualReachabilitySource> network_;
    std::shared_ptr<app::ZPReachabilityManager> reachability_;
    std::shared_ptr<app::ZPAppDelegate> delegate_;
    std::shared_ptr<app::ZPMainUICoordinatorBase> coordinator_;
    std::optional<uiquick::QuickWindowHost> host_;
};

// ---- one open, timed ------------------------------------------------------------

// Milliseconds from the start of an open: the first frame with the body
// painted, the body's load begun and finished (the finish may come after
// the paint), and for the application the screen pushed (0: in the tap's
// own handling) and whether its push was still moving it in at the paint.
// Also the frames the window rendered up to the paint.
struct Phases {
    bool app = false;
    double painted = 0, screen = 0, given = 0, loadStarted = 0, loaded = 0, pageShown = 0, measured = 0;
    long frames = 0;
    double frameWork = 0, tapHandled = 0, firstFrame = 0, resized = 0;
    int resizes = 0;
    bool pushMoving = false;
};

inline double msSince(Clock::time_point start, std::optional<Clock::time_point> at) {
    return at ? std::chrono::duration<double, std::milli>(*at - start).count() : -1;
}

inline void settle(SignedInApp& app, const PaintWatch& watch) {
    bench::waitForEvents(
        [&] {
            return !app.host().wantsFrame() &&
                   Clock::now() - watch.lastFrame() > std::chrono::milliseconds(300);
        },
        30);
}

// A web view's load, as the view tells it: given (it has content to show),
// begun once it is loading, finished once it is no longer, its page first
// shown after it was given (a view may keep a page hidden for a while) and
// its height first measured by its owner; and how often the page's item
// was given another size, the last time when.
class LoadWatch {
  public:
    void look(const ui::WebView& web) {
        const auto now = Clock::now();
        if (!given && web.content()) given = now;
        if (!given) return;
        if (!begun && web.isLoading()) begun = now;
        if (begun && !finished && !web.isLoading()) finished = now;
        if (!shown && !web.pageView().isHidden()) shown = now;
        if (!measured && web.measuredPageHeight().value_or(0) > 0) measured = now;
        const ui::Size size = web.pageView().frame().size;
        if (size != pageSize_) {
            if (pageSize_) {
                ++resizes;
                resized = now;
            }
            pageSize_ = size;
        }
    }
    std::optional<Clock::time_point> given, begun, finished, shown, measured, resized;
    int resizes = 0;

  private:
    std::optional<ui::Size> pageSize_;
};

// A tap on the message's row, to the body painted; the screen is popped
// once its load has finished. `bodyFrame` gets where the screen's body
// view is in the window.
inline std::optional<Phases> openInApp(SignedInApp& app, PaintWatch& watch, Finger& finger,
                                       ui::Rect& bodyFrame) {
    settle(app, watch);
    const ui::Point at = app.rowCentre();
    finger.down(at);
    // A finger rests on the glass a moment before it lifts.
    bench::waitForEvents([] { return false; }, 0.05);
    watch.arm();
    const auto start = Clock::now();
    finger.up(at);
    const auto tapHandled = Clock::now();
    std::optional<Clock::time_point> screen;
    LoadWatch load;
    Phases phases;
    phases.app = true;
    messageview::ZPMessageDetailViewController* shown = nullptr;
    auto look = [&] {
        if (!shown) {
            shown = dynamic_cast<messageview::ZPMessageDetailViewController*>(
                app.navigation().topViewController());
            if (shown) screen = Clock::now();
        }
        if (shown && shown->isViewLoaded()) load.look(shown->messageBodyWebView().webView());
    };
    const bool painted = bench::waitForEvents(
        [&] {
            look();
            if (!watch.painted()) return false;
            phases.pushMoving = app.navigation().isTransitioning();
            phases.resizes = load.resizes;
            phases.resized = msSince(start, load.resized);
            return true;
        },
        60);
    watch.disarm();
    if (!painted || !shown) {
        std::fprintf(stderr, "no body painted 60 s after the tap: %s\n",
                     !shown           ? "no message screen was pushed"
                     : !load.begun    ? "the screen's body view loaded nothing"
                     : !load.finished ? "the body's load did not finish"
                                      : "the body loaded but no frame showed it");
        return std::nullopt;
    }
    bench::waitForEvents(
        [&] {
            look();
            return load.finished.has_value();
        },
        60);
    const auto& web = shown->messageBodyWebView().webView();
    bodyFrame = web.convertRectToView(web.bounds(), app.window().get());
    phases.painted = msSince(start, watch.painted());
    phases.screen = msSince(start, screen);
    phases.given = msSince(start, load.given);
    phases.loadStarted = msSince(start, load.begun);
    phases.loaded = msSince(start, load.finished);
    phases.pageShown = msSince(start, load.shown);
    phases.measured = msSince(start, load.measured);
    phases.frames = watch.framesToPaint();
    phases.frameWork = watch.frameWorkToPaintMs();
    phases.tapHandled = msSince(start, tapHandled);
    phases.firstFrame = msSince(start, watch.firstFrameBegan());
    app.showList();
    return phases;
}

inline void print(const Phases& p) {
    std::printf(
        "  %s: painted %4.0f ms in frame %ld (frames' work %.0f ms); load begun %.0f, finished %.0f; "
        "page resized %d times before the paint, last %.0f",
        p.app ? "app " : "bare", p.painted, p.frames, p.frameWork, p.loadStarted, p.loaded, p.resizes,
        p.resized);
    if (p.app)
        std::printf(
            "; tap handled %.0f, screen pushed %.0f%s, first frame %.0f, body given %.0f, page shown %.0f, "
            "measured %.0f",
            p.tapHandled, p.screen, p.pushMoving ? " (painted while it slid in)" : "", p.firstFrame, p.given,
            p.pageShown, p.measured);
    std::printf("\n");
}

}  // namespace pellam::bench::messageopen
