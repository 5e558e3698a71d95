// Makes the person screens the mail screens show: a tapped recipient
// lozenge, a contact picked in the contacts list, and the list's new
// contact. A person the address book holds opens in the editable person
// screen; anyone else opens prefilled in the unknown-person screen, from
// which the user can make a card or add to one. A tapped e-mail address on
// any of them asks for a new message to it.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Contacts/ZPContact.h"
#include "platform/device/AddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ViewController.h"

namespace pellam {

class ZPContactRepository;
class ZPMessageComposeLozengeView;
enum class ZPPersonProperty;

class ContactCreatorDelegate {
  public:
    virtual ~ContactCreatorDelegate() = default;
    // The new-contact screen is done: the person saved, or none when the
    // user cancelled. Its owner dismisses it.
    virtual void contactCreatorDidFinishAndDismissABControllerForPerson(
        const std::optional<device::AddressBookPerson>& person) = 0;
    // An unknown-person screen was saved to a card: this known-person screen
    // takes its place.
    virtual void reloadLozengeWithABPersonViewController(
        const ui::ViewControllerPtr& personViewController) = 0;
};

class MessageComposeViewCreateFromContactDelegate {
  public:
    virtual ~MessageComposeViewCreateFromContactDelegate() = default;
    // A new message to the contact's one e-mail address.
    virtual void createMessageComposeViewForContact(const ZPContactPtr& contact) = 0;
};

class ZPContactCreator {
  public:
    // Takes the shared repository.
    ZPContactCreator();
    // The repository must outlive the creator.
    explicit ZPContactCreator(ZPContactRepository& repository);
    ~ZPContactCreator();
    ZPContactCreator(const ZPContactCreator&) = delete;
    ZPContactCreator& operator=(const ZPContactCreator&) = delete;

    // Both held weakly.
    void setDelegate(const std::shared_ptr<ContactCreatorDelegate>& delegate);
    void setMessageComposeViewCreateDelegate(
        const std::shared_ptr<MessageComposeViewCreateFromContactDelegate>& delegate);

    // The person screen for a tapped lozenge: the known person when exactly
    // one contact holds its address and that contact has a card, else an
    // unknown person prefilled from the lozenge.
    ui::ViewControllerPtr createViewControllerForLozenge(const ZPMessageComposeLozengeView& lozenge);
    // The person screen for a contact of the list: its card when it is only
    // a card, else an unknown person built from the merged data that cannot
    // be added to the address book.
    ui::ViewControllerPtr createViewControllerWithContact(const ZPContact& contact);
    // The known-person screen of a card (none found: a screen without a
    // person).
    ui::ViewControllerPtr createViewControllerWithContactInfo(
        const std::optional<device::AddressBookPerson>& person);
    // The new-contact screen, kept until it reports.
    ui::ViewControllerPtr createNewContactViewController();

    // The last known-person screen made for a lozenge or an unknown person
    // saved to a card; the open new-contact screen.
    const ui::ViewControllerPtr& abPersonViewController() const { return abPersonViewController_; }
    const ui::ViewControllerPtr& abNewPersonViewController() const { return abNewPersonViewController_; }

  private:
    struct Hooks;
    ui::ViewControllerPtr knownPersonScreen(const std::optional<device::AddressBookPerson>& person);
    void newPersonDidCompleteWithNewPerson(const std::optional<device::AddressBookPerson>& person);
    void unknownPersonDidResolveToPerson(const std::optional<device::AddressBookPerson>& person);
    // A tapped e-mail address asks for a new message to it; anything else
    // does nothing.
    void composeIfEmailProperty(ZPPersonProperty property, const device::AddressBookPerson& person,
                                int identifier);

    ZPContactRepository& repository_;
    dispatch::QueueAffinity main_{dispatch::Queue::main()};
    std::weak_ptr<ContactCreatorDelegate> delegate_;
    std::weak_ptr<MessageComposeViewCreateFromContactDelegate> composeDelegate_;
    ui::ViewControllerPtr abPersonViewController_;
    ui::ViewControllerPtr abNewPersonViewController_;
    // What the person screens call back through; they hold it weakly, so a
    // screen that outlives the creator reports to nobody.
    std::shared_ptr<Hooks> hooks_;
};

}  // namespace pellam
