// The application's drawer, open over a plain screen standing for the list: the
// demo account's folders from a store of their own, with the local run's
// counts (its Spam and Trash are empty, so neither shows the button that
// empties them: the sample host's drawer screen shows it), the user's
// folders under their header, the tools and the footer, and the identity
// row signed in.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "ZorvelSidebar/ZSSlidingGeometry.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "app/ZPAppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/NavigationController.h"

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using sidebar::ZorvelSidebar;

constexpr const char* kDemoEmail = "alex@pellam.test";

// A home of its own for the drawer's store, gone when the tool ends.
struct DemoHome {
    DemoHome() : path(fs::temp_directory_path() / ("pellam-screens-drawer-" + std::to_string(::getpid()))) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        AppHome::setRoot(path);
        ZPStoreStack::resetSharedStack();
    }
    ~DemoHome() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The demo account as a sign-in and a check for mail leave it with the
// local run's mailbox (tools/test-service/fixtures/demo.json): the system
// folders and the account's own two, each with the messages the mailbox
// holds there and what of them is unread.
void makeDemoStore() {
    static DemoHome home;
    static bool made = false;
    if (made) return;
    made = true;
    auto context = zorvel_managedObjectContext();
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    account->setEmail(std::string(kDemoEmail));
    account->setFirstName(std::string("Alex"));
    account->setLastName(std::string("Doe"));
    (void)account->zp_insertKnownSystemFolders();
    account->zp_folderWithID(kInboxFolderID)->setTotal(3);
    account->zp_folderWithID(kInboxFolderID)->setUnread(1);
    account->zp_folderWithID(kSentFolderID)->setTotal(1);
    account->zp_folderWithID(kDraftFolderID)->setTotal(1);
    struct Own {
        const char* fid;
        const char* name;
        std::int64_t total;
    };
    const Own own[] = {{"Receipts", "Receipts", 1}, {"Travel%202027", "Travel 2027", 0}};
    std::int64_t order = 0;
    for (const Own& mine : own) {
        auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
        folder->setFid(std::string(mine.fid));
        folder->setName(std::string(mine.name));
        folder->setSystem(false);
        folder->setVisible(true);
        folder->setDisplayOrder(order++);
        folder->setTotal(mine.total);
        folder->setUnread(0);
        account->addFoldersObject(folder);
    }
    (void)context->save();
}

void buildAppDrawer(ui::Window& window, ui::UserInterfaceIdiom) {
    makeDemoStore();
    ZorvelSidebar::resetSharedManager();
    app::ZPSideBarDataSource::resetSharedInstance();
    auto& dataSource = app::ZPSideBarDataSource::sharedInstance();
    app::ZPSideBarDataSource::Environment environment;
    environment.currentUserID = [] { return std::optional<std::string>(kDemoEmail); };
    dataSource.setEnvironment(std::move(environment));

    // The drawer is the subject: behind it, a plain screen with the list's title.
    auto list = std::make_shared<ui::ViewController>();
    list->setTitle("Inbox");
    list->view()->setBackgroundColor(ui::Color::white());
    auto top = std::make_shared<ui::NavigationController>(list);
    auto shared = std::static_pointer_cast<ui::Window>(window.shared_from_this());
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.setAppID(app::kZPAppStoreIdentifier);
    ZorvelSidebar::setupWithMainWindow(shared, nullptr, top, std::shared_ptr<sidebar::ZSAnalyticsTracker>{});
    facade.setBounceLeftAmount(0, 0);
    facade.setShowsShadowOnSlidingView(false);
    dataSource.installInSidebar(facade);
    facade.setLogLevel(2);
    facade.setPullDownStyle(1);
    window.makeKeyAndVisible();
    facade.sendSidebarSetupDoneNotification();

    dataSource.load();
    auto& drawer = facade.sidebarNavigationController();
    drawer.setUserName(std::string("Alex Doe"), nullptr);
    drawer.setIdentityBarSubtitle(std::string(kDemoEmail), ui::Font{"HelveticaNeue", 10});
    drawer.setSignedIn(true);
    facade.showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
}

}  // namespace

PELLAM_APP_SCREEN("app-drawer", buildAppDrawer);

}  // namespace pellam::screens
