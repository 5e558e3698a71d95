// The pull-to-refresh strip: where it sits, the look of each state and of
// each way into it, the arrow's turns, the error texts, and the last-update
// line, which a failed refresh must leave alone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "PullToRefresh/ZPPullToRefreshView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TestDriver.h"

namespace pellam {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDirection = "Pull down to update";

class ZPPullToRefreshViewTest : public ::testing::Test {
  protected:
    // "message | error | arrow image (or hidden) | spinner".
    std::string look() const {
        const ui::ImageView& arrow = strip->arrowImageView();
        std::string arrowText = arrow.isHidden() ? "hidden" : (arrow.image() ? arrow.image()->name : "none");
        return strip->messageLabel().text() + " | " + strip->errorLabel().text() + " | " + arrowText + " | " +
               (strip->activityIndicator().isAnimating() ? "spinning" : "still");
    }
    // The arrow's running turn as "from>to", "" when none was started.
    std::string spin() const {
        const ui::LayerAnimation* a = strip->arrowImageView().layer().animationForKey("spinAnimation");
        if (!a) return "";
        EXPECT_EQ(a->keyPath, "transform.rotation");
        EXPECT_EQ(a->duration, 0.15);
        return std::to_string(static_cast<int>(std::get<double>(*a->fromValue))) + ">" +
               std::to_string(static_cast<int>(std::get<double>(*a->toValue)));
    }
    // Ends any turn so the next one can be seen on its own.
    void endSpin() { strip->arrowImageView().layer().removeAllAnimations(); }

    ui::TestDriver driver_;
    std::shared_ptr<ZPPullToRefreshView> strip =
        ZPPullToRefreshView::make({0, 0, 320, 480}, true, kDirection);
};

TEST_F(ZPPullToRefreshViewTest, PullingDownItSitsAboveTheContentWithItsMessageAreaAtTheBottom) {
    // The frame asked for does not size the strip.
    EXPECT_EQ(strip->frame(), (ui::Rect{0, -70, 320, 70}));
    EXPECT_EQ(strip->alignment().frame(), (ui::Rect{0, 10, 320, 60}));
    EXPECT_EQ(strip->heightOfMessageArea(), 60);
    EXPECT_EQ(strip->viewValue().get(), strip.get());
    EXPECT_TRUE(strip->isPullDown());
    EXPECT_EQ(strip->state(), ZPPullToRefreshStateNormal);
    EXPECT_EQ(strip->errorCode(), 1);
    EXPECT_EQ(look(), std::string(kDirection) + " |  | icn-refresh-pulldown | still");
    EXPECT_EQ(spin(), "");
    EXPECT_TRUE(strip->lastUpdateDate().has_value());
    EXPECT_EQ(strip->lastUpdateTimeLabel().text().rfind("Last updated ", 0), 0u);
    for (ui::View* v :
         {static_cast<ui::View*>(strip.get()), &strip->alignment(),
          static_cast<ui::View*>(&strip->messageLabel()), static_cast<ui::View*>(&strip->errorLabel()),
          static_cast<ui::View*>(&strip->lastUpdateTimeLabel())}) {
        EXPECT_TRUE(v->autoresizingMask() & ui::FlexibleWidth) << v->className();
    }
}

// A tablet's list is made at the screen's width and then put in its narrow
// column: the strip must end up spanning the column, not carry the
// difference (a strip narrower than nothing, its texts gone).
TEST_F(ZPPullToRefreshViewTest, OnAListItSpansTheListAsTheListResizes) {
    for (const double builtAt : {768.0, 320.0, 200.0}) {
        SCOPED_TRACE(builtAt);
        auto list = std::make_shared<ui::View>(ui::Rect{0, 0, builtAt, 900});
        auto pulled = ZPPullToRefreshView::make(list->frame(), true, kDirection);
        list->addSubview(pulled);
        EXPECT_EQ(pulled->frame(), (ui::Rect{0, -70, builtAt, 70}));
        list->setFrame({0, 0, 304, 900});
        EXPECT_EQ(pulled->frame(), (ui::Rect{0, -70, 304, 70}));
        EXPECT_EQ(pulled->alignment().frame().size.width, 304);
        for (const ui::Label* label : {&pulled->messageLabel(), &pulled->lastUpdateTimeLabel()}) {
            const ui::Rect f = label->frame();
            EXPECT_GT(f.size.width, 100);
            EXPECT_DOUBLE_EQ(f.origin.x + f.size.width / 2, 152);
        }
        // The spinner keeps its size where the arrow is.
        EXPECT_EQ(pulled->activityIndicator().frame().size, (ui::Size{20, 20}));
        EXPECT_EQ(pulled->activityIndicator().center(), pulled->arrowImageView().center());
    }
}

TEST_F(ZPPullToRefreshViewTest, PullingUpItStaysWhereItIsWithTheArrowsSwapped) {
    auto up = ZPPullToRefreshView::make({0, 0, 320, 480}, false, "Pull up to load more");
    EXPECT_EQ(up->frame(), (ui::Rect{0, 0, 320, 70}));
    EXPECT_EQ(up->alignment().frame(), (ui::Rect{0, 0, 320, 60}));
    EXPECT_FALSE(up->isPullDown());
    EXPECT_EQ(up->pullDownToUpdateImage()->name, "icn-refresh-release");
    EXPECT_EQ(up->releaseToUpdateImage()->name, "icn-refresh-pulldown");
    EXPECT_EQ(up->arrowImageView().image()->name, "icn-refresh-release");
    EXPECT_EQ(up->messageLabel().text(), "Pull up to load more");
}

TEST_F(ZPPullToRefreshViewTest, EachStateHasItsLookAndTheArrowTurnsOnlyAcrossTheThreshold) {
    struct Step {
        std::int32_t state;
        std::string look;
        std::string spin;
    };
    const std::string normal = std::string(kDirection) + " |  | icn-refresh-pulldown | still";
    const std::string pulling = "Release to update |  | icn-refresh-release | still";
    const std::string loading = "Updating... |  | hidden | spinning";
    const Step steps[] = {
        {ZPPullToRefreshStatePulling, pulling, "3>0"},
        {ZPPullToRefreshStatePulling, pulling, ""},
        {ZPPullToRefreshStateNormal, normal, "3>6"},
        {ZPPullToRefreshStateNormal, normal, ""},
        {ZPPullToRefreshStatePulling, pulling, "3>0"},
        {ZPPullToRefreshStateLoading, loading, ""},
        // Twice: the spinner keeps running and the arrow stays hidden.
        {ZPPullToRefreshStateLoading, loading, ""},
        // Back from loading without a turn: the arrow was not showing.
        {ZPPullToRefreshStateNormal, normal, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.state);
        endSpin();
        strip->setState(s.state);
        EXPECT_EQ(strip->state(), s.state);
        EXPECT_EQ(look(), s.look);
        EXPECT_EQ(spin(), s.spin);
    }
    // Another value is kept but changes nothing on screen.
    endSpin();
    strip->setState(7);
    EXPECT_EQ(strip->state(), 7);
    EXPECT_EQ(look(), normal);
    EXPECT_EQ(spin(), "");
}

TEST_F(ZPPullToRefreshViewTest, TheErrorTextFollowsTheCode) {
    struct Case {
        std::int32_t code;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "Could not update: no connection."}, Case{1, "Could not update. Please try again."},
          Case{-1009, "Could not update. Please try again."}}) {
        SCOPED_TRACE(c.code);
        strip->setState(ZPPullToRefreshStateLoading);
        strip->setErrorStateWithCode(c.code);
        EXPECT_EQ(strip->state(), ZPPullToRefreshStateError);
        EXPECT_EQ(strip->errorCode(), c.code);
        EXPECT_EQ(look(), std::string(" | ") + c.text + " | icn-refresh-fail | still");
        EXPECT_EQ(strip->lastUpdateTimeLabel().text(), "");
    }
    // The code alone changes the text, not what shows.
    strip->setState(ZPPullToRefreshStateNormal);
    strip->setErrorCode(0);
    EXPECT_EQ(strip->errorText(), "Could not update: no connection.");
    EXPECT_EQ(strip->errorLabel().text(), "");
}

TEST_F(ZPPullToRefreshViewTest, PullingAgainAfterAnErrorKeepsTheErrorUntilBackToNormal) {
    strip->setErrorStateWithCode(1);
    endSpin();
    strip->setState(ZPPullToRefreshStatePulling);
    EXPECT_EQ(look(), " | Could not update. Please try again. | icn-refresh-release | still");
    EXPECT_EQ(spin(), "3>0");
    strip->setState(ZPPullToRefreshStateNormal);
    EXPECT_EQ(look(), std::string(kDirection) + " |  | icn-refresh-pulldown | still");
}

TEST_F(ZPPullToRefreshViewTest, AFailedRefreshDoesNotPassForAFreshUpdate) {
    auto formatter = std::make_shared<const ZPDateFormatter>("en_US", "UTC");
    strip->setDateFormatter(formatter);
    const Date lastGood = Date(std::chrono::seconds(1773414000));
    strip->setLastUpdateDate(lastGood);
    const std::string lastGoodLine = "Last updated " + *formatter->shortStyleStringFromDate(lastGood);
    EXPECT_EQ(strip->lastUpdateTimeLabel().text(), lastGoodLine);

    // The refresh fails; whatever tries to stamp the time while the error
    // shows is ignored.
    strip->setState(ZPPullToRefreshStateLoading);
    strip->setErrorStateWithCode(0);
    strip->setLastUpdateDateToCurrentDate();
    strip->setLastUpdateDate(lastGood + 1h);
    EXPECT_EQ(strip->lastUpdateDate(), lastGood);
    EXPECT_EQ(strip->lastUpdateTimeLabel().text(), "");

    // Back to normal, the last good update shows again.
    strip->setState(ZPPullToRefreshStateNormal);
    EXPECT_EQ(strip->lastUpdateTimeLabel().text(), lastGoodLine);

    // Out of the error, a new update shows.
    const Date fresh = lastGood + 2h;
    strip->setLastUpdateDate(fresh);
    EXPECT_EQ(strip->lastUpdateDate(), fresh);
    EXPECT_EQ(strip->lastUpdateTimeLabel().text(),
              "Last updated " + *formatter->shortStyleStringFromDate(fresh));
}

}  // namespace
}  // namespace pellam
