// The mail engine at scale against the loopback test service.
//
// First sync: a fresh store checks mail on a 100,000-message Inbox and lists
// it page by page until the folder is complete, as the message list does
// when its user scrolls to the end; held up against parsing the very replies
// the service sent and writing their rows by hand. Both sides run in a
// child process of their own, so that each one's peak memory is its own.
//
// Check-mail delta: with that Inbox synced, 10 new messages arrive and a
// check mail brings them in; held up against the same on a 1,000-message
// Inbox. Only the client state the check sends should make it cost more.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "TestService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"
#include "platform/store/Predicate.h"

using namespace pellam;
using namespace pellam::bench;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBigUser = "big@pellam.test";
constexpr const char* kSmallUser = "small@pellam.test";
constexpr const char* kPassword = "password";
constexpr std::size_t kBigInbox = 100000, kSmallInbox = 1000;
// What the message list asks for: 30 rows when it opens a folder, pages of
// 100 as it scrolls, 100 rows on a pull to refresh.
constexpr std::size_t kFirstCheck = 30, kPage = 100, kRefreshCheck = 100;
constexpr std::size_t kNewMessages = 10;
constexpr auto kReplyWait = std::chrono::seconds(120);

// Info lines (a stopwatch line per request) would measure the console.
class QuietLog {
  public:
    QuietLog() : level_(spdlog::get_level()) { spdlog::set_level(spdlog::level::warn); }
    ~QuietLog() { spdlog::set_level(level_); }

  private:
    spdlog::level::level_enum level_;
};

// ---- the service -------------------------------------------------------------------

// One service for the whole run, holding both Inboxes (each account has
// its own); made on first use.
class ScaleService {
  public:
    static ScaleService& shared() {
        static ScaleService s;
        return s;
    }

    // The client's service settings, in a home of its own.
    void pointHomeAtService(const fs::path& home) const {
        std::ofstream(home / net::kServiceHostsFileName)
            << service_.clientConfiguration().servicesJson().dump();
    }

    nerit::ZPNeritCookies signIn(const std::string& email) {
        auto [q, t] = service_.signIn(email, kPassword);
        return {q, t};
    }

    void clearRecords() { service_.clearRecords(); }

    // Delivers `n` messages newer than any the Inbox holds.
    void deliverNewMessages(const std::string& email, std::size_t n) {
        service_.withMailbox([&](testservice::Mailbox& mailbox) {
            auto* inbox = mailbox.account(email)->folder("Inbox");
            for (std::size_t i = 0; i < n; ++i) {
                testservice::Message m;
                m.from = {"news@example.test", "News"};
                m.to = {{email, ""}};
                m.subject = "Arrived just now #" + std::to_string(++delivered_);
                m.body = "A new message.";
                m.received = 1.7e9 + 60.0 * static_cast<double>(delivered_);
                mailbox.deliver(*inbox, std::move(m));
            }
        });
    }

    std::size_t inboxCount(const std::string& email) {
        return service_.withMailbox(
            [&](testservice::Mailbox& mailbox) { return mailbox.account(email)->folder("Inbox")->count(); });
    }

    // The account's checks and listings since the records were cleared.
    std::vector<testservice::RecordedRequest> syncRequests(const std::string& email) const {
        std::vector<testservice::RecordedRequest> kept;
        for (auto& r : service_.requests())
            if (r.account == email && (r.name == "CheckMail" || r.name == "ListMessages"))
                kept.push_back(std::move(r));
        return kept;
    }

    // What the service answered to these requests, one reply a line: they
    // are answered again, which for a mailbox that has not changed gives the
    // text the client got.
    void writeReplies(const std::string& email, const std::vector<testservice::RecordedRequest>& requests,
                      const fs::path& file) {
        std::ofstream out(file);
        service_.withService([&](testservice::MailService& mail) {
            const testservice::Session* session = nullptr;
            for (const auto& s : mail.sessions())
                if (s.email == email && !s.expired) session = &s;
            check(session != nullptr, "a session to answer in");
            for (const auto& r : requests)
                out << mail.handleAction(*session, r.name, r.params)
                           .dump(-1, ' ', false, json::error_handler_t::replace)
                    << '\n';
        });
        check(out.good(), "write the replies");
    }

  private:
    ScaleService() : service_(options()) { service_.start(); }

    static testservice::Options options() {
        testservice::Options o;
        auto account = [](const char* email, std::size_t messages) {
            return json{{"email", email},
                        {"password", kPassword},
                        {"generate", {{"messages", messages}, {"folder", "Inbox"}}}};
        };
        o.fixtureJson = json{{"accounts", {account(kBigUser, kBigInbox), account(kSmallUser, kSmallInbox)}}};
        return o;
    }

    testservice::TestService service_;
    std::size_t delivered_ = 0;  // guarded by the service's lock
};

// ---- the engine --------------------------------------------------------------------

// The engine as the application assembles it, on the store of a home that
// points at the test service, with a signed-in session's cookies.
class EngineWorld {
  public:
    EngineWorld(const fs::path& home, std::string email, nerit::ZPNeritCookies cookies)
        : email_(std::move(email)) {
        AppHome::setRoot(home);
        net::ServiceHosts::reload();
        stack_ = std::make_shared<ZPStoreStack>(AppHome::documents() / kStoreFileName, monitor_);
        monitor_.startMonitoring();
        ZPStoreStack::installSharedStack(stack_);
        nerit::ZPNeritEnvironment environment;
        environment.checkReachability = [](std::function<void(bool)> answer) {
            dispatch::Queue::global()->async([answer = std::move(answer)] { answer(true); });
        };
        environment.sessionCookies = [cookies] { return std::optional(cookies); };
        environment.refreshSessionCookies = []() -> std::optional<std::string> {
            return "the benchmark's session is never refreshed";
        };
        nerit::ZPNeritEnvironment::install(std::move(environment));
        main_ = stack_->zorvel_managedObjectContext();
        check(main_ != nullptr, "open the store");
    }

    ~EngineWorld() {
        // Work still queued must not outlive the store it uses.
        mailprocessing::ZPClientStateManager::queue()->barrierSync([] {});
        dispatch::PlainLoop::drain();
        monitor_.stopMonitoring();
        nerit::ZPNeritEnvironment::reset();
        inbox_.reset();
        account_.reset();
        main_.reset();
        ZPStoreStack::resetSharedStack();
        stack_.reset();
    }

    // The signed-in account with the service's system folders, as the
    // application stores it at its first sign-in.
    bool createAccount() {
        account_ = ZPAccount::zp_insertNewAccountInManagedObjectContext(main_);
        account_->setEmail(email_);
        if (!account_->zp_insertKnownSystemFolders().ok() || !main_->save().ok()) return false;
        inbox_ = account_->zp_folderWithID("Inbox");
        return inbox_ != nullptr;
    }

    bool findAccount() {
        account_ = ZPAccount::zp_fetchAccountWithEmailAddress(email_, main_);
        if (account_) inbox_ = account_->zp_folderWithID("Inbox");
        return inbox_ != nullptr;
    }

    bool checkMail(std::size_t numberOfMessages) {
        return await([&](auto callback) {
            mailprocessing::ZPMailFetcher::checkMailForAccount(account_, inbox_, numberOfMessages, callback);
        });
    }

    bool listPage(std::size_t start, std::size_t count) {
        return await([&](auto callback) {
            mailprocessing::ZPMailFetcher::listMessagesForAccount(account_, inbox_, start, count, callback);
        });
    }

    // The Inbox's size as the service last reported it.
    std::size_t inboxTotal() const { return static_cast<std::size_t>(inbox_->total().value_or(0)); }

    std::size_t retrievedInInbox() const {
        auto predicate =
            store::Predicate::parse("folder.fid = %@ and folder.account.email = %@ and retrieved = YES",
                                    {store::Value(std::string("Inbox")), store::Value(email_)});
        check(predicate.ok(), "count predicate");
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = *predicate;
        auto count = main_->count(request);
        check(count.ok(), "count the Inbox");
        return *count;
    }

  private:
    // Starts an engine operation and waits on the main queue for its callback
    // (which comes after its changes have been merged into the main context).
    bool await(const std::function<void(std::function<void(bool)>)>& start) {
        std::optional<bool> result;
        start([&result](bool success) { result = success; });
        return dispatch::PlainLoop::runUntil([&] { return result.has_value(); }, kReplyWait) && *result;
    }

    std::string email_;
    ZPManagedObjectContextMonitor monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
    ContextPtr main_;
    std::shared_ptr<ZPAccount> account_;
    std::shared_ptr<ZPFolder> inbox_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int failed(const char* what) {
    std::fprintf(stderr, "first sync: %s\n", what);
    return 1;
}

// Child: {"home", "email", "q", "t"} -> "seconds", "messages".
int firstSyncChild(const std::string& input) {
    const json job = json::parse(input);
    QuietLog quiet;
    EngineWorld world(job.at("home").get<std::string>(), job.at("email").get<std::string>(),
                      {job.at("q").get<std::string>(), job.at("t").get<std::string>()});
    if (!world.createAccount()) return failed("the account cannot be stored");
    const auto start = std::chrono::steady_clock::now();
    if (!world.checkMail(kFirstCheck)) return failed("check mail");
    const std::size_t total = world.inboxTotal();
    for (std::size_t at = kFirstCheck; at < total; at += kPage)
        if (!world.listPage(at, kPage)) return failed("a page");
    const double seconds = secondsSince(start);
    const std::size_t held = world.retrievedInInbox();
    if (total == 0 || held != total) {
        std::fprintf(stderr, "first sync: the store holds %zu of the %zu messages\n", held, total);
        return 1;
    }
    reportFromChild("seconds", seconds);
    reportFromChild("messages", static_cast<double>(held));
    return 0;
}
PELLAM_CHILD("first-sync", firstSyncChild);

// Child: {"replies", "store", "email"} -> "seconds", "messages".
int rawFirstSyncChild(const std::string& input) {
    const json job = json::parse(input);
    RawStore raw(job.at("store").get<std::string>());
    RawMessageListWriter writer(raw.db(), job.at("email").get<std::string>(), "Inbox");
    std::ifstream replies(job.at("replies").get<std::string>());
    if (!replies) return failed("no replies to read");
    const auto start = std::chrono::steady_clock::now();
    std::size_t written = 0;
    for (std::string line; std::getline(replies, line);) written += writer.apply(json::parse(line));
    reportFromChild("seconds", secondsSince(start));
    reportFromChild("messages", static_cast<double>(written));
    return 0;
}
PELLAM_CHILD("raw-first-sync", rawFirstSyncChild);

// ---- the parent's side ------------------------------------------------------------

// The newest synced home of each account, and the replies of the big
// Inbox's first sync as the service sent them.
struct Synced {
    std::map<std::string, std::unique_ptr<BenchDir>> homes;
    std::vector<testservice::RecordedRequest> bigSyncRequests;
    std::unique_ptr<BenchDir> repliesDir;
    fs::path replies;

    static Synced& shared() {
        static Synced s;
        return s;
    }
};

// Syncs the account's Inbox into a fresh home in a child; the home is kept
// for the check-mail benchmarks.
ChildRun firstSync(const std::string& email) {
    auto& service = ScaleService::shared();
    auto home = std::make_unique<BenchDir>("pellam-scale");
    service.pointHomeAtService(home->path());
    const auto cookies = service.signIn(email);
    service.clearRecords();
    const json job = {{"home", home->path().string()}, {"email", email}, {"q", cookies.q}, {"t", cookies.t}};
    ChildRun run = runChild("first-sync", job.dump());
    if (!run.succeeded) return run;
    auto& synced = Synced::shared();
    if (email == kBigUser && synced.bigSyncRequests.empty())
        synced.bigSyncRequests = service.syncRequests(email);
    synced.homes[email] = std::move(home);
    return run;
}

const fs::path* syncedHome(const std::string& email) {
    auto& homes = Synced::shared().homes;
    if (!homes.count(email) && !firstSync(email).succeeded) return nullptr;
    return &homes.at(email)->path();
}

// The replies of the big Inbox's first sync, in a file; written when first
// asked for, while the Inbox is still as that sync found it.
const fs::path* bigSyncReplies() {
    auto& synced = Synced::shared();
    if (!synced.replies.empty()) return &synced.replies;
    auto& service = ScaleService::shared();
    if (!syncedHome(kBigUser) || service.inboxCount(kBigUser) != kBigInbox) return nullptr;
    synced.repliesDir = std::make_unique<BenchDir>("pellam-scale-replies");
    synced.replies = synced.repliesDir->path() / "replies.jsonl";
    service.writeReplies(kBigUser, synced.bigSyncRequests, synced.replies);
    return &synced.replies;
}

void report(benchmark::State& state, const ChildRun& run, std::size_t expected) {
    const auto seconds = run.value("seconds");
    const auto messages = run.value("messages");
    const auto peak = run.value(kPeakMemoryFigure);
    if (!run.succeeded || !seconds || !peak || messages != static_cast<double>(expected)) {
        state.SkipWithError("the child did not sync the whole Inbox");
        return;
    }
    state.SetIterationTime(*seconds);
    state.counters[kPeakMemoryFigure] = *peak;
    // How much of the time the child itself was busy (the rest it waited
    // for the service).
    state.counters[kCpuSecondsFigure] = run.value(kCpuSecondsFigure).value_or(0);
}

void BM_FirstSync100k(benchmark::State& state) {
    for (auto _ : state) report(state, firstSync(kBigUser), kBigInbox);
}
BENCHMARK(BM_FirstSync100k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_RawFirstSync100k(benchmark::State& state) {
    const fs::path* replies = bigSyncReplies();
    if (!replies) {
        state.SkipWithError("no first sync of the unchanged Inbox to take the replies from");
        return;
    }
    for (auto _ : state) {
        BenchDir dir("pellam-scale-raw");
        const json job = {
            {"replies", replies->string()}, {"store", dir.file("Raw.sqlite")}, {"email", kBigUser}};
        report(state, runChild("raw-first-sync", job.dump()), kBigInbox);
    }
}
BENCHMARK(BM_RawFirstSync100k)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

PELLAM_RATIO("first_sync_100k", "BM_FirstSync100k/iterations:1/manual_time",
             "BM_RawFirstSync100k/iterations:1/manual_time");
PELLAM_RATIO_OF("first_sync_100k_peak_memory", "BM_FirstSync100k/iterations:1/manual_time",
                "BM_RawFirstSync100k/iterations:1/manual_time", kPeakMemoryFigure);

// New messages arrive and a check mail brings them in, on the synced Inbox.
void checkMailDelta(benchmark::State& state, const std::string& email) {
    const fs::path* home = syncedHome(email);
    if (!home) {
        state.SkipWithError("the Inbox could not be synced");
        return;
    }
    auto& service = ScaleService::shared();
    QuietLog quiet;
    EngineWorld world(*home, email, service.signIn(email));
    check(world.findAccount(), "the synced account");
    // The first check opens what the process keeps open afterwards.
    service.deliverNewMessages(email, kNewMessages);
    check(world.checkMail(kRefreshCheck), "warm-up check");
    for (auto _ : state) {
        state.PauseTiming();
        service.deliverNewMessages(email, kNewMessages);
        state.ResumeTiming();
        if (!world.checkMail(kRefreshCheck)) {
            state.SkipWithError("check mail failed");
            return;
        }
    }
    if (world.retrievedInInbox() != service.inboxCount(email))
        state.SkipWithError("the store does not hold every message of the Inbox");
}

void BM_CheckMailDelta100k(benchmark::State& state) {
    checkMailDelta(state, kBigUser);
}
void BM_CheckMailDelta1k(benchmark::State& state) {
    checkMailDelta(state, kSmallUser);
}
BENCHMARK(BM_CheckMailDelta100k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CheckMailDelta1k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

PELLAM_RATIO("checkmail_delta_100k", "BM_CheckMailDelta100k/min_time:2.000/real_time",
             "BM_CheckMailDelta1k/min_time:2.000/real_time");

}  // namespace
