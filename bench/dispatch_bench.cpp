// A block handed to a serial queue and its completion awaited, against the
// plainest hand-off there is: one std::thread fed through a condition variable.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "platform/dispatch/Dispatch.h"

using namespace pellam::dispatch;

namespace {

// Times a serial queue's round trip and, as the baseline, the same counter increment run on a
// dedicated std::thread. Each iteration hands over one closure and blocks until it has run, so the
// next is never queued early and the counter needs no lock of its own. The ratio at the end sets
// the two real times against each other.
void BM_QueueAsyncRoundTrip(benchmark::State& state) {
    auto q = Queue::createSerial("bench.roundtrip");
    Semaphore done(0);
    int counter = 0;
    for (auto _ : state) {
        q->async([&] {
            ++counter;
            done.signal();
        });
        done.wait();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_QueueAsyncRoundTrip)->UseRealTime();

// The baseline: one worker thread, one slot, two condition variables.
class HandOffThread {
  public:
    HandOffThread() : worker_([this] { run(); }) {}
    ~HandOffThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    // One caller at a time: a second call could overwrite the single slot. The wait releases the
    // mutex, which lets the worker take the task.
    void runAndWait(std::function<void()> fn) {
        std::unique_lock lock(mutex_);
        task_ = std::move(fn);
        done_ = false;
        cv_.notify_all();
        doneCv_.wait(lock, [this] { return done_; });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || task_; });
            if (stop_) return;
            auto fn = std::move(task_);
            // A moved-from std::function is left in an unspecified state; without this the wait
            // above could see a task again.
            task_ = nullptr;
            lock.unlock();
            fn();
            lock.lock();
            done_ = true;
            doneCv_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_, doneCv_;
    std::function<void()> task_;
    bool done_ = false, stop_ = false;
    // Declared last, so the mutex, conditions and flags exist before the thread enters run().
    std::thread worker_;
};

void BM_ThreadHandOffRoundTrip(benchmark::State& state) {
    HandOffThread thread;
    int counter = 0;
    for (auto _ : state) thread.runAndWait([&] { ++counter; });
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ThreadHandOffRoundTrip)->UseRealTime();

PELLAM_RATIO("dispatch_async_roundtrip", "BM_QueueAsyncRoundTrip/real_time",
             "BM_ThreadHandOffRoundTrip/real_time");

}  // namespace
