// The recipient type-ahead over the real repository (an in-memory address
// book and the service's contacts): what each query shows as it narrows,
// steps back and is replaced, name and address matches, the no-result row,
// choosing one address at once or several through the sheet or popover,
// each address-book authorisation, and contacts that land after typing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/ZPContactTypeAheadResultsViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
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

// The compose screen as the type-ahead sees it: "name <address>" per choice.
class Chosen : public ContactTypeAheadDelegate {
  public:
    void contactTypeAheadDidSelectContact(const ZPContactPtr& contact) override {
        std::string line = contact->compositeName() + " <";
        for (const auto& address : contact->emailAddresses())
            line += "[" + address.displayEmailAddress() + "]";
        lines.push_back(line + ">");
    }
    Lines lines;
};

// Holds a repository filled from an address book and one service contact, plus a host screen for
// the type-ahead. A test calls show() first, since the other helpers use the controller it
// creates; then type() sets a query, rows() reads the result, and tapRow() and pick() make a
// choice that ends up in `chosen`.
class TypeAheadWorld {
  public:
    explicit TypeAheadWorld(
        Idiom idiom = Idiom::Phone,
        AddressBookAuthorizationStatus status = AddressBookAuthorizationStatus::Authorized, bool grant = true)
        : device_([idiom] {
              ui::DeviceSettings s;
              s.idiom = idiom;
              return s;
          }()) {
        // The status and the answer to an access request are set before the repository gets the
        // book, so it never meets the book in another state.
        book->setAuthorizationStatus(status);
        book->setAccessRequestAnswer(grant);
        // The cards overlap deliberately. "lee" is Ann's family name and also starts one of her
        // addresses, Bob has two addresses that start with "bob@" and one that does not, and Carl
        // has the same address in two spellings.
        book->addCard(card("Ann", "Lee", {"ann@x.test", "lee@work.test", "a.lee@home.test"}));
        book->addCard(card("Abel", "Cross", {"abel@x.test"}));
        book->addCard(card("Bob", "Stone", {"bob@x.test", "bob@work.test", "b@z.test"}));
        book->addCard(card("Carl", "Dunn", {"cd@x.test", "CD@X.test", "carl.dunn@y.test"}));
        book->addCard(card("Nomail", "Person", {}, {"555 0100"}));
        repository.setAddressBook(book);
        auto service = serviceList({serviceContact("Zed Annan", {"zed@x.test"})});
        // The list and its address index come from the same serviceList() call and so refer to the
        // same contacts; they are moved in together.
        repository.setZorvelContacts(std::move(service.contacts), std::move(service.byEmailAddress));
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        driver.setFinishesAnimationsAtOnce(true);
    }
    // The order matters: pickers go first, then the controller that opened them, then the host
    // leaves the window. The last settle() runs work that is still queued while the repository and
    // the driver are alive, as members are destroyed only after this body.
    ~TypeAheadWorld() {
        ui::discardAlertsAndActionSheets();
        typeAhead.reset();
        window->setRootViewController(nullptr);
        settle();
    }

    // The results under a field of the host screen, as compose places them.
    void show(bool settleFirst = true) {
        // Calling show() again would start over with a new controller, without the old one's query
        // or searches.
        typeAhead = std::make_shared<ZPContactTypeAheadResultsViewController>(repository);
        typeAhead->setDelegate(chosen);
        typeAhead->setViewToDisplayActionsheetFrom(host->view());
        auto& table = typeAhead->tableView();
        table.setFrame({0, 90, host->view()->bounds().width(), 300});
        host->view()->addSubview(typeAhead->tableViewPtr());
        // With `settleFirst` false the first load is still pending on return, which lets a test
        // type before any contact is there.
        if (settleFirst) settle();
    }

    // Runs pool and main-queue work until neither has anything left. The pool is checked first
    // because a finished job may post its result to the main queue. If the drain ran something,
    // the loop goes round again, as that block may have started new pool work. Five seconds bound
    // the wait.
    void settle() {
        dispatch::PlainLoop::runUntil(
            [this] {
                driver.drain();
                return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0;
            },
            5s);
        driver.drain();
    }

    // Takes the whole text of the field, not one more letter, so a test can narrow, step back or
    // replace the query with the same call.
    void type(const std::string& query) {
        typeAhead->showTypeAheadResultsForQuery(query);
        settle();
    }

    // What each row shows: "name | address line", or "[mirror]" for the
    // no-result row, with "*" after a service contact's name.
    Lines rows() {
        Lines out;
        auto& table = typeAhead->tableView();
        // Asks the controller and not the table for the cells, so rows that are scrolled out of
        // view are read too.
        for (int r = 0; r < typeAhead->numberOfRowsInSection(table, 0); ++r) {
            auto cell = typeAhead->cellForRowAtIndexPath(table, {0, r});
            auto* row = dynamic_cast<ZPContactTypeAheadResultCell*>(cell.get());
            // A cell of another type becomes "?", which fails the caller's comparison and still
            // shows the rows around it.
            if (!row) {
                out.push_back("?");
                continue;
            }
            if (row->isNoResultCell()) {
                out.push_back("[" + row->userInputMirrorLabel().text() + "]");
                continue;
            }
            // The star is read from the logo: it is added when the logo is visible.
            out.push_back(row->contactNameLabel().text() + (row->logoImageView().isHidden() ? "" : "*") +
                          " | " + row->contactEmailLabel().text());
        }
        return out;
    }

    // A tap on the row that shows `name` (the no-result row: "[...]").
    void tapRow(const std::string& shown) {
        const Lines now = rows();
        int index = -1;
        // A prefix is enough, so "[" finds the no-result row whatever it mirrors. The loop does
        // not stop at the first match; if several rows start with `shown`, the last one is tapped.
        for (int r = 0; r < static_cast<int>(now.size()); ++r)
            if (now[static_cast<std::size_t>(r)].starts_with(shown)) index = r;
        ASSERT_GE(index, 0) << shown;
        auto& table = typeAhead->tableView();
        // The tap needs the cell that is really on screen, so the row is brought into view and
        // laid out before the table is asked for it.
        table.scrollToRowAtIndexPath({0, index}, ui::TableViewScrollPosition::Top, false);
        driver.drain();
        auto* cell = table.cellForRowAtIndexPath({0, index});
        ASSERT_TRUE(cell) << shown;
        driver.tap(*cell);
        settle();
    }

    // The addresses the picker up now offers; Cancel last on a sheet.
    Lines pickerChoices() {
        Lines out;
        // At most one picker is read, the sheet before the popover; with neither up the list is
        // empty.
        if (auto sheet = typeAhead->actionSheet()) {
            for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
        } else if (auto popover = typeAhead->popover()) {
            auto& table = popover->tableview();
            for (int i = 0; i < table.numberOfRowsInSection(0); ++i)
                if (auto* cell = table.cellForRowAtIndexPath({0, i})) out.push_back(cell->textLabel().text());
        }
        return out;
    }
    // Taps the choice with exactly this title and returns at once, before the loop could go on
    // over a picker that the tap has closed. Cancel can be picked the same way on a sheet. Falling
    // through to the end is a fatal failure, but it leaves only this function, so the caller has
    // to check for it.
    void pick(const std::string& address) {
        if (auto sheet = typeAhead->actionSheet()) {
            driver.advance(1);
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                if (sheet->buttonTitleAtIndex(i) == address) {
                    auto* button = sheet->buttonForIndex(i);
                    ASSERT_TRUE(button);
                    driver.tap(*button);
                    settle();
                    return;
                }
        } else if (auto popover = typeAhead->popover()) {
            auto& table = popover->tableview();
            for (int i = 0; i < table.numberOfRowsInSection(0); ++i)
                if (auto* cell = table.cellForRowAtIndexPath({0, i});
                    cell && cell->textLabel().text() == address) {
                    driver.tap(*cell);
                    settle();
                    return;
                }
        }
        FAIL() << "no picker offers " << address;
    }

    // The order of declaration counts here too: the device settings come before the driver and the
    // window, and `typeAhead` comes last because it is built over `repository`.
    TempHome home;
    ui::ScopedDeviceSettings device_;
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
    ui::ViewControllerPtr host = std::make_shared<ui::ViewController>();
    std::shared_ptr<InMemoryAddressBook> book = std::make_shared<InMemoryAddressBook>();
    ZPContactRepository repository;
    std::shared_ptr<Chosen> chosen = std::make_shared<Chosen>();
    std::shared_ptr<ZPContactTypeAheadResultsViewController> typeAhead;
};

const std::string kMultiple = "Multiple addresses";

TEST(ContactTypeAhead, EachQueryShowsItsMatchesAsItNarrowsStepsBackAndIsReplaced) {
    // The expected rows spell this title out, so a different localised text stops the test here
    // and does not fail row after row.
    ASSERT_EQ(localized("kMultipleEmailAddresses"), kMultiple);
    struct Step {
        const char* query;
        Lines rows;
        std::size_t steps;  // searches the data source keeps
    };
    // The steps run in one world, so each depends on the one before. Adding a letter adds a search
    // (1, 2, 3 for "a", "an", "ann") and deleting one takes it off again. "c" after "cd" keeps one
    // search, not two, because "cd" was typed over and no search for "c" lies beneath it. A blank
    // or empty query keeps none.
    const Step steps[] = {
        {"a", {"Abel Cross | abel@x.test", "Ann Lee | Multiple addresses"}, 1},
        {"an", {"Ann Lee | Multiple addresses"}, 2},
        {"ann", {"Ann Lee | Multiple addresses"}, 3},
        {"an", {"Ann Lee | Multiple addresses"}, 2},
        {"a", {"Abel Cross | abel@x.test", "Ann Lee | Multiple addresses"}, 1},
        {"ab", {"Abel Cross | abel@x.test"}, 2},
        // Typed over with another text of the same length: the full lists
        // again, not the matches of "ab".
        {"cd", {"Carl Dunn | cd@x.test"}, 1},
        {"c", {"Abel Cross | abel@x.test", "Carl Dunn | Multiple addresses"}, 1},
        {"  ", {"[  ]"}, 0},
        {"z", {"Zed Annan* | zed@x.test"}, 1},
        {"", {"[]"}, 0},
    };
    TypeAheadWorld w;
    w.show();
    ASSERT_TRUE(w.typeAhead->dataSource());
    EXPECT_EQ(w.rows(), Lines{"[]"}) << "nothing typed yet";
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("query \"") + s.query + "\"");
        w.type(s.query);
        EXPECT_EQ(w.typeAhead->currentSearchQuery(), s.query);
        EXPECT_EQ(w.rows(), s.rows);
        EXPECT_EQ(w.typeAhead->dataSource()->contactsSearchResultHistory().size(), s.steps);
    }
}

TEST(ContactTypeAhead, NamesMatchInEitherOrderAndAddressesOfferOnlyWhatMatched) {
    const std::pair<const char*, Lines> cases[] = {
        {"lee a", {"Ann Lee | Multiple addresses"}},
        {"ann l", {"Ann Lee | Multiple addresses"}},
        {"Stone", {"Bob Stone | Multiple addresses"}},
        {"cross abel", {"Abel Cross | abel@x.test"}},
        {"ann lee x", {"[ann lee x]"}},
        // Only the address that matched, however many the contact has.
        {"lee@", {"Ann Lee | lee@work.test"}},
        {"b@", {"Bob Stone | b@z.test"}},
        {"bob@", {"Bob Stone | Multiple addresses"}},
        // Two addresses that differ only in case are one.
        {"CD@", {"Carl Dunn | cd@x.test"}},
        {"ann ", {"Ann Lee | Multiple addresses"}},
    };
    for (const auto& [query, rows] : cases) {
        SCOPED_TRACE(query);
        // A new world for each query, so no earlier search can narrow this one.
        TypeAheadWorld w;
        w.show();
        w.type(query);
        EXPECT_EQ(w.rows(), rows);
    }
}

TEST(ContactTypeAhead, ARowWithOneAddressIsChosenAtOnceAndTheNoResultRowOffersTheTypedText) {
    TypeAheadWorld w;
    w.show();
    w.type("lee@");
    w.tapRow("Ann Lee");
    EXPECT_EQ(w.typeAhead->actionSheet(), nullptr) << "one address needs no question";
    w.type("ab");
    w.tapRow("Abel Cross");
    // The trailing space is part of the check: it must survive both in the mirrored text and in
    // the address handed to the delegate.
    w.type("Nobody@Else.test ");
    EXPECT_EQ(w.rows(), Lines{"[Nobody@Else.test ]"});
    w.tapRow("[");
    // The typed text arrives as a contact with an empty name, hence the space before "<" in the
    // last entry.
    EXPECT_EQ(w.chosen->lines,
              (Lines{"Ann Lee <[lee@work.test]>", "Abel Cross <[abel@x.test]>", " <[Nobody@Else.test ]>"}));
    EXPECT_FALSE(w.typeAhead->tableView().indexPathForSelectedRow()) << "the row does not stay selected";
}

TEST(ContactTypeAhead, SeveralAddressesAreAskedForOnEitherIdiomWithOnlyThoseThatMatched) {
    // `query` brings up the row, `row` is the start of its text, `offered` is what the picker must
    // list and `choice` is the entry tapped. An empty `chosen` means the delegate must hear
    // nothing.
    struct Case {
        const char* what;
        Idiom idiom;
        const char* query;
        const char* row;
        Lines offered;  // a sheet ends with Cancel
        const char* choice;
        Lines chosen;
    };
    // The cancelled case keeps a pointer into this string, so it has to outlive the table.
    const std::string cancel = localized("kCancelButtonTitle");
    const Case cases[] = {
        {"phone, by name",
         Idiom::Phone,
         "ann",
         "Ann Lee",
         {"ann@x.test", "lee@work.test", "a.lee@home.test", cancel},
         "lee@work.test",
         {"Ann Lee <[lee@work.test]>"}},
        {"phone, by address",
         Idiom::Phone,
         "bob@",
         "Bob Stone",
         {"bob@x.test", "bob@work.test", cancel},
         "bob@work.test",
         {"Bob Stone <[bob@work.test]>"}},
        {"phone, cancelled",
         Idiom::Phone,
         "ann",
         "Ann Lee",
         {"ann@x.test", "lee@work.test", "a.lee@home.test", cancel},
         cancel.c_str(),
         {}},
        {"tablet, by name",
         Idiom::Pad,
         "ann",
         "Ann Lee",
         {"ann@x.test", "lee@work.test", "a.lee@home.test"},
         "a.lee@home.test",
         {"Ann Lee <[a.lee@home.test]>"}},
        // The popover offers what the row promised, not every address.
        {"tablet, by address",
         Idiom::Pad,
         "bob@",
         "Bob Stone",
         {"bob@x.test", "bob@work.test"},
         "bob@x.test",
         {"Bob Stone <[bob@x.test]>"}},
        {"tablet, case twins once",
         Idiom::Pad,
         "carl",
         "Carl Dunn",
         {"cd@x.test", "carl.dunn@y.test"},
         "carl.dunn@y.test",
         {"Carl Dunn <[carl.dunn@y.test]>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeAheadWorld w(c.idiom);
        w.show();
        w.type(c.query);
        w.tapRow(c.row);
        EXPECT_TRUE(w.chosen->lines.empty()) << "nothing is chosen before the address";
        // The idiom alone decides which picker opens, and the accessor of the other one has to
        // stay null.
        if (c.idiom == Idiom::Pad) {
            auto popover = w.typeAhead->popover();
            ASSERT_TRUE(popover && popover->isPopoverVisible());
            EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirectionLeft);
            EXPECT_EQ(w.typeAhead->actionSheet(), nullptr);
        } else {
            auto sheet = w.typeAhead->actionSheet();
            ASSERT_TRUE(sheet && sheet->isVisible());
            EXPECT_EQ(w.typeAhead->popover(), nullptr);
        }
        EXPECT_EQ(w.pickerChoices(), c.offered);
        // A failure inside pick() only returns from pick(); this macro ends the test instead of
        // comparing choices that were never made.
        ASSERT_NO_FATAL_FAILURE(w.pick(c.choice));
        EXPECT_EQ(w.chosen->lines, c.chosen);
        // The two pickers end differently: the sheet is released once it is answered, the popover
        // stays up after a choice and goes when the query changes.
        if (c.idiom == Idiom::Pad) {
            auto popover = w.typeAhead->popover();
            ASSERT_TRUE(popover);
            // Up until the query changes, as the new lozenge makes it.
            w.type("");
            EXPECT_FALSE(popover->isPopoverVisible());
            EXPECT_EQ(w.typeAhead->popover(), nullptr);
        } else {
            EXPECT_EQ(w.typeAhead->actionSheet(), nullptr) << "the sheet is let go";
        }
    }
}

TEST(ContactTypeAhead, EachAuthorisationCompletesFromWhatItAllows) {
    // `grant` is the answer to an access request, `warnings` counts the log lines that contain
    // "grant", and `dataSource` tells whether the controller has anything to search at all.
    struct Case {
        const char* what;
        AddressBookAuthorizationStatus status;
        bool grant;
        Lines rows;  // for "a", then for "z"
        std::size_t warnings;
        bool dataSource;
    };
    const Lines all{"Abel Cross | abel@x.test", "Ann Lee | Multiple addresses", "Zed Annan* | zed@x.test"};
    // serviceContact() puts "Zed Annan" into the given name and leaves the family name empty, so
    // "a" does not find him and "z" does.
    const Lines serviceOnly{"[a]", "Zed Annan* | zed@x.test"};
    // A denied or refused address book still leaves the service's contacts and logs one warning.
    // Restricted is stricter: there is no data source, so even "z" finds nobody, and nothing is
    // logged.
    const Case cases[] = {
        {"authorised", AddressBookAuthorizationStatus::Authorized, true, all, 0, true},
        {"not determined, granted", AddressBookAuthorizationStatus::NotDetermined, true, all, 0, true},
        {"not determined, refused", AddressBookAuthorizationStatus::NotDetermined, false, serviceOnly, 1,
         true},
        {"denied", AddressBookAuthorizationStatus::Denied, true, serviceOnly, 1, true},
        {"restricted", AddressBookAuthorizationStatus::Restricted, true, {"[a]", "[z]"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the world, so that it also hears what is logged while the repository and
        // the controller are set up.
        LogCapture log;
        TypeAheadWorld w(Idiom::Phone, c.status, c.grant);
        w.show();
        EXPECT_EQ(w.typeAhead->dataSource() != nullptr, c.dataSource);
        EXPECT_EQ(log.countContaining("grant"), c.warnings);
        w.type("a");
        // The rows for "a" and then for "z" go into one list, in the order the table gives them.
        Lines rows = w.rows();
        w.type("z");
        for (const auto& row : w.rows()) rows.push_back(row);
        EXPECT_EQ(rows, c.rows);
        if (!c.dataSource) {
            w.tapRow("[z]");
            EXPECT_EQ(w.chosen->lines, Lines{" <[z]>"}) << "the typed text is still offered";
        }
    }
}

// The first load lands after the screen opened, often after the first
// letters were typed; later changes of the contacts land between addresses,
// even after another list (compose's contacts list) held the repository's
// refresh slot for a while.
TEST(ContactTypeAhead, ContactsThatLandLaterAnswerWhatIsTypedNowOrTheNextAddress) {
    TypeAheadWorld w;
    w.show(/*settleFirst=*/false);
    // Called directly, since type() would settle and let the contacts land before the next check.
    w.typeAhead->showTypeAheadResultsForQuery("ab");
    EXPECT_EQ(w.rows(), Lines{"[ab]"}) << "nothing loaded yet";
    // Nothing is typed again: the load itself has to answer the query that is already there.
    w.settle();
    EXPECT_EQ(w.typeAhead->currentSearchQuery(), "ab");
    EXPECT_EQ(w.rows(), Lines{"Abel Cross | abel@x.test"});

    // A change mid-address keeps the list being narrowed...
    w.book->addCard(card("Abby", "Road", {"abby@x.test"}));
    w.book->fireChange();
    w.settle();
    w.type("abe");
    EXPECT_EQ(w.rows(), Lines{"Abel Cross | abel@x.test"});
    // ...and is there for the next address.
    w.typeAhead->clearTypeAheadResults();
    // Clearing the results ends the address, and the settle gives the new contacts time to land
    // before the next one is typed.
    w.settle();
    w.type("ab");
    // Rows follow the shown name: by family name Cross would come before Road.
    EXPECT_EQ(w.rows(), (Lines{"Abby Road | abby@x.test", "Abel Cross | abel@x.test"}));
    w.typeAhead->clearTypeAheadResults();
    w.settle();

    // Another list takes the slot and goes.
    {
        // Loads over the same repository and is dropped at the end of the block, so the type-ahead
        // has to hear of the next change although it lost the slot in between.
        auto other = ZPContactsTableViewDataSource::create(w.repository);
        other->load();
        w.settle();
    }
    // Typed before the card is added, so this change also arrives in the middle of an address.
    w.type("a");
    w.book->addCard(card("Abe", "Zed", {"abe@x.test"}));
    w.book->fireChange();
    w.settle();
    w.typeAhead->clearTypeAheadResults();
    w.settle();
    w.type("abe");
    // "abe" fits Abe and Abel but not Abby, whose card is still in the book.
    EXPECT_EQ(w.rows(), (Lines{"Abe Zed | abe@x.test", "Abel Cross | abel@x.test"}));
}

}  // namespace
}  // namespace pellam::test
