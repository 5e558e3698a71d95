/*
 * Chains the two requests of a sign-in: the token from the first reply is handed to the second,
 * whose reply brings the account. Each step starts in the callback of the one before, and a
 * failure in either goes to the same delegate call. The user name is kept from the start because
 * the account comes back without one. The refresh half begins with a token it is given, so it
 * needs the second request only, and blocks for it.
 */
#include "session/ZSMLoginService.h"

namespace pellam::session {

ZSMLoginService::ZSMLoginService(std::shared_ptr<TokenRequesterFactory> tokenRequesterFactory,
                                 std::shared_ptr<CookieCrumbRequesterFactory> cookieCrumbRequesterFactory,
                                 LoginServiceDelegate* delegate)
    : tokenRequesterFactory_(std::move(tokenRequesterFactory)),
      cookieCrumbRequesterFactory_(std::move(cookieCrumbRequesterFactory)),
      delegate_(delegate) {}

void ZSMLoginService::loginWithUsername(const std::string& username, const std::string& password) {
    currentUsername_ = username;
    // Stored before the request starts, since an empty name or password is answered from inside
    // the next call.
    tokenRequester_ = tokenRequesterFactory_->createWithTokenRequesterDelegate(this);
    tokenRequester_->requestTokenWithUsername(username, password);
}

void ZSMLoginService::tokenRequesterDidSucceedWithToken(TokenRequester&, const std::string& token) {
    cookieCrumbRequester_ = cookieCrumbRequesterFactory_->createWithCookieCrumbRequesterDelegate(this);
    cookieCrumbRequester_->asynchronouslyRequestCookieCrumbWithToken(token);
}

void ZSMLoginService::tokenRequesterDidFailWithError(TokenRequester&, const SessionError& error) {
    delegate_->loginServiceDidFailWithError(*this, error);
}

void ZSMLoginService::cookieCrumbRequesterDidSucceedWithAccountInfo(CookieCrumbRequester&,
                                                                    const ZSMAccountInfo& account) {
    // The account arrives as a const reference, so the user id goes onto a copy.
    ZSMAccountInfo signedIn = account;
    signedIn.setUserID(currentUsername_);
    delegate_->loginServiceDidSucceedWithAccount(*this, signedIn);
}

void ZSMLoginService::cookieCrumbRequesterDidFailWithError(CookieCrumbRequester&, const SessionError& error) {
    delegate_->loginServiceDidFailWithError(*this, error);
}

std::unique_ptr<LoginService> ZSMLoginServiceFactory::createWithLoginServiceDelegate(
    LoginServiceDelegate* delegate) {
    return std::make_unique<ZSMLoginService>(tokenRequesterFactory_, cookieCrumbRequesterFactory_, delegate);
}

SessionResult<ZSMAccountInfo> ZSMRefreshService::refreshCookiesForUser(const std::string& userID,
                                                                       const std::string& token) {
    auto account = requester_->sychronouslyRequestCookieCrumbWithToken(token);
    // A failure goes back unchanged; there is no account to put the user id on.
    if (!account) return account;
    account->setUserID(userID);
    return account;
}

}  // namespace pellam::session
