// The coordinators on both idioms: where each selection puts its screen
// (the stack of the top navigation controller, and on tablets the detail
// pane), the tablet-only operations on phones, the pane's fade on the
// virtual clock and the search dimming with its tap.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Contacts/ZPContactRepository.h"
#include "CoordTestSupport.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "app/AppShellTestSupport.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "support/EngineStore.h"
#include "support/LogCapture.h"

namespace pellam::app::test {
namespace {

using Idiom = ui::UserInterfaceIdiom;

// Gives the placement test a contact's screen without a real person controller. describe() falls
// through to className() for it, so with the title "Ann" it reads "Person(Ann)".
class PersonStandIn : public ui::ViewController {
  public:
    std::string className() const override { return "Person"; }
};

std::string describe(const ui::ViewController* controller);

// Turns a controller into the text that the tests compare. The special cases are tried first and
// the class name with the title is the fallback; a navigation controller calls back in here for
// each controller on its stack. A null controller gives "-", which is how an empty tablet pane
// reads.
std::string describe(const ui::ViewController* controller) {
    if (!controller) return "-";
    if (auto* empty = dynamic_cast<const ZPIPadEmptyListViewController*>(controller))
        return "Empty(" + std::to_string(empty->currentState()) + ")";
    if (auto* navigation = dynamic_cast<const ui::NavigationController*>(controller)) {
        std::string out = "Nav[";
        // "Nav[" is four characters long, so the separator is left out before the first entry and
        // written before each later one: "Nav[A(x)" grows to "Nav[A(x) > B(y)".
        for (const auto& c : navigation->viewControllers())
            out += (out.size() > 4 ? " > " : "") + describe(c.get());
        return out + "]";
    }
    // The message screen by the subject of the message it holds (its title
    // counts rows).
    if (auto* message = dynamic_cast<const messageview::ZPMessageDetailViewController*>(controller))
        return "ZPMessageDetail(" +
               (message->message() ? message->message()->subject().value_or("") : std::string()) + ")";
    std::string name = controller->className();
    // The longer suffix has to come first, because a name ending in "PlaceholderViewController"
    // also ends in "ViewController" and would otherwise keep the word "Placeholder". The break
    // limits this to one cut, and the size check keeps a class named exactly "ViewController" from
    // becoming an empty name.
    for (const std::string strip : {"PlaceholderViewController", "ViewController"})
        if (name.size() > strip.size() && name.ends_with(strip)) {
            name.resize(name.size() - strip.size());
            break;
        }
    return name + "(" + controller->title().value_or("") + ")";
}

// Cards are put on beside the main thread, each handed to the main queue:
// drains it until the screen has them all.
template <typename World>
bool cardsSettled(World& w, const ZPCardSelectionsViewController& cards) {
    // Runs on real time, not the driver's virtual clock, since the cards come from other threads.
    // After 5000 turns of at least one millisecond it gives up and returns false, so a stuck
    // screen fails the caller's assertion instead of hanging the run.
    for (int i = 0; i < 5000 && cards.isAddingCards(); ++i) {
        w.shell.driver.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !cards.isAddingCards();
}

// The signed-in account, offline: what the list's check mail sends fails at
// once instead of looking for a service.
class OfflineAccount : public RecordsEnvironment {
  public:
    // Null until CoordinatorWorld has opened its store and inserted the account; currentAccount()
    // hands out whatever is here at the time of the call.
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
};

// A coordinator with the records it places.
class CoordinatorWorld {
  public:
    // The initialisers depend on each other: the shell needs the coordinator's top view
    // controller, and the store's path lies in the shell's temporary home. The cast on the tablet
    // branch gives both branches of the conditional a common pointer type.
    explicit CoordinatorWorld(Idiom idiom)
        : coordinator(idiom == Idiom::Pad ? std::shared_ptr<ZPMainUICoordinatorBase>(
                                                std::make_shared<ZPMainUICoordinatorPad>())
                                          : std::make_shared<ZPMainUICoordinatorPhone>()),
          shell(idiom, coordinator->sidebarTopViewController()),
          store(shell.home.path() / "store.sqlite") {
        // The drawer's contacts list starts from no contacts, whatever an
        // earlier test left in the shared repository.
        ZPContactRepository::sharedInstance().setAddressBook(nullptr);
        ZPContactRepository::sharedInstance().clear();
        nerit::ZPNeritEnvironment offline;
        // Answers "not reachable" before returning, so nothing has to wait for a network check.
        // The environment is shared by the whole process, which is why the destructor resets it.
        offline.checkReachability = [](std::function<void(bool)> answer) { answer(false); };
        nerit::ZPNeritEnvironment::install(std::move(offline));
        auto context = store.mainContext();
        // The account has to exist before folder() is called, because folder() attaches each new
        // folder to records->account.
        records->account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        records->account->setEmail(std::string("alex@pellam.test"));
        setRecordsEnvironment(records);
        inbox = folder(kInboxFolderID, "Inbox");
        drafts = folder(kDraftFolderID, "Drafts");
        search = folder(kSearchFolderID, "Search");
        lunch = message(inbox, "Lunch", 20);
        plans = message(drafts, "Plans", 10);
        found = message(search, "Found draft", 5);
        // These two lines make the search hit differ from the other messages: it lies in the
        // Search folder, names Drafts as its source, and is not retrieved. The tablet therefore
        // shows it in its separate drafts screen, and the list of the Search folder comes out with
        // no rows.
        found->setRetrieved(false);
        found->setSrcFid(std::string(kDraftFolderID));
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // save is recorded and the test goes on.
        EXPECT_TRUE(context->save().ok());
    }
    // The screens are cleared and the engine's work is finished while the records environment is
    // still installed; only then is it taken away. The members go afterwards in reverse order of
    // declaration, so the store closes before the shell with its temporary home.
    ~CoordinatorWorld() {
        coordinator->clearUIStateForLogout();
        pellam::test::settleEngine();
        setRecordsEnvironment(nullptr);
        nerit::ZPNeritEnvironment::reset();
    }

    std::shared_ptr<ZPFolder> folder(const char* fid, const char* name) {
        auto f = ZPFolder::zp_insertNewFolderInManagedObjectContext(store.mainContext());
        f->setFid(std::string(fid));
        f->setName(std::string(name));
        records->account->addFoldersObject(f);
        return f;
    }
    // The subject doubles as the message id, so give each message in a world its own subject. The
    // record counts as retrieved unless the caller changes that, and it is not saved here; the
    // constructor saves once for all of them.
    std::shared_ptr<ZPMessage> message(const std::shared_ptr<ZPFolder>& in, const char* subject,
                                       double received) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(store.mainContext());
        m->setSubject(std::string(subject));
        m->setMid(std::string(subject));
        m->setReceived(received);
        m->setRetrieved(true);
        m->setFolder(in);
        return m;
    }
    // Null in a phone world. placement() relies on that to leave out the pane, and tests that
    // dereference the result must have asked for Idiom::Pad.
    ZPMainUICoordinatorPad* pad() { return dynamic_cast<ZPMainUICoordinatorPad*>(coordinator.get()); }

    // The top navigation controller's stack, and on tablets the pane.
    std::string placement() {
        // The list's check mail ends (offline) on the engine's queues.
        pellam::test::settleEngine();
        // Comes after the engine has settled, so that what its work left on the main queue is
        // applied before the screens are described.
        shell.driver.drain();
        std::string out = describe(coordinator->topNavigationController().get());
        if (auto* p = pad())
            out += " | " + describe(p->iPadRootViewController()->detailViewController().get());
        return out;
    }

    std::shared_ptr<OfflineAccount> records = std::make_shared<OfflineAccount>();
    // Keep this declared before the shell and the shell before the store: members are initialised
    // in this order whatever the constructor's list says, and each of the three is needed to build
    // the next.
    std::shared_ptr<ZPMainUICoordinatorBase> coordinator;
    ShellOnDevice shell;
    pellam::test::EngineStore store;
    std::shared_ptr<ZPFolder> inbox, drafts, search;
    std::shared_ptr<ZPMessage> lunch, plans, found;
};

// The steps run one after another in the same world, so each expected text includes what the
// earlier steps left behind. Inserting, removing or moving a step changes the texts of those after
// it.
TEST(ZPMainUICoordinator, EachSelectionPlacesItsScreenOnBothIdioms) {
    struct Step {
        const char* what;
        std::function<void(CoordinatorWorld&)> act;
        std::string phone;
        std::string pad;
    };
    // Made once and used in both rounds of the loop. The first world is gone before the second is
    // built, so the controller is never placed in two at a time.
    auto person = std::make_shared<PersonStandIn>();
    person->setTitle("Ann");
    // On phones a drawer choice replaces only the root of the stack and leaves the pushed screens,
    // while each picked message or person is pushed on top. On tablets the stack stays one deep
    // and picks go to the pane. Sign-out empties the pane but leaves the phone's stack as it was.
    const Step steps[] = {
        {"start-up", [](CoordinatorWorld&) {}, "Nav[ZPMessageList(Inbox)]", "Nav[ZPMessageList(Inbox)] | -"},
        // On tablets the list puts its first message in the pane.
        {"the Inbox", [](CoordinatorWorld& w) { w.coordinator->showMessageListViewWithFolder(w.inbox); },
         "Nav[ZPMessageList(Inbox)]", "Nav[ZPMessageList(Inbox)] | Nav[ZPMessageDetail(Lunch)]"},
        {"a message",
         [](CoordinatorWorld& w) { w.coordinator->messageListViewDidSelectMessageForDisplay(w.lunch); },
         "Nav[ZPMessageList(Inbox) > ZPMessageDetail(Lunch)]",
         "Nav[ZPMessageList(Inbox)] | Nav[ZPMessageDetail(Lunch)]"},
        {"a draft found by search",
         [](CoordinatorWorld& w) { w.coordinator->messageListViewDidSelectMessageForDisplay(w.found); },
         "Nav[ZPMessageList(Inbox) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft)]",
         "Nav[ZPMessageList(Inbox)] | Nav[ZPMessageDetail(Found draft)]"},
        {"the empty state",
         [](CoordinatorWorld& w) { w.coordinator->showEmptyStateForSharedDetailsViewController(); },
         "Nav[ZPMessageList(Inbox) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft)]",
         "Nav[ZPMessageList(Inbox)] | Empty(1)"},
        {"the contacts tab", [](CoordinatorWorld& w) { w.coordinator->sidebarDidSelectContactTab(); },
         "Nav[ZPContactsList(All Contacts) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft)]",
         "Nav[ZPContactsList(All Contacts)] | Empty(1)"},
        {"a person",
         [person](CoordinatorWorld& w) { w.coordinator->contactsListViewDidSelectContactForDisplay(person); },
         "Nav[ZPContactsList(All Contacts) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft) > "
         "Person(Ann)]",
         "Nav[ZPContactsList(All Contacts)] | Nav[Person(Ann)]"},
        {"a folder from the drawer",
         [](CoordinatorWorld& w) { w.coordinator->sidebarDidSelectFolderForDisplay(w.drafts); },
         "Nav[ZPMessageList(Drafts (1)) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft) > "
         "Person(Ann)]",
         "Nav[ZPMessageList(Drafts (1))] | Nav[ZPMessageDetail(Plans)]"},
        {"a draft",
         [](CoordinatorWorld& w) { w.coordinator->messageListViewDidSelectMessageForDisplay(w.plans); },
         "Nav[ZPMessageList(Drafts (1)) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft) > "
         "Person(Ann) > ZPMessageDetail(Plans)]",
         "Nav[ZPMessageList(Drafts (1))] | Nav[ZPMessageDetail(Plans)]"},
        {"sign-out", [](CoordinatorWorld& w) { w.coordinator->clearUIStateForLogout(); },
         "Nav[ZPMessageList(Drafts (1)) > ZPMessageDetail(Lunch) > ZPMessageDetail(Found draft) > "
         "Person(Ann) > ZPMessageDetail(Plans)]",
         "Nav[ZPMessageList(Drafts (1))] | -"},
    };
    for (Idiom idiom : {Idiom::Phone, Idiom::Pad}) {
        const bool pad = idiom == Idiom::Pad;
        CoordinatorWorld w(idiom);
        // Asks the navigation controller again at each call, so the comparison after every step
        // would notice a button that had been replaced.
        const auto sidebarButton = [&w] {
            return w.coordinator->topNavigationController()->revealSidebarButton();
        };
        const auto firstButton = sidebarButton();
        ASSERT_NE(firstButton, nullptr);
        for (const Step& s : steps) {
            s.act(w);
            EXPECT_EQ(w.placement(), pad ? s.pad : s.phone) << (pad ? "tablet: " : "phone: ") << s.what;
            EXPECT_EQ(sidebarButton(), firstButton) << s.what << ": the drawer button is made once";
        }
    }
}

TEST(ZPMainUICoordinator, TheTabletKeepsOneMessageScreenUntilSignOutAndTellsTheListWhatItShows) {
    CoordinatorWorld w(Idiom::Pad);
    auto& pad = *w.pad();
    w.coordinator->showMessageListViewWithFolder(w.inbox);
    // Called for its effect only: it lets the Inbox finish loading, so that the list's own first
    // message is not still on its way to the pane when the test picks one.
    w.placement();
    w.coordinator->showMessageDetailViewWithMessage(w.lunch);
    const auto first = pad.sharedMessageDetailViewController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w.coordinator->messageListViewController()->selectedMessage(), w.lunch);
    // The found message goes to the drafts screen, so the shared screen keeps Lunch and is the
    // same object when Lunch is asked for again. The checks below look at both screens to show
    // that neither took the other's message.
    w.coordinator->showMessageDetailViewWithMessage(w.found);
    w.coordinator->showMessageDetailViewWithMessage(w.lunch);
    EXPECT_EQ(pad.sharedMessageDetailViewController(), first);
    EXPECT_EQ(first->message(), w.lunch);
    EXPECT_EQ(pad.sharedMessageDetailsDraftsViewController()->message(), w.found);

    // Both screens draw their read and star marks again from the records.
    w.lunch->setFlagged(true);
    // Setting the records alone is not what is tested; the refresh call on the next line has to
    // carry the change to both headers. A starred message shows the image for taking the star off.
    w.found->setFlagged(true);
    w.coordinator->refreshFlagStateAndUnreadInSharedDetailsViewController();
    for (const auto& screen : {first, pad.sharedMessageDetailsDraftsViewController()}) {
        const auto star =
            screen->messageHeader().starButton().backgroundImageForState(ui::ControlStateNormal);
        ASSERT_NE(star, nullptr) << screen->message()->subject().value_or("");
        EXPECT_EQ(star->name, "messageview-icn-unstar") << screen->message()->subject().value_or("");
    }

    w.coordinator->clearUIStateForLogout();
    EXPECT_EQ(pad.sharedMessageDetailViewController(), nullptr);
    w.coordinator->showMessageDetailViewWithMessage(w.lunch);
    EXPECT_NE(pad.sharedMessageDetailViewController(), first) << "a new user gets a new message screen";
}

TEST(ZPMainUICoordinator, AListLoadChangesThePaneOnlyWhileTheListIsTheRoot) {
    struct Case {
        // contactsRoot and messageShownBefore set the scene before the load is reported.
        // withMessage decides whether the report carries Lunch or null.
        const char* what;
        bool contactsRoot;
        bool messageShownBefore;
        bool withMessage;
        std::string pane;
    };
    // "unchanged": the pane as it was before the load.
    const Case cases[] = {
        {"nothing to show", false, false, false, "Empty(1)"},
        {"a first message", false, false, true, "Nav[ZPMessageDetail(Lunch)]"},
        {"the contacts list is the root", true, false, true, "unchanged"},
        {"the user's message stays", false, true, true, "Nav[ZPMessageDetail(Plans)]"},
    };
    for (const Case& c : cases) {
        CoordinatorWorld w(Idiom::Pad);
        // Unlike placement(), this neither settles nor drains, so the comparison shows what the
        // reported load did by itself and not what a later turn of the main queue added.
        auto pane = [&] { return describe(w.pad()->iPadRootViewController()->detailViewController().get()); };
        if (c.contactsRoot) w.coordinator->sidebarDidSelectContactTab();
        if (c.messageShownBefore) {
            // The user tapped Plans in Drafts.
            w.coordinator->showMessageListViewWithFolder(w.drafts);
            w.shell.driver.drain();
            // Both halves of a tap are needed: the list marks the row, then the coordinator is
            // told to show the message. With Plans picked this way, the load reported below with
            // Lunch must leave Plans in the pane.
            w.coordinator->messageListViewController()->selectCellForMessage(w.plans);
            w.coordinator->messageListViewDidSelectMessageForDisplay(w.plans);
        }
        const std::string before = pane();
        w.pad()->messageListViewDidFinishLoadingWithFirstMessage(c.withMessage ? w.lunch : nullptr);
        EXPECT_EQ(pane(), c.pane == "unchanged" ? before : c.pane) << c.what;
    }
}

// The shared repository over an address book of two cards, emptied again
// afterwards.
class SharedContacts {
  public:
    // Create this after the CoordinatorWorld, whose constructor takes the address book away and
    // clears the repository. The cards are added before the book is handed over, so the first load
    // already finds both.
    SharedContacts() {
        for (const auto& [given, address] :
             {std::pair<std::string, std::string>{"Ann", "ann@x.test"}, {"Bob", "bob@x.test"}}) {
            device::AddressBookPerson person;
            person.givenName = given;
            person.compositeName = given;
            person.emailAddresses.push_back({std::string("home"), address});
            book->addCard(person);
        }
        ZPContactRepository::sharedInstance().setAddressBook(book);
    }
    // The repository outlives the test, so both the book and the contacts read from it have to go;
    // otherwise a later test would start with Ann and Bob.
    ~SharedContacts() {
        ZPContactRepository::sharedInstance().setAddressBook(nullptr);
        ZPContactRepository::sharedInstance().clear();
    }
    std::shared_ptr<device::InMemoryAddressBook> book = std::make_shared<device::InMemoryAddressBook>();
};

// The list loads off the main queue and lands on it.
template <typename World>
bool contactsLoaded(World& w, std::size_t rows) {
    return dispatch::PlainLoop::runUntil(
        [&] {
            w.shell.driver.drain();
            auto list = w.coordinator->contactsListViewController();
            // Having the right number of rows is not enough. The pool must also be idle and a last
            // drain must find nothing to run, so that follow-up work, such as the tablet opening
            // its first contact, is over. Any other row count runs into the five-second limit and
            // returns false.
            return list && list->dataSource() && list->dataSource()->contacts().size() == rows &&
                   dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0;
        },
        std::chrono::seconds(5));
}

TEST(ZPMainUICoordinator, TheContactsTabListsTheContactsAndPlacesAPickedOneOnEachIdiom) {
    for (Idiom idiom : {Idiom::Phone, Idiom::Pad}) {
        const bool pad = idiom == Idiom::Pad;
        SCOPED_TRACE(pad ? "tablet" : "phone");
        CoordinatorWorld w(idiom);
        // Declared after the world, so it is also destroyed first and the repository is emptied
        // before the world's screens are torn down.
        SharedContacts contacts;
        w.coordinator->sidebarDidSelectContactTab();
        ASSERT_TRUE(contactsLoaded(w, 2));
        auto list = w.coordinator->contactsListViewController();
        ASSERT_TRUE(list);
        EXPECT_FALSE(list->isPickMode());
        // Bound by reference, so the same name shows one entry now and two after the phone has
        // pushed the picked contact.
        const auto& stack = w.coordinator->topNavigationController()->viewControllers();
        if (pad) {
            // The first contact fills the pane once the list has loaded.
            auto* pane = dynamic_cast<ui::NavigationController*>(
                w.pad()->iPadRootViewController()->detailViewController().get());
            ASSERT_TRUE(pane);
            ASSERT_TRUE(list->abPersonViewController());
            EXPECT_EQ(pane->topViewController(), list->abPersonViewController().get());
            EXPECT_EQ(list->tableView().indexPathForSelectedRow(), (ui::IndexPath{0, 0}));
            EXPECT_EQ(stack.size(), 1u);
        } else {
            EXPECT_EQ(stack.size(), 1u) << "a phone opens no contact by itself";
            EXPECT_FALSE(list->abPersonViewController());
        }

        // The second contact picked: pushed on phones, in the pane on tablets.
        ASSERT_TRUE(list->showContactAtIndexPath(list->tableView(), {1, 0}));
        // Only the settling and draining matter here; the text is dropped. The person screen is
        // read afterwards because on phones there was none before this pick.
        w.placement();
        const auto person = list->abPersonViewController();
        ASSERT_TRUE(person);
        if (pad) {
            auto* pane = dynamic_cast<ui::NavigationController*>(
                w.pad()->iPadRootViewController()->detailViewController().get());
            ASSERT_TRUE(pane);
            EXPECT_EQ(pane->topViewController(), person.get());
        } else {
            // Fatal on purpose: back() on an empty stack would be undefined.
            ASSERT_EQ(stack.size(), 2u);
            EXPECT_EQ(stack.back(), person);
        }

        // The drawer's tab again makes a new list; the old one picks for nobody.
        w.coordinator->sidebarDidSelectContactTab();
        EXPECT_NE(w.coordinator->contactsListViewController(), list);
        w.coordinator->showMessageListViewWithFolder(w.inbox);
        EXPECT_EQ(w.coordinator->contactsListViewController(), nullptr);
    }
}

// A coordinator class that leaves out what it must provide.
class ForgetfulCoordinator : public pellam::test::TitleOnlyCoordinator {
  public:
    // Overrides none of the tablet-only operations, so calls to them reach the inherited versions,
    // which raise.
    ForgetfulCoordinator() : TitleOnlyCoordinator(Idiom::Phone) {}
};

TEST(ZPMainUICoordinator, TabletOnlyOperationsWarnOnPhonesAndRaiseOnlyWhenAClassForgetsThem) {
    // The names are the short forms that the phone's warnings print, not the full method names. A
    // change to the wording of those warnings has to be made here too.
    const std::pair<const char*, std::function<void(ZPMainUICoordinator&)>> operations[] = {
        {"showEmptyStateForDetailsVC",
         [](ZPMainUICoordinator& c) { c.showEmptyStateForSharedDetailsViewController(); }},
        {"refreshHeaderInSharedDetailsVC",
         [](ZPMainUICoordinator& c) { c.refreshFlagStateAndUnreadInSharedDetailsViewController(); }},
        {"loadFirstMessageOnSharedDetailsVCWithoutShowingIt",
         [](ZPMainUICoordinator& c) { c.loadFirstMessageOnSharedDetailsViewControllerWithoutShowingIt(); }},
    };
    for (const auto& [name, call] : operations) {
        CoordinatorWorld w(Idiom::Phone);
        const std::string before = w.placement();
        // Starts after the first placement(), so warnings logged while the world was being set up
        // do not add to the count of exactly one.
        pellam::test::LogCapture log;
        EXPECT_NO_THROW(call(*w.coordinator)) << name;
        EXPECT_EQ(w.placement(), before) << name;
        EXPECT_EQ(log.countContaining(std::string(name) + ": a phone has no"), 1u) << name;

        ForgetfulCoordinator forgetful;
        // Caught by hand because both the name and the text of the error are compared. If nothing
        // is thrown, the line after the call records the failure.
        try {
            call(forgetful);
            ADD_FAILURE() << name << ": a class without it did not raise";
        } catch (const ZPMainUICoordinatorError& e) {
            EXPECT_STREQ(e.name(), "ZPMainUICoordinatorException");
            EXPECT_STREQ(e.what(), "Must not be called directly. Should be overwritten by subclasses.");
        }
    }
}

TEST(ZPMainUICoordinator, ThePaneFadesInOnlyWhenItChanges) {
    CoordinatorWorld w(Idiom::Pad);
    // The shell finishes animations at once by default, which would hide the fade. With that off,
    // opacity moves only when the test advances the virtual clock.
    w.shell.driver.setFinishesAnimationsAtOnce(false);
    w.coordinator->showMessageDetailViewWithMessage(w.lunch);
    auto pane = w.pad()->iPadRootViewController()->detailViewController()->view();
    EXPECT_DOUBLE_EQ(pane->alpha(), 1.0) << "the model value is the end value";
    EXPECT_DOUBLE_EQ(pane->layer().presentation().opacity, kZPDetailFadeStartAlpha);
    w.shell.driver.advance(kZPDetailFadeDuration / 2);
    EXPECT_GT(pane->layer().presentation().opacity, kZPDetailFadeStartAlpha);
    EXPECT_LT(pane->layer().presentation().opacity, 1.0);
    // Half a duration has passed already, so this brings the total to one and a half and the fade
    // is certainly over.
    w.shell.driver.advance(kZPDetailFadeDuration);
    EXPECT_DOUBLE_EQ(pane->layer().presentation().opacity, 1.0);

    // Another message in the same pane: no fade.
    w.coordinator->showMessageDetailViewWithMessage(w.lunch);
    // A new fade would put the presented opacity back to kZPDetailFadeStartAlpha. Reading 1.0
    // without advancing the clock shows that none began.
    EXPECT_DOUBLE_EQ(pane->layer().presentation().opacity, 1.0);
}

TEST(ZPMainUICoordinator, TheSearchDimmingCoversThePaneOnceAndATapEndsTheSearch) {
    CoordinatorWorld w(Idiom::Pad);
    auto& pad = *w.pad();
    pad.sharedMessageDetailsViewControllerShouldStartFading();
    EXPECT_EQ(pad.fadingSearchBackgroundView(), nullptr) << "no pane, nothing to dim";

    w.coordinator->showMessageDetailViewWithMessage(w.lunch);
    w.shell.driver.drain();
    auto pane = pad.iPadRootViewController()->detailViewController()->view();
    pad.sharedMessageDetailsViewControllerShouldStartFading();
    auto dimming = pad.fadingSearchBackgroundView();
    ASSERT_NE(dimming, nullptr);
    // Starting twice must give the same view back. A second view stacked on the first would darken
    // the pane further and be left behind when the dimming is removed.
    pad.sharedMessageDetailsViewControllerShouldStartFading();
    EXPECT_EQ(pad.fadingSearchBackgroundView(), dimming);
    EXPECT_EQ(dimming->superview(), pane.get());
    EXPECT_EQ(dimming->frame().size, pane->frame().size);
    EXPECT_DOUBLE_EQ(dimming->alpha(), kZPSearchDimmingOpacity);

    auto& list = *w.coordinator->messageListViewController();
    list.searchDisplayController()->setActive(true, false);
    w.shell.driver.drain();
    w.shell.driver.tap(*dimming);
    EXPECT_EQ(pad.fadingSearchBackgroundView(), nullptr);
    EXPECT_EQ(dimming->superview(), nullptr);
    EXPECT_FALSE(list.isInSearchTable()) << "the tap ends the list's search";

    // The same search again, but now the dimming is removed by a direct call and not by a tap, so
    // the search has to stay active.
    list.searchDisplayController()->setActive(true, false);
    w.shell.driver.drain();
    pad.sharedMessageDetailsViewControllerShouldStartFading();
    pad.sharedMessageDetailsViewControllerShouldRemoveFading();
    EXPECT_EQ(pad.fadingSearchBackgroundView(), nullptr);
    EXPECT_TRUE(list.isInSearchTable()) << "removing is no tap";
}

TEST(ZPMainUICoordinator, TheFolderProcessorReadsTheListsFolder) {
    CoordinatorWorld w(Idiom::Phone);
    // Fetched once and asked three times: the answer follows the list's current folder, so the
    // processor needs no new object when the user changes folders. A fresh list has no folder id,
    // although its title already reads "Inbox".
    auto list = w.coordinator->folderProcessorMessageList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentFolderFid(), std::nullopt);
    w.coordinator->showMessageListViewWithFolder(w.drafts);
    EXPECT_EQ(list->currentFolderFid(), std::string(kDraftFolderID));
    w.coordinator->clearUIStateForLogout();
    EXPECT_EQ(list->currentFolderFid(), std::nullopt);
}

// Messages checked in the list's edit mode become cards in the tablet's
// pane; when the last card goes, the pane returns to the message screen and
// the list restores its selection. The cards' toolbar and message states are
// passed on only while there are cards to show them.
TEST(ZPMainUICoordinator, CheckedMessagesBecomeCardsInTheTabletsPaneUntilTheLastGoes) {
    CoordinatorWorld w(Idiom::Pad);
    auto& pad = *w.pad();
    const auto& cards = *pad.cardSelectionsViewController();
    auto pane = [&] { return describe(pad.iPadRootViewController()->detailViewController().get()); };

    pad.didSelectCellForTriagingWithMessage(w.lunch);
    EXPECT_EQ(pane(), "ZPCardSelections()");
    // Lunch is sent again although it already has a card, so three selections in all must give two
    // cards.
    pad.didSelectAllCellsForTriagingWithMessages({w.lunch, w.plans});
    ASSERT_TRUE(cardsSettled(w, cards));
    EXPECT_EQ(cards.countOfCards(), 2u) << "the message checked twice is on one card";
    EXPECT_EQ(cards.totalSelectedMessages(), 2);
    EXPECT_TRUE(pad.cardsAreStillPresentInCardsSelectionViewController());
    // A message's new read state reaches the cards' tallies, and the
    // toolbar's read toggle follows when the coordinator asks.
    const int unread = cards.groupStates().unreadCount();
    // Flips whatever state the message has, with an unset one counting as unread, so the unread
    // tally is bound to differ whichever way it started.
    w.lunch->setIsRead(!w.lunch->isRead().value_or(false));
    pad.messageStateChanged(w.lunch);
    EXPECT_NE(cards.groupStates().unreadCount(), unread);
    pad.refreshToolbarButtonsForAllCards();
    EXPECT_EQ(cards.markAsReadButton().isHidden(), !cards.groupStates().shouldMarkAsRead());

    pad.didDeSelectCellForTriagingWithMessage(w.plans);
    EXPECT_EQ(pane(), "ZPCardSelections()") << "a card is left";
    pad.didDeSelectCellForTriagingWithMessage(w.lunch);
    EXPECT_FALSE(pad.areCardsPresentInCardsSelectionViewController());
    // The list has nothing selected and no rows: the pane says so.
    EXPECT_EQ(pane(), "Empty(1)");
    EXPECT_EQ(w.coordinator->messageListViewController()->selectedMessage(), nullptr);

    // Begins only now that the cards are gone, so the warning found below comes from a refresh
    // without cards and not from the earlier one that had them.
    pellam::test::LogCapture log;
    w.lunch->setIsRead(!w.lunch->isRead().value_or(false));
    pad.messageStateChanged(w.lunch);
    pad.refreshToolbarButtonsForAllCards();
    EXPECT_EQ(cards.groupStates().unreadCount(), 0) << "no card holds the message now";
    EXPECT_NE(log.text().find("Warning: Trying to refresh card selection view toolbar without cards shown"),
              std::string::npos);
}

// With the last card gone, the pane shows the list's selected message once
// any confirmation on the card screen has finished: in the draft screen
// when the list shows Drafts, and not at all when cards came back meanwhile
// or the list is empty.
TEST(ZPMainUICoordinator, AfterTheLastCardThePaneWaitsForTheConfirmation) {
    // drafts and empty choose the list's folder, and no case sets both; the Inbox is used when
    // neither is set. cardsBack has Lunch checked again while the confirmation is still up.
    struct Case {
        const char* what;
        bool drafts;
        bool cardsBack;
        bool empty;
        std::string pane;
    };
    const Case cases[] = {
        {"a folder", false, false, false, "Nav[ZPMessageDetail(Lunch)]"},
        {"Drafts", true, false, false, "Nav[ZPMessageDetail(Plans)]"},
        {"cards came back", false, true, false, "ZPCardSelections()"},
        {"an empty list", false, false, true, "ZPCardSelections()"},
    };
    for (const Case& c : cases) {
        CoordinatorWorld w(Idiom::Pad);
        auto& pad = *w.pad();
        auto& list = *w.coordinator->messageListViewController();
        // The search folder's only row is not retrieved: it lists nothing.
        list.setCurrentFolder(c.empty ? w.search : c.drafts ? w.drafts : w.inbox);
        // The folder's check for mail over (it fails offline) and its pane shown.
        pellam::test::settleEngine();
        w.shell.driver.drain();
        list.selectCellForMessage(c.drafts ? w.plans : w.lunch);
        // Checks the scene before the real test: without a row to select, a pane that stays on the
        // cards would prove nothing in the other cases.
        ASSERT_EQ(list.fetchedObjectsCount(), c.empty ? 0u : 1u) << c.what;
        auto& cards = *pad.cardSelectionsViewController();
        pad.didSelectAllCellsForTriagingWithMessages({w.lunch, w.plans});
        ASSERT_TRUE(cardsSettled(w, cards));
        // Has to be set before the last card goes, because that is the moment at which the pane
        // would otherwise switch. The two cards then leave by different calls, one unchecked by
        // the user's path and one removed as a list.
        cards.setIsConfirmationPending(true);
        pad.didDeSelectCellForTriagingWithMessage(w.plans);
        pad.removeDeSelectCellsForTriagingWithMessages({w.lunch});
        EXPECT_EQ(describe(pad.iPadRootViewController()->detailViewController().get()), "ZPCardSelections()")
            << c.what << ": the confirmation is still up";
        if (c.cardsBack) {
            pad.didSelectCellForTriagingWithMessage(w.lunch);
            ASSERT_TRUE(cardsSettled(w, cards));
        }
        // This is what releases the waiting switch. The cards and the list's rows are looked at
        // now, not when the last card left, so a card added meanwhile keeps the card screen up.
        cards.setIsConfirmationPending(false);
        EXPECT_EQ(describe(pad.iPadRootViewController()->detailViewController().get()), c.pane) << c.what;
    }
}

// Every card going at once has the list put its selection back in the pane,
// unless the shared message screen holds a draft.
TEST(ZPMainUICoordinator, RemovingAllCardsHasTheListReloadItsSelectionUnlessADraftIsShown) {
    // Without a draft, the screen goes from the found message back to Lunch, the list's selection.
    // With Plans, which lies in Drafts, it stays on Plans. The found message has Drafts only as
    // its source and does not hold the reload back.
    for (const bool draftHeld : {false, true}) {
        CoordinatorWorld w(Idiom::Pad);
        auto& pad = *w.pad();
        auto& list = *w.coordinator->messageListViewController();
        list.setCurrentFolder(w.inbox);
        w.shell.driver.drain();
        w.coordinator->showMessageDetailViewWithMessage(w.lunch);
        // The screen holds another message than the list's selection now.
        pad.sharedMessageDetailViewController()->loadNewMessage(draftHeld ? w.plans : w.found);
        // Selected after the shared screen was loaded directly, so the list and the screen
        // disagree when the cards go. If they already agreed, the final check would pass without
        // any reload.
        list.selectCellForMessage(w.lunch);
        pad.didSelectAllCellsForTriagingWithMessages({w.lunch, w.plans});
        ASSERT_TRUE(cardsSettled(w, *pad.cardSelectionsViewController()));
        pad.didDeSelectAllCellsForTriaging();
        w.shell.driver.drain();
        EXPECT_EQ(pad.cardSelectionsViewController()->countOfCards(), 0u);
        EXPECT_EQ(pad.sharedMessageDetailViewController()->message(), draftHeld ? w.plans : w.lunch)
            << draftHeld;
    }
}

}  // namespace
}  // namespace pellam::app::test
