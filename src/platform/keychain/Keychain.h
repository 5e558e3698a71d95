// Generic-password items of the user's keychain: an item is found by its
// service, account and generic attribute and holds a secret as bytes.
//
// Two keychains implement the interface: the desktop's Secret Service
// (SecretServiceKeychain) and a process-local one for the tests of other
// layers (InMemoryKeychain). Failures are values whose codes are the ones the
// mobile platform's keychain reports, so code written against that keychain
// can test them as it always did.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Types.h"

namespace pellam::keychain {

inline constexpr const char* kErrorDomain = "pellam.keychain";

// Error codes (Error::code in kErrorDomain).
inline constexpr long kErrorParam = -50;                     // the request itself is unusable
inline constexpr long kErrorIO = -36;                        // the keychain failed to do what was asked
inline constexpr long kErrorNotAvailable = -25291;           // no keychain service can be reached
inline constexpr long kErrorDuplicateItem = -25299;          // an item with that service and account exists
inline constexpr long kErrorItemNotFound = -25300;           // nothing matched
inline constexpr long kErrorInteractionNotAllowed = -25308;  // locked; unlocking would need the user

// One generic-password item. Its service and account together identify it:
// no two items share both.
struct Item {
    std::string service;
    std::string account;
    std::string label;
    std::string description;
    std::string comment;
    Bytes generic;  // application-defined bytes to look the item up by
    Bytes data;     // the secret

    bool operator==(const Item&) const = default;
};

// Which items an operation applies to: those whose every given attribute is
// equal to the item's. A query that gives nothing matches every item.
struct Query {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<Bytes> generic;

    bool matches(const Item& item) const;
};

// What an update changes: every given value replaces the item's.
struct Changes {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> comment;
    std::optional<Bytes> generic;
    std::optional<Bytes> data;

    void applyTo(Item& item) const;
    bool changesIdentity() const { return service.has_value() || account.has_value(); }
};

class Keychain {
  public:
    virtual ~Keychain() = default;

    // One item that matches, with its data; kErrorItemNotFound when none does.
    virtual Result<Item> copyMatching(const Query& query) = 0;
    // Adds the item; kErrorDuplicateItem when its service and account are taken.
    virtual Result<void> add(const Item& item) = 0;
    // Changes every item that matches; kErrorItemNotFound when none does,
    // kErrorDuplicateItem when the change would give two items the same
    // service and account (then nothing is changed).
    virtual Result<void> update(const Query& query, const Changes& changes) = 0;
    // Deletes every item that matches; kErrorItemNotFound when none does.
    virtual Result<void> deleteItems(const Query& query) = 0;
};

Error makeError(long code, std::string description);

}  // namespace pellam::keychain
