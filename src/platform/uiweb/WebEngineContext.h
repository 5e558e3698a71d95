// What every web view on WebEngine shares once the engine has started: the
// QML engine that makes WebEngineView items, a profile per kind of content
// with its request interceptor, the content scheme's handler and what it
// serves, and the maker profile's cookie bridge.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include "platform/ui/WebView.h"
#include "platform/uiweb/CookieBridge.h"
#include "platform/uiweb/WebEngine.h"

class QQuickWebEngineProfile;

namespace pellam::uiweb {

// The bodies and attachment data served under the content scheme, each at
// an address of its own made from a random token.
class ServedContent {
  public:
    struct Entry {
        QByteArray data;
        QByteArray contentType;
    };
    // The token of the new entry.
    std::string add(Entry entry);
    void remove(const std::string& token);
    std::optional<Entry> find(const std::string& token) const;
    static std::string tokenOf(const QUrl& url);
    static QUrl urlOf(const std::string& token);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // guarded by mutex_
};

class ContentSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit ContentSchemeHandler(const ServedContent& served) : served_(served) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    const ServedContent& served_;
};

// Decides every request a profile makes, frames, images, styles and
// navigations alike. Mail and release notes get only what the app serves;
// maker pages get the web and what the app serves, never local files.
class RequestPolicy : public QWebEngineUrlRequestInterceptor {
  public:
    RequestPolicy(ui::WebContentKind kind, const ServedContent& served) : kind_(kind), served_(served) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    bool allows(const QUrl& url) const;

  private:
    ui::WebContentKind kind_;
    const ServedContent& served_;
};

class WebEngineContext {
  public:
    explicit WebEngineContext(const WebEngineSettings& settings);
    ~WebEngineContext();

    QQmlEngine& engine() { return engine_; }
    QQmlComponent& viewComponent() { return *component_; }
    QQuickWebEngineProfile& profile(ui::WebContentKind kind) { return *profiles_[index(kind)]; }
    ServedContent& served() { return served_; }
    // What every page gets in the app's world before anything else runs:
    // the web channel's client and `pellam.postMessage`. Empty when this Qt
    // lacks the channel's client.
    const QString& messagingScript() const { return messagingScript_; }

  private:
    static std::size_t index(ui::WebContentKind kind) { return static_cast<std::size_t>(kind); }

    ServedContent served_;
    QQmlEngine engine_;
    std::unique_ptr<QQmlComponent> component_;
    ContentSchemeHandler handler_{served_};
    std::array<std::unique_ptr<RequestPolicy>, 3> policies_;
    std::array<std::unique_ptr<QQuickWebEngineProfile>, 3> profiles_;
    std::unique_ptr<CookieBridge> cookieBridge_;
    QString messagingScript_;
};

// What the log calls pages of the kind.
const char* kindName(ui::WebContentKind kind);

// The observer tests set, if any.
const RequestObserver& requestObserver();

}  // namespace pellam::uiweb
