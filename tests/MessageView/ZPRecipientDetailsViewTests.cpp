// The message screen's recipient rows on the ui model, measured by the fixed
// fake: a title is half its point size a character ("From:" 33 points at 13
// on a phone, "To:" and "Cc:" 20), and lozenges are given their widths.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/ZPRecipientDetailsView.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

using LozengePtr = ZPRecipientDetailsView::LozengePtr;

class RecipientDetailsTest : public ::testing::Test {
  protected:
    RecipientDetailsTest() : savedIdiom_(ui::Device::currentDevice().userInterfaceIdiom()) {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    }
    ~RecipientDetailsTest() override { ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_); }

    static LozengePtr lozenge(int tag, double width) {
        auto l = std::make_shared<ZPMessageComposeLozengeView>(ui::Rect{0, 0, 0, 26}, "a@pellam.test",
                                                               std::nullopt, nullptr);
        l->setFrame({0, 0, width, 26});
        l->setTag(tag);
        return l;
    }

    // A view of that width holding lozenges of those widths per group,
    // laid out.
    static std::shared_ptr<ZPRecipientDetailsView> rows(double width, const std::vector<double>& from,
                                                        const std::vector<double>& to,
                                                        const std::vector<double>& cc) {
        auto view = std::make_shared<ZPRecipientDetailsView>(ui::Rect{0, 100, width, 50});
        for (double w : from) view->addLozenge(lozenge(kZPRecipientLozengeTagFrom, w));
        for (double w : to) view->addLozenge(lozenge(kZPRecipientLozengeTagTo, w));
        for (double w : cc) view->addLozenge(lozenge(kZPRecipientLozengeTagCc, w));
        view->layoutSubviews();
        return view;
    }

    static std::vector<ui::Rect> frames(const std::vector<LozengePtr>& lozenges) {
        std::vector<ui::Rect> out;
        for (const auto& l : lozenges) out.push_back(l->frame());
        return out;
    }

    test::TempHome home_;
    ui::TestDriver driver_;
    std::optional<ui::UserInterfaceIdiom> savedIdiom_;
};

// On a 320-point phone: titles at x 8, lozenges from 4 past the title, the
// margin at 300.
TEST_F(RecipientDetailsTest, HeightsAndPlacesOnAPhone) {
    struct Case {
        const char* what;
        std::vector<double> from, to, cc;
        double height;
        std::vector<ui::Rect> toFrames;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}, 7, {}},
        {"one To row", {}, {100, 100}, {}, 42, {{32, 21, 100, 26}, {136, 21, 100, 26}}},
        {"a To row wraps",
         {},
         {100, 100, 100},
         {},
         72,
         {{32, 21, 100, 26}, {136, 21, 100, 26}, {32, 51, 100, 26}}},
        {"two wraps",
         {},
         {200, 200, 200},
         {},
         102,
         {{32, 21, 200, 26}, {32, 51, 200, 26}, {32, 81, 200, 26}}},
        // Exactly to the margin still fits.
        {"ends at the margin", {}, {100, 164}, {}, 42, {{32, 21, 100, 26}, {136, 21, 164, 26}}},
        // Wider than any row: it starts a row of its own below an empty one.
        {"oversized first", {}, {290, 50}, {}, 102, {{32, 51, 290, 26}, {32, 81, 50, 26}}},
        {"from, to and cc", {80}, {100}, {100}, 84, {{45, 28, 100, 26}}},
        {"from only", {80}, {}, {}, 14, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = rows(320, c.from, c.to, c.cc);
        EXPECT_EQ(view->frame(), (ui::Rect{0, 100, 320, c.height}));
        EXPECT_EQ(frames(view->toLozenges()), c.toFrames);
        EXPECT_EQ(view->fromLabel().isHidden(), c.from.empty());
        EXPECT_EQ(view->toLabel().isHidden(), c.to.empty());
        EXPECT_EQ(view->ccLabel().isHidden(), c.cc.empty());
    }
}

// The groups line up behind titles of one width, the widest that shows; the
// sender's row sits 6 points above the view's top edge.
TEST_F(RecipientDetailsTest, GroupsShareOneColumnAndTheSenderRowRisesAboveTheTop) {
    struct Case {
        const char* what;
        std::optional<ui::UserInterfaceIdiom> idiom;
        double width;
        ui::Rect fromLabel, toLabel, ccLabel;
        double column;
        ui::Font font;
    };
    const Case cases[] = {
        {"phone",
         ui::UserInterfaceIdiom::Phone,
         320,
         {8, -14, 33, 40},
         {8, 21, 33, 40},
         {8, 56, 33, 40},
         45,
         ui::Font{"HelveticaNeue", 13}},
        {"no idiom",
         std::nullopt,
         320,
         {8, -14, 33, 40},
         {8, 21, 33, 40},
         {8, 56, 33, 40},
         45,
         ui::Font{"HelveticaNeue", 13}},
        {"tablet",
         ui::UserInterfaceIdiom::Pad,
         700,
         {22, -12, 35, 40},
         {22, 23, 35, 40},
         {22, 58, 35, 40},
         61,
         ui::Font{"HelveticaNeue", 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        auto view = rows(c.width, {80}, {100}, {100});
        EXPECT_EQ(view->frame().size.height, 84);
        EXPECT_EQ(view->fromLabel().frame(), c.fromLabel);
        EXPECT_EQ(view->toLabel().frame(), c.toLabel);
        EXPECT_EQ(view->ccLabel().frame(), c.ccLabel);
        EXPECT_EQ(view->fromLabel().font(), c.font);
        EXPECT_EQ(view->fromLabel().textAlignment(), ui::TextAlignment::Right);
        EXPECT_EQ(view->fromLabel().text(), "From:");
        EXPECT_EQ(view->ccLabel().text(), "Cc:");
        EXPECT_EQ(view->fromLozenges()[0]->frame(), (ui::Rect{c.column, -6, 80, 26}));
        EXPECT_EQ(view->toLozenges()[0]->frame().origin.x, c.column);
        EXPECT_EQ(view->ccLozenges()[0]->frame().origin.x, c.column);
        EXPECT_FALSE(view->clipsToBounds());
    }
}

// Wherever the row breaks, a lozenge that fits a row ends at or before the
// margin, and it goes to a new row only when it would not: rows of lozenges
// as wide as the message screen makes them (up to 197 points), at a phone's
// and a tablet's width.
TEST_F(RecipientDetailsTest, NoLozengeThatFitsARowEndsPastTheMargin) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        double width;
        double margin;
    };
    const Case cases[] = {
        {ui::UserInterfaceIdiom::Phone, 320, 20},
        {ui::UserInterfaceIdiom::Phone, 480, 20},
        {ui::UserInterfaceIdiom::Pad, 688, 40},
    };
    // Near the edge: the old test, which left out the title's x and the
    // gaps, kept a 70-point third lozenge on the first phone row (ending at
    // 310).
    std::vector<std::vector<double>> groups = {{100, 100, 70}, {100, 100, 60}, {120, 120, 50, 50}};
    unsigned seed = 7;
    for (int g = 0; g < 30; ++g) {
        std::vector<double> widths;
        for (int i = 0; i < 12; ++i) {
            seed = seed * 1103515245u + 12345u;
            widths.push_back(40 + static_cast<double>((seed >> 8) % 158));
        }
        groups.push_back(widths);
    }
    for (const auto& c : cases) {
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        for (const auto& widths : groups) {
            SCOPED_TRACE(::testing::Message() << c.width << " wide, first lozenge " << widths[0]);
            auto view = rows(c.width, {}, widths, widths);
            const double limit = c.width - c.margin;
            const double start = view->toLabel().frame().maxX() + 4;
            int wraps = 0;
            for (const auto* group : {&view->toLozenges(), &view->ccLozenges()}) {
                std::optional<ui::Rect> previous;
                for (const auto& l : *group) {
                    const ui::Rect f = l->frame();
                    EXPECT_LE(f.maxX(), limit);
                    if (previous && f.minY() == previous->minY()) {
                        EXPECT_EQ(f.minX(), previous->maxX() + 4);
                    } else if (previous) {
                        EXPECT_EQ(f.minY(), previous->minY() + 30);
                        EXPECT_EQ(f.minX(), start);
                        EXPECT_GT(previous->maxX() + 4 + f.width(), limit) << "wrapped though it fit";
                        ++wraps;
                    }
                    previous = f;
                }
            }
            // 7 at the top, 35 for each group's first row and 30 a wrap.
            EXPECT_EQ(view->frame().size.height, 7 + 35 + 35 + 30 * wraps);
        }
    }
}

TEST_F(RecipientDetailsTest, OtherTagsAreShownWhereTheyAreAndLeftAlone) {
    auto view = rows(320, {80}, {100}, {100});
    auto stray = lozenge(0, 50);
    stray->setFrame({3, 4, 50, 26});
    view->addLozenge(stray);
    view->layoutSubviews();
    EXPECT_EQ(stray->superview(), view.get());
    EXPECT_EQ(stray->frame(), (ui::Rect{3, 4, 50, 26}));
    EXPECT_EQ(view->frame().size.height, 84);

    const auto to = view->toLozenges()[0];
    view->removeAllLozenges();
    EXPECT_TRUE(view->ccLabel().isHidden());
    EXPECT_TRUE(view->fromLozenges().empty());
    EXPECT_TRUE(view->toLozenges().empty());
    EXPECT_TRUE(view->ccLozenges().empty());
    EXPECT_EQ(to->superview(), nullptr);
    EXPECT_EQ(stray->superview(), view.get());

    // The next message's lozenges start from nothing.
    view->addLozenge(lozenge(kZPRecipientLozengeTagTo, 100));
    view->layoutSubviews();
    EXPECT_EQ(view->frame().size.height, 42);
    EXPECT_TRUE(view->fromLabel().isHidden());
    EXPECT_EQ(view->toLabel().frame(), (ui::Rect{8, 14, 20, 40}));
}

// Laid out by the frame passes as a subview of a screen, the view settles:
// its new height does not keep asking for more layout.
TEST_F(RecipientDetailsTest, SettlesInTheFramePasses) {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 568});
    auto view = std::make_shared<ZPRecipientDetailsView>(ui::Rect{0, 60, 320, 10});
    root->addSubview(view);
    for (double w : {100.0, 100.0, 100.0}) view->addLozenge(lozenge(kZPRecipientLozengeTagTo, w));
    view->setNeedsLayout();
    driver_.drain();
    EXPECT_EQ(view->frame(), (ui::Rect{0, 60, 320, 72}));
    EXPECT_FALSE(ui::View::hasPendingLayout());
}

}  // namespace
}  // namespace pellam::messageview
