// pellam-web-body-css: a 256 KiB mail of 4,000 print rules (each giving a
// height as a share of the window) over 1,500 elements, shown in the message
// body view from its load to its body drawn at its full height, against a
// plain 256 KiB mail of paragraphs shown the same way in the same process.
//
//   RATIO web_body_hostile_css_vs_plain <hostile / plain>
//
// Each mail loads in a fresh body view in a shown window (the engine started
// and warmed by a small body first). Its full height is what its body
// settles at in a first, uncounted showing (no new height for a second);
// then three rounds, the two mails in turn: from the load asked to the
// first frame drawn once the body has that height. The ratio is of the
// medians. Offscreen with Qt Quick's software renderer, as the tests run.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include "MessageView/ZPMessageWebView.h"
#include "WebBenchProcess.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"

using namespace pellam;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBodySize = 256 * 1024;

std::string padded(std::string html) {
    for (int i = 0; html.size() < kBodySize; ++i)
        html += "<p>Line " + std::to_string(i) + " of the letter, as long as a line gets here.</p>\n";
    return html;
}

std::string plainMail() {
    return padded("");
}

std::string hostileMail() {
    std::string html = "<style>\n";
    for (int i = 0; i < 4000; ++i)
        html += "@media print{.c" + std::to_string(i) + ">p{height:100%;min-height:9vh}}\n";
    html += "</style>\n";
    for (int i = 0; i < 1500; ++i)
        html += "<div class=c" + std::to_string(i) + "><p>Item " + std::to_string(i) + "</p></div>\n";
    if (html.size() > kBodySize) {
        std::fprintf(stderr, "the hostile mail is %zu bytes, over %zu\n", html.size(), kBodySize);
        std::exit(1);
    }
    return padded(html);
}

// From the load asked to the first frame drawn with the body at `full`
// (none: until its height has stayed for a second); answers the ms and the
// height reached.
std::optional<std::pair<double, double>> show(ui::Window& window, QQuickWindow& quick,
                                              const std::string& html, std::optional<double> full) {
    auto view = std::make_shared<messageview::ZPMessageWebView>(ui::Rect{{0, 0}, {320, 568}});
    window.addSubview(view);
    int frames = 0;
    const auto counting = QObject::connect(&quick, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    const auto start = Clock::now();
    view->webView().loadHTMLString(html, std::nullopt);
    double height = 0;
    auto changed = Clock::now();
    std::optional<int> framesAtHeight;
    const bool done = bench::waitForEvents(
        [&] {
            window.layoutIfNeeded();
            const double now = view->currentMessageBodyHeight();
            if (now != height) {
                height = now;
                changed = Clock::now();
            }
            if (!full) return height > 0 && Clock::now() - changed > std::chrono::seconds(1);
            if (!framesAtHeight && height >= *full - 0.5) framesAtHeight = frames;
            return framesAtHeight && frames > *framesAtHeight;
        },
        120);
    const auto end = full ? Clock::now() : changed;
    QObject::disconnect(counting);
    view->removeFromSuperview();
    if (!done) return std::nullopt;
    return std::pair{std::chrono::duration<double, std::milli>(end - start).count(), height};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int, char** argv) {
    bench::prepareWebBenchProcess();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::installShippedFonts();
    spdlog::set_level(spdlog::level::off);
    int status = 0;
    {
        uiqt::QtRunLoop loop;
        uiweb::installWebEngine({});
        auto window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 568}});
        window->setBackgroundColor(ui::Color::white());
        window->setHidden(false);
        uiquick::QuickWindowHost host(window, 2);
        host.quickWindow().show();
        const std::string plain = plainMail(), hostile = hostileMail();
        bool ok = show(*window, host.quickWindow(), "<p>warm</p>", std::nullopt).has_value();
        const auto plainFull = show(*window, host.quickWindow(), plain, std::nullopt);
        const auto hostileFull = show(*window, host.quickWindow(), hostile, std::nullopt);
        ok = ok && plainFull && hostileFull;
        std::vector<double> plainMs, hostileMs;
        for (int round = 0; ok && round < 3; ++round) {
            for (const bool isHostile : {round % 2 == 0, round % 2 != 0}) {
                const auto shown = show(*window, host.quickWindow(), isHostile ? hostile : plain,
                                        (isHostile ? hostileFull : plainFull)->second);
                ok = ok && shown;
                if (!ok) break;
                std::printf("%s (%zu bytes): %.0f px high after %.0f ms\n", isHostile ? "hostile" : "plain",
                            (isHostile ? hostile : plain).size(), shown->second, shown->first);
                (isHostile ? hostileMs : plainMs).push_back(shown->first);
            }
        }
        if (!ok) {
            std::fprintf(stderr, "a body never reached its full height\n");
            status = 1;
        } else {
            std::printf("full heights: plain %.0f px, hostile %.0f px\n", plainFull->second,
                        hostileFull->second);
            std::printf("RATIO web_body_hostile_css_vs_plain %.3f\n", median(hostileMs) / median(plainMs));
        }
        uiweb::uninstallWebEngine();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}
