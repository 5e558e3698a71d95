// pellam-web-headers: the two ways to put a message's header above its body
// and a footer below it, both scrolling with the page, measured on a long
// message.
//
//   outer  (kept) the web view's own: an outer scroll view holds the header,
//          the page sized to its content (its item covering a band around
//          what is on screen) and the footer; scrolling moves them all.
//   inner  the page item as big as the view, scrolling itself, with the
//          header and footer as items moved with the page's scroll position,
//          and CSS padding leaving room for them.
//
// With no argument it runs each in a cold process of its own and prints
//   RATIO web_header_inner_vs_outer <inner frame / outer frame>
//   RATIO web_header_inner_vs_outer_memory <inner PSS / outer PSS>
// A frame is counted once the picture shows the part of the page scrolled
// to (a colour per 50-pixel block of the page), so a design that draws late
// pays for it. Offscreen with Qt Quick's software renderer at scale 2, as
// the screenshots run; the memory is the proportional set size of the
// process and the engine's helper processes.
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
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
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "ProcessMemory.h"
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

constexpr int kBlocks = 600;  // 30,000 pixels of page
constexpr double kBlock = 50;
constexpr double kHeader = 88;
constexpr double kFooter = 56;
constexpr double kTop = 20;  // the status bar
constexpr int kFrames = 80;
constexpr double kStep = 240;  // points a frame: a fast flick
// Where the picture is checked: the middle of the view, in points.
constexpr double kProbeX = 160;
constexpr double kProbeY = 300;
constexpr int kScale = 2;

bool waitFor(const std::function<bool()>& done, double seconds = 60) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

QColor colour(int block) {
    return QColor((block * 37) % 256, (block * 101) % 256, block % 2 ? 60 : 190);
}

// `top` and `bottom`: the padding the inner design leaves for its items.
std::string page(double top, double bottom) {
    std::string html = "<body style='margin:0;padding:" + std::to_string(static_cast<int>(top)) + "px 0 " +
                       std::to_string(static_cast<int>(bottom)) + "px 0'>";
    for (int i = 0; i < kBlocks; ++i)
        html += "<div style='height:50px;background:" + colour(i).name().toStdString() + "'></div>";
    return html + "</body>";
}

// The block under the probe when the page's top is `pageTop` points above
// the view's top.
int blockAt(double pageTop) {
    return static_cast<int>(std::floor((pageTop + kProbeY - kTop) / kBlock));
}

struct Figures {
    double frameMs = 0;
    long pss = 0;
};

struct Finished : ui::WebViewDelegate {
    bool done = false;
    void webViewDidFinishLoad(ui::WebView&) override { done = true; }
};

// The kept design, through the model and the renderer as the app shows it.
bool runOuter(Figures& figures) {
    uiqt::QtRunLoop loop;
    uiweb::installWebEngine({});
    auto window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 568}});
    window->setBackgroundColor(ui::Color::white());
    auto web =
        std::make_shared<ui::WebView>(ui::Rect{{0, kTop}, {320, 568 - kTop}}, ui::WebContentKind::Mail);
    Finished delegate;
    web->setDelegate(&delegate);
    auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, kHeader}});
    header->setBackgroundColor(ui::Color{0.2, 0.3, 0.8, 1, {}});
    web->setHeaderView(header);
    auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, kFooter}});
    footer->setBackgroundColor(ui::Color{0.9, 0.9, 0.9, 1, {}});
    web->setFooterView(footer);
    window->addSubview(web);
    web->loadHTMLString(page(0, 0), std::nullopt);
    window->setHidden(false);
    uiquick::QuickWindowHost host(window, kScale);
    host.quickWindow().show();
    if (!waitFor([&] { return delegate.done && web->pageContentSize().height == kBlocks * kBlock; }))
        return false;
    auto shows = [&](int block) {
        return host.screenshot().pixelColor(kScale * kProbeX, kScale * kProbeY) == colour(block);
    };
    const auto start = Clock::now();
    for (int i = 1; i <= kFrames; ++i) {
        const double offset = kStep * i;
        web->scrollView().setContentOffset({0, offset});
        if (!waitFor([&] { return shows(blockAt(offset - kHeader)); })) return false;
    }
    figures.frameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
    long own = 0;
    figures.pss = bench::treePss(own);
    web->setDelegate(nullptr);
    web.reset();
    uiweb::uninstallWebEngine();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

// The other design, in Qt Quick directly: a page item the size of the view
// that scrolls itself, and the header and footer following its scroll
// position.
constexpr const char* kInnerScene = R"(import QtQuick
import QtWebEngine
Item {
    property alias web: web
    width: 320; height: 568
    Rectangle { anchors.fill: parent; color: "white" }
    Item {
        y: 20; width: 320; height: 548; clip: true
        WebEngineView { id: web; anchors.fill: parent }
        Rectangle { width: 320; height: 88; color: Qt.rgba(0.2, 0.3, 0.8, 1); y: -web.scrollPosition.y }
        Rectangle {
            width: 320; height: 56; color: Qt.rgba(0.9, 0.9, 0.9, 1)
            y: web.contentsSize.height - 56 - web.scrollPosition.y
        }
    }
}
)";

bool runInner(Figures& figures) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kInnerScene, QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* root = qobject_cast<QQuickItem*>(made.get());
    if (!root) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        return false;
    }
    QQuickWindow window;
    window.resize(320 * kScale, 568 * kScale);
    root->setParentItem(window.contentItem());
    root->setTransformOrigin(QQuickItem::TopLeft);
    root->setScale(kScale);
    window.show();
    QObject* web = root->property("web").value<QObject*>();
    QMetaObject::invokeMethod(web, "loadHtml", Q_ARG(QString, QString::fromStdString(page(kHeader, kFooter))),
                              Q_ARG(QUrl, QUrl("about:blank")));
    auto contentHeight = [&] { return web->property("contentsSize").toSizeF().height(); };
    if (!waitFor([&] { return contentHeight() == kHeader + kBlocks * kBlock + kFooter; })) return false;
    auto shows = [&](int block) {
        return window.grabWindow().pixelColor(kScale * kProbeX, kScale * kProbeY) == colour(block);
    };
    const auto start = Clock::now();
    for (int i = 1; i <= kFrames; ++i) {
        const double offset = kStep * i;
        QMetaObject::invokeMethod(web, "runJavaScript",
                                  Q_ARG(QString, QString("window.scrollTo(0, %1)").arg(offset)));
        if (!waitFor([&] { return shows(blockAt(offset - kHeader)); })) return false;
    }
    figures.frameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
    long own = 0;
    figures.pss = bench::treePss(own);
    made.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

std::optional<Figures> runChild(const char* self, const char* design) {
    const std::string command = std::string("'") + self + "' " + design;
    FILE* child = popen(command.c_str(), "r");
    if (!child) return std::nullopt;
    Figures figures;
    const int read = std::fscanf(child, "FIGURES %lf %ld", &figures.frameMs, &figures.pss);
    if (pclose(child) != 0 || read != 2) return std::nullopt;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string design = argc > 1 ? argv[1] : "";
    if (design.empty()) {
        const auto outer = runChild(argv[0], "outer");
        const auto inner = runChild(argv[0], "inner");
        if (!outer || !inner) {
            std::fprintf(stderr, "a design did not show its page in time\n");
            return 1;
        }
        std::printf("outer (kept): %.2f ms a frame, PSS %ld kB\n", outer->frameMs, outer->pss);
        std::printf("inner: %.2f ms a frame, PSS %ld kB\n", inner->frameMs, inner->pss);
        std::printf("RATIO web_header_inner_vs_outer %.3f\n", inner->frameMs / outer->frameMs);
        std::printf("RATIO web_header_inner_vs_outer_memory %.3f\n",
                    static_cast<double>(inner->pss) / static_cast<double>(outer->pss));
        return 0;
    }
    bench::prepareWebBenchProcess();
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ui::installShippedFonts();
    Figures figures;
    const bool ok = design == "inner" ? runInner(figures) : runOuter(figures);
    if (!ok) return 1;
    std::printf("FIGURES %.3f %ld\n", figures.frameMs, figures.pss);
    return 0;
}
