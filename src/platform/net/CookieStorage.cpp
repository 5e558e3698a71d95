/*
 * Holds cookies in one vector and picks those that fit a URL. Single cookies and the headers of a
 * reply both end in applyLocked, which drops expired entries, then adds, replaces or removes one,
 * and has enforceCapsLocked make room after an addition. The mutex covers the work on the entries;
 * logging and the change notification wait until it is released. Two counters give the order in
 * place of times: nextOrder_ for when a cookie was first set, nextUse_ for when it was last set or
 * sent.
 */
#include "platform/net/CookieStorage.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/CookieDomain.h"
#include "platform/net/HttpClientURL.h"

namespace pellam::net {
namespace {

// The domain is compared with its dot, so a host-only cookie and one for the whole domain stand
// side by side.
bool sameKey(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

std::chrono::system_clock::time_point now() {
    return dispatch::Clock::wallNow();
}

}  // namespace

CookieStorage& CookieStorage::sharedStorage() {
    // Never destroyed: a request on a pool thread may read it while the
    // process exits.
    static auto* storage = new CookieStorage();
    return *storage;
}

bool CookieStorage::applyLocked(const Cookie& cookie, bool fromPage, std::size_t& evicted) {
    const auto at = now();
    // Expired cookies are dropped on the way, so the store never grows with
    // cookies nobody can use.
    std::erase_if(entries_,
                  [&](const Entry& e) { return e.cookie.isExpiredAt(at) && !sameKey(e.cookie, cookie); });
    // Looked up after the purge, which moves entries and would leave an earlier iterator invalid.
    // The purge spares this key, so that a removal is still reported as a change.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return sameKey(e.cookie, cookie); });
    if (cookie.isExpiredAt(at)) {
        if (it == entries_.end()) return false;
        entries_.erase(it);
        return true;
    }
    if (it == entries_.end()) {
        const std::string_view domain = cookie.domain;
        // cookieSiteOf takes names without a leading dot. Cookies of ".example.com" and
        // "mail.example.com" both count under example.com.
        std::string site = cookieSiteOf(domain.starts_with('.') ? domain.substr(1) : domain);
        entries_.push_back(Entry{cookie, nextOrder_++, site, nextUse_++, fromPage});
        // The new entry is already in the vector and has the latest use, so it goes last among its
        // kind. A page's cookie can still be the one dropped, when the client set all the others.
        evicted += enforceCapsLocked(site);
        return true;
    }
    it->lastUsed = nextUse_++;
    // Once the client has set a cookie, a page that replaces it does not make it the page's.
    it->fromPage = it->fromPage && fromPage;
    // Setting an identical cookie renews its use but reports no change, so an observer that sets
    // it again causes no further notification.
    if (it->cookie == cookie) return false;
    // A replaced cookie keeps its age, which orders cookies of equal paths.
    it->cookie = cookie;
    return true;
}

std::size_t CookieStorage::enforceCapsLocked(const std::string& site) {
    // The least recently used of the entries `counts` picks, out first;
    // a page's before any the client set.
    auto dropLeastRecentlyUsed = [this](auto counts) REQUIRES(mutex_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!counts(*it)) continue;
            if (oldest == entries_.end() || it->fromPage > oldest->fromPage ||
                (it->fromPage == oldest->fromPage && it->lastUsed < oldest->lastUsed))
                oldest = it;
        }
        // Needs at least one entry that `counts` picks, as erasing end() is undefined. Both loops
        // below call it only while their count is above a cap.
        entries_.erase(oldest);
    };
    auto ofSite = [&site](const Entry& e) { return e.site == site; };
    std::size_t evicted = 0;
    for (auto n = static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), ofSite));
         n > kMaxCookiesPerSite; --n, ++evicted)
        dropLeastRecentlyUsed(ofSite);
    // The site's own cap comes first: with 3001 entries, 181 of them of this site, its drop
    // already brings the total to 3000 and other sites lose nothing.
    for (; entries_.size() > kMaxCookies; ++evicted) dropLeastRecentlyUsed([](const Entry&) { return true; });
    return evicted;
}

void CookieStorage::postChanged() {
    NotificationCenter::defaultCenter().post(kCookiesChangedNotification, this);
}

void CookieStorage::setCookie(const Cookie& cookie) {
    set(cookie, false);
}

void CookieStorage::setCookieFromPage(const Cookie& cookie) {
    set(cookie, true);
}

void CookieStorage::set(const Cookie& cookie, bool fromPage) {
    bool changed = false;
    std::size_t evicted = 0;
    {
        MutexLock lock(mutex_);
        changed = applyLocked(cookie, fromPage, evicted);
    }
    if (evicted > 0) LOG_INFO("Dropped {} least recently used cookies to stay within the caps", evicted);
    if (changed) postChanged();
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
    bool changed = false;
    {
        MutexLock lock(mutex_);
        changed = std::erase_if(entries_, [&](const Entry& e) { return sameKey(e.cookie, cookie); }) > 0;
    }
    if (changed) postChanged();
}

std::vector<Cookie> CookieStorage::cookies() const {
    const auto at = now();
    MutexLock lock(mutex_);
    std::vector<Cookie> out;
    // New entries are appended and replaced ones stay in place, so the vector is already in the
    // order of first setting.
    for (const auto& e : entries_)
        if (!e.cookie.isExpiredAt(at)) out.push_back(e.cookie);
    return out;
}

std::vector<Cookie> CookieStorage::cookiesForURL(std::string_view url) const {
    const auto parsed = parseHttpURL(url);
    if (!parsed) return {};
    const auto at = now();
    std::vector<Entry> matching;
    {
        MutexLock lock(mutex_);
        for (const auto& e : entries_) {
            if (!e.cookie.isExpiredAt(at) &&
                e.cookie.matches(parsed->host, parsed->path, parsed->isHttps())) {
                e.lastUsed = nextUse_++;
                // Copied, so that sorting and moving the cookies out below need no lock.
                matching.push_back(e);
            }
        }
    }
    std::stable_sort(matching.begin(), matching.end(), [](const Entry& a, const Entry& b) {
        if (a.cookie.path.size() != b.cookie.path.size()) return a.cookie.path.size() > b.cookie.path.size();
        return a.order < b.order;
    });
    std::vector<Cookie> out;
    out.reserve(matching.size());
    for (auto& e : matching) out.push_back(std::move(e.cookie));
    return out;
}

std::string CookieStorage::cookieHeaderForURL(std::string_view url) const {
    std::string header;
    // Building the header counts as sending: cookiesForURL marks each cookie it returns as just
    // used.
    for (const auto& c : cookiesForURL(url)) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

void CookieStorage::setCookiesFromHeaders(const std::vector<std::string>& setCookieValues,
                                          std::string_view url) {
    const auto parsed = parseHttpURL(url);
    if (!parsed || setCookieValues.empty()) return;
    const auto at = now();
    bool changed = false;
    std::size_t evicted = 0;
    std::vector<CookieRefusal> refused;
    {
        // Held for the whole reply, so other threads see all of its cookies or none.
        MutexLock lock(mutex_);
        for (const auto& value : setCookieValues) {
            auto cookie = parseSetCookie(value, parsed->host, parsed->path, parsed->isHttps(), at);
            if (!cookie) {
                refused.push_back(cookie.error());
                continue;
            }
            // applyLocked stands left of the ||, so it runs for each cookie even after an earlier
            // one changed the store.
            changed = applyLocked(*cookie, false, evicted) || changed;
        }
    }
    for (const auto& r : refused) {
        if (r.name.empty())
            LOG_WARN("Refused a Set-Cookie header from {}: {}", parsed->host, r.reason);
        else
            LOG_WARN("Refused the cookie \"{:.64}\" from {}: {}", r.name, parsed->host, r.reason);
    }
    if (evicted > 0)
        LOG_INFO("Dropped {} least recently used cookies to stay within the caps, after a reply from {}",
                 evicted, parsed->host);
    if (changed) postChanged();
}

}  // namespace pellam::net
