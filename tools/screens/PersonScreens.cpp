// The person screens a lozenge or a contact opens, as the app shows them
// pushed over the screen they came from: a card the address book holds,
// with a postal address and values too long for their rows (and the same
// card being edited), an address it lacks with the two ways
// to save it, a contact of the service shown without them, and the
// new-contact screen as the root of its container.
#include <functional>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/ZPContactCreator.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using MakePerson = std::function<ViewControllerPtr(ZPContactCreator&)>;

void settle(View& view) {
    view.layer().removeAllAnimations();
    for (const auto& child : view.subviews()) settle(*child);
}

// One address book and repository for every picture; the creator is made
// per picture.
ZPContactRepository& repository() {
    static ZPContactRepository* made = [] {
        auto book = std::make_shared<device::InMemoryAddressBook>();
        device::AddressBookPerson priya;
        priya.givenName = "Priya";
        priya.familyName = "Raman";
        priya.compositeName = "Priya Raman";
        priya.phoneNumbers = {{std::string("mobile"), "+44 20 7946 0958"}};
        priya.emailAddresses = {{std::string("work"), "priya.raman@corvid.example"},
                                {std::string("home"), "priya@raman-family.example"},
                                {std::string("other"), "priya.raman.consulting@corvid-engineering.example"}};
        // An address with a line too long for the row.
        priya.postalAddresses = {
            {std::string("work"),
             "Corvid House\n12 Long Acre, Covent Garden Market Buildings\nLondon WC2E 9LH\nUnited Kingdom"}};
        book->addCard(std::move(priya));
        auto* repository = new ZPContactRepository();
        repository->setAddressBook(book);
        // Built before the first picture: a lozenge of hers finds her card.
        repository->snapshot();
        return repository;
    }();
    return *made;
}

// `person` pushed over the screen it came from, or as the root of its own
// container.
void show(Window& window, const MakePerson& person, bool root) {
    discardAlertsAndActionSheets();
    Keyboard::sharedKeyboard().reset();
    window.setBackgroundColor(Color::white());
    static std::unique_ptr<ZPContactCreator> creator;
    creator = std::make_unique<ZPContactCreator>(repository());
    auto screen = person(*creator);
    std::shared_ptr<NavigationController> container;
    if (root) {
        container = std::make_shared<NavigationController>(screen);
    } else {
        auto from = std::make_shared<ViewController>();
        from->setTitle(std::string("Message"));
        container = std::make_shared<NavigationController>(from);
        container->pushViewController(screen, false);
    }
    window.setRootViewController(container);
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    settle(window);
}

void registerPerson(const char* name, MakePerson person, bool root = false) {
    ScreenRegistrar(
        name, [person, root](Window& window, UserInterfaceIdiom) { show(window, person, root); }, true);
}

ViewControllerPtr lozengeScreen(ZPContactCreator& creator, const std::string& email,
                                const std::string& name) {
    ZPMessageComposeLozengeView lozenge({0, 0, 26, 26}, email, name, nullptr);
    return creator.createViewControllerForLozenge(lozenge);
}

const bool kRegistered = [] {
    registerPerson("person-known", [](ZPContactCreator& creator) {
        return lozengeScreen(creator, "priya.raman@corvid.example", "Priya");
    });
    registerPerson("person-known-editing", [](ZPContactCreator& creator) {
        auto screen = lozengeScreen(creator, "priya.raman@corvid.example", "Priya");
        screen->setEditing(true, false);
        return screen;
    });
    registerPerson("person-unknown", [](ZPContactCreator& creator) {
        return lozengeScreen(creator, "sam.okafor@corvid.example", "Sam Okafor");
    });
    // A contact of the service only: adding to the address book is off.
    registerPerson("person-unknown-no-add", [](ZPContactCreator& creator) {
        auto contact = ZPContact::zorvelContactWithGivenName("Lena", "Fischer", "Lena Fischer");
        contact.setEmailAddresses({ZPContactEmailAddress("lena.fischer@ostwind.example"),
                                   ZPContactEmailAddress("lena@fischer.example")});
        return creator.createViewControllerWithContact(contact);
    });
    registerPerson(
        "person-new", [](ZPContactCreator& creator) { return creator.createNewContactViewController(); },
        true);
    return true;
}();

}  // namespace

}  // namespace pellam::screens
