#include "platform/ui/Transaction.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// Waits for the commit and for every animation that joined.
struct Waiter {
    int outstanding = 1;  // the commit
    std::function<void()> completion;
    void done() {
        if (--outstanding == 0 && completion) std::exchange(completion, nullptr)();
    }
};

struct Open {
    bool disableActions = false;
    double duration = 0.25;
    TimingFunction timing = TimingFunction::defaultCurve();
    std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
};

// Innermost last (main thread only).
std::vector<Open>& openTransactions() {
    static auto* open = new std::vector<Open>();
    return *open;
}

// What is set with no transaction open holds until the end of the frame, as
// if a transaction had begun with the first change and commits with the
// frame (main thread only).
std::optional<Open>& implicitTransaction() {
    static auto* implicit = new std::optional<Open>();
    return *implicit;
}

Open& writable() {
    if (!openTransactions().empty()) return openTransactions().back();
    auto& implicit = implicitTransaction();
    if (!implicit) implicit.emplace();
    return *implicit;
}

const Open& current() {
    static const Open defaults;
    if (!openTransactions().empty()) return openTransactions().back();
    return implicitTransaction() ? *implicitTransaction() : defaults;
}

}  // namespace

void Transaction::begin() {
    PELLAM_UI_CHECK_MAIN("a transaction");
    // A nested transaction starts from what the outer one set.
    Open next = current();
    next.waiter = std::make_shared<Waiter>();
    openTransactions().push_back(std::move(next));
}

void Transaction::commit() {
    PELLAM_UI_CHECK_MAIN("a transaction");
    if (openTransactions().empty()) {
        LOG_ERROR("Transaction::commit without begin is ignored");
        return;
    }
    auto waiter = std::move(openTransactions().back().waiter);
    openTransactions().pop_back();
    // The commit's own share is released from a tick, so that a completion
    // with nothing to wait for still comes later, never inside commit().
    Animator::shared().reportStop([waiter](bool) { waiter->done(); }, true);
}

bool Transaction::disableActions() {
    return current().disableActions;
}

void Transaction::setDisableActions(bool disable) {
    PELLAM_UI_CHECK_MAIN("a transaction");
    writable().disableActions = disable;
}

double Transaction::animationDuration() {
    return current().duration;
}

void Transaction::setAnimationDuration(double seconds) {
    PELLAM_UI_CHECK_MAIN("a transaction");
    writable().duration = seconds;
}

TimingFunction Transaction::animationTimingFunction() {
    return current().timing;
}

void Transaction::setAnimationTimingFunction(TimingFunction timing) {
    PELLAM_UI_CHECK_MAIN("a transaction");
    writable().timing = timing;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    PELLAM_UI_CHECK_MAIN("a transaction");
    writable().waiter->completion = std::move(completion);
}

void Transaction::endFrame() {
    auto& implicit = implicitTransaction();
    if (!implicit) return;
    auto waiter = std::move(implicit->waiter);
    implicit.reset();
    waiter->done();
}

void Transaction::join(LayerAnimation& animation) {
    const auto wait = [&](const Open& open) {
        auto waiter = open.waiter;
        ++waiter->outstanding;
        animation.didStop = [waiter, inner = std::move(animation.didStop)](bool finished) {
            if (inner) inner(finished);
            waiter->done();
        };
    };
    if (implicitTransaction()) wait(*implicitTransaction());
    for (const auto& open : openTransactions()) wait(open);
}

}  // namespace pellam::ui
