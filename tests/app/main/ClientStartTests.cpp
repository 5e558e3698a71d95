// The client's start as its users start it, signed in already: the Inbox
// from the store, and nothing of the web engine in the process at the
// first frame that shows it (no page is on screen, and WebEngine's
// libraries would cost the start much of its time and memory).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "QueryService.h"
#include "ServiceInfo.h"
#include "TestService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/net/ServiceHosts.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"
#include "support/TempHome.h"

extern char** environ;

namespace pellam {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "alex@pellam.test";

bool underTestServices() {
    const char* v = std::getenv("PELLAM_TEST_SERVICES");
    return v && std::string(v) == "1";
}

class LoginWaiter : public session::SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override {}
    void loginDidSucceed() override { done = 1; }
    void loginDidFailWithError(const session::SessionError&) override { done = 2; }
    std::atomic<int> done = 0;
};

// The client's home as a first sign-in leaves it: the session in the
// desktop keychain, the account and its system folders in the store, the
// Inbox checked.
class SignedInHome {
  public:
    explicit SignedInHome(const testservice::TestService& service) {
        std::ofstream(AppHome::root() / net::kServiceHostsFileName)
            << service.clientConfiguration().servicesJson().dump();
        net::ServiceHosts::reload();
        ZPManagedObjectContextMonitor::sharedInstance().startMonitoring();
        auto environment = nerit::ZPNeritEnvironment::forSessionManager(manager());
        environment.checkReachability = [](std::function<void(bool)> answer) {
            dispatch::Queue::global()->async([answer = std::move(answer)] { answer(true); });
        };
        nerit::ZPNeritEnvironment::install(std::move(environment));
    }
    ~SignedInHome() {
        (void)manager().logout();
        nerit::ZPNeritEnvironment::reset();
        ZPManagedObjectContextMonitor::sharedInstance().stopMonitoring();
        dispatch::PlainLoop::drain();
        ZPStoreStack::resetSharedStack();
    }

    // Answers what went wrong, if anything.
    std::string prepare() {
        auto waiter = std::make_shared<LoginWaiter>();
        manager().loginWithDelegate(waiter, kEmail, "secret");
        if (!dispatch::PlainLoop::runUntil([&] { return waiter->done != 0; }, std::chrono::seconds(60)) ||
            waiter->done != 1)
            return "the sign-in failed";
        const auto context = ZPStoreStack::sharedStack()->zorvel_managedObjectContext();
        if (!context) return "the store cannot be opened";
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account->setEmail(std::string(kEmail));
        if (!account->zp_insertKnownSystemFolders().ok() || !context->save().ok())
            return "the account cannot be stored";
        std::optional<bool> checked;
        mailprocessing::ZPMailFetcher::checkMailForAccount(account, account->zp_folderWithID(kInboxFolderID),
                                                           30, [&](bool success) { checked = success; });
        if (!dispatch::PlainLoop::runUntil([&] { return checked.has_value(); }, std::chrono::seconds(60)) ||
            !*checked)
            return "checking the Inbox failed";
        dispatch::PlainLoop::drain();
        if (account->zp_folderWithID(kInboxFolderID)->messages().empty()) return "no message in the Inbox";
        return {};
    }

  private:
    static session::ZSMSessionManager& manager() { return session::ZSMSessionManager::sharedInstance(); }
};

// The client started with pipes on its standard input and output, drawing
// offscreen; it waits at its first Inbox frame until its input ends.
class StartedClient {
  public:
    explicit StartedClient(std::vector<std::string> args, const fs::path& log) {
        args.insert(args.begin(), PELLAM_CLIENT_EXECUTABLE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its leaks at exit are not what is asked here (the application's
        // code is checked for them in process).
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QSG_RENDER_LOOP=basic",
                                        "QT_QUICK_BACKEND=software"};
        std::string asan = "ASAN_OPTIONS=detect_leaks=0";
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.starts_with("ASAN_OPTIONS="))
                asan = entry + ":detect_leaks=0";
            else if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("QSG_RENDER_LOOP=") &&
                     !entry.starts_with("QT_QUICK_BACKEND="))
                env.push_back(entry);
        }
        env.push_back(asan);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~StartedClient() {
        if (pid_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        if (output_ >= 0) ::close(output_);
    }

    int pid() const { return pid_; }

    // The first line it writes; none when it ends or a minute passes first.
    std::optional<std::string> firstLine() {
        std::string buffer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (buffer.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[256];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return buffer.substr(0, buffer.find('\n'));
    }

    // Ends its input and answers its exit status (-1 when it did not exit).
    int finish() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
        int status = 0;
        const bool exited = pid_ && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
        pid_ = 0;
        return exited ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = 0;
    int input_ = -1, output_ = -1;
};

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A signed-in client started against the demo mailbox, stopped at its
// first Inbox frame.
class ClientStart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!underTestServices())
            GTEST_SKIP() << "the client keeps its session in the desktop keychain: run under "
                            "scripts/with-test-services";
        testservice::Options options;
        options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
        service = std::make_unique<testservice::TestService>(options);
        service->start();
        query.start();
        const fs::path info = folder.path() / "service";
        std::ofstream(info) << testservice::serviceInfo(*service, query);
        home = std::make_unique<SignedInHome>(*service);
        ASSERT_EQ(home->prepare(), "");
        client = std::make_unique<StartedClient>(
            std::vector<std::string>{"--home", folder.path().string(), "--service-info", info.string(),
                                     "--exit-after-inbox-frame"},
            log);
        ASSERT_NE(client->pid(), 0);
    }

    test::TempHome folder;
    std::unique_ptr<testservice::TestService> service;
    testservice::QueryService query;
    std::unique_ptr<SignedInHome> home;
    const fs::path log = folder.path() / "client.log";
    std::unique_ptr<StartedClient> client;
};

TEST_F(ClientStart, TheInboxFrameComesWithNothingOfTheWebEngineMapped) {
    const auto line = client->firstLine();
    ASSERT_TRUE(line.has_value()) << "no Inbox frame; the client's log:\n" << fileText(log);
    EXPECT_EQ(*line, "inbox-frame web-engine-started=0");
    // The client waits at that frame: its map is what the start left.
    std::istringstream maps(fileText("/proc/" + std::to_string(client->pid()) + "/maps"));
    std::set<std::string> webEngine;
    for (std::string entry; std::getline(maps, entry);)
        if (entry.find("libQt6WebEngine") != std::string::npos ||
            entry.find("pellam-web.so") != std::string::npos)
            webEngine.insert(entry.substr(entry.rfind(' ') + 1));
    EXPECT_EQ(webEngine, std::set<std::string>{});
    EXPECT_EQ(client->finish(), 0) << fileText(log);
}

// The network's library is opened after the first frame (the start's own
// loading would wait behind it), and the client's requests still go: the
// keychain's library is in the map, having given the session back, and
// the network's is not; once the client is let go, the requests it made
// at its start reach the service.
TEST_F(ClientStart, TheInboxFrameComesBeforeTheNetworksLibraryIsOpened) {
    ASSERT_TRUE(client->firstLine().has_value()) << "no Inbox frame; the client's log:\n" << fileText(log);
    const std::string maps = fileText("/proc/" + std::to_string(client->pid()) + "/maps");
    EXPECT_NE(maps.find("libsecret-1.so"), std::string::npos);
    EXPECT_EQ(maps.find("libcurl.so"), std::string::npos);
    const auto requestsBefore = service->requestCount("CheckMail");
    EXPECT_EQ(client->finish(), 0) << fileText(log);
    EXPECT_GT(service->requestCount("CheckMail"), requestsBefore) << fileText(log);
}

// The service's own links name its port (an attachment's thumbnail): the
// run resolves those to loopback as well as the plain host names.
TEST_F(ClientStart, LinksThatNameTheServicesPortReachIt) {
    ASSERT_TRUE(client->firstLine().has_value()) << "no Inbox frame; the client's log:\n" << fileText(log);
    std::string hosts;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        if (entry.path().filename() == "services.json") hosts = fileText(entry.path());
    const std::string port = std::to_string(service->clientConfiguration().port);
    EXPECT_NE(hosts.find(service->clientConfiguration().mailHost + ":" + port + ":127.0.0.1"),
              std::string::npos)
        << hosts;
    EXPECT_EQ(client->finish(), 0) << fileText(log);
}

}  // namespace
}  // namespace pellam
