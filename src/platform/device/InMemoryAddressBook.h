// An address book held in memory, for tests and for a desktop without an
// address book of its own: cards that can be linked, an authorisation
// status that can be set, and fireChange() to play a change from outside.
// Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/device/AddressBook.h"

namespace pellam::device {

class InMemoryAddressBook : public AddressBook {
  public:
    InMemoryAddressBook();
    ~InMemoryAddressBook() override;

    // ---- what a test sets up --------------------------------------------------------------
    void setAuthorizationStatus(AddressBookAuthorizationStatus status);
    // What an access request answers while the status is not determined
    // (it then becomes Authorized or Denied); granted unless set.
    void setAccessRequestAnswer(bool granted);
    void setCompositeNameFamilyFirst(bool familyFirst);
    // Adds a card as given (its record id, when 0, is the next free one)
    // and answers its record id. Tells no observer: see fireChange.
    std::int32_t addCard(AddressBookPerson person);
    void removeCard(std::int32_t recordID);
    // The cards become one person's.
    void linkCards(const std::vector<std::int32_t>& recordIDs);
    // Tells the observers, on the main queue, as an outside change does.
    void fireChange();

    // ---- AddressBook ----------------------------------------------------------------------
    AddressBookAuthorizationStatus authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    std::vector<AddressBookPerson> allPeople() const override;
    std::optional<AddressBookPerson> personWithRecordID(std::int32_t recordID) const override;
    std::vector<std::int32_t> linkedRecordIDs(std::int32_t recordID) const override;
    bool compositeNameFamilyFirst() const override;
    Result<std::int32_t> addPerson(const AddressBookPersonFields& fields) override;
    using AddressBook::updatePerson;
    Result<void> updatePerson(std::int32_t recordID, const AddressBookPerson& shown,
                              const AddressBookPersonFields& fields) override;
    Token addChangeObserver(ChangeObserver observer) override;
    void removeChangeObserver(Token token) override;

  private:
    bool readable() const;  // under mutex_

    mutable std::mutex mutex_;
    AddressBookAuthorizationStatus status_ = AddressBookAuthorizationStatus::Authorized;
    bool accessAnswer_ = true;
    bool familyFirst_ = false;
    std::int32_t nextRecordID_ = 1;
    std::map<std::int32_t, AddressBookPerson> cards_;
    // Each linked group, by every member's record id.
    std::map<std::int32_t, std::shared_ptr<std::set<std::int32_t>>> links_;
    AddressBookObservers observers_;
};

}  // namespace pellam::device
