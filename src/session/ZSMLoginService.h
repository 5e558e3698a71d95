// One sign-in: the token request, then the cookie request with that token.
#pragma once

#include <memory>
#include <string>

#include "session/ZSMCookieCrumbRequester.h"
#include "session/ZSMTokenRequester.h"

namespace pellam::session {

// Declared ahead because the delegate's calls name the service that makes them, while the factory
// below names the delegate.
class LoginService;

// Hears how a sign-in ended. The failure call can come while loginWithUsername is still running,
// because an empty user name or password is refused before a request goes out. An implementation
// must therefore be ready for it before it starts the sign-in.
class LoginServiceDelegate {
  public:
    virtual ~LoginServiceDelegate() = default;
    // The account already has its user id here: the name the sign-in was started with.
    virtual void loginServiceDidSucceedWithAccount(LoginService& service, const ZSMAccountInfo& account) = 0;
    virtual void loginServiceDidFailWithError(LoginService& service, const SessionError& error) = 0;
};

class LoginService {
  public:
    virtual ~LoginService() = default;
    virtual void loginWithUsername(const std::string& username, const std::string& password) = 0;
};

class LoginServiceFactory {
  public:
    virtual ~LoginServiceFactory() = default;
    virtual std::unique_ptr<LoginService> createWithLoginServiceDelegate(LoginServiceDelegate* delegate) = 0;
};

// Acts as the delegate of both requesters: the token callback starts the cookie request, and the
// cookie callback ends the sign-in. The delegate bases are private because only the requesters,
// which are handed `this`, make those calls.
class ZSMLoginService : public LoginService,
                        private TokenRequesterDelegate,
                        private CookieCrumbRequesterDelegate {
  public:
    ZSMLoginService(std::shared_ptr<TokenRequesterFactory> tokenRequesterFactory,
                    std::shared_ptr<CookieCrumbRequesterFactory> cookieCrumbRequesterFactory,
                    LoginServiceDelegate* delegate);

    void loginWithUsername(const std::string& username, const std::string& password) override;

  private:
    void tokenRequesterDidSucceedWithToken(TokenRequester& requester, const std::string& token) override;
    void tokenRequesterDidFailWithError(TokenRequester& requester, const SessionError& error) override;
    void cookieCrumbRequesterDidSucceedWithAccountInfo(CookieCrumbRequester& requester,
                                                       const ZSMAccountInfo& account) override;
    void cookieCrumbRequesterDidFailWithError(CookieCrumbRequester& requester,
                                              const SessionError& error) override;

    std::shared_ptr<TokenRequesterFactory> tokenRequesterFactory_;
    std::shared_ptr<CookieCrumbRequesterFactory> cookieCrumbRequesterFactory_;
    // Not owned and called without a null check, so it must be set and must outlive the sign-in.
    LoginServiceDelegate* delegate_;
    // Held until the cookie reply, whose account has no user id of its own.
    std::string currentUsername_;
    // Owned here so that it is still alive when its reply arrives; the next sign-in replaces it.
    std::unique_ptr<TokenRequester> tokenRequester_;
    // Empty until a token has arrived. It is created inside the token requester's callback, so it
    // has a member of its own and the requester that is calling stays alive.
    std::unique_ptr<CookieCrumbRequester> cookieCrumbRequester_;
};

class ZSMLoginServiceFactory : public LoginServiceFactory {
  public:
    ZSMLoginServiceFactory(std::shared_ptr<TokenRequesterFactory> tokenRequesterFactory,
                           std::shared_ptr<CookieCrumbRequesterFactory> cookieCrumbRequesterFactory)
        : tokenRequesterFactory_(std::move(tokenRequesterFactory)),
          cookieCrumbRequesterFactory_(std::move(cookieCrumbRequesterFactory)) {}
    // The new service shares ownership of both requester factories, so it may outlive this one.
    std::unique_ptr<LoginService> createWithLoginServiceDelegate(LoginServiceDelegate* delegate) override;

  private:
    std::shared_ptr<TokenRequesterFactory> tokenRequesterFactory_;
    std::shared_ptr<CookieCrumbRequesterFactory> cookieCrumbRequesterFactory_;
};

// Refreshes the cookies of a signed-in user from the stored token.
class RefreshService {
  public:
    virtual ~RefreshService() = default;
    // Blocks the calling thread; the account has the given user id.
    virtual SessionResult<ZSMAccountInfo> refreshCookiesForUser(const std::string& userID,
                                                                const std::string& token) = 0;
};

class ZSMRefreshService : public RefreshService {
  public:
    explicit ZSMRefreshService(std::unique_ptr<CookieCrumbRequester> requester)
        : requester_(std::move(requester)) {}
    SessionResult<ZSMAccountInfo> refreshCookiesForUser(const std::string& userID,
                                                        const std::string& token) override;

  private:
    // Reused for every refresh, and only through its blocking call, so it needs no delegate.
    std::unique_ptr<CookieCrumbRequester> requester_;
};

}  // namespace pellam::session
