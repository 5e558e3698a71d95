#include "session/ZSMCookieCrumbRequester.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/foundation/Encoding.h"
#include "session/ZSMTokenRequester.h"

namespace pellam::session {

namespace {

// The text after the line's first "=" up to its first ";".
std::string cookieValue(const std::string& line) {
    const auto start = line.find('=') + 1;
    const auto end = line.find(';', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

ZSMCookieCrumbRequester::ZSMCookieCrumbRequester(
    std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory,
    std::shared_ptr<AuthenticationErrorCreator> errorCreator, CookieCrumbRequesterDelegate* delegate)
    : connectionWrapperFactory_(std::move(connectionWrapperFactory)),
      errorCreator_(std::move(errorCreator)),
      delegate_(delegate) {}

std::string ZSMCookieCrumbRequester::tokenAuthenticationURLForToken(const std::string& token) {
    return signin::baseURL() + "/config/pwtoken_login?src=" + kSignInSourceId +
           "&token=" + formEncode(token) + "&.rand=" + std::to_string(signin::randomValue());
}

net::HttpRequest ZSMCookieCrumbRequester::tokenAuthenticationURLRequestForToken(const std::string& token) {
    return signin::makeRequest(tokenAuthenticationURLForToken(token));
}

SessionError ZSMCookieCrumbRequester::missingTokenError() const {
    // Without a token there is nothing to ask for; saying so keeps callers
    // from taking the silence for fresh cookies.
    return errorCreator_->authenticationErrorWithCode(0);
}

void ZSMCookieCrumbRequester::asynchronouslyRequestCookieCrumbWithToken(const std::string& token) {
    if (token.empty()) {
        if (delegate_) delegate_->cookieCrumbRequesterDidFailWithError(*this, missingTokenError());
        return;
    }
    connection_ = connectionWrapperFactory_->createWithConnectionWrapperDelegate(this);
    connection_->executeWithRequest(tokenAuthenticationURLRequestForToken(token), token);
}

SessionResult<ZSMAccountInfo> ZSMCookieCrumbRequester::sychronouslyRequestCookieCrumbWithToken(
    const std::string& token) {
    if (token.empty()) return missingTokenError();
    auto response =
        connectionWrapperFactory_->httpClient().send(tokenAuthenticationURLRequestForToken(token));
    if (!response) return SessionError(response.error());
    std::optional<Bytes> data;
    if (!response->body.empty()) data = response->body;
    return accountInfoFromURLResponse(*response, data, token);
}

void ZSMCookieCrumbRequester::disposePendingRequest() {
    if (connection_) connection_->disposeCurrentRequest();
}

SessionResult<ZSMAccountInfo> ZSMCookieCrumbRequester::accountInfoFromURLResponse(
    const net::HttpResponse& response, const std::optional<Bytes>& data, const std::string& token) const {
    std::string text = signin::bodyText(data);
    // Each Set-Cookie header on lines of its own: read folded into one value,
    // "Q=v, T=w" would give Q the value "v," whenever Q came without
    // attributes. The cookies start on a line of their own even when the
    // body does not end with a line break; otherwise the first one would be
    // glued to the body's last line and lost.
    for (auto setCookie : response.headerValues("Set-Cookie")) {
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
        std::replace(setCookie.begin(), setCookie.end(), ' ', '\n');
        text += setCookie;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find('\n', start);
        lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    const long status = signin::integerValue(lines.front());

    std::string crumb, q, t;
    ZSMAccountInfo::Cookies exemptions;
    for (const auto& line : lines) {
        if (line.starts_with("crumb=")) {
            crumb = line.substr(6);
        } else if (line.starts_with("Q=")) {
            q = cookieValue(line);
        } else if (line.starts_with("T=")) {
            t = cookieValue(line);
        } else {
            for (const char* name : kZSMExemptionCookieNames)
                if (line.starts_with(std::string(name) + "=")) exemptions[name] = cookieValue(line);
        }
    }
    if (status != 0 || q.empty() || t.empty())
        return errorCreator_->tokenErrorWithCode(status != 0 ? status : kTokenErrorAuthenticatingWithToken,
                                                 {{kHttpStatusCodeKey, response.status}});
    ZSMAccountInfo account;
    // A reply without a crumb line still signs in: the crumb is then empty,
    // which the stored record keeps as such.
    account.setCrumb(std::move(crumb));
    account.setQCookie(std::move(q));
    account.setTCookie(std::move(t));
    account.setToken(token);
    account.setExemptionCookies(std::move(exemptions));
    return account;
}

void ZSMCookieCrumbRequester::connectionWrapperDidSucceedWithData(ConnectionWrapper&,
                                                                  const std::optional<Bytes>& data,
                                                                  const net::HttpResponse& response,
                                                                  const std::string& callbackData) {
    if (!delegate_) return;
    auto account = accountInfoFromURLResponse(response, data, callbackData);
    if (account) {
        delegate_->cookieCrumbRequesterDidSucceedWithAccountInfo(*this, *account);
    } else {
        delegate_->cookieCrumbRequesterDidFailWithError(*this, account.error());
    }
}

void ZSMCookieCrumbRequester::connectionWrapperDidFailWithData(ConnectionWrapper&, const Error& error,
                                                               const std::optional<net::HttpResponse>&,
                                                               const std::string&) {
    if (delegate_) delegate_->cookieCrumbRequesterDidFailWithError(*this, SessionError(error));
}

std::unique_ptr<CookieCrumbRequester> ZSMCookieCrumbRequesterFactory::createWithCookieCrumbRequesterDelegate(
    CookieCrumbRequesterDelegate* delegate) {
    return std::make_unique<ZSMCookieCrumbRequester>(connectionWrapperFactory_, errorCreator_, delegate);
}

}  // namespace pellam::session
