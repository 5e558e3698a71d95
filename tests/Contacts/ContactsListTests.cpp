// The contacts list in both modes and on both idioms, over an in-memory
// address book and the service's contacts: what it loads for each
// authorisation, its bar, the person screens it hands on in browse mode
// (the tablet's first contact once, the empty search's placeholder), the
// address pickers and the lozenge of pick mode, a new contact and the
// reload after it, the progress overlay through a turn, and the shell calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/Person/ZPUnknownPersonViewController.h"
#include "Contacts/ZPContactsListViewController.h"
#include "Contacts/ZPContactsShell.h"
#include "app/Common/ZPNavigationController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::test {
namespace {

using namespace std::chrono_literals;
using device::AddressBookAuthorizationStatus;
using device::InMemoryAddressBook;
using Idiom = ui::UserInterfaceIdiom;
using Lines = std::vector<std::string>;

// Gives the picture name of a bar item whose custom view is a button. A missing item, another kind
// of view or a button without a picture gives "-", so a wrong bar fails as a readable mismatch and
// not as a null access.
std::string imageOf(const ui::BarButtonItemPtr& item) {
    auto* button = item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
    auto image = button ? button->imageForState(ui::ControlStateNormal) : nullptr;
    return image ? image->name : "-";
}

// Whom a person screen shows; a placeholder is "Empty".
std::string nameOf(const ui::ViewController& screen) {
    // A person screen that has been given nobody yet reads "nobody", which keeps that state apart
    // from a wrong person in a failed comparison.
    if (auto* known = dynamic_cast<const ZPPersonViewController*>(&screen))
        return known->displayedPerson() ? known->displayedPerson()->compositeName : "nobody";
    if (auto* unknown = dynamic_cast<const ZPUnknownPersonViewController*>(&screen))
        return unknown->displayedPerson().compositeName;
    // The placeholder is told by its class name because its type is declared further down. Another
    // screen gives "?", which matches no expected name.
    return screen.className() == "Empty" ? "Empty" : "?";
}

// The screens the list hands on, by whom they show.
class Selection : public ZPContactsListViewSelectionDelegate {
  public:
    // The name is read at the hand-over, so shown keeps what the screen displayed then, even if
    // the same controller is given another person later.
    void contactsListViewDidSelectContactForDisplay(const ui::ViewControllerPtr& screen) override {
        screens.push_back(screen);
        shown.push_back(nameOf(*screen));
    }
    // Holding the screens keeps them alive, so a test can compare them by identity afterwards, as
    // the search test does with the placeholder.
    std::vector<ui::ViewControllerPtr> screens;
    Lines shown;
};

class Placeholder : public ui::ViewController {
  public:
    std::string className() const override { return "Empty"; }
};

// The compose screen as the list sees it: lozenges by field.
class Compose : public MessageComposeViewControllerDelegate {
  public:
    void createLozengeForTokenView(ui::View& tokenView, const ZPContactPtr& contact) override {
        std::string line =
            (&tokenView == field.get() ? "To: " : "elsewhere: ") + contact->compositeName() + " <";
        for (const auto& address : contact->emailAddresses()) line += address.displayEmailAddress();
        lozenges.push_back(line + ">");
    }
    std::shared_ptr<ui::View> field = std::make_shared<ui::View>();
    Lines lozenges;
};

// One running list with its window, address book, service contacts and recording delegates. Build
// it, call browse or pick once, then act through the tap helpers, which settle before they return.
class ListWorld {
  public:
    explicit ListWorld(Idiom idiom,
                       AddressBookAuthorizationStatus status = AddressBookAuthorizationStatus::Authorized)
        : device_([idiom] {
              // The idiom is set in the initialiser list because device_ is declared before the
              // driver and the window, so both are built on the chosen device.
              ui::DeviceSettings s;
              s.idiom = idiom;
              return s;
          }()) {
        book->setAuthorizationStatus(status);
        // Ann has three addresses to give the pickers a choice, Bob has one, and the third card
        // has just a phone number, so it must not appear in the list.
        book->addCard(card("Ann", "Lee", {"ann@x.test", "lee@work.test", "a.lee@home.test"}));
        book->addCard(card("Bob", "Stone", {"bob@x.test"}));
        book->addCard(card("Nomail", "Person", {}, {"555 0100"}));
        repository.setAddressBook(book);
        // Zed comes from the service and not from the address book, so he still appears when
        // access to the book is refused.
        auto service = serviceList({serviceContact("Zed Annan", {"zed@x.test"})});
        repository.setZorvelContacts(std::move(service.contacts), std::move(service.byEmailAddress));
        // The hooks are shared by the whole process and capture this world, so the destructor has
        // to replace them before the world is gone.
        ZPContactsShell::install({
            .presentModal =
                [this](ui::ViewControllerPtr controller, bool) {
                    shellCalls.push_back("present");
                    // The hook really presents, from the window's root and without animation, so
                    // that the screen's own bar buttons can be tapped afterwards.
                    window->rootViewController()->presentViewController(controller, false);
                },
            .dismissModal =
                [this](bool) {
                    shellCalls.push_back("dismiss");
                    window->rootViewController()->dismissViewControllerAnimated(false);
                },
            .revealSidebar = [this](ui::ViewController&) { shellCalls.push_back("reveal"); },
            .makeEmptySearchPlaceholder =
                [this] {
                    shellCalls.push_back("placeholder made");
                    return std::make_shared<Placeholder>();
                },
            .composeToContact =
                [this](const ZPContactPtr& contact, std::function<void()> closed) {
                    shellCalls.push_back("compose to " +
                                         contact->emailAddresses().front().displayEmailAddress());
                    // The compose screen counts as closed at once, so what the list does on
                    // closing happens within the same call and can be checked right after it.
                    closed();
                },
            .logEvent = [this](
                            const std::string& event,
                            std::uint32_t space) { events.push_back(event + "@" + std::to_string(space)); },
            .logScreenView =
                [this](std::uint32_t space) { events.push_back("view@" + std::to_string(space)); },
        });
        // The bounds come from the simulated screen, so the window takes its size after device_ is
        // in force.
        window->setFrame(ui::Screen::mainScreen().bounds());
        driver.setFinishesAnimationsAtOnce(true);
        settle();
    }
    // The order matters: open pickers go while the list still exists, then the window and this
    // world let go of the list, and settle runs the work left over while the hooks still reach
    // live members. The hooks are emptied last.
    ~ListWorld() {
        ui::discardAlertsAndActionSheets();
        if (list && list->contactEndpointPopover())
            list->contactEndpointPopover()->dismissPopoverAnimated(false);
        window->setRootViewController(nullptr);
        list.reset();
        settle();
        ZPContactsShell::install({});
    }

    // Runs the interface, the worker pool and the main queue until they have nothing left, for at
    // most five seconds. A timeout is not reported here; it shows in the expectations that follow.
    void settle() {
        dispatch::PlainLoop::runUntil(
            [this] {
                driver.drain();
                // The pool is asked first. If the main queue then ran even one block, that block
                // may have started new work, so the pass counts as unfinished and another follows.
                return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0;
            },
            5s);
        // The last blocks may have changed views, so the interface is drained once more before a
        // test looks at it.
        driver.drain();
    }

    // The drawer's list, the root of a navigation controller.
    void browse(bool selectFirst = false) {
        list = std::make_shared<ZPContactsListViewController>(repository);
        // The delegate and the flag are set before the window shows the list, so they are in place
        // when its first load ends.
        list->setSelectionDelegate(&selection);
        list->setSelectFirstContact(selectFirst);
        window->setRootViewController(std::make_shared<ui::NavigationController>(list));
        window->makeKeyAndVisible();
        settle();
    }
    // Compose's list, presented in a navigation container.
    void pick() {
        // A bare root lies below, so the list is a presented screen that can be dismissed, and
        // listPresented can tell whether it was.
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        list = std::make_shared<ZPContactsListViewController>(repository);
        list->setupWithDelegateForTokenView(compose, compose->field);
        window->rootViewController()->presentViewController(
            std::make_shared<app::ZPNavigationController>(list), false);
        settle();
    }

    // "Section name" for every row of the list's table.
    Lines rows() {
        // Asks the data source and not the table's cells, so rows scrolled out of sight count too.
        // Without a data source the result is empty, which is what the restricted case expects.
        Lines out;
        auto& table = list->tableView();
        auto* source = table.dataSource();
        if (!source) return out;
        for (int s = 0; s < source->numberOfSectionsInTableView(table); ++s)
            for (int r = 0; r < source->numberOfRowsInSection(table, s); ++r)
                out.push_back(source->cellForRowAtIndexPath(table, {s, r})->textLabel().text());
        return out;
    }
    // Finds the first row with that text, searching in section and row order; an absent name or a
    // missing data source gives no path.
    std::optional<ui::IndexPath> pathOf(const std::string& name) {
        auto& table = list->tableView();
        auto* source = table.dataSource();
        for (int s = 0; source && s < source->numberOfSectionsInTableView(table); ++s)
            for (int r = 0; r < source->numberOfRowsInSection(table, s); ++r)
                if (source->cellForRowAtIndexPath(table, {s, r})->textLabel().text() == name)
                    return ui::IndexPath{s, r};
        return std::nullopt;
    }
    // A tap on the contact's row as the user would.
    void tapRow(const std::string& name) {
        auto path = pathOf(name);
        ASSERT_TRUE(path) << name;
        // The row is scrolled into view first, because the table gives a cell just for a row that
        // it is showing, and the tap needs a real view on the screen.
        list->tableView().scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::Top, false);
        driver.drain();
        auto* cell = list->tableView().cellForRowAtIndexPath(*path);
        ASSERT_TRUE(cell) << name;
        driver.tap(*cell);
        settle();
    }
    void tapBarButton(const ui::BarButtonItemPtr& item) {
        // A failed ASSERT in this helper ends the helper and not the calling test, so the caller's
        // expectations still run afterwards.
        ASSERT_TRUE(item);
        auto view = item->viewForBar();
        ASSERT_TRUE(view && view->window()) << "the item shows in a bar";
        driver.tap(*view);
        settle();
    }
    // Asks about the window's root. In pick mode that is the list's container; a form which the
    // list presents by itself does not count here.
    bool listPresented() { return window->rootViewController()->presentedViewController() != nullptr; }

    // Members are destroyed in reverse order, so the list goes before the delegates and the
    // repository it was given, and the temporary home outlasts them all.
    TempHome home;
    ui::ScopedDeviceSettings device_;
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
    std::shared_ptr<InMemoryAddressBook> book = std::make_shared<InMemoryAddressBook>();
    ZPContactRepository repository;
    Selection selection;
    std::shared_ptr<Compose> compose = std::make_shared<Compose>();
    std::shared_ptr<ZPContactsListViewController> list;
    Lines shellCalls;
    Lines events;
};

// The order follows the whole name as shown: sorted by family name, Zed Annan would come before
// Ann Lee. Tests that add a card rely on this when they place it.
const Lines kAllRows{"Ann Lee", "Bob Stone", "Zed Annan"};

TEST(ContactsList, BothModesOnBothIdiomsLoadTheContactsWithAnAddressAndTheirOwnBar) {
    for (const Idiom idiom : {Idiom::Phone, Idiom::Pad})
        for (const bool pickMode : {false, true}) {
            SCOPED_TRACE(std::string(idiom == Idiom::Pad ? "tablet" : "phone") +
                         (pickMode ? ", pick" : ", browse"));
            ListWorld w(idiom);
            pickMode ? w.pick() : w.browse();
            EXPECT_EQ(w.list->isPickMode(), pickMode);
            EXPECT_EQ(w.rows(), kAllRows) << "the card without an address is left out";
            EXPECT_EQ(w.list->title().value_or(""), localized("kAllContactsTitle"));
            EXPECT_EQ(w.list->overlayView(), nullptr) << "the overlay goes once the contacts are there";
            auto& item = w.list->navigationItem();
            EXPECT_EQ(imageOf(item.rightBarButtonItem()), "btn_add_contact");
            EXPECT_EQ(imageOf(item.leftBarButtonItem()), pickMode ? "icn-cancel" : "icn-cuttlefish");
            // The whole list is compared, so a second screen view or a stray event during the
            // opening would fail too.
            EXPECT_EQ(w.events, Lines{"view@980770817"});
            EXPECT_TRUE(w.selection.shown.empty()) << "nothing is selected unless asked";

            w.tapBarButton(item.leftBarButtonItem());
            if (pickMode) {
                EXPECT_FALSE(w.listPresented()) << "cancel closes the list";
                EXPECT_TRUE(w.compose->lozenges.empty());
            } else {
                EXPECT_EQ(w.shellCalls, Lines{"reveal"});
            }
        }
}

TEST(ContactsList, BrowseModeHandsThePickedContactsPersonScreenOn) {
    for (const Idiom idiom : {Idiom::Phone, Idiom::Pad}) {
        ListWorld w(idiom);
        w.browse();
        // Drops the screen view logged on opening, so the exact comparison below covers the tap
        // alone.
        w.events.clear();
        w.tapRow("Bob Stone");
        ASSERT_EQ(w.selection.screens.size(), 1u);
        // The list keeps the controller it hands on, and the delegate must get that very object.
        EXPECT_EQ(w.selection.screens.front(), w.list->abPersonViewController());
        EXPECT_EQ(w.events, Lines{"contactSelected@980770817"});
        EXPECT_EQ(w.list->contactEndpointActionsheet(), nullptr);
        EXPECT_EQ(w.list->contactEndpointPopover(), nullptr);
    }
}

TEST(ContactsList, PickModeAsksForTheAddressAndAddsOneLozengeWithIt) {
    struct Case {
        const char* what;
        Idiom idiom;
        const char* contact;
        int choice;  // by address; -1: cancel the picker
        Lines lozenges;
        // Choosing an address closes the list; cancelling the picker leaves it open for another
        // contact.
        bool listStays;
    };
    const Case cases[] = {
        {"phone, the second of three", Idiom::Phone, "Ann Lee", 1, {"To: Ann Lee <lee@work.test>"}, false},
        {"phone, the only address", Idiom::Phone, "Bob Stone", 0, {"To: Bob Stone <bob@x.test>"}, false},
        {"phone, a service contact", Idiom::Phone, "Zed Annan", 0, {"To: Zed Annan <zed@x.test>"}, false},
        {"phone, the sheet cancelled", Idiom::Phone, "Ann Lee", -1, {}, true},
        {"tablet, the third of three", Idiom::Pad, "Ann Lee", 2, {"To: Ann Lee <a.lee@home.test>"}, false},
        {"tablet, the only address", Idiom::Pad, "Bob Stone", 0, {"To: Bob Stone <bob@x.test>"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListWorld w(c.idiom);
        w.pick();
        w.tapRow(c.contact);
        EXPECT_TRUE(w.selection.shown.empty()) << "pick mode opens no person screen";
        // The phone asks with an action sheet and the tablet with a popover. Both appear even for
        // a contact with a single address, as the cases for Bob Stone require.
        if (c.idiom == Idiom::Phone) {
            auto sheet = w.list->contactEndpointActionsheet();
            ASSERT_TRUE(sheet);
            ASSERT_TRUE(sheet->isVisible());
            // The cancel button has its own place among the sheet's buttons, so the sheet is asked
            // for it and -1 is not passed on.
            const int index = c.choice < 0 ? sheet->cancelButtonIndex() : c.choice;
            w.driver.advance(1);
            auto* button = sheet->buttonForIndex(index);
            ASSERT_TRUE(button);
            w.driver.tap(*button);
        } else {
            auto popover = w.list->contactEndpointPopover();
            ASSERT_TRUE(popover);
            ASSERT_TRUE(popover->isPopoverVisible());
            // The arrow points left, so the popover stands to the right of what it belongs to.
            EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirectionLeft);
            auto* cell = popover->tableview().cellForRowAtIndexPath({0, c.choice});
            ASSERT_TRUE(cell);
            w.driver.tap(*cell);
            // Checked before settle: the popover has to close within the tap itself, not in later
            // queued work.
            EXPECT_FALSE(popover->isPopoverVisible());
        }
        w.settle();
        EXPECT_EQ(w.compose->lozenges, c.lozenges);
        EXPECT_EQ(w.listPresented(), c.listStays);
        if (!c.listStays) {
            EXPECT_EQ(w.list->contactEndpointActionsheet(), nullptr) << "the picker is let go";
            EXPECT_EQ(w.list->contactEndpointPopover(), nullptr);
        }
    }
}

TEST(ContactsList, EachAuthorisationLoadsWhatItAllows) {
    struct Case {
        const char* what;
        AddressBookAuthorizationStatus status;
        // The user's answer to the access request. It matters just for the undetermined status;
        // the denied and restricted cases say true and still gain nothing from it.
        bool grant;
        Lines rows;
        // How many log lines contain "grant": one when access is refused or denied, none when the
        // status is restricted.
        std::size_t warnings;
        // Whether the list ends up with a data source. Denied still loads the service's contact,
        // while restricted loads nothing, so its table has no source at all.
        bool loaded;
    };
    const Case cases[] = {
        {"authorised", AddressBookAuthorizationStatus::Authorized, true, kAllRows, 0, true},
        {"not determined, granted", AddressBookAuthorizationStatus::NotDetermined, true, kAllRows, 0, true},
        {"not determined, refused",
         AddressBookAuthorizationStatus::NotDetermined,
         false,
         {"Zed Annan"},
         1,
         true},
        {"denied", AddressBookAuthorizationStatus::Denied, true, {"Zed Annan"}, 1, true},
        {"restricted", AddressBookAuthorizationStatus::Restricted, true, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListWorld w(Idiom::Phone, c.status);
        w.book->setAccessRequestAnswer(c.grant);
        // Capturing starts after the world is built and before the list opens, so the count
        // belongs to the load.
        LogCapture log;
        w.browse();
        EXPECT_EQ(w.rows(), c.rows);
        EXPECT_EQ(log.countContaining("grant"), c.warnings);
        EXPECT_EQ(w.list->dataSource() != nullptr, c.loaded);
        if (c.status == AddressBookAuthorizationStatus::NotDetermined) {
            EXPECT_EQ(w.book->authorizationStatus(), c.grant ? AddressBookAuthorizationStatus::Authorized
                                                             : AddressBookAuthorizationStatus::Denied)
                << "the user was asked";
        }
        // The overlay must go in the restricted case too, although no contacts arrive there.
        EXPECT_EQ(w.list->overlayView(), nullptr);
    }
}

TEST(ContactsList, TheTabletShowsTheFirstContactOnceAndNotAgainOnAReload) {
    ListWorld w(Idiom::Pad);
    w.browse(/*selectFirst=*/true);
    ASSERT_EQ(w.selection.screens.size(), 1u);
    EXPECT_EQ(w.selection.screens.front(), w.list->abPersonViewController());
    EXPECT_EQ(w.list->tableView().indexPathForSelectedRow(), w.pathOf("Ann Lee"));
    // The flag is used up by the first selection, which is what keeps later loads from selecting.
    EXPECT_FALSE(w.list->selectFirstContact());

    // A card added from outside: the list reloads and keeps the pane.
    w.book->addCard(card("Aaron", "Able", {"aaron@x.test"}));
    // The change notice makes the list reload. Aaron Able sorts before Ann Lee, so a repeated
    // selection would hand on a new first contact and raise the count to two.
    w.book->fireChange();
    w.settle();
    EXPECT_EQ(w.rows(), (Lines{"Aaron Able", "Ann Lee", "Bob Stone", "Zed Annan"}));
    EXPECT_EQ(w.selection.screens.size(), 1u) << "a reload selects nothing again";
}

TEST(ContactsList, ATabletSearchShowsItsFirstHitOrThePlaceholder) {
    ListWorld w(Idiom::Pad);
    // Opened without selecting the first contact, so whatever reaches the delegate from here on
    // comes from the search.
    w.browse();
    auto& bar = *w.list->searchBar();
    w.driver.tap(bar.searchField());
    w.settle();
    ASSERT_TRUE(w.list->searchDisplay()->isActive());
    ASSERT_TRUE(w.driver.type("bo"));
    w.settle();
    // Stops the test when nothing was handed on, because back() on an empty vector is undefined.
    ASSERT_FALSE(w.selection.shown.empty());
    EXPECT_EQ(w.selection.shown.back(), "Bob Stone");
    // The typed text builds up: "bo" finds Bob Stone, "box" finds nobody, one deletion returns to
    // "bo", and "boz" finds nobody again.
    ASSERT_TRUE(w.driver.type("x"));
    w.settle();
    EXPECT_EQ(w.selection.shown.back(), "Empty");
    // Kept to compare by identity later, since another placeholder would have the same name.
    const auto placeholder = w.selection.screens.back();
    // Deleting back to a text that matches shows its first hit; the
    // placeholder is made once.
    ASSERT_TRUE(w.driver.key(ui::KeyPress::Key::Backspace));
    w.settle();
    EXPECT_EQ(w.selection.shown.back(), "Bob Stone");
    ASSERT_TRUE(w.driver.type("z"));
    w.settle();
    EXPECT_EQ(w.selection.shown.back(), "Empty");
    EXPECT_EQ(std::count(w.shellCalls.begin(), w.shellCalls.end(), "placeholder made"), 1);
    EXPECT_EQ(w.selection.screens.back(), placeholder) << "the same placeholder again";
    // Ending the search shows the list's first contact again.
    w.list->searchDisplay()->setActive(false, false);
    w.settle();
    EXPECT_EQ(w.selection.shown.back(), "Ann Lee");

    // A phone's search hands nothing on.
    ListWorld phone(Idiom::Phone);
    phone.browse();
    phone.driver.tap(phone.list->searchBar()->searchField());
    phone.settle();
    // Nobody matches "qq", the kind of search for which a tablet would hand on the placeholder.
    ASSERT_TRUE(phone.driver.type("qq"));
    phone.settle();
    EXPECT_TRUE(phone.selection.shown.empty());
    EXPECT_TRUE(phone.list->searchDisplay()->isShowingSearchResults());
}

TEST(ContactsList, ANewContactIsShownWhereTheModeSaysAndTheReloadBringsIt) {
    for (const bool pickMode : {false, true}) {
        SCOPED_TRACE(pickMode ? "pick" : "browse");
        ListWorld w(Idiom::Phone);
        pickMode ? w.pick() : w.browse();
        w.tapBarButton(w.list->navigationItem().rightBarButtonItem());
        auto container =
            std::dynamic_pointer_cast<ui::NavigationController>(w.list->newContactNavigationController());
        ASSERT_TRUE(container);
        // The form is the first screen in its container, and its left bar item is the one that
        // cancels.
        const auto& cancel = container->viewControllers().front()->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->systemItem(), ui::BarButtonSystemItem::Cancel);
        if (pickMode) {
            EXPECT_EQ(w.list->presentedViewController(), container.get()) << "the list presents it itself";
            // In pick mode the list is itself presented from the root, so it puts the form on top
            // of itself; in browse mode the shell does the presenting.
            EXPECT_TRUE(w.shellCalls.empty());
        } else {
            EXPECT_EQ(w.shellCalls, Lines{"present"});
        }

        // Saved: the list loads again, without the overlay, and the new
        // card with an address is in it.
        ASSERT_TRUE(w.book->addPerson({"Cleo", "Dunn", {}, {{std::string("home"), "cleo@x.test"}}}).ok());
        w.list->contactCreatorDidFinishAndDismissABControllerForPerson(std::nullopt);
        // Looked at before settle, while the reload may still be running; afterwards an overlay
        // would have gone anyway and the check would prove nothing.
        EXPECT_EQ(w.list->overlayView(), nullptr);
        w.settle();
        EXPECT_EQ(w.rows(), (Lines{"Ann Lee", "Bob Stone", "Cleo Dunn", "Zed Annan"}));
        EXPECT_EQ(w.list->newContactNavigationController(), nullptr);
        if (pickMode) {
            EXPECT_EQ(w.list->presentedViewController(), nullptr);
            // Dismissing the form must take away just the form, not the list's container below it.
            EXPECT_TRUE(w.listPresented()) << "the list itself stays";
        } else {
            EXPECT_EQ(w.shellCalls, (Lines{"present", "dismiss"}));
        }

        // Cancelled: dismissed the same way.
        w.tapBarButton(w.list->navigationItem().rightBarButtonItem());
        auto again =
            std::dynamic_pointer_cast<ui::NavigationController>(w.list->newContactNavigationController());
        ASSERT_TRUE(again);
        w.tapBarButton(again->viewControllers().front()->navigationItem().leftBarButtonItem());
        EXPECT_EQ(w.list->newContactNavigationController(), nullptr);
        if (pickMode) {
            EXPECT_EQ(w.list->presentedViewController(), nullptr);
        } else {
            // The calls pile up over both rounds, so the second pair belongs to the cancelled
            // form.
            EXPECT_EQ(w.shellCalls, (Lines{"present", "dismiss", "present", "dismiss"}));
        }
    }
}

TEST(ContactsList, TheOverlayIsCentredAgainAfterATurn) {
    ListWorld w(Idiom::Phone);
    w.browse();
    w.list->showContactsFetchProgressWithTitle(localized("kContactRetrievingMessage"));
    const auto overlay = w.list->overlayView();
    ASSERT_TRUE(overlay);
    // Works out the frame from the superview's present size, so calling it after the turn gives
    // new numbers. In 320 by 480 it is x 85 and y 175. Subtracting 65 from half the height, not
    // 75, puts the middle of the overlay 10 points below the centre.
    const auto placed = [&] {
        const auto size = overlay->superview()->bounds().size;
        return ui::Rect{size.width / 2 - 75, size.height / 2 - 65, 150, 150};
    };
    EXPECT_EQ(overlay->frame(), placed());
    EXPECT_EQ(w.list->label()->text(), localized("kContactRetrievingMessage"));
    w.driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    w.settle();
    // Proves that the turn really changed the bounds; otherwise the frame check below could pass
    // with the old position.
    EXPECT_GT(overlay->superview()->bounds().size.width, overlay->superview()->bounds().size.height);
    EXPECT_EQ(overlay->frame(), placed());
    // Leaving the screen takes it away.
    w.list->clearContactsFetchProgress();
    EXPECT_EQ(overlay->superview(), nullptr);
}

TEST(ContactsList, AMessageToAContactGoesThroughTheAppAndItsCloseIsAScreenView) {
    ListWorld w(Idiom::Phone);
    w.browse();
    w.events.clear();
    w.list->createMessageComposeViewForContact(serviceContact("Zed Annan", {"zed@x.test"}));
    EXPECT_EQ(w.shellCalls, Lines{"compose to zed@x.test"});
    // The opening's own view was cleared above, so this one comes from the closing callback, which
    // the hook runs at once.
    EXPECT_EQ(w.events, Lines{"view@980770817"});
}

}  // namespace
}  // namespace pellam::test
