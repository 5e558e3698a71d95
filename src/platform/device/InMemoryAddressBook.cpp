/*
 * Holds the cards in memory by record id and answers reads with copies, all under one mutex. Reads
 * and edits of people need the Authorized status, while the calls that set up cards, links and
 * answers work under any status. An edit goes through planPersonEdit, so it meets the same
 * conflicts as planned there. addPerson and updatePerson announce themselves once the mutex is
 * released; the set-up calls stay silent until fireChange is called.
 */
#include "platform/device/InMemoryAddressBook.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "platform/dispatch/Dispatch.h"

namespace pellam::device {

namespace {

// Works byte by byte, so a letter of several UTF-8 bytes is not folded as one. The unsigned char
// parameter matters: std::tolower is undefined for the negative values a plain char may have.
std::string lowered(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

InMemoryAddressBook::InMemoryAddressBook() = default;
InMemoryAddressBook::~InMemoryAddressBook() = default;

void InMemoryAddressBook::setAuthorizationStatus(AddressBookAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

// Read by requestAccess only while the status is NotDetermined; after that it has no effect.
void InMemoryAddressBook::setAccessRequestAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    accessAnswer_ = granted;
}

// Composite names already stored stay as they are; the order applies to people added, or renamed
// through updatePerson, from now on.
void InMemoryAddressBook::setCompositeNameFamilyFirst(bool familyFirst) {
    std::lock_guard lock(mutex_);
    familyFirst_ = familyFirst;
}

// Record id 0 asks for the next free one; any other is kept and replaces a card that has it. The
// person is stored as given, with no composite name worked out.
std::int32_t InMemoryAddressBook::addCard(AddressBookPerson person) {
    std::lock_guard lock(mutex_);
    if (person.recordID == 0) person.recordID = nextRecordID_;
    // Keeps the counter above every id given. With the counter at 3, a card with id 7 moves it to
    // 8, and one with id 2 leaves it at 3.
    nextRecordID_ = std::max(nextRecordID_, person.recordID + 1);
    const std::int32_t id = person.recordID;
    cards_[id] = std::move(person);
    return id;
}

void InMemoryAddressBook::removeCard(std::int32_t recordID) {
    std::lock_guard lock(mutex_);
    cards_.erase(recordID);
    if (auto link = links_.find(recordID); link != links_.end()) {
        // The set is shared by all cards of the group, so one erase takes the card out for every
        // member. It must come before the entry that leads to the set is erased.
        link->second->erase(recordID);
        links_.erase(link);
    }
}

// Links add up: with 1 and 2 linked, linking 2 and 3 makes one group of 1, 2 and 3.
void InMemoryAddressBook::linkCards(const std::vector<std::int32_t>& recordIDs) {
    std::lock_guard lock(mutex_);
    auto group = std::make_shared<std::set<std::int32_t>>();
    for (const auto id : recordIDs) {
        if (auto old = links_.find(id); old != links_.end())
            group->insert(old->second->begin(), old->second->end());
        group->insert(id);
    }
    // Goes over the whole group rather than the ids passed in, so that members of older groups
    // point to the new set as well.
    for (const auto id : *group) links_[id] = group;
}

void InMemoryAddressBook::fireChange() {
    observers_.notifyOnMainQueue();
}

// Takes no lock itself: the caller must hold mutex_.
bool InMemoryAddressBook::readable() const {
    return status_ == AddressBookAuthorizationStatus::Authorized;
}

AddressBookAuthorizationStatus InMemoryAddressBook::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void InMemoryAddressBook::requestAccess(std::function<void(bool granted)> answer) {
    bool granted = false;
    {
        // The first request settles an undecided status, and later ones repeat the outcome.
        // `granted` is fixed under the lock, so a status set afterwards does not alter an answer
        // on its way.
        std::lock_guard lock(mutex_);
        if (status_ == AddressBookAuthorizationStatus::NotDetermined)
            status_ = accessAnswer_ ? AddressBookAuthorizationStatus::Authorized
                                    : AddressBookAuthorizationStatus::Denied;
        granted = readable();
    }
    // Answered off the caller's thread, as the platform answers.
    dispatch::Queue::global()->async([answer = std::move(answer), granted] { answer(granted); });
}

std::vector<AddressBookPerson> InMemoryAddressBook::allPeople() const {
    std::lock_guard lock(mutex_);
    if (!readable()) return {};
    std::vector<AddressBookPerson> people;
    people.reserve(cards_.size());
    for (const auto& [id, card] : cards_) people.push_back(card);
    std::stable_sort(people.begin(), people.end(),
                     [](const AddressBookPerson& a, const AddressBookPerson& b) {
                         // The record id settles equal names, so the order is the same each time:
                         // "ann" with id 5 comes after "Ann" with id 2.
                         return std::make_tuple(lowered(a.givenName), lowered(a.familyName), a.recordID) <
                                std::make_tuple(lowered(b.givenName), lowered(b.familyName), b.recordID);
                     });
    return people;
}

std::optional<AddressBookPerson> InMemoryAddressBook::personWithRecordID(std::int32_t recordID) const {
    std::lock_guard lock(mutex_);
    if (!readable()) return std::nullopt;
    const auto found = cards_.find(recordID);
    if (found == cards_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::int32_t> InMemoryAddressBook::linkedRecordIDs(std::int32_t recordID) const {
    std::lock_guard lock(mutex_);
    if (!readable() || !cards_.count(recordID)) return {};
    const auto link = links_.find(recordID);
    if (link == links_.end()) return {recordID};
    std::vector<std::int32_t> ids;
    // A group may name ids that have no card, since linkCards does not check; they are left out
    // here.
    for (const auto id : *link->second)
        if (cards_.count(id)) ids.push_back(id);
    return ids;
}

bool InMemoryAddressBook::compositeNameFamilyFirst() const {
    std::lock_guard lock(mutex_);
    return familyFirst_;
}

Result<std::int32_t> InMemoryAddressBook::addPerson(const AddressBookPersonFields& fields) {
    // Declared outside the locked block because it is returned after the mutex is released.
    std::int32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (!readable()) return Error{"addressBook", 1, "no access to the address book"};
        AddressBookPerson person;
        person.recordID = id = nextRecordID_++;
        person.givenName = fields.givenName;
        person.familyName = fields.familyName;
        person.compositeName = compositeNameOf(fields.givenName, fields.familyName, familyFirst_);
        person.phoneNumbers = fields.phoneNumbers;
        person.emailAddresses = fields.emailAddresses;
        cards_[id] = std::move(person);
    }
    fireChange();
    return id;
}

Result<void> InMemoryAddressBook::updatePerson(std::int32_t recordID, const AddressBookPerson& shown,
                                               const AddressBookPersonFields& fields) {
    {
        std::lock_guard lock(mutex_);
        if (!readable()) return Error{kAddressBookErrorDomain, 1, "no access to the address book"};
        const auto found = cards_.find(recordID);
        if (found == cards_.end()) return Error{kAddressBookErrorDomain, 2, "no such person"};
        AddressBookPerson& person = found->second;
        // The plan is complete before the card is touched, so a conflict returns with nothing
        // changed.
        const auto plan = planPersonEdit(person, shown, fields);
        if (!plan.ok()) return plan.error();
        // Without a name change the composite name stays too, which keeps a full name that was
        // stored as given and differs from the two parts.
        if (plan->givenAndFamilyName) {
            person.givenName = plan->givenAndFamilyName->first;
            person.familyName = plan->givenAndFamilyName->second;
            person.compositeName = compositeNameOf(person.givenName, person.familyName, familyFirst_);
        }
        // The plan lists every value the card is to hold, not just the differences, so it can
        // replace the old list outright.
        person.phoneNumbers = plannedValues(plan->phoneNumbers);
        person.emailAddresses = plannedValues(plan->emailAddresses);
    }
    // Observers are told after every accepted edit, even one that left the card as it was.
    fireChange();
    return {};
}

AddressBook::Token InMemoryAddressBook::addChangeObserver(ChangeObserver observer) {
    return observers_.add(std::move(observer));
}

void InMemoryAddressBook::removeChangeObserver(Token token) {
    observers_.remove(token);
}

}  // namespace pellam::device
