// The application's one door to the sign-in session: signs a user in (one
// sign-in at a time), keeps the account as the current account and in the
// keychain, keeps the Q and T cookies in the shared cookie store (putting
// them back whenever something removes or changes them), refreshes the
// cookies from the stored token, restores the session at launch and ends it
// at sign-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/Cookie.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMLoginService.h"

namespace pellam::session {

// Implemented by the sign-in screen. Calls arrive on the thread that started
// the sign-in (the main thread).
class SessionManagerLoginDelegate {
  public:
    virtual ~SessionManagerLoginDelegate() = default;
    virtual void loginDidBegin() = 0;
    virtual void loginDidSucceed() = 0;
    virtual void loginDidFailWithError(const SessionError& error) = 0;
};

class SessionManager {
  public:
    virtual ~SessionManager() = default;
    // Starts a sign-in and returns at once; ignored while one is in flight.
    virtual void loginWithDelegate(std::weak_ptr<SessionManagerLoginDelegate> delegate,
                                   const std::string& username, const std::string& password) = 0;
    // Ends the session. The session is over whatever it returns: an error
    // says the keychain still holds the account's secrets, which are not
    // restored and are cleared at the next launch the keychain allows it.
    virtual Result<void> logout() = 0;
    // Synchronous; the new account, or why there is none.
    virtual SessionResult<ZSMAccountInfo> refreshWithError() = 0;
    // Restores the session from the keychain.
    virtual bool hasSession() = 0;
    virtual void saveAccountInfo() = 0;
    virtual std::optional<ZSMAccountInfo> currentAccount() const = 0;
    // The account set-up after sign-in replaces the user id this way (then saves).
    virtual void setCurrentAccount(std::optional<ZSMAccountInfo> account) = 0;
};

class ZSMSessionManager : public SessionManager, private LoginServiceDelegate {
  public:
    // The one manager, assembled on first use with the desktop keychain.
    static ZSMSessionManager& sharedInstance();
    // The same assembly with the given repository.
    static std::unique_ptr<ZSMSessionManager> createWithAccountInfoRepository(
        std::shared_ptr<AccountInfoRepository> repository);
    // The names of the cookies a session puts into the shared cookie store
    // (Q, T and the exemption cookies), which no page may plant or change.
    static std::vector<std::string> sessionCookieNames();

    // Starts keeping the Q and T cookies, on the queue current now (the main
    // queue when there is none).
    ZSMSessionManager(std::shared_ptr<AccountInfoRepository> accountInfoRepository,
                      std::shared_ptr<LoginServiceFactory> loginServiceFactory,
                      std::shared_ptr<RefreshService> refreshService);
    ~ZSMSessionManager() override;
    ZSMSessionManager(const ZSMSessionManager&) = delete;
    ZSMSessionManager& operator=(const ZSMSessionManager&) = delete;

    void loginWithDelegate(std::weak_ptr<SessionManagerLoginDelegate> delegate, const std::string& username,
                           const std::string& password) override;
    Result<void> logout() override;
    SessionResult<ZSMAccountInfo> refreshWithError() override;
    bool hasSession() override;
    void saveAccountInfo() override;

    // Safe from any thread: a reader gets a whole account, never a half-replaced one.
    std::optional<ZSMAccountInfo> currentAccount() const override;
    void setCurrentAccount(std::optional<ZSMAccountInfo> account) override;
    bool isBusy() const { return busy_; }

    // Cookie operations: the session cookies of the configured cookie domain.
    void saveQCookieAndTCookie(const std::string& q, const std::string& t);
    void saveExemptionCookies(const ZSMAccountInfo::Cookies& cookies);
    void clearQTCookies();

  private:
    struct CookieKeeper;

    void loginServiceDidSucceedWithAccount(LoginService& service, const ZSMAccountInfo& account) override;
    void loginServiceDidFailWithError(LoginService& service, const SessionError& error) override;
    // Makes `account` the session's account, in the keychain and in the cookie
    // store. With `generation`, only while no sign-out or new sign-in has
    // happened since it was read.
    bool applyAccount(const ZSMAccountInfo& account, std::optional<std::uint64_t> generation);

    std::shared_ptr<AccountInfoRepository> accountInfoRepository_;
    std::shared_ptr<LoginServiceFactory> loginServiceFactory_;
    std::shared_ptr<RefreshService> refreshService_;
    std::shared_ptr<AuthenticationErrorCreator> errorCreator_;

    // Sign-in state: the thread that signs in only.
    std::atomic<bool> busy_ = false;
    std::weak_ptr<SessionManagerLoginDelegate> loginDelegate_;
    std::unique_ptr<LoginService> loginService_;

    // Sign-in, refresh, restore and sign-out each change the account, the
    // keychain and the cookies together: one at a time. Taken before accountMutex_.
    Mutex transitionMutex_ ACQUIRED_BEFORE(accountMutex_);
    mutable Mutex accountMutex_;
    std::optional<ZSMAccountInfo> currentAccount_ GUARDED_BY(accountMutex_);
    // Grows at every sign-in, restore and sign-out, so a refresh that ends
    // after one of them does not bring back the session it started from.
    std::uint64_t generation_ GUARDED_BY(accountMutex_) = 0;

    std::shared_ptr<CookieKeeper> cookieKeeper_;
    NotificationCenter::Token cookieObserver_ = 0;
};

}  // namespace pellam::session
