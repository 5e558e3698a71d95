// The user's address book, as the contacts screens and the mail screens'
// recipient lozenges read and write it. On Linux it is a folder of vCard
// files (VCardFolderAddressBook); tests use InMemoryAddressBook.
//
// People are found by a record id, a 32-bit number that stays the same for
// a card as long as the card exists. Several cards may hold the same person
// (linked cards); an address book that has no such notion links none.
//
// An address book may be used from any thread; what it reports of outside
// changes reaches its observers on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Types.h"

namespace pellam::device {

// Whether the app may read the address book (the platform's values).
enum class AddressBookAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

inline constexpr const char* kAddressBookErrorDomain = "addressBook";
// Nothing was written, and trying again would not help: the card holds more
// than the address book reads whole (a photo past the limit, lines of more
// values than a card has), its file is larger than the limit, or the edit
// cannot be written without changing what the user did not change.
inline constexpr int kAddressBookCardTooLarge = 5;
inline constexpr int kAddressBookEditRefused = 6;
inline constexpr int kAddressBookFileTooLarge = 7;
// The card changed elsewhere (another program, a sync) since the person was
// shown, in a value the user changed too, or it can no longer be told apart
// from the file's other cards: nothing was written.
inline constexpr int kAddressBookChangedElsewhere = 8;
// The card's file was written by another program each time the edit was
// about to be written: nothing was written, nothing conflicted, and the same
// edit may be tried again.
inline constexpr int kAddressBookKeptChanging = 9;
inline constexpr const char* kAddressBookQueueLabel = "com.pellam.addressbook";

// The label a new person's addresses get.
inline constexpr const char* kAddressBookOtherLabel = "other";

// A phone number or an e-mail address with the label stored beside it on
// the card (not localised; none when the card gives none).
struct AddressBookLabeledValue {
    std::optional<std::string> label;
    std::string value;

    bool operator==(const AddressBookLabeledValue&) const = default;
};

struct AddressBookPerson {
    std::int32_t recordID = 0;
    std::string givenName;
    std::string familyName;
    // The name the address book shows for the person: its own full name
    // when the card has one, else the name parts in the address book's
    // composite-name order; empty when the card has no name at all.
    std::string compositeName;
    std::vector<AddressBookLabeledValue> phoneNumbers;
    std::vector<AddressBookLabeledValue> emailAddresses;
    // Postal addresses with their labels, each value the address as it is
    // written on an envelope, one line a part (see postalAddressText).
    // Shown, never written: the fields a person screen writes leave them
    // as the card has them.
    std::vector<AddressBookLabeledValue> postalAddresses;

    bool operator==(const AddressBookPerson&) const = default;
};

// A postal address's parts (a vCard ADR's: post office box, extended
// address, street, locality, region, postal code, country) as lines: the
// box, the extended address and the street each on their own, then the
// locality with the region after a comma and the postal code after a
// space, then the country. Empty parts and lines are left out; "" when
// nothing is left.
std::string postalAddressText(const std::vector<std::string>& parts);

// What a person screen writes: the names and the values it shows. A card
// that is written keeps everything else it holds.
struct AddressBookPersonFields {
    std::string givenName;
    std::string familyName;
    std::vector<AddressBookLabeledValue> phoneNumbers;
    std::vector<AddressBookLabeledValue> emailAddresses;

    bool operator==(const AddressBookPersonFields&) const = default;
};

class AddressBook {
  public:
    using ChangeObserver = std::function<void()>;
    using Token = std::uint64_t;

    virtual ~AddressBook() = default;

    virtual AddressBookAuthorizationStatus authorizationStatus() const = 0;
    // Asks for access; the answer (granted or not) comes on some thread,
    // once. An address book whose status is already decided answers that.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

    // Every person, sorted by given name (then family name, then record id)
    // as the address book compares names; none without access. The caller
    // waits while the cards are read: never the main thread.
    virtual std::vector<AddressBookPerson> allPeople() const = 0;
    // The person as the address book last read them; at once, from any
    // thread (the main one included): nothing is read for it.
    virtual std::optional<AddressBookPerson> personWithRecordID(std::int32_t recordID) const = 0;
    // The record ids of the person's linked cards, the person's own
    // included; just the person's own when it is linked to none, nothing
    // when there is no such person.
    virtual std::vector<std::int32_t> linkedRecordIDs(std::int32_t recordID) const = 0;
    // False for an address book that links no cards: each person's linked
    // cards are then the person's own alone, and need not be asked for.
    virtual bool mayLinkCards() const { return true; }
    // Whether the composite name puts the family name first.
    virtual bool compositeNameFamilyFirst() const = 0;

    // A new card with these fields; its record id.
    virtual Result<std::int32_t> addPerson(const AddressBookPersonFields& fields) = 0;
    // What the user changed on a person screen, from the person as it was
    // shown to the fields as they were left, written onto the card as it is
    // now: a name changed, a value changed, added or removed; everything
    // else stays as the card has it, changes made elsewhere meanwhile
    // included. When such a change touched a value the user changed too,
    // nothing is written (kAddressBookChangedElsewhere).
    virtual Result<void> updatePerson(std::int32_t recordID, const AddressBookPerson& shown,
                                      const AddressBookPersonFields& fields) = 0;
    // The card given these fields, from the person as the address book last
    // read it (for a caller that showed nothing older).
    Result<void> updatePerson(std::int32_t recordID, const AddressBookPersonFields& fields);

    // Told, on the main queue, after something outside this object changed
    // the address book (another program, a sync) and the address book has
    // read the change. Writes made through this object are told too.
    virtual Token addChangeObserver(ChangeObserver observer) = 0;
    virtual void removeChangeObserver(Token token) = 0;

    // The serial queue the address book reads and writes its cards on.
    const dispatch::QueuePtr& queue() const { return queue_; }

  private:
    const dispatch::QueuePtr queue_ = dispatch::Queue::createSerial(kAddressBookQueueLabel);
};

// updatePerson on the address book's queue; `done` hears how it went on the
// main queue. The address book stays until then.
void updatePersonInBackground(std::shared_ptr<AddressBook> book, std::int32_t recordID,
                              AddressBookPerson shown, AddressBookPersonFields fields,
                              std::function<void(Result<void>)> done);

// A value a card holds after an edit: one it holds now (by its place among
// the card's values of its kind), as it is or written anew, or a new one.
struct PlannedValue {
    std::optional<std::size_t> from;
    AddressBookLabeledValue value;
};

// The values a card holds after an edit, in their order.
std::vector<AddressBookLabeledValue> plannedValues(const std::vector<PlannedValue>& planned);

// What an edit writes onto a card as it is now.
struct PersonEditPlan {
    // The names, when the user changed them.
    std::optional<std::pair<std::string, std::string>> givenAndFamilyName;
    std::vector<PlannedValue> phoneNumbers;
    std::vector<PlannedValue> emailAddresses;
};

// The user's change, from `shown` to `fields`, put onto `now` (the card as
// it is now): a value the user left as it was stays as `now` has it; one the
// user typed over, removed or added is changed, removed or added there. A
// value the user typed over that `now` no longer holds, or a name the user
// changed that `now` changed otherwise, is a change made elsewhere to the
// same value (kAddressBookChangedElsewhere), unless `now` already says what
// the user typed.
Result<PersonEditPlan> planPersonEdit(const AddressBookPerson& now, const AddressBookPerson& shown,
                                      const AddressBookPersonFields& fields);

// A change of the user's that met a change made elsewhere to the same value:
// what it is, the label of a phone number or address, what the user typed.
struct PersonEditConflict {
    enum class Field { GivenName, FamilyName, PhoneNumber, EmailAddress };
    Field field;
    std::optional<std::string> label;
    std::string typed;

    bool operator==(const PersonEditConflict&) const = default;
};

struct PersonEditMerge {
    AddressBookPersonFields fields;
    std::vector<PersonEditConflict> conflicts;
};

// The user's change, from `shown` to `fields`, read as planPersonEdit reads
// it and put onto `now` for the user to see before writing it: `now` with
// every change of the user's made again. Where planPersonEdit would refuse,
// the user's side is kept and named as a conflict: a name the user typed
// replaces the one changed elsewhere, a value the user typed over one that
// was changed or removed elsewhere is added beside what `now` holds. Never
// fails; written (shown: `now`), the fields then meet no conflict.
PersonEditMerge mergePersonEdit(const AddressBookPerson& now, const AddressBookPerson& shown,
                                const AddressBookPersonFields& fields);

// The composite name of these names in this order ("" for none).
std::string compositeNameOf(const std::string& givenName, const std::string& familyName, bool familyFirst);

// An address book's change observers: kept by token, told on the main queue.
// One removed (or an address book gone) before the main queue gets to it
// hears nothing. Thread-safe.
class AddressBookObservers {
  public:
    AddressBook::Token add(AddressBook::ChangeObserver observer);
    void remove(AddressBook::Token token);
    void notifyOnMainQueue();

  private:
    Mutex mutex_;
    std::map<AddressBook::Token, std::shared_ptr<AddressBook::ChangeObserver>> observers_ GUARDED_BY(mutex_);
    AddressBook::Token nextToken_ GUARDED_BY(mutex_) = 1;
};

}  // namespace pellam::device
