// The record of the signed-in user: the user id, the Q and T session cookies,
// the crumb, the token the cookies are refreshed from, and the further
// cookies the sign-in reply carried. Its text form is what the keychain item
// holds.
//
// Everything but the user id is a secret: description() shows only whether
// each one is set, and the record is never written to a log line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Types.h"

namespace pellam::session {

inline constexpr const char* kZSMAccountInfoErrorDomain = "kZSMAccountInfoErrorDomain";

// Error codes of the text form.
inline constexpr long kZSMAccountInfoErrorNotAnObject = 0;  // reading: parses, but not a JSON object
inline constexpr long kZSMAccountInfoErrorInvalidJSON = 1;  // writing: the values make no valid JSON
inline constexpr long kZSMAccountInfoErrorMissingKey = 2;   // reading: one of the five keys is missing
inline constexpr long kZSMAccountInfoErrorEmpty = 3;        // reading: empty or absent text

// A text that is not JSON at all. The message gives the byte offset only:
// the text around it may be a secret.
inline constexpr const char* kJSONReadingErrorDomain = "pellam.json";
inline constexpr long kJSONReadingErrorCode = 3840;

class ZSMAccountInfo {
  public:
    using Cookies = std::map<std::string, std::string>;

    const std::string& userID() const { return userID_; }
    const std::string& qCookie() const { return qCookie_; }
    const std::string& tCookie() const { return tCookie_; }
    const std::string& crumb() const { return crumb_; }
    const std::string& token() const { return token_; }
    // "B", "F", "PH", "AO" and "SSL", as far as the sign-in reply carried them.
    const Cookies& exemptionCookies() const { return exemptionCookies_; }

    void setUserID(std::string v) { userID_ = std::move(v); }
    void setQCookie(std::string v) { qCookie_ = std::move(v); }
    void setTCookie(std::string v) { tCookie_ = std::move(v); }
    void setCrumb(std::string v) { crumb_ = std::move(v); }
    void setToken(std::string v) { token_ = std::move(v); }
    void setExemptionCookies(Cookies v) { exemptionCookies_ = std::move(v); }

    // The text form: a pretty-printed JSON object with "userID", "qCookie",
    // "tCookie", "crumb" and "token". The exemption cookies are not part of it.
    Result<std::string> jsonString() const;
    static Result<ZSMAccountInfo> accountInfoWithJSONString(std::optional<std::string_view> text);

    ZSMAccountInfo deepCopy() const { return *this; }
    ZSMAccountInfo deepCopyWithoutToken() const;

    // For diagnostics: the user id, and for every secret only whether it is set.
    std::string description() const;

    bool operator==(const ZSMAccountInfo&) const = default;

  private:
    std::string userID_;
    std::string qCookie_;
    std::string tCookie_;
    std::string crumb_;
    std::string token_;
    Cookies exemptionCookies_;
};

}  // namespace pellam::session
