/*
 * Gives a group of screens a temporary store with its own account, and brings what they show to
 * rest before a picture. A ScreenStore makes its folder, opens the stack and installs itself for
 * the whole process; insertAccount() then fills the shared records environment. The free functions
 * work on whichever store is installed: showCoordinator() puts a message list in the window, and
 * drainAll() and runAnimations() let its queued work and animations finish.
 */
#include "ScreenStore.h"

#include <unistd.h>

#include <cstdio>

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "LoopbackHosts.h"
#include "MailProcessing/ZPEngineSettling.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Device.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/Layer.h"

namespace pellam::screens {

namespace fs = std::filesystem;

namespace {

// The homes of every world, removed when the tool ends.
struct RemovedAtExit {
    // Guards the list while worlds add their folders; the destructor reads it without locking.
    std::mutex mutex;
    std::vector<fs::path> paths;
    ~RemovedAtExit() {
        std::error_code ignored;
        for (const auto& path : paths) fs::remove_all(path, ignored);
    }
};

RemovedAtExit& removedAtExit() {
    static RemovedAtExit removed;
    return removed;
}

}  // namespace

bool SignedIn::isPadIdiom() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

// The name joins world and process id, so a world "drafts" in process 4242 gets
// pellam-screens-drafts-4242. An empty check is replaced by one that answers false, and this has
// to happen before install() copies it.
ScreenStore::ScreenStore(const std::string& world, ReachabilityCheck check)
    : home(fs::temp_directory_path() / ("pellam-screens-" + world + "-" + std::to_string(::getpid()))),
      checkReachability(std::move(check)) {
    std::error_code ignored;
    fs::remove_all(home, ignored);
    fs::create_directories(home, ignored);
    {
        // Listed before the store is opened, so the folder is due for removal whatever the later
        // steps do.
        auto& removed = removedAtExit();
        std::lock_guard lock(removed.mutex);
        removed.paths.push_back(home);
    }
    if (!checkReachability) checkReachability = [](std::function<void(bool)> answer) { answer(false); };
    monitor = std::make_unique<ZPManagedObjectContextMonitor>();
    monitor->startMonitoring();
    stack = std::make_shared<ZPStoreStack>(home / kStoreFileName, *monitor);
    keepServiceHostsOnLoopback(home);
    install();
}

// Can be called again to bring this world back after another was installed: the stack and records
// are shared and the check is copied, so nothing is used up.
void ScreenStore::install() {
    AppHome::setRoot(home);
    ZPStoreStack::installSharedStack(stack);
    setRecordsEnvironment(records);
    nerit::ZPNeritEnvironment offline;
    offline.checkReachability = checkReachability;
    offline.sessionCookies = [] { return std::optional<nerit::ZPNeritCookies>(); };
    offline.refreshSessionCookies = [] { return std::optional<std::string>("offline"); };
    offline.logoutCurrentUserAndShowLoginScreen = [] {};
    nerit::ZPNeritEnvironment::install(std::move(offline));
}

// The new account replaces the current one in the records environment. Nothing is saved here.
std::shared_ptr<ZPAccount> ScreenStore::insertAccount() {
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(stack->zorvel_managedObjectContext());
    account->setEmail(std::string(kScreensEmail));
    account->setFirstName(std::string("Alex"));
    account->setLastName(std::string("Doe"));
    records->account = account;
    (void)account->zp_insertKnownSystemFolders();
    return account;
}

void settleEngine() {
    if (!mailprocessing::settleEngine()) screenFault("the engine still had work queued after 30 s\n");
}

// Engine work can queue main-queue work, and layout can start more of either, so the three steps
// are repeated. The count is fixed at five rounds, with no test for quiet.
void drainAll(ui::Window& window) {
    for (int i = 0; i < 5; ++i) {
        settleEngine();
        dispatch::drainMainQueue();
        window.layoutIfNeeded();
    }
}

// 40 steps of 16 ms move the clock on by 640 ms, and each step's work is drained before the next.
void runAnimations(ui::Window& window, bool framePasses) {
    for (int i = 0; i < 40; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        drainAll(window);
        if (framePasses) ui::runFramePass();
    }
    // The last frame pass ran after the last drain, so what it queued needs one more.
    if (framePasses) drainAll(window);
}

std::shared_ptr<app::ZPMainUICoordinatorBase> showCoordinator(ui::Window& window,
                                                              ui::UserInterfaceIdiom idiom,
                                                              const std::shared_ptr<ZPFolder>& folder) {
    // These screens are shown without the drawer's container: one an earlier
    // picture left would take the coordinator's screens into its own window.
    sidebar::ZorvelSidebar::resetSharedManager();
    std::shared_ptr<app::ZPMainUICoordinatorBase> shown;
    if (idiom == ui::UserInterfaceIdiom::Pad)
        shown = std::make_shared<app::ZPMainUICoordinatorPad>();
    else
        shown = std::make_shared<app::ZPMainUICoordinatorPhone>();
    auto& list = *shown->messageListViewController();
    // Set before the folder is shown below, so that showing it finds background fetching off and
    // the network reported as unreachable.
    list.setAutoFetchMessagesBehindTheScenes(false);
    list.setShell({.reloadSidebar = {},
                   .openDraftInCompose = {},
                   .checkReachability = [](std::function<void(bool)> answer) { answer(false); }});
    window.setBackgroundColor(ui::Color::white());
    window.setRootViewController(shown->sidebarTopViewController());
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    shown->showMessageListViewWithFolder(folder);
    return shown;
}

}  // namespace pellam::screens
