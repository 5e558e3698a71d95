#include "session/ZSMAccountInfoRepositoryWithKeychain.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::session {

std::string ZSMAccountInfoRepositoryWithKeychain::defaultItemIdentifier() {
    return Bundle::identifier() + ".account";
}

ZSMAccountInfoRepositoryWithKeychain::ZSMAccountInfoRepositoryWithKeychain(
    std::shared_ptr<keychain::Keychain> keychain, std::string itemIdentifier)
    : accountInfoKeychainItem_(std::move(itemIdentifier), std::move(keychain)) {}

bool ZSMAccountInfoRepositoryWithKeychain::saveAccountInfoToRepository(const ZSMAccountInfo& account) {
    auto text = account.jsonString();
    if (!text) {
        LOG_ERROR("Error: {} {}", text.error().domain, text.error().code);
        return false;
    }
    MutexLock lock(mutex_);
    if (!accountInfoKeychainItem_.mySetObject(*text, KeychainKey::Data)) return false;
    currentAccount_ = account;
    return true;
}

bool ZSMAccountInfoRepositoryWithKeychain::restoreFromRepository() {
    MutexLock lock(mutex_);
    auto account =
        ZSMAccountInfo::accountInfoWithJSONString(accountInfoKeychainItem_.myObjectForKey(KeychainKey::Data));
    if (!account) {
        LOG_ERROR("ZSMAccountInfoRepositoryWithKeychain Error: {} {} {}", account.error().domain,
                  account.error().code, account.error().description);
        return false;
    }
    currentAccount_ = std::move(account).value();
    return true;
}

std::optional<ZSMAccountInfo> ZSMAccountInfoRepositoryWithKeychain::currentAccount() const {
    MutexLock lock(mutex_);
    return currentAccount_;
}

void ZSMAccountInfoRepositoryWithKeychain::clearRepository() {
    MutexLock lock(mutex_);
    (void)accountInfoKeychainItem_.mySetObject("", KeychainKey::Data);
    (void)accountInfoKeychainItem_.mySetObject("", KeychainKey::Account);
}

}  // namespace pellam::session
