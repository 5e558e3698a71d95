// The horizontal swipe that slides a table row aside to uncover its action
// panel: fed the row's pan by its owner, it decides on release whether the
// panel opens to one side or the row springs back, runs the slide and the
// bounce, and on tablets keeps at most one panel open across all managers.
// It knows nothing of what lies under the row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace pellam {

// The owner of a swipe: places the panel and hears it open and close.
class SwipeController {
  public:
    virtual ~SwipeController() = default;
    // The panel has closed.
    virtual void swipeViewWillDisappear() = 0;
    // The panel is fully open for this row.
    virtual void swipeDidAppearForCell(ui::TableViewCell& cell) = 0;
    // The pan moved: place the panel under the row and move the row.
    virtual void addSwipeViewTo(ui::TableViewCell& cell, ui::IndexPath indexPath, ui::TableView& table,
                                ui::Point translation, ui::Point velocity) = 0;
    // The row being swiped, or null.
    virtual ui::TableViewCell* swipeCell() = 0;
};

enum class ZPSwipeDirection : int { None = 0, Left = 1, Right = 2 };
enum class ZPSideSwipeState : int { Idle = 0, Closing = 1, Tracking = 2, Open = 3 };

class ZPSwipeManager {
  public:
    // A release flung faster than this (points per second) opens the panel
    // wherever the row is.
    static constexpr double kFlingVelocity = 1500;
    static constexpr double kOpenDuration = 0.2;
    static constexpr double kBounceStepDuration = 0.1;

    // The controller must outlive the manager or be its owner.
    ZPSwipeManager(SwipeController& controller, float bounce);
    ~ZPSwipeManager();
    ZPSwipeManager(const ZPSwipeManager&) = delete;
    ZPSwipeManager& operator=(const ZPSwipeManager&) = delete;

    // Every event of the row's pan, with its translation and velocity in the
    // table, and the open threshold as a fraction of the row's width.
    void swipe(ui::GestureRecognizer& recognizer, ui::TableViewCell& cell, ui::IndexPath indexPath,
               ui::TableView& table, ui::Point translation, ui::Point velocity, double translationThreshold);
    void showSwipeViewFromLeftForCell(ui::TableViewCell& cell);
    void showSwipeViewFromRightForCell(ui::TableViewCell& cell);
    void removeSwipeView() { removeSwipeViewAnimated(true); }
    void removeSwipeViewAnimated(bool animated);
    // Tablets: every other manager's open panel closes at once.
    void closeOtherOpenSwipeCells();
    void setXValueForSideSwipeCell(double x);
    void swipeViewWillDisappear();

    SwipeController& swipeController() const { return controller_; }
    bool partialSwipe() const { return partialSwipe_; }
    ZPSwipeDirection swipeDirection() const { return swipeDirection_; }
    ZPSideSwipeState sideSwipeState() const { return sideSwipeState_; }
    float bouncePixels() const { return bouncePixels_; }

  private:
    // Slides the row to x, clear of its panel, and counts the panel open.
    void openTo(ui::TableViewCell& cell, double x);
    // The cell moves to x in one animation step; `next` runs when it ends.
    void bounceStep(int step, std::uint64_t generation);
    void animateCellX(double x, unsigned curve, std::function<void()> next);

    SwipeController& controller_;
    const float bouncePixels_;
    bool partialSwipe_ = false;
    ZPSwipeDirection swipeDirection_ = ZPSwipeDirection::None;
    ZPSideSwipeState sideSwipeState_ = ZPSideSwipeState::Idle;
    // Each open and close starts a new generation; a bounce step of an older
    // one, ended late or cut short, goes no further.
    std::uint64_t generation_ = 0;
    // Completions of animations still running when the manager goes.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam
