#include "session/ZSMAccountInfo.h"

#include <nlohmann/json.hpp>

namespace pellam::session {

namespace {

constexpr const char* kUserIDKey = "userID";
constexpr const char* kQCookieKey = "qCookie";
constexpr const char* kTCookieKey = "tCookie";
constexpr const char* kCrumbKey = "crumb";
constexpr const char* kTokenKey = "token";

Error accountInfoError(long code) {
    return Error{kZSMAccountInfoErrorDomain, code, {}};
}

std::string secretState(const std::string& value) {
    return value.empty() ? "(empty)" : "(set)";
}

}  // namespace

Result<std::string> ZSMAccountInfo::jsonString() const {
    const nlohmann::json object = {{kUserIDKey, userID_},
                                   {kQCookieKey, qCookie_},
                                   {kTCookieKey, tCookie_},
                                   {kCrumbKey, crumb_},
                                   {kTokenKey, token_}};
    try {
        return object.dump(2);
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        return accountInfoError(kZSMAccountInfoErrorInvalidJSON);
    }
}

Result<ZSMAccountInfo> ZSMAccountInfo::accountInfoWithJSONString(std::optional<std::string_view> text) {
    if (!text || text->empty()) return accountInfoError(kZSMAccountInfoErrorEmpty);
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::parse_error& e) {
        // The library's own message quotes the text it read, which holds the
        // cookies and the token: only the position goes into the error.
        return Error{kJSONReadingErrorDomain, kJSONReadingErrorCode,
                     "The account text is not valid JSON (at byte " + std::to_string(e.byte) + ")"};
    } catch (const nlohmann::json::exception&) {
        // A number too big for a double: refused by the reader with an error
        // of another kind, but the text is just as unreadable.
        return Error{kJSONReadingErrorDomain, kJSONReadingErrorCode, "The account text is not valid JSON"};
    }
    if (!object.is_object()) return accountInfoError(kZSMAccountInfoErrorNotAnObject);
    ZSMAccountInfo info;
    const std::pair<const char*, std::string ZSMAccountInfo::*> fields[] = {
        {kUserIDKey, &ZSMAccountInfo::userID_},
        {kQCookieKey, &ZSMAccountInfo::qCookie_},
        {kTCookieKey, &ZSMAccountInfo::tCookie_},
        {kCrumbKey, &ZSMAccountInfo::crumb_},
        {kTokenKey, &ZSMAccountInfo::token_}};
    for (const auto& [key, member] : fields) {
        const auto it = object.find(key);
        // A value of another kind is as unusable as a missing one.
        if (it == object.end() || !it->is_string()) return accountInfoError(kZSMAccountInfoErrorMissingKey);
        info.*member = it->get<std::string>();
    }
    return info;
}

ZSMAccountInfo ZSMAccountInfo::deepCopyWithoutToken() const {
    ZSMAccountInfo copy = *this;
    copy.token_.clear();
    return copy;
}

std::string ZSMAccountInfo::description() const {
    std::string names;
    for (const auto& [name, value] : exemptionCookies_) names += (names.empty() ? "" : ", ") + name;
    return "\nuserid:" + userID_ + "\nqCookie:" + secretState(qCookie_) +
           "\ntCookie:" + secretState(tCookie_) + "\ncrumb:" + secretState(crumb_) +
           "\ntoken:" + secretState(token_) + "\nexemptionCookies\n{" + names + "}";
}

}  // namespace pellam::session
