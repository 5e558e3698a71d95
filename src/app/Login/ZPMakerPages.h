// The maker's web pages around sign-in: the unlock (captcha) page and the
// password-recovery page the app shows, and the two pages they end on when
// the user is done: the mobile portal page (unlocked) and the home page
// (password mail sent). Also the maker's cookie domain, whose cookies the
// unlock page must start without.
//
// The shipped values: page addresses from the string table, the portal and
// home pages as build constants, the cookie domain of the service hosts.
// Tests and the local run put the pages on the loopback test service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam::app {

inline constexpr const char* kZPWebCaptchaURLKey = "kZPWebCaptchaURL";
inline constexpr const char* kForgotPasswordURLKey = "kForgotPasswordURL";
inline constexpr const char* kZPMobilePortalURL = "https://m.zorvel.com/";
inline constexpr const char* kZPHomePageURL = "https://www.zorvel.com/";

struct ZPMakerPages {
    std::string captchaURL;         // carries a query already: the app appends "&iosapp=1"
    std::string forgotPasswordURL;  // the password-recovery page
    std::string mobilePortalURL;    // where a solved unlock page goes
    std::string homePageURL;        // where the recovery page goes when done
    std::string cookieDomain;       // begins with "."

    // The shipped values.
    static ZPMakerPages shipped();
    // The shipped values unless overridden.
    static ZPMakerPages current();
    // Puts the pages elsewhere (none: back to the shipped values).
    static void setOverride(std::optional<ZPMakerPages> pages);
};

// Whether `url` is the page `page` names or one below it: the same scheme
// (https only), the same host exactly (letter case aside), the same port,
// and a path that continues the page's path at a "/" boundary. A text
// prefix is not enough: "https://m.zorvel.com.evil.net/" begins with the
// portal's address and is someone else's host.
bool ZPURLIsOnPage(std::string_view url, std::string_view page);

}  // namespace pellam::app
