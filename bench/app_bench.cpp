// The whole application's figures.
//
// - app_start_to_inbox_vs_bare_window: from starting the client's process
//   to its first frame of a filled Inbox, against starting a bare Qt Quick
//   window (pellam-bare-window: one rectangle) to its first frame. Both are
//   real processes started here and timed from the spawn to the line that
//   says the frame has been rendered, each several times after one start
//   that is not counted (it fills the file caches). Both render offscreen
//   with Qt Quick's software renderer and the basic render loop, as every
//   ui figure here does. The client runs as it ships (`pellam
//   --exit-after-inbox-frame`) against the test service on loopback, served
//   from this process and described by the file scripts/run writes too, in
//   a home prepared once before: the demo account signed in with its
//   session in the desktop keychain (the Secret Service; scripts/bench runs
//   under a throw-away one) and its Inbox checked and stored. So the client
//   restores the session at start and shows the Inbox from its store.
//   A start fails the benchmark when the web engine is running at that
//   frame, or only loaded: the client says whether it has started the
//   engine, no QtWebEngineProcess may be below it, and no WebEngine library
//   may be in its map (the client opens the engine with its first web view).
// - app_rss_inbox_vs_bare_window: the resident memory (VmRSS) of each at
//   that frame, read here while the process waits.
// - app_quit_hung_vs_idle: from asking the client to quit (SIGTERM, as a
//   desktop session's end does) to its process's end, with every usage
//   upload hanging at the query service and 100 usage events waiting (kept
//   by a last run, so the start takes them up and its upload hangs), against
//   the same quit of a client with nothing under way. The same home and
//   services as the start figures; the client runs as it ships, not held at
//   its first frame. A hung run fails the benchmark unless its events are
//   still on disk for the next start after the exit.
// - app_list_first_frame_30k_vs_300, app_list_scroll_frame_30k_vs_300,
//   app_list_new_message_30k_vs_300: the message list's figures
//   (MessageListBench.h) with the list where the application puts it: the
//   application delegate launched in this process with its own coordinator,
//   drawer and window, signed in, its folders switched through the
//   coordinator as the drawer switches them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <QQuickWindow>

#include "BenchSupport.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MessageList/ZPMessageListViewController.h"
#include "MessageListBench.h"
#include "MessageTableBench.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "ProcessMemory.h"
#include "QueryService.h"
#include "ServiceInfo.h"
#include "TestService.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "app/ZPAppDelegate.h"
#include "mobile_instrumentation/ZI13NSQLiteBuffer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/net/Reachability.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarAppearance.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"

extern char** environ;

using namespace pellam;
using namespace pellam::bench;
using namespace pellam::bench::messagelist;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "secret";
// Messages the service holds in the Inbox besides the demo ones: enough
// that the stored Inbox fills the screen.
constexpr std::size_t kServiceInboxMessages = 100;
constexpr int kStarts = 10;
constexpr auto kFrameTimeout = std::chrono::seconds(60);

class LoginWaiter : public session::SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override {}
    void loginDidSucceed() override { done = 1; }
    void loginDidFailWithError(const session::SessionError&) override { done = 2; }
    std::atomic<int> done = 0;
};

// Signs `manager` in at the service the home's service hosts name; false
// when it did not.
bool signIn(session::SessionManager& manager) {
    auto waiter = std::make_shared<LoginWaiter>();
    manager.loginWithDelegate(waiter, kEmail, kPassword);
    return dispatch::PlainLoop::runUntil([&] { return waiter->done != 0; }, std::chrono::seconds(60)) &&
           waiter->done == 1;
}

// ---- the home the client starts in --------------------------------------------------

// A bench child: in the application home its input names (whose service
// hosts point at the test service), signs the demo account in through the
// session manager the client uses, with its session in the desktop
// keychain; stores the account with its system folders and checks its
// Inbox, as the first sign-in leaves them. Then asks a session manager of
// its own whether the keychain gives the session back, as the client's
// start does.
int prepareStartHome(const std::string& home) {
    AppHome::setRoot(home);
    net::ServiceHosts::reload();
    auto& manager = session::ZSMSessionManager::sharedInstance();
    auto& monitor = ZPManagedObjectContextMonitor::sharedInstance();
    monitor.startMonitoring();
    auto environment = nerit::ZPNeritEnvironment::forSessionManager(manager);
    // The service is on loopback: no need to ask the routing table.
    environment.checkReachability = [](std::function<void(bool)> answer) {
        dispatch::Queue::global()->async([answer = std::move(answer)] { answer(true); });
    };
    nerit::ZPNeritEnvironment::install(std::move(environment));
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "the client's home: %s\n", why);
        nerit::ZPNeritEnvironment::reset();
        monitor.stopMonitoring();
        return 1;
    };
    if (!signIn(manager)) return fail("the sign-in failed");

    const auto context = ZPStoreStack::sharedStack()->zorvel_managedObjectContext();
    if (!context) return fail("the store cannot be opened");
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    account->setEmail(std::string(kEmail));
    if (!account->zp_insertKnownSystemFolders().ok() || !context->save().ok())
        return fail("the account cannot be stored");
    std::optional<bool> checked;
    mailprocessing::ZPMailFetcher::checkMailForAccount(account, account->zp_folderWithID(kInboxFolderID),
                                                       kZPCheckMailOnShowCount,
                                                       [&](bool success) { checked = success; });
    if (!dispatch::PlainLoop::runUntil([&] { return checked.has_value(); }, std::chrono::seconds(60)) ||
        !*checked)
        return fail("checking the Inbox failed");
    // The check saved in a background context; its changes reach this one
    // through the merge monitor on the main queue.
    dispatch::PlainLoop::drain();
    if (account->zp_folderWithID(kInboxFolderID)->messages().empty()) return fail("no message in the Inbox");
    auto restored = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(
            std::make_shared<keychain::SecretServiceKeychain>()));
    if (!restored->hasSession())
        return fail(
            "the keychain does not give the session back (is a Secret Service running? "
            "scripts/bench runs under one)");
    nerit::ZPNeritEnvironment::reset();
    monitor.stopMonitoring();
    return 0;
}
PELLAM_CHILD("app-start-home", prepareStartHome);

// The test service and its query double on loopback, the file that
// describes them, and the client's home.
class StartWorld {
  public:
    std::string home() const { return dir_.file("home"); }
    std::string serviceInfo() const { return dir_.file("service"); }
    // Where a start's own standard error goes: the client's log lines.
    std::string log(const char* name) const { return dir_.file(std::string(name) + ".log"); }
    testservice::QueryService& query() { return *query_; }

    ~StartWorld() {
        if (query_) query_->stop();
        if (service_) service_->stop();
    }

    // Starts the services and prepares the home; answers why it could not.
    std::string prepare() {
        try {
            testservice::Options options;
            options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
            options.certificateFolder = dir_.path() / "certificates";
            service_.emplace(options);
            service_->withMailbox([](testservice::Mailbox& mailbox) {
                testservice::GeneratorOptions generated;
                generated.messages = kServiceInboxMessages;
                testservice::generateMessages(mailbox, *mailbox.accounts().front(), generated);
                return 0;
            });
            service_->start();
            testservice::QueryServiceOptions queryOptions;
            queryOptions.certificateFolder = dir_.path() / "certificates" / "query";
            query_.emplace(queryOptions);
            query_->start();
            std::ofstream(serviceInfo()) << testservice::serviceInfo(*service_, *query_);
        } catch (const std::exception& e) {
            return std::string("the test service: ") + e.what();
        }
        // The engine's own hosts for the preparing child; the client writes
        // its own from the service's file at each start.
        fs::create_directories(home());
        std::ofstream(fs::path(home()) / net::kServiceHostsFileName)
            << service_->clientConfiguration().servicesJson().dump();
        if (!runChild("app-start-home", home()).succeeded)
            return "the client's home could not be prepared (its reason is on standard error)";
        return {};
    }

  private:
    BenchDir dir_{"pellam-start-bench"};
    std::optional<testservice::TestService> service_;
    std::optional<testservice::QueryService> query_;
};

// ---- a started process -----------------------------------------------------------------

// A program started with pipes on its standard input and output and its
// standard error in a file, rendering as every ui figure here does.
class Started {
  public:
    Started(const std::vector<std::string>& argv, const std::string& log) {
        int in[2], out[2];
        check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0, "pipes for a started program");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> arguments = argv;
        std::vector<char*> rawArguments;
        for (auto& a : arguments) rawArguments.push_back(a.data());
        rawArguments.push_back(nullptr);
        std::vector<std::string> environment = renderingEnvironment();
        std::vector<char*> rawEnvironment;
        for (auto& e : environment) rawEnvironment.push_back(e.data());
        rawEnvironment.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, rawArguments.data(),
                                          rawEnvironment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0) {
            pid_ = 0;
            std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(spawned));
        }
    }

    ~Started() {
        if (pid_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    int pid() const { return pid_; }

    // The first line of its standard output that starts with `word`; none
    // when it ends or the time runs out first.
    std::optional<std::string> waitForLine(const std::string& word) {
        const auto deadline = std::chrono::steady_clock::now() + kFrameTimeout;
        while (pid_) {
            for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind(word, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{output_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    // Ends its standard input, which lets it quit, reads what it still
    // writes and waits for it; answers whether it quit with 0.
    bool finish() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        char chunk[4096];
        while (output_ >= 0) {
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
        }
        int status = 0;
        while (pid_ && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    // This process's environment with the rendering settings of every ui
    // figure: offscreen, Qt Quick's software renderer, the basic loop.
    static std::vector<std::string> renderingEnvironment() {
        const std::vector<std::string> rendering = {"QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software",
                                                    "QSG_RENDER_LOOP=basic"};
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& r : rendering)
                if (entry.rfind(r.substr(0, r.find('=') + 1), 0) == 0) replaced = true;
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), rendering.begin(), rendering.end());
        return environment;
    }

    pid_t pid_ = 0;
    int input_ = -1, output_ = -1;
    std::string buffer_;
};

// Whether a QtWebEngineProcess runs below `pid`.
bool webEngineProcessBelow(int pid) {
    for (int p : processTree(pid))
        if (p != pid && commandOf(p).rfind("QtWebEngine", 0) == 0) return true;
    return false;
}

// Whether WebEngine's libraries are mapped into `pid`.
bool webEngineMappedIn(int pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libQt6WebEngine") != std::string::npos) return true;
    return false;
}

// What one start found at its frame; an error ends the benchmark.
struct StartFigures {
    double seconds = 0;
    long residentKiB = 0;
    std::string error;
};

using FrameCheck = std::function<std::string(const std::string& line, int pid)>;

StartFigures start(const std::vector<std::string>& argv, const std::string& word, const std::string& log,
                   const FrameCheck& checkFrame) {
    StartFigures figures;
    const auto begin = std::chrono::steady_clock::now();
    Started process(argv, log);
    const auto line = process.waitForLine(word);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!line) {
        figures.error = argv[0] + " did not report its frame (its standard error is in " + log + ")";
        return figures;
    }
    figures.residentKiB = residentOf(process.pid());
    figures.error = checkFrame(*line, process.pid());
    if (!process.finish() && figures.error.empty())
        figures.error = argv[0] + " did not quit cleanly (its standard error is in " + log + ")";
    return figures;
}

// Starts the program kStarts times after one start that is not counted.
void measureStarts(benchmark::State& state, const std::vector<std::string>& argv, const std::string& word,
                   const std::string& log, const FrameCheck& checkFrame) {
    if (auto warm = start(argv, word, log, checkFrame); !warm.error.empty()) {
        state.SkipWithError(warm.error.c_str());
        return;
    }
    double resident = 0;
    for (auto _ : state) {
        const auto figures = start(argv, word, log, checkFrame);
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        state.SetIterationTime(figures.seconds);
        resident += static_cast<double>(figures.residentKiB);
    }
    state.counters["rss_kib"] = benchmark::Counter(resident, benchmark::Counter::kAvgIterations);
}

void BM_AppStartToInbox(benchmark::State& state) {
    StartWorld world;
    if (const auto error = world.prepare(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    measureStarts(state,
                  {PELLAM_APP_EXECUTABLE, "--home", world.home(), "--service-info", world.serviceInfo(),
                   "--exit-after-inbox-frame"},
                  "inbox-frame", world.log("pellam"), [](const std::string& line, int pid) -> std::string {
                      if (line.find("web-engine-started=0") == std::string::npos)
                          return "the client had started the web engine at its first Inbox frame: " + line;
                      if (webEngineProcessBelow(pid))
                          return "a QtWebEngineProcess ran below the client at its first Inbox frame";
                      if (webEngineMappedIn(pid))
                          return "the client had loaded WebEngine's libraries at its first Inbox frame";
                      return {};
                  });
}
BENCHMARK(BM_AppStartToInbox)->Iterations(kStarts)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppStartBareWindow(benchmark::State& state) {
    BenchDir logs("pellam-bare-window");
    measureStarts(state, {PELLAM_BARE_WINDOW_EXECUTABLE}, "frame", logs.file("bare-window.log"),
                  [](const std::string&, int) { return std::string(); });
}
BENCHMARK(BM_AppStartBareWindow)->Iterations(kStarts)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- quitting ------------------------------------------------------------------------

constexpr int kQuits = 5;
constexpr std::size_t kWaitingEvents = 100;

// A bench child: in the home its input names, keeps kWaitingEvents usage
// events on disk as a quit that could not send them leaves them.
int keepUsageEvents(const std::string& home) {
    AppHome::setRoot(home);
    instrumentation::ZI13NSQLiteBuffer disk(nlohmann::json::object());
    disk.startup();
    instrumentation::ZI13NBatch batch;
    for (std::size_t i = 0; i < kWaitingEvents; ++i) {
        instrumentation::ZI13NULTContext ult;
        ult.addPageParamKey("n", "waiting" + std::to_string(i));
        batch.push_back(std::make_shared<instrumentation::ZI13NEventInternal>(
            954006543u, instrumentation::kZI13NEventTypeEvent, std::move(ult), 1));
    }
    const std::size_t stored = disk.storeNow(batch);
    disk.cleanup();
    return stored == kWaitingEvents ? 0 : 1;
}
PELLAM_CHILD("app-quit-keep-events", keepUsageEvents);

// A bench child: reports how many usage events the home keeps on disk, and
// empties the store for the next run.
int countKeptUsageEvents(const std::string& home) {
    AppHome::setRoot(home);
    {
        instrumentation::ZI13NSQLiteBuffer disk(nlohmann::json::object());
        disk.startup();
        reportFromChild("kept", static_cast<double>(disk.numberEvents()));
        disk.cleanup();
    }
    std::error_code removed;
    fs::remove(instrumentation::ZI13NSQLiteBuffer::databaseFile(), removed);
    return 0;
}
PELLAM_CHILD("app-quit-count-kept", countKeptUsageEvents);

// One run: starts the client, waits until it is under way (with `hung`, until
// its usage upload has reached the query service and hangs there), asks it
// to quit and answers the seconds from the ask to its end; an error ends the
// benchmark.
std::pair<double, std::string> quitOnceIn(StartWorld& world, bool hung);

std::pair<double, std::string> quitOnce(StartWorld& world, bool hung) {
    auto result = quitOnceIn(world, hung);
    // The client's log outlives the world's folder when the run failed.
    if (!result.second.empty()) {
        const std::string log = world.log(hung ? "pellam-quit-hung" : "pellam-quit-idle");
        std::error_code copied;
        fs::copy_file(log, fs::temp_directory_path() / fs::path(log).filename(),
                      fs::copy_options::overwrite_existing, copied);
        result.second +=
            " (the client's log: " + (fs::temp_directory_path() / fs::path(log).filename()).string() + ")";
    }
    return result;
}

std::pair<double, std::string> quitOnceIn(StartWorld& world, bool hung) {
    auto& query = world.query();
    query.clearRecords();
    if (hung) {
        query.injectFault(testservice::QueryFault::hang(1000));
        if (!runChild("app-quit-keep-events", world.home()).succeeded)
            return {0, "the waiting usage events could not be written"};
    }
    // Run long enough, the client starts its web engine, whose sandbox
    // refuses to start as root.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    Started process({PELLAM_APP_EXECUTABLE, "--home", world.home(), "--service-info", world.serviceInfo()},
                    world.log(hung ? "pellam-quit-hung" : "pellam-quit-idle"));
    if (process.pid() == 0) return {0, "the client did not start"};
    if (hung && !query.waitForRequests(1, kFrameTimeout))
        return {0, "the client's usage upload never reached the query service"};
    // Past its start: the first Inbox, the web engine's warm-up.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto asked = std::chrono::steady_clock::now();
    ::kill(process.pid(), SIGTERM);
    const bool clean = process.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (hung) {
        query.releaseHung();
        // The faults left over would hang the next run's uploads too.
        query.waitUntilServed(std::chrono::seconds(10));
    }
    if (!clean)
        return {0, "the client did not quit cleanly (its standard error is in the log beside the home)"};
    const auto kept = runChild("app-quit-count-kept", world.home());
    if (hung && kept.value("kept").value_or(0) < static_cast<double>(kWaitingEvents))
        return {0, "the usage events waiting at the quit were not kept for the next start"};
    return {seconds, {}};
}

void measureQuits(benchmark::State& state, bool hung) {
    StartWorld world;
    if (const auto error = world.prepare(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto [seconds, error] = quitOnce(world, hung);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_AppQuitHung(benchmark::State& state) {
    measureQuits(state, true);
}
BENCHMARK(BM_AppQuitHung)->Iterations(kQuits)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppQuitIdle(benchmark::State& state) {
    measureQuits(state, false);
}
BENCHMARK(BM_AppQuitIdle)->Iterations(kQuits)->UseManualTime()->Unit(benchmark::kMillisecond);

PELLAM_RATIO("app_quit_hung_vs_idle", "BM_AppQuitHung/iterations:5/manual_time",
             "BM_AppQuitIdle/iterations:5/manual_time");

PELLAM_RATIO("app_start_to_inbox_vs_bare_window", "BM_AppStartToInbox/iterations:10/manual_time",
             "BM_AppStartBareWindow/iterations:10/manual_time");
PELLAM_RATIO_OF("app_rss_inbox_vs_bare_window", "BM_AppStartToInbox/iterations:10/manual_time",
                "BM_AppStartBareWindow/iterations:10/manual_time", "rss_kib");

// ---- the list in the whole application --------------------------------------------------

// The application delegate launched over the list benchmarks' store with the
// screens the application makes, signed in at the test service as the
// store's account; torn down with the benchmark that made it. Beside what
// the list's figures need, the process's own services stay out: no usage
// tracking, device events, push or end-of-life check (each would reach out
// of the process or start threads of its own).
class AppListScreen : public ListFrames {
  public:
    AppListScreen() : store_(ListStore::shared()), logLevel_(spdlog::get_level()) {
        spdlog::set_level(spdlog::level::off);
        ensureGui();
        ZPStoreStack::installSharedStack(store_.stack());
        // The session, signed in at the service before anything else runs.
        testservice::Options options;
        options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
        service_.emplace(options);
        service_->start();
        std::ofstream(AppHome::root() / net::kServiceHostsFileName)
            << service_->clientConfiguration().servicesJson().dump();
        net::ServiceHosts::reload();
        sessionManager_ = session::ZSMSessionManager::createWithAccountInfoRepository(
            std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(
                std::make_shared<keychain::InMemoryKeychain>()));
        check(signIn(*sessionManager_), "the sign-in at the test service");

        dispatch::Clock::useVirtual();
        ui::Application::sharedApplication().reset();
        sidebar::ZorvelSidebar::resetSharedManager();
        network_ = std::make_shared<net::ManualReachabilitySource>(net::NetworkStatus::ReachableViaWiFi);
        reachability_ = app::ZPReachabilityManager::create(network_, [] { return false; });
        app::ZPAppDelegate::Environment environment;
        environment.sessionManager = sessionManager_.get();
        environment.reachability = reachability_;
        environment.setupLogging = [] {};
        environment.startTracking = [] { return nullptr; };
        environment.logEvent = [](const std::string&, const std::string&, std::uint32_t) {};
        environment.flushTracking = [] {};
        environment.sendDeviceEvent = [](const std::string&) {};
        environment.signedInUserChanged = [](const std::optional<std::string>&) {};
        environment.checkForEOL = [] {};
        delegate_ = app::ZPAppDelegate::create(std::move(environment));
        auto& application = ui::Application::sharedApplication();
        application.setDelegate(delegate_);
        application.launch();
        // The engine's network is away from the first check mail on, as in
        // the list's own figures: the store's folders are not the service's,
        // and nothing is to be sent. The delegate's own look at the network
        // finds it there, so no alert covers the list.
        auto engine = nerit::ZPNeritEnvironment::current();
        engine.checkReachability = [](std::function<void(bool)> answer) { answer(false); };
        nerit::ZPNeritEnvironment::install(std::move(engine));

        host_.emplace(delegate_->window(), kGuiScale);
        host_->quickWindow().show();
        for (int i = 0; i < 600 && delegate_->splash(); ++i) frame();
        check(!delegate_->splash(), "the application past its splash");
        auto coordinator =
            std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
        check(coordinator != nullptr, "the application's own coordinator");
        coordinator_ = coordinator;
        list_ = coordinator->messageListViewController();
        list_->setAutoFetchMessagesBehindTheScenes(false);
        account_ = delegate_->currentAccount();
        check(account_ != nullptr && list_->currentFolderID() == kInboxFolderID, "the Inbox shown at launch");
        settle();
        show(kAwayFolder);
    }

    ~AppListScreen() override {
        settle();
        host_.reset();
        // The drawer's fetch belongs to the store, which goes below.
        app::ZPSideBarDataSource::resetSharedInstance();
        reachability_->unregisterReachabilityChangeListener(delegate_);
        ui::Application::sharedApplication().reset();
        settleEngine();
        service_->stop();
        settleEngine();
        setRecordsEnvironment(nullptr);
        nerit::ZPNeritEnvironment::reset();
        sidebar::ZorvelSidebar::resetSharedManager();
        list_.reset();
        account_.reset();
        coordinator_.reset();
        delegate_.reset();
        ui::resetBarAppearance();
        dispatch::PlainLoop::drain();
        reachability_.reset();
        sessionManager_.reset();
        ZPStoreStack::resetSharedStack();
        dispatch::Clock::useReal();
        spdlog::set_level(logLevel_);
    }

    void switchToFolder(const std::shared_ptr<ZPFolder>& folder) override {
        coordinator_->showMessageListViewWithFolder(folder);
    }

  private:
    ListStore& store_;
    spdlog::level::level_enum logLevel_;
    std::optional<testservice::TestService> service_;
    std::unique_ptr<session::ZSMSessionManager> sessionManager_;
    std::shared_ptr<net::ManualReachabilitySource> network_;
    std::shared_ptr<app::ZPReachabilityManager> reachability_;
    std::shared_ptr<app::ZPAppDelegate> delegate_;
    std::shared_ptr<app::ZPMainUICoordinatorBase> coordinator_;
};

BENCHMARK_TEMPLATE(listFirstFrame, AppListScreen)
    ->Name("BM_AppListFirstFrame")
    ->Arg(kBig)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK_TEMPLATE(listScrollFrame, AppListScreen)
    ->Name("BM_AppListScrollFrame")
    ->Arg(kBig)
    ->Arg(kSmall)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_TEMPLATE(listNewMessage, AppListScreen)
    ->Name("BM_AppListNewMessage")
    ->Arg(kBig)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

PELLAM_RATIO("app_list_first_frame_30k_vs_300", "BM_AppListFirstFrame/30000/min_time:1.000/real_time",
             "BM_AppListFirstFrame/300/min_time:1.000/real_time");
PELLAM_RATIO("app_list_scroll_frame_30k_vs_300", "BM_AppListScrollFrame/30000/min_time:2.000/real_time",
             "BM_AppListScrollFrame/300/min_time:2.000/real_time");
PELLAM_RATIO("app_list_new_message_30k_vs_300", "BM_AppListNewMessage/30000/min_time:1.000/real_time",
             "BM_AppListNewMessage/300/min_time:1.000/real_time");

}  // namespace
