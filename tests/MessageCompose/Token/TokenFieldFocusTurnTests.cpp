// The recipient field when its focus comes and goes within one turn of the
// loop, before a layout pass: a screen that fills in recipients and then
// puts the caret in the body, or a tap on the field followed at once by
// another field taking the keys. The field begins editing with its text
// field at the default frame and only lays it out on the next pass; ending
// editing must not decide from that frame that the input row is empty and
// fold the row the lozenges are on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MessageCompose/Token/ZPMessageComposeTokenView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Window.h"

namespace pellam {
namespace {

class TokenFieldFocusTurnTest : public ::testing::Test {
  protected:
    TokenFieldFocusTurnTest() {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        window->makeKeyAndVisible();
        field = std::make_shared<ZPMessageComposeTokenView>(ui::Rect{0, 0, 320, 43}, "");
        field->setTitle("To:");
        window->addSubview(field);
        other = std::make_shared<ui::TextField>(ui::Rect{0, 100, 320, 30});
        window->addSubview(other);
        driver.drain();
    }
    ~TokenFieldFocusTurnTest() override {
        ui::discardAlertsAndActionSheets();
        driver.drain();
        ui::TextMeasurer::setCurrent(nullptr);
    }

    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    std::shared_ptr<ZPMessageComposeTokenView> field;
    std::shared_ptr<ui::TextField> other;
};

// Lozenges on the row the input shares: whatever moved the focus in one
// turn, the field keeps that row whole once editing has ended.
TEST_F(TokenFieldFocusTurnTest, FocusComingAndGoingInOneTurnKeepsTheLozengeRow) {
    struct Case {
        const char* name;
        std::function<void(ZPMessageComposeTokenView& field, ui::TextField& other)> inOneTurn;
    };
    const std::vector<Case> cases = {
        {"a tap on the field, then another field takes the keys",
         [](ZPMessageComposeTokenView& field, ui::TextField& other) {
             ASSERT_TRUE(field.becomeFirstResponder());
             ASSERT_TRUE(other.becomeFirstResponder());
         }},
        {"a recipient filled in by the screen, then the caret put elsewhere",
         [](ZPMessageComposeTokenView& field, ui::TextField& other) {
             ASSERT_TRUE(field.addLozengeWithEmail("bo@pellam.test"));
             ASSERT_TRUE(other.becomeFirstResponder());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Focused once, so that a lozenge the screen adds takes the focus
        // as a typed one does; then left with one lozenge on the first row.
        ASSERT_TRUE(field->becomeFirstResponder());
        driver.drain();
        ASSERT_TRUE(field->addLozengeWithEmail("ann@pellam.test"));
        driver.drain();
        ASSERT_TRUE(other->becomeFirstResponder());
        driver.drain();
        ASSERT_EQ(field->frame().size.height, 43);

        c.inOneTurn(*field, *other);
        driver.drain();

        // The input shares the last lozenge's row, which ends 7 points
        // above the field's bottom.
        const ui::Rect last = field->lozenges().back()->frame();
        ASSERT_EQ(field->inputTextField().frame().origin.y, last.origin.y);
        EXPECT_EQ(field->frame().size.height, last.maxY() + 7) << "the row the lozenges are on stays whole";
        EXPECT_EQ(field->inputTextField().frame().size.height, 26);

        for (const auto& lozenge : std::vector(field->lozenges())) field->deleteLozenge(*lozenge);
        driver.drain();
    }
}

// The To field starts its rows after the Cc/Bcc arrow, further in than the
// 50 points where wrapped lozenge rows start: an input row of its own there
// still folds away once editing ends.
TEST_F(TokenFieldFocusTurnTest, AnEmptyInputRowFoldsAwayBehindTheCcBccArrowToo) {
    field->setAdditionalInputAndInitialLozengePadding(12);
    ASSERT_GT(field->originXForInitialInputAndFirstLozenge(), 50);
    ASSERT_TRUE(field->becomeFirstResponder());
    driver.drain();
    ASSERT_TRUE(field->addLozengeWithEmail("ann@pellam.test"));
    auto& lozenge = *field->lozenges()[0];
    ui::Rect frame = lozenge.frame();
    frame.size.width = 200;  // leaves less than 100 points on its row
    lozenge.setFrame(frame);
    field->setNeedsLayout();
    driver.drain();
    ASSERT_EQ(field->inputTextField().frame().origin.y, 10 + 26 + 7) << "the input has a row of its own";

    // A moment later, the user moves on to another field.
    driver.advance(1);
    ASSERT_TRUE(other->becomeFirstResponder());
    driver.drain();
    EXPECT_EQ(field->frame().size.height, 10 + 26 + 14);
}

}  // namespace
}  // namespace pellam
