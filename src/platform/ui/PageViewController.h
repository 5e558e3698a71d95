// The page view controller: one page (a child controller) at a time, turned
// by a sideways drag or from code. Both styles slide the pages along; the
// curl is drawn as a slide. A drag asks the data source for the page before
// or after the one shown as soon as it knows which way the finger goes, and
// the page follows the finger; on release the turn completes when it went
// past half the width or was flung that way, and otherwise slides back.
//
// The delegate hears of turns the finger makes (will-transition when the
// next page is chosen, did-finish-animating with the page shown before and
// whether the turn completed), not of pages set from code, as on the
// platform. The pages hear their appearance calls from this controller: the
// page leaving and the page coming begin together when the turn starts and
// end together when it settles; a turn that slides back reverses both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace pellam::ui {

class PageViewController;

// The platform's values.
enum class PageViewControllerTransitionStyle { PageCurl = 0, Scroll = 1 };
enum class PageViewControllerNavigationOrientation { Horizontal = 0, Vertical = 1 };
enum class PageViewControllerNavigationDirection { Forward = 0, Reverse = 1 };

class PageViewControllerDataSource {
  public:
    virtual ~PageViewControllerDataSource() = default;
    // Null when there is no page that way.
    virtual ViewControllerPtr viewControllerBeforeViewController(PageViewController&, ViewController&) = 0;
    virtual ViewControllerPtr viewControllerAfterViewController(PageViewController&, ViewController&) = 0;
};

class PageViewControllerDelegate {
  public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionToViewControllers(PageViewController&,
                                                 const std::vector<ViewControllerPtr>& /*pending*/) {}
    virtual void didFinishAnimating(PageViewController&, bool /*finished*/,
                                    const std::vector<ViewControllerPtr>& /*previousViewControllers*/,
                                    bool /*completed*/) {}
};

class PageViewController : public ViewController {
  public:
    // How long a page takes to slide into place.
    static constexpr double kTransitionDuration = 0.3;
    // A release at least this fast (points per second) decides the turn by
    // its direction, however far the page went.
    static constexpr double kFlingVelocity = 300;

    explicit PageViewController(
        PageViewControllerTransitionStyle style = PageViewControllerTransitionStyle::PageCurl,
        PageViewControllerNavigationOrientation orientation =
            PageViewControllerNavigationOrientation::Horizontal);
    ~PageViewController() override;

    PageViewControllerTransitionStyle transitionStyle() const { return style_; }
    PageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }

    PageViewControllerDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PageViewControllerDataSource* dataSource) { dataSource_ = dataSource; }
    PageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PageViewControllerDelegate* delegate) { delegate_ = delegate; }

    // The page shown (one, or none before the first set).
    const std::vector<ViewControllerPtr>& viewControllers() const { return pages_; }
    // Shows the first of `controllers` (an empty list is refused and
    // logged). Animated, it slides in from the right going forward and from
    // the left going back; the completion gets whether it ran to its end. A
    // turn under way is brought to its end first: a finger's turn slides
    // back, a set one lands.
    void setViewControllers(std::vector<ViewControllerPtr> controllers,
                            PageViewControllerNavigationDirection direction, bool animated,
                            std::function<void(bool finished)> completion = {});

    // A page turn is under way, from the finger or from code, until the page
    // settles; and whether the finger made it.
    bool isTransitionInProgress() const { return turn_ != nullptr; }
    bool isTransitionInteractive() const { return turn_ && turn_->interactive; }

    PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

  protected:
    void containerDidLoadView() override;
    std::vector<ViewController*> childrenForAppearanceForwarding() const override;
    std::vector<ViewController*> childrenForRotationForwarding() const override;

  private:
    struct Turn {
        ViewControllerPtr from, to;
        bool forward = true;
        bool interactive = false;
        // Set when the finger lets go (or the set starts): where it lands.
        bool completing = true;
        bool released = false;
        std::function<void(bool)> completion;
        std::uint64_t id = 0;
    };

    void panned(PanGestureRecognizer& pan);
    bool startTurn(const ViewControllerPtr& to, bool forward, bool interactive);
    void placeTurn(double along);
    void settle(bool completing);
    void finishTurn(bool finished);
    void place(View& view, double along) const;
    double pageLength() const;
    double alongOf(Point p) const;
    bool onScreen() const;

    PageViewControllerTransitionStyle style_;
    PageViewControllerNavigationOrientation orientation_;
    PageViewControllerDataSource* dataSource_ = nullptr;
    PageViewControllerDelegate* delegate_ = nullptr;
    std::vector<ViewControllerPtr> pages_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::unique_ptr<Turn> turn_;
    std::uint64_t nextTurnId_ = 1;
    // For the finger's drag: whether it asked each way and found nothing,
    // and whether it is a drag this controller follows.
    bool askedForward_ = false;
    bool askedReverse_ = false;
    bool following_ = false;
};

}  // namespace pellam::ui
