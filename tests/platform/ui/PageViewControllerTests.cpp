#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "platform/ui/PageViewController.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Five pages p0..p4 in a row; the data source and delegate write into the
// same log as the pages.
class Pages : public ControllerTest, public PageViewControllerDataSource, public PageViewControllerDelegate {
  public:
    Pages() {
        for (int i = 0; i < 5; ++i) pages.push_back(controller("p" + std::to_string(i)));
        // Loaded up front, so the logs hold only what the turns do.
        for (const auto& page : pages) page->view();
        take();
        pvc = std::make_shared<PageViewController>();
        pvc->setDataSource(this);
        pvc->setDelegate(this);
    }
    // Shows `first` in a window and starts a fresh log.
    void show(int first) {
        pvc->setViewControllers({pages[static_cast<std::size_t>(first)]},
                                PageViewControllerNavigationDirection::Forward, false);
        window->setRootViewController(pvc);
        driver.drain();
        take();
    }
    int shown() const {
        if (pvc->viewControllers().size() != 1) return -1;
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pvc->viewControllers().front() == pages[i]) return static_cast<int>(i);
        return -1;
    }
    ViewControllerPtr viewControllerBeforeViewController(PageViewController&, ViewController& c) override {
        const int i = indexOf(c);
        return i > 0 ? pages[static_cast<std::size_t>(i - 1)] : nullptr;
    }
    ViewControllerPtr viewControllerAfterViewController(PageViewController&, ViewController& c) override {
        const int i = indexOf(c);
        return i + 1 < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(i + 1)] : nullptr;
    }
    void willTransitionToViewControllers(PageViewController& p,
                                         const std::vector<ViewControllerPtr>& pending) override {
        log.push_back("delegate.willTransitionTo(" + controllerName(pending.front().get()) + ")");
        interactiveWhenAsked = p.isTransitionInteractive();
    }
    void didFinishAnimating(PageViewController&, bool finished,
                            const std::vector<ViewControllerPtr>& previous, bool completed) override {
        log.push_back(std::string("delegate.didFinish(") + (finished ? "finished" : "stopped") + ", from " +
                      controllerName(previous.front().get()) + ", " +
                      (completed ? "completed" : "not completed") + ")");
    }
    // The page views' places while a turn is under way.
    double x(int page) const { return pages[static_cast<std::size_t>(page)]->view()->frame().origin.x; }

    std::vector<std::shared_ptr<LoggingController>> pages;
    std::shared_ptr<PageViewController> pvc;
    bool interactiveWhenAsked = false;

  private:
    int indexOf(const ViewController& c) const {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].get() == &c) return static_cast<int>(i);
        return -1;
    }
};

// Drags across the 320-point page: from, to, over how long. Slowly is
// 0.8 s (below the fling speed for these distances), quickly 0.08 s.
TEST_F(Pages, APanTurnsThePagePastHalfOrWithAFlingAndOtherwiseSlidesBack) {
    struct Case {
        const char* name;
        int start;
        double from, to, seconds;
        int shownAfter;
        const char* finish;  // the delegate's last word, or empty for none
    };
    const Case cases[] = {
        {"slowly past half to the left: the next page", 2, 300, 100, 0.8, 3,
         "delegate.didFinish(finished, from p2, completed)"},
        {"slowly past half to the right: the page before", 2, 20, 220, 0.8, 1,
         "delegate.didFinish(finished, from p2, completed)"},
        {"slowly short of half: back", 2, 300, 200, 0.8, 2,
         "delegate.didFinish(finished, from p2, not completed)"},
        {"a short fling: the next page", 2, 300, 240, 0.08, 3,
         "delegate.didFinish(finished, from p2, completed)"},
        {"no page after the last: nothing", 4, 300, 100, 0.8, 4, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        pvc->setViewControllers({pages[static_cast<std::size_t>(tc.start)]},
                                PageViewControllerNavigationDirection::Forward, false);
        if (!pvc->view()->window()) show(tc.start);
        take();
        driver.pan(*pvc->view(), {tc.from, 300}, {tc.to, 300}, tc.seconds);
        driver.advance(PageViewController::kTransitionDuration + 0.1);
        EXPECT_EQ(shown(), tc.shownAfter);
        EXPECT_FALSE(pvc->isTransitionInProgress());
        const Names got = take();
        EXPECT_EQ(got.empty() ? std::string() : got.back(), std::string(tc.finish)) << joined(got);
        // One page left in the view, filling it, and one child.
        ASSERT_EQ(pvc->view()->subviews().size(), 1u);
        EXPECT_EQ(pvc->view()->subviews().front(), pvc->viewControllers().front()->view());
        EXPECT_EQ(pvc->viewControllers().front()->view()->frame(), pvc->view()->bounds());
        EXPECT_EQ(pvc->childViewControllers(), pvc->viewControllers());
    }
}

TEST_F(Pages, AFingerTurnFollowsTheFingerAndCallsThePagesInOrder) {
    // The page shown hears its controller's own appearance, after it.
    pvc->setViewControllers({pages[2]}, PageViewControllerNavigationDirection::Forward, false);
    window->setRootViewController(pvc);
    driver.drain();
    EXPECT_EQ(take(), (Names{"p2.willMoveTo(PageViewController)", "p2.didMoveTo(PageViewController)",
                             "p2.viewWillAppear(0)", "p2.viewDidAppear(0)"}));
    driver.pan(*pvc->view(), {300, 300}, {100, 300}, 0.8, false);
    // The next page is 320 to the right of the one going, both moved by the
    // finger's 200 less the pan's start-up distance.
    EXPECT_TRUE(pvc->isTransitionInteractive());
    EXPECT_TRUE(interactiveWhenAsked);
    EXPECT_LT(x(2), -150);
    EXPECT_EQ(x(3), x(2) + 320);
    driver.touchUp(*window, {100, 300});
    driver.advance(PageViewController::kTransitionDuration + 0.1);
    EXPECT_EQ(take(),
              (Names{"delegate.willTransitionTo(p3)", "p3.willMoveTo(PageViewController)",
                     "p3.didMoveTo(PageViewController)", "p2.viewWillDisappear(1)", "p3.viewWillAppear(1)",
                     "p2.viewDidDisappear(1)", "p3.viewDidAppear(1)", "p2.willMoveTo(null)",
                     "p2.didMoveTo(null)", "delegate.didFinish(finished, from p2, completed)"}));

    // Back, but not far enough: each page hears its will-call undone.
    driver.pan(*pvc->view(), {20, 300}, {120, 300}, 0.8);
    driver.advance(PageViewController::kTransitionDuration + 0.1);
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(take(), (Names{"delegate.willTransitionTo(p2)", "p2.willMoveTo(PageViewController)",
                             "p2.didMoveTo(PageViewController)", "p3.viewWillDisappear(1)",
                             "p2.viewWillAppear(1)", "p2.viewWillDisappear(1)", "p3.viewWillAppear(1)",
                             "p2.viewDidDisappear(1)", "p3.viewDidAppear(1)", "p2.willMoveTo(null)",
                             "p2.didMoveTo(null)", "delegate.didFinish(finished, from p3, not completed)"}));
    EXPECT_EQ(pages[2]->appearState(), ViewController::AppearState::Disappeared);
    EXPECT_EQ(pages[3]->appearState(), ViewController::AppearState::Appeared);
}

// Set from code: the direction says which side the page comes from; the
// delegate hears nothing, the completion comes when it lands.
TEST_F(Pages, SettingAPageSlidesItInFromTheDirectionGiven) {
    struct Case {
        const char* name;
        int to;
        PageViewControllerNavigationDirection direction;
        double enters;  // where the page coming starts
    };
    const Case cases[] = {
        {"forward comes from the right", 4, PageViewControllerNavigationDirection::Forward, 320},
        {"reverse comes from the left", 0, PageViewControllerNavigationDirection::Reverse, -320},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        if (!pvc->view()->window()) show(2);
        pvc->setViewControllers({pages[2]}, PageViewControllerNavigationDirection::Forward, false);
        take();
        pvc->setViewControllers({pages[static_cast<std::size_t>(tc.to)]}, tc.direction, true,
                                [this](bool finished) { log.push_back(finished ? "done" : "stopped"); });
        EXPECT_TRUE(pvc->isTransitionInProgress());
        EXPECT_FALSE(pvc->isTransitionInteractive());
        driver.advance(PageViewController::kTransitionDuration / 2);
        // Half way the page coming is between where it started and its place.
        const double mid =
            pages[static_cast<std::size_t>(tc.to)]->view()->layer().presentation().frame().origin.x;
        EXPECT_GT(mid * tc.enters, 0);
        EXPECT_LT(std::abs(mid), 320);
        // A finger meanwhile turns nothing.
        driver.pan(*pvc->view(), {300, 300}, {100, 300}, 0.1);
        driver.advance(PageViewController::kTransitionDuration);
        EXPECT_EQ(shown(), tc.to);
        const std::string to = "p" + std::to_string(tc.to);
        EXPECT_EQ(take(),
                  (Names{to + ".willMoveTo(PageViewController)", to + ".didMoveTo(PageViewController)",
                         "p2.viewWillDisappear(1)", to + ".viewWillAppear(1)", "p2.viewDidDisappear(1)",
                         to + ".viewDidAppear(1)", "p2.willMoveTo(null)", "p2.didMoveTo(null)", "done"}))
            << tc.name;
    }

    // Unanimated: at once, with the unanimated flag.
    pvc->setViewControllers({pages[1]}, PageViewControllerNavigationDirection::Reverse, false);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(take(),
              (Names{"p1.willMoveTo(PageViewController)", "p0.viewWillDisappear(0)", "p1.viewWillAppear(0)",
                     "p0.viewDidDisappear(0)", "p1.viewDidAppear(0)", "p1.didMoveTo(PageViewController)",
                     "p0.willMoveTo(null)", "p0.didMoveTo(null)"}));
}

// A page set while the finger holds a turn: the finger's turn slides back
// (the delegate hears it did not complete) and the page set comes.
TEST_F(Pages, ASetDuringAFingerTurnEndsThatTurnFirst) {
    show(2);
    driver.pan(*pvc->view(), {300, 300}, {150, 300}, 0.5, false);
    ASSERT_TRUE(pvc->isTransitionInteractive());
    pvc->setViewControllers({pages[0]}, PageViewControllerNavigationDirection::Reverse, false);
    driver.touchUp(*window, {150, 300});
    driver.advance(1);
    EXPECT_EQ(shown(), 0);
    const Names got = take();
    EXPECT_NE(std::find(got.begin(), got.end(), "delegate.didFinish(stopped, from p2, not completed)"),
              got.end())
        << joined(got);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(pages[static_cast<std::size_t>(i)]->appearState(), ViewController::AppearState::Disappeared)
            << i;
    EXPECT_EQ(pages[0]->appearState(), ViewController::AppearState::Appeared);
    EXPECT_EQ(pvc->childViewControllers(), (std::vector<ViewControllerPtr>{pages[0]}));
    ASSERT_EQ(pvc->view()->subviews().size(), 1u);
    EXPECT_EQ(pvc->view()->subviews().front(), pages[0]->view());
}

}  // namespace
