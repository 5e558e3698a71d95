/*
 * Builds the session's errors from a code: a token or authentication entry point picks the domain
 * and looks up the message, and one shared builder fills in the SessionError. The English message
 * doubles as the key into the application's string table, so code maps to English text first and
 * to the shown text second. No state is kept between calls. The HTTP status a requester puts into
 * the user info is read back through httpStatusCode().
 */
#include "session/ZSMAuthenticationErrorCreator.h"

#include "platform/foundation/Bundle.h"

namespace pellam::session {

namespace {

// The returned text is also the lookup key, so rewording a message here detaches it from its
// translations. Several statuses share one text: 1212 and 1235 both give "Invalid user ID or
// password", and only the code still tells them apart.
const char* englishTokenMessage(long code) {
    switch (code) {
        case kTokenErrorRetrievingToken:
            return "Error retrieving token";
        case kTokenErrorAuthenticatingWithToken:
            return "Error authenticating with token";
        case 200:
        case 1213:
        case 1214:
        case 1218:
            return "Authentication unavailable";
        case 1212:
        case 1235:
            return "Invalid user ID or password";
        case 1221:
            return "Unsupported Zorvel! ID";
        case 1236:
            return "Authentication system is unavailable";
        case 1238:
            return "Account cannot be registered to an underage user";
        case kTokenErrorUserIDRequired:
            return "Zorvel! ID is required";
        case kTokenErrorPasswordRequired:
            return "Password is required";
        default:  // 100 and every status not listed
            return "Authentication error";
    }
}

}  // namespace

std::string tokenErrorDomain() {
    return Bundle::identifier() + ".ios.SessionManager.TokenErrorDomain";
}

std::string authenticationErrorDomain() {
    return Bundle::identifier() + ".ios.SessionManager.AuthenticationErrorDomain";
}

// None when the entry is absent or is not an integer: 401 is returned, the string "401" is not.
std::optional<long> SessionError::httpStatusCode() const {
    const auto it = userInfo.find(kHttpStatusCodeKey);
    if (it == userInfo.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long>();
}

SessionError ZSMAuthenticationErrorCreator::tokenErrorWithCode(long code,
                                                               const nlohmann::json& userInfo) const {
    return errorWithDomain(tokenErrorDomain(), code, localizedDescriptionForTokenErrorCode(code),
                           std::nullopt, userInfo);
}

// The null user info leaves the error with an empty object, so httpStatusCode() finds nothing in
// it.
SessionError ZSMAuthenticationErrorCreator::authenticationErrorWithCode(
    long code, std::optional<Error> underlyingError) const {
    return errorWithDomain(authenticationErrorDomain(), code,
                           localizedDescriptionForAuthenticationErrorCode(code), std::move(underlyingError),
                           nullptr);
}

SessionError ZSMAuthenticationErrorCreator::errorWithDomain(std::string domain, long code,
                                                            std::string localizedDescription,
                                                            std::optional<Error> underlyingError,
                                                            const nlohmann::json& userInfo) {
    SessionError error;
    error.domain = std::move(domain);
    error.code = code;
    error.description = std::move(localizedDescription);
    // Null, the default argument of tokenErrorWithCode, is not an object; skipping it keeps
    // userInfo the empty object it starts as.
    if (userInfo.is_object()) error.userInfo = userInfo;
    error.underlyingError = std::move(underlyingError);
    return error;
}

std::string ZSMAuthenticationErrorCreator::localizedDescriptionForTokenErrorCode(long code) {
    return Bundle::main().localizedString(englishTokenMessage(code));
}

std::string ZSMAuthenticationErrorCreator::localizedDescriptionForAuthenticationErrorCode(long code) {
    // Code 0 is what the cookie requester raises for an empty token.
    return Bundle::main().localizedString(code == 0 ? "Username and password are required, please try again."
                                                    : "Authentication error");
}

}  // namespace pellam::session
