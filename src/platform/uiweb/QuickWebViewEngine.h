// A web view's page in a WebEngineView item of the kind's profile. The item
// is placed in the web view's page view by the renderer; navigation
// questions, load events and script answers go to the web view on the main
// thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/WebView.h"
#include "platform/uiweb/PageScrollBoxes.h"

class QQmlWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineNavigationRequest;

namespace pellam::uiweb {

class WebEngineContext;

// Where the app's scripts post their messages, through the web channel of
// their own world.
inline constexpr const char* kMessagePortName = "pellamPort";
class MessagePort : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    std::function<void(const QString& name, const QString& text)> deliver;
    std::function<void(bool focused, bool takesText, std::uint64_t tap)> focus;
    std::function<void()> resized;
    Q_INVOKABLE void post(const QString& name, const QString& text) {
        if (deliver) deliver(name, text);
    }
    // The app's focus watcher: the page's focus moved, with the number of
    // the last tap the page had then (a script's number).
    Q_INVOKABLE void focusChanged(bool focused, bool takesText, double tap) {
        if (focus) focus(focused, takesText, tap >= 1 ? static_cast<std::uint64_t>(tap) : 0);
    }
    // The app's size watcher: the page's scroll size changed.
    Q_INVOKABLE void sizeChanged() {
        if (resized) resized();
    }
};

class QuickWebViewEngine : public QObject, public ui::WebViewEngine {
    Q_OBJECT

  public:
    QuickWebViewEngine(ui::WebView& view, std::shared_ptr<WebEngineContext> context);
    ~QuickWebViewEngine() override;

    // What the renderer places in the page view: the page's item sits in it
    // over the part of the page around what is on screen.
    QQuickItem* item() const { return container_; }

    void load(const ui::WebContent& content) override;
    void stopLoading() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void evaluateJavaScript(const std::string& script, std::function<void(std::string)> answer) override;
    void viewChanged() override;
    void visibleRectChanged(const ui::Rect& visible) override;
    void pageTapped(ui::Point point, std::uint64_t tap) override;
    void keyPressed(const ui::KeyPress& press) override;
    void setPageFocused(bool focused) override;
    void findNavigationCause(const std::string& url,
                             std::function<void(ui::NavigationCause)> answer) override;
    void scrollPageBox(int id, ui::Point delta) override;

    // The page's script answers come back here, from the item's callback.
    Q_INVOKABLE void scriptAnswered(int id, const QVariant& result);
    // A link or a script asked for a new window.
    Q_INVOKABLE void newWindowRequested(const QUrl& url, bool userInitiated);
    // The page wrote to its console (or the engine did for it).
    Q_INVOKABLE void consoleMessage(const QString& message, int lineNumber, const QUrl& source);

  private Q_SLOTS:
    void navigationRequested(QWebEngineNavigationRequest* request);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void contentsSizeChanged(const QSizeF& size);

  private:
    // A load this view asked for, until the engine asks about it.
    struct OwnLoad {
        std::string shownURL;  // what the delegate is told
        // HTML given with a base URL starts as a data URL and ends under
        // its base URL.
        QUrl endsAs;
    };
    void expectOwnLoad(std::string shownURL, QUrl endsAs = {});
    void forgetContent();
    void placeBand();
    void scrollBandTo(ui::Point next, double fit);
    void openMessagePort();
    void clickPage(ui::Point point);
    // The item inside the page's item that takes keys and composed text.
    QQuickItem* inputItem() const;
    void sendToPage(QEvent& event) const;
    void giveBackFocus();
    // Asks the page for its size, one question at a time (a change while
    // one is out asks again after its answer). `again`: a measure of an
    // earlier layout asking again, as often as kMeasureRetries.
    void measurePage(bool again = false);
    void pageMeasured(const std::string& answer);

    ui::WebView& view_;
    std::shared_ptr<WebEngineContext> context_;
    QPointer<QQuickItem> container_;
    QPointer<QQuickItem> item_;
    // Carries the app scripts' messages; reachable from their world only.
    QPointer<QQmlWebChannel> channel_;
    QPointer<MessagePort> port_;
    // The part of the page the item covers: from the band's origin (where
    // the page is scrolled to inside the item), at most three screens each
    // way, in the page view's coordinates.
    ui::Rect visible_;
    ui::Rect band_{0, 0, 0, 0};
    std::optional<ui::Point> scrollingTo_;  // a band move under way, until the page has scrolled
    int bandScrollRetries_ = 0;
    // What had the window's focus before the page took it for typing.
    QPointer<QQuickItem> focusBefore_;
    std::optional<OwnLoad> ownLoad_;
    QUrl currentURL_;           // the main-frame load under way or shown
    bool stopAsked_ = false;    // the load under way was stopped by the view
    QUrl currentEndsAs_;        // where that load ends when not at currentURL_
    std::string contentToken_;  // what this view has served, if anything
    std::map<int, std::function<void(std::string)>> answers_;
    // The page's size: when the question out was asked, whether to ask
    // again after its answer, how often a measure of an earlier layout was
    // asked again, and the mark of the document last measured.
    std::optional<std::chrono::steady_clock::time_point> measureAsked_;
    bool measureAgain_ = false;
    int measureRetries_ = 0;
    // The load the view asked for has ended (or none was asked for yet).
    bool documentLoaded_ = true;
    QString pageMark_;
    ScrollBoxMoves boxMoves_;
    int nextScript_ = 1;
    int loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::uiweb
