// The second sign-in request: a token for the Q and T session cookies, the
// crumb and the further cookies. Sent asynchronously while signing in and
// synchronously to refresh the cookies.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "session/ZSMAccountInfo.h"
#include "session/ZSMAuthenticationErrorCreator.h"
#include "session/ZSMConnectionWrapper.h"

namespace pellam::session {

// The cookies besides Q and T that the cookie reply may set for the session.
inline constexpr std::array<const char*, 5> kZSMExemptionCookieNames = {"B", "F", "PH", "AO", "SSL"};

class CookieCrumbRequester;

class CookieCrumbRequesterDelegate {
  public:
    virtual ~CookieCrumbRequesterDelegate() = default;
    virtual void cookieCrumbRequesterDidSucceedWithAccountInfo(CookieCrumbRequester& requester,
                                                               const ZSMAccountInfo& account) = 0;
    virtual void cookieCrumbRequesterDidFailWithError(CookieCrumbRequester& requester,
                                                      const SessionError& error) = 0;
};

class CookieCrumbRequester {
  public:
    virtual ~CookieCrumbRequester() = default;
    // Answers later through the delegate (at once for an empty token).
    virtual void asynchronouslyRequestCookieCrumbWithToken(const std::string& token) = 0;
    // Blocks the calling thread; the account has no user id (the caller sets it).
    virtual SessionResult<ZSMAccountInfo> sychronouslyRequestCookieCrumbWithToken(
        const std::string& token) = 0;
    virtual void disposePendingRequest() = 0;
};

class CookieCrumbRequesterFactory {
  public:
    virtual ~CookieCrumbRequesterFactory() = default;
    virtual std::unique_ptr<CookieCrumbRequester> createWithCookieCrumbRequesterDelegate(
        CookieCrumbRequesterDelegate* delegate) = 0;
};

class ZSMCookieCrumbRequester : public CookieCrumbRequester, private ConnectionWrapperDelegate {
  public:
    // `delegate` may be null for a requester used synchronously only.
    ZSMCookieCrumbRequester(std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory,
                            std::shared_ptr<AuthenticationErrorCreator> errorCreator,
                            CookieCrumbRequesterDelegate* delegate);

    void asynchronouslyRequestCookieCrumbWithToken(const std::string& token) override;
    SessionResult<ZSMAccountInfo> sychronouslyRequestCookieCrumbWithToken(const std::string& token) override;
    void disposePendingRequest() override;

    // The URL carries the token, so it is never logged.
    static std::string tokenAuthenticationURLForToken(const std::string& token);
    static net::HttpRequest tokenAuthenticationURLRequestForToken(const std::string& token);
    // Reads a cookie reply to a request that sent `token`.
    SessionResult<ZSMAccountInfo> accountInfoFromURLResponse(const net::HttpResponse& response,
                                                             const std::optional<Bytes>& data,
                                                             const std::string& token) const;

  private:
    void connectionWrapperDidSucceedWithData(ConnectionWrapper& wrapper, const std::optional<Bytes>& data,
                                             const net::HttpResponse& response,
                                             const std::string& callbackData) override;
    void connectionWrapperDidFailWithData(ConnectionWrapper& wrapper, const Error& error,
                                          const std::optional<net::HttpResponse>& response,
                                          const std::string& callbackData) override;
    SessionError missingTokenError() const;

    std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory_;
    std::shared_ptr<AuthenticationErrorCreator> errorCreator_;
    CookieCrumbRequesterDelegate* delegate_;
    std::unique_ptr<ConnectionWrapper> connection_;
};

class ZSMCookieCrumbRequesterFactory : public CookieCrumbRequesterFactory {
  public:
    ZSMCookieCrumbRequesterFactory(std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory,
                                   std::shared_ptr<AuthenticationErrorCreator> errorCreator)
        : connectionWrapperFactory_(std::move(connectionWrapperFactory)),
          errorCreator_(std::move(errorCreator)) {}
    std::unique_ptr<CookieCrumbRequester> createWithCookieCrumbRequesterDelegate(
        CookieCrumbRequesterDelegate* delegate) override;

  private:
    std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory_;
    std::shared_ptr<AuthenticationErrorCreator> errorCreator_;
};

}  // namespace pellam::session
