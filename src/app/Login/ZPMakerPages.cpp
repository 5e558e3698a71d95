/*
 * Supplies the addresses of the maker's pages and decides whether a URL lies on one of them.
 * Callers get a copy of the whole set, so a later override does not alter one already taken. The
 * override is the only shared state, and its mutex covers both reading and replacing it. The URL
 * check compares parsed parts and touches no state.
 */
#include "app/Login/ZPMakerPages.h"

#include <utility>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/HttpClientURL.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::app {

namespace {

Mutex overrideMutex;
std::optional<ZPMakerPages> overridden GUARDED_BY(overrideMutex);

// The port a URL reaches, with the scheme's default filled in.
std::string effectivePort(const net::HttpURL& url) {
    if (!url.port.empty()) return url.port;
    return url.isHttps() ? "443" : "80";
}

}  // namespace

ZPMakerPages ZPMakerPages::shipped() {
    ZPMakerPages pages;
    pages.captchaURL = Bundle::main().localizedString(kZPWebCaptchaURLKey);
    pages.forgotPasswordURL = Bundle::main().localizedString(kForgotPasswordURLKey);
    pages.mobilePortalURL = kZPMobilePortalURL;
    pages.homePageURL = kZPHomePageURL;
    pages.cookieDomain = net::ServiceHosts::current().cookieDomain;
    return pages;
}

ZPMakerPages ZPMakerPages::current() {
    {
        // The inner block releases the lock before shipped() looks up the bundle and the service
        // hosts.
        MutexLock lock(overrideMutex);
        if (overridden) return *overridden;
    }
    return shipped();
}

void ZPMakerPages::setOverride(std::optional<ZPMakerPages> pages) {
    MutexLock lock(overrideMutex);
    overridden = std::move(pages);
}

bool ZPURLIsOnPage(std::string_view url, std::string_view page) {
    const auto target = net::parseHttpURL(url);
    const auto expected = net::parseHttpURL(page);
    if (!target || !expected) return false;
    if (!target->isHttps() || !expected->isHttps()) return false;
    // An address without a port equals the same one with ":443".
    if (target->host != expected->host || effectivePort(*target) != effectivePort(*expected)) return false;
    const std::string& prefix = expected->path;
    if (target->path.compare(0, prefix.size(), prefix) != 0) return false;
    // "/portal" covers "/portal" and "/portal/...", never "/portalx".
    return target->path.size() == prefix.size() || prefix.back() == '/' || target->path[prefix.size()] == '/';
}

}  // namespace pellam::app
