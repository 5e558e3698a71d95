#include "platform/uiweb/WebEngine.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QBuffer>
#include <QFile>
#include <QQuickWebEngineProfile>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/QuickWebViewEngine.h"
#include "platform/uiweb/WebEngineContext.h"

namespace pellam::uiweb {

namespace {

// The page that starts the engine: let go once its load has ended.
class WarmPage : public ui::WebViewDelegate {
  public:
    WarmPage()
        : view_(std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {320, 480}}, ui::WebContentKind::Mail)) {
        view_->setDelegate(this);
        view_->loadHTMLString("<html><body></body></html>", std::nullopt);
    }
    ~WarmPage() override { view_->setDelegate(nullptr); }
    WarmPage(const WarmPage&) = delete;
    WarmPage& operator=(const WarmPage&) = delete;

  private:
    void webViewDidFinishLoad(ui::WebView&) override { letGo(); }
    void didFailLoadWithError(ui::WebView&, const Error&) override { letGo(); }
    void letGo();
    std::shared_ptr<ui::WebView> view_;
};

// All of these belong to the main thread.
struct Installation {
    WebEngineSettings settings;
    std::shared_ptr<WebEngineContext> context;  // made with the first web view
    RequestObserver observer;
    std::unique_ptr<WarmPage> warmPage;
};
Installation& installation() {
    static Installation state;
    return state;
}

// Not from inside the view's own report: on the main queue's next turn, and
// only the page that reported (an uninstall and a new warm-up may have come
// in between).
void WarmPage::letGo() {
    dispatch::Queue::main()->async([this] {
        auto& state = installation();
        if (state.warmPage.get() != this) return;
        LOG_DEBUG("the web engine has started; its first page is let go");
        state.warmPage.reset();
    });
}

// The item WebEngine offers C++ only through QML. Its functions run an app
// script in the app's own world, where the page's scripts cannot see it, and
// hand the answer to the receiver, and give every page the app's own scripts;
// a request for a new window goes to its owner and is otherwise dropped. What
// a page writes to its console goes to its owner too: with no handler the
// engine would hand it to Qt's messages at the page's own level, and a page
// decides how much it writes and how loud.
constexpr const char* kViewComponent = R"(import QtQuick
import QtWebEngine
WebEngineView {
    property QtObject owner
    onNewWindowRequested: function(request) {
        if (owner) owner.newWindowRequested(request.requestedUrl, request.userInitiated)
    }
    onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {
        if (owner) owner.consoleMessage(message, lineNumber, sourceID)
    }
    function runInWorld(script, world, id, receiver) {
        runJavaScript(script, world, function(result) { receiver.scriptAnswered(id, result) })
    }
    function addAppScript(name, source) {
        var script = WebEngine.script()
        script.name = name
        script.sourceCode = source
        script.injectionPoint = WebEngineScript.DocumentCreation
        script.worldId = WebEngineScript.ApplicationWorld
        script.runsOnSubFrames = false
        userScripts.insert(script)
    }
}
)";

// Runs in the app's world after the channel's client: messages posted before
// the channel is up wait for it. Names and texts go as strings, whatever a
// caller passed. It also watches where the page's focus goes, which the
// web view needs to know when keys and the keyboard are the page's (the
// page's own scripts share the document, not this world, and cannot speak
// for it).
constexpr const char* kMessagingBootstrap = R"(
(function () {
    var port = null, waiting = [], focus = null, tap = 0;
    window.pellam = Object.freeze({
        postMessage: function (name, text) {
            var message = [String(name), String(text)];
            if (port) port.post(message[0], message[1]); else waiting.push(message);
        }
    });
    var noText = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset',
                  'submit'];
    function takesText(e) {
        if (!e || e.disabled || e.readOnly) return false;
        if (e.isContentEditable || e.tagName === 'TEXTAREA') return true;
        return e.tagName === 'INPUT' && noText.indexOf(e.type) < 0;
    }
    // Every focus report carries the number of the last tap the host sent
    // (before its click), so the host tells a late report from one that
    // answers its newest tap.
    Object.defineProperty(window, 'pellamTap', {value: function (n) { tap = Number(n) || 0; }});
    function report(to) {
        focus = [!!to && to !== document.body && to !== document.documentElement, takesText(to), tap];
        if (port) port.focusChanged(focus[0], focus[1], focus[2]);
    }
    document.addEventListener('focusin', function (e) { report(e.target); }, true);
    // The whole page losing the focus (its window's focus went elsewhere)
    // is no move inside it: the element keeps it for when the page has it
    // again.
    document.addEventListener('focusout', function (e) {
        if (document.hasFocus()) report(e.relatedTarget);
    }, true);
    // What the reader set going last, a link or a form, for when either
    // asks for a new window: the engine's request says neither, and a form
    // is never to be taken for a link. Taken once.
    var sent = '';
    // The address of the link the reader tapped last, for when a navigation
    // there is asked about: the engine calls a script's navigation a link's,
    // and a page that clicks its own links makes no click of the reader's.
    var tapped = '', gestureAt = -Infinity;
    document.addEventListener('click', function (e) {
        var on = e.target && e.target.closest ? e.target.closest('a[href], area[href]') : null;
        sent = on ? 'link' : '';
        if (e.isTrusted) tapped = on ? on.href : '';
    }, true);
    ['pointerdown', 'click', 'keydown'].forEach(function (type) {
        document.addEventListener(type, function (e) {
            if (e.isTrusted) gestureAt = performance.now();
        }, true);
    });
    // What started a navigation to the address: the reader's tap on a link
    // to it (taken once), else a gesture of the reader's still under way
    // (which the page's script may have used to go anywhere), else nothing
    // of the reader's. A gesture lasts as long as the engine lets a page use
    // it, five seconds; the engine uses it up when it hands a link on, so
    // the page's own record of it counts too.
    function sameAddress(a, b) {
        try { return new URL(a).href === new URL(b).href; } catch (e) { return false; }
    }
    Object.defineProperty(window, 'pellamNavigationCause', {value: function (url) {
        if (tapped && sameAddress(tapped, url)) {
            tapped = '';
            return 'tap';
        }
        var activation = navigator.userActivation;
        if (activation && activation.isActive || performance.now() - gestureAt < 5000) return 'gesture';
        return 'none';
    }});
    document.addEventListener('submit', function () { sent = 'form'; }, true);
    Object.defineProperty(window, 'pellamTakeSent', {value: function () {
        var was = sent;
        sent = '';
        return was;
    }});
    // The engine tells of a new size of the page only with a frame that
    // shows something new: a page that grows where nothing of it is drawn
    // (below or beside the band its item covers) would keep its old size.
    // Whatever may change the page's size (its document or a block of it
    // changing, a picture arriving) has the page look again at its next
    // frame (a page that runs no script of its own has no timers), and tell
    // when its size changed.
    var lastSize = '', looking = false;
    function look() {
        looking = false;
        var e = document.scrollingElement || document.documentElement;
        if (!e) return;
        var size = e.scrollWidth + ' ' + e.scrollHeight;
        if (size === lastSize) return;
        lastSize = size;
        if (port) port.sizeChanged();
    }
    function mayHaveChanged() {
        if (looking) return;
        looking = true;
        requestAnimationFrame(look);
    }
    document.addEventListener('load', mayHaveChanged, true);
    document.addEventListener('DOMContentLoaded', function () {
        new MutationObserver(mayHaveChanged).observe(document.documentElement,
            {childList: true, subtree: true, attributes: true, characterData: true});
        var resizes = new ResizeObserver(mayHaveChanged);
        resizes.observe(document.documentElement);
        if (document.body) resizes.observe(document.body);
    });
    new QWebChannel(qt.webChannelTransport, function (channel) {
        port = channel.objects.pellamPort;
        waiting.forEach(function (m) { port.post(m[0], m[1]); });
        waiting = [];
        if (focus) port.focusChanged(focus[0], focus[1], focus[2]);
    });
})();
)";

// While it lives, Qt's notes that one of its types "should not" be a QML
// type go to the log at debug level; everything else goes on as before.
class ModuleRegistrationNotes {
  public:
    ModuleRegistrationNotes() { previous() = qInstallMessageHandler(handle); }
    ~ModuleRegistrationNotes() { qInstallMessageHandler(previous()); }
    ModuleRegistrationNotes(const ModuleRegistrationNotes&) = delete;
    ModuleRegistrationNotes& operator=(const ModuleRegistrationNotes&) = delete;

  private:
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && message.contains(QStringLiteral("You should not use it as a QML type"))) {
            LOG_DEBUG("Qt, registering WebEngine's QML types: {}", message.simplified().toStdString());
            return;
        }
        // Qt answers its own default handler when none was installed.
        if (previous()) previous()(type, context, message);
    }
};

QString loadMessagingScript() {
    QFile client(":/qtwebchannel/qwebchannel.js");
    if (!client.open(QIODevice::ReadOnly)) {
        LOG_ERROR("the web channel's client is missing: app scripts cannot send messages");
        return {};
    }
    return QString::fromUtf8(client.readAll()) + kMessagingBootstrap;
}

}  // namespace

const char* kindName(ui::WebContentKind kind) {
    switch (kind) {
        case ui::WebContentKind::Mail:
            return "mail";
        case ui::WebContentKind::Maker:
            return "maker";
        case ui::WebContentKind::ReleaseNotes:
            return "release notes";
    }
    return "?";
}

// ---- served content ------------------------------------------------------------

std::string ServedContent::add(Entry entry) {
    const std::string token = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::lock_guard lock(mutex_);
    entries_[token] = std::move(entry);
    return token;
}

void ServedContent::remove(const std::string& token) {
    const std::lock_guard lock(mutex_);
    entries_.erase(token);
}

std::optional<ServedContent::Entry> ServedContent::find(const std::string& token) const {
    const std::lock_guard lock(mutex_);
    auto found = entries_.find(token);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

std::string ServedContent::tokenOf(const QUrl& url) {
    if (url.scheme() != kContentScheme) return {};
    return url.path().toStdString();
}

QUrl ServedContent::urlOf(const std::string& token) {
    return QUrl(QString(kContentScheme) + ":" + QString::fromStdString(token));
}

void ContentSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const auto entry = served_.find(ServedContent::tokenOf(job->requestUrl()));
    if (job->requestMethod() != "GET" || !entry) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* body = new QBuffer(job);
    body->setData(entry->data);
    job->reply(entry->contentType, body);
}

// ---- the request policy ----------------------------------------------------------

bool RequestPolicy::allows(const QUrl& url) const {
    if (url.scheme() == kContentScheme) return served_.find(ServedContent::tokenOf(url)).has_value();
    if (kind_ != ui::WebContentKind::Maker) return false;
    const QString scheme = url.scheme();
    return scheme == "https" || scheme == "http" || scheme == "data" || scheme == "blob";
}

void RequestPolicy::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const bool allowed = allows(url);
    if (!allowed) {
        info.block(true);
        LOG_INFO("a {} page's request was refused", kindName(kind_));
    }
    auto notify = [kind = kind_, text = url.toString().toStdString(), allowed] {
        if (requestObserver()) requestObserver()(kind, text, allowed);
    };
    if (dispatch::isMainThread())
        notify();
    else
        dispatch::Queue::main()->async(notify);
}

// ---- the context --------------------------------------------------------------------

WebEngineContext::WebEngineContext(const WebEngineSettings& settings) {
    PELLAM_UI_CHECK_MAIN("the web engine");
    component_ = std::make_unique<QQmlComponent>(&engine_);
    {
        // The import registers WebEngine's QML types; Qt 6.4 says there of
        // three of its own value types that they lack what a QML type
        // needs. No page or script of ours uses them as QML types: Qt's
        // note about itself, for the log file only.
        const ModuleRegistrationNotes notes;
        component_->setData(kViewComponent, QUrl());
    }
    messagingScript_ = loadMessagingScript();
    if (component_->isError())
        LOG_ERROR("WebEngine's view item is missing: {}", component_->errorString().toStdString());
    for (auto kind :
         {ui::WebContentKind::Mail, ui::WebContentKind::Maker, ui::WebContentKind::ReleaseNotes}) {
        auto& policy = policies_[index(kind)];
        policy = std::make_unique<RequestPolicy>(kind, served_);
        auto& profile = profiles_[index(kind)];
        // Off the record: nothing a page leaves behind reaches the disk.
        profile = std::make_unique<QQuickWebEngineProfile>();
        profile->setOffTheRecord(true);
        profile->setHttpCacheType(QQuickWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(policy.get());
        profile->installUrlSchemeHandler(kContentScheme, &handler_);
        if (kind != ui::WebContentKind::Maker)
            profile->cookieStore()->setCookieFilter(
                [](const QWebEngineCookieStore::FilterRequest&) { return false; });
    }
    if (settings.cookies && !settings.makerCookieDomain.empty())
        cookieBridge_ = std::make_unique<CookieBridge>(*profile(ui::WebContentKind::Maker).cookieStore(),
                                                       *settings.cookies, settings.makerCookieDomain,
                                                       settings.sessionCookieNames);
}

WebEngineContext::~WebEngineContext() {
    cookieBridge_.reset();
    for (auto& profile : profiles_) {
        profile->removeAllUrlSchemeHandlers();
        profile->setUrlRequestInterceptor(nullptr);
    }
}

const RequestObserver& requestObserver() {
    return installation().observer;
}

// ---- installing ------------------------------------------------------------------------

void registerContentScheme() {
    QWebEngineUrlScheme scheme(kContentScheme);
    // A path only, so the origin is opaque; no local access, no CORS.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

void prepareWebEngine() {
    registerContentScheme();
    QtWebEngineQuick::initialize();
}

void installWebEngine(WebEngineSettings settings) {
    attachWebEngine(std::move(settings));
    ui::WebView::setEngineFactory(makeWebViewEngine);
}

std::unique_ptr<ui::WebViewEngine> makeWebViewEngine(ui::WebView& view) {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = installation();
    if (!state.context) {
        LOG_INFO("starting the web engine");
        state.context = std::make_shared<WebEngineContext>(state.settings);
    }
    return std::make_unique<QuickWebViewEngine>(view, state.context);
}

void attachWebEngine(WebEngineSettings settings) {
    PELLAM_UI_CHECK_MAIN("the web engine");
    installation().settings = std::move(settings);
    uiquick::QuickWindowHost::setHostedItemProvider([](const ui::View& view) -> QQuickItem* {
        const auto* page = dynamic_cast<const ui::WebPageView*>(&view);
        if (!page) return nullptr;
        const auto* engine = dynamic_cast<const QuickWebViewEngine*>(page->webView().engine());
        return engine ? engine->item() : nullptr;
    });
}

void warmWebEngine() {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = installation();
    if (state.context || state.warmPage) return;
    LOG_INFO("starting the web engine before any page is asked for");
    state.warmPage = std::make_unique<WarmPage>();
}

void uninstallWebEngine() {
    PELLAM_UI_CHECK_MAIN("the web engine");
    installation().warmPage.reset();
    ui::WebView::setEngineFactory(nullptr);
    uiquick::QuickWindowHost::setHostedItemProvider(nullptr);
    installation().context.reset();
}

bool webEngineStarted() {
    return installation().context != nullptr;
}

void setRequestObserver(RequestObserver observer) {
    PELLAM_UI_CHECK_MAIN("the web engine");
    installation().observer = std::move(observer);
}

}  // namespace pellam::uiweb
