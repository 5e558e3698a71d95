// Keeps the signed-in account across launches in one keychain item, as the
// account's text form. Only the keychain ever holds the record: there is no
// file copy of it.
//
// A sign-out also leaves a marker file in the application home until the
// item is cleared: a keychain that refuses the clear (locked, unavailable)
// must not sign the user back in at the next launch. The marker holds no
// secret, only the fact.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keychain/Keychain.h"
#include "session/KeychainWrapper.h"
#include "session/ZSMAccountInfo.h"

namespace pellam::session {

class AccountInfoRepository {
  public:
    virtual ~AccountInfoRepository() = default;

    // Writes the account and makes it the repository's current account;
    // false when it could not be written (or would not be restored).
    virtual bool saveAccountInfoToRepository(const ZSMAccountInfo& account) = 0;
    // Reads the account back; false (current account unchanged) when there is
    // none or it cannot be read.
    virtual bool restoreFromRepository() = 0;
    virtual std::optional<ZSMAccountInfo> currentAccount() const = 0;
    // Leaves nothing to restore; the current account is not touched. An
    // error says the stored account could not be removed (it is still not
    // restored again).
    virtual Result<void> clearRepository() { return {}; }
};

class ZSMAccountInfoRepositoryWithKeychain : public AccountInfoRepository {
  public:
    // The application's identifier followed by ".account".
    static std::string defaultItemIdentifier();

    explicit ZSMAccountInfoRepositoryWithKeychain(std::shared_ptr<keychain::Keychain> keychain,
                                                  std::string itemIdentifier = defaultItemIdentifier());

    bool saveAccountInfoToRepository(const ZSMAccountInfo& account) override;
    bool restoreFromRepository() override;
    std::optional<ZSMAccountInfo> currentAccount() const override;
    Result<void> clearRepository() override;

  private:
    Result<void> clearItemLocked();
    Result<void> writeSignedOutMarkerLocked();
    bool isSignedOutLocked() const;
    bool removeSignedOutMarkerLocked();  // false when it is still there

    // The marker a sign-out leaves while the item may still hold an account.
    const std::filesystem::path signedOutMarker_;
    // Save, restore and clear come from the main thread and from refreshing
    // workers; one at a time keeps the item, the marker and what is held of
    // them in step.
    mutable std::mutex mutex_;  // guards everything below
    KeychainWrapper accountInfoKeychainItem_;
    std::optional<ZSMAccountInfo> currentAccount_;
};

}  // namespace pellam::session
