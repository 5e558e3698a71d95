// The end-of-life check: lets the maker retire the application, or force an
// update, without a new release. A small text file on the maker's storage
// service, named after the application's identifier, says either "EOL" (the
// application is discontinued) or a number the installed build is compared
// with. When it fires, a blocking alert's only button opens a web page and
// ends the process.
//
// The answer is trusted only when it is a 200 reply over verified HTTPS, with
// no redirect, whose text (trimmed of white space and line ends) is exactly
// "EOL" or only digits. Anything else (an error page, a captive portal's
// HTML, a proxy's redirect) is no answer: retiring the application for good
// on the word of such a page would be wrong. "EOL" is remembered in a marker
// file in the application's data folder, which outlives reboots and belongs
// to this user alone.
//
// The check runs on the main queue; only the fetches run on a global queue,
// and their results come back on the main queue.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/AlertView.h"

namespace pellam::app {

inline constexpr const char* kKillSwitchEOLText = "EOL";
inline constexpr const char* kKillSwitchMarkerFileName = "EOL.txt";
// "/larchen/larchen/" + identifier + this: the flag file.
inline constexpr const char* kKillSwitchFlagPathPrefix = "/larchen/larchen/";
inline constexpr const char* kKillSwitchFlagPathSuffix = "_2012_EOL.txt";
// "/larchen/larchen/ItunesNumber/" + identifier + ".txt": the store number.
inline constexpr const char* kKillSwitchStoreNumberPathPrefix = "/larchen/larchen/ItunesNumber/";
inline constexpr const char* kKillSwitchStoreNumberPathSuffix = ".txt";
inline constexpr const char* kKillSwitchNoStoreNumber = "000000000";
// The pages the alerts' buttons open.
inline constexpr const char* kKillSwitchMobileAppsHost = "mobile.zorvel.com";
inline constexpr const char* kKillSwitchStoreWebHost = "apps.apple.com";

inline constexpr const char* kKillSwitchEOLAlertTitle = "Important Update";
inline constexpr const char* kKillSwitchEOLAlertMessageStart = "Thanks for using ";
inline constexpr const char* kKillSwitchEOLAlertMessageEnd =
    ". This app has been discontinued, but check out our other Zorvel! apps.";
inline constexpr const char* kKillSwitchEOLAlertButton = "View Now";
inline constexpr const char* kKillSwitchUpdateAlertTitle = "Force Update";
inline constexpr const char* kKillSwitchUpdateAlertMessage = "You must update to this new version now.";
inline constexpr const char* kKillSwitchUpdateAlertButton = "Update Now";

class KillSwitch : public ui::AlertViewDelegate {
  public:
    static KillSwitch& sharedManager();

    // Queues doCheckForEOL on the main queue and returns.
    static void CheckForEOL();
    // Main queue: the discontinued alert when the marker exists, else the
    // flag is fetched.
    static void doCheckForEOL();
    // isEOL = whether the marker exists.
    static void CheckForFile();
    // Fetches the flag on a global queue and hands the answer to didFetchEOL
    // on the main queue.
    static void fetchEOLFromQuenby();
    // Main queue. "EOL": the marker is written and the discontinued alert
    // shows. Digits: the forced-update alert shows when the build's value
    // is lower. No answer: nothing.
    static void didFetchEOL(const std::optional<std::string>& text);
    // Writes the marker; false (logged) when it cannot.
    static bool createMarkerFile();
    static void ShowEOLAlert();
    static void ShowUpdateAlert();

    // Both alerts' button: opens the page and ends the process.
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    static bool isEOL();
    static const std::shared_ptr<ui::AlertView>& EOLAlertView();
    static const std::shared_ptr<ui::AlertView>& UpdateAlertView();

    // ---- the pieces -----------------------------------------------------------
    // The marker: in the application's data folder.
    static std::filesystem::path markerFilePath();
    // The storage service's flag file and store-number file, over HTTPS.
    static std::string flagURL();
    static std::string storeNumberURL();
    // GETs the file; its trimmed text when the reply is one to act on (see
    // above), else nothing. Blocks: never on the main thread.
    static std::optional<std::string> fetchFlagText(const std::string& url);
    // The flag's answer: "EOL" or digits, or nothing.
    static std::optional<std::string> fetchEOLText() { return fetchFlagText(flagURL()); }
    // The store number when there is one (digits, not all zero).
    static std::optional<std::string> fetchStoreNumber();
    // The leading integer of a text: white space skipped, an optional sign,
    // the decimal digits that follow; 0 without any (saturates when too big).
    static long long integerValue(std::string_view text);

    // The build's value ("KillswitchString" of the bundle's Info
    // configuration). Replaceable for the process, which is how tests try
    // other builds; nothing stands for a build without the key.
    static std::optional<std::string> buildValue();
    static void setBuildValue(std::optional<std::string> value);
    static void useBundledBuildValue();
    // The application's name as the user sees it.
    static std::string displayName();

    // The mobile-apps page for the user's locale, and the store's product
    // page for a store number.
    static std::string mobileAppsPageURL();
    static std::string storePageURL(const std::string& storeNumber);

  private:
    KillSwitch() = default;
    static std::shared_ptr<KillSwitch> sharedPointer();

    bool isEOL_ = false;
    std::shared_ptr<ui::AlertView> eolAlertView_;
    std::shared_ptr<ui::AlertView> updateAlertView_;
};

}  // namespace pellam::app
