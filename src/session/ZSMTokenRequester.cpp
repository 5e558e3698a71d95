/*
 * Gets a sign-in token for a user name and password with one GET request and reads it from a
 * plain-text reply. Empty input is refused at once through the delegate; otherwise the request
 * goes to a connection wrapper, which calls back with a reply or a transport error. In a reply the
 * first line is a status number, and a later line with the source id as prefix carries the token.
 * The helpers in the signin namespace build the request and read the text.
 */
#include "session/ZSMTokenRequester.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/foundation/Encoding.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::session {

namespace signin {

std::string baseURL() {
    return "https://" + net::ServiceHosts::current().signInHost;
}

unsigned long randomValue() {
    // The clock in whole seconds, so two requests within the same second get the same value.
    return static_cast<unsigned long>(std::time(nullptr));
}

std::string bodyText(const std::optional<Bytes>& data) {
    // A reply without a body reads as empty text, which ends as a missing token and not as a
    // special case.
    if (!data) return {};
    return std::string(data->begin(), data->end());
}

long integerValue(const std::string& line) {
    // Leading blanks, an optional sign and digits, as the service's status
    // lines are read everywhere; anything else reads as 0.
    errno = 0;
    char* end = nullptr;
    // Reading stops at the first character that is not a digit: "12 abc" gives 12. An empty line
    // gives 0, the same as a good status, so the caller must also look for a token.
    const long value = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str()) return 0;
    return value;
}

net::HttpRequest makeRequest(std::string url) {
    net::HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.timeout = kSignInRequestTimeout;
    request.useCookieStore = true;
    return request;
}

}  // namespace signin

namespace {

// Gives at least one part, even for empty text, which is why the caller may use front() unchecked.
// "0\r\nx\r\n" splits into "0", "x" and an empty last part. The separator must not be empty, or
// the search would never advance.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        if (at == std::string::npos) break;
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

ZSMTokenRequester::ZSMTokenRequester(std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory,
                                     std::shared_ptr<AuthenticationErrorCreator> errorCreator,
                                     TokenRequesterDelegate* delegate)
    : connectionWrapperFactory_(std::move(connectionWrapperFactory)),
      errorCreator_(std::move(errorCreator)),
      delegate_(delegate) {}

std::string ZSMTokenRequester::tokenPrefix() {
    return std::string(kSignInSourceId) + "=";
}

std::string ZSMTokenRequester::tokenRequestURLWithUserID(const std::string& userID,
                                                         const std::string& password) {
    // Form encoding keeps an "&" or "=" in the name or password from being read as the start of
    // another parameter. The password is part of the result, so this URL must stay out of logs and
    // error texts.
    return signin::baseURL() + "/config/pwtoken_get?src=" + kSignInSourceId + "&login=" + formEncode(userID) +
           "&passwd=" + formEncode(password) + "&.rand=" + std::to_string(signin::randomValue());
}

void ZSMTokenRequester::requestTokenWithUsername(const std::string& username, const std::string& password) {
    // Checked before the password, so with both empty the missing user name is reported. The
    // delegate is called before this method returns.
    if (username.empty()) {
        delegate_->tokenRequesterDidFailWithError(
            *this, errorCreator_->tokenErrorWithCode(kTokenErrorUserIDRequired));
        return;
    }
    if (password.empty()) {
        delegate_->tokenRequesterDidFailWithError(
            *this, errorCreator_->tokenErrorWithCode(kTokenErrorPasswordRequired));
        return;
    }
    // Kept in a member because the reply comes after this method has returned; a further request
    // replaces the wrapper.
    connection_ = connectionWrapperFactory_->createWithConnectionWrapperDelegate(this);
    connection_->executeWithRequest(signin::makeRequest(tokenRequestURLWithUserID(username, password)), {});
}

void ZSMTokenRequester::disposePendingRequest() {
    // Does nothing before the first request, or when that was refused for empty input.
    if (connection_) connection_->disposeCurrentRequest();
}

SessionResult<std::string> ZSMTokenRequester::tokenFromReply(const std::optional<Bytes>& data,
                                                             long httpStatus) const {
    const auto lines = split(signin::bodyText(data), "\r\n");
    const long status = signin::integerValue(lines.front());
    const std::string prefix = tokenPrefix();
    std::string token;
    // No break here, so if several lines have the prefix, the last one counts.
    for (const auto& line : lines)
        if (line.starts_with(prefix)) token = line.substr(prefix.size());
    // Both conditions are needed: a status other than 0 fails even when a token line is present.
    if (status == 0 && !token.empty()) return token;
    // A status of 0 without a token gets the general retrieval error; any other status is passed
    // on as the code. The HTTP status does not decide anything, it only goes along as detail.
    return errorCreator_->tokenErrorWithCode(status != 0 ? status : kTokenErrorRetrievingToken,
                                             {{kHttpStatusCodeKey, httpStatus}});
}

void ZSMTokenRequester::connectionWrapperDidSucceedWithData(ConnectionWrapper&,
                                                            const std::optional<Bytes>& data,
                                                            const net::HttpResponse& response,
                                                            const std::string&) {
    auto token = tokenFromReply(data, response.status);
    if (token) {
        delegate_->tokenRequesterDidSucceedWithToken(*this, *token);
    } else {
        delegate_->tokenRequesterDidFailWithError(*this, token.error());
    }
}

void ZSMTokenRequester::connectionWrapperDidFailWithData(ConnectionWrapper&, const Error& error,
                                                         const std::optional<net::HttpResponse>&,
                                                         const std::string&) {
    // The transport's error goes on as it is: its text names the host, never
    // the URL with its password.
    delegate_->tokenRequesterDidFailWithError(*this, SessionError(error));
}

std::unique_ptr<TokenRequester> ZSMTokenRequesterFactory::createWithTokenRequesterDelegate(
    TokenRequesterDelegate* delegate) {
    return std::make_unique<ZSMTokenRequester>(connectionWrapperFactory_, errorCreator_, delegate);
}

std::string ZPLoginFormatter::formatUserName(const std::string& userName) {
    std::string out;
    // Blanks are dropped everywhere, not just at the ends: " jo hn " becomes "john". The unsigned
    // type matters, because isspace is undefined for the negative values a plain char can have.
    for (unsigned char c : userName)
        if (!std::isspace(c)) out.push_back(static_cast<char>(c));
    return out;
}

}  // namespace pellam::session
