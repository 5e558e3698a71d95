// The person screens a lozenge or a contact opens, as the app shows them
// pushed over the screen they came from: a card the address book holds,
// with a postal address and values too long for their rows (and the same
// card being edited, being saved, and refused for a change made elsewhere
// meanwhile), an address it lacks with the two ways to save it, a contact
// of the service shown without them, and the new-contact screen as the root
// of its container.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/ZPContactCreator.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AlertView.h"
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

device::AddressBookPerson priyaRaman() {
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
    return priya;
}

// A repository over an address book that holds her card.
std::unique_ptr<ZPContactRepository> repositoryWithPriya(std::shared_ptr<device::InMemoryAddressBook> book) {
    book->addCard(priyaRaman());
    auto repository = std::make_unique<ZPContactRepository>();
    repository->setAddressBook(std::move(book));
    // Built before the picture: a lozenge of hers finds her card.
    repository->snapshot();
    return repository;
}

// One address book and repository for the pictures that change nothing;
// the creator is made per picture.
ZPContactRepository& repository() {
    static const auto made = repositoryWithPriya(std::make_shared<device::InMemoryAddressBook>());
    return *made;
}

// A save under way: the address book's queue is held until the next
// picture (or the end of the run), so the picture shows the screen waiting.
struct HeldQueue {
    std::shared_ptr<dispatch::Semaphore> gate;
    ~HeldQueue() { release(); }
    void release() {
        if (gate) gate->signal();
        gate.reset();
    }
};
HeldQueue& heldQueue() {
    static HeldQueue held;
    return held;
}

// The pictures whose writes change the card: an address book and a
// repository of their own, made anew for each.
std::unique_ptr<ZPContactRepository>& writingRepository() {
    static std::unique_ptr<ZPContactRepository> made;
    return made;
}
std::shared_ptr<device::InMemoryAddressBook> freshWritingBook() {
    auto book = std::make_shared<device::InMemoryAddressBook>();
    writingRepository() = repositoryWithPriya(book);
    return book;
}

// `person` pushed over the screen it came from, or as the root of its own
// container.
void show(Window& window, const MakePerson& person, bool root) {
    heldQueue().release();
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
    // An alert the screen put up (a write refused) over it, as its window
    // draws it, once it has come up.
    dispatch::drainMainQueue();
    if (const auto alert = AlertView::visibleAlert())
        if (View* alertWindow = alert->window()) {
            const auto views = alertWindow->subviews();
            for (const auto& view : views) window.addSubview(view);
        }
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
    // Done tapped while the address book's queue is busy (a sync's pass).
    registerPerson("person-known-saving", [](ZPContactCreator&) {
        auto book = freshWritingBook();
        auto gate = std::make_shared<dispatch::Semaphore>();
        heldQueue().gate = gate;
        book->queue()->async([gate] { gate->wait(); });
        ZPContactCreator writer(*writingRepository());
        auto screen = std::static_pointer_cast<ZPPersonViewController>(
            lozengeScreen(writer, "priya.raman@corvid.example", "Priya"));
        screen->setEditing(true, false);
        screen->phoneFields()[0]->textField().setText("+44 20 7946 0999");
        screen->setEditing(false, false);
        return screen;
    });
    // Done after another program changed the same number.
    registerPerson("person-known-changed-elsewhere", [](ZPContactCreator&) {
        auto book = freshWritingBook();
        ZPContactCreator writer(*writingRepository());
        auto screen = std::static_pointer_cast<ZPPersonViewController>(
            lozengeScreen(writer, "priya.raman@corvid.example", "Priya"));
        screen->setEditing(true, false);
        screen->phoneFields()[0]->textField().setText("+44 20 7946 0999");
        auto synced = priyaRaman();
        synced.phoneNumbers = {{std::string("mobile"), "+44 20 7946 0111"}};
        (void)book->updatePerson(
            book->allPeople().front().recordID,
            {synced.givenName, synced.familyName, synced.phoneNumbers, synced.emailAddresses});
        screen->setEditing(false, false);
        // The answer, and its alert, come on the main queue.
        dispatch::PlainLoop::runUntil(
            [&] {
                dispatch::drainMainQueue();
                return !screen->isSaving();
            },
            std::chrono::seconds(5));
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
