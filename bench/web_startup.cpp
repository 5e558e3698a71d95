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
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include "ProcessMemory.h"
#include "WebBenchProcess.h"
#include "platform/dispatch/Dispatch.h"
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

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    const std::string mode = argc > 1 ? argv[1] : "window";
    bench::prepareWebBenchProcess();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::installShippedFonts();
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
