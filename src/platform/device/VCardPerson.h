// One card as a person: what the address book reads of it (a plainly written
// card by itself, any other through the vCard library), and the card written
// back after a person screen's edit, changed only where the user changed
// something.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/AddressBook.h"
#include "platform/foundation/Types.h"

namespace pellam::device::vcard {

struct CardPerson {
    std::string uid;
    // FN, and ORG's first component: the names of a card that has no N.
    std::string fullName;
    std::string organization;
    std::string givenName;
    std::string familyName;
    std::vector<AddressBookLabeledValue> phoneNumbers;
    std::vector<AddressBookLabeledValue> emailAddresses;
    // ADR, as postalAddressText writes it, with the label.
    std::vector<AddressBookLabeledValue> postalAddresses;

    bool operator==(const CardPerson&) const = default;

    // The name the address book shows: FN, else the N parts in the
    // composite-name order, else the organisation; empty for none.
    std::string compositeName(bool familyFirst) const;
    // The person as the address book gives it (no record id).
    AddressBookPerson asPerson(bool familyFirst) const;
};

// The card's person; none when the library reads no card from the text.
std::optional<CardPerson> readCard(const std::string& cardText);
// The two ways readCard reads: a card written plainly (one line a property,
// no escapes, quotes, encodings or character sets) without the library,
// none for any other card; and every card through the library. A plain
// card reads the same both ways.
std::optional<CardPerson> readPlainCard(std::string_view cardText);
std::optional<CardPerson> readCardThroughLibrary(const std::string& cardText);

// The card with the user's change written onto it: from `shown` (the
// person as a screen showed it) to `fields`, applied to the card as it is
// (see planPersonEdit). Only what changed is written: FN and N when the user
// changed a name (FN then from all of N's parts); each phone number and
// e-mail address left as it was keeps its line byte for byte (group,
// parameters, preferred marker); a changed value keeps its line's
// parameters; a removed one loses its line (and its group's label); an added
// one gets a line of its own. Every other line stays as it was, postal
// addresses included.
//
// `card` is the card's text as its file holds it: a card in an 8-bit
// character set is written back so, each changed line in that character set
// when every character of it fits there, else in UTF-8 marked so (a 2.1
// line's CHARSET), or the whole card in UTF-8 (3.0 and 4.0, which carry no
// character set per line).
//
// An error when the card cannot be edited without changing more than that
// (it then stays as it is), or kAddressBookChangedElsewhere.
Result<std::string> editedCard(std::string_view card, const AddressBookPerson& shown,
                               const AddressBookPersonFields& fields, bool familyFirst);
// Whether fields left on a screen change nothing of the person it showed
// (as a card gives values back: without blanks at their ends).
bool editChangesNothing(const AddressBookPerson& shown, const AddressBookPersonFields& fields);
// The card given these fields, as a screen that showed it as it is now writes it.
Result<std::string> editedCard(std::string_view card, const AddressBookPersonFields& fields,
                               bool familyFirst);

// A new 3.0 card with these fields.
std::string newCard(std::string_view uid, const AddressBookPersonFields& fields, bool familyFirst);

}  // namespace pellam::device::vcard
