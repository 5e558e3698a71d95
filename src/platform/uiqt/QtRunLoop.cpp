#include "platform/uiqt/QtRunLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/dispatch/Mutex.h"
#include "platform/store/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::uiqt {

namespace {

const QEvent::Type kServeMainQueue = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the dispatch layer wakes. A thread that has just read the main
// queue's driver may still call it after the run loop is gone, so it lives
// for the whole process and only forwards to a receiver while one is set.
class Waker : public dispatch::MainLoopDriver {
  public:
    static Waker& shared() {
        static auto* waker = new Waker();
        return *waker;
    }
    void setReceiver(QObject* receiver) {
        MutexLock lock(mutex_);
        receiver_ = receiver;
        posted_ = false;
    }
    // Any thread. One event at a time is enough: serving it drains whatever
    // was queued up to then and what that queues in turn.
    void wakeUp() override {
        MutexLock lock(mutex_);
        if (!receiver_ || posted_) return;
        posted_ = true;
        QCoreApplication::postEvent(receiver_, new QEvent(kServeMainQueue));
    }
    void served() {
        MutexLock lock(mutex_);
        posted_ = false;
    }

  private:
    Mutex mutex_;
    QObject* receiver_ GUARDED_BY(mutex_) = nullptr;
    bool posted_ GUARDED_BY(mutex_) = false;
};

void reportingExceptions(void (*work)()) {
    try {
        work();
    } catch (...) {
        ui::Application::reportUncaughtException(std::current_exception());
    }
}

}  // namespace

class QtRunLoop::Impl : public QObject {
  public:
    Impl() {
        // The loop ending is the application's end: the delegate hears
        // will-terminate (after a resign when active).
        if (auto* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, this,
                             [] { ui::Application::sharedApplication().desktopWillQuit(); });
        }
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [] {
                reportingExceptions([] { store::Context::processPendingChangesOfMainQueueContexts(); });
            });
        }
    }

    bool event(QEvent* e) override {
        if (e->type() != kServeMainQueue) return QObject::event(e);
        Waker::shared().served();
        // The queue guards its blocks itself: one that throws is reported
        // there.
        dispatch::drainMainQueue();
        return true;
    }
};

QtRunLoop::QtRunLoop() {
    PELLAM_UI_CHECK_MAIN("the Qt run loop");
    impl_ = std::make_unique<Impl>();
    Waker::shared().setReceiver(impl_.get());
    dispatch::setMainLoopDriver(&Waker::shared());
    ui::Application::sharedApplication().setProcessExit([](int status) { QCoreApplication::exit(status); });
}

QtRunLoop::~QtRunLoop() {
    PELLAM_UI_CHECK_MAIN("the Qt run loop");
    ui::Application::sharedApplication().setProcessExit({});
    dispatch::setMainLoopDriver(nullptr);
    Waker::shared().setReceiver(nullptr);
}

}  // namespace pellam::uiqt
