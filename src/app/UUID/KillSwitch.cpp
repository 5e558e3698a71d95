/*
 * Decides at start-up whether the application may go on, by a marker file on disk or, failing
 * that, a short text fetched from the storage service. CheckForEOL starts the chain on the main
 * queue; the fetch blocks a global queue and its answer returns to the main queue, where it ends
 * in one of two alerts or in nothing. The shared object keeps the end-of-life flag and the last
 * alert of each kind, so a button press can be matched to its alert. That state has no lock and
 * relies on main-queue use, while the replaceable build value has a mutex of its own.
 */
#include "app/UUID/KillSwitch.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <mutex>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {

constexpr const char* kInfoConfigName = "Info";
constexpr const char* kKillswitchStringKey = "KillswitchString";
constexpr std::chrono::milliseconds kFetchTimeout{30'000};

std::mutex buildValueMutex;
// Outer empty: no replacement, read the bundle. Outer set with inner empty: a replacement that
// stands for a build without a value.
std::optional<std::optional<std::string>> replacedBuildValue;  // guarded by buildValueMutex

// The result is a view into the caller's text, which must outlive it. Text that is all blank gives
// an empty view.
std::string_view trimmed(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes, hence the cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The empty test is needed because all_of is true for an empty range. Signs and points fail too:
// "42" passes, "-42" and "4.2" do not.
bool onlyDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value of another type counts as absent: the string "12" is returned, the number 12 is not.
std::optional<std::string> infoValue(const char* key) {
    auto info = Bundle::main().propertyList(kInfoConfigName);
    if (!info || !info->is_object()) return std::nullopt;
    auto it = info->find(key);
    if (it == info->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// "en-GB" as the locale's identifier "en_GB" and its country "gb"; without
// a region the country is "us", and without a language the locale is "en".
std::pair<std::string, std::string> localeAndCountry() {
    std::string language = Bundle::preferredLanguage().value_or("en");
    std::replace(language.begin(), language.end(), '-', '_');
    const auto cut = language.find('_');
    std::string country = cut == std::string::npos ? "us" : language.substr(cut + 1);
    std::transform(country.begin(), country.end(), country.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {language, country};
}

std::string storageBaseURL() {
    return "https://" + net::ServiceHosts::current().storageServiceHost;
}

}  // namespace

// Plain new, because make_shared cannot reach the private constructor. The function-local static
// is initialised once even if several threads make the first call.
std::shared_ptr<KillSwitch> KillSwitch::sharedPointer() {
    // Never destroyed: the alerts hold it weakly as their delegate and may
    // answer at any time.
    static auto* manager = new std::shared_ptr<KillSwitch>(new KillSwitch());
    return *manager;
}

KillSwitch& KillSwitch::sharedManager() {
    return *sharedPointer();
}

bool KillSwitch::isEOL() {
    return sharedManager().isEOL_;
}

// Null until ShowEOLAlert has run. The reference is to the member itself, so a later alert shows
// through it.
const std::shared_ptr<ui::AlertView>& KillSwitch::EOLAlertView() {
    return sharedManager().eolAlertView_;
}

const std::shared_ptr<ui::AlertView>& KillSwitch::UpdateAlertView() {
    return sharedManager().updateAlertView_;
}

void KillSwitch::CheckForEOL() {
    dispatch::Queue::main()->async([] { doCheckForEOL(); });
}

void KillSwitch::doCheckForEOL() {
    PELLAM_UI_CHECK_MAIN("the end-of-life check");
    // Must come before isEOL, which merely returns the flag this call refreshes.
    CheckForFile();
    if (isEOL())
        ShowEOLAlert();
    else
        fetchEOLFromQuenby();
}

void KillSwitch::CheckForFile() {
    std::error_code error;
    // With an error_code, exists reports a failure as false instead of throwing, so an unreadable
    // folder leads to the fetch.
    sharedManager().isEOL_ = std::filesystem::exists(markerFilePath(), error);
}

void KillSwitch::fetchEOLFromQuenby() {
    dispatch::Queue::global()->async([url = flagURL()] {
        auto text = fetchFlagText(url);
        dispatch::Queue::main()->async([text = std::move(text)] { didFetchEOL(text); });
    });
}

void KillSwitch::didFetchEOL(const std::optional<std::string>& text) {
    PELLAM_UI_CHECK_MAIN("the end-of-life answer");
    if (!text) return;
    if (*text == kKillSwitchEOLText) {
        // Set before the marker is written, so isEOL holds for this run even if the write fails.
        sharedManager().isEOL_ = true;
        if (!createMarkerFile()) LOG_ERROR("Failed to create the txt file");
        ShowEOLAlert();
        return;
    }
    const auto build = buildValue();
    // A build without a value is exempt. Without this test it would count as 0 and be asked to
    // update for any flag above 0.
    if (!build || build->empty()) return;
    // Compared as numbers, so build "9" is lower than flag "10" although it sorts after it as
    // text. Equal values show nothing.
    if (integerValue(*build) < integerValue(*text)) ShowUpdateAlert();
}

bool KillSwitch::createMarkerFile() {
    const auto path = markerFilePath();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kKillSwitchEOLText;
    // Closing flushes the buffer, so a write that fails late, as on a full disk, is seen by the
    // test below. A failed open also ends in false.
    out.close();
    return static_cast<bool>(out);
}

void KillSwitch::ShowEOLAlert() {
    auto alert = std::make_shared<ui::AlertView>(
        kKillSwitchEOLAlertTitle,
        std::string(kKillSwitchEOLAlertMessageStart) + displayName() + kKillSwitchEOLAlertMessageEnd,
        sharedPointer(), std::nullopt, std::vector<std::string>{kKillSwitchEOLAlertButton});
    // Stored before it is shown, because clickedButtonAtIndex recognises the alert by its address.
    sharedManager().eolAlertView_ = alert;
    alert->show();
}

void KillSwitch::ShowUpdateAlert() {
    auto alert = std::make_shared<ui::AlertView>(kKillSwitchUpdateAlertTitle, kKillSwitchUpdateAlertMessage,
                                                 sharedPointer(), std::nullopt,
                                                 std::vector<std::string>{kKillSwitchUpdateAlertButton});
    sharedManager().updateAlertView_ = alert;
    alert->show();
}

void KillSwitch::clickedButtonAtIndex(ui::AlertView& alert, int /*buttonIndex*/) {
    auto& application = ui::Application::sharedApplication();
    if (&alert == eolAlertView_.get()) {
        application.openURL(mobileAppsPageURL());
        application.requestExit(0);
    } else if (&alert == updateAlertView_.get()) {
        // The store number is fetched off the main thread: the alert stays
        // up meanwhile, and the process ends once the page is open.
        dispatch::Queue::global()->async([] {
            auto number = fetchStoreNumber();
            dispatch::Queue::main()->async([number = std::move(number)] {
                auto& app = ui::Application::sharedApplication();
                // Without a usable store number the general page opens instead, so the button
                // still leads somewhere before the exit.
                app.openURL(number ? storePageURL(*number) : mobileAppsPageURL());
                app.requestExit(0);
            });
        });
    }
}

std::filesystem::path KillSwitch::markerFilePath() {
    return AppHome::root() / kKillSwitchMarkerFileName;
}

std::string KillSwitch::flagURL() {
    return storageBaseURL() + kKillSwitchFlagPathPrefix + Bundle::identifier() + kKillSwitchFlagPathSuffix;
}

std::string KillSwitch::storeNumberURL() {
    return storageBaseURL() + kKillSwitchStoreNumberPathPrefix + Bundle::identifier() +
           kKillSwitchStoreNumberPathSuffix;
}

std::optional<std::string> KillSwitch::fetchFlagText(const std::string& url) {
    const auto hosts = net::ServiceHosts::current();
    net::HttpClientOptions options;
    options.extraCAFile = hosts.extraCAFile;
    options.resolve = hosts.resolve;
    options.connectTo = hosts.connectTo;
    options.timeoutCap = hosts.requestTimeoutCap;
    // A redirect is not the file: whoever sends one (a portal, a proxy) is
    // not the storage service.
    options.maxRedirects = 0;
    net::HttpRequest request;
    request.url = url;
    request.timeout = kFetchTimeout;
    request.useCookieStore = false;
    auto response = net::HttpClient(options).send(request);
    if (!response) {
        LOG_INFO("End-of-life check: no answer: {}", response.error().description);
        return std::nullopt;
    }
    // The scheme is checked on the URL the response reports, not on the one requested.
    if (response->status != 200 || response->url.rfind("https://", 0) != 0) {
        LOG_INFO("End-of-life check: no answer: HTTP status {}", response->status);
        return std::nullopt;
    }
    // Kept in a named variable because text is a view into it; the return below copies the text
    // out before body goes.
    const std::string body = response->bodyText();
    const std::string_view text = trimmed(body);
    if (text != kKillSwitchEOLText && !onlyDigits(text)) {
        LOG_INFO("End-of-life check: no answer: the reply is neither \"EOL\" nor a number");
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> KillSwitch::fetchStoreNumber() {
    auto text = fetchFlagText(storeNumberURL());
    // fetchFlagText also lets "EOL" through, so the digits are checked again here.
    if (!text || !onlyDigits(*text) || *text == kKillSwitchNoStoreNumber) return std::nullopt;
    return text;
}

long long KillSwitch::integerValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives LLONG_MAX exactly, while an 8 saturates.
        if (value > (LLONG_MAX - digit) / 10) return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<std::string> KillSwitch::buildValue() {
    {
        // The lock's scope ends before the bundle is read, so that read does not hold up
        // setBuildValue.
        std::lock_guard lock(buildValueMutex);
        if (replacedBuildValue) return *replacedBuildValue;
    }
    return infoValue(kKillswitchStringKey);
}

void KillSwitch::setBuildValue(std::optional<std::string> value) {
    std::lock_guard lock(buildValueMutex);
    // emplace fills the outer optional even when value is empty, so buildValue then returns
    // nothing rather than the bundle's value.
    replacedBuildValue.emplace(std::move(value));
}

void KillSwitch::useBundledBuildValue() {
    std::lock_guard lock(buildValueMutex);
    replacedBuildValue.reset();
}

std::string KillSwitch::displayName() {
    return Bundle::displayName();
}

std::string KillSwitch::mobileAppsPageURL() {
    return std::string("https://") + kKillSwitchMobileAppsHost +
           "/mobileapps/?intl=" + localeAndCountry().first;
}

std::string KillSwitch::storePageURL(const std::string& storeNumber) {
    // The lower-case country is the first path segment: language "en-GB" and number "123456789"
    // give "/gb/app/id123456789".
    return std::string("https://") + kKillSwitchStoreWebHost + "/" + localeAndCountry().second + "/app/id" +
           storeNumber + "?ls=1&mt=8#";
}

}  // namespace pellam::app
