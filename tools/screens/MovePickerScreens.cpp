// The move picker as a move from the Sent folder opens it: the Inbox first,
// then the account's own folders by name, under a header naming the one
// message moved; and the same for several messages. In a navigation
// container, as the toolbar actions present it. The store is a temporary
// one of its own, installed as the process's before each screen.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "Catalogue.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/NavigationController.h"

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using namespace pellam::ui;

// Answers null until seed() fills the field.
class PickerAccount : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
};

// The stack is built on the monitor, so the monitor is declared first and would be destroyed last.
struct PickerWorld {
    fs::path home;
    std::unique_ptr<ZPManagedObjectContextMonitor> monitor;
    std::shared_ptr<ZPStoreStack> stack;
    std::shared_ptr<PickerAccount> records = std::make_shared<PickerAccount>();
    ZPTriageMessages sent;

    // The process id in the folder's name keeps two runs of the tool apart. A folder left behind
    // under the same id is cleared first, so that seeding starts from an empty store.
    PickerWorld()
        : home(fs::temp_directory_path() / ("pellam-screens-picker-" + std::to_string(::getpid()))) {
        std::error_code ignored;
        fs::remove_all(home, ignored);
        fs::create_directories(home, ignored);
        monitor = std::make_unique<ZPManagedObjectContextMonitor>();
        monitor->startMonitoring();
        stack = std::make_shared<ZPStoreStack>(home / kStoreFileName, *monitor);
        install();
        seed();
    }

    // Run by the constructor and again by each world() call, since another store may have been
    // installed in between. It only points the process at objects this world already holds, so
    // repeating it seeds nothing twice.
    void install() {
        AppHome::setRoot(home);
        ZPStoreStack::installSharedStack(stack);
        setRecordsEnvironment(records);
    }

    void seed() {
        auto context = stack->zorvel_managedObjectContext();
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account->setEmail(std::string("alex@pellam.test"));
        // The environment is already installed by now, so filling its field is enough to make this
        // account the current one.
        records->account = account;
        (void)account->zp_insertKnownSystemFolders();
        // Travel gets 0, Receipts 1, the building society 2 and Archive 3: the exact reverse of
        // their order by name, so a list sorted by display order can be told from one sorted by
        // name.
        std::int64_t order = 0;
        for (const char* name :
             {"Travel", "Receipts", "Bills and statements from the building society", "Archive"}) {
            auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
            folder->setFid(std::string(name));
            folder->setName(std::string(name));
            folder->setSystem(false);
            folder->setVisible(true);
            folder->setDisplayOrder(order++);
            account->addFoldersObject(folder);
        }
        // Looked up among the system folders inserted above, so that call has to come first.
        auto sentFolder = account->zp_folderWithID(kSentFolderID);
        for (const char* subject :
             {"Flights for the March trip: two options, both with a long layover in Vienna", "Re: keys",
              "Minutes of Tuesday's meeting"}) {
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            // The size is read before the push below, which gives sent-0, sent-1 and sent-2.
            m->setMid(std::string("sent-") + std::to_string(sent.size()));
            m->setFid(std::string(kSentFolderID));
            m->setSubject(std::string(subject));
            m->setRetrieved(true);
            sentFolder->addMessagesObject(m);
            sent.push_back(m);
        }
        // A failed save is only reported; the screens are still built from the objects in memory.
        if (auto saved = context->save(); !saved)
            std::fprintf(stderr, "pellam-screens: the picker's store: %s\n",
                         saved.error().description.c_str());
    }
};

struct RemovedAtExit {
    fs::path path;
    ~RemovedAtExit() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The world is never deleted, so its stack still exists when the static folder's destructor
// removes the directory at exit.
PickerWorld& world() {
    static RemovedAtExit folder;
    // Kept for the life of the process, as the other stores of the tool.
    static PickerWorld* w = new PickerWorld();
    folder.path = w->home;
    w->install();
    return *w;
}

// Nobody answers the choice: the picker alone is what is shown.
class NoDelegate : public FolderListViewControllerDelegate {
  public:
    void moveToSelectedFolder(const std::shared_ptr<ZPFolder>&, const ZPTriageMessages&) override {}
    void didSelectCancel() override {}
};

// One delegate serves every picker and lives as long as the process. The main queue is drained
// once the window is visible, so that what showing the picker queued there is done before the last
// layout.
void showPicker(Window& window, ZPTriageMessages messages) {
    static auto delegate = std::make_shared<NoDelegate>();
    auto picker = std::make_shared<ZPFolderListViewController>(delegate, std::move(messages));
    window.setRootViewController(std::make_shared<NavigationController>(picker));
    window.makeKeyAndVisible();
    dispatch::drainMainQueue();
    window.layoutIfNeeded();
}

void buildMovePickerOne(Window& window, UserInterfaceIdiom) {
    // The first seeded message has the long subject, which tries the header's width.
    auto& w = world();
    showPicker(window, {w.sent.front()});
}

void buildMovePickerSeveral(Window& window, UserInterfaceIdiom) {
    showPicker(window, world().sent);
}

}  // namespace

PELLAM_SCREEN("move-picker", buildMovePickerOne);
PELLAM_SCREEN("move-picker-several", buildMovePickerSeveral);

}  // namespace pellam::screens
