#include "session/ZSMAccountInfoRepositoryWithKeychain.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace pellam::session {

namespace {

// Beside the other state of the application home, never under Caches, which
// may be emptied behind the application's back.
constexpr const char* kSignedOutFolder = "Session";

}  // namespace

std::string ZSMAccountInfoRepositoryWithKeychain::defaultItemIdentifier() {
    return Bundle::identifier() + ".account";
}

ZSMAccountInfoRepositoryWithKeychain::ZSMAccountInfoRepositoryWithKeychain(
    std::shared_ptr<keychain::Keychain> keychain, std::string itemIdentifier)
    : signedOutMarker_(AppHome::root() / kSignedOutFolder / (itemIdentifier + ".signed-out")),
      accountInfoKeychainItem_(std::move(itemIdentifier), std::move(keychain)) {}

bool ZSMAccountInfoRepositoryWithKeychain::saveAccountInfoToRepository(const ZSMAccountInfo& account) {
    auto text = account.jsonString();
    if (!text) {
        LOG_ERROR("Error: {} {}", text.error().domain, text.error().code);
        return false;
    }
    MutexLock lock(mutex_);
    if (!accountInfoKeychainItem_.mySetObject(*text, KeychainKey::Data)) return false;
    currentAccount_ = account;
    // The item now holds this account, whatever an earlier sign-out left;
    // while the marker stays, the account would not be restored.
    return removeSignedOutMarkerLocked();
}

bool ZSMAccountInfoRepositoryWithKeychain::restoreFromRepository() {
    MutexLock lock(mutex_);
    if (isSignedOutLocked()) {
        LOG_INFO("The last session was signed out; the keychain item is not restored");
        // Finish the sign-out the keychain refused back then.
        if (clearItemLocked()) removeSignedOutMarkerLocked();
        return false;
    }
    const auto text = accountInfoKeychainItem_.myObjectForKey(KeychainKey::Data);
    // Nothing stored yet (the first start, where the item holds only its
    // placeholder until the first save) or cleared by a sign-out: there is
    // no session to restore, and nothing has gone wrong. A keychain that
    // could not be read has said so already.
    if (!accountInfoKeychainItem_.isStored() || !text || text->empty()) {
        LOG_INFO("No account to restore from the keychain");
        return false;
    }
    auto account = ZSMAccountInfo::accountInfoWithJSONString(text);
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

Result<void> ZSMAccountInfoRepositoryWithKeychain::clearRepository() {
    MutexLock lock(mutex_);
    // Written before the item is touched: if the keychain refuses, or the
    // process ends half-way, the next launch still starts signed out.
    auto marked = writeSignedOutMarkerLocked();
    if (!marked) LOG_ERROR("The sign-out could not be recorded: {}", marked.error().description);
    auto cleared = clearItemLocked();
    if (!cleared) {
        LOG_ERROR("The keychain item could not be cleared at sign-out: {} ({}){}",
                  cleared.error().description, cleared.error().code,
                  marked ? "; it will not be restored" : "");
        return cleared;
    }
    removeSignedOutMarkerLocked();
    return {};
}

Result<void> ZSMAccountInfoRepositoryWithKeychain::clearItemLocked() {
    PELLAM_TRY(accountInfoKeychainItem_.mySetObject("", KeychainKey::Data));
    PELLAM_TRY(accountInfoKeychainItem_.mySetObject("", KeychainKey::Account));
    return {};
}

Result<void> ZSMAccountInfoRepositoryWithKeychain::writeSignedOutMarkerLocked() {
    if (!ensureOwnerOnlyFolder(signedOutMarker_.parent_path()))
        return Error{kFilesErrorDomain, EACCES, "No folder for " + signedOutMarker_.string()};
    return writeFileAtomically(signedOutMarker_, std::string_view());
}

bool ZSMAccountInfoRepositoryWithKeychain::isSignedOutLocked() const {
    std::error_code ec;
    const bool present = std::filesystem::exists(signedOutMarker_, ec);
    // A marker that cannot be looked at may be there: stay signed out.
    return present || ec;
}

bool ZSMAccountInfoRepositoryWithKeychain::removeSignedOutMarkerLocked() {
    std::error_code ec;
    std::filesystem::remove(signedOutMarker_, ec);
    if (ec)
        LOG_ERROR("The sign-out marker {} cannot be removed: {}", signedOutMarker_.string(), ec.message());
    return !ec;
}

}  // namespace pellam::session
