// The message list screen over a folder of 30,000 messages against the same
// screen over a folder of 300, in one store and one run: the list alone in
// a phone window, as its navigation controller shows it. MessageListBench.h
// says what each figure measures and how a frame is made.
//
// - list_first_frame_30k_vs_300: from setCurrentFolder(folder), with
//   another folder on screen, to the first frame of its rows.
// - list_scroll_frame_30k_vs_300: a frame of scrolling.
// - list_new_message_30k_vs_300: a message arrives and its row is drawn at
//   the top.
//
// app_bench.cpp measures the same in the whole application.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include <QQuickWindow>

#include "BenchSupport.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "MessageListBench.h"
#include "MessageTableBench.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

using namespace pellam;
using namespace pellam::bench;
using namespace pellam::bench::messagelist;

namespace {

// The account answered as the application's current one.
class SignedIn : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
};

// The list as the application shows it, in a phone window on the host, over
// the benchmark store; torn down with the benchmark that made it, so the
// benchmarks after it find the process as it was.
class ListScreen : public ListFrames {
  public:
    ListScreen() : store_(ListStore::shared()), logLevel_(spdlog::get_level()) {
        // Every service call fails, and says so at error level: lines that
        // would mix with the results and cost time in the loops.
        spdlog::set_level(spdlog::level::off);
        ensureGui();
        dispatch::Clock::useVirtual();
        ZPStoreStack::installSharedStack(store_.stack());
        nerit::ZPNeritEnvironment environment;
        environment.checkReachability = [](std::function<void(bool)> answer) { answer(false); };
        environment.sessionCookies = [] { return std::optional<nerit::ZPNeritCookies>(); };
        environment.refreshSessionCookies = []() -> std::optional<std::string> {
            return "the benchmark has no session";
        };
        environment.logoutCurrentUserAndShowLoginScreen = [] {};
        nerit::ZPNeritEnvironment::install(std::move(environment));

        main_ = zorvel_managedObjectContext();
        environment_ = std::make_shared<SignedIn>();
        environment_->account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, main_);
        check(environment_->account != nullptr, "the account");
        account_ = environment_->account;
        setRecordsEnvironment(environment_);

        list_ = std::make_shared<ZPMessageListViewController>();
        list_->setAutoFetchMessagesBehindTheScenes(false);
        list_->setShell({.reloadSidebar = {},
                         .openDraftInCompose = {},
                         .checkReachability = [](std::function<void(bool)> answer) { answer(false); }});
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, kListWidth, kWindowHeight});
        window_->setRootViewController(std::make_shared<ui::NavigationController>(list_));
        window_->makeKeyAndVisible();
        ui::runFramePass();
        host_.emplace(window_, kGuiScale);
        host_->quickWindow().show();
        show(kAwayFolder);
    }

    ~ListScreen() override {
        settle();
        host_.reset();
        window_->setHidden(true);
        window_->setRootViewController(nullptr);
        list_.reset();
        window_.reset();
        dispatch::PlainLoop::drain();
        setRecordsEnvironment(nullptr);
        nerit::ZPNeritEnvironment::reset();
        account_.reset();
        main_.reset();
        ZPStoreStack::resetSharedStack();
        dispatch::Clock::useReal();
        spdlog::set_level(logLevel_);
    }

    void switchToFolder(const std::shared_ptr<ZPFolder>& folder) override { list_->setCurrentFolder(folder); }

  private:
    ListStore& store_;
    spdlog::level::level_enum logLevel_;
    ContextPtr main_;
    std::shared_ptr<SignedIn> environment_;
    ui::WindowPtr window_;
};

BENCHMARK_TEMPLATE(listFirstFrame, ListScreen)
    ->Name("BM_ListFirstFrame")
    ->Arg(kBig)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK_TEMPLATE(listScrollFrame, ListScreen)
    ->Name("BM_ListScrollFrame")
    ->Arg(kBig)
    ->Arg(kSmall)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_TEMPLATE(listNewMessage, ListScreen)
    ->Name("BM_ListNewMessage")
    ->Arg(kBig)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

PELLAM_RATIO("list_first_frame_30k_vs_300", "BM_ListFirstFrame/30000/min_time:1.000/real_time",
             "BM_ListFirstFrame/300/min_time:1.000/real_time");
PELLAM_RATIO("list_scroll_frame_30k_vs_300", "BM_ListScrollFrame/30000/min_time:2.000/real_time",
             "BM_ListScrollFrame/300/min_time:2.000/real_time");
PELLAM_RATIO("list_new_message_30k_vs_300", "BM_ListNewMessage/30000/min_time:1.000/real_time",
             "BM_ListNewMessage/300/min_time:1.000/real_time");

}  // namespace
