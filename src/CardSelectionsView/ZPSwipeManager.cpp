#include "CardSelectionsView/ZPSwipeManager.h"

#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

namespace pellam {

namespace {

using ui::isPad;

// Every live manager on a tablet, so that opening one panel can close the
// others. The set does not own them: a manager leaves it as it is destroyed.
// Managers belong to the main thread (each entry point checks); the mutex
// keeps the set itself whole all the same.
struct Registry {
    std::mutex mutex;
    std::set<ZPSwipeManager*> managers;  // guarded by mutex
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

bool isRegistered(ZPSwipeManager* manager) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.managers.count(manager) != 0;
}

}  // namespace

ZPSwipeManager::ZPSwipeManager(SwipeController& controller, float bounce)
    : controller_(controller), bouncePixels_(bounce) {
    PELLAM_UI_CHECK_MAIN("a swipe manager");
    if (!isPad()) return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.managers.insert(this);
}

ZPSwipeManager::~ZPSwipeManager() {
    PELLAM_UI_CHECK_MAIN("a swipe manager");
    *alive_ = false;
    // Whatever the idiom says now: a manager made on a tablet is in the set
    // even when a test has switched the device since.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.managers.erase(this);
}

void ZPSwipeManager::swipe(ui::GestureRecognizer& recognizer, ui::TableViewCell& cell,
                           ui::IndexPath indexPath, ui::TableView& table, ui::Point translation,
                           ui::Point velocity, double translationThreshold) {
    PELLAM_UI_CHECK_MAIN("a swipe");
    if (translation.x > 0) {
        swipeDirection_ = ZPSwipeDirection::Right;
    } else if (translation.x < 0) {
        swipeDirection_ = ZPSwipeDirection::Left;
    }

    if (recognizer.state() == ui::GestureState::Ended) {
        const ui::Rect frame = cell.frame();
        const double x = frame.origin.x;
        const double limit = frame.size.width * translationThreshold;
        // Where the row was let go counts before how fast it was going.
        if (x < -limit || velocity.x < -kFlingVelocity) {
            showSwipeViewFromRightForCell(cell);
        } else if (x > limit || velocity.x > kFlingVelocity) {
            showSwipeViewFromLeftForCell(cell);
        } else {
            partialSwipe_ = true;
            removeSwipeView();
        }
        return;
    }

    // Any other state is a move, a cancelled or failed pan too: the row
    // stays where the finger left it until the owner closes it.
    sideSwipeState_ = ZPSideSwipeState::Tracking;
    closeOtherOpenSwipeCells();
    controller_.addSwipeViewTo(cell, indexPath, table, translation, velocity);
}

void ZPSwipeManager::showSwipeViewFromLeftForCell(ui::TableViewCell& cell) {
    openTo(cell, cell.frame().size.width);
}

void ZPSwipeManager::showSwipeViewFromRightForCell(ui::TableViewCell& cell) {
    openTo(cell, -cell.frame().size.width);
}

void ZPSwipeManager::openTo(ui::TableViewCell& cell, double x) {
    PELLAM_UI_CHECK_MAIN("a swipe");
    closeOtherOpenSwipeCells();
    ++generation_;
    const ui::Rect frame = cell.frame();
    ui::View::animateWithDuration(kOpenDuration, 0, ui::AnimationOptionCurveEaseIn,
                                  [&] {
                                      cell.setFrame({{x, frame.origin.y}, frame.size});
                                  },
                                  {});
    // The panel counts as open as soon as the slide starts.
    controller_.swipeDidAppearForCell(cell);
    sideSwipeState_ = ZPSideSwipeState::Open;
    partialSwipe_ = false;
}

void ZPSwipeManager::removeSwipeViewAnimated(bool animated) {
    PELLAM_UI_CHECK_MAIN("a swipe");
    const std::uint64_t generation = ++generation_;
    if (!animated) {
        setXValueForSideSwipeCell(0);
        swipeViewWillDisappear();
        return;
    }
    sideSwipeState_ = ZPSideSwipeState::Closing;
    bounceStep(0, generation);
}

void ZPSwipeManager::bounceStep(int step, std::uint64_t generation) {
    // A later open or close took over the row: this close is over.
    if (generation != generation_) return;
    if (step == 2) {
        animateCellX(0, ui::AnimationOptionCurveEaseInOut, [this, generation] {
            if (generation == generation_) swipeViewWillDisappear();
        });
        return;
    }
    const double reach = bouncePixels_ * (partialSwipe_ ? 0.5 : 2.0);
    // The row first overshoots the way it came back, then the other way.
    const double towardsRest = step == 0 ? reach : -reach;
    const unsigned curve = step == 0 ? ui::AnimationOptionCurveEaseOut : ui::AnimationOptionCurveEaseInOut;
    std::optional<double> x;
    if (swipeDirection_ == ZPSwipeDirection::Left) x = towardsRest;
    if (swipeDirection_ == ZPSwipeDirection::Right) x = -towardsRest;
    ui::TableViewCell* cell = controller_.swipeCell();
    if (!x && cell) x = cell->frame().origin.x;  // no direction: it stays put
    animateCellX(x.value_or(0), curve, [this, step, generation] { bounceStep(step + 1, generation); });
}

void ZPSwipeManager::animateCellX(double x, unsigned curve, std::function<void()> next) {
    // Each step takes its full time whether or not the row moves in it (no
    // bounce, no direction, no row): a close always lasts the three steps.
    std::weak_ptr<bool> alive = alive_;
    auto then = [alive, next = std::move(next)](bool) {
        if (alive.lock()) next();
    };
    ui::TableViewCell* cell = controller_.swipeCell();
    if (!cell || cell->frame().origin.x == x) {
        dispatch::Queue::main()->after(ui::secondsToDuration(kBounceStepDuration),
                                       [then = std::move(then)] { then(true); });
        return;
    }
    ui::View::animateWithDuration(
        kBounceStepDuration, 0, curve, [&] { setXValueForSideSwipeCell(x); }, std::move(then));
}

void ZPSwipeManager::closeOtherOpenSwipeCells() {
    PELLAM_UI_CHECK_MAIN("a swipe");
    if (!isPad()) return;
    std::vector<ZPSwipeManager*> others;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        others.assign(r.managers.begin(), r.managers.end());
    }
    for (ZPSwipeManager* other : others) {
        // Closing one may end another's owner, and with it that manager.
        if (other == this || !isRegistered(other)) continue;
        if (other->controller_.swipeCell()) other->removeSwipeViewAnimated(false);
    }
}

void ZPSwipeManager::setXValueForSideSwipeCell(double x) {
    PELLAM_UI_CHECK_MAIN("a swipe");
    ui::TableViewCell* cell = controller_.swipeCell();
    if (!cell) return;
    ui::Rect frame = cell->frame();
    frame.origin.x = x;
    cell->setFrame(frame);
}

void ZPSwipeManager::swipeViewWillDisappear() {
    PELLAM_UI_CHECK_MAIN("a swipe");
    swipeDirection_ = ZPSwipeDirection::None;
    sideSwipeState_ = ZPSideSwipeState::Idle;
    controller_.swipeViewWillDisappear();
}

}  // namespace pellam
