// pellam-engine-demo: the mail engine without screens, against the services
// named on the command line (the local run points it at the loopback test
// service). Signs in through the session manager, checks the Inbox through
// the mail fetcher and prints the folders and the newest messages.
//
//   pellam-engine-demo --service-info FILE [--home DIR] [--email E] [--password P] [--count N]
//
// FILE holds what pellam-test-service printed when it started ("ca <pem>",
// "connect-to <entry>" lines). The session lives in an in-memory keychain,
// so the tool leaves nothing in the desktop's keyring; the store and logs go
// to the application home (a fresh temporary one by default).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "Common/TextUtilities.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/net/ServiceHosts.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"

using namespace pellam;
namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path serviceInfo;
    fs::path home;
    std::string email = "alex@pellam.test";
    std::string password = "secret";
    std::size_t count = 10;
};

int usage() {
    std::cerr << "usage: pellam-engine-demo --service-info FILE [--home DIR] [--email E] [--password P] "
                 "[--count N]\n";
    return 2;
}

// The client's service-host settings for the test service that printed `info`.
std::optional<nlohmann::json> servicesFromInfo(const fs::path& info) {
    std::ifstream in(info);
    if (!in) return std::nullopt;
    nlohmann::json hosts = {{"mailWebHost", "mail.pellam.test"},
                            {"signInHost", "login.pellam.test"},
                            {"cookieDomain", ".pellam.test"},
                            {"connectTo", nlohmann::json::array()}};
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("ca ")) hosts["extraCAFile"] = line.substr(3);
        if (line.starts_with("connect-to ")) hosts["connectTo"].push_back(line.substr(11));
    }
    if (!hosts.contains("extraCAFile") || hosts["connectTo"].empty()) return std::nullopt;
    return hosts;
}

class LoginWaiter : public session::SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override {}
    void loginDidSucceed() override { done = true; }
    void loginDidFailWithError(const session::SessionError& e) override {
        error = e.description.empty() ? "code " + std::to_string(e.code) : e.description;
        done = true;
    }
    bool done = false;
    std::optional<std::string> error;
};

std::string when(std::optional<double> seconds) {
    if (!seconds) return "?";
    const std::time_t t = static_cast<std::time_t>(*seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::gmtime(&t));
    return text;
}

// "0 messages", "1 message", "2 messages": the string table's pair of
// texts, as the app's own counted texts come, the singular for one.
std::string messageCount(long long count) {
    return stringWithCountFormat(Bundle::main().localizedString(count == 1 ? "kFolderMessageCountSingular"
                                                                           : "kFolderMessageCountPlural"),
                                 count);
}

void printInbox(const std::shared_ptr<ZPAccount>& account, std::size_t count) {
    std::cout << "Folders of " << account->email().value_or("?") << ":\n";
    for (const auto& folder : account->folders()) {
        if (folder->isLocalFolder().value_or(false)) continue;
        // The name the drawer shows for the folder.
        const std::string total = messageCount(folder->total().value_or(0)) + ",";
        std::printf("  %-16s %-14s %lld unread\n", folder->displayNameOnSidebar().c_str(), total.c_str(),
                    static_cast<long long>(folder->unread().value_or(0)));
    }
    const auto inbox = account->zp_folderWithID("Inbox");
    if (!inbox) return;
    std::vector<std::shared_ptr<ZPMessage>> messages;
    for (const auto& m : inbox->messages())
        if (m->retrieved().value_or(false)) messages.push_back(m);
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return a->received().value_or(0) > b->received().value_or(0);
    });
    if (messages.size() > count) messages.resize(count);
    std::cout << "\nNewest messages in the Inbox:\n";
    for (const auto& m : messages) {
        const auto sender = m->sender();
        const std::string from =
            sender ? sender->name().value_or("").empty() ? sender->email().value_or("?") : *sender->name()
                   : "?";
        std::printf("  %s %c %-22.22s %s\n", when(m->received()).c_str(),
                    m->isRead().value_or(false) ? ' ' : '*', from.c_str(),
                    m->subject().value_or("(no subject)").c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--service-info")
            options.serviceInfo = value;
        else if (arg == "--home")
            options.home = value;
        else if (arg == "--email")
            options.email = value;
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--count")
            options.count = static_cast<std::size_t>(std::atoll(value.c_str()));
        else
            return usage();
    }
    if (options.serviceInfo.empty()) return usage();
    const auto services = servicesFromInfo(options.serviceInfo);
    if (!services) {
        std::cerr << "pellam-engine-demo: " << options.serviceInfo
                  << " does not name the service's CA and hosts\n";
        return 1;
    }
    if (options.home.empty()) {
        std::string pattern = (fs::temp_directory_path() / "pellam-demo-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return 1;
        options.home = pattern;
    }
    fs::create_directories(options.home);
    AppHome::setRoot(options.home);
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << services->dump();
    net::ServiceHosts::reload();
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();

    auto manager = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(
            std::make_shared<keychain::InMemoryKeychain>()));
    // The process's own store, as the application uses it: Pellam.sqlite in
    // the home's Documents folder, kept in step by the shared merge monitor.
    auto& monitor = ZPManagedObjectContextMonitor::sharedInstance();
    monitor.startMonitoring();
    const auto stack = ZPStoreStack::sharedStack();
    nerit::ZPNeritEnvironment environment = nerit::ZPNeritEnvironment::forSessionManager(*manager);
    // The services are on loopback: no need to ask the routing table.
    environment.checkReachability = [](std::function<void(bool)> answer) {
        dispatch::Queue::global()->async([answer = std::move(answer)] { answer(true); });
    };
    nerit::ZPNeritEnvironment::install(std::move(environment));

    auto waiter = std::make_shared<LoginWaiter>();
    std::cout << "Signing in as " << options.email << " ...\n";
    manager->loginWithDelegate(waiter, options.email, options.password);
    if (!dispatch::PlainLoop::runUntil([&] { return waiter->done; }, std::chrono::seconds(60)) ||
        waiter->error) {
        std::cerr << "pellam-engine-demo: sign-in failed: " << waiter->error.value_or("no answer") << "\n";
        return 1;
    }

    const auto context = stack->zorvel_managedObjectContext();
    if (!context) {
        std::cerr << "pellam-engine-demo: the store cannot be opened\n";
        return 1;
    }
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    account->setEmail(options.email);
    if (!account->zp_insertKnownSystemFolders().ok() || !context->save().ok()) {
        std::cerr << "pellam-engine-demo: the account cannot be stored\n";
        return 1;
    }

    std::cout << "Checking the Inbox ...\n\n";
    std::optional<bool> checked;
    mailprocessing::ZPMailFetcher::checkMailForAccount(account, account->zp_folderWithID("Inbox"), 25,
                                                       [&](bool success) { checked = success; });
    if (!dispatch::PlainLoop::runUntil([&] { return checked.has_value(); }, std::chrono::seconds(60)) ||
        !*checked) {
        std::cerr << "pellam-engine-demo: checking mail failed\n";
        return 1;
    }
    // The check saved in a background context; its changes reach this one
    // through the merge monitor on the main queue.
    dispatch::PlainLoop::drain();
    printInbox(account, options.count);

    dispatch::PlainLoop::drain();
    monitor.stopMonitoring();
    nerit::ZPNeritEnvironment::reset();
    return 0;
}
