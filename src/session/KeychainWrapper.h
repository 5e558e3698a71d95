// One generic-password item of the keychain, found by its generic attribute
// (the bytes of an identifier), with its attributes and its data (as text)
// held in memory. A change is written at once; a value equal to the one held
// is not written again.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Types.h"
#include "platform/keychain/Keychain.h"

namespace pellam::session {

enum class KeychainKey { Label, Description, Account, Service, Comment, Data };

class KeychainWrapper {
  public:
    // Looks the item up; when there is none, prepares a new one (written at
    // the first change). Any other keychain failure leaves nothing held.
    KeychainWrapper(std::string identifier, std::shared_ptr<keychain::Keychain> keychain);

    const std::string& identifier() const { return identifier_; }

    std::optional<std::string> myObjectForKey(KeychainKey key) const;
    // Ignores a value equal to the one held; otherwise keeps it and writes the
    // item. Gives the write's failure, if any.
    Result<void> mySetObject(const std::string& value, KeychainKey key);

    // The placeholder attributes and data of a new item.
    void resetKeychainItem();

    // Whether the keychain holds the item: it was found when this wrapper
    // was made, or a write has added it since. A new item's placeholder
    // data is not a stored value.
    bool isStored() const { return stored_; }

  private:
    Result<void> writeToKeychain();
    keychain::Query genericPasswordQuery() const;
    Bytes genericBytes() const { return Bytes(identifier_.begin(), identifier_.end()); }

    const std::string identifier_;
    std::shared_ptr<keychain::Keychain> keychain_;
    std::map<KeychainKey, std::string> keychainData_;
    bool stored_ = false;
};

}  // namespace pellam::session
