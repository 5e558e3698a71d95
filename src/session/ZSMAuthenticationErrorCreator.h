// The errors the session reports for what it detects itself: token errors
// (empty input, replies without a status 0 and a token or both cookies, and
// the sign-in service's own status numbers) and authentication errors. Each
// carries a fixed English message; the sign-in screen picks its alert texts
// by domain and code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/foundation/Types.h"

namespace pellam::session {

// The identifier of the application followed by the domain's own name.
std::string tokenErrorDomain();
std::string authenticationErrorDomain();

// Token error codes the client raises itself; every other code of the token
// domain is a status number of the sign-in service.
inline constexpr long kTokenErrorRetrievingToken = -10002;          // status 0, no token line
inline constexpr long kTokenErrorAuthenticatingWithToken = -10001;  // status 0, no Q or no T
inline constexpr long kTokenErrorUserIDRequired = 2000;             // empty user name
inline constexpr long kTokenErrorPasswordRequired = 2001;           // empty password

// The key of the HTTP status of the reply in an error's user info.
inline constexpr const char* kHttpStatusCodeKey = "httpStatusCode";

// An error of the session: domain, code and message like every error, plus
// the entries the requesters add ("httpStatusCode") and, for authentication
// errors made with one, the error underneath. Transport errors come through
// with an empty user info.
struct SessionError {
    std::string domain;
    long code = 0;
    std::string description;
    nlohmann::json userInfo = nlohmann::json::object();
    std::optional<Error> underlyingError;

    SessionError() = default;
    SessionError(const Error& error)  // NOLINT: a plain error is a session error without extras
        : domain(error.domain), code(error.code), description(error.description) {}

    Error toError() const { return Error{domain, code, description}; }
    std::optional<long> httpStatusCode() const;
};

// A value or a session error.
template <typename T>
using SessionResult = Result<T, SessionError>;

class AuthenticationErrorCreator {
  public:
    virtual ~AuthenticationErrorCreator() = default;

    virtual SessionError tokenErrorWithCode(long code, const nlohmann::json& userInfo = nullptr) const = 0;
    virtual SessionError authenticationErrorWithCode(
        long code, std::optional<Error> underlyingError = std::nullopt) const = 0;
};

class ZSMAuthenticationErrorCreator : public AuthenticationErrorCreator {
  public:
    SessionError tokenErrorWithCode(long code, const nlohmann::json& userInfo = nullptr) const override;
    SessionError authenticationErrorWithCode(
        long code, std::optional<Error> underlyingError = std::nullopt) const override;

    // The common builder: copies the user info (an object, or nothing) and
    // adds the description and the underlying error.
    static SessionError errorWithDomain(std::string domain, long code, std::string localizedDescription,
                                        std::optional<Error> underlyingError, const nlohmann::json& userInfo);

    // The messages, looked up in the application's string table with the
    // English text as key, so an untranslated message shows the English text.
    static std::string localizedDescriptionForTokenErrorCode(long code);
    static std::string localizedDescriptionForAuthenticationErrorCode(long code);
};

}  // namespace pellam::session
