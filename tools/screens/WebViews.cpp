// A message shown in a web view, with the message's header above the body
// and a footer below it, both scrolling with the page: how a mail body
// looks in the app.
#include "WebViews.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QQuickWindow>

#include "Catalogue.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"
#include "platform/uiweb/WebEngine.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

bool runUntil(const std::function<bool()>& done, double seconds) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void collectWebViews(View& view, std::vector<WebView*>& found) {
    // One never given anything to show (a page not loaded yet) has nothing to wait for.
    if (auto* web = dynamic_cast<WebView*>(&view); web && web->content()) found.push_back(web);
    for (const ViewPtr& sub : view.subviews()) collectWebViews(*sub, found);
}

const char* kBody =
    R"(<body style="margin:0;padding:12px 14px;font:15px/1.45 'Liberation Sans',sans-serif;color:#222">
<p>Hi Sam,</p>
<p>Thanks for the notes from Tuesday. I have moved the <b>design review</b> to Thursday at 10:00 so that
everyone from the mobile team can join. The agenda:</p>
<ol><li>Message list on tablets</li><li>Web views for mail bodies</li><li>Release notes</li></ol>
<p>The draft is on the <a href="https://example.invalid/review">review page</a>.</p>
<blockquote style="margin:12px 0;padding:0 10px;border-left:3px solid #8a6ad0;color:#555">
On Tuesday, Sam wrote:<br>Could we look at the reading pane before the release?</blockquote>
<p>Best,<br>Alex</p></body>)";

std::shared_ptr<Label> label(Rect frame, const std::string& text, Font font, Color color) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

void buildWebMessage(Window& window, UserInterfaceIdiom) {
    window.setBackgroundColor(Color::white());
    const Rect app = Screen::mainScreen().applicationFrame();
    const double width = app.size.width;
    auto web = std::make_shared<WebView>(app, WebContentKind::Mail);

    auto header = std::make_shared<View>(Rect{{0, 0}, {width, 96}});
    header->setBackgroundColor(Color::rgba8(0xf7, 0xf5, 0xfa));
    header->addSubview(
        label({14, 10, width - 28, 20}, "Alex Morgan", Font{"Helvetica-Bold", 16}, Color::black()));
    header->addSubview(label({14, 32, width - 28, 18}, "To: Sam Lee", Font{"Helvetica", 13},
                             Color::rgba8(0x66, 0x66, 0x70)));
    header->addSubview(label({14, 56, width - 28, 20}, "Design review moves to Thursday",
                             Font{"Helvetica-Bold", 15}, Color::rgba8(0x6a, 0x00, 0x8a)));
    auto rule = std::make_shared<View>(Rect{{0, 95}, {width, 1}});
    rule->setBackgroundColor(Color::rgba8(0xdd, 0xdb, 0xe3));
    header->addSubview(rule);
    web->setHeaderView(header);

    auto footer = std::make_shared<View>(Rect{{0, 0}, {width, 56}});
    footer->setBackgroundColor(Color::rgba8(0xf7, 0xf5, 0xfa));
    footer->addSubview(label({14, 18, width - 28, 20}, "1 attachment: agenda.pdf (84 KB)",
                             Font{"Helvetica", 14}, Color::rgba8(0x44, 0x44, 0x50)));
    web->setFooterView(footer);
    web->loadHTMLString(kBody, std::nullopt);
    window.addSubview(web);
}

// Sent from the app's world once the page has begun three frames after the
// call: by then the frame with the loaded page has left its renderer.
constexpr const char* kPaintedMessage = "screens.painted";
constexpr const char* kAfterNextFrames =
    "requestAnimationFrame(function () { requestAnimationFrame(function () {"
    " requestAnimationFrame(function () { pellam.postMessage('screens.painted', ''); }); }); });";

}  // namespace

PELLAM_SCREEN("web-message", buildWebMessage);

void prepareWebViews() {
    uiweb::prepareWebEngine();
}

void installWebViews() {
    uiweb::installWebEngine({});
}

void uninstallWebViews() {
    uiweb::uninstallWebEngine();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitForWebViews(Window& window, uiquick::QuickWindowHost& host) {
    std::vector<WebView*> webViews;
    collectWebViews(window, webViews);
    if (webViews.empty()) return true;
    const bool loaded = runUntil(
        [&] {
            for (WebView* web : webViews)
                if (web->isLoading() || web->pageContentSize().height == 0) return false;
            return true;
        },
        30);
    // Loaded is not drawn: the page's renderer has drawn a frame once its
    // next frames have begun, and the window shows it from the first frame
    // the window swaps after that. A fixed wait would be too short on a
    // cold start and too long on every other.
    std::size_t painted = 0;
    for (WebView* web : webViews) {
        web->setMessageHandler(kPaintedMessage, [&painted](const std::string&) { ++painted; });
        web->evaluateJavaScript(kAfterNextFrames, nullptr);
    }
    const bool drawn = runUntil([&] { return painted == webViews.size(); }, 30);
    for (WebView* web : webViews) web->setMessageHandler(kPaintedMessage, nullptr);
    bool swapped = false;
    QQuickWindow& quick = host.quickWindow();
    const auto connection =
        QObject::connect(&quick, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    quick.update();
    const bool shown = runUntil([&] { return swapped; }, 30);
    QObject::disconnect(connection);
    return loaded && drawn && shown;
}

}  // namespace pellam::screens
