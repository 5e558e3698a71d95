#include "platform/uiweb/CookieBridge.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieDomain.h"
#include "platform/ui/MainThread.h"

namespace pellam::uiweb {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string withoutDot(const std::string& domain) {
    return !domain.empty() && domain.front() == '.' ? domain.substr(1) : domain;
}

std::string keyOf(const net::Cookie& cookie) {
    return cookie.name + '\n' + lower(cookie.domain) + '\n' + cookie.path;
}

net::Cookie fromQt(const QNetworkCookie& qt) {
    net::Cookie cookie;
    cookie.name = qt.name().toStdString();
    cookie.value = qt.value().toStdString();
    cookie.domain = lower(qt.domain().toStdString());
    cookie.path = qt.path().isEmpty() ? "/" : qt.path().toStdString();
    if (qt.expirationDate().isValid())
        cookie.expires = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(qt.expirationDate().toMSecsSinceEpoch()));
    cookie.secure = qt.isSecure();
    cookie.httpOnly = qt.isHttpOnly();
    return cookie;
}

// A host-only cookie goes without a domain and takes the origin's host: given
// its host as a domain, the profile would make it a cookie for every host
// below too.
QNetworkCookie toQt(const net::Cookie& cookie) {
    QNetworkCookie qt(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    if (!cookie.domain.empty() && cookie.domain.front() == '.')
        qt.setDomain(QString::fromStdString(cookie.domain));
    qt.setPath(QString::fromStdString(cookie.path));
    if (cookie.expires)
        qt.setExpirationDate(QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(cookie.expires->time_since_epoch()).count(),
            Qt::UTC));
    qt.setSecure(cookie.secure);
    qt.setHttpOnly(cookie.httpOnly);
    return qt;
}

// Whether `reported` is `copy` as the profile holds it: the same cookie, its
// expiry read back no more than a second away (the profile keeps
// milliseconds, or less).
bool sameCopy(const net::Cookie& copy, const net::Cookie& reported) {
    if (copy.name != reported.name || copy.value != reported.value || copy.domain != reported.domain ||
        copy.path != reported.path || copy.secure != reported.secure || copy.httpOnly != reported.httpOnly ||
        copy.expires.has_value() != reported.expires.has_value())
        return false;
    if (!copy.expires) return true;
    const auto apart = *copy.expires > *reported.expires ? *copy.expires - *reported.expires
                                                         : *reported.expires - *copy.expires;
    return apart <= std::chrono::seconds(1);
}

// The profile's copy of one of the app's cookies.
net::Cookie sessionCopy(net::Cookie cookie) {
    cookie.secure = true;
    cookie.httpOnly = true;
    return cookie;
}

QUrl originOf(const net::Cookie& cookie) {
    QUrl origin;
    origin.setScheme(cookie.secure ? "https" : "http");
    origin.setHost(QString::fromStdString(withoutDot(cookie.domain)));
    origin.setPath(QString::fromStdString(cookie.path));
    return origin;
}

}  // namespace

CookieBridge::CookieBridge(QWebEngineCookieStore& web, net::CookieStorage& app, std::string domain,
                           std::vector<std::string> sessionCookieNames)
    : web_(web),
      app_(app),
      domain_(lower(withoutDot(domain))),
      sessionCookieNames_(sessionCookieNames.begin(), sessionCookieNames.end()) {
    PELLAM_UI_CHECK_MAIN("the cookie bridge");
    connect(&web_, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& c) { webAdded(c); });
    connect(&web_, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { webRemoved(c); });
    std::weak_ptr<bool> alive = alive_;
    observer_ = NotificationCenter::defaultCenter().addObserver(
        net::kCookiesChangedNotification, &app_, [this, alive](const Notification&) {
            dispatch::Queue::main()->async([this, alive] {
                if (alive.lock()) appChanged();
            });
        });
    web_.loadAllCookies();
    appChanged();
}

CookieBridge::~CookieBridge() {
    NotificationCenter::defaultCenter().removeObserver(observer_);
    alive_.reset();
}

bool CookieBridge::covers(const std::string& cookieDomain) const {
    return !domain_.empty() && net::domainMatches(lower(withoutDot(cookieDomain)), domain_);
}

void CookieBridge::webAdded(const QNetworkCookie& qt) {
    const net::Cookie cookie = fromQt(qt);
    if (!covers(cookie.domain)) return;
    const auto found = mirrored_.find(keyOf(cookie));
    if (found != mirrored_.end() && sameCopy(found->second.web, cookie)) {
        found->second.web = cookie;
        return;
    }
    if (sessionCookieNames_.count(cookie.name)) {
        // Not the app's, and not the pages' either: the profile would send
        // it to the maker's pages ahead of the session's own (on a longer
        // path), or instead of it (over the app's copy).
        LOG_WARN("A page's cookie named like the session's (\"{}\", path {}) is removed", cookie.name,
                 cookie.path);
        web_.deleteCookie(qt, originOf(cookie));
        // The engine deletes by name every cookie the origin would get, the
        // app's copies among them: they are given back.
        for (const auto& [key, held] : mirrored_)
            if (held.web.name == cookie.name) web_.setCookie(toQt(held.web), originOf(held.web));
        return;
    }
    mirrored_[keyOf(cookie)] = {cookie, cookie};
    app_.setCookieFromPage(cookie);
}

void CookieBridge::webRemoved(const QNetworkCookie& qt) {
    const net::Cookie cookie = fromQt(qt);
    if (!covers(cookie.domain) || sessionCookieNames_.count(cookie.name)) return;
    // The profile also removes a cookie it is about to replace: only the
    // removal of the very cookie both sides hold is a deletion.
    auto held = mirrored_.find(keyOf(cookie));
    if (held == mirrored_.end() || held->second.web.value != cookie.value) return;
    const net::Cookie app = held->second.app;
    mirrored_.erase(held);
    app_.deleteCookie(app);
}

void CookieBridge::appChanged() {
    std::map<std::string, net::Cookie> now;
    for (const net::Cookie& cookie : app_.cookies())
        if (covers(cookie.domain)) now.emplace(keyOf(cookie), cookie);
    for (auto held = mirrored_.begin(); held != mirrored_.end();) {
        if (now.count(held->first)) {
            ++held;
            continue;
        }
        web_.deleteCookie(toQt(held->second.web), originOf(held->second.web));
        held = mirrored_.erase(held);
    }
    for (const auto& [key, cookie] : now) {
        auto found = mirrored_.find(key);
        // As the page set it, or as this bridge last copied it.
        if (found != mirrored_.end() && found->second.app == cookie) continue;
        const net::Cookie copy = sessionCopy(cookie);
        mirrored_[key] = {cookie, copy};
        web_.setCookie(toQt(copy), originOf(copy));
    }
}

}  // namespace pellam::uiweb
