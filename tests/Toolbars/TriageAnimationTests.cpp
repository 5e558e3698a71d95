// The triage toolbars' two button animations on the virtual clock: the
// pulse while an operation runs, and the swap of a toggle for its partner.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Toolbars/ZPMessageTriageHelper.h"
#include "platform/ui/TestDriver.h"

namespace pellam::test {
namespace {

// Drives the two button animations of ZPMessageTriageHelper on the test driver's clock and
// compares what is on screen with where the views will end up. A button and its hidden partner
// share one root view and the same frame, and the tests move time on by advancing the driver. The
// pulse is sampled at its turning points and then removed. The swap is checked at the start of
// each of its steps, and in a second test it is interrupted.
class TriageAnimationTest : public ::testing::Test {
  protected:
    TriageAnimationTest() {
        root_->addSubview(button_);
        root_->addSubview(partner_);
        partner_->setHidden(true);
        driver_.drain();
    }

    // Reads the presentation layer, the value on screen at the current virtual time; the view's
    // own transform() already holds the end value while an animation is still running.
    static ui::AffineTransform shown(const ui::View& view) { return view.layer().presentation().transform; }
    static double shownAlpha(const ui::View& view) { return view.layer().presentation().opacity; }
    // A pure scale has a and d equal and b and c at zero, so a stray rotation, skew or uneven
    // scale fails too. The tolerance is for values that come out of interpolation.
    static void expectScale(const ui::AffineTransform& transform, double scale) {
        EXPECT_NEAR(transform.a, scale, 1e-6);
        EXPECT_NEAR(transform.d, scale, 1e-6);
        EXPECT_NEAR(transform.b, 0, 1e-6);
        EXPECT_NEAR(transform.c, 0, 1e-6);
    }

    ui::TestDriver driver_;
    ui::ViewPtr root_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 44});
    ui::ViewPtr button_ = std::make_shared<ui::View>(ui::Rect{10, 7, 30, 30});
    ui::ViewPtr partner_ = std::make_shared<ui::View>(ui::Rect{10, 7, 30, 30});
};

TEST_F(TriageAnimationTest, thePulseShrinksTheCurrentTransformBackAndForthUntilRemoved) {
    struct Case {
        std::string name;
        double startScale;
    };
    const Case cases[] = {{"plain", 1.0}, {"already scaled", 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        button_->setTransform(ui::AffineTransform::makeScale(c.startScale, c.startScale));
        ZPMessageTriageHelper::startAnimatingButton(*button_);

        // Out to 0.8 of where it was in 0.2 s, back in the next 0.2 s, and on
        // again, for as long as nobody stops it.
        driver_.advance(0.2);
        expectScale(shown(*button_), 0.8 * c.startScale);
        driver_.advance(0.2);
        expectScale(shown(*button_), c.startScale);
        // One full pulse takes 0.4 s and 0.4 s have passed, so 2.2 s more is five and a half
        // pulses: the button is at its small end again, 0.8 for a start of 1.0 and 1.6 for a start
        // of 2.0.
        driver_.advance(2.0 + 0.2);
        expectScale(shown(*button_), 0.8 * c.startScale);
        EXPECT_TRUE(button_->layer().hasAnimations());

        button_->layer().removeAllAnimations();
        driver_.drain();
        // Stopping leaves the identity and not the scale the button had before: the 2.0 of the
        // second case is gone as well.
        EXPECT_TRUE(button_->transform().isIdentity());
        EXPECT_TRUE(shown(*button_).isIdentity());
        EXPECT_FALSE(button_->layer().hasAnimations());
    }
}

TEST_F(TriageAnimationTest, theSwapShrinksTheButtonAwayAndPopsThePartnerIn) {
    std::vector<bool> completions;
    ZPMessageTriageHelper::animateTransitionFromButton(
        button_, partner_, [&](bool finished) { completions.push_back(finished); });

    // Each step as it starts: the values on screen are where the step
    // begins, the model values where it ends.
    struct Step {
        std::string name;
        bool buttonHidden;
        double buttonAlpha;
        double buttonScale;
        double buttonShownAlpha;
        double buttonShownScale;
        bool partnerHidden;
        double partnerScale;
        double partnerShownScale;
    };
    // Each row holds for a step of 0.1 s, so the rows are read at 0, 0.1, 0.2 and 0.3 s. The
    // partner's shown scale is where the step before ended, 1.1 and then 0.95, apart from the
    // second row, where the partner appears from 0.
    const Step steps[] = {
        {"fade and shrink", false, 0, 0, 1, 1, true, 1, 1},
        {"grow past full size", true, 1, 1, 1, 1, false, 1.1, 0},
        {"settle below it", true, 1, 1, 1, 1, false, 0.95, 1.1},
        {"back to full size", true, 1, 1, 1, 1, false, 1, 0.95},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(button_->isHidden(), s.buttonHidden);
        EXPECT_EQ(button_->alpha(), s.buttonAlpha);
        expectScale(button_->transform(), s.buttonScale);
        EXPECT_EQ(shownAlpha(*button_), s.buttonShownAlpha);
        expectScale(shown(*button_), s.buttonShownScale);
        EXPECT_EQ(partner_->isHidden(), s.partnerHidden);
        expectScale(partner_->transform(), s.partnerScale);
        expectScale(shown(*partner_), s.partnerShownScale);
        EXPECT_TRUE(completions.empty());
        driver_.advance(0.1);
    }
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_TRUE(partner_->transform().isIdentity());
    EXPECT_FALSE(partner_->layer().hasAnimations());
    EXPECT_FALSE(partner_->isHidden());
    EXPECT_TRUE(button_->isHidden());
}

TEST_F(TriageAnimationTest, theSwapReportsHowItsLastStepEnded) {
    struct Case {
        std::string name;
        double stopAfter;  // seconds into the swap
        bool stopPartner;  // else the shown button
        bool finished;
    };
    const Case cases[] = {
        // An interrupted first step still shows the partner in the end.
        {"first step stopped", 0.05, false, true},
        {"last step stopped", 0.35, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves the button hidden and the partner shown, so both are put back
        // before the swap runs again.
        button_->setHidden(false);
        partner_->setHidden(true);
        std::vector<bool> completions;
        ZPMessageTriageHelper::animateTransitionFromButton(
            button_, partner_, [&](bool finished) { completions.push_back(finished); });
        // 0.05 s is halfway through the first step and 0.35 s halfway through the fourth, which is
        // the one whose result the completion reports: the interrupted fade still gives true, the
        // interrupted settling false.
        driver_.advance(c.stopAfter);
        (c.stopPartner ? partner_ : button_)->layer().removeAllAnimations();
        driver_.advance(0.5);
        EXPECT_EQ(completions, std::vector<bool>{c.finished});
        EXPECT_FALSE(partner_->isHidden());
        EXPECT_TRUE(partner_->transform().isIdentity());
    }
}

}  // namespace
}  // namespace pellam::test
