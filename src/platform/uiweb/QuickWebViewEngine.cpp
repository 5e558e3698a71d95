#include "platform/uiweb/QuickWebViewEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QColor>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineScript>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uiweb/PageScrollBoxes.h"
#include "platform/uiweb/WebEngineContext.h"

namespace pellam::uiweb {

namespace {

ui::WebViewNavigationType typeOf(QWebEngineNavigationRequest::NavigationType type) {
    switch (type) {
        case QWebEngineNavigationRequest::LinkClickedNavigation:
            return ui::WebViewNavigationType::LinkClicked;
        case QWebEngineNavigationRequest::FormSubmittedNavigation:
            return ui::WebViewNavigationType::FormSubmitted;
        case QWebEngineNavigationRequest::BackForwardNavigation:
            return ui::WebViewNavigationType::BackForward;
        case QWebEngineNavigationRequest::ReloadNavigation:
            return ui::WebViewNavigationType::Reload;
        default:
            return ui::WebViewNavigationType::Other;
    }
}

// Chromium's network error codes as the platform's delegates know them.
Error errorOf(const QWebEngineLoadingInfo& info) {
    const std::string description = info.errorString().toStdString();
    switch (info.errorCode()) {
        case -3:  // aborted
            return {ui::kURLErrorDomain, ui::kURLErrorCancelled, description};
        case -7:  // timed out
            return {ui::kURLErrorDomain, ui::kURLErrorTimedOut, description};
        case -20:  // blocked by our request policy
        case -27:  // blocked by the response
            return {ui::kWebKitErrorDomain, ui::kWebKitErrorFrameLoadInterruptedByPolicyChange, description};
        case -105:  // name not resolved
            return {ui::kURLErrorDomain, -1003, description};
        case -102:  // connection refused
            return {ui::kURLErrorDomain, -1004, description};
        case -106:  // offline
            return {ui::kURLErrorDomain, -1009, description};
        default:
            return {ui::kURLErrorDomain, -1, description};
    }
}

// The Qt key a typed character comes from, where there is an obvious one:
// a page's key handlers look at the key as well as at the text.
int qtKeyOf(const QString& text) {
    if (text.size() != 1) return Qt::Key_unknown;
    const QChar c = text.front().toUpper();
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return c.unicode();
    return Qt::Key_unknown;
}

Qt::KeyboardModifiers qtModifiersOf(unsigned modifiers) {
    Qt::KeyboardModifiers mods;
    if (modifiers & ui::KeyPress::Shift) mods |= Qt::ShiftModifier;
    if (modifiers & ui::KeyPress::Control) mods |= Qt::ControlModifier;
    if (modifiers & ui::KeyPress::Alt) mods |= Qt::AltModifier;
    if (modifiers & ui::KeyPress::Meta) mods |= Qt::MetaModifier;
    return mods;
}

std::string textOf(const QVariant& result) {
    if (!result.isValid() || result.isNull()) return {};
    if (result.typeId() == QMetaType::QVariantMap || result.typeId() == QMetaType::QVariantList)
        return QJsonDocument::fromVariant(result).toJson(QJsonDocument::Compact).toStdString();
    return result.toString().toStdString();
}

}  // namespace

QuickWebViewEngine::QuickWebViewEngine(ui::WebView& view, std::shared_ptr<WebEngineContext> context)
    : view_(view), context_(std::move(context)) {
    PELLAM_UI_CHECK_MAIN("a web view");
    QQmlComponent& component = context_->viewComponent();
    if (!component.isReady()) return;
    QObject* made = component.beginCreate(context_->engine().rootContext());
    item_ = qobject_cast<QQuickItem*>(made);
    if (!item_) {
        delete made;
        return;
    }
    // The profile goes in before the page exists: a page never runs in the
    // default profile, not even for a moment.
    item_->setProperty("profile", QVariant::fromValue(&context_->profile(view.contentKind())));
    component.completeCreate();
    if (!context_->messagingScript().isEmpty()) {
        QMetaObject::invokeMethod(item_, "addAppScript", Q_ARG(QVariant, QStringLiteral("pellam-messages")),
                                  Q_ARG(QVariant, context_->messagingScript()));
        QMetaObject::invokeMethod(item_, "addAppScript",
                                  Q_ARG(QVariant, QStringLiteral("pellam-scroll-boxes")),
                                  Q_ARG(QVariant, QString::fromUtf8(scrollBoxesScript())));
    }
    container_ = new QQuickItem();
    item_->setParentItem(container_);
    QQmlEngine::setObjectOwnership(item_, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);

    if (auto* settings = item_->property("settings").value<QObject*>()) {
        const bool maker = view.contentKind() == ui::WebContentKind::Maker;
        // Mail and release notes run no script of theirs; the app's own run
        // in a world of their own all the same.
        settings->setProperty("javascriptEnabled", maker);
        settings->setProperty("javascriptCanOpenWindows", false);
        settings->setProperty("javascriptCanAccessClipboard", false);
        settings->setProperty("localStorageEnabled", maker);
        settings->setProperty("localContentCanAccessFileUrls", false);
        settings->setProperty("localContentCanAccessRemoteUrls", false);
        settings->setProperty("pluginsEnabled", false);
        settings->setProperty("errorPageEnabled", false);
        settings->setProperty("hyperlinkAuditingEnabled", false);
        settings->setProperty("navigateOnDropEnabled", false);
        // The view's scroll view scrolls the page, the page inside its item
        // only to keep the band over what is on screen: the page's own
        // scroll bar would show the band's place, over the page's edge, and
        // the box script hides it. Boxes inside the page keep theirs.
        settings->setProperty("showScrollBars", true);
        // A message or the release notes are read, no more: no icon fetched
        // for them, no PDF viewer (a viewer's own code run on a stranger's
        // file), nothing that plays by itself, and no address of a scheme
        // the engine does not know handed to the desktop. The release
        // notes' links of such schemes are dropped. A message's, when the
        // reader taps one, go to the delegate, which composes for a mail
        // link, and are refused there as every navigation a read page
        // starts is (a scheme the engine disallows reaches no delegate, and
        // a mail link could not compose); one the page starts by itself is
        // dropped. Maker pages keep what the engine gives pages.
        if (!maker) {
            settings->setProperty("autoLoadIconsForPage", false);
            settings->setProperty("touchIconsEnabled", false);
            settings->setProperty("pdfViewerEnabled", false);
            settings->setProperty("playbackRequiresUserGesture", true);
            const QMetaObject* meta = settings->metaObject();
            const QMetaProperty policy = meta->property(meta->indexOfProperty("unknownUrlSchemePolicy"));
            const bool mail = view.contentKind() == ui::WebContentKind::Mail;
            settings->setProperty(
                "unknownUrlSchemePolicy",
                policy.enumerator().keyToValue(mail ? "AllowUnknownUrlSchemesFromUserInteraction"
                                                    : "DisallowUnknownUrlSchemes"));
        }
    }
    connect(item_, SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), this,
            SLOT(navigationRequested(QWebEngineNavigationRequest*)));
    connect(item_, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), this,
            SLOT(loadingChanged(QWebEngineLoadingInfo)));
    connect(item_, SIGNAL(contentsSizeChanged(QSizeF)), this, SLOT(contentsSizeChanged(QSizeF)));
    item_->setProperty("owner", QVariant::fromValue<QObject*>(this));
    openMessagePort();
    viewChanged();
}

QuickWebViewEngine::~QuickWebViewEngine() {
    alive_.reset();
    forgetContent();
    giveBackFocus();
    if (container_) {
        container_->setParentItem(nullptr);
        container_->deleteLater();
    }
    if (item_) {
        disconnect(item_, nullptr, this, nullptr);
        // The item goes later and may still be setting itself up with its
        // channel: the channel and its port go with the item, not now (their
        // calls into this engine check that it is alive).
        if (channel_) channel_->setParent(item_);
        if (port_) port_->setParent(item_);
        // Later: the item may be in the middle of telling us something.
        item_->setVisible(false);
        item_->setParentItem(nullptr);
        // The profiles stay until the page has gone.
        connect(item_, &QObject::destroyed, [context = context_] {});
        item_->deleteLater();
    }
}

void QuickWebViewEngine::forgetContent() {
    if (!contentToken_.empty()) context_->served().remove(contentToken_);
    contentToken_.clear();
}

void QuickWebViewEngine::expectOwnLoad(std::string shownURL, QUrl endsAs) {
    ownLoad_ = OwnLoad{std::move(shownURL), std::move(endsAs)};
}

void QuickWebViewEngine::load(const ui::WebContent& content) {
    if (!item_) return;
    ++loadGeneration_;
    stopAsked_ = false;
    documentLoaded_ = false;
    using Source = ui::WebContent::Source;
    if (content.source == Source::Request) {
        forgetContent();
        expectOwnLoad(content.request.url);
        item_->setProperty("url", QUrl(QString::fromStdString(content.request.url)));
        // The platform's own time limit on a request; the engine has none.
        const int generation = loadGeneration_;
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(
            static_cast<int>(content.request.timeoutInterval * 1000), this, [this, alive, generation] {
                if (!alive.lock() || generation != loadGeneration_ || !view_.isLoading()) return;
                QMetaObject::invokeMethod(item_, "stop");
                view_.engineDidFailLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
            });
        return;
    }
    const std::string shown = content.baseURL.value_or("about:blank");
    if (content.source == Source::HTMLString && content.baseURL &&
        view_.contentKind() == ui::WebContentKind::Maker) {
        // A maker page resolves its links against the base URL it came with.
        forgetContent();
        const QUrl base(QString::fromStdString(*content.baseURL));
        expectOwnLoad(shown, base);
        QMetaObject::invokeMethod(item_, "loadHtml", Q_ARG(QString, QString::fromStdString(content.html)),
                                  Q_ARG(QUrl, base));
        return;
    }
    // Everything else is served by us, as given: no size limit, and an
    // origin of its own that reaches nothing else.
    ServedContent::Entry entry;
    if (content.source == Source::HTMLString) {
        entry.data = QByteArray::fromStdString(content.html);
        entry.contentType = "text/html;charset=utf-8";
    } else {
        entry.data = QByteArray(reinterpret_cast<const char*>(content.data.data()),
                                static_cast<qsizetype>(content.data.size()));
        entry.contentType = QByteArray::fromStdString(content.mimeType);
        if (!content.textEncodingName.empty())
            entry.contentType += ";charset=" + QByteArray::fromStdString(content.textEncodingName);
    }
    forgetContent();
    contentToken_ = context_->served().add(std::move(entry));
    expectOwnLoad(shown);
    item_->setProperty("url", ServedContent::urlOf(contentToken_));
}

void QuickWebViewEngine::stopLoading() {
    ++loadGeneration_;
    stopAsked_ = true;
    if (item_) QMetaObject::invokeMethod(item_, "stop");
}

void QuickWebViewEngine::reload() {
    if (!item_) return;
    // Served content is shown to the delegate as it was when it loaded,
    // never by the address we serve it at.
    // HTML given with a base URL is shown by its base URL, and ends there
    // again.
    std::string shown = (currentEndsAs_.isEmpty() ? currentURL_ : currentEndsAs_).toString().toStdString();
    if (currentURL_.scheme() == kContentScheme)
        shown = view_.content() ? view_.content()->baseURL.value_or("about:blank") : "about:blank";
    expectOwnLoad(shown, currentEndsAs_);
    QMetaObject::invokeMethod(item_, "reload");
}

void QuickWebViewEngine::goBack() {
    if (!item_) return;
    expectOwnLoad({});
    QMetaObject::invokeMethod(item_, "goBack");
}

void QuickWebViewEngine::goForward() {
    if (!item_) return;
    expectOwnLoad({});
    QMetaObject::invokeMethod(item_, "goForward");
}

bool QuickWebViewEngine::canGoBack() const {
    return item_ && item_->property("canGoBack").toBool();
}

bool QuickWebViewEngine::canGoForward() const {
    return item_ && item_->property("canGoForward").toBool();
}

void QuickWebViewEngine::evaluateJavaScript(const std::string& script,
                                            std::function<void(std::string)> answer) {
    if (!item_) return;
    const int id = nextScript_++;
    answers_[id] = std::move(answer);
    QMetaObject::invokeMethod(item_, "runInWorld", Q_ARG(QVariant, QString::fromStdString(script)),
                              Q_ARG(QVariant, static_cast<int>(QWebEngineScript::ApplicationWorld)),
                              Q_ARG(QVariant, id), Q_ARG(QVariant, QVariant::fromValue<QObject*>(this)));
}

void QuickWebViewEngine::scriptAnswered(int id, const QVariant& result) {
    PELLAM_UI_CHECK_MAIN("a web view");
    auto found = answers_.find(id);
    if (found == answers_.end()) return;
    auto answer = std::move(found->second);
    answers_.erase(found);
    if (answer) answer(textOf(result));
}

void QuickWebViewEngine::viewChanged() {
    if (!item_) return;
    // Where the page has no background of its own the view's shows, or
    // what is behind the view when it is not opaque.
    const auto color = view_.backgroundColor();
    QColor background = Qt::white;
    if (!view_.isOpaque() || color)
        background = color
                         ? QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                            static_cast<float>(color->blue), static_cast<float>(color->alpha))
                         : QColor(Qt::transparent);
    item_->setProperty("backgroundColor", background);
    const double zoomFactor = item_->property("zoomFactor").toDouble();
    item_->setProperty("zoomFactor", view_.pageZoom());
    if (item_->property("zoomFactor").toDouble() != zoomFactor) measurePage();
    placeBand();
}

void QuickWebViewEngine::visibleRectChanged(const ui::Rect& visible) {
    visible_ = visible;
    placeBand();
}

// How often, and how far apart, a band's scroll the page stopped short of
// is sent again (about two seconds in all).
constexpr int kBandScrollRetryMilliseconds = 16;
constexpr int kBandScrollRetries = 125;

// However long or wide the page, the item covers at most three screens of
// it each way: a page item as tall as a long message would have the engine
// draw and keep all of it, and one as wide as a page that is wider than any
// screen (a huge element, a line that never breaks) is more than the
// engine's compositor can take at all. The band moves (the page scrolled
// inside the item, then the item) only when what is on screen nears its
// edges, so most scrolling moves the item with the model's scroll view and
// nothing else.
void QuickWebViewEngine::placeBand() {
    if (!item_ || !container_) return;
    const ui::Size page = view_.pageView().bounds().size;
    // The page view is scaled by the pinch zoom; the item inside it is
    // scaled back and drawn at the zoom instead, so the page stays sharp.
    const double zoom = view_.scrollView().zoomScale();
    const double fit = view_.pageZoom() / zoom;
    const double screenHeight = std::max(view_.bounds().size.height, 1.0) / zoom;
    // The item's width is also the width the page lays out its text in
    // (the view's, at most three screens at the page's own scale), whatever
    // the pinch, so that zooming does not reflow the page.
    const double screenWidth = std::max(view_.bounds().size.width, 1.0);
    band_.size = {view_.pageLayoutWidth() * fit, std::min(page.height, 3 * screenHeight)};
    item_->setTransformOrigin(QQuickItem::TopLeft);
    item_->setScale(1 / zoom);
    const QSizeF itemSize(band_.size.width * zoom, band_.size.height * zoom);
    if (item_->size() != itemSize) {
        item_->setSize(itemSize);
        // The page lays itself out again at its new width, and is measured
        // once it has.
        measurePage();
    }
    if (visible_.isNull()) return;
    const ui::Point at = scrollingTo_.value_or(band_.origin);
    // Each way on its own: a band that still covers what is on screen
    // sideways stays where it is sideways.
    auto place = [](double current, double extent, double visibleMin, double visibleMax, double screen,
                    double pageExtent) {
        // A band that starts past the page's last start (it grew, at a turn
        // from a shorter screen to a taller one, or the page got shorter)
        // is placed again though it covers what is on screen: the page
        // cannot stay scrolled that far inside the larger item, and would
        // be drawn from higher up than the item stands.
        const double last = std::max(pageExtent - extent, 0.0);
        if (current <= last + 0.5 && visibleMin >= current && visibleMax <= current + extent) return current;
        return std::clamp(visibleMin - screen, 0.0, last);
    };
    const ui::Point next{
        place(at.x, band_.size.width, visible_.minX(), visible_.maxX(), screenWidth / zoom, page.width),
        place(at.y, band_.size.height, visible_.minY(), visible_.maxY(), screenHeight, page.height)};
    if (next.x == at.x && next.y == at.y) return;
    scrollingTo_ = next;
    bandScrollRetries_ = 0;
    scrollBandTo(next, fit);
}

// Scrolls the page inside its item to the band's new origin, then moves the
// item there. A page that has not yet taken its item's new size (a turn
// resizes the item just before) stops short of where it is sent, held in
// its old size's range: it is sent again a little later, as often as a
// measure is, and the item moves only once the page is there (or the page
// goes no further), so the page is never drawn from another place than the
// one the item stands at.
void QuickWebViewEngine::scrollBandTo(ui::Point next, double fit) {
    std::weak_ptr<bool> alive = alive_;
    // The page scrolls in its own units, at scale 1.
    evaluateJavaScript(
        "window.scrollTo(" + ui::WebView::scriptNumber(next.x / fit) + ", " +
            ui::WebView::scriptNumber(next.y / fit) + "); scrollX + ' ' + scrollY",
        [this, alive, next, fit](const std::string& answer) {
            if (!alive.lock() || !scrollingTo_ || scrollingTo_->x != next.x || scrollingTo_->y != next.y)
                return;
            const QStringList reached = QString::fromStdString(answer).split(' ');
            const bool there = reached.size() == 2 && std::abs(reached[0].toDouble() * fit - next.x) < 1 &&
                               std::abs(reached[1].toDouble() * fit - next.y) < 1;
            if (!there && bandScrollRetries_ < kBandScrollRetries) {
                ++bandScrollRetries_;
                QTimer::singleShot(kBandScrollRetryMilliseconds, this, [this, alive, next, fit] {
                    if (alive.lock() && scrollingTo_ && scrollingTo_->x == next.x &&
                        scrollingTo_->y == next.y)
                        scrollBandTo(next, fit);
                });
                return;
            }
            scrollingTo_.reset();
            band_.origin = next;
            if (item_) item_->setPosition({next.x, next.y});
        });
}

// The app's scripts post to a channel object that exists only in their own
// world: the page's scripts see neither the channel's transport nor the
// function the app's scripts call (see WebEngineContext for that script).
void QuickWebViewEngine::openMessagePort() {
    auto* port = new MessagePort(this);
    port_ = port;
    std::weak_ptr<bool> alive = alive_;
    port->deliver = [this, alive](const QString& name, const QString& text) {
        if (!alive.lock()) return;
        if (name == QLatin1String(kScrollBoxesMessage)) {
            view_.engineScrollBoxesChanged(boxMoves_.boxesOf(text.toStdString(), view_.pageScrollBoxes()));
            return;
        }
        view_.engineReceivedMessage(name.toStdString(), text.toStdString());
    };
    port->focus = [this, alive](bool focused, bool takesText, std::uint64_t tap) {
        if (!alive.lock()) return;
        view_.engineFocusChanged(focused, takesText, tap);
    };
    port->resized = [this, alive] {
        if (alive.lock()) measurePage();
    };
    channel_ = new QQmlWebChannel(this);
    channel_->registerObject(kMessagePortName, port);
    item_->setProperty("webChannelWorld", static_cast<uint>(QWebEngineScript::ApplicationWorld));
    item_->setProperty("webChannel", QVariant::fromValue(channel_.data()));
}

// The page learns the tap's number first, and gets the click once it has:
// the number and the click reach the page's process on separate channels,
// and a focus the click moves must carry this tap's number, not the one
// before.
void QuickWebViewEngine::pageTapped(ui::Point point, std::uint64_t tap) {
    if (!item_ || !container_ || !item_->window()) return;
    std::weak_ptr<bool> alive = alive_;
    evaluateJavaScript("if (window.pellamTap) window.pellamTap(" + std::to_string(tap) + ")",
                       [this, alive, point](std::string) {
                           if (alive.lock()) clickPage(point);
                       });
}

void QuickWebViewEngine::clickPage(ui::Point point) {
    if (!item_ || !container_ || !item_->window()) return;
    // The container has the page view's coordinates; the page item sits in
    // it at the band's top, scaled back from the pinch zoom.
    const QPointF inItem = item_->mapFromItem(container_, QPointF(point.x, point.y));
    QQuickItem* target = item_->childAt(inItem.x(), inItem.y());
    if (!target) target = item_;
    const QPointF local = target->mapFromItem(item_, inItem);
    const QPointF scene = item_->mapToScene(inItem);
    const QPointF global = item_->window()->mapToGlobal(scene);
    QQuickWindow* window = item_->window();
    QQuickItem* focused = window->activeFocusItem();
    // A press and a release where the finger lifted: a click to the page,
    // as a mouse gives it.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, local, scene, global, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    // The press takes the window's focus for the page. Unless the page has
    // the keys already, the focus goes back at once: the view decides
    // whether the page gets it (when the page says what the tap focused).
    if (!view_.isFirstResponder() && focused && window->activeFocusItem() != focused)
        focused->forceActiveFocus(Qt::OtherFocusReason);
}

// Asynchronous, as every script: the view has counted the move already.
void QuickWebViewEngine::scrollPageBox(int id, ui::Point delta) {
    PELLAM_UI_CHECK_MAIN("a web view");
    evaluateJavaScript(boxMoves_.moveScript(id, delta), [](std::string) {});
}

// ---- typing ------------------------------------------------------------------------

QQuickItem* QuickWebViewEngine::inputItem() const {
    if (!item_) return nullptr;
    std::vector<QQuickItem*> pending{item_};
    while (!pending.empty()) {
        QQuickItem* next = pending.back();
        pending.pop_back();
        if (next != item_ && (next->flags() & QQuickItem::ItemAcceptsInputMethod)) return next;
        for (QQuickItem* child : next->childItems()) pending.push_back(child);
    }
    return item_;
}

// Straight to the page's item: keys reach the window first, and the model
// decides which of them are the page's.
void QuickWebViewEngine::sendToPage(QEvent& event) const {
    if (QQuickItem* target = inputItem()) QCoreApplication::sendEvent(target, &event);
}

void QuickWebViewEngine::keyPressed(const ui::KeyPress& press) {
    using Key = ui::KeyPress::Key;
    const QString typed = QString::fromStdString(press.text);
    Qt::KeyboardModifiers mods = qtModifiersOf(press.modifiers);
    int key = Qt::Key_unknown;
    QString text;
    switch (press.key) {
        case Key::Text:
            if (typed.isEmpty()) return;
            // More than a character at once (pasted, or what an input
            // method finished) goes in as composed text, as it would.
            if (QStringView(typed).toUcs4().size() > 1) {
                QInputMethodEvent commit;
                commit.setCommitString(typed);
                sendToPage(commit);
                return;
            }
            key = qtKeyOf(typed);
            text = typed;
            break;
        case Key::Backspace:
            key = Qt::Key_Backspace;
            text = QStringLiteral("\b");
            break;
        case Key::Delete:
            key = Qt::Key_Delete;
            text = QString(QChar(0x7f));
            break;
        case Key::Return:
            key = Qt::Key_Return;
            text = QStringLiteral("\r");
            break;
        case Key::Tab:
            key = mods & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab;
            text = QStringLiteral("\t");
            break;
        case Key::Escape:
            key = Qt::Key_Escape;
            text = QString(QChar(0x1b));
            break;
        case Key::Left:
            key = Qt::Key_Left;
            break;
        case Key::Right:
            key = Qt::Key_Right;
            break;
        case Key::Up:
            key = Qt::Key_Up;
            break;
        case Key::Down:
            key = Qt::Key_Down;
            break;
        case Key::SelectAll:
            key = Qt::Key_A;
            mods |= Qt::ControlModifier;
            break;
        case Key::Other:
            return;
    }
    // The model hears presses only; the page hears each go down and up.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, mods, text);
        sendToPage(event);
    }
}

void QuickWebViewEngine::setPageFocused(bool focused) {
    QQuickItem* input = inputItem();
    QQuickWindow* window = input ? input->window() : nullptr;
    if (focused) {
        // The page takes the window's focus while it has the keys: an input
        // method composes in the page's field itself, and asks the page
        // where the caret is.
        if (window && !input->hasActiveFocus()) {
            focusBefore_ = window->activeFocusItem();
            input->forceActiveFocus(Qt::OtherFocusReason);
        }
        return;
    }
    giveBackFocus();
    evaluateJavaScript("if (document.activeElement) document.activeElement.blur()", [](std::string) {});
}

// The window's focus goes back where it was before the page took it, where
// the model's keys and composed text arrive for its other views.
void QuickWebViewEngine::giveBackFocus() {
    QQuickItem* input = inputItem();
    QQuickWindow* window = input ? input->window() : nullptr;
    if (!window || !focusBefore_ || window->activeFocusItem() == focusBefore_) return;
    focusBefore_->forceActiveFocus(Qt::OtherFocusReason);
}

// ---- what the item reports -----------------------------------------------------

void QuickWebViewEngine::navigationRequested(QWebEngineNavigationRequest* request) {
    PELLAM_UI_CHECK_MAIN("a web view");
    const bool mainFrame = request->isMainFrame();
    const auto type = request->navigationType();
    const bool own = mainFrame && ownLoad_ &&
                     (type == QWebEngineNavigationRequest::TypedNavigation ||
                      type == QWebEngineNavigationRequest::ReloadNavigation ||
                      type == QWebEngineNavigationRequest::BackForwardNavigation);
    ui::URLRequest asked;
    asked.url =
        own && !ownLoad_->shownURL.empty() ? ownLoad_->shownURL : request->url().toString().toStdString();
    asked.mainFrame = mainFrame;
    const QUrl endsAs = own ? ownLoad_->endsAs : QUrl();
    if (own) ownLoad_.reset();
    // The delegate may let the web view go while it decides.
    std::weak_ptr<bool> alive = alive_;
    const bool allowed = view_.engineShouldStartLoad(asked, typeOf(type), own);
    if (allowed)
        request->accept();
    else
        request->reject();
    if (!alive.lock()) return;
    // A load of ours refused keeps the page there was.
    if (own && !allowed) documentLoaded_ = true;
    if (!allowed || !mainFrame) return;
    currentURL_ = request->url();
    currentEndsAs_ = endsAs;
    view_.engineDidStartLoad();
}

// A link, a form or a script asking for a new window: the delegate hears
// it as a navigation beside the page, and nothing opens or loads in place,
// whatever it answers (the request unanswered is dropped). The request does
// not say whether a link or a form made it; the page's app script knows
// what the reader set going last, and is asked after the page has seen the
// click. Neither a link nor a form: a maker page's script after a tap goes
// as a link, anything else on a read page as neither (a form in a frame of
// a message is never taken for a link).
void QuickWebViewEngine::newWindowRequested(const QUrl& url, bool userInitiated) {
    PELLAM_UI_CHECK_MAIN("a web view");
    ui::URLRequest asked;
    asked.url = url.toString().toStdString();
    asked.mainFrame = false;
    asked.newWindow = true;
    const bool maker = view_.contentKind() == ui::WebContentKind::Maker;
    std::weak_ptr<bool> alive = alive_;
    evaluateJavaScript("window.pellamTakeSent ? window.pellamTakeSent() : ''",
                       [this, alive, asked, userInitiated, maker](const std::string& sent) {
                           if (!alive.lock()) return;
                           auto type = ui::WebViewNavigationType::Other;
                           if (sent == "form")
                               type = ui::WebViewNavigationType::FormSubmitted;
                           else if (userInitiated && (sent == "link" || maker))
                               type = ui::WebViewNavigationType::LinkClicked;
                           view_.engineShouldStartLoad(asked, type, false);
                       });
}

// The page's app script knows what the reader tapped and whether a gesture
// of theirs is under way; the engine's request says neither.
void QuickWebViewEngine::findNavigationCause(const std::string& url,
                                             std::function<void(ui::NavigationCause)> answer) {
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{QString::fromStdString(url)}).toJson(QJsonDocument::Compact));
    const std::string script = "window.pellamNavigationCause ? window.pellamNavigationCause(" +
                               literal.mid(1, literal.size() - 2).toStdString() + ") : ''";
    evaluateJavaScript(script, [answer = std::move(answer)](const std::string& cause) {
        if (cause == "tap")
            answer(ui::NavigationCause::ReaderTap);
        else if (cause == "none")
            answer(ui::NavigationCause::PageAlone);
        else
            answer(ui::NavigationCause::Unknown);
    });
}

// A page's console is the page's business, whatever level it gives its
// lines: worth a look when debugging it, never the terminal's nor, at the
// usual level, the log file's (a page that logs in a loop would fill both).
void QuickWebViewEngine::consoleMessage(const QString& message, int lineNumber, const QUrl& source) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (!log::logger().should_log(spdlog::level::debug)) return;
    const QUrl where = source.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    LOG_DEBUG("a {} page's console: {} ({}:{})", kindName(view_.contentKind()), message.toStdString(),
              where.toString().toStdString(), lineNumber);
}

void QuickWebViewEngine::loadingChanged(const QWebEngineLoadingInfo& info) {
    PELLAM_UI_CHECK_MAIN("a web view");
    // Only the load we let start ends a load the delegate heard of: a
    // refused one is stopped by the engine, and that is no news.
    if (info.url() != currentURL_ && (currentEndsAs_.isEmpty() || info.url() != currentEndsAs_)) return;
    // Until the load has ended the page measured would be the one before
    // it (a view's first load: an empty page as tall as its margins).
    documentLoaded_ = info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            measurePage();
            view_.engineDidFinishLoad();
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            if (!stopAsked_ && currentURL_.scheme() == kContentScheme) {
                // Bytes we serve stop without our asking only when the
                // engine will not draw their type and turns them into a
                // download (which no profile accepts): the platform's views
                // call that a type they cannot show, not a cancelled load.
                view_.engineDidFailLoad({ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType,
                                         "the content's type cannot be shown"});
                return;
            }
            view_.engineDidFailLoad({ui::kURLErrorDomain, ui::kURLErrorCancelled, "cancelled"});
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A reply with an error status is still a page that loaded, as
            // the platform's views tell it.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                view_.engineDidFinishLoad();
            else
                view_.engineDidFailLoad(errorOf(info));
            return;
    }
}

void QuickWebViewEngine::contentsSizeChanged(const QSizeF&) {
    PELLAM_UI_CHECK_MAIN("a web view");
    // The size the engine reports is drawn at a zoom it does not say: one
    // that has just changed may not have reached the page yet, and a size
    // of the old layout divided by the new zoom fitted the page to a width
    // it never had. The page says its own size, with the width it had for
    // its layout.
    measurePage();
}

// ---- the page's size ------------------------------------------------------------

namespace {

// In the app's world, so that the page's scripts cannot answer for it: the
// page's size in CSS pixels, the width it was laid out in, and a mark that
// is the same for as long as the document is.
constexpr const char* kMeasureScript = R"((function () {
    var e = document.scrollingElement || document.documentElement;
    if (!e) return '';
    if (!window.pellamPageMark)
        Object.defineProperty(window, 'pellamPageMark', {value: String(Math.random()).slice(2) || '1'});
    return [e.scrollWidth, e.scrollHeight, window.innerWidth, window.pellamPageMark].join(' ');
})())";

// A layout on its way to the page is waited for a frame at a time, for at
// most two seconds; another change asks again.
constexpr int kMeasureRetryMilliseconds = 16;
constexpr int kMeasureRetries = 125;
// An answer that has not come after this long is not waited for.
constexpr auto kMeasureAnswerLimit = std::chrono::seconds(1);

}  // namespace

void QuickWebViewEngine::measurePage(bool again) {
    if (!item_ || !documentLoaded_) return;
    if (!again) measureRetries_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (measureAsked_ && now - *measureAsked_ < kMeasureAnswerLimit) {
        measureAgain_ = true;
        return;
    }
    measureAsked_ = now;
    measureAgain_ = false;
    std::weak_ptr<bool> alive = alive_;
    evaluateJavaScript(kMeasureScript,
                       [this, alive, asked = now, generation = loadGeneration_](const std::string& answer) {
                           if (!alive.lock() || measureAsked_ != asked) return;
                           measureAsked_.reset();
                           // Asked of the page before a load that has begun since: its end
                           // measures the new one.
                           if (generation == loadGeneration_ && documentLoaded_) pageMeasured(answer);
                           if (measureAgain_) measurePage();
                       });
}

void QuickWebViewEngine::pageMeasured(const std::string& answer) {
    const QStringList parts = QString::fromStdString(answer).split(' ');
    if (parts.size() != 4) return;
    const double width = parts[0].toDouble(), height = parts[1].toDouble(), laidOutIn = parts[2].toDouble();
    // The width the page has at the item's width and zoom. The engine
    // keeps a zoom it cannot draw at as it was: the zoom read back is the
    // one the page gets.
    const double zoomFactor = std::max(item_->property("zoomFactor").toDouble(), 0.01);
    const double layoutWidth = item_->width() / zoomFactor;
    if (!ui::WebView::isLaidOutAtWidth(laidOutIn, layoutWidth, zoomFactor)) {
        // Measured before the page had its new width: asked again shortly.
        if (measureRetries_ >= kMeasureRetries) return;
        ++measureRetries_;
        std::weak_ptr<bool> alive = alive_;
        QTimer::singleShot(kMeasureRetryMilliseconds, this, [this, alive] {
            if (alive.lock()) measurePage(true);
        });
        return;
    }
    measureRetries_ = 0;
    const bool newDocument = !pageMark_.isEmpty() && parts[3] != pageMark_;
    pageMark_ = parts[3];
    view_.engineContentSizeChanged({width, height}, newDocument);
    placeBand();
}

}  // namespace pellam::uiweb
