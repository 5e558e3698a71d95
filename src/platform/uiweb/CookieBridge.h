// Keeps the cookies of one domain the same in a WebEngine profile's store
// and in the app's cookie storage, both ways: a cookie set or deleted on
// one side is set or deleted on the other (signing out deletes the maker's
// cookies in the app, and the pages must lose them too). Cookies of other
// domains stay where they were set.
//
// The app's cookies are the mail session's: their copy in the profile is
// HttpOnly and Secure whatever the app's says, so no page's script reads
// them (an ad on a maker page included) and they go only to https pages,
// never in the clear to a plain http page of the domain. A cookie a page
// set reaches the app as it is (as a page's, which never pushes the app's
// own out of its store), and stays as the page set it, except one named
// like a session cookie: on any path it is removed from the profile too (a
// longer path would go ahead of the real one, signing the client out or
// fixing its session), and no page changes or deletes the app's session
// cookies.
// The engine reporting back the copy this bridge gave it (its expiry read
// back to the millisecond) is no change of the app's cookie.
//
// Made, used and destroyed on the main thread; the app's storage may change
// on any thread, and its changes reach the profile on the main queue.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Cookie.h"
#include "platform/net/CookieStorage.h"

class QNetworkCookie;
class QWebEngineCookieStore;

namespace pellam::uiweb {

class CookieBridge : public QObject {
  public:
    // `domain`: a host, or a leading-dot domain for it and the hosts below.
    CookieBridge(QWebEngineCookieStore& web, net::CookieStorage& app, std::string domain,
                 std::vector<std::string> sessionCookieNames = {});
    ~CookieBridge() override;
    CookieBridge(const CookieBridge&) = delete;
    CookieBridge& operator=(const CookieBridge&) = delete;

    // Whether a cookie of that domain is one this bridge keeps in step.
    bool covers(const std::string& cookieDomain) const;

  private:
    void webAdded(const QNetworkCookie& cookie);
    void webRemoved(const QNetworkCookie& cookie);
    void appChanged();

    QWebEngineCookieStore& web_;
    net::CookieStorage& app_;
    std::string domain_;  // lower case, no leading dot
    std::set<std::string> sessionCookieNames_;
    // What both sides hold now, by name, domain and path, as each side
    // holds it: a change that arrives back from the side it was just made
    // on is no news.
    struct Mirrored {
        net::Cookie app;
        net::Cookie web;
    };
    std::map<std::string, Mirrored> mirrored_;
    NotificationCenter::Token observer_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::uiweb
