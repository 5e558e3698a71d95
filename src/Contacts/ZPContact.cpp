/*
 * Builds contacts for the two sources, address-book cards and the mail service, and answers
 * type-ahead queries on them. typeAheadMatch() tries the names first and falls back to the
 * addresses, which it narrows through uniqueEmailAddresses(), the same function a search hit later
 * uses to list them. Queries and filters must arrive lower-cased, since only the contact's side is
 * lowered here.
 */
#include "Contacts/ZPContact.h"

#include <unordered_set>

#include "Common/TextUtilities.h"

namespace pellam {

bool ZPContactAddress::sameEntry(const std::optional<std::string>& labelA, std::string_view valueA,
                                 const std::optional<std::string>& labelB, std::string_view valueB) {
    // Letter case counts here, unlike in uniqueEmailAddresses(): equal labels with "Ann" and "ann"
    // as values are two entries.
    return labelA && labelB && *labelA == *labelB && valueA == valueB;
}

ZPContact::ZPContact(std::optional<ZPContactRecordID> recordID, bool isZorvelContact,
                     bool hasZorvelDataNotPresentInNAB, std::string givenName, std::string familyName,
                     std::string compositeName, std::vector<ZPContactPhoneNumberAddress> phoneNumberAddresses,
                     std::vector<ZPContactEmailAddress> emailAddresses)
    : recordID_(recordID),
      isZorvelContact_(isZorvelContact),
      hasZorvelDataNotPresentInNAB_(hasZorvelDataNotPresentInNAB),
      givenName_(std::move(givenName)),
      familyName_(std::move(familyName)),
      compositeName_(std::move(compositeName)),
      phoneNumberAddresses_(std::move(phoneNumberAddresses)),
      emailAddresses_(std::move(emailAddresses)) {}

ZPContact ZPContact::nabContactWithRecordID(ZPContactRecordID recordID, std::string givenName,
                                            std::string familyName, std::string compositeName,
                                            std::vector<ZPContactPhoneNumberAddress> phoneNumberAddresses,
                                            std::vector<ZPContactEmailAddress> emailAddresses) {
    // The two flags are positional and of the same type: isZorvelContact first, then
    // hasZorvelDataNotPresentInNAB.
    return ZPContact(recordID, false, false, std::move(givenName), std::move(familyName),
                     std::move(compositeName), std::move(phoneNumberAddresses), std::move(emailAddresses));
}

ZPContact ZPContact::zorvelContactWithGivenName(std::string givenName, std::string familyName,
                                                std::string compositeName) {
    return ZPContact(std::nullopt, true, true, std::move(givenName), std::move(familyName),
                     std::move(compositeName), {}, {});
}

std::string ZPContact::description() const {
    // Without numbers this gives "()", with two "(1, 2)".
    std::string numbers = "(";
    for (std::size_t i = 0; i < phoneNumberAddresses_.size(); ++i) {
        if (i > 0) numbers += ", ";
        numbers += phoneNumberAddresses_[i].displayPhoneNumber();
    }
    numbers += ")";
    return "Family Name: " + familyName_ + ", Given Name: " + givenName_ +
           ", Phone Number Addresses: " + numbers + "\n";
}

std::vector<ZPContactEmailAddress> uniqueEmailAddresses(const ZPContact& contact, std::string_view filter) {
    std::vector<ZPContactEmailAddress> kept;
    std::unordered_set<std::string> seen;
    for (const auto& address : contact.emailAddresses()) {
        auto lowered = zp_lowercase(address.displayEmailAddress());
        // Tested before the address is recorded as seen, and while lowered still has its text: the
        // insert below moves it away.
        if (!filter.empty() && !std::string_view(lowered).starts_with(filter)) continue;
        // The insert reports false for a text already seen, so of "Ann@a", "ann@a" and "bob@a" the
        // first and third are kept, in that order.
        if (seen.insert(std::move(lowered)).second) kept.push_back(address);
    }
    return kept;
}

std::optional<ZPContactSearchHit> typeAheadMatch(const ZPContactPtr& contact, std::string_view query) {
    const auto begins = [query](const std::string& text) {
        // The lowered string is a temporary that lives until the end of this expression, so the
        // view on it must not be kept beyond it.
        return std::string_view(zp_lowercase(text)).starts_with(query);
    };
    const auto& given = contact->givenName();
    const auto& family = contact->familyName();
    // Both orders of the full name are tried, so "smith j" and "jo sm" each find Jo Smith. An
    // empty query begins every name and so matches here, without a filter.
    if (begins(contact->compositeName()) || begins(given) || begins(family) || begins(family + " " + given) ||
        begins(given + " " + family))
        return ZPContactSearchHit{contact, ""};
    ZPContactSearchHit hit{contact, std::string(query)};
    // An address hit therefore has at least one address to offer, while a name hit may have none.
    if (hit.uniqueEmailAddresses().empty()) return std::nullopt;
    return hit;
}

}  // namespace pellam
