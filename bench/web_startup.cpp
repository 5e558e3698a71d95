// pellam-web-startup: the figures of web views, one cold process a run.
//
//   pellam-web-startup window    first frame of a window with no web view
//   pellam-web-startup message   first frame that shows a message body
//   pellam-web-startup long      the same with a long body, then a scroll
//                                through it frame by frame
//
// Prints the milliseconds from main() to the frame, and the proportional
// memory (PSS) of the process and the engine's helper processes. Offscreen
// with Qt Quick's software renderer, as the tests and screenshots run. Run
// as root, the engine's helpers start only without their sandbox
// (QTWEBENGINE_DISABLE_SANDBOX=1, as scripts/run sets it for root).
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
//
//   pellam-web-startup open-10mb-once  a 10 MiB HTML message opened once
//                                 from its row, to its first frame painted,
//                                 against the same HTML loaded in a web view
//                                 that is not drawn, to its load's end
//   pellam-web-startup open-10mb  the same in five cold processes, one after
//                                 the other
//
// print RATIO web_body_10mb_vs_undrawn: of the one run, or the median of
// the five (scripts/bench runs the five; one run on a shared machine moves
// by a third either way, each run's lines say where its time went).
//
//   pellam-web-startup attachment-open    a picture attachment opened from its
//                                         tile, against a bare web view
//                                         showing the picture's file
//
// prints RATIO attachment_open_vs_bare_webview. The same signed-in phone,
// the message carrying one picture (1200 x 900 PNG, the marker band along
// its top; its file already downloaded into the attachment cache, so the
// figure times showing it, not the network), its screen opened once and
// kept with the picture's tile in place. One open: a finger on the tile,
// lifted; the slide show (as the application has it, its feature on) comes
// up from below in a navigation container and its page reads the file and
// loads it; to the first frame that shows the band. The baseline: a bare
// mail web view of the size of the slide show's page at the same place,
// given the file's bytes with their MIME type, to its first frame that
// shows it. Rounds, medians and the first of each as for "open"; the slide
// show is closed with its close button once its load has finished. Each
// open's line says where its time went: the tap's handling, the slide show
// presented (0: in the tap's handling), the first frame, the page built,
// the picture given to its web view (the file read off the main thread),
// the load begun and finished, the page unhidden (it stays hidden until its
// load ends), and how many points the slide show still had to rise at the
// paint.
//
//   pellam-web-startup slideshow-memory   the memory after a slide show is
//                                         paged end to end over 50 pictures,
//                                         against the same over 5
//
// runs "pellam-web-startup slideshow-pages 5" and "... 50" side by side,
// each a fresh process (memory a process took does not go back down), both
// measured at the same moment once both have paged to their end (the
// driver says why), and prints RATIO slideshow_rss_50_vs_5: the PSS of the
// process and the engine's helper processes after the last page, 50
// against 5, and the same of the anonymous part alone. Each side: the
// signed-in phone with a message of that many pictures (each of its own
// tint, all downloaded into the cache), the slide show opened at the first
// as a tap on its tile opens it (from the Inbox: the message screen's
// thumbnails stay out of the figure), then paged as a user pages: a finger
// swiped to the left over the page, the paging scroll view let come to rest
// on the next page and that page's picture painted, up to the last page.
// It prints
// the memory before the slide show, every ten pages and after the last (by
// process), the most pages built at once, and how long a turn took from the
// finger's lift to the page at rest and to its picture painted.
//
//   pellam-web-startup message-memory   the memory after 100 messages were
//                                       opened, read and left, against the
//                                       same after one
//
// runs "pellam-web-startup message-visits 1" and "... 100" side by side and
// measures them together as slideshow-memory does, and prints
// RATIO app_rss_after_100_messages_vs_1: the PSS of the process and the
// engine's helper processes once the last message was left, 100 against 1
// (and of the anonymous part alone). Each side: the signed-in phone with
// the same 100 messages of ours in its Inbox (each of its own text behind
// the marker band, 16 kB of HTML), their rows and bodies stored; then, newest
// first, as many of them as its count says, each opened as a user opens
// it: its row scrolled into the middle of the list, a finger on it, lifted,
// the body painted by the web engine and its load finished, then the back
// button tapped and the list back at rest. A screen left is gone for good,
// so what any of them kept shows on the side that opened a hundred. It
// prints the memory before the first message, every ten messages and after
// the last (by process), how many of the screens left and of their body
// views are still alive (held weakly), and the median time from the lift to
// the body painted.
#include <malloc.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include "Common/ZPFileExtensionMimeTypeMap.h"
#include "MessageOpenBench.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowItem.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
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

// ---- memory, two processes side by side ---------------------------------------------

namespace memory {

using bench::messageopen::require;

// How long a side may take to do its part: a hundred messages opened one by
// one on a loaded machine take minutes.
inline constexpr auto kSideTime = std::chrono::minutes(30);

// Every process of the tree with its PSS, largest first, on one line.
void printProcesses() {
    std::vector<std::pair<long, std::string>> processes;
    for (int pid : bench::processTree(static_cast<int>(getpid())))
        processes.emplace_back(bench::pssOf(pid), bench::commandOf(pid));
    std::sort(processes.rbegin(), processes.rend());
    std::printf("  by process:");
    for (const auto& [pss, name] : processes) std::printf(" %s %ld kB;", name.c_str(), pss);
    std::printf("\n");
}

long printMemory(const char* when) {
    long own = 0;
    const long total = bench::treePss(own);
    std::printf(
        "%s: PSS %ld kB with the engine's processes (anonymous %ld kB), %ld kB in this process (resident %ld "
        "kB)\n",
        when, total, bench::treePssParts().anon, own, bench::residentOf(static_cast<int>(getpid())));
    return total;
}

// A side that has done its part: tells the driver ("READY"), waits for its
// word (the go file appears), then prints its memory by kind and by process
// and, for the driver, "MEASURED <PSS kB> <anonymous PSS kB>". Without a go
// file (a side run by hand) it measures at once. Answers the PSS.
long measureWhenTold(const char* goFile, const char* when) {
    if (goFile) {
        std::printf("READY\n");
        std::fflush(stdout);
        require(bench::waitForEvents([&] { return std::filesystem::exists(goFile); },
                                     std::chrono::duration<double>(kSideTime).count()),
                "the driver's word to measure");
    }
    const long total = printMemory(when);
    const bench::PssParts parts = bench::treePssParts();
    std::printf("  by kind: anonymous %ld kB, mapped files %ld kB, shared memory %ld kB\n", parts.anon,
                parts.file, parts.shmem);
    printProcesses();
    std::printf("MEASURED %ld %ld\n", total, parts.anon);
    // Not in the figure: the heap this process freed but malloc still
    // holds, given back, tells memory in use from memory once used.
    ::malloc_trim(0);
    printMemory("  the same with the free heap given back");
    std::fflush(stdout);
    return total;
}

// A figure of two sides: `pellam-web-startup <sideMode> <count> <go file>`
// for the small count and for the large, and what the summary calls them.
struct SideBySide {
    const char* sideMode;
    int small, large;
    const char* when;       // "after paging end to end"
    const char* unit;       // "pictures"
    const char* unitOfOne;  // "picture"
    const char* ratio;
};

// Runs both sides, each in a process of its own (memory a process took does
// not go back down), side by side; once both have done their part, both
// measure at the same moment. A library's pages count in PSS shared out
// among every process on the machine that maps them, so that part moves
// with whatever else runs (another engine's processes coming or going shift
// it by tens of MB): measured together, both sides see the same machine, and
// each takes the same share of what they map alike. Passes their lines on,
// each side's together, and prints the ratio of the large side's PSS to the
// small side's (and that of the anonymous part alone, which no other
// process moves).
int runSideBySide(const SideBySide& figure) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string folder = (std::filesystem::temp_directory_path() / "pellam-memory-XXXXXX").string();
    require(::mkdtemp(folder.data()) != nullptr, "making the driver's folder");
    const std::string goFile = folder + "/measure";
    struct Side {
        int count = 0;
        std::vector<std::string> lines;
        std::atomic<bool> ready = false;
        long kB = 0, anonKB = 0;
        int status = -1;
    };
    std::array<Side, 2> sides;
    sides[0].count = figure.small;
    sides[1].count = figure.large;
    std::vector<std::thread> readers;
    for (Side& side : sides)
        readers.emplace_back([&self, &goFile, &side, &figure] {
            const std::string command =
                "'" + self + "' " + figure.sideMode + " " + std::to_string(side.count) + " '" + goFile + "'";
            FILE* child = popen(command.c_str(), "r");
            if (!child) return;
            char line[4096];
            while (std::fgets(line, sizeof line, child)) {
                long total = 0, anon = 0;
                if (std::sscanf(line, "MEASURED %ld %ld", &total, &anon) == 2) {
                    side.kB = total;
                    side.anonKB = anon;
                } else if (std::string_view(line) == "READY\n") {
                    side.ready = true;
                } else {
                    side.lines.emplace_back(line);
                }
            }
            side.status = pclose(child);
        });
    // A side that fails ends its process, and so never says it is ready.
    const auto deadline = Clock::now() + kSideTime;
    while (!(sides[0].ready && sides[1].ready) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ofstream(goFile) << "now\n";
    for (auto& reader : readers) reader.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    for (const Side& side : sides) {
        for (const auto& line : side.lines) std::fputs(line.c_str(), stdout);
        require(side.status == 0 && side.kB > 0 && side.anonKB > 0, "a side's process");
    }
    const Side &small = sides[0], &large = sides[1];
    std::printf(
        "PSS %s, both measured together: %d %s %ld kB, %d %s %ld kB; its anonymous part %ld kB against %ld "
        "kB (%.3f)\n",
        figure.when, large.count, large.count == 1 ? figure.unitOfOne : figure.unit, large.kB, small.count,
        small.count == 1 ? figure.unitOfOne : figure.unit, small.kB, large.anonKB, small.anonKB,
        static_cast<double>(large.anonKB) / static_cast<double>(small.anonKB));
    std::printf("RATIO %s %.3f\n", figure.ratio,
                static_cast<double>(large.kB) / static_cast<double>(small.kB));
    std::fflush(stdout);
    return 0;
}

}  // namespace memory

// ---- a message opened ---------------------------------------------------------------

namespace opening {

using namespace bench::messageopen;

// A bare mail web view at `frame` in the application's window, given its
// content by `load`, to its first frame painted; removed once its load has
// finished.
std::optional<Phases> openBare(SignedInApp& app, PaintWatch& watch, const ui::Rect& frame,
                               const std::function<void(ui::WebView&)>& load) {
    settle(app, watch);
    watch.arm();
    const auto start = Clock::now();
    auto view = std::make_shared<ui::WebView>(frame, ui::WebContentKind::Mail);
    app.window()->addSubview(view);
    load(*view);
    LoadWatch loading;
    Phases phases;
    const bool painted = bench::waitForEvents(
        [&] {
            loading.look(*view);
            if (!watch.painted()) return false;
            phases.resizes = loading.resizes;
            phases.resized = msSince(start, loading.resized);
            return true;
        },
        60);
    watch.disarm();
    if (painted)
        bench::waitForEvents(
            [&] {
                loading.look(*view);
                return loading.finished.has_value();
            },
            60);
    view->removeFromSuperview();
    if (!painted) return std::nullopt;
    phases.painted = msSince(start, watch.painted());
    phases.loadStarted = msSince(start, loading.begun);
    phases.loaded = msSince(start, loading.finished);
    phases.frames = watch.framesToPaint();
    phases.frameWork = watch.frameWorkToPaintMs();
    return phases;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
    const auto loadHtml = [&](ui::WebView& view) { view.loadHTMLString(html, std::nullopt); };
    const auto firstBare = openBare(app, watch, bodyFrame, loadHtml);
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
                appSide ? openInApp(app, watch, finger, frame) : openBare(app, watch, bodyFrame, loadHtml);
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

// A body of `bytes` opened once in the message screen, to its first frame
// painted, against the same HTML loaded into a mail web view that is not
// drawn (in the window, hidden), to its load's end. The engine is started
// first by a small page, so neither side pays for it.
int runUndrawn(const char* ratioName, std::size_t bytes) {
    const std::string html = messageHtml(bytes);
    SignedInApp app(html);
    PaintWatch watch(app.host().quickWindow());
    Finger finger(app.host().quickWindow());
    ui::Rect bodyFrame{{0, 64}, {320, 460}};
    const auto warm = openBare(app, watch, bodyFrame, [](ui::WebView& view) {
        view.loadHTMLString(messageHtml(1024), std::nullopt);
    });
    require(warm.has_value(), "starting the engine");
    const auto shown = openInApp(app, watch, finger, bodyFrame);
    require(shown.has_value(), "painting the large body");
    print(*shown);

    settle(app, watch);
    const auto start = Clock::now();
    auto view = std::make_shared<ui::WebView>(bodyFrame, ui::WebContentKind::Mail);
    view->setHidden(true);
    app.window()->addSubview(view);
    view->loadHTMLString(html, std::nullopt);
    LoadWatch loading;
    const bool loaded = bench::waitForEvents(
        [&] {
            loading.look(*view);
            return loading.finished.has_value();
        },
        120);
    require(loaded, "loading the body out of sight");
    const double undrawn = msSince(start, loading.finished);
    view->removeFromSuperview();
    std::printf(
        "%zu bytes of HTML: the message screen painted it after %.0f ms (%ld frames), a web view "
        "not drawn loaded it in %.0f ms\n",
        html.size(), shown->painted, shown->frames, undrawn);
    std::printf("RATIO %s %.3f\n", ratioName, shown->painted / undrawn);
    std::fflush(stdout);
    return 0;
}

// Runs `mode` in `runs` cold processes, one after the other, passes their
// lines on (each run's RATIO line as the run's figure) and prints the
// median of their figures as the ratio.
int runMedianOfProcesses(const char* mode, const char* ratioName, int runs) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string ratioLine = std::string("RATIO ") + ratioName + " ";
    std::vector<double> figures;
    for (int run = 1; run <= runs; ++run) {
        FILE* child = popen(("'" + self + "' " + mode).c_str(), "r");
        require(child != nullptr, "starting a run");
        char line[4096];
        std::optional<double> figure;
        while (std::fgets(line, sizeof line, child)) {
            if (std::string_view(line).substr(0, ratioLine.size()) == ratioLine) {
                figure = std::atof(line + ratioLine.size());
                std::printf("run %d of %d: %.3f\n", run, runs, *figure);
            } else {
                std::printf("run %d of %d: %s", run, runs, line);
            }
        }
        require(pclose(child) == 0 && figure.has_value(), "a run's process");
        figures.push_back(*figure);
        std::fflush(stdout);
    }
    std::printf("RATIO %s %.3f\n", ratioName, median(figures));
    std::fflush(stdout);
    return 0;
}

}  // namespace opening

// ---- an attachment opened, and a slide show paged ---------------------------------------

namespace attachments {

using namespace bench::messageopen;
using messageview::ZPAttachmentSlideShowItem;
using messageview::ZPAttachmentSlideShowViewController;
using opening::LoadWatch;
using opening::msSince;
using opening::settle;

// The pictures: 1200 x 900 pixels, as a phone's photo is often sent scaled
// down, drawn at 300 points wide on the phone. The marker band across its
// whole width along its top (150 pixels, 75 on the screen), as the first of
// it that comes into sight while the slide show rises from below; under it a
// soft gradient of a tint of its own (`index`), in which no pixel comes near
// the marker (its red never falls under 0x90). As PNG, so the band's colour
// is exact.
inline constexpr int kPictureWidth = 1200, kPictureHeight = 900;

std::string picturePng(int index) {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    const int tint = (index * 47) % 96;
    for (int y = 0; y < kPictureHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const bool band = y < kPictureHeight / 6;
        for (int x = 0; x < kPictureWidth; ++x)
            line[x] =
                band ? kMarker
                     : qRgb(0x90 + 0x60 * x / kPictureWidth, 0x80 + tint, 0xe0 - 0x40 * y / kPictureHeight);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    require(image.save(&buffer, "PNG"), "encoding a picture");
    return png.toStdString();
}

std::vector<testservice::StoredAttachment> pictures(int count) {
    std::vector<testservice::StoredAttachment> all;
    for (int i = 0; i < count; ++i) {
        testservice::StoredAttachment a;
        a.name = "photo-" + std::to_string(i + 1) + ".png";
        a.type = "image";
        a.subtype = "png";
        a.data = picturePng(i);
        all.push_back(std::move(a));
    }
    return all;
}

// The message's own body: a line of text, nothing of the marker's colour.
inline constexpr const char* kBody =
    "<html><body style='margin:8px;font:15px sans-serif;color:#222'>"
    "<p>The pictures from Thursday, as promised.</p></body></html>";

// The slide show on top of what the application presents, if it is there.
ZPAttachmentSlideShowViewController* slideShowOnScreen(const SignedInApp& app) {
    const auto& root = app.window()->rootViewController();
    if (!root) return nullptr;
    const auto stack = ui::ViewController::modalStack(*root);
    if (stack.empty()) return nullptr;
    auto* navigation = dynamic_cast<ui::NavigationController*>(stack.back().controller);
    return navigation ? dynamic_cast<ZPAttachmentSlideShowViewController*>(navigation->topViewController())
                      : nullptr;
}

ZPAttachmentSlideShowItem* currentPage(const ZPAttachmentSlideShowViewController& slideShow) {
    const auto& slots = slideShow.slideShowItemSlots();
    const auto index = slideShow.currentPageIndex();
    return index < slots.size() ? slots[index].get() : nullptr;
}

// Closes the slide show as its close button does, once it has come in (a
// dismissal while it slides in is refused), and waits for it to go.
void closeSlideShow(SignedInApp& app) {
    require(bench::waitForEvents([] { return !ui::ViewController::isModalTransitionInProgress(); }, 30),
            "presenting the slide show");
    if (auto* slideShow = slideShowOnScreen(app)) slideShow->onClose();
    require(bench::waitForEvents(
                [&] { return !slideShowOnScreen(app) && !ui::ViewController::isModalTransitionInProgress(); },
                30),
            "closing the slide show");
}

// ---- attachment_open_vs_bare_webview ----

// Milliseconds from the lift of the finger: the first frame with the
// picture; the tap's own handling, the slide show found presented (0: in
// the tap's handling), the current page built, its content given to its web
// view (the file read off the main thread, then handed over on the main
// queue), the load begun and finished, the web view unhidden (it stays
// hidden until its load has finished); the frames up to the paint and the
// main thread's time in them, and how far the slide show still had to rise
// at the paint (it comes up from below the window in kModalTransitionDuration;
// the picture shows once its top has come into the window).
struct ShowPhases {
    double painted = 0, tapHandled = 0, presented = 0, built = 0, given = 0, loadStarted = 0, loaded = 0,
           unhidden = 0, firstFrame = 0, frameWork = 0, toRise = 0;
    long frames = 0;
};

void print(const ShowPhases& p) {
    std::printf(
        "  app : painted %4.0f ms in frame %ld (frames' work %.0f ms); tap handled %.0f, slide show "
        "presented %.0f (%.0f pt still to rise at the paint), first frame %.0f, page built %.0f, picture "
        "given %.0f, load begun %.0f, finished %.0f, page unhidden %.0f\n",
        p.painted, p.frames, p.frameWork, p.tapHandled, p.presented, p.toRise, p.firstFrame, p.built, p.given,
        p.loadStarted, p.loaded, p.unhidden);
}

// A tap on the picture's tile to the picture painted in the slide show;
// the slide show is closed once its page's load has finished. `pageFrame`
// gets where the page's web view is in the window.
std::optional<ShowPhases> openInSlideShow(SignedInApp& app, PaintWatch& watch, Finger& finger, ui::Point at,
                                          ui::Rect& pageFrame) {
    settle(app, watch);
    finger.down(at);
    bench::waitForEvents([] { return false; }, 0.05);
    watch.arm();
    const auto start = Clock::now();
    finger.up(at);
    const auto tapHandled = Clock::now();
    ZPAttachmentSlideShowViewController* shown = nullptr;
    ZPAttachmentSlideShowItem* page = nullptr;
    std::optional<Clock::time_point> presented, built, unhidden;
    LoadWatch load;
    ShowPhases phases;
    auto look = [&] {
        if (!shown && (shown = slideShowOnScreen(app))) presented = Clock::now();
        if (shown && !page && shown->isViewLoaded() && (page = currentPage(*shown))) built = Clock::now();
        if (!page) return;
        load.look(*page->webView());
        if (!unhidden && !page->webView()->isHidden()) unhidden = Clock::now();
    };
    const bool painted = bench::waitForEvents(
        [&] {
            look();
            if (!watch.painted()) return false;
            if (auto* container = shown ? shown->navigationController() : nullptr) {
                const ui::Layer& moving = container->view()->layer();
                phases.toRise = moving.presentation().position.y - moving.modelValues().position.y;
            }
            return true;
        },
        60);
    watch.disarm();
    if (!painted || !page) {
        std::fprintf(stderr, "no picture painted 60 s after the tap: %s\n",
                     !shown           ? "no slide show was presented"
                     : !page          ? "the slide show built no page"
                     : !load.given    ? "the page was given nothing"
                     : !load.finished ? "the picture's load did not finish"
                                      : "the picture loaded but no frame showed it");
        return std::nullopt;
    }
    bench::waitForEvents(
        [&] {
            look();
            return load.finished.has_value();
        },
        60);
    const auto& web = *page->webView();
    pageFrame = web.convertRectToView(web.bounds(), app.window().get());
    phases.painted = msSince(start, watch.painted());
    phases.tapHandled = msSince(start, tapHandled);
    phases.presented = msSince(start, presented);
    phases.built = msSince(start, built);
    phases.given = msSince(start, load.given);
    phases.loadStarted = msSince(start, load.begun);
    phases.loaded = msSince(start, load.finished);
    phases.unhidden = msSince(start, unhidden);
    phases.firstFrame = msSince(start, watch.firstFrameBegan());
    phases.frames = watch.framesToPaint();
    phases.frameWork = watch.frameWorkToPaintMs();
    closeSlideShow(app);
    return phases;
}

int runOpen(int rounds) {
    SignedInApp app(kBody, pictures(1));
    app.cacheAttachments();
    // The same bytes the service holds for it.
    const std::string bytes = picturePng(0);
    const Bytes picture(bytes.begin(), bytes.end());
    PaintWatch watch(app.host().quickWindow());
    Finger finger(app.host().quickWindow());

    // The message screen, opened from its row once and kept: every round
    // taps its picture's tile, its thumbnail in place.
    settle(app, watch);
    const ui::Point row = app.rowCentre();
    finger.down(row);
    bench::waitForEvents([] { return false; }, 0.05);
    finger.up(row);
    std::shared_ptr<messageview::ZPImageAttachmentView> tile;
    require(bench::waitForEvents(
                [&] {
                    auto* screen = dynamic_cast<messageview::ZPMessageDetailViewController*>(
                        app.navigation().topViewController());
                    if (!screen || !screen->isViewLoaded() || screen->attachmentViews().empty()) return false;
                    tile = std::dynamic_pointer_cast<messageview::ZPImageAttachmentView>(
                        screen->attachmentViews().front());
                    return tile && tile->hasThumbnailData() && !app.navigation().isTransitioning();
                },
                60),
            "showing the message screen with its picture's tile");
    settle(app, watch);
    const ui::Rect tileFrame = tile->convertRectToView(tile->bounds(), app.window().get());
    const ui::Point at{tileFrame.origin.x + tileFrame.size.width / 2,
                       tileFrame.origin.y + tileFrame.size.height / 2};
    const auto loadPicture = [&](ui::WebView& view) {
        view.loadData(picture, "image/png", "UTF-8", std::nullopt);
    };

    ui::Rect pageFrame;
    const auto firstApp = openInSlideShow(app, watch, finger, at, pageFrame);
    require(firstApp.has_value(), "painting the picture of the first open");
    const auto firstBare = opening::openBare(app, watch, pageFrame, loadPicture);
    require(firstBare.has_value(), "painting the first bare view");
    std::printf(
        "a %dx%d PNG of %zu bytes, its tile %.0fx%.0f pt at (%.0f, %.0f), the page's web view "
        "%.0fx%.0f pt at (%.0f, %.0f)\n",
        kPictureWidth, kPictureHeight, bytes.size(), tileFrame.size.width, tileFrame.size.height,
        tileFrame.origin.x, tileFrame.origin.y, pageFrame.size.width, pageFrame.size.height,
        pageFrame.origin.x, pageFrame.origin.y);
    std::printf("first, not counted:\n");
    print(*firstApp);
    opening::print(*firstBare);
    std::vector<double> ours, bare;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d:\n", round + 1);
        for (int side = 0; side < 2; ++side) {
            if ((side + round) % 2 == 0) {
                ui::Rect frame;
                const auto phases = openInSlideShow(app, watch, finger, at, frame);
                require(phases.has_value(), "painting an attachment in the slide show");
                print(*phases);
                ours.push_back(phases->painted);
            } else {
                const auto phases = opening::openBare(app, watch, pageFrame, loadPicture);
                require(phases.has_value(), "painting a bare view");
                opening::print(*phases);
                bare.push_back(phases->painted);
            }
        }
    }
    const double app_ = opening::median(ours), bare_ = opening::median(bare);
    std::printf("median: app %.0f ms, bare %.0f ms\n", app_, bare_);
    std::printf("RATIO attachment_open_vs_bare_webview %.3f\n", app_ / bare_);
    std::fflush(stdout);
    app.showList();
    return 0;
}

// ---- slideshow_rss_50_vs_5 ----

// A finger laid on the page and drawn two thirds of the window to the left
// in a tenth of a second, one move a frame, then lifted: the slide show
// turns to the next page.
void swipeLeft(Finger& finger) {
    const double y = 300;
    double x = 280;
    finger.down({x, y});
    for (int step = 0; step < 6; ++step) {
        bench::waitForEvents([] { return false; }, 0.016);
        x -= 36;
        finger.move({x, y});
    }
    finger.up({x, y});
}

// The slide show over `count` pictures opened at the first as a tap on its
// tile opens it, paged to the last one page at a time, each page's picture
// painted before the next turn; prints the memory before the opening and
// after the last page (measured when the driver says).
int runPages(int count, const char* goFile) {
    SignedInApp app(kBody, pictures(count));
    app.cacheAttachments();
    PaintWatch watch(app.host().quickWindow());
    Finger finger(app.host().quickWindow());
    settle(app, watch);
    const long before = memory::printMemory("before the slide show");
    const auto attachments = app.message()->attachments();
    watch.arm();
    // What a one-finger tap on the first tile does; the message screen
    // itself stays out of the figure (its tiles' thumbnails would count
    // tenfold on one side).
    static const ZPFileExtensionMimeTypeMap mimeTypes;
    messageview::openTappedAttachment(
        attachments.front(), mailprocessing::ZPAttachmentFilesystemCache::sharedInstance(), mimeTypes);
    ZPAttachmentSlideShowViewController* slideShow = nullptr;
    require(bench::waitForEvents(
                [&] {
                    slideShow = slideShowOnScreen(app);
                    return slideShow && watch.painted();
                },
                60),
            "painting the slide show's first picture");
    watch.disarm();
    std::size_t mostPages =
        slideShow->visibleSlideShowItems().size() + slideShow->reusableSlideShowItems().size();
    const auto& scroll = *slideShow->pagingScrollView();
    std::vector<double> rests, turns;
    for (int page = 1; page < count; ++page) {
        settle(app, watch);
        swipeLeft(finger);
        const auto lifted = Clock::now();
        // At rest on the page, then its picture.
        require(bench::waitForEvents(
                    [&] {
                        return slideShow->currentPageIndex() == static_cast<std::uint32_t>(page) &&
                               !scroll.isDragging() && !scroll.isDecelerating();
                    },
                    30),
                "turning a page");
        rests.push_back(msSince(lifted, Clock::now()));
        watch.arm();
        const bool shown = bench::waitForEvents(
            [&] {
                const auto* item = currentPage(*slideShow);
                return watch.painted() && item && item->shareEnabled();
            },
            60);
        watch.disarm();
        require(shown, "painting a page's picture");
        turns.push_back(msSince(lifted, watch.painted()));
        mostPages = std::max(mostPages, slideShow->visibleSlideShowItems().size() +
                                            slideShow->reusableSlideShowItems().size());
        if (page % 10 == 0) {
            const std::string when = "after page " + std::to_string(page + 1);
            memory::printMemory(when.c_str());
        }
    }
    settle(app, watch);
    const long after = memory::measureWhenTold(goFile, "after the last page");
    std::printf(
        "%d pictures: at most %zu pages built at once; from the finger's lift a page at rest after %.0f ms, "
        "its picture painted after %.0f ms (medians); the slide show added %ld kB\n",
        count, mostPages, rests.empty() ? 0.0 : opening::median(rests),
        turns.empty() ? 0.0 : opening::median(turns), after - before);
    std::fflush(stdout);
    closeSlideShow(app);
    return 0;
}

// Both sides side by side, measured together (memory::runSideBySide).
int runMemoryDriver() {
    return memory::runSideBySide({"slideshow-pages", 5, 50, "after paging end to end", "pictures", "picture",
                                  "slideshow_rss_50_vs_5"});
}

}  // namespace attachments

// ---- app_rss_after_100_messages_vs_1 ------------------------------------------------------

namespace visits {

using namespace bench::messageopen;
using messageview::ZPMessageDetailViewController;
using opening::LoadWatch;
using opening::median;
using opening::msSince;
using opening::settle;

// Our messages in the Inbox, on both sides: the Inbox and the store are the
// same, only the number of messages opened differs.
inline constexpr int kMessages = 100;
inline constexpr std::size_t kLetterBytes = 16 * 1024;

// A letter of its own: the marker band, its number, then paragraphs that
// carry its number too.
std::string letterHtml(int number) {
    const std::string n = std::to_string(number);
    std::string html = "<html><head><meta charset='utf-8'><title>Letter " + n +
                       "</title></head><body style='margin:8px;font:15px sans-serif;color:#222'>"
                       "<div style='height:60px;background:#17ab61'></div>\n<h2>Letter " +
                       n + "</h2>\n";
    for (int i = 0; html.size() < kLetterBytes; ++i)
        html += "<p>Letter " + n + ", paragraph " + std::to_string(i) +
                ": the quick brown fox jumps over the lazy dog, and the <b>meeting</b> moves to Thursday "
                "at ten; the agenda is <a href='https://example.test/agenda/" +
                n + "'>here</a>.</p>\n";
    return html + "</body></html>";
}

// The screens and body views of the messages opened, held weakly: once a
// screen is left, nothing should keep either.
struct Left {
    std::vector<std::weak_ptr<ui::ViewController>> screens;
    std::vector<std::weak_ptr<ui::View>> bodies;
    std::size_t screensAlive() const {
        return static_cast<std::size_t>(
            std::count_if(screens.begin(), screens.end(), [](const auto& s) { return !s.expired(); }));
    }
    std::size_t bodiesAlive() const {
        return static_cast<std::size_t>(
            std::count_if(bodies.begin(), bodies.end(), [](const auto& b) { return !b.expired(); }));
    }
};

// A message opened as a user opens it: its row scrolled to the middle of
// the list, a finger on it, lifted; read: its body painted and its load
// finished; left: the back button tapped, the list back on top and at rest.
// Answers the milliseconds from the lift to the body painted.
std::optional<double> visit(SignedInApp& app, PaintWatch& watch, Finger& finger,
                            const std::shared_ptr<ZPMessage>& message, Left& left) {
    auto& table = app.list().currentTableView();
    const auto path = app.list().indexPathOfMessage(message);
    if (!path) {
        std::fprintf(stderr, "a message's row is not in the list\n");
        return std::nullopt;
    }
    table.scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Middle, false);
    settle(app, watch);
    const ui::Rect row = table.convertRectToView(table.rectForRowAtIndexPath(*path), app.window().get());
    const ui::Point at{row.origin.x + row.size.width / 2, row.origin.y + row.size.height / 2};
    finger.down(at);
    bench::waitForEvents([] { return false; }, 0.05);
    watch.arm();
    const auto start = Clock::now();
    finger.up(at);
    ZPMessageDetailViewController* shown = nullptr;
    LoadWatch load;
    const bool read = bench::waitForEvents(
        [&] {
            if (!shown)
                shown = dynamic_cast<ZPMessageDetailViewController*>(app.navigation().topViewController());
            if (shown && shown->isViewLoaded()) load.look(shown->messageBodyWebView().webView());
            return shown && watch.painted() && load.finished;
        },
        60);
    watch.disarm();
    if (!read) {
        std::fprintf(stderr, "no body read 60 s after the tap: %s\n",
                     !shown             ? "no message screen was pushed"
                     : !watch.painted() ? "no frame showed the body"
                                        : "the body's load did not finish");
        return std::nullopt;
    }
    if (shown->message() != message) {
        std::fprintf(stderr, "the row opened another message\n");
        return std::nullopt;
    }
    const double painted = msSince(start, watch.painted());
    left.screens.push_back(shown->weak_from_this());
    left.bodies.push_back(shown->messageBodyWebView().webView().weak_from_this());
    // The push at rest, as a user's finger finds the back button.
    settle(app, watch);
    const auto& back = shown->navigationItem().leftBarButtonItem();
    if (!back || !back->customView()) {
        std::fprintf(stderr, "the message screen has no back button\n");
        return std::nullopt;
    }
    const ui::View& button = *back->customView();
    const ui::Rect frame = button.convertRectToView(button.bounds(), app.window().get());
    const ui::Point backAt{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    finger.down(backAt);
    bench::waitForEvents([] { return false; }, 0.05);
    finger.up(backAt);
    shown = nullptr;
    if (!bench::waitForEvents(
            [&] {
                return app.navigation().topViewController() == &app.list() &&
                       !app.navigation().isTransitioning();
            },
            30)) {
        std::fprintf(stderr, "the back button did not bring the list back\n");
        return std::nullopt;
    }
    return painted;
}

// The signed-in phone with our kMessages messages stored (rows and
// bodies), the first `count` of them opened, read and left one after the
// other, newest first; prints the memory before the first and after the
// last (measured when the driver says), every ten messages between, and
// how many of the screens left and of their body views are still alive.
int runVisits(int count, const char* goFile) {
    require(count >= 1 && count <= kMessages, "a count of messages to open within those stored");
    std::vector<std::string> older;
    for (int i = 2; i <= kMessages; ++i) older.push_back(letterHtml(i));
    SignedInApp app(letterHtml(1), {}, older);
    const auto messages = app.storeOlderMessages();
    PaintWatch watch(app.host().quickWindow());
    Finger finger(app.host().quickWindow());
    settle(app, watch);
    const long before = memory::printMemory("before the first message");
    Left left;
    std::vector<double> painted;
    for (int i = 0; i < count; ++i) {
        const auto ms = visit(app, watch, finger, messages[static_cast<std::size_t>(i)], left);
        require(ms.has_value(), "opening, reading and leaving a message");
        painted.push_back(*ms);
        if ((i + 1) % 10 == 0 && i + 1 < count) {
            settle(app, watch);
            const std::string when = "after " + std::to_string(i + 1) + " messages";
            memory::printMemory(when.c_str());
            std::printf("  screens left still alive %zu, their body views %zu\n", left.screensAlive(),
                        left.bodiesAlive());
        }
    }
    // Back on the list at the top, as the first message left it.
    const auto top = app.list().indexPathOfMessage(messages.front());
    require(top.has_value(), "finding the first message's row");
    app.list().currentTableView().scrollToRowAtIndexPath(*top, ui::TableViewScrollPosition::Middle, false);
    settle(app, watch);
    const long after = memory::measureWhenTold(goFile, "after the last message left");
    std::printf(
        "%d %s opened, read and left: body painted %.0f ms after the lift (median); screens left still "
        "alive %zu, their body views %zu; the visits added %ld kB\n",
        count, count == 1 ? "message" : "messages", median(painted), left.screensAlive(), left.bodiesAlive(),
        after - before);
    std::fflush(stdout);
    return 0;
}

// Both sides side by side, measured together (memory::runSideBySide).
int runMemoryDriver() {
    return memory::runSideBySide({"message-visits", 1, kMessages, "after opening, reading and leaving",
                                  "messages", "message", "app_rss_after_100_messages_vs_1"});
}

}  // namespace visits

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    const std::string mode = argc > 1 ? argv[1] : "window";
    // The driver only starts the two processes that measure.
    if (mode == "slideshow-memory") return attachments::runMemoryDriver();
    if (mode == "message-memory") return visits::runMemoryDriver();
    if (mode == "open-10mb")
        return opening::runMedianOfProcesses("open-10mb-once", "web_body_10mb_vs_undrawn", 5);
    const bool signedIn = mode == "open" || mode == "open-2mb" || mode == "open-10mb-once" ||
                          mode == "attachment-open" || mode == "slideshow-pages" || mode == "message-visits";
    // The figures of the signed-in application pace frames as a 60 Hz
    // display does (MessageOpenBench.h says why); read once, before the
    // first frame.
    if (signedIn) setenv("QT_QPA_UPDATE_IDLE_TIME", "16", 1);
    bench::prepareWebBenchProcess();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::installShippedFonts();
    if (signedIn) {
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
        int status = 0;
        if (mode == "open")
            status = opening::run("message_open_vs_bare_webview", 16 * 1024, 20);
        else if (mode == "open-2mb")
            status = opening::run("message_open_2mb_vs_bare_webview", 2 * 1024 * 1024, 10);
        else if (mode == "open-10mb-once")
            status = opening::runUndrawn("web_body_10mb_vs_undrawn", 10 * 1024 * 1024);
        else if (mode == "attachment-open")
            status = attachments::runOpen(20);
        else if (mode == "message-visits")
            status = visits::runVisits(argc > 2 ? std::atoi(argv[2]) : 1, argc > 3 ? argv[3] : nullptr);
        else
            status = attachments::runPages(argc > 2 ? std::atoi(argv[2]) : 5, argc > 3 ? argv[3] : nullptr);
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
