// The drawer's folder rows, their buttons and the tools and footer rows,
// with the signed-in shell against the loopback service, and how start-up
// and sign-out wire the drawer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppShellTestSupport.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "ZorvelSidebar/ZSSlidingGeometry.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Common/ZPNavigationController.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Settings/ZPSettingsViewController.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PersonNameOrder.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace pellam::test {
namespace {

using app::ZPSideBarDataSource;

// Drives the one shared sidebar data source through the calls the drawer would make and checks
// what it answers, logs, presents or changes in the store and on the service. The fixture signs in
// and launches the shell. Most tests then call watch(), which swaps in recorders and reloads, so a
// tap can be read back from vectors. Folder changes take a fixed path: edit the record, save the
// context, then ask the data source for its rows again. Tests of start-up's own wiring skip
// watch(), because it would replace what they check.
class RecordingSelection : public app::ZPSidebarSelectionDelegate {
  public:
    void sidebarDidSelectFolderForDisplay(const std::shared_ptr<ZPFolder>& folder) override {
        selected.push_back(folder->fid().value_or(""));
    }
    void sidebarDidSelectContactTab() override { selected.push_back("contacts tab"); }
    std::vector<std::string> selected;
};

class SidebarDataSourceTest : public AppShellTest {
  protected:
    // The session has to exist before launch() so that start-up finds an account to load. A failed
    // assertion here keeps the test body from running, so the tests can use the account without
    // checking it again.
    void SetUp() override {
        AppShellTest::SetUp();
        signInSession();
        launch();
        ASSERT_TRUE(delegate_->currentAccount());
    }

    // The data source with the test's recorders in place of the screens,
    // the presenter and the URL opener; the rest as start-up left it.
    void watch() {
        ZPSideBarDataSource::Environment environment;
        environment.currentUserID = [] { return std::optional<std::string>(kEmail); };
        environment.context = [this] { return mainContext(); };
        // The completion is stored, not run, so a test decides when the presented screen "goes
        // away" and can check what was logged before and after that moment.
        environment.present = [this](ui::ViewControllerPtr controller, std::function<void()> completion) {
            presentedTitles_.push_back(controller->title().value_or(""));
            completions_.push_back(std::move(completion));
        };
        // Bare controllers stand in for the real screens. Their titles are what lands in
        // presentedTitles_, so they must match the screen names in the tools test.
        environment.makeSettingsViewController = [] {
            auto screen = std::make_shared<ui::ViewController>();
            screen->setTitle("Settings");
            return screen;
        };
        environment.makeReportProblemViewController = [] {
            auto screen = std::make_shared<ui::ViewController>();
            screen->setTitle("Report");
            return screen;
        };
        // The three arguments are kept together as one tuple, so an event can be compared whole,
        // and the vector's size tells how many events a tap logged.
        environment.logEvent = [this](const std::string& event, const std::string& action,
                                      std::uint32_t space) { events_.emplace_back(event, action, space); };
        environment.logMessageListPageView = [this] { ++pageViews_; };
        environment.openURL = [this](const std::string& url) { opened_.push_back(url); };
        dataSource().setEnvironment(std::move(environment));
        dataSource().setSelectionDelegate(selection_);
        // Reloading comes last, so that the rows are built with the new environment in place.
        dataSource().reload();
    }

    static ZPSideBarDataSource& dataSource() { return ZPSideBarDataSource::sharedInstance(); }
    static sidebar::ZorvelSidebar& facade() { return sidebar::ZorvelSidebar::sharedManager(); }

    std::shared_ptr<ZPFolder> folder(const std::string& fid) { return accountRecord()->zp_folderWithID(fid); }
    // A failed assertion leaves this helper alone, not the test that called it: the test is marked
    // as failed but carries on with its next line.
    void save() { ASSERT_TRUE(mainContext()->save()); }

    // Every row the data source answers, as "section/title".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        const unsigned sections = *dataSource().numberOfProductNavigationSectionsInZorvelSidebar(facade());
        for (unsigned s = 0; s < sections; ++s) {
            const unsigned count = *dataSource().numberOfProductNavigationRowsInSection(facade(), s);
            for (unsigned r = 0; r < count; ++r)
                out.push_back(std::to_string(s) + "/" +
                              dataSource()
                                  .titleForProductNavigationRowAtIndexPath(facade(), {int(s), int(r)})
                                  .value_or("?"));
        }
        return out;
    }
    // Asks the data source afresh on each call, so the path is the folder's current place and may
    // change after a save. The first match wins. A folder without a row gives nullopt, which
    // callers must check before dereferencing unless the row is known to exist.
    std::optional<ui::IndexPath> pathOf(const std::string& fid) {
        const unsigned sections = *dataSource().numberOfProductNavigationSectionsInZorvelSidebar(facade());
        for (unsigned s = 0; s < sections; ++s) {
            const unsigned count = *dataSource().numberOfProductNavigationRowsInSection(facade(), s);
            for (unsigned r = 0; r < count; ++r) {
                auto f = dataSource().folderAtIndexPath({int(s), int(r)});
                if (f && f->fid() == fid) return ui::IndexPath{int(s), int(r)};
            }
        }
        return std::nullopt;
    }
    // Two kinds of miss stay apart: an empty string means the folder has no row, "?" means it has
    // a row but no title.
    std::string titleOf(const std::string& fid) {
        const auto path = pathOf(fid);
        return path ? dataSource().titleForProductNavigationRowAtIndexPath(facade(), *path).value_or("?")
                    : "";
    }

    // The folder is not saved here, so callers can set counts on it first and must call save()
    // themselves. Being non-system is what puts it in the second section, under the "Folders"
    // header.
    std::shared_ptr<ZPFolder> addUserFolder(const std::string& fid, const std::string& name) {
        auto f = ZPFolder::zp_insertNewFolderInManagedObjectContext(mainContext());
        f->setFid(fid);
        f->setName(name);
        f->setSystem(false);
        f->setVisible(true);
        f->setDisplayOrder(0);
        accountRecord()->addFoldersObject(f);
        return f;
    }

    // `n` messages in the folder on the service and in the store, with the
    // same ids; the folder's total follows.
    void seed(const std::string& fid, int n) {
        // The service makes the ids, so its mailbox is filled first and the ids are carried out of
        // the lambda for the store's copies. Adding i to the received time gives each message of a
        // batch its own, rising value.
        auto mids = service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::vector<std::string> made;
            for (int i = 0; i < n; ++i) {
                testservice::Message m;
                m.subject = fid + " " + std::to_string(i);
                m.received = 1.7e9 + i;
                made.push_back(mailbox.deliver(*mailbox.account(kEmail)->folder(fid), std::move(m)).mid);
            }
            return made;
        });
        auto target = folder(fid);
        for (const auto& mid : mids) {
            // The store's copy takes the service's id and is marked as retrieved with a body, so
            // both sides hold the same messages. Emptying a folder can then be checked on the
            // service by id.
            auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
            message->setMid(mid);
            message->setFid(fid);
            message->setRetrieved(true);
            message->setBody(std::string("body"));
            target->addMessagesObject(message);
        }
        // Adds to the total and does not set it: seeding 2 and then 3 messages would leave 5 more
        // than before. A missing total counts as 0.
        target->setTotal(target->total().value_or(0) + n);
        save();
    }

    // Takes the newest queued alert, so a test that raises a second alert reads that one. Null
    // means that nothing is queued.
    std::shared_ptr<ui::AlertView> shownAlert() {
        const auto alerts = ui::AlertView::queuedAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }

    // The fixture holds the recorder for the whole test, so it is there to be read whatever the
    // data source does with its own reference.
    std::shared_ptr<RecordingSelection> selection_ = std::make_shared<RecordingSelection>();
    std::vector<std::string> presentedTitles_;
    std::vector<std::function<void()>> completions_;
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> events_;
    std::vector<std::string> opened_;
    int pageViews_ = 0;
};

// ---- rows ------------------------------------------------------------------------------------

TEST_F(SidebarDataSourceTest, RowTitlesCarryTheCountThatMattersForTheFolder) {
    watch();
    const std::string small = Bundle::main().localizedString("kSidebarFolderWithSmallCountDisplayFormat");
    ASSERT_EQ(small, "%@ (%d)") << "the expectations below are written for this format";
    // Counts within a case differ on purpose, so the title shows which one was used. For the
    // outbox, 7 unread, 9 in total and 2 records give "(2)" when it is local and "(9)" when it is
    // on the service. For the inbox, 999 is printed as it is, and 1500 becomes "999+".
    struct Case {
        const char* name;
        const char* fid;
        std::int64_t unread, total;
        bool local;
        int records;  // message records in the folder
        std::string title;
    } cases[] = {
        {"no unread", kInboxFolderID, 0, 40, false, 0, "Inbox"},
        {"a few unread", kInboxFolderID, 5, 40, false, 0, "Inbox (5)"},
        {"the largest shown", kInboxFolderID, 999, 1200, false, 0, "Inbox (999)"},
        {"too many to show", kInboxFolderID, 1500, 1600, false, 0, "Inbox (999+)"},
        {"a local outbox counts its records", kOutboxFolderID, 7, 9, true, 2, "Outbox (2)"},
        {"a service outbox counts its total", kOutboxFolderID, 7, 9, false, 2, "Outbox (9)"},
        {"drafts never count unread", kDraftFolderID, 4, 0, false, 0, "Drafts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = folder(c.fid);
        // The cases share one store, so records left by the case before are removed first. Without
        // this the second outbox case would start with two records and end with four.
        for (auto& m : f->messages()) mainContext()->deleteObject(m);
        for (int i = 0; i < c.records; ++i) {
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
            m->setMid(std::string(c.fid) + std::to_string(i));
            m->setFid(std::string(c.fid));
            f->addMessagesObject(m);
        }
        f->setUnread(c.unread);
        f->setTotal(c.total);
        f->setIsLocalFolder(c.local);
        // Counts are saved before the title is read, as the rows are expected to follow saved
        // changes.
        save();
        EXPECT_EQ(titleOf(c.fid), c.title);
    }
}

TEST_F(SidebarDataSourceTest, AUserFoldersNameShowsAsTypedBesideItsCount) {
    watch();
    // A name with conversions of its own must not take the count's place.
    auto f = addUserFolder("Budget", "100%d %@ done");
    f->setUnread(3);
    save();
    EXPECT_EQ(titleOf("Budget"), "100%d %@ done (3)");
}

TEST_F(SidebarDataSourceTest, IconsAndEmptyButtonsFollowTheFolder) {
    watch();
    seed(kTrashFolderID, 3);
    auto custom = addUserFolder("Receipts", "Receipts");
    custom->setTotal(5);
    save();
    // The 3 beside Trash is a kind of accessory, not the number of messages seeded above: the
    // emptying test seeds two and still gets 3. Receipts holds a total of 5 and has no button, so
    // having messages is not enough. Spam, left unseeded, has none either.
    struct Case {
        const char* fid;
        const char* icon;
        int accessory;
    } cases[] = {
        {kInboxFolderID, "sdbr-icn-inbox", 0},       {kTrashFolderID, "sdbr-icn-trash", 3},
        {kSpamFolderID, "sdbr-icn-spam", 0},         {kOutboxFolderID, "sdbr-icn-outbox", 0},
        {kContactsFolderID, "sdbr-icn-contacts", 0}, {kStarredFolderID, "sdbr-icn-star", 0},
        {"Receipts", "sdbr-icn-folder", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fid);
        const auto path = pathOf(c.fid);
        ASSERT_TRUE(path);
        auto icon = dataSource().iconForProductNavigationRowAtIndexPath(facade(), *path);
        // Two checks in one: the data source gave an answer for this row, and the answer holds an
        // actual image whose name can be read.
        ASSERT_TRUE(icon && *icon);
        EXPECT_EQ((*icon)->name, c.icon);
        EXPECT_EQ(dataSource().cellAccessoryTypeForProductNavigationRowAtIndexPath(facade(), *path),
                  c.accessory);
    }
    // A folder without an id falls back to the plain folder icon, the same one a user's own folder
    // gets.
    EXPECT_EQ(ZPSideBarDataSource::iconNameForFolderID(std::nullopt), "sdbr-icn-folder");
}

TEST_F(SidebarDataSourceTest, UserFoldersGetASectionWithTheFoldersHeader) {
    watch();
    // Only system folders: one section, under a thin shadow strip.
    EXPECT_EQ(*dataSource().numberOfProductNavigationSectionsInZorvelSidebar(facade()), 1u);
    EXPECT_EQ(*dataSource().heightForHeaderInProductSection(facade(), 0), 1.0);
    auto strip =
        std::dynamic_pointer_cast<ui::ImageView>(*dataSource().viewForHeaderInProductSection(facade(), 0));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->image()->name, "bg-shadow-cuttlefish");
    // The answer is dereferenced before the comparison, so what must be empty is the title itself:
    // the system section has a strip for a header but no words.
    EXPECT_EQ(*dataSource().titleForHeaderInProductNavigationSection(facade(), 0), std::nullopt);

    addUserFolder("Receipts", "Receipts");
    save();
    // The second section appears once the new folder is saved, with no reload() in between.
    EXPECT_EQ(*dataSource().numberOfProductNavigationSectionsInZorvelSidebar(facade()), 2u);
    EXPECT_EQ(rows().back(), "1/Receipts");
    EXPECT_EQ(*dataSource().heightForHeaderInProductSection(facade(), 1), 28.0);
    EXPECT_EQ(*dataSource().titleForHeaderInProductNavigationSection(facade(), 1), "Folders");
    auto header = *dataSource().viewForHeaderInProductSection(facade(), 1);
    ASSERT_EQ(header->subviews().size(), 1u);
    auto label = std::dynamic_pointer_cast<ui::Label>(header->subviews().front());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Folders");
    // Past the sections: nothing, rather than a fault.
    EXPECT_EQ(*dataSource().numberOfProductNavigationRowsInSection(facade(), 5), 0u);
    EXPECT_EQ(dataSource().titleForProductNavigationRowAtIndexPath(facade(), {5, 0}), std::nullopt);
    EXPECT_EQ(dataSource().iconForProductNavigationRowAtIndexPath(facade(), {0, 99}), std::nullopt);
}

TEST_F(SidebarDataSourceTest, RowsFollowTheStoreLiveAndTheClosedDrawerWaitsUntilOpened) {
    watch();
    auto table = facade().sidebarNavigationController().sidebarNavTableView();
    ASSERT_TRUE(table);
    // The drawer's table also holds sections that are not folders, so the data source's section 0
    // sits at an index that the drawer has to be asked for.
    const int product = static_cast<int>(facade().sidebarNavigationController().sectionIndexForSidebarSection(
        sidebar::ZorvelSidebarSectionTypeProduct));
    // The first change after launch filled the closed drawer.
    EXPECT_EQ(table->numberOfRowsInSection(product), 8);
    // Taken while the drawer is closed and with system folders only. Both later comparisons count
    // from this number.
    const int sectionsBefore = table->numberOfSections();

    // The engine writes counts and folders from a context of its own.
    inFreshContext([&](const ContextPtr& c) {
        auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, c);
        account->zp_folderWithID(kInboxFolderID)->setUnread(12);
        auto f = ZPFolder::zp_insertNewFolderInManagedObjectContext(c);
        f->setFid(std::string("Trips"));
        f->setName(std::string("Trips"));
        f->setSystem(false);
        f->setVisible(true);
        account->addFoldersObject(f);
        ASSERT_TRUE(c->save());
    });
    // The save was made in another context, so its effect on the main one is waited for. The title
    // is polled because it shows the new count has arrived in the rows.
    ASSERT_TRUE(runUntil([&] { return titleOf(kInboxFolderID) == "Inbox (12)"; }));
    EXPECT_EQ(rows().back(), "1/Trips");
    // Closed: the table is left as it was.
    EXPECT_EQ(table->numberOfSections(), sectionsBefore);

    facade().showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
    // Opening is waited for even without animation, since the table is expected to follow the
    // store only once the drawer counts as uncovered.
    ASSERT_TRUE(runUntil([&] { return facade().uncoveredSidebar(nullptr, nullptr); }));
    addUserFolder("Zoo", "Zoo");
    save();
    // One section more, although Trips and Zoo were both added: they share the user folders'
    // section. There is no wait, so the save on the main context has to reach the open table
    // before it returns.
    EXPECT_EQ(table->numberOfSections(), sectionsBefore + 1);
}

// ---- taps -------------------------------------------------------------------------------------

TEST_F(SidebarDataSourceTest, AFolderTapShowsTheFolderOrTheContactsAndClosesTheDrawer) {
    watch();
    // Contacts is a folder row like the inbox, yet its tap must reach the delegate's other method.
    // The recorder writes "contacts tab" there, so a folder id in its place would fail the
    // comparison.
    struct Case {
        const char* fid;
        const char* selected;
        const char* event;
    } cases[] = {
        {kInboxFolderID, kInboxFolderID, "sidebarInbox"},
        {kContactsFolderID, "contacts tab", "sidebarContacts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fid);
        selection_->selected.clear();
        events_.clear();
        // The drawer is opened anew for each case because the tap before closed it. Otherwise the
        // closing check at the end would pass without the tap doing anything.
        facade().showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
        ASSERT_TRUE(runUntil([&] { return facade().uncoveredSidebar(nullptr, nullptr); }));
        dataSource().didSelectProductNavigationRowAtIndexPath(facade(), *pathOf(c.fid));
        EXPECT_EQ(selection_->selected, std::vector<std::string>{c.selected});
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(events_[0], std::make_tuple(std::string(c.event), std::string("SBState"), 980770808u));
        EXPECT_TRUE(runUntil([&] { return !facade().uncoveredSidebar(nullptr, nullptr); }));
    }
}

TEST_F(SidebarDataSourceTest, EmptyingAFolderAsksFirstAndEmptiesTheFolderWhoseButtonWasTapped) {
    watch();
    seed(kTrashFolderID, 2);
    seed(kSpamFolderID, 3);
    // Trash's row is filled: its button is made for Trash.
    const auto trashPath = *pathOf(kTrashFolderID);
    // This call matters beyond its value: asking for the accessory is what fills the row and ties
    // the button to Trash.
    ASSERT_EQ(dataSource().cellAccessoryTypeForProductNavigationRowAtIndexPath(facade(), trashPath), 3);

    // Cancel changes nothing.
    dataSource().actionButtonTappedForProductNavigationRowWithIndexPath(facade(), trashPath);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Empty Folder");
    EXPECT_EQ(alert->message(), "All messages in Trash will be deleted forever.");
    // Button 0 is Cancel and button 1 confirms. The alert has to be answered before the next tap
    // raises its own.
    ASSERT_TRUE(driver_->tapAlertButton(0));
    EXPECT_EQ(serviceMids(kTrashFolderID).size(), 2u);
    EXPECT_TRUE(service_->requests("EmptyFolder").empty());

    // The rows move before the tap (the closed drawer is not drawn again):
    // Spam now stands where Trash's button is.
    folder(kTrashFolderID)->setDisplayOrder(5);
    folder(kSpamFolderID)->setDisplayOrder(6);
    save();
    ASSERT_EQ(pathOf(kSpamFolderID), trashPath);

    dataSource().actionButtonTappedForProductNavigationRowWithIndexPath(facade(), trashPath);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "All messages in Trash will be deleted forever.");
    ASSERT_TRUE(driver_->tapAlertButton(1));
    EXPECT_TRUE(runUntil([&] { return serviceMids(kTrashFolderID).empty(); }));
    // Trash got two messages and Spam three, so the counts cannot be mixed up: three left here
    // means that Spam was not touched.
    EXPECT_EQ(serviceMids(kSpamFolderID).size(), 3u) << "the folder that moved under the button was emptied";
}

TEST_F(SidebarDataSourceTest, ToolsRowsOpenTheirScreensOrLeaveTheRowToTheDrawer) {
    watch();
    // False hands the row back to the drawer to deal with. Share and rate still log an event
    // before that, while help logs nothing, so an event does not imply that the row was handled.
    struct Case {
        int tool;
        bool handled;
        const char* event;
        const char* screen;
    } cases[] = {
        {sidebar::ZorvelSidebarToolsItemSettings, true, "sidebarSettings", "Settings"},
        {sidebar::ZorvelSidebarToolsItemSendFeedback, true, "sidebarSendFeedback", "Report"},
        {sidebar::ZorvelSidebarToolsItemShareThisApp, false, "sidebarShare", nullptr},
        {sidebar::ZorvelSidebarToolsItemRateThisApp, false, "sidebarRate", nullptr},
        {sidebar::ZorvelSidebarToolsItemHelp, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // All the recorders are emptied for each case, as the checks below read the first entry
        // and exact sizes. An old completion left at index 0 would be run in place of the new one.
        events_.clear();
        presentedTitles_.clear();
        completions_.clear();
        pageViews_ = 0;
        EXPECT_EQ(dataSource().didSelectRowInToolsSection(facade(), c.tool), c.handled);
        if (c.event) {
            ASSERT_EQ(events_.size(), 1u);
            EXPECT_EQ(std::get<0>(events_[0]), c.event);
        } else {
            EXPECT_TRUE(events_.empty());
        }
        if (!c.screen) {
            EXPECT_TRUE(presentedTitles_.empty());
            continue;
        }
        ASSERT_EQ(presentedTitles_, std::vector<std::string>{c.screen});
        // The list's page view is logged when the screen has gone.
        EXPECT_EQ(pageViews_, 0);
        ASSERT_TRUE(completions_[0]);
        completions_[0]();
        EXPECT_EQ(pageViews_, 1);
    }
}

TEST_F(SidebarDataSourceTest, FooterItemsOpenTheTermsAndThePolicy) {
    watch();
    // The extra item opens nothing but still logs the legal event, so the event check below holds
    // for all three cases.
    struct Case {
        int item;
        std::vector<std::string> opened;
    } cases[] = {
        {sidebar::ZorvelSidebarFooterItemTermsOfService,
         {Bundle::main().localizedString(app::kZPTermsOfServiceURLKey)}},
        {sidebar::ZorvelSidebarFooterItemPrivacyPolicy,
         {Bundle::main().localizedString(app::kZPPrivacyPolicyURLKey)}},
        {sidebar::ZorvelSidebarFooterItemExtra, {}},
    };
    // The expected addresses come from the same string table the data source is meant to use, so a
    // missing entry could make both sides agree. Pinning one known value shows that the table was
    // really read.
    ASSERT_EQ(cases[0].opened[0], "https://www.example.com/terms");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        opened_.clear();
        events_.clear();
        dataSource().didClickFooterActionSheetItem(facade(), c.item);
        EXPECT_EQ(opened_, c.opened);
        ASSERT_EQ(events_.size(), 1u);
        EXPECT_EQ(std::get<0>(events_[0]), "sidebarLegal");
    }
}

// ---- start-up and sign-out ----------------------------------------------------------------

TEST_F(SidebarDataSourceTest, SignInFillsTheDrawerAndSignOutEmptiesIt) {
    // Start-up's own wiring, with no test environment in between.
    auto& drawer = facade().sidebarNavigationController();
    // Both roles are checked, since the facade keeps the source of the rows and the receiver of
    // the taps apart.
    EXPECT_EQ(facade().navigationDataSource(), &dataSource());
    EXPECT_EQ(facade().navigationDelegate(), &dataSource());
    EXPECT_TRUE(dataSource().loaded());
    EXPECT_EQ(rows().front(), "0/Inbox");
    EXPECT_TRUE(drawer.isSignedIn());
    // The account has no name at this point, so the address stands in for it as well as in the
    // subtitle.
    EXPECT_EQ(drawer.userName(), std::optional<std::string>(kEmail));
    EXPECT_EQ(drawer.identityBarSubtitle(), std::optional<std::string>(kEmail));
    ASSERT_TRUE(drawer.appLogo());
    EXPECT_EQ(drawer.appLogo()->name, "signin-zorvelmail");

    // The checks that follow run straight after the call with no wait, so signing out has to empty
    // the drawer before it returns.
    delegate_->logoutCurrentUser();
    EXPECT_FALSE(drawer.isSignedIn());
    EXPECT_EQ(drawer.userName(), std::nullopt);
    EXPECT_FALSE(dataSource().loaded());
    EXPECT_TRUE(rows().empty());
    auto table = drawer.sidebarNavTableView();
    const int product =
        static_cast<int>(drawer.sectionIndexForSidebarSection(sidebar::ZorvelSidebarSectionTypeProduct));
    EXPECT_EQ(table->numberOfRowsInSection(product), 0);
    // With no folders the drawer keeps its two sections, and no "Folders"
    // title stands over nothing above the next section's.
    EXPECT_EQ(*dataSource().numberOfProductNavigationSectionsInZorvelSidebar(facade()), 2u);
    EXPECT_EQ(*dataSource().heightForHeaderInProductSection(facade(), 1), 0.0);
    // The table is asked for its laid-out rectangle too, which shows that the zero height was
    // taken up and not just answered. The data source's section 1 lies right after the product
    // section, hence product + 1.
    EXPECT_EQ(table->rectForHeaderInSection(product + 1).height(), 0.0);
}

// The app is the maker's mail app: the drawer's Apps rows offer the
// maker's other apps, never this one.
TEST_F(SidebarDataSourceTest, TheDrawersAppsLeaveThisAppOut) {
    const auto& drawer = facade().sidebarNavViewController();
    ASSERT_TRUE(drawer);
    std::vector<std::string> apps;
    for (const auto& row : *drawer->portfolioData()) {
        auto app = std::dynamic_pointer_cast<sidebar::ZorvelPortfolioData>(row);
        ASSERT_TRUE(app);
        apps.push_back(row->rowName.value_or("?"));
        // The app is compared by number, so the id the facade holds must be numeric: std::stoll
        // throws on other text.
        EXPECT_FALSE(app->isCurrentApp(std::stoll(facade().appID()))) << apps.back();
    }
    // An empty list would pass the checks in the loop without testing anything, so at least one
    // app must be offered.
    EXPECT_FALSE(apps.empty());
    EXPECT_EQ(std::count(apps.begin(), apps.end(), "Mail"), 0);
}

TEST_F(SidebarDataSourceTest, SettingsAndFeedbackOpenTheirScreensInANavigationContainer) {
    // The type of the screen is checked by a cast, since these are the real controllers that
    // start-up's environment makes and not the titled ones from watch().
    struct Case {
        int tool;
        std::function<bool(ui::ViewController*)> isScreen;
    } cases[] = {
        {sidebar::ZorvelSidebarToolsItemSettings,
         [](ui::ViewController* c) { return dynamic_cast<app::ZPSettingsViewController*>(c) != nullptr; }},
        {sidebar::ZorvelSidebarToolsItemSendFeedback,
         [](ui::ViewController* c) {
             return dynamic_cast<app::ZPReportProblemViewController*>(c) != nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(dataSource().didSelectRowInToolsSection(facade(), c.tool), true);
        ASSERT_TRUE(runUntil([&] { return presented() != nullptr; }));
        auto* container = dynamic_cast<app::ZPNavigationController*>(presented());
        ASSERT_TRUE(container);
        // The presented controller is the container, so the screen itself is looked for at the
        // bottom of its stack.
        EXPECT_TRUE(c.isScreen(container->viewControllers().front().get()));
        facade().sidebarDismissModalViewControllerAnimated(false);
        // The next case waits for something to be presented, so this screen must be gone first or
        // it would be taken for the new one.
        ASSERT_TRUE(runUntil([&] { return presented() == nullptr; }));
    }
}

TEST_F(SidebarDataSourceTest, TheUserNameFollowsTheNameOrderOrFallsBackToTheAddress) {
    // The first name decides: "Alex" alone is shown without a stray space, but "Doe" alone gives
    // way to the address in either order. With both, the override turns "Alex Doe" into "Doe
    // Alex".
    struct Case {
        std::optional<std::string> first, last;
        bool familyFirst;
        std::string shown;
    } cases[] = {
        {"Alex", "Doe", false, "Alex Doe"},   {"Alex", "Doe", true, "Doe Alex"},
        {"Alex", std::nullopt, true, "Alex"}, {std::nullopt, "Doe", false, kEmail},
        {std::nullopt, "Doe", true, kEmail},
    };
    // The name order override outlives the test, so it is cleared from a destructor, which runs
    // however the test is left. Later tests then start without it.
    struct OrderReset {
        ~OrderReset() { PersonNameOrder::setOverride(std::nullopt); }
    } reset;
    for (const auto& c : cases) {
        PersonNameOrder::setOverride(c.familyFirst);
        auto account = accountRecord();
        if (c.first) account->setFirstName(*c.first);
        if (c.last) account->setLastName(*c.last);
        // A missing name is written as an empty string, because the account is shared by the
        // cases. Skipping the write would leave the "Doe" of the second case in place for the
        // third, which expects "Alex" alone.
        if (!c.first) account->setFirstName(std::string());
        if (!c.last) account->setLastName(std::string());
        // The name is pushed to the drawer by this direct call, so the edits to the account need
        // no save before the check.
        delegate_->setUserNameForSideBarWithAccount(*account);
        EXPECT_EQ(facade().sidebarNavigationController().userName(), std::optional<std::string>(c.shown));
    }
}

}  // namespace
}  // namespace pellam::test
