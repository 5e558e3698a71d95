// pellam-web-startup: the figures of web views, one cold process a run.
//
//   pellam-web-startup window    first frame of a window with no web view
//   pellam-web-startup message   first frame that shows a message body
//   pellam-web-startup long      the same with a long body, then a scroll
//                                through it frame by frame
//
// Prints the milliseconds from main() to the frame, and the proportional
// memory (PSS) of the process and the engine's helper processes. Offscreen
// with Qt Quick's software renderer, as the tests and screenshots run.
//
//   pellam-web-startup open      a message opened from its row, against a
//                                bare web view showing its HTML
//   pellam-web-startup open-2mb  the same with a 2 MiB HTML message
//
// print RATIO message_open_vs_bare_webview and
// RATIO message_open_2mb_vs_bare_webview. The application is signed in in
// this process on a phone, its Inbox on screen with the message at the top,
// its body stored (MessageOpenBench.h says how, and how a painted body is
// told). One open: a finger on the row, lifted; from the lift to the first
// frame that shows the body painted (the message screen pushed, its body
// read from the store and loaded). The baseline: a mail web view of the
// size of the screen's body view, made at the same place in the same
// window and given the message's HTML, to its first frame that shows it
// painted (an HTML string goes through the content scheme, as the screen's
// body does: no 2 MB limit). Each round opens both, the order turning
// round by round, the window settled (no frame for 300 ms) before each;
// the screen is popped and the bare view removed once their loads have
// finished. The first open of each (the first web view of the process
// starts the engine) is printed and not counted; the ratio is of the
// medians. Each open's line says where its time went, in ms from its
// start: the frame that showed the body and the main thread's time in the
// frames up to it, the page's load begun and finished (it may finish after
// the paint), how often the page's item took another size before the
// paint; for the application also the tap's own handling, the screen
// pushed (in the tap's handling: 0), the first frame after the tap began
// (the pushed screen loads its view in it), the body given to the web view,
// its page first shown and its height first measured (-1: not seen).
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include "MessageOpenBench.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "ProcessMemory.h"
#include "WebBenchProcess.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"

using namespace pellam;
using Clock = std::chrono::steady_clock;

namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 60) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

struct Delegate : ui::WebViewDelegate {
    bool finished = false;
    void webViewDidFinishLoad(ui::WebView&) override { finished = true; }
};

std::string body(int paragraphs) {
    std::string html = "<body style='margin:8px;background:#f0e8d8;font:15px sans-serif'>";
    for (int i = 0; i < paragraphs; ++i)
        html += "<p>Paragraph " + std::to_string(i) +
                ": the quick brown fox jumps over the lazy dog, and the meeting moves to Thursday.</p>";
    return html + "</body>";
}

// ---- a message opened ---------------------------------------------------------------

namespace opening {

using namespace bench::messageopen;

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

double msSince(Clock::time_point start, std::optional<Clock::time_point> at) {
    return at ? std::chrono::duration<double, std::milli>(*at - start).count() : -1;
}

void settle(SignedInApp& app, const PaintWatch& watch) {
    waitUntil(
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
std::optional<Phases> openInApp(SignedInApp& app, PaintWatch& watch, Finger& finger, ui::Rect& bodyFrame) {
    settle(app, watch);
    const ui::Point at = app.rowCentre();
    finger.down(at);
    // A finger rests on the glass a moment before it lifts.
    waitUntil([] { return false; }, 0.05);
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
    const bool painted = waitUntil(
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
    waitUntil(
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

// A bare mail web view at `frame` in the application's window, given the
// HTML, to its first frame painted; removed once its load has finished.
std::optional<Phases> openBare(SignedInApp& app, PaintWatch& watch, const ui::Rect& frame,
                               const std::string& html) {
    settle(app, watch);
    watch.arm();
    const auto start = Clock::now();
    auto view = std::make_shared<ui::WebView>(frame, ui::WebContentKind::Mail);
    app.window()->addSubview(view);
    view->loadHTMLString(html, std::nullopt);
    LoadWatch load;
    Phases phases;
    const bool painted = waitUntil(
        [&] {
            load.look(*view);
            if (!watch.painted()) return false;
            phases.resizes = load.resizes;
            phases.resized = msSince(start, load.resized);
            return true;
        },
        60);
    watch.disarm();
    if (painted)
        waitUntil(
            [&] {
                load.look(*view);
                return load.finished.has_value();
            },
            60);
    view->removeFromSuperview();
    if (!painted) return std::nullopt;
    phases.painted = msSince(start, watch.painted());
    phases.loadStarted = msSince(start, load.begun);
    phases.loaded = msSince(start, load.finished);
    phases.frames = watch.framesToPaint();
    phases.frameWork = watch.frameWorkToPaintMs();
    return phases;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print(const Phases& p) {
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

int run(const char* ratioName, std::size_t bytes, int rounds) {
    const std::string html = messageHtml(bytes);
    SignedInApp app(html);
    PaintWatch watch(app.host().quickWindow());
    Finger finger(app.host().quickWindow());
    ui::Rect bodyFrame;
    // The first of each starts what the engine starts once.
    const auto firstApp = openInApp(app, watch, finger, bodyFrame);
    require(firstApp.has_value(), "painting the body of the first open");
    const auto firstBare = openBare(app, watch, bodyFrame, html);
    require(firstBare.has_value(), "painting the first bare view");
    std::printf("%zu bytes of HTML, the body view %.0fx%.0f pt at (%.0f, %.0f)\n", html.size(),
                bodyFrame.size.width, bodyFrame.size.height, bodyFrame.origin.x, bodyFrame.origin.y);
    std::printf("first, not counted:\n");
    print(*firstApp);
    print(*firstBare);
    std::vector<double> ours, bare;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d:\n", round + 1);
        for (int side = 0; side < 2; ++side) {
            const bool appSide = (side + round) % 2 == 0;
            ui::Rect frame;
            const auto phases =
                appSide ? openInApp(app, watch, finger, frame) : openBare(app, watch, bodyFrame, html);
            require(phases.has_value(), appSide ? "painting a message's body" : "painting a bare view");
            print(*phases);
            (appSide ? ours : bare).push_back(phases->painted);
        }
    }
    std::printf("median: app %.0f ms, bare %.0f ms\n", median(ours), median(bare));
    std::printf("RATIO %s %.3f\n", ratioName, median(ours) / median(bare));
    std::fflush(stdout);
    return 0;
}

}  // namespace opening

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    const std::string mode = argc > 1 ? argv[1] : "window";
    // The message-open figures pace frames as a 60 Hz display does
    // (MessageOpenBench.h says why); read once, before the first frame.
    if (mode == "open" || mode == "open-2mb") setenv("QT_QPA_UPDATE_IDLE_TIME", "16", 1);
    bench::prepareWebBenchProcess();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::installShippedFonts();
    if (mode == "open" || mode == "open-2mb") {
        // The client's log lines would go to standard output among the
        // figures.
        spdlog::set_level(spdlog::level::off);
        ui::DeviceSettings phone;
        phone.scale = bench::messageopen::kScale;
        phone.apply();
        ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
        ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
        uiqt::QtRunLoop loop;
        uiweb::installWebEngine({});
        const int status = mode == "open"
                               ? opening::run("message_open_vs_bare_webview", 16 * 1024, 20)
                               : opening::run("message_open_2mb_vs_bare_webview", 2 * 1024 * 1024, 10);
        uiweb::uninstallWebEngine();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return status;
    }
    double scrollFrameMs = 0;
    {
        uiqt::QtRunLoop loop;
        uiweb::installWebEngine({});
        auto window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 568}});
        window->setBackgroundColor(ui::Color::white());
        auto header = std::make_shared<ui::Label>(ui::Rect{{0, 0}, {320, 88}});
        header->setText("From: Alex  Subject: Thursday");
        header->setBackgroundColor(ui::Color{0.2, 0.3, 0.8, 1, {}});
        Delegate delegate;
        std::shared_ptr<ui::WebView> web;
        if (mode == "window") {
            window->addSubview(header);
        } else {
            web = std::make_shared<ui::WebView>(ui::Rect{{0, 20}, {320, 548}}, ui::WebContentKind::Mail);
            web->setDelegate(&delegate);
            web->setHeaderView(header);
            window->addSubview(web);
            web->loadHTMLString(body(mode == "long" ? 3000 : 12), std::nullopt);
        }
        window->setHidden(false);
        uiquick::QuickWindowHost host(window, 2);
        host.quickWindow().show();
        // Shown: the page's own colour is on screen below the header.
        const QColor page(0xf0, 0xe8, 0xd8);
        const bool shown = waitFor([&] {
            const QImage shot = host.screenshot();
            return mode == "window" ? !shot.isNull() : shot.pixelColor(4, 2 * 560) == page;
        });
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!shown) {
            std::fprintf(stderr, "the page never showed\n");
            return 1;
        }
        if (mode == "long") {
            const int frames = 60;
            const auto scrollStart = Clock::now();
            for (int i = 1; i <= frames; ++i) {
                web->scrollView().setContentOffset({0, 200.0 * i});
                host.screenshot();
            }
            scrollFrameMs =
                std::chrono::duration<double, std::milli>(Clock::now() - scrollStart).count() / frames;
        }
        long own = 0;
        const long total = bench::treePss(own);
        std::printf("%s: shown after %.0f ms; PSS %ld kB in this process, %ld kB with the engine's processes",
                    mode.c_str(), ms, own, total);
        if (web) std::printf("; page %.0f pt tall", web->pageContentSize().height);
        if (scrollFrameMs > 0) std::printf("; scrolling %.1f ms a frame", scrollFrameMs);
        std::printf("\n");
        if (web) web->setDelegate(nullptr);
        web.reset();
        uiweb::uninstallWebEngine();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}
