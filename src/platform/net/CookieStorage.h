// The process-wide cookie store. Requests with cookie handling on take their
// cookies from it and leave their Set-Cookie replies in it. It lives in
// memory only: whatever must survive a restart the session keeps elsewhere.
//
// Every change posts kCookiesChangedNotification through the default
// notification centre, with the storage as object, on the thread that made
// the change and with no lock held, so observers may change the store again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/net/Cookie.h"

namespace pellam::net {

inline constexpr const char* kCookiesChangedNotification = "NSHTTPCookieManagerCookiesChangedNotification";

class CookieStorage {
  public:
    static CookieStorage& sharedStorage();

    CookieStorage() = default;
    CookieStorage(const CookieStorage&) = delete;
    CookieStorage& operator=(const CookieStorage&) = delete;

    // Stores `cookie` in place of one with the same name, domain and path.
    // An expired cookie removes that one instead.
    void setCookie(const Cookie& cookie);
    void deleteCookie(const Cookie& cookie);  // by name, domain and path
    // Every cookie held, expired ones left out, in the order they were set.
    std::vector<Cookie> cookies() const;
    // The cookies that go with a request for `url`: longer paths first, then
    // older cookies first, as servers expect them.
    std::vector<Cookie> cookiesForURL(std::string_view url) const;
    // The Cookie header value for `url`, empty when no cookie matches.
    std::string cookieHeaderForURL(std::string_view url) const;

    // Takes the Set-Cookie values of a reply to `url`. Malformed values and
    // cookies for domains the host may not set are skipped with a log line
    // (which never holds the cookie itself).
    void setCookiesFromHeaders(const std::vector<std::string>& setCookieValues, std::string_view url);

  private:
    struct Entry {
        Cookie cookie;
        std::uint64_t order;
    };
    // Applies one cookie under the lock; true when the store changed.
    bool applyLocked(const Cookie& cookie) REQUIRES(mutex_);
    void postChanged();

    mutable Mutex mutex_;
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
    std::uint64_t nextOrder_ GUARDED_BY(mutex_) = 0;
};

}  // namespace pellam::net
