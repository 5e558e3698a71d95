/*
 * Keeps an in-memory copy of one keychain item's attributes and data, and writes the whole item
 * back whenever one value changes. The constructor fills the copy from the keychain, or with
 * placeholders when no item is found. mySetObject changes the copy first, because writeToKeychain
 * builds the item from it, and puts the old value back if the write fails. The lookup, the update
 * and a newly added item all use the same generic bytes, so they refer to the same item.
 */
#include "session/KeychainWrapper.h"

#include "platform/foundation/Log.h"

namespace pellam::session {

namespace {

// What a new item holds until the first save.
constexpr const char* kPlaceholderData = "password";

// The length comes from the byte range, so zero bytes inside the data survive, and no text
// encoding is checked.
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

KeychainWrapper::KeychainWrapper(std::string identifier, std::shared_ptr<keychain::Keychain> keychain)
    : identifier_(std::move(identifier)), keychain_(std::move(keychain)) {
    auto found = keychain_->copyMatching(genericPasswordQuery());
    if (!found) {
        if (found.error().code == keychain::kErrorItemNotFound) {
            resetKeychainItem();
        } else {
            LOG_ERROR("The keychain item cannot be read: {} ({})", found.error().description,
                      found.error().code);
        }
        // After any other failure the map stays empty, so myObjectForKey gives nullopt for each
        // key rather than a placeholder.
        return;
    }
    const keychain::Item& item = *found;
    stored_ = true;
    keychainData_ = {{KeychainKey::Label, item.label},     {KeychainKey::Description, item.description},
                     {KeychainKey::Account, item.account}, {KeychainKey::Service, item.service},
                     {KeychainKey::Comment, item.comment}, {KeychainKey::Data, textOf(item.data)}};
}

std::optional<std::string> KeychainWrapper::myObjectForKey(KeychainKey key) const {
    const auto it = keychainData_.find(key);
    if (it == keychainData_.end()) return std::nullopt;
    return it->second;
}

Result<void> KeychainWrapper::mySetObject(const std::string& value, KeychainKey key) {
    const std::optional<std::string> previous = myObjectForKey(key);
    // Placeholders count as held values: on a new item, setting Account to "Account" succeeds here
    // without a write, and isStored stays false.
    if (previous == value) return {};
    keychainData_[key] = value;
    auto written = writeToKeychain();
    // What is held must stay what the keychain has, or a later save of the
    // same value would be skipped as already written.
    if (!written) {
        if (previous) {
            keychainData_[key] = *previous;
        } else {
            // Erasing, rather than leaving empty text, keeps a later save of "" from being taken
            // as already written.
            keychainData_.erase(key);
        }
    }
    return written;
}

// Changes only the held copy; the keychain and stored_ stay as they are.
void KeychainWrapper::resetKeychainItem() {
    keychainData_[KeychainKey::Label] = "Item label";
    keychainData_[KeychainKey::Description] = "Item description";
    keychainData_[KeychainKey::Account] = "Account";
    keychainData_[KeychainKey::Service] = "Service";
    keychainData_[KeychainKey::Comment] = "Your comment here.";
    keychainData_[KeychainKey::Data] = kPlaceholderData;
}

keychain::Query KeychainWrapper::genericPasswordQuery() const {
    keychain::Query query;
    query.generic = genericBytes();
    return query;
}

Result<void> KeychainWrapper::writeToKeychain() {
    auto value = [this](KeychainKey key) { return myObjectForKey(key).value_or(std::string()); };
    // Looked up again at each write, so the choice between update and add follows what the
    // keychain has now, not stored_. An item that has since gone is added anew from the held
    // values.
    auto existing = keychain_->copyMatching(genericPasswordQuery());
    Result<void> written;
    if (existing) {
        keychain::Changes changes;
        changes.label = value(KeychainKey::Label);
        changes.description = value(KeychainKey::Description);
        changes.account = value(KeychainKey::Account);
        changes.service = value(KeychainKey::Service);
        changes.comment = value(KeychainKey::Comment);
        changes.data = bytesOf(value(KeychainKey::Data));
        written = keychain_->update(genericPasswordQuery(), changes);
    } else if (existing.error().code == keychain::kErrorItemNotFound) {
        keychain::Item item;
        item.label = value(KeychainKey::Label);
        item.description = value(KeychainKey::Description);
        item.account = value(KeychainKey::Account);
        item.service = value(KeychainKey::Service);
        item.comment = value(KeychainKey::Comment);
        item.generic = genericBytes();
        item.data = bytesOf(value(KeychainKey::Data));
        written = keychain_->add(item);
    } else {
        // With any other lookup error it is unknown whether the item exists, so nothing is written
        // and that error becomes the result.
        written = existing.error();
    }
    if (written) stored_ = true;
    // The keychain's messages name the failure, never the data.
    if (!written)
        LOG_ERROR("The keychain item cannot be written: {} ({})", written.error().description,
                  written.error().code);
    return written;
}

}  // namespace pellam::session
