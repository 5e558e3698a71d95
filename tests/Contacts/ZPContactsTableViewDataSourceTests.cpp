// The contacts table over a repository: the alphabet's sections, the search
// as the user types, deletes and replaces text, the addresses each hit
// offers, the cells, reloads on repository changes, and loads and searches
// at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/ZPContactsTableViewDataSource.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TempHome.h"

namespace pellam::test {
namespace {

using device::InMemoryAddressBook;
using namespace std::chrono_literals;

// Drives the contacts table's data source over a real repository and an in-memory address book.
// Every test starts from a list already loaded by the fixture. A load ends on the main queue, so
// the tests run that queue until the delegate's count rises, while a search shows its result as
// soon as the call returns. A repository change comes in over the same queue and leads to a new
// load. Search mode holds that load back until the search ends or its text is emptied.
class RecordingTableDelegate : public ContactsTableViewDataSourceDelegate {
  public:
    void contactsTableViewDataSourceDidLoadContacts() override {
        EXPECT_TRUE(dispatch::isMainThread());
        ++loads;
    }
    void contactsTableViewDataSourceDidFilterContactsBySearchText(const std::string& searchText) override {
        searches.push_back(searchText);
    }
    // A plain int is enough because the loads are told and counted on the main thread, which the
    // expectation above checks.
    int loads = 0;
    std::vector<std::string> searches;
};

// The contacts and their index by address come from the same list and are handed over in one call,
// so the two always agree.
void setServiceContacts(ZPContactRepository& repository, std::vector<ZPContactPtr> contacts) {
    auto list = serviceList(std::move(contacts));
    repository.setZorvelContacts(std::move(list.contacts), std::move(list.byEmailAddress));
}

// The main queue is drained only once the pool is idle, and the wait goes on until a drain returns
// 0, because a block run there may start new work. After five seconds it gives up without failing
// the test.
void settleSource() {
    dispatch::PlainLoop::runUntil([] { return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0; },
                                  5s);
}

// What the table shows: "<title> <name>: <offered addresses>" per row, the
// titles of sections without rows left out.
std::vector<std::string> shownRows(ZPContactsTableViewDataSource& source) {
    std::vector<std::string> rows;
    for (std::size_t s = 0; s < source.contactsBySection().size(); ++s)
        for (const auto& hit : source.contactsBySection()[s]) {
            // Titles and contact lists are parallel, so one index serves both.
            std::string row = source.sectionIndexes()[s] + " " + hit.contact->compositeName() + ":";
            for (const auto& address : hit.uniqueEmailAddresses()) row += " " + address.displayEmailAddress();
            rows.push_back(row);
        }
    return rows;
}

class ContactsTableTest : public ::testing::Test {
  protected:
    ContactsTableTest() {
        repository.setAddressBook(book);
        book->addCard(card("Ann", "Lee", {"ann@x.test", "lee.work@y.test", "ANN@X.TEST"}));
        book->addCard(card("anna", "Berg", {"anna@x.test"}));
        book->addCard(card("Bob", "Stone", {"bob@x.test", "annex@z.test", "b.stone@z.test"}));
        book->addCard(card("Nophone", "", {}, {"555 0100"}));
        setServiceContacts(repository, {serviceContact("Zed Annan", {"zed@x.test"})});
        // The hand-over's notice finds no data source yet.
        settleSource();
        // Delegate and filter are set before the load: the delegate's count is what load() waits
        // for, and the filter decides which contacts the loaded list holds.
        source->setDelegate(delegate);
        source->setFilterContactsWithoutEmailAddresses(true);
        load();
    }
    // The source goes first, and work still queued then runs out while the repository and the
    // temporary home exist; members are destroyed only after this body.
    ~ContactsTableTest() override {
        source.reset();
        settleSource();
    }

    void load() {
        // Taken before the load starts, so that only a load finished afterwards ends the wait.
        const int before = delegate->loads;
        source->load();
        ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->loads > before; }, 5s));
    }

    std::vector<std::string> historyTexts() const {
        std::vector<std::string> texts;
        for (const auto& result : source->contactsSearchResultHistory())
            texts.push_back(result->searchText());
        return texts;
    }

    // Order matters: the home is made before the repository and removed after it, and the source
    // is created from the repository, so it has to come later.
    TempHome home;
    std::shared_ptr<InMemoryAddressBook> book = std::make_shared<InMemoryAddressBook>();
    ZPContactRepository repository;
    std::shared_ptr<ZPContactsTableViewDataSource> source = ZPContactsTableViewDataSource::create(repository);
    std::shared_ptr<RecordingTableDelegate> delegate = std::make_shared<RecordingTableDelegate>();
};

// Ann Lee stands under A and not L, since the composite name picks the section. Her three
// addresses show as two, and Nophone is missing.
const std::vector<std::string> kFullList = {
    "A Ann Lee: ann@x.test lee.work@y.test",
    "A anna Berg: anna@x.test",
    "B Bob Stone: bob@x.test annex@z.test b.stone@z.test",
    "Z Zed Annan: zed@x.test",
};

TEST_F(ContactsTableTest, LoadsTheAlphabetsSectionsWithTheContactsThatHaveAnAddress) {
    // The 26 letters and "#"; sections without contacts are counted too.
    EXPECT_EQ(source->sectionIndexes().size(), 27u);
    EXPECT_EQ(source->sectionIndexes().front(), "A");
    EXPECT_EQ(source->sectionIndexes().back(), "#");
    EXPECT_EQ(shownRows(*source), kFullList);
    EXPECT_EQ(source->contacts().size(), 4u);
    EXPECT_EQ(source->sectionByTitle().at("b"), 1);
    EXPECT_EQ(source->sectionByTitle().at("B"), 1);

    // The setting is followed by a new load, which builds the list again with the fifth contact,
    // the one without an address.
    source->setFilterContactsWithoutEmailAddresses(false);
    load();
    EXPECT_EQ(source->contacts().size(), 5u);
    EXPECT_EQ(source->contactsBySection()[13].size(), 1u);  // N
    EXPECT_EQ(source->contactsBySection()[13][0].contact->compositeName(), "Nophone");
}

// Each case types its texts into the search field in turn (one entry is
// what the field holds after a keystroke, a paste or a deletion) and looks
// at the table and at the searches kept for the next keystroke.
struct SearchCase {
    const char* name;
    std::vector<std::string> typed;
    std::vector<std::string> rows;
    std::vector<std::string> history;
};

void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture is already a GoogleTest Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ContactsSearchTest : public ContactsTableTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ContactsSearchTest, ShowsWhatTheFieldsTextMatches) {
    const auto& c = GetParam();
    source->setSearching(true);
    for (const auto& text : c.typed) source->filterContactsBySearchText(text);
    EXPECT_EQ(shownRows(*source), c.rows);
    EXPECT_EQ(historyTexts(), c.history);
    std::vector<std::string> matching;
    for (const auto& hit : source->contactsMatchingSearchText())
        matching.push_back(hit.contact->compositeName());
    std::vector<std::string> expected;
    // Once no search is kept, the matching contacts are empty although the table shows the full
    // list. Otherwise the name is cut out of the row: in "B Bob Stone: ..." the colon is at 11, so
    // nine characters from position 2 give "Bob Stone".
    for (const auto& row : c.history.empty() ? std::vector<std::string>{} : c.rows)
        expected.push_back(row.substr(2, row.find(':') - 2));
    EXPECT_EQ(matching, expected);
}

// A new text keeps the earlier searches it extends and drops the others: after "b", "bo", "bob",
// the text "bb" leaves only "b" to narrow. Length doesn't decide, as "zed" after "bo" keeps
// nothing. The addresses offered are worked out anew for each text: "l" matches Ann by her family
// name, but "lee.w" only by one address. "an" does not find Zed Annan, because a word in the
// middle of the composite name is not matched.
INSTANTIATE_TEST_SUITE_P(
    Typing, ContactsSearchTest,
    ::testing::Values(
        // A name match offers every address; an address match only those
        // beginning with the text.
        SearchCase{"Narrowing",
                   {"a", "an", "ann"},
                   {"A Ann Lee: ann@x.test lee.work@y.test", "A anna Berg: anna@x.test",
                    "B Bob Stone: annex@z.test"},
                   {"a", "an", "ann"}},
        SearchCase{"NarrowingToOne",
                   {"b", "bo", "bob"},
                   {"B Bob Stone: bob@x.test annex@z.test b.stone@z.test"},
                   {"b", "bo", "bob"}},
        SearchCase{
            "ByAnAddressOnly", {"l", "le", "lee.w"}, {"A Ann Lee: lee.work@y.test"}, {"l", "le", "lee.w"}},
        SearchCase{
            "FamilyNameThenGivenName", {"lee a"}, {"A Ann Lee: ann@x.test lee.work@y.test"}, {"lee a"}},
        SearchCase{
            "DeletingOneCharacter", {"b", "b.", "b.s", "b."}, {"B Bob Stone: b.stone@z.test"}, {"b", "b."}},
        SearchCase{"DeletingTwoCharactersAtOnce",
                   {"a", "an", "ann", "anna", "an"},
                   {"A Ann Lee: ann@x.test lee.work@y.test", "A anna Berg: anna@x.test",
                    "B Bob Stone: annex@z.test"},
                   {"a", "an"}},
        SearchCase{"DeletingAMiddleCharacter", {"b", "bo", "bob", "bb"}, {}, {"b", "bb"}},
        SearchCase{"ReplacingTheText",
                   {"bo", "an"},
                   {"A Ann Lee: ann@x.test lee.work@y.test", "A anna Berg: anna@x.test",
                    "B Bob Stone: annex@z.test"},
                   {"an"}},
        SearchCase{"ReplacingByALongerText", {"bo", "zed"}, {"Z Zed Annan: zed@x.test"}, {"zed"}},
        SearchCase{"SeveralCharactersAtOnce", {"a", "anna"}, {"A anna Berg: anna@x.test"}, {"a", "anna"}},
        SearchCase{"CapitalsAndBlanksAroundTheText",
                   {" A", "AN\n"},
                   {"A Ann Lee: ann@x.test lee.work@y.test", "A anna Berg: anna@x.test",
                    "B Bob Stone: annex@z.test"},
                   {"a", "an"}},
        SearchCase{"NothingMatches", {"q"}, {}, {"q"}},
        // The full list again, every address offered.
        SearchCase{"Clearing", {"a", "an", "ann", ""}, kFullList, {}},
        SearchCase{"ClearingWithBlanks", {"ann", "  "}, kFullList, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactsTableTest, TellsTheDelegateTheTrimmedTextAndLeavingSearchModeForgetsTheSearches) {
    source->setSearching(true);
    source->filterContactsBySearchText(" an ");
    source->filterContactsBySearchText("");
    // An emptied search is told as well, with an empty text.
    EXPECT_EQ(delegate->searches, (std::vector<std::string>{"an", ""}));

    source->filterContactsBySearchText("bob");
    ASSERT_EQ(source->contactsSearchResultHistory().size(), 1u);
    // Leaving search mode is enough to bring the full list back; no empty text has to be typed
    // first.
    source->setSearching(false);
    EXPECT_TRUE(source->contactsSearchResultHistory().empty());
    EXPECT_TRUE(source->contactsMatchingSearchText().empty());
    EXPECT_EQ(shownRows(*source), kFullList);
}

TEST_F(ContactsTableTest, TheTableShowsTheShownSectionsAndTheirContacts) {
    ui::TableView table;
    table.setDataSource(source.get());
    // Outside a search the empty sections stay, so the index titles and the section numbers line
    // up: "Z" is section 25.
    EXPECT_EQ(source->numberOfSectionsInTableView(table), 27);
    EXPECT_EQ(source->numberOfRowsInSection(table, 0), 2);
    EXPECT_EQ(source->numberOfRowsInSection(table, 2), 0);
    // One past the last section gives no rows instead of reading beyond the list.
    EXPECT_EQ(source->numberOfRowsInSection(table, 27), 0);
    EXPECT_EQ(source->titleForHeaderInSection(table, 1), "B");
    // C has no contacts, so it gets no header although it counts as a section.
    EXPECT_EQ(source->titleForHeaderInSection(table, 2), std::nullopt);
    EXPECT_EQ(source->sectionIndexTitlesForTableView(table), source->sectionIndexes());
    EXPECT_EQ(source->sectionForSectionIndexTitle(table, "Z", 25), 25);

    const auto card = source->cellForRowAtIndexPath(table, {1, 0});
    EXPECT_EQ(card->reuseIdentifier(), "Cell");
    EXPECT_EQ(card->textLabel().text(), "Bob Stone");
    EXPECT_EQ(card->accessoryView(), nullptr);
    const auto service = source->cellForRowAtIndexPath(table, {25, 0});
    EXPECT_EQ(service->textLabel().text(), "Zed Annan");
    // Only the contact from the service carries a mark; the card's cell above has no accessory
    // view.
    const auto mark = std::dynamic_pointer_cast<ui::ImageView>(service->accessoryView());
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->image()->name, "icn-contacts-tolm");

    EXPECT_EQ(source->contactAtIndexPath({0, 1})->contact->compositeName(), "anna Berg");
    // Section 0 has two rows, so row 2 is one too far. A path outside the list gives no contact,
    // and a negative section is caught as well.
    EXPECT_EQ(source->contactAtIndexPath({0, 2}), std::nullopt);
    EXPECT_EQ(source->contactAtIndexPath({27, 0}), std::nullopt);
    EXPECT_EQ(source->contactAtIndexPath({-1, 0}), std::nullopt);
    EXPECT_EQ(source->indexPathForFirstContact(), (ui::IndexPath{0, 0}));

    source->setSearching(true);
    source->filterContactsBySearchText("zed");
    // During a search only sections with hits are left, so Z moves from 25 to 0 and index paths
    // from before the search no longer fit.
    EXPECT_EQ(source->numberOfSectionsInTableView(table), 1);
    EXPECT_EQ(source->titleForHeaderInSection(table, 0), "Z");
    EXPECT_EQ(source->contactAtIndexPath({0, 0})->contact->compositeName(), "Zed Annan");
    EXPECT_EQ(source->indexPathForFirstContact(), (ui::IndexPath{0, 0}));
    source->filterContactsBySearchText("zq");
    EXPECT_EQ(source->numberOfSectionsInTableView(table), 0);
    // The same path comes back when nothing is shown, so it doesn't prove that a contact is there.
    EXPECT_EQ(source->indexPathForFirstContact(), (ui::IndexPath{0, 0}));
    table.setDataSource(nullptr);
}

TEST_F(ContactsTableTest, ARepositoryChangeReloadsUnlessSearchingAndTheSlotStaysWithItsHolder) {
    // No load is asked for here. The fixture's load was the first, and this hand-over has to bring
    // about the second by itself.
    setServiceContacts(repository, {serviceContact("Yan", {"yan@x.test"})});
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->loads == 2; }, 5s));
    EXPECT_EQ(shownRows(*source).back(), "Y Yan: yan@x.test");

    // A data source in search mode keeps the list it narrows.
    source->setSearching(true);
    setServiceContacts(repository, {});
    // Running everything to the end gives the unchanged count below its meaning: the notice has
    // had its chance and was held back, even with no text typed yet.
    settleSource();
    EXPECT_EQ(delegate->loads, 2);
    EXPECT_EQ(shownRows(*source).back(), "Y Yan: yan@x.test");
    // The change lands once the search ends.
    source->setSearching(false);
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->loads == 3; }, 5s));
    EXPECT_EQ(shownRows(*source).back(), "B Bob Stone: bob@x.test annex@z.test b.stone@z.test");
    // So does one held back while a search had narrowed, once its text is
    // emptied in search mode.
    source->setSearching(true);
    source->filterContactsBySearchText("an");
    setServiceContacts(repository, {serviceContact("Yan", {"yan@x.test"})});
    settleSource();
    EXPECT_EQ(delegate->loads, 3);
    // A blank is trimmed to an empty text, which ends the narrowing while search mode stays on,
    // and the held-back change is loaded as the fourth load.
    source->filterContactsBySearchText(" ");
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->loads == 4; }, 5s));
    EXPECT_EQ(shownRows(*source).back(), "Y Yan: yan@x.test");
    source->setSearching(false);

    // A second data source takes the slot; the first going away leaves it.
    auto other = ZPContactsTableViewDataSource::create(repository);
    auto otherDelegate = std::make_shared<RecordingTableDelegate>();
    other->setDelegate(otherDelegate);
    // Loading is what takes the repository's refresh slot over from the first source.
    other->load();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return otherDelegate->loads == 1; }, 5s));
    // Going away, the first source must not clear a slot it no longer holds, or the hand-over
    // below would reach nobody.
    source.reset();
    setServiceContacts(repository, {serviceContact("Xia", {"xia@x.test"})});
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return otherDelegate->loads == 2; }, 5s));
    EXPECT_EQ(shownRows(*other).back(), "X Xia: xia@x.test");
    // Still the four loads from before: the change went to the second source alone.
    EXPECT_EQ(delegate->loads, 4);
}

TEST_F(ContactsTableTest, ALoadStillUnderWayWhenTheDataSourceGoesTellsNobody) {
    source->load();
    // The load is left without its data source half way. Whatever it still does while the queues
    // settle, the count has to stay at the fixture's one load.
    source.reset();
    settleSource();
    EXPECT_EQ(delegate->loads, 1);
}

// Hand-overs on other threads make the repository tell the table to load
// again while the user types on the main thread: every search runs over a
// whole list and ThreadSanitizer sees every access.
TEST_F(ContactsTableTest, LoadsAndSearchesAtOnce) {
    // Counts the writers still at work; atomic, because they lower it on their own threads while
    // the main thread reads it.
    std::atomic<int> writing{2};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int round = 0; round < 100; ++round) {
                std::vector<ZPContactPtr> service;
                // The names run from "Ann 0" to "Ann 20" over both writers. All twenty contacts of
                // a round share one address, which moves through a0 to a4, so the list keeps
                // changing under the searches.
                for (int k = 0; k < 20; ++k)
                    service.push_back(serviceContact("Ann " + std::to_string(k + w),
                                                     {"a" + std::to_string(round % 5) + "@x.test"}));
                setServiceContacts(repository, std::move(service));
            }
            --writing;
        });
    // The texts take each path in turn: longer, shorter, emptied, replaced, and one that matches
    // addresses instead of names.
    const std::vector<std::string> texts = {"a", "an", "ann", "ann 1", "an", "", "b", "a0"};
    // Goes on until both writers are done, and for at least 50 rounds, so quick writers don't cut
    // the searching short.
    for (int round = 0; writing > 0 || round < 50; ++round) {
        if (round % 10 == 0) source->load();
        source->filterContactsBySearchText(texts[static_cast<std::size_t>(round) % texts.size()]);
        for (const auto& hit : source->contactsMatchingSearchText()) hit.uniqueEmailAddresses();
        // Runs what the writers and loads have queued between two keystrokes, as the loop here
        // never waits for a load to end.
        dispatch::drainMainQueue();
    }
    for (auto& t : threads) t.join();
    settleSource();
    // Only now, with writers joined and queues settled, is the list stable enough to check. "ann
    // 1" may find "Ann 1" and "Ann 10" to "Ann 19", but not "Ann 2" or Ann Lee.
    source->setSearching(true);
    source->filterContactsBySearchText("ann 1");
    for (const auto& hit : source->contactsMatchingSearchText())
        EXPECT_TRUE(hit.contact->compositeName().starts_with("Ann 1")) << hit.contact->compositeName();
    // The fixture's load counts as one, so at least one more must have finished during the run.
    EXPECT_GT(delegate->loads, 1);
}

}  // namespace
}  // namespace pellam::test
