/*
 * Builds address-book person screens for a lozenge or a contact and turns what the user does on
 * them into delegate calls. Each factory method chooses a screen class, prefills it when there is
 * no card to show, and gives it the one Hooks object as its delegate. Answers travel from the
 * screen through Hooks to a private method of the creator, which locks one of two weakly held
 * delegates and reports to it. Screen results go to the general delegate, tapped e-mail addresses
 * to the compose delegate. An answer whose delegate has gone reaches nobody, so both should be set
 * before a screen is shown.
 */
#include "Contacts/ZPContactCreator.h"

#include <utility>

#include "Contacts/Person/ZPNewPersonViewController.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/Person/ZPUnknownPersonViewController.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "app/Tracking/ZPTracker.h"

namespace pellam {

namespace {

// Files the event under the message-view space. Only the lozenge path logs; screens made from a
// contact or for a new one do not.
void logEvent(const char* event) {
    app::ZPTracker::sharedInstance().logEvent(event, app::kZPSpaceIDMessageView);
}

}  // namespace

// The person screens' delegate: passes their answers to the creator while
// it lives (the creator holds the only strong reference).
struct ZPContactCreator::Hooks : ZPPersonViewControllerDelegate,
                                 ZPUnknownPersonViewControllerDelegate,
                                 ZPNewPersonViewControllerDelegate {
    explicit Hooks(ZPContactCreator& creator) : owner(creator) {}

    bool shouldPerformDefaultActionForPerson(ZPPersonViewController&, const device::AddressBookPerson& person,
                                             ZPPersonProperty property, int identifier) override {
        // The answer is false for every property, not just e-mail: the creator starts the message
        // itself, and the screen is told to do nothing of its own with the tap.
        owner.composeIfEmailProperty(property, person, identifier);
        return false;
    }
    bool shouldPerformDefaultActionForPerson(ZPUnknownPersonViewController&,
                                             const device::AddressBookPerson& person,
                                             ZPPersonProperty property, int identifier) override {
        owner.composeIfEmailProperty(property, person, identifier);
        return false;
    }
    void didResolveToPerson(ZPUnknownPersonViewController&,
                            const std::optional<device::AddressBookPerson>& person) override {
        owner.unknownPersonDidResolveToPerson(person);
    }
    void didCompleteWithNewPerson(ZPNewPersonViewController&,
                                  const std::optional<device::AddressBookPerson>& person) override {
        owner.newPersonDidCompleteWithNewPerson(person);
    }

    // A bare reference is enough because Hooks goes away with the creator. Code that kept its own
    // strong pointer to Hooks would leave this dangling.
    ZPContactCreator& owner;
};

ZPContactCreator::ZPContactCreator() : ZPContactCreator(ZPContactRepository::sharedInstance()) {}

// Hooks stores the reference without using it, so it can be given *this while the creator is still
// being built.
ZPContactCreator::ZPContactCreator(ZPContactRepository& repository)
    : repository_(repository), hooks_(std::make_shared<Hooks>(*this)) {
    PELLAM_CHECK_ON_QUEUE(main_, "a contact creator");
}

// Members go in reverse order of declaration, so hooks_ is released before the screens and
// delegates. From then on a screen's weak pointer to it no longer locks.
ZPContactCreator::~ZPContactCreator() = default;

void ZPContactCreator::setDelegate(const std::shared_ptr<ContactCreatorDelegate>& delegate) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contact creator's delegate");
    delegate_ = delegate;
}

void ZPContactCreator::setMessageComposeViewCreateDelegate(
    const std::shared_ptr<MessageComposeViewCreateFromContactDelegate>& delegate) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contact creator's compose delegate");
    composeDelegate_ = delegate;
}

// Does not store the screen: callers that want abPersonViewController() to return it must assign
// it themselves, as the lozenge and resolve paths do.
ui::ViewControllerPtr ZPContactCreator::knownPersonScreen(
    const std::optional<device::AddressBookPerson>& person) {
    auto screen = std::make_shared<ZPPersonViewController>(repository_.addressBook(), person);
    screen->setPersonViewDelegate(hooks_);
    screen->setAllowsEditing(true);
    screen->setAllowsActions(true);
    return screen;
}

ui::ViewControllerPtr ZPContactCreator::createViewControllerForLozenge(
    const ZPMessageComposeLozengeView& lozenge) {
    PELLAM_CHECK_ON_QUEUE(main_, "a person screen for a lozenge");
    const ZPRecipientInfo& recipient = lozenge.recipientInfo();
    // An empty result sends the recipient to the unknown-person screen below. That path leaves
    // abPersonViewController_ alone, so it still holds the previous known-person screen, if there
    // was one.
    if (auto person = repository_.existingContactWithEmailID(recipient.email)) {
        logEvent("contactDetails");
        abPersonViewController_ = knownPersonScreen(person);
        return abPersonViewController_;
    }
    logEvent("addContacts");
    // The display name goes whole into the given name and is not split: "Ann Lee" gives the given
    // name "Ann Lee" and no family name.
    device::AddressBookPersonFields fields;
    // A name that only repeats the address is no name.
    if (recipient.name && !recipient.name->empty() && *recipient.name != recipient.email)
        fields.givenName = *recipient.name;
    fields.emailAddresses.push_back({std::string(device::kAddressBookOtherLabel), recipient.email});
    auto screen =
        std::make_shared<ZPUnknownPersonViewController>(repository_.addressBook(), std::move(fields));
    screen->setUnknownPersonViewDelegate(hooks_);
    // Adding is allowed here since no card was found. When the user saves one, the answer comes
    // back through unknownPersonDidResolveToPerson.
    screen->setAllowsAddingToAddressBook(true);
    screen->setAllowsActions(true);
    return screen;
}

ui::ViewControllerPtr ZPContactCreator::createViewControllerWithContact(const ZPContact& contact) {
    PELLAM_CHECK_ON_QUEUE(main_, "a person screen for a contact");
    // Both tests must pass to open the card. A contact with record id 7 and nothing beyond its
    // card opens card 7; with extra data, or without a record id, it is built from the fields
    // below, so the extra data is not lost from view.
    if (!contact.hasZorvelDataNotPresentInNAB() && contact.recordID())
        return createViewControllerWithContactInfo(
            repository_.contactForRecordId(contact.recordID()->recordID()));
    device::AddressBookPersonFields fields;
    fields.givenName = contact.givenName();
    fields.familyName = contact.familyName();
    // An address without a label is filed under the address book's "other" label.
    for (const auto& address : contact.emailAddresses())
        fields.emailAddresses.push_back(
            {address.label().value_or(device::kAddressBookOtherLabel), address.displayEmailAddress()});
    // A contact without either name is shown under its first address. This has to follow the loop
    // above, which fills the list it reads from.
    if (fields.givenName.empty() && fields.familyName.empty() && !fields.emailAddresses.empty())
        fields.givenName = fields.emailAddresses.front().value;
    auto screen =
        std::make_shared<ZPUnknownPersonViewController>(repository_.addressBook(), std::move(fields));
    screen->setUnknownPersonViewDelegate(hooks_);
    screen->setAllowsAddingToAddressBook(false);
    screen->setAllowsActions(true);
    return screen;
}

ui::ViewControllerPtr ZPContactCreator::createViewControllerWithContactInfo(
    const std::optional<device::AddressBookPerson>& person) {
    PELLAM_CHECK_ON_QUEUE(main_, "a person screen");
    return knownPersonScreen(person);
}

ui::ViewControllerPtr ZPContactCreator::createNewContactViewController() {
    PELLAM_CHECK_ON_QUEUE(main_, "the new-contact screen");
    auto screen = std::make_shared<ZPNewPersonViewController>(repository_.addressBook());
    screen->setNewPersonViewDelegate(hooks_);
    // Kept until newPersonDidCompleteWithNewPerson drops it. Making another screen before that
    // replaces this one.
    abNewPersonViewController_ = screen;
    return screen;
}

// An empty person, meaning the user cancelled, is passed on like a saved one, so the delegate can
// dismiss the screen in both cases.
void ZPContactCreator::newPersonDidCompleteWithNewPerson(
    const std::optional<device::AddressBookPerson>& person) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // Dropped first: the delegate dismisses the screen and may make another.
    abNewPersonViewController_.reset();
    delegate->contactCreatorDidFinishAndDismissABControllerForPerson(person);
}

void ZPContactCreator::unknownPersonDidResolveToPerson(
    const std::optional<device::AddressBookPerson>& person) {
    // Nothing was saved, so the unknown-person screen stays the current one and the delegate is
    // not told.
    if (!person) return;
    // Stored before the delegate is looked up, so abPersonViewController() returns the new screen
    // during the callback and also when no delegate is left.
    abPersonViewController_ = knownPersonScreen(person);
    if (auto delegate = delegate_.lock())
        delegate->reloadLozengeWithABPersonViewController(abPersonViewController_);
}

void ZPContactCreator::composeIfEmailProperty(ZPPersonProperty property,
                                              const device::AddressBookPerson& person, int identifier) {
    if (property != ZPPersonProperty::EmailAddress) return;
    // The identifier serves as an index into the person's addresses. With two addresses, 0 and 1
    // go on, while -1 and 2 are ignored.
    if (identifier < 0 || static_cast<std::size_t>(identifier) >= person.emailAddresses.size()) return;
    // The address stays out of the logs: they go out with problem reports.
    const std::string& address = person.emailAddresses[static_cast<std::size_t>(identifier)].value;
    auto delegate = composeDelegate_.lock();
    if (!delegate) return;
    // A contact made just for this message: no record id, both flags false, no given or family
    // name, and the tapped address as its only one. The address also stands in for an empty
    // composite name, so the contact has something to show.
    auto contact = std::make_shared<ZPContact>(
        std::nullopt, false, false, "", "", person.compositeName.empty() ? address : person.compositeName,
        std::vector<ZPContactPhoneNumberAddress>{},
        std::vector<ZPContactEmailAddress>{ZPContactEmailAddress(address)});
    delegate->createMessageComposeViewForContact(contact);
}

}  // namespace pellam
