// The user's side of the compose crash test, without a window server: the
// compose screen on the ui model, driven by a ui::TestDriver, in a process
// the test kills.
//
// "compose" fills To, subject and body of a new message as the user types
// them and taps Send; it writes the file "tapped" into the application home
// right after the tap and "closed" once the screen has gone, then sends the
// Outbox as "send" does and exits. "send" is the application started again:
// it sends the account's Outbox through the folder processor and exits once
// the Outbox is empty. The application home comes from PELLAM_HOME and the
// session's cookies from PELLAM_TEST_Q and PELLAM_TEST_T; the account is made
// (with its system folders) when the store has none for the address.
//
//   compose_crash_child compose <email> <to> <subject> <body>
//   compose_crash_child send <email>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/CrashChild.h"
#include "support/CrashChildOutbox.h"

using namespace pellam;
using messagecompose::ZPMessageComposeViewController;

namespace {

// Exit statuses the test tells apart.
enum : int {
    kUsage = 2,
    kNoStore = 3,
    kNoAccount = 4,
    kOutboxNotEmptied = 6,
    kScreenNeverClosed = 7,
    kNoSendButton = 8,
    kSaveFailedAlert = 9,
};

void mark(const char* name) {
    std::ofstream(AppHome::root() / name) << "\n";
}

class SignedIn : public RecordsEnvironment {
  public:
    SignedIn(std::shared_ptr<ZPAccount> account, std::string email)
        : account_(std::move(account)), email_(std::move(email)) {}
    std::shared_ptr<ZPAccount> currentAccount() override { return account_; }
    std::optional<std::string> currentUserID() override { return email_; }

  private:
    std::shared_ptr<ZPAccount> account_;
    std::string email_;
};

// The account of `email` in the main-queue context, made on the first start.
std::shared_ptr<ZPAccount> signedInAccount(const std::string& email) {
    auto context = zorvel_managedObjectContext();
    if (!context) return nullptr;
    if (auto account = ZPAccount::zp_fetchAccountWithEmailAddress(email, context)) return account;
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    account->setEmail(email);
    if (!account->zp_insertKnownSystemFolders() || !context->save().ok()) return nullptr;
    return account;
}

// Passes over the Outbox until it is empty, as the application makes them.
int sendOutbox(const store::ObjectID& accountID) {
    auto context = zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    if (!context) return kNoStore;
    return test::sendOutboxUntilEmpty(context, accountID) ? 0 : kOutboxNotEmptied;
}

int send(const std::string& email) {
    const auto account = signedInAccount(email);
    if (!account) return kNoAccount;
    return sendOutbox(account->objectID());
}

int composeAndSend(const std::string& email, const std::string& to, const std::string& subject,
                   const std::string& body) {
    const auto account = signedInAccount(email);
    if (!account) return kNoAccount;
    const auto accountID = account->objectID();
    setRecordsEnvironment(std::make_shared<SignedIn>(account, email));
    // Nothing of the usage reporting in this process.
    ZPMessageComposeViewController::setShell({.logComposeAction = [](const std::string&, std::uint32_t) {},
                                              .logScreenView = [](std::uint32_t) {},
                                              .sendDeviceEvent = [](const std::string&) {}});
    {
        ui::TestDriver driver;
        driver.setFinishesAnimationsAtOnce(true);
        auto root = std::make_shared<ui::ViewController>();
        auto window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.drain();
        auto screen = std::make_shared<ZPMessageComposeViewController>();
        root->presentViewController(std::make_shared<ui::NavigationController>(screen), true);
        driver.drain();

        // As the user types them: the address ends in a lozenge at the comma.
        driver.tap(screen->toTokenView());
        driver.type(to + ",");
        driver.tap(screen->subjectLabel());
        driver.type(subject);
        driver.tap(screen->bodyFieldView().bodyTextView());
        driver.type(body);
        auto* sendButton = screen->sendButton();
        if (!sendButton || !sendButton->isEnabled()) return kNoSendButton;
        driver.tap(*sendButton);
        mark("tapped");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (root->presentedViewController()) {
            if (ui::AlertView::visibleAlert()) return kSaveFailedAlert;
            if (std::chrono::steady_clock::now() > deadline) return kScreenNeverClosed;
            driver.drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        mark("closed");
        screen.reset();
        window.reset();
        driver.drain();
    }
    return sendOutbox(accountID);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return kUsage;
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();
    spdlog::default_logger_raw();

    test::installParentSession();

    const std::string mode = argv[1], email = argv[2];
    if (mode == "compose" && argc > 5) return composeAndSend(email, argv[3], argv[4], argv[5]);
    if (mode == "send") return send(email);
    return kUsage;
}
