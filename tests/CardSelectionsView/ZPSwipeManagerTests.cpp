// The swipe manager on the ui model: a real table whose row is panned by the
// test driver, and an owner that moves the row with the finger and writes
// down what it hears. Where a row comes to rest on release, how a close
// bounces step by step on the virtual clock, and the one open panel of a
// tablet.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPSwipeManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriver.h"

namespace pellam {
namespace {

using ui::Point;

struct Rows : ui::TableViewDataSource {
    int numberOfRowsInSection(ui::TableView&, int) override { return 3; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
};

// The owner: the row follows the finger, as the list's and the cards' do.
class Owner : public SwipeController {
  public:
    ui::TableViewCell* cell = nullptr;
    std::vector<std::string> heard;

    void swipeViewWillDisappear() override {
        cell = nullptr;
        heard.push_back("disappear");
    }
    void swipeDidAppearForCell(ui::TableViewCell&) override { heard.push_back("appear"); }
    void addSwipeViewTo(ui::TableViewCell& c, ui::IndexPath, ui::TableView&, Point translation,
                        Point) override {
        cell = &c;
        ui::Rect frame = c.frame();
        frame.origin.x = translation.x;
        c.setFrame(frame);
        if (heard.empty() || heard.back() != "move") heard.push_back("move");
    }
    ui::TableViewCell* swipeCell() override { return cell; }
};

class IdiomGuard {
  public:
    explicit IdiomGuard(ui::UserInterfaceIdiom idiom)
        : saved_(ui::Device::currentDevice().userInterfaceIdiom()) {
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
    }
    ~IdiomGuard() { ui::Device::currentDevice().setUserInterfaceIdiom(saved_); }

  private:
    std::optional<ui::UserInterfaceIdiom> saved_;
};

constexpr double kThreshold = 0.3;  // the row swipe's
constexpr double kWidth = 320;

// A table of rows on a root view, a pan on the table that feeds one
// manager with the row under the finger, and the manager's owner.
struct Swipe {
    explicit Swipe(ui::TestDriver& driver, float bounce = 0, double y = 0)
        : driver(driver), manager(std::make_unique<ZPSwipeManager>(owner, bounce)) {
        table->setFrame({{0, y}, {kWidth, 300}});
        table->setRowHeight(68);
        table->setDataSource(&rows);
        pan->addTarget(nullptr, [this](ui::GestureRecognizer& g) {
            // The row at the finger's height: the finger may leave the
            // table sideways.
            const Point at{kWidth / 2, pan->locationInView(table.get()).y};
            const auto path = table->indexPathForRowAtPoint(at);
            auto* cell = path ? table->cellForRowAtIndexPath(*path) : nullptr;
            if (!cell) return;
            Point velocity = pan->velocityInView(table.get());
            if (releaseVelocityX && g.state() == ui::GestureState::Ended) velocity.x = *releaseVelocityX;
            manager->swipe(g, *cell, *path, *table, pan->translationInView(table.get()), velocity,
                           kThreshold);
        });
        table->addGestureRecognizer(pan);
    }
    ~Swipe() { table->setDataSource(nullptr); }

    ui::TableViewCell& row() { return *table->cellForRowAtIndexPath({0, 1}); }
    double x() { return row().frame().origin.x; }
    // Drags the second row sideways by dx over `seconds`; lifts unless told.
    void drag(double dx, double seconds = 0.5, bool lift = true) {
        driver.pan(*table, {160, 100}, {160 + dx, 100}, seconds, lift);
    }

    ui::TestDriver& driver;
    Rows rows;
    Owner owner;
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::PanGestureRecognizer> pan = std::make_shared<ui::PanGestureRecognizer>();
    std::unique_ptr<ZPSwipeManager> manager;
    // The velocity the pan hands over on release, when a case sets one.
    std::optional<double> releaseVelocityX;
};

class SwipeManagerTest : public ::testing::Test {
  protected:
    SwipeManagerTest() {
        root->addSubview(a.table);
        driver.drain();
    }
    ui::TestDriver driver;
    std::shared_ptr<ui::View> root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, 700});
    IdiomGuard phone{ui::UserInterfaceIdiom::Phone};
    Swipe a{driver};
};

TEST_F(SwipeManagerTest, OnReleaseThePositionDecidesFirstThenAFlingFasterThan1500) {
    enum Outcome { FromRight, FromLeft, SpringsBack };
    struct Case {
        const char* name;
        double dx;  // where the row is let go (it follows the finger)
        std::optional<double> velocity;
        Outcome outcome;
    };
    const double limit = kWidth * kThreshold;
    const Case cases[] = {
        {"exactly at the left threshold, slowly", -limit, -100, SpringsBack},
        {"exactly at the right threshold, slowly", limit, 100, SpringsBack},
        {"past the left threshold", -limit - 1, -100, FromRight},
        {"past the right threshold", limit + 1, 100, FromLeft},
        {"a flick to the left with the row barely moved", -16, -1600, FromRight},
        {"a flick to the right with the row barely moved", 16, 1600, FromLeft},
        {"just 1500 is no flick", -16, -1500, SpringsBack},
        {"left past the threshold while flung rightwards", -limit - 20, 2000, FromRight},
        {"a real quick drag leftwards, its own velocity", -40, std::nullopt, FromRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.releaseVelocityX = c.velocity;
        a.owner.heard.clear();
        // The last case is quick enough to fling by its measured speed: 40
        // points in a fiftieth of a second.
        a.drag(c.dx, c.velocity ? 0.5 : 0.02);
        switch (c.outcome) {
            case FromRight:
            case FromLeft:
                EXPECT_EQ(a.x(), c.outcome == FromRight ? -kWidth : kWidth);
                EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Open);
                EXPECT_FALSE(a.manager->partialSwipe());
                EXPECT_EQ(a.owner.heard, (std::vector<std::string>{"move", "appear"}));
                a.manager->removeSwipeViewAnimated(false);
                break;
            case SpringsBack:
                EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Closing);
                EXPECT_TRUE(a.manager->partialSwipe());
                // The three steps of the close, and a frame to spare: the
                // steps that do not move the row are timers, which the
                // driver's frames do not stop at.
                driver.advance(3 * ZPSwipeManager::kBounceStepDuration + ui::TestDriver::kFrameInterval);
                EXPECT_EQ(a.x(), 0);
                EXPECT_EQ(a.owner.heard, (std::vector<std::string>{"move", "disappear"}));
                break;
        }
        EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Idle);
    }
}

TEST_F(SwipeManagerTest, StateAndDirectionThroughOpeningAndClosing) {
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(a.manager->swipeDirection(), ZPSwipeDirection::None);
    a.drag(-150, 0.5, false);
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Tracking);
    EXPECT_EQ(a.manager->swipeDirection(), ZPSwipeDirection::Left);
    EXPECT_EQ(a.x(), -150);
    // Back over the start while still down: the direction follows the sign.
    driver.touchMove(*root, {200, 100});
    EXPECT_EQ(a.manager->swipeDirection(), ZPSwipeDirection::Right);
    driver.touchMove(*root, {10, 100});
    driver.advance(0.5);
    driver.touchUp(*root, {10, 100});

    // Open at once: told right after the slide starts, not at its end.
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(a.owner.heard.back(), "appear");
    auto* slide = a.row().layer().animationForKey("position");
    ASSERT_TRUE(slide);
    EXPECT_DOUBLE_EQ(slide->duration, ZPSwipeManager::kOpenDuration);
    EXPECT_EQ(slide->timing, ui::TimingFunction::easeIn());
    driver.advance(0.2);
    EXPECT_EQ(a.x(), -kWidth);
    EXPECT_EQ(a.manager->swipeDirection(), ZPSwipeDirection::Left) << "kept while open";

    a.manager->removeSwipeView();
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Closing);
    driver.advance(0.2);
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Closing) << "three steps of 0.1 s";
    EXPECT_EQ(a.manager->swipeDirection(), ZPSwipeDirection::Left);
    driver.advance(0.1);
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(a.manager->swipeDirection(), ZPSwipeDirection::None);
    EXPECT_EQ(a.owner.heard.back(), "disappear");
    EXPECT_EQ(a.owner.cell, nullptr);
}

TEST_F(SwipeManagerTest, TheBounceStepsOfAClose) {
    struct Case {
        const char* name;
        float bounce;
        double dx;                  // the drag, released
        std::vector<double> steps;  // x at the start of steps 0, 1 and 2
    };
    const Case cases[] = {
        {"full swipe from the right, bounce 1", 1, -200, {2, -2, 0}},
        {"full swipe from the left, bounce 1", 1, 200, {-2, 2, 0}},
        {"partial swipe leftwards, bounce 1", 1, -40, {0.5, -0.5, 0}},
        {"partial swipe rightwards, bounce 1", 1, 40, {-0.5, 0.5, 0}},
        {"full swipe, bounce 0: home in the first step", 0, -200, {0, 0, 0}},
        {"partial swipe, bounce 0", 0, 40, {0, 0, 0}},
    };
    const std::vector<ui::TimingFunction> curves{ui::TimingFunction::easeOut(),
                                                 ui::TimingFunction::easeInEaseOut(),
                                                 ui::TimingFunction::easeInEaseOut()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Swipe s(driver, c.bounce, 320);
        root->addSubview(s.table);
        driver.drain();
        s.drag(c.dx, 0.5);
        if (s.manager->sideSwipeState() == ZPSideSwipeState::Open) {
            driver.advance(0.2);
            s.manager->removeSwipeView();
        }
        for (std::size_t step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(s.manager->sideSwipeState(), ZPSideSwipeState::Closing);
            EXPECT_DOUBLE_EQ(s.x(), c.steps[step]);
            // Without a bounce only the first step moves the row; the
            // others still take their time.
            if (c.bounce != 0 || step == 0) {
                auto* move = s.row().layer().animationForKey("position");
                ASSERT_TRUE(move);
                EXPECT_EQ(move->timing, curves[step]);
            }
            driver.advance(ZPSwipeManager::kBounceStepDuration);
        }
        EXPECT_EQ(s.manager->sideSwipeState(), ZPSideSwipeState::Idle);
        EXPECT_EQ(s.x(), 0);
        s.table->removeFromSuperview();
    }
}

TEST_F(SwipeManagerTest, ANotAnimatedCloseIsOverAtOnceAndALaterStepOfAnEarlierCloseDoesNothing) {
    a.drag(-200);
    driver.advance(0.2);
    a.manager->removeSwipeViewAnimated(false);
    EXPECT_EQ(a.x(), 0);
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(a.owner.heard, (std::vector<std::string>{"move", "appear", "disappear"}));

    // An animated close cut short by one that is not: the owner hears the
    // end once, and the next swipe is not closed by the old bounce.
    a.drag(-200);
    driver.advance(0.2);
    a.manager->removeSwipeView();
    driver.advance(0.05);
    a.manager->removeSwipeViewAnimated(false);
    a.owner.heard.clear();
    a.drag(-200);
    driver.advance(0.5);
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(a.x(), -kWidth);
    EXPECT_EQ(a.owner.heard, (std::vector<std::string>{"move", "appear"}));
}

TEST_F(SwipeManagerTest, ACancelledPanIsAMoveAndLeavesTheRowWhereItWas) {
    a.drag(-150, 0.5, false);
    a.owner.heard.clear();
    driver.touchCancel(*root);
    EXPECT_EQ(a.owner.heard, std::vector<std::string>{"move"});
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Tracking);
    EXPECT_EQ(a.x(), -150);
}

TEST_F(SwipeManagerTest, OnATabletOpeningOnePanelClosesTheOtherAtOnce) {
    IdiomGuard pad(ui::UserInterfaceIdiom::Pad);
    Swipe first(driver, 1, 320), second(driver, 1, 320);
    root->addSubview(first.table);
    driver.drain();
    first.drag(-200);
    driver.advance(0.2);
    ASSERT_EQ(first.manager->sideSwipeState(), ZPSideSwipeState::Open);
    first.table->removeFromSuperview();
    root->addSubview(second.table);
    driver.drain();

    // The first move of the other swipe closes the open one, unanimated.
    second.drag(-20, 0.5, false);
    EXPECT_EQ(first.manager->sideSwipeState(), ZPSideSwipeState::Idle);
    EXPECT_EQ(first.x(), 0);
    EXPECT_FALSE(first.row().layer().animationForKey("position"));
    EXPECT_EQ(first.owner.heard.back(), "disappear");
    driver.touchUp(*root, {140, 100 + 320});

    // A manager that is gone is not asked (its owner went with it): asking
    // would read freed memory.
    std::make_unique<Swipe>(driver, 1, 320).reset();
    second.manager->showSwipeViewFromRightForCell(second.row());
    EXPECT_EQ(second.manager->sideSwipeState(), ZPSideSwipeState::Open);
}

TEST_F(SwipeManagerTest, OnAPhonePanelsOfTwoManagersStayOpenTogether) {
    Swipe other(driver, 0, 320);
    root->addSubview(other.table);
    driver.drain();
    a.drag(-200);
    other.drag(-200);
    driver.advance(0.2);
    EXPECT_EQ(a.manager->sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(other.manager->sideSwipeState(), ZPSideSwipeState::Open);
    EXPECT_EQ(a.x(), -kWidth);
}

}  // namespace
}  // namespace pellam
