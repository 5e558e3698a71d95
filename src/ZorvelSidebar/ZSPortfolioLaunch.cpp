/*
 * Decides how a drawer row's URL leaves the application, and builds the store URLs from settings
 * in the main bundle's property lists. The site, app and page functions test the URL first, then
 * report the outcome through the caller's callback, then open it. An app row leads either to the
 * installed app or, through ZSOpenPageOutsideApp, to a store page, with the leave alert in between
 * when the user has to agree. Nothing is kept between calls: settings are looked up each time, and
 * what an alert needs later is copied into its closure.
 */
#include "ZorvelSidebar/ZSPortfolioLaunch.h"

#include <cctype>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ZorvelSidebar/BlockButtonItem.h"
#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PlatformServices.h"

namespace pellam::sidebar {

namespace {

constexpr const char* kSidebarConfig = "SidebarConfig";
constexpr const char* kPortfolioConfig = "PortfolioConfig";
constexpr const char* kProductPagePath = "/WebObjects/MZStore.woa/wa/viewSoftware?id={}&mt=8";
constexpr const char* kReviewPagePath =
    "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id={}&mt=8&type=Purple+Software";

// Walks the property list level by level and gives a JSON null when the list, the dictionary or
// the key is missing or has the wrong shape, so callers need only test for the type they want. The
// value is returned as a copy because `config` ends with this call.
nlohmann::json sidebarProperty(const char* key) {
    const auto config = Bundle::main().propertyList(kSidebarConfig);
    if (!config || !config->is_object()) return nullptr;
    const auto properties = config->find("sidebar_properties");
    if (properties == config->end() || !properties->is_object()) return nullptr;
    const auto value = properties->find(key);
    return value == properties->end() ? nlohmann::json() : *value;
}

// The scheme of a URL in lower case; empty when it has none.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool isWebPage(const std::string& url) {
    return ZSIsWebPageURL(url);
}

// `beforeOpen` runs before the result is known, so a logged outcome means an attempt, not a
// success.
void openNow(const std::string& url, const std::function<void()>& beforeOpen) {
    if (beforeOpen) beforeOpen();
    if (!ui::Application::sharedApplication().openURL(url)) ZS_LOG_WARN("The URL could not be opened");
}

// An empty result means that no usable host is configured, and callers must test for it before
// opening. The id is percent-encoded because it lands inside the query, where a raw `&` would
// start another parameter; `42` gives `id=42`. fmt::runtime is needed because the path format
// arrives as an argument, not as a compile-time constant.
std::string storePage(const char* pathFormat, const std::string& appID) {
    const std::string host = ZSStoreWebHost();
    if (host.empty()) {
        ZS_LOG_WARN("No store web host is configured");
        return {};
    }
    return fmt::format("https://{}", host) + fmt::format(fmt::runtime(pathFormat), percentEncode(appID));
}

}  // namespace

std::string ZSStoreWebHost() {
    const nlohmann::json host = sidebarProperty("storeWebHost");
    if (!host.is_string()) return {};
    // A host name only: anything that could end the host part would send
    // the page somewhere else.
    const std::string text = host.get<std::string>();
    // One refused character rejects the whole setting: `host/a` and `host:80` both give an empty
    // string, the same answer as a missing host.
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return {};
    }
    return text;
}

std::int64_t ZSMailAppStoreID() {
    const nlohmann::json id = sidebarProperty("mailAppStoreID");
    // Zero stands for no id, and that includes an id stored as text, since "42" in quotes is not a
    // JSON integer.
    return id.is_number_integer() ? id.get<std::int64_t>() : 0;
}

std::string ZSStoreProductPageURL(const std::string& appID) {
    return storePage(kProductPagePath, appID);
}

std::string ZSStoreReviewPageURL(const std::string& appID) {
    return storePage(kReviewPagePath, appID);
}

bool ZSIsWebPageURL(const std::string& url) {
    const std::string scheme = schemeOf(url);
    return (scheme == "http" || scheme == "https") && ui::isOpenableURL(url);
}

bool ZSIsAllowListedAppURL(const std::string& url) {
    if (!ui::isAppURL(url)) return false;
    const std::string scheme = schemeOf(url);
    // Compared before the portfolio is read, so the mail app's scheme counts even when that list
    // is missing or malformed.
    if (scheme == schemeOf(kZSMailAppURLScheme)) return true;
    const auto config = Bundle::main().propertyList(kPortfolioConfig);
    if (!config || !config->is_object() || !config->contains("portfolio") ||
        !(*config)["portfolio"].is_array())
        return false;
    for (const nlohmann::json& entry : (*config)["portfolio"]) {
        if (!entry.is_object()) continue;
        const auto protocol = entry.find("ProductProtocol");
        if (protocol != entry.end() && protocol->is_string() && ui::isAppURL(protocol->get<std::string>()) &&
            schemeOf(protocol->get<std::string>()) == scheme)
            return true;
    }
    return false;
}

bool ZSIsAppInstalled(const ZorvelPortfolioData& record) {
    // The order matters: the first test guards the dereferences, and the second keeps a web
    // address from counting as an app even where the platform could open it.
    return record.urlScheme && ui::isAppURL(*record.urlScheme) && ui::canOpenURL(*record.urlScheme);
}

// `leave` goes to the OK button and may run after this function has returned, so it must own what
// it uses and not refer to the caller's locals.
void ZSShowLeaveAlert(ZorvelSidebar& sidebar, std::function<void()> leave) {
    PELLAM_UI_CHECK_MAIN("the drawer's leave alert");
    std::string title = ZSLocalizedString("Leave %@?");
    // Only the first placeholder is replaced; a translation without one is shown as it stands.
    if (const auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, sidebar.appName());
    auto alert = BlockAlertView::initWithTitle(
        std::move(title),
        ZSLocalizedString("This action launches a separate app.  To return, double-tap your Home button."),
        BlockButtonItem(ZSLocalizedString("Cancel")),
        {BlockButtonItem(ZSLocalizedString("OK"), std::move(leave))});
    alert->show();
}

void ZSOpenPageOutsideApp(ZorvelSidebar& sidebar, const std::string& url, std::function<void()> beforeOpen) {
    PELLAM_UI_CHECK_MAIN("the drawer's links");
    // Tested before the host is asked, so a refused URL raises no question and never runs
    // `beforeOpen`.
    if (!isWebPage(url)) {
        ZS_LOG_WARN("Refused to open a link that is not a web page");
        return;
    }
    if (host::shouldAlertUserBeforeLaunchingAppWithURL(sidebar.delegate(), sidebar, url)) {
        ZSShowLeaveAlert(sidebar, [url, beforeOpen = std::move(beforeOpen)] { openNow(url, beforeOpen); });
        return;
    }
    openNow(url, beforeOpen);
}

void ZSOpenPortfolioSite(ZorvelSidebar& sidebar, const ZorvelPortfolioData& record, const ZSLaunchLog& log) {
    PELLAM_UI_CHECK_MAIN("the drawer's links");
    // A record without an address becomes an empty string, which has no scheme and is refused
    // below.
    const std::string url = record.urlScheme.value_or("");
    if (!isWebPage(url)) {
        ZS_LOG_WARN("Refused to open the site row {}: its address is not a web page",
                    record.rowName.value_or(""));
        return;
    }
    if (log) log(PortfolioOutcomeBrowser);
    sidebar.loadURLStringInSidebar(url, true, record.requiresSignIn);
}

void ZSOpenPortfolioApp(ZorvelSidebar& sidebar, const ZorvelPortfolioData& record, const ZSLaunchLog& log) {
    PELLAM_UI_CHECK_MAIN("the drawer's links");
    if (ZSIsAppInstalled(record)) {
        const std::string url = *record.urlScheme;
        // Holds copies of the URL and the log, since the alert may run it when the record is gone.
        // The inner lambda can capture by reference because openNow calls it before returning.
        auto launch = [url, log] {
            openNow(url, [&] {
                if (log) log(PortfolioOutcomeApp);
            });
        };
        // Only the maker's own apps may start without the user's word; the
        // host may still want to be asked for those.
        if (!ZSIsAllowListedAppURL(url) ||
            host::shouldAlertUserBeforeLaunchingAppWithURL(sidebar.delegate(), sidebar, url)) {
            ZSShowLeaveAlert(sidebar, std::move(launch));
        } else {
            launch();
        }
        return;
    }
    // The store's own sheet does not exist here: the store's web page.
    if (!record.appID) {
        ZS_LOG_DEBUG("{} is not installed and has no store id", record.rowName.value_or(""));
        return;
    }
    const std::string page = ZSStoreProductPageURL(std::to_string(*record.appID));
    // No page means no host, which storePage has already logged.
    if (page.empty()) return;
    // The outcome is reported from `beforeOpen`, so cancelling the leave alert logs nothing.
    ZSOpenPageOutsideApp(sidebar, page, [log] {
        if (log) log(PortfolioOutcomeAppStore);
    });
}

}  // namespace pellam::sidebar
