// pellam-web-long-line: a 10 MiB message body holding one unbroken line of
// 1 MiB, loaded to its finish in a mail web view, against a 10 MiB body of
// short lines loaded the same way in the same process.
//
//   RATIO web_body_10mb_long_line_vs_plain <long-line load / plain load>
//
// Each body loads in a fresh view in a shown window (the engine started and
// warmed by a small body first), twice, in turn with the other; each load's
// phases are printed: until the delegate hears the start, until the page
// first reports a size taller than the view, until the delegate hears the
// finish, and the page's own timing of its delivery, parsing and load. The
// ratio is of the faster finish of each. Offscreen with Qt Quick's software renderer, as
// the tests and screenshots run.
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include "WebBenchProcess.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"

using namespace pellam;
using Clock = std::chrono::steady_clock;

namespace {

struct Delegate : ui::WebViewDelegate {
    std::optional<Clock::time_point> started, finished;
    bool failed = false;
    void webViewDidStartLoad(ui::WebView&) override { started = Clock::now(); }
    void webViewDidFinishLoad(ui::WebView&) override { finished = Clock::now(); }
    void didFailLoadWithError(ui::WebView&, const Error&) override { failed = true; }
};

constexpr std::size_t kBodySize = 10 * 1024 * 1024;
constexpr std::size_t kLongLine = 1024 * 1024;

// Paragraphs of short lines to 10 MiB; with `longLine`, one of them in the
// middle is a single word of 1 MiB instead.
std::string body(bool longLine) {
    const std::string line = "<p>0123456789 abcdefghij ABCDEFGHIJ 0123456789 abcdefghij ABCDEFGHIJ</p>\n";
    std::string html;
    html.reserve(kBodySize + line.size());
    const std::size_t shortBytes = longLine ? kBodySize - kLongLine : kBodySize;
    while (html.size() < shortBytes / 2) html += line;
    if (longLine) html += "<p>" + std::string(kLongLine - 8, 'x') + "</p>\n";
    while (html.size() < kBodySize) html += line;
    return html;
}

struct Phases {
    double started = 0, sized = 0, finished = 0;  // ms from the load call
    std::string page;                             // the page's own timing
};

std::optional<Phases> load(ui::Window& window, const std::string& html) {
    auto view = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {320, 568}}, ui::WebContentKind::Mail);
    Delegate delegate;
    view->setDelegate(&delegate);
    window.addSubview(view);
    const auto start = Clock::now();
    std::optional<Clock::time_point> sized;
    view->loadHTMLString(html, std::nullopt);
    const bool ended = bench::waitForEvents(
        [&] {
            if (!sized && view->pageContentSize().height > 568) sized = Clock::now();
            return delegate.finished.has_value() || delegate.failed;
        },
        600);
    // The page's own account, in ms: the body delivered through the content
    // scheme, parsed after that, then to the end of its load event.
    std::optional<std::string> page;
    if (ended && !delegate.failed)
        view->evaluateJavaScript(
            "var t = performance.timing; 'delivered ' + (t.responseEnd - t.fetchStart) +"
            " ', parsed +' + (t.domInteractive - t.responseEnd) +"
            " ', loaded +' + (t.loadEventEnd - t.domInteractive)",
            [&](std::string text) { page = std::move(text); });
    bench::waitForEvents([&] { return page.has_value(); }, 60);
    view->setDelegate(nullptr);
    view->removeFromSuperview();
    if (!ended || delegate.failed) return std::nullopt;
    auto ms = [&](std::optional<Clock::time_point> at) {
        return at ? std::chrono::duration<double, std::milli>(*at - start).count() : -1.0;
    };
    return Phases{ms(delegate.started), ms(sized), ms(delegate.finished), page.value_or("?")};
}

}  // namespace

int main(int, char** argv) {
    bench::prepareWebBenchProcess();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::installShippedFonts();
    int status = 0;
    {
        uiqt::QtRunLoop loop;
        uiweb::installWebEngine({});
        auto window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 568}});
        window->setBackgroundColor(ui::Color::white());
        window->setHidden(false);
        uiquick::QuickWindowHost host(window, 2);
        host.quickWindow().show();
        // Two rounds, each body in turn, the faster load of each counted:
        // whichever body loads first does not pay for what the engine
        // leaves warm for the other.
        const std::string plainBody = body(false), longLineBody = body(true);
        std::optional<Phases> plain, longLine;
        bool ok = load(*window, "<p>warm</p>").has_value();
        for (int round = 0; ok && round < 2; ++round) {
            for (auto [html, best] : {std::pair{&plainBody, &plain}, std::pair{&longLineBody, &longLine}}) {
                const auto phases = load(*window, *html);
                ok = ok && phases;
                if (!ok) break;
                std::printf("%s: started %.0f ms, sized %.0f ms, finished %.0f ms (page: %s)\n",
                            html == &plainBody ? "plain" : "long line", phases->started, phases->sized,
                            phases->finished, phases->page.c_str());
                if (!*best || phases->finished < (*best)->finished) *best = phases;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "a body did not finish loading\n");
            status = 1;
        } else {
            std::printf("RATIO web_body_10mb_long_line_vs_plain %.3f\n",
                        longLine->finished / plain->finished);
        }
        uiweb::uninstallWebEngine();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}
