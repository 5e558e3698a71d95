/*
 * Runs the Qt event loop for real and checks that, while a QtRunLoop object lives, it serves the
 * main dispatch queue, processes a main-queue context's pending changes at the end of a turn, and
 * passes on exit requests and exceptions. Where the loop runs, blocks are queued before it is
 * entered; a block, an observer or an exit request then ends it, with a timer as the limit, and in
 * the last test the process dies. The order of events shows in `log`, a plain vector without a
 * lock, because it is written only on the main thread.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <any>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"
#include "platform/store/Model.h"
#include "platform/ui/Application.h"
#include "platform/uiqt/QtRunLoop.h"
#include "support/TempHome.h"

using namespace pellam;
using namespace std::chrono_literals;

namespace {

using Names = std::vector<std::string>;

// Runs the Qt loop until `quit` is called or the time limit passes; returns
// false when the limit passed first.
class LoopRun {
  public:
    // `deadline` is local, so it dies with the call and cannot fire later. `timedOut_` is not
    // cleared, so one object is good for one run.
    bool exec(std::chrono::milliseconds limit = 10s) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop_, [this] {
            timedOut_ = true;
            loop_.quit();
        });
        deadline.start(static_cast<int>(limit.count()));
        loop_.exec();
        return !timedOut_;
    }
    void quit() { loop_.quit(); }

  private:
    QEventLoop loop_;
    bool timedOut_ = false;
};

// Adds nothing on the main queue, so a wrong thread or queue turns up as extra text in the
// compared names.
std::string where() {
    const bool onMain = dispatch::isMainThread() && dispatch::Queue::main()->isCurrent();
    return onMain ? "" : " (off the main queue)";
}

TEST(QtRunLoop, ServesTheMainQueueInOrderFromAnyThread) {
    uiqt::QtRunLoop runLoop;
    LoopRun run;
    Names log;
    auto main = dispatch::Queue::main();
    // `name` is taken by value because the loop variable is gone when the block runs.
    for (const char* name : {"main1", "main2"}) main->async([&log, name] { log.push_back(name + where()); });
    // Joined at once, so the worker's blocks are queued after main1 and main2 and before "start
    // sync".
    std::thread([&] {
        for (const char* name : {"worker1", "worker2"})
            main->async([&log, name] { log.push_back(name + where()); });
    }).join();
    std::thread waiter;
    main->async([&] {
        log.push_back("start sync" + where());
        // A thread that waits for the main queue while the Qt loop serves
        // it: served without the loop's help only if the loop works.
        waiter = std::thread([&] {
            main->sync([&] { log.push_back("sync" + where()); });
            // Queued only once sync() has returned, so "after" follows "sync".
            main->after(std::chrono::milliseconds(1), [&] {
                log.push_back("after" + where());
                run.quit();
            });
        });
    });
    ASSERT_TRUE(run.exec()) << "the Qt loop did not serve the main queue in time";
    // The thread may still be returning from after(), and a joinable std::thread must not be
    // destroyed.
    waiter.join();
    EXPECT_EQ(log, (Names{"main1", "main2", "worker1", "worker2", "start sync", "sync", "after"}));
}

const store::Model& noteModel() {
    // Built once and never freed, so the reference stays good for each coordinator opened on it.
    static const store::Model* model = [] {
        auto* m = new store::Model("RunLoopTest", 1);
        m->entity("Note").string("text");
        m->finalize();
        return m;
    }();
    return *model;
}

TEST(QtRunLoop, ProcessesTheMainQueueContextsPendingChangesAtTheEndOfTheTurn) {
    test::TempHome home;
    auto coordinator = store::Coordinator::open((home.path() / "RunLoop.sqlite").string(), noteModel());
    ASSERT_TRUE(coordinator.ok()) << coordinator.error().description;
    auto context = store::Context::create(store::ConcurrencyType::MainQueue, *coordinator, "main");
    // A private-queue context with changes of its own, which the main loop
    // must leave to its queue (touching it from the main thread stops the
    // process).
    auto background =
        store::Context::create(store::ConcurrencyType::PrivateQueue, *coordinator, "background");
    background->performAndWait([&] { ASSERT_TRUE(background->insert("Note").ok()); });

    uiqt::QtRunLoop runLoop;
    LoopRun run;
    Names log;
    auto token = NotificationCenter::defaultCenter().addObserver(
        store::kContextObjectsDidChangeNotification, context.get(), [&](const Notification& n) {
            const auto& info = std::any_cast<const store::ObjectsDidChangeInfo&>(n.userInfo);
            log.push_back("did change: " + std::to_string(info.inserted.size()) + " inserted");
            run.quit();
        });
    auto main = dispatch::Queue::main();
    // Both blocks are waiting before the loop starts. Processing after each one would log "first"
    // and then "did change: 1 inserted"; one pass at the end of the turn reports 2.
    for (const char* name : {"first", "second"}) {
        main->async([&, name] {
            ASSERT_TRUE(context->insert("Note").ok());
            log.push_back(name);
        });
    }
    const bool done = run.exec();
    // Comes before the assertion, which may leave the test while the observer still refers to its
    // locals.
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(done) << "the pending changes were not processed in time";
    EXPECT_EQ(log, (Names{"first", "second", "did change: 2 inserted"}))
        << "one processing after both blocks of the turn";
}

TEST(QtRunLoop, WhenItGoesThePlainLoopServesTheMainQueueAgain) {
    bool ran = false;
    { uiqt::QtRunLoop runLoop; }
    // Queued after `runLoop` is gone: Qt's event processing must leave the block alone, and the
    // plain loop then runs it.
    dispatch::Queue::main()->async([&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran) << "the Qt loop no longer serves the main queue";
    EXPECT_TRUE(dispatch::PlainLoop::runUntil([&] { return ran; }, 10s));
}

TEST(QtRunLoop, AnExitRequestEndsTheQtLoopAndTheDelegateHearsWillTerminate) {
    struct Delegate : ui::ApplicationDelegate {
        Names log;
        void applicationWillResignActive(ui::Application&) override { log.push_back("willResignActive"); }
        void applicationWillTerminate(ui::Application&) override { log.push_back("willTerminate"); }
    };
    auto delegate = std::make_shared<Delegate>();
    auto& app = ui::Application::sharedApplication();
    // The application object is shared by the process, so it is reset before and after.
    app.reset();
    app.setDelegate(delegate);
    app.launch();
    // Differs from both exit codes used here, 0 from the request and 1 from the timer, so a status
    // that was never set shows.
    int status = -1;
    {
        uiqt::QtRunLoop runLoop;
        // What the application does to end the process after opening a URL.
        dispatch::Queue::main()->async([&app] { app.requestExit(0); });
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&deadline, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        deadline.start(10000);
        status = QCoreApplication::exec();
        ASSERT_FALSE(timedOut) << "the Qt application did not quit in time";
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(delegate->log, (Names{"willResignActive", "willTerminate"}));
    app.reset();
}

TEST(QtRunLoopDeathTest, AnExceptionAtTheEndOfTheTurnReachesTheUncaughtHandler) {
    // The statement runs in a child process, and the pattern is matched against its stderr, which
    // is why the logger writes there.
    EXPECT_DEATH(
        {
            spdlog::set_default_logger(spdlog::stderr_logger_st("dying"));
            ui::Application::setUncaughtExceptionHandler(
                [](const std::string& description) { LOG_ERROR("Uncaught Exception: {}", description); });
            test::TempHome home;
            auto coordinator = store::Coordinator::open((home.path() / "Dying.sqlite").string(), noteModel());
            auto context = store::Context::create(store::ConcurrencyType::MainQueue, *coordinator, "main");
            NotificationCenter::defaultCenter().addObserver(
                store::kContextObjectsDidChangeNotification, context.get(),
                [](const Notification&) { throw std::runtime_error("an observer lost the inbox"); });
            uiqt::QtRunLoop runLoop;
            dispatch::Queue::main()->async([&] { (void)context->insert("Note"); });
            LoopRun().exec();
        },
        "Uncaught Exception: an observer lost the inbox");
}

}  // namespace
