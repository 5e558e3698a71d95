// The compose screen's figures.
//
// One keystroke in the compose body field: a character typed in the middle
// of a long body against the same in a short one, with the layout pass that
// follows (the text view's own lines and the field's height), on the
// shipped fonts. The field measures only the paragraph the keystroke
// touched; what still grows with the body is the text view's own layout.
//
// Send to closed: from Send on a filled screen to the screen gone, against
// cancelling an untouched one; also while an Outbox pass waits on a slow
// service (below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QTimer>

#include "BenchSupport.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "MessageCompose/Body/ZPMessageComposeBodyFieldView.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageTableBench.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "TestService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"
#include "platform/store/Predicate.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace {

using namespace pellam;

// Mail-like text: paragraphs of a few wrapped lines, a blank line between.
std::string bodyOfSize(std::size_t size) {
    const std::string paragraph =
        "Thanks for the figures you sent on Monday. I went through the second table again and the "
        "totals for the last quarter still do not add up, so I would like us to look at them "
        "together before the meeting. Could you bring the sheet you used?\n\n";
    std::string body;
    body.reserve(size + paragraph.size());
    while (body.size() < size) body += paragraph;
    body.resize(size);
    return body;
}

class ComposeScreen {
  public:
    explicit ComposeScreen(std::size_t bodySize)
        : window_(std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 568})),
          field_(std::make_shared<compose::ZPMessageComposeBodyFieldView>(ui::Rect{{0, 120}, {320, 80}})) {
        window_->addSubview(field_);
        window_->makeKeyAndVisible();
        field_->setupBodyText(bodyOfSize(bodySize));
        bench::check(field_->becomeFirstResponder(), "the body takes the keys");
        field_->bodyTextView().setSelectedRange({bodySize / 2, 0});
        ui::runFramePass();
    }

    // Typed and taken back in turn, so the body keeps its size.
    void keystroke() {
        if (typed_) {
            field_->bodyTextView().deleteBackward();
        } else {
            field_->bodyTextView().insertText("x");
        }
        typed_ = !typed_;
        ui::runFramePass();
        benchmark::DoNotOptimize(field_->frame().size.height);
    }

  private:
    ui::WindowPtr window_;
    std::shared_ptr<compose::ZPMessageComposeBodyFieldView> field_;
    bool typed_ = false;
};

void BM_ComposeKeystroke(benchmark::State& state) {
    bench::ensureGui();
    ComposeScreen screen(static_cast<std::size_t>(state.range(0)));
    for (int i = 0; i < 10; ++i) screen.keystroke();  // glyphs warm
    for (auto _ : state) screen.keystroke();
}
BENCHMARK(BM_ComposeKeystroke)->Arg(100000)->Arg(1000)->MinTime(1.0)->UseRealTime();

PELLAM_RATIO("compose_keystroke_100k_vs_1k", "BM_ComposeKeystroke/100000/min_time:1.000/real_time",
             "BM_ComposeKeystroke/1000/min_time:1.000/real_time");

// ---- Send to closed ---------------------------------------------------------------------

using bench::BenchDir;
using bench::check;
//
// From the Send tap on a filled compose screen to the screen closed: the
// Outbox saver has reported the message stored on this device and the
// dismissal has run its course. Held up against the same screen untouched
// and cancelled, which closes at once with the same dismissal. Both run as
// the application runs them: the signed-in engine on a store of its own
// against the loopback test service, the Qt loop serving the main queue,
// frames drawn by the window host (offscreen, software, scale 2) on the
// real clock. Each benchmark takes the median of its runs.
//
// The second pair runs while an Outbox pass waits on a slow service: the
// service holds the pass's send until both benchmarks of the pair are done,
// so each save is queued behind a pass that is waiting for its reply. A
// saver that waited for the pass would show here as the service's delay.

constexpr const char* kComposeEmail = "alex@pellam.test";
constexpr const char* kComposePassword = "secret";
constexpr int kComposeRuns = 9;
constexpr auto kComposeWait = std::chrono::seconds(20);

class ComposeSignedIn : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
    std::optional<std::string> currentUserID() override { return std::string(kComposeEmail); }
};

// The service, the store and the signed-in engine, made once for the run
// and kept to the end of the process (the engine's queues name the store).
class ComposeWorld {
  public:
    static ComposeWorld& shared() {
        static auto* world = new ComposeWorld();
        return *world;
    }

    testservice::TestService& service() { return service_; }

    // Messages of the account's folder as the store file holds them.
    std::size_t messagesIn(const char* fid) {
        auto reader = stack_->zorvel_createManagedObjectContextWithConcurrencyType(
            store::ConcurrencyType::PrivateQueue);
        std::size_t n = 0;
        reader->performAndWait([&] {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate =
                store::Predicate::parse("folder.fid = %@", {store::Value(std::string(fid))}).value();
            auto count = reader->count(request);
            check(count.ok(), "count a folder's messages");
            n = *count;
        });
        return n;
    }

  private:
    ComposeWorld() {
        service_.start();
        std::ofstream(home_.path() / net::kServiceHostsFileName)
            << service_.clientConfiguration().servicesJson().dump();
        AppHome::setRoot(home_.path());
        net::ServiceHosts::reload();
        stack_ = std::make_shared<ZPStoreStack>(AppHome::documents() / kStoreFileName, monitor_);
        monitor_.startMonitoring();
        ZPStoreStack::installSharedStack(stack_);
        auto [q, t] = service_.signIn(kComposeEmail, kComposePassword);
        nerit::ZPNeritEnvironment environment;
        environment.checkReachability = [](std::function<void(bool)> answer) {
            dispatch::Queue::global()->async([answer = std::move(answer)] { answer(true); });
        };
        environment.sessionCookies = [cookies = nerit::ZPNeritCookies{q, t}] {
            return std::optional(cookies);
        };
        environment.refreshSessionCookies = []() -> std::optional<std::string> {
            return "the benchmark's session is never refreshed";
        };
        nerit::ZPNeritEnvironment::install(std::move(environment));
        auto main = stack_->zorvel_managedObjectContext();
        check(main != nullptr, "open the compose store");
        records_->account = ZPAccount::zp_insertNewAccountInManagedObjectContext(main);
        records_->account->setEmail(std::string(kComposeEmail));
        check(records_->account->zp_insertKnownSystemFolders().ok() && main->save().ok(),
              "store the account and its folders");
        setRecordsEnvironment(records_);
        // Nothing that reports usage reaches out from here.
        messagecompose::ZPMessageComposeViewController::setShell(
            {.logComposeAction = [](const std::string&, std::uint32_t) {},
             .logScreenView = [](std::uint32_t) {},
             .sendDeviceEvent = [](const std::string&) {}});
    }

    testservice::TestService service_;
    BenchDir home_{"pellam-compose-bench"};
    ZPManagedObjectContextMonitor monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
    std::shared_ptr<ComposeSignedIn> records_ = std::make_shared<ComposeSignedIn>();
};

// Sleeps between events (a timer wakes it to look again): a loop that polls
// would take a processor from the savers it waits for.
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kComposeWait) {
    QDeadlineTimer deadline(limit.count());
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The application's window on the Qt loop, a screen under the compose
// screens it presents.
class ComposeWindow {
  public:
    ComposeWindow()
        : window_(std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 568})),
          root_(std::make_shared<ui::ViewController>()) {
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        host_ = std::make_unique<uiquick::QuickWindowHost>(window_, 2);
        host_->quickWindow().show();
    }
    ~ComposeWindow() {
        window_->setHidden(true);
        host_.reset();
    }

    // A compose screen presented as the app presents it, in a navigation
    // container, and settled: what its appearance started has run.
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> present(bool filled) {
        auto compose = std::make_shared<messagecompose::ZPMessageComposeViewController>();
        if (filled) {
            compose->setupComposeWithMailto({"ann.lee@example.test", "bo.hale@example.test"}, {}, {},
                                            "The figures for Thursday", bodyOfSize(1500));
        }
        check(root_->presentViewController(std::make_shared<ui::NavigationController>(compose), true, {}),
              "present the compose screen");
        check(runLoopUntil([&] {
                  return root_->presentedViewController() &&
                         !ui::ViewController::isModalTransitionInProgress();
              }),
              "the compose screen comes up");
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        runLoopUntil([&] { return std::chrono::steady_clock::now() >= settled; });
        return compose;
    }

    // Seconds from `act` to the screen closed.
    double secondsToClosed(const std::function<void()>& act) {
        const auto start = std::chrono::steady_clock::now();
        act();
        check(runLoopUntil([&] { return root_->presentedViewController() == nullptr; }),
              "the compose screen closes");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

  private:
    ui::WindowPtr window_;
    ui::ViewControllerPtr root_;
    std::unique_ptr<uiqt::QtRunLoop> loop_ = std::make_unique<uiqt::QtRunLoop>();
    std::unique_ptr<uiquick::QuickWindowHost> host_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Holds the service's sends while it lives: an Outbox pass is sending one
// message and waits for the reply. Once released, the pass and the one
// it was asked for meanwhile send what waits in the Outbox.
class SlowService {
  public:
    SlowService(ComposeWorld& world, ComposeWindow& window) : world_(world) {
        auto& service = world.service();
        const auto before = service.requestCount("SendMessage");
        service.injectFault("SendMessage", testservice::Fault::held());
        auto compose = window.present(true);
        window.secondsToClosed([&] { compose->send(); });
        check(runLoopUntil([&] { return service.requestCount("SendMessage") > before; }),
              "an Outbox pass reaches the service");
    }
    ~SlowService() {
        world_.service().releaseHeld();
        check(runLoopUntil([&] { return world_.messagesIn(kOutboxFolderID) == 0; }, std::chrono::seconds(60)),
              "the Outbox empties once the service answers");
    }
    // The pass's send is still unanswered.
    bool stillWaiting() {
        return !world_.service().waitUntilServed("SendMessage", std::chrono::milliseconds(0));
    }

  private:
    ComposeWorld& world_;
};

void composeToClosed(benchmark::State& state, bool send) {
    bench::ensureGui();
    auto& world = ComposeWorld::shared();
    ComposeWindow window;
    std::optional<SlowService> slow;
    if (state.range(0) == 1) slow.emplace(world, window);
    std::vector<double> seconds;
    for (auto _ : state) {
        for (int run = 0; run < kComposeRuns; ++run) {
            auto compose = window.present(send);
            const std::size_t waiting = world.messagesIn(kOutboxFolderID) + world.messagesIn(kSentFolderID);
            seconds.push_back(window.secondsToClosed([&] {
                if (send) {
                    compose->send();
                } else {
                    compose->cancel();
                }
            }));
            // Send stored the message; cancel stored nothing.
            const std::size_t after = world.messagesIn(kOutboxFolderID) + world.messagesIn(kSentFolderID);
            check(after == waiting + (send ? 1 : 0), "a sent message is stored once, a cancelled one never");
        }
    }
    if (slow) check(slow->stillWaiting(), "the Outbox pass waits on the service throughout");
    state.counters["median_ms"] = median(seconds) * 1000;
}

void BM_ComposeSendToClosed(benchmark::State& state) {
    composeToClosed(state, true);
}
void BM_ComposeDismissUnsaved(benchmark::State& state) {
    composeToClosed(state, false);
}
// Argument 1: while an Outbox pass waits on a slow service.
BENCHMARK(BM_ComposeSendToClosed)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeDismissUnsaved)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeSendToClosed)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeDismissUnsaved)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

PELLAM_RATIO_OF("compose_send_to_closed_vs_dismiss", "BM_ComposeSendToClosed/0/iterations:1",
                "BM_ComposeDismissUnsaved/0/iterations:1", "median_ms");
PELLAM_RATIO_OF("compose_send_to_closed_vs_dismiss_slow_service", "BM_ComposeSendToClosed/1/iterations:1",
                "BM_ComposeDismissUnsaved/1/iterations:1", "median_ms");

}  // namespace
