// The process-wide cookie store. Requests with cookie handling on take their
// cookies from it and leave their Set-Cookie replies in it. It lives in
// memory only: whatever must survive a restart the session keeps elsewhere.
//
// Every change posts kCookiesChangedNotification through the default
// notification centre, with the storage as object, on the thread that made
// the change and with no lock held, so observers may change the store again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/net/Cookie.h"

namespace pellam::net {

inline constexpr const char* kCookiesChangedNotification = "NSHTTPCookieManagerCookiesChangedNotification";

// How many cookies the store keeps, as browsers bound them: per site (a
// registrable domain, or a host that has none) and in all. Past either, the
// least recently used go first: one site cannot crowd out the others' cookies
// nor grow the store without end, and cookies sent with every request outlast
// idle ones.
inline constexpr std::size_t kMaxCookiesPerSite = 180;
inline constexpr std::size_t kMaxCookies = 3000;

class CookieStorage {
  public:
    static CookieStorage& sharedStorage();

    CookieStorage() = default;
    CookieStorage(const CookieStorage&) = delete;
    CookieStorage& operator=(const CookieStorage&) = delete;

    // Stores `cookie` in place of one with the same name, domain and path.
    // An expired cookie removes that one instead. Past a cap, the least
    // recently used cookies (set or sent) make room.
    void setCookie(const Cookie& cookie);
    // The same for a cookie a web page set, which the store keeps for the
    // client's requests too: past a cap, pages' cookies make room before
    // any the client set itself (the session's), so a page that sets many
    // never pushes the session out. One the client sets again is its own.
    void setCookieFromPage(const Cookie& cookie);
    void deleteCookie(const Cookie& cookie);  // by name, domain and path
    // Every cookie held, expired ones left out, in the order they were set.
    std::vector<Cookie> cookies() const;
    // The cookies that go with a request for `url`: longer paths first, then
    // older cookies first, as servers expect them.
    std::vector<Cookie> cookiesForURL(std::string_view url) const;
    // The Cookie header value for `url`, empty when no cookie matches.
    std::string cookieHeaderForURL(std::string_view url) const;

    // Takes the Set-Cookie values of a reply to `url`. Values that set no
    // cookie (malformed, for a domain the host may not set, claiming a
    // security the reply did not come with) are skipped with a log line that
    // says why and never holds the value.
    void setCookiesFromHeaders(const std::vector<std::string>& setCookieValues, std::string_view url);

  private:
    struct Entry {
        Cookie cookie;
        std::uint64_t order;  // when it was first set: orders cookies of equal paths
        std::string site;     // what the per-site cap counts it under
        // When it was last set or sent. Sending is a read of the store, so
        // this one field changes under the lock in const members too.
        mutable std::uint64_t lastUsed;
        bool fromPage = false;  // set by a page, not since by the client
    };
    void set(const Cookie& cookie, bool fromPage);
    // Applies one cookie under the lock; true when the store changed. Adds
    // to `evicted` the cookies dropped to stay within the caps.
    bool applyLocked(const Cookie& cookie, bool fromPage, std::size_t& evicted) REQUIRES(mutex_);
    std::size_t enforceCapsLocked(const std::string& site) REQUIRES(mutex_);
    void postChanged();

    mutable Mutex mutex_;
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
    std::uint64_t nextOrder_ GUARDED_BY(mutex_) = 0;
    mutable std::uint64_t nextUse_ GUARDED_BY(mutex_) = 0;
};

}  // namespace pellam::net
