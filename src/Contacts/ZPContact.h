// A person as the mail screens see it: a card of the device's address book,
// a contact of the user's account on the mail service, or a card that took
// in a service contact's addresses. Contacts are values; once the repository
// publishes one (as a ZPContactPtr) nobody changes it again, so any thread
// may read it. What a type-ahead query narrows a contact's addresses to is
// not kept on the contact: it is a filter the caller holds (see
// ZPContactSearchHit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {

// The record id of a card in the device's address book.
class ZPContactRecordID {
  public:
    explicit ZPContactRecordID(std::int32_t recordID) : recordID_(recordID) {}
    std::int32_t recordID() const { return recordID_; }
    bool operator==(const ZPContactRecordID&) const = default;

  private:
    std::int32_t recordID_;
};

// What a contact's addresses share: the label the card stores beside the
// value (not localised), none for an address that came from the service.
class ZPContactAddress {
  public:
    const std::optional<std::string>& label() const { return label_; }

  protected:
    explicit ZPContactAddress(std::optional<std::string> label) : label_(std::move(label)) {}
    // Same label and same value, exactly. An address without a label matches
    // no other address: the service gives none, and two unlabelled values
    // from different cards are not known to be the same entry.
    static bool sameEntry(const std::optional<std::string>& labelA, std::string_view valueA,
                          const std::optional<std::string>& labelB, std::string_view valueB);

  private:
    std::optional<std::string> label_;
};

class ZPContactEmailAddress : public ZPContactAddress {
  public:
    explicit ZPContactEmailAddress(std::string displayEmailAddress, std::optional<std::string> label = {})
        : ZPContactAddress(std::move(label)), displayEmailAddress_(std::move(displayEmailAddress)) {}
    // The address in the case it was received.
    const std::string& displayEmailAddress() const { return displayEmailAddress_; }
    bool isSameEntry(const ZPContactEmailAddress& other) const {
        return sameEntry(label(), displayEmailAddress_, other.label(), other.displayEmailAddress_);
    }
    // Plain value comparison (label and text), for containers and tests.
    bool operator==(const ZPContactEmailAddress& other) const {
        return label() == other.label() && displayEmailAddress_ == other.displayEmailAddress_;
    }

  private:
    std::string displayEmailAddress_;
};

class ZPContactPhoneNumberAddress : public ZPContactAddress {
  public:
    explicit ZPContactPhoneNumberAddress(std::string displayPhoneNumber,
                                         std::optional<std::string> label = {})
        : ZPContactAddress(std::move(label)), displayPhoneNumber_(std::move(displayPhoneNumber)) {}
    const std::string& displayPhoneNumber() const { return displayPhoneNumber_; }
    bool isSameEntry(const ZPContactPhoneNumberAddress& other) const {
        return sameEntry(label(), displayPhoneNumber_, other.label(), other.displayPhoneNumber_);
    }
    bool operator==(const ZPContactPhoneNumberAddress& other) const {
        return label() == other.label() && displayPhoneNumber_ == other.displayPhoneNumber_;
    }

  private:
    std::string displayPhoneNumber_;
};

class ZPContact {
  public:
    // Every property empty: the contact creator's one-address contact.
    ZPContact() = default;
    ZPContact(std::optional<ZPContactRecordID> recordID, bool isZorvelContact,
              bool hasZorvelDataNotPresentInNAB, std::string givenName, std::string familyName,
              std::string compositeName, std::vector<ZPContactPhoneNumberAddress> phoneNumberAddresses,
              std::vector<ZPContactEmailAddress> emailAddresses);

    // A card of the device's address book: neither flag set.
    static ZPContact nabContactWithRecordID(ZPContactRecordID recordID, std::string givenName,
                                            std::string familyName, std::string compositeName,
                                            std::vector<ZPContactPhoneNumberAddress> phoneNumberAddresses,
                                            std::vector<ZPContactEmailAddress> emailAddresses);
    // A contact known only from the service: no card, both flags set, no
    // addresses yet (the sync adds them).
    static ZPContact zorvelContactWithGivenName(std::string givenName, std::string familyName,
                                                std::string compositeName);
    static ZPContact zorvelContact() { return zorvelContactWithGivenName("", "", ""); }

    const std::optional<ZPContactRecordID>& recordID() const { return recordID_; }
    bool isZorvelContact() const { return isZorvelContact_; }
    bool hasZorvelDataNotPresentInNAB() const { return hasZorvelDataNotPresentInNAB_; }
    const std::string& givenName() const { return givenName_; }
    const std::string& familyName() const { return familyName_; }
    const std::string& compositeName() const { return compositeName_; }
    const std::vector<ZPContactPhoneNumberAddress>& phoneNumberAddresses() const {
        return phoneNumberAddresses_;
    }
    const std::vector<ZPContactEmailAddress>& emailAddresses() const { return emailAddresses_; }

    // For whoever builds a contact before handing it on (the sync, the merge
    // on its own copy, the creator); never on a published contact.
    void setIsZorvelContact(bool value) { isZorvelContact_ = value; }
    void setHasZorvelDataNotPresentInNAB(bool value) { hasZorvelDataNotPresentInNAB_ = value; }
    void setPhoneNumberAddresses(std::vector<ZPContactPhoneNumberAddress> addresses) {
        phoneNumberAddresses_ = std::move(addresses);
    }
    void setEmailAddresses(std::vector<ZPContactEmailAddress> addresses) {
        emailAddresses_ = std::move(addresses);
    }

    // "Family Name: <family>, Given Name: <given>, Phone Number Addresses: <numbers>\n"
    std::string description() const;

  private:
    std::optional<ZPContactRecordID> recordID_;
    bool isZorvelContact_ = false;
    bool hasZorvelDataNotPresentInNAB_ = false;
    std::string givenName_;
    std::string familyName_;
    std::string compositeName_;
    std::vector<ZPContactPhoneNumberAddress> phoneNumberAddresses_;
    std::vector<ZPContactEmailAddress> emailAddresses_;
};

// A published contact: shared, never changed.
using ZPContactPtr = std::shared_ptr<const ZPContact>;

// The contact's addresses without those that differ from an earlier one
// only in letter case (the first of each stays, with its own text and
// label). With a non-empty filter (a type-ahead query, lower-cased) only
// the addresses whose lower-cased text begins with it.
std::vector<ZPContactEmailAddress> uniqueEmailAddresses(const ZPContact& contact,
                                                        std::string_view filter = {});

// One contact a type-ahead query found, with what the query narrows its
// addresses to: nothing when a name matched (all its addresses are
// offered), the query when only addresses matched.
struct ZPContactSearchHit {
    ZPContactPtr contact;
    std::string uniqueEmailAddressFilter;

    std::vector<ZPContactEmailAddress> uniqueEmailAddresses() const {
        return pellam::uniqueEmailAddresses(*contact, uniqueEmailAddressFilter);
    }
};

// Whether a contact matches a type-ahead query (trimmed and lower-cased):
// by a name (composite, given, family, "family given", "given family")
// beginning with it, else by an address beginning with it.
std::optional<ZPContactSearchHit> typeAheadMatch(const ZPContactPtr& contact, std::string_view query);

}  // namespace pellam
