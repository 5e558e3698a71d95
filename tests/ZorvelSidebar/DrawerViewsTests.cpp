// The drawer's footer, default section header, pull-to-refresh strip and
// alerts whose buttons carry their actions.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DrawerViewsTestSupport.h"
#include "ZorvelSidebar/BlockButtonItem.h"
#include "ZorvelSidebar/ZorvelSidebarFooterView.h"
#include "ZorvelSidebar/ZorvelSidebarPullToRefreshView.h"
#include "ZorvelSidebar/ZorvelSidebarSectionHeaderView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar::test {
namespace {

// ---- footer ------------------------------------------------------------------------------------

class FooterTest : public DrawerViewsTest, public ZorvelSidebarFooterViewDelegate {
  public:
    void showTermsActionSheetFromFrame(const ui::Rect& frame) override { asked.push_back(frame); }

    std::shared_ptr<ZorvelSidebarFooterView> footer = ZorvelSidebarFooterView::make();
    std::vector<ui::Rect> asked;
};

std::shared_ptr<ui::Image> imageOfSize(double width, double height) {
    auto image = std::make_shared<ui::Image>();
    image->name = "logo";
    image->size = {width, height};
    return image;
}

// With the fixed measurer a 10 pt character is 5 wide and a line 12 high,
// so the 236 pt label takes 47 characters a line.
TEST_F(FooterTest, LaysOutAroundTheLogoAndTheTextMeasuredBeforeTheBreaks) {
    // 120 characters at 47 a line need three lines (47 + 47 + 26), which makes the measured text
    // 36 high.
    const std::string longText(120, 'x');
    struct Case {
        const char* what;
        ui::Size logo;
        std::string text;
        ui::Point logoCentre;
        ui::Rect label;
        double height;
        std::string shown;
    };
    // In these rows the logo's top is at 31, the label starts 10 below the logo's bottom, and the
    // footer ends 12 below the label. The 40 pt logo thus gives a centre of 31 + 20 = 51, a label
    // top of 31 + 40 + 10 = 81 and a height of 81 + 14 + 12 = 107. One line measures 12 but the
    // label is 14 high, while three lines give 36 with nothing added, so 14 is a minimum and not
    // padding.
    const Case cases[] = {
        {"no logo, one line", {0, 0}, "(c) Maker", {138, 31}, {20, 41, 236, 14}, 67, "\n(c) Maker"},
        {"a 40 pt logo", {60, 40}, "Terms | Privacy", {138, 51}, {20, 81, 236, 14}, 107, "Terms | Privacy"},
        {"a parenthesised part", {0, 0}, "A (B)", {138, 31}, {20, 41, 236, 14}, 67, "A \n(B)"},
        {"three lines", {0, 0}, longText, {138, 31}, {20, 41, 236, 36}, 89, longText},
        // Measured on the text given: the two breaks put in do not make the
        // label taller.
        {"breaks after measuring", {0, 0}, "a (b) (c)", {138, 31}, {20, 41, 236, 14}, 67, "a \n(b) \n(c)"},
    };
    // One footer serves all the cases, so setCopyright has to replace the frames and the text of
    // the case before. The three-line case is followed by a one-line one, which shows that the
    // label shrinks again from 36 to 14.
    for (const Case& c : cases) {
        handle().setAppLogo(imageOfSize(c.logo.width, c.logo.height));
        footer->setCopyright(c.text);
        EXPECT_EQ(footer->logoImage().frame().size, c.logo) << c.what;
        EXPECT_EQ(footer->logoImage().center(), c.logoCentre) << c.what;
        EXPECT_EQ(footer->copyrightLabel().frame(), c.label) << c.what;
        EXPECT_EQ(footer->actionSheetButton().frame(), c.label) << c.what;
        EXPECT_EQ(footer->frame(), (ui::Rect{0, 0, 320, c.height})) << c.what;
        EXPECT_EQ(footer->copyright(), c.shown) << c.what;
        EXPECT_EQ(footer->copyrightLabel().text(), c.shown) << c.what;
    }
    EXPECT_EQ(footer->lastSectionFooterImage().skinName(), "Sidebar-Section-Footer");
}

TEST_F(FooterTest, TheTextAsksTheDelegateForTheTermsSheetBelowItsTop) {
    handle().setAppLogo(imageOfSize(60, 40));
    footer->setCopyright("Terms | Privacy");
    show(footer);
    driver.tap(footer->actionSheetButton());
    EXPECT_EQ(asked, std::vector<ui::Rect>{}) << "no delegate: nothing";
    // Without a delegate the tap passes without effect, and the request is not kept for later:
    // after this call the record holds the second tap's frame and nothing else.
    footer->setDelegate(this);
    driver.tap(footer->actionSheetButton());
    // The frame handed over is the footer's own, moved down by 30: the 40 pt logo makes the footer
    // 107 high, as in the layout case, and y goes from 0 to 30.
    EXPECT_EQ(asked, (std::vector<ui::Rect>{{0, 30, 320, 107}}));
}

// ---- section header ------------------------------------------------------------------------------

TEST_F(DrawerViewsTest, TheSectionHeaderIsTallWithATitleAndThinWithout) {
    struct Case {
        std::optional<std::string> title;
        double height;
        const char* skin;
    };
    for (const Case& c : {Case{"Tools", 20, "Sidebar-Section-Header"},
                          Case{std::nullopt, 10, "Sidebar-Section-Header-Thin"}}) {
        ZorvelSidebarSectionHeaderView header(c.title);
        const std::string what = c.title.value_or("no title");
        EXPECT_EQ(header.frame(), (ui::Rect{0, 0, 320, c.height})) << what;
        // The background is held as a plain view, because a host may replace it with one of its
        // own. The cast gives null if the default is not a skin view, and the ASSERT then ends the
        // test before the pointer is used.
        auto* background = dynamic_cast<ZSImageSkin*>(header.backgroundImageView());
        ASSERT_TRUE(background) << what;
        EXPECT_EQ(background->skinName(), c.skin) << what;
        EXPECT_EQ(background->frame(), header.frame()) << what;
        EXPECT_EQ(background->contentMode(), ui::ContentMode::ScaleToFill) << what;
        if (!c.title) {
            EXPECT_EQ(header.label(), nullptr);
            continue;
        }
        ASSERT_TRUE(header.label());
        // The 12 pt high label starts at 7 and so ends at 19, one point above the bottom of the 20
        // pt header. With shrinking to fit switched off, a title wider than 200 is not given a
        // smaller font than the 9 pt one.
        EXPECT_EQ(header.label()->frame(), (ui::Rect{12, 7, 200, 12}));
        EXPECT_EQ(header.label()->font(), (ui::Font{"Helvetica", 9}));
        EXPECT_EQ(header.label()->textColor(), (ui::Color{0.8, 0.8078, 0.8157, 1}));
        EXPECT_FALSE(header.label()->adjustsFontSizeToFitWidth());
        EXPECT_EQ(header.label()->text(), "Tools");
    }
}

TEST_F(DrawerViewsTest, TheSectionHeaderWidensWithItsSuperviewAndKeepsItsLabelInFront) {
    auto holder = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 40});
    auto header = std::make_shared<ZorvelSidebarSectionHeaderView>(std::string("Apps"));
    holder->addSubview(header);
    holder->setFrame({0, 0, 400, 40});
    EXPECT_EQ(header->frame(), (ui::Rect{0, 0, 400, 20}));
    EXPECT_EQ(header->backgroundImageView()->frame(), (ui::Rect{0, 0, 400, 20}));

    // A host's own background goes behind the label, which stays readable.
    auto own = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 20});
    // A copy of the pointer keeps the old background alive after the header has dropped it, so
    // that its superview can still be asked for.
    const ui::ViewPtr old = header->subviews().front();
    header->replaceBackgroundImageView(own);
    EXPECT_EQ(old->superview(), nullptr);
    // The second element is compared with itself here, so this line proves that there are two
    // subviews and that the new background is the rear one; the next line proves that the other is
    // the label.
    EXPECT_EQ(header->subviews(), (std::vector<ui::ViewPtr>{own, header->subviews().back()}));
    EXPECT_EQ(header->subviews().back().get(), header->label());

    auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, 50, 10});
    header->replaceLabel(label);
    EXPECT_EQ(header->subviews(), (std::vector<ui::ViewPtr>{own, label}));
    header->replaceBackgroundImageView(nullptr);
    EXPECT_EQ(header->subviews(), (std::vector<ui::ViewPtr>{label}));
    EXPECT_EQ(header->backgroundImageView(), nullptr);
}

// ---- pull-to-refresh strip -------------------------------------------------------------------------

class PullStripTest : public DrawerViewsTest {
  public:
    // The arrow's running spin as "from>to", "" for none.
    std::string spin() const {
        // Null means that the arrow is not turning. An animation with another key path or
        // duration, or with one end missing, is reported as a text that matches no expected spin,
        // so the step fails readably and no missing value is read.
        const ui::LayerAnimation* a = strip->arrowImageView().layer().animationForKey("spinAnimation");
        if (!a) return "";
        if (a->keyPath != "transform.rotation" || a->duration != 0.15 || !a->fromValue || !a->toValue) {
            return "unexpected animation";
        }
        // The cast cuts the angles to whole numbers: pi reads as 3 and two pi as 6. So "3>0"
        // stands for a half turn back to zero, and "3>6" for a half turn onwards to the full
        // circle.
        return std::to_string(static_cast<int>(std::get<double>(*a->fromValue))) + ">" +
               std::to_string(static_cast<int>(std::get<double>(*a->toValue)));
    }
    // What the strip shows: message | error | arrow skin or hidden | spinner.
    std::string look() const {
        const ZSImageSkin& arrow = strip->arrowImageView();
        return strip->messageLabel().text() + " | " + strip->errorLabel().text() + " | " +
               (arrow.isHidden() ? std::string("hidden") : arrow.skinName().value_or("none")) + " | " +
               (strip->activityIndicator().isAnimating() ? "spinning" : "still");
    }

    std::shared_ptr<ZorvelSidebarPullToRefreshView> strip =
        ZorvelSidebarPullToRefreshView::make({0, 0, 320, 480}, "Pull down to update");
};

TEST_F(PullStripTest, SitsAboveTheContentWithItsMessageAreaAtTheBottom) {
    EXPECT_EQ(strip->frame(), (ui::Rect{0, -60, 320, 60}));
    EXPECT_EQ(strip->heightOfMessageArea(), 50);
    EXPECT_EQ(strip->alignment()->frame(), (ui::Rect{0, 10, 320, 50}));
    EXPECT_EQ(strip->viewValue().get(), strip.get());
    EXPECT_EQ(strip->state(), ZSPullToRefreshStateNormal);
    EXPECT_EQ(look(), "Pull down to update |  | Sidebar-Pull-To-Refresh-Down-Arrow | still");
    EXPECT_EQ(spin(), "");
    EXPECT_EQ(strip->errorCode(), 1);
    EXPECT_EQ(strip->errorText(), "");
    EXPECT_TRUE(strip->lastUpdateDate());
    EXPECT_EQ(strip->arrowImageView().contentMode(), ui::ContentMode::ScaleAspectFit);
    EXPECT_TRUE(strip->autoresizingMask() & ui::FlexibleWidth);
}

// Each step from the state before: the look it shows and how the arrow
// turns on the way. Every spin runs out before the next step.
TEST_F(PullStripTest, EachTransitionShowsItsLookAndTurnsTheArrowTheRightWay) {
    const std::string down = "Sidebar-Pull-To-Refresh-Down-Arrow";
    const std::string up = "Sidebar-Pull-To-Refresh-Up-Arrow";
    struct Step {
        int state;  // -1: the error state with code 0
        std::string look;
        std::string spin;
    };
    // The steps depend on their order, for the expected spin follows from the state left as well
    // as from the one entered: 0 to 1 turns the arrow, while 7 to 1 at the end gives the same look
    // without a turn. The arrow is hidden while loading, and going into or out of that state has
    // no spin.
    const Step steps[] = {
        {1, "Release to update |  | " + up + " | still", "3>0"},
        {0, "Pull down to update |  | " + down + " | still", "3>6"},
        {1, "Release to update |  | " + up + " | still", "3>0"},
        {2, "Updating... |  | hidden | spinning", ""},
        {0, "Pull down to update |  | " + down + " | still", ""},
        {-1, " | Network Pull Error | Sidebar-Pull-To-Refresh-Error | still", ""},
        // Pulling again after an error: the error text stays, only the
        // arrow changes.
        {1, " | Network Pull Error | " + up + " | still", "3>0"},
        {2, "Updating... |  | hidden | spinning", ""},
        {-1, " | Network Pull Error | Sidebar-Pull-To-Refresh-Error | still", ""},
        {0, "Pull down to update |  | " + down + " | still", ""},
        // Not a state: kept, nothing else changes.
        {7, "Pull down to update |  | " + down + " | still", ""},
        {1, "Release to update |  | " + up + " | still", ""},
    };
    int from = 0;
    for (const Step& s : steps) {
        const std::string what = std::to_string(from) + " -> " + std::to_string(s.state);
        if (s.state < 0) {
            strip->setErrorStateWithCode(0);
        } else {
            strip->setState(s.state);
        }
        EXPECT_EQ(strip->state(), s.state < 0 ? 3 : s.state) << what;
        EXPECT_EQ(look(), s.look) << what;
        EXPECT_EQ(spin(), s.spin) << what;
        // 0.2 s outlasts the 0.15 s spin. A finished animation must leave the layer, or the next
        // step would read the old turn as its own.
        driver.advance(0.2);
        EXPECT_EQ(spin(), "") << what << ": the spin is not kept";
        from = strip->state();
    }
}

TEST_F(PullStripTest, TheErrorTextDependsOnTheCodeAndClearsTheLastUpdateLine) {
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{0, "Network Pull Error"}, Case{1, "Pull Error"}, Case{-1004, "Pull Error"}}) {
        strip->setState(ZSPullToRefreshStateNormal);
        strip->lastUpdateTimeLabel().setText("earlier");
        strip->setErrorStateWithCode(c.code);
        EXPECT_EQ(strip->errorCode(), c.code);
        EXPECT_EQ(strip->errorText(), c.text) << c.code;
        EXPECT_EQ(look(), std::string(" | ") + c.text + " | Sidebar-Pull-To-Refresh-Error | still") << c.code;
        EXPECT_EQ(strip->lastUpdateTimeLabel().text(), "") << c.code;
    }
}

// One event per entry into loading, also when it is entered twice in a
// row; no other state logs.
TEST_F(PullStripTest, EachEntryIntoLoadingLogsOneEvent) {
    const std::string event = "sidebar_pull_to_refresh pull refresh";
    for (int state : {1, 0, 3, 7}) strip->setState(state);
    EXPECT_EQ(tracker->take(), Lines{});
    strip->setState(ZSPullToRefreshStatePulling);
    strip->setState(ZSPullToRefreshStateLoading);
    EXPECT_EQ(tracker->take(), Lines{event});
    // Entering loading while already loading counts as a new refresh; a shortcut that skips an
    // unchanged state would lose this event. As take() empties the record, the line found here
    // cannot be left over from the first entry.
    strip->setState(ZSPullToRefreshStateLoading);
    EXPECT_EQ(tracker->take(), Lines{event});
    strip->setState(ZSPullToRefreshStateNormal);
    EXPECT_EQ(tracker->take(), Lines{});
}

// ---- alerts whose buttons carry their actions ----------------------------------------------------------

class BlockAlertTest : public DrawerViewsTest {
  public:
    BlockButtonItem item(const std::string& label) {
        // The label is captured by value, since the action runs after this call has returned. The
        // fixture is captured by pointer and has to outlive the alert, which holds as long as the
        // alerts are locals of a test.
        return BlockButtonItem(label, [this, label] { ran.push_back(label); });
    }
    bool tapButton(ui::AlertView& alert, int index) {
        alert.show();
        driver.advance(1);
        // There may be no button at that index, and the tap reports what it landed on; comparing
        // the two makes the helper return false when something else takes the tap. The second
        // before the tap and the one after it give showing and closing time to finish.
        ui::Button* button = alert.buttonForIndex(index);
        if (!button || driver.tap(*button) != button) return false;
        driver.advance(1);
        return true;
    }
    Lines ran;
};

TEST_F(BlockAlertTest, TheCancelItemComesFirstAndATapRunsOnlyItsItem) {
    struct Case {
        bool withCancel;
        Lines titles;
    };
    for (const Case& c : {Case{true, {"C", "A", "B", "D"}}, Case{false, {"A", "B", "D"}}}) {
        for (int index = 0; index < static_cast<int>(c.titles.size()); ++index) {
            const std::string what =
                std::string(c.withCancel ? "cancel" : "no cancel") + " index " + std::to_string(index);
            auto alert = BlockAlertView::initWithTitle("Leave?", "msg",
                                                       c.withCancel ? std::optional(item("C")) : std::nullopt,
                                                       {item("A"), item("B")});
            // Added after building: the next index.
            EXPECT_EQ(alert->addButtonItem(item("D")), static_cast<int>(c.titles.size()) - 1) << what;
            Lines titles;
            for (int i = 0; i < alert->numberOfButtons(); ++i) titles.push_back(alert->buttonTitleAtIndex(i));
            EXPECT_EQ(titles, c.titles) << what;
            // Without a cancel item the index is -1 and "A" sits at 0, so index 0 on its own does
            // not mean cancel.
            EXPECT_EQ(alert->cancelButtonIndex(), c.withCancel ? 0 : -1) << what;
            ASSERT_TRUE(tapButton(*alert, index)) << what;
            EXPECT_EQ(ran, Lines{c.titles[static_cast<std::size_t>(index)]}) << what;
            ran.clear();
        }
    }
}

// What the actions hold lives until the alert is answered, and no longer,
// although the alert itself is still held; an item without an action only
// closes the alert.
TEST_F(BlockAlertTest, TheItemsAndWhatTheirActionsHoldGoOnceAnswered) {
    for (int index : {0, 1, 2}) {
        // Once held is reset, the action's copy of the pointer is the last owner, so the weak
        // pointer expires just when the alert lets its items go. Indexes 0 and 2 show that this
        // also happens when a button other than "OK" is tapped.
        auto held = std::make_shared<int>(index);
        std::weak_ptr<int> watch = held;
        auto alert =
            BlockAlertView::initWithTitle("Delete?", "", BlockButtonItem::itemWithLabel("Cancel"),
                                          {BlockButtonItem("OK", [held, this] { ran.push_back("OK"); })});
        alert->addButtonItem(BlockButtonItem::item());
        held.reset();
        EXPECT_FALSE(watch.expired()) << index << ": the alert keeps its items while unanswered";
        ASSERT_TRUE(tapButton(*alert, index)) << index;
        EXPECT_TRUE(watch.expired()) << index;
        EXPECT_TRUE(alert->buttonItems().empty()) << index;
        EXPECT_EQ(ran, index == 1 ? Lines{"OK"} : Lines{}) << index;
        EXPECT_FALSE(alert->isVisible()) << index;
        ran.clear();
    }
}

}  // namespace
}  // namespace pellam::sidebar::test
