// Float layout of rows and columns with the pop-in of a new last view, and
// the shared bar buttons, items, stretchable images and layer decorations.
#include <gtest/gtest.h>

#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPUILayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::app {
namespace {

using ui::Rect;
using ViewList = std::vector<std::shared_ptr<ui::View>>;

// Lays out rows and columns of views and builds bar buttons, stretchable images and layer
// decorations, then checks the frames, images and actions that result. Views from box start at
// (-1, -1), an origin that shows afterwards whether floatLayoutViews moved them. The bar button
// tests share a fixture that replaces the current image source with one of known sizes, so caps
// and frames can be worked out by hand. That source and the text measurer are shared state, which
// the fixture resets after each test.
std::shared_ptr<ui::View> box(double w, double h, bool hidden = false, int tag = 0) {
    auto v = std::make_shared<ui::View>(Rect{-1, -1, w, h});
    v->setHidden(hidden);
    v->setTag(tag);
    return v;
}

TEST(ZPUILayout, FloatLayoutPlacesInOrderAndAnswersTheSizeNeeded) {
    struct Case {
        const char* what;
        ViewList views;
        // 0 lays the views out in a row, 1 in a column.
        int direction;
        double spacing;
        ui::Point padding;
        std::vector<ui::Point> origins;  // of the views in order; hidden and null ones are not moved
        ui::Size result;
    };
    // In the first row the x runs 5, 5 + 50 + 10 = 65, 125, and the width is 125 + 50 + 5 = 180.
    // Across the direction the largest view counts, 60 in the column. Spacing follows each visible
    // view that is not the last entry of the list, whether or not the last entry itself is shown:
    // two visible views and a hidden last one need 60 + 60 = 120, not 110. An empty list still
    // needs its padding on both sides.
    const Case cases[] = {
        {"three in a row",
         {box(50, 20), box(50, 20), box(50, 20)},
         0,
         10,
         {5, 5},
         {{5, 5}, {65, 5}, {125, 5}},
         {180, 30}},
        {"a column of mixed widths",
         {box(30, 10), box(60, 20), box(40, 5)},
         1,
         4,
         {2, 3},
         {{2, 3}, {2, 17}, {2, 41}},
         {2 + 2 + 60, 3 + 3 + 10 + 4 + 20 + 4 + 5}},
        {"a hidden middle view takes no room",
         {box(50, 20), box(50, 40, true), box(50, 20)},
         0,
         10,
         {0, 0},
         {{0, 0}, {-1, -1}, {60, 0}},
         {110, 20}},
        {"a hidden last view still leaves one spacing",
         {box(50, 20), box(50, 20), box(50, 20, true)},
         0,
         10,
         {0, 0},
         {{0, 0}, {60, 0}, {-1, -1}},
         {120, 20}},
        {"a null last entry too", {box(50, 20), nullptr}, 0, 10, {0, 0}, {{0, 0}, {-1, -1}}, {60, 20}},
        {"nothing at all", {}, 0, 10, {5, 7}, {}, {10, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This call also moves the views, so the origins can be checked only after it.
        EXPECT_EQ(ZPUILayout::floatLayoutViews(c.views, c.direction, c.spacing, c.padding), c.result);
        for (std::size_t i = 0; i < c.views.size(); ++i)
            if (c.views[i]) {
                EXPECT_EQ(c.views[i]->frame().origin, c.origins[i]) << i;
            }
    }
}

TEST(ZPUILayout, ATaggedViewPopsInOnlyAsTheLastEntryAndOnlyOnce) {
    ui::TestDriver driver;
    // Both views carry the pop-in tag, so their position in the list alone decides which one is
    // animated.
    auto first = box(10, 10, false, kZPUILayoutPopInTag);
    auto last = box(10, 10, false, kZPUILayoutPopInTag);
    ZPUILayout::floatLayoutViews({first, last}, 0, 0, {0, 0});
    EXPECT_EQ(first->layer().animationForKey(kZPUILayoutPopInAnimationKey), nullptr);
    // The view that did not pop keeps its tag.
    EXPECT_EQ(first->tag(), kZPUILayoutPopInTag);
    const auto* pop = last->layer().animationForKey(kZPUILayoutPopInAnimationKey);
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->keyPath, "transform");
    EXPECT_EQ(pop->duration, kZPUILayoutPopInDuration);
    // The view grows from a tenth of its size to its normal one.
    EXPECT_EQ(std::get<ui::AffineTransform>(*pop->fromValue), ui::AffineTransform::makeScale(0.1, 0.1));
    EXPECT_EQ(std::get<ui::AffineTransform>(*pop->toValue), ui::AffineTransform::identity());
    // The tag is changed as soon as the animation is added, not when it ends. The second layout
    // below finds the new tag and adds no animation.
    EXPECT_EQ(last->tag(), kZPUILayoutPoppedTag);

    // Half a second is enough for the animation to finish and be taken off the layer, so the next
    // check can tell a new animation from the old one.
    driver.advance(0.5);
    EXPECT_EQ(last->layer().animationForKey(kZPUILayoutPopInAnimationKey), nullptr) << "removed when done";
    ZPUILayout::floatLayoutViews({first, last}, 0, 0, {0, 0});
    EXPECT_EQ(last->layer().animationForKey(kZPUILayoutPopInAnimationKey), nullptr) << "only once";
}

TEST(ZPUIHelper, MovesAndResizesByTheFrame) {
    auto v = box(30, 40);
    // Moving keeps the size and resizing keeps the origin, so the three calls lead from 30 x 40 at
    // (7, 8) to 11 x 12 at (1, 2).
    ZPUIHelper::moveView(*v, {7, 8});
    EXPECT_EQ(v->frame(), (Rect{7, 8, 30, 40}));
    ZPUIHelper::resizeView(*v, {11, 12});
    EXPECT_EQ(v->frame(), (Rect{7, 8, 11, 12}));
    ZPUILayout::changeOriginTo({1, 2}, *v);
    EXPECT_EQ(v->frame(), (Rect{1, 2, 11, 12}));
}

// Images of a known size by name, so the caps and frames can be worked out.
class SizedImages : public ui::ImageSource {
  public:
    // Names other than the two listed give an image 3 wide, and each image is 30 high. The name is
    // carried along, which lets the tests tell which image a button or view was given.
    ui::ImagePtr imageNamed(const std::string& name) const override {
        const double width = name == "nine-wide" ? 9 : name == "ten-wide" ? 10 : 3;
        return std::make_shared<ui::Image>(ui::Image{name, {width, 30}, 1, {}, nullptr});
    }
};

class BarButtonTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::ImageSource::setCurrent(std::make_shared<SizedImages>()); }
    void TearDown() override {
        ui::ImageSource::setCurrent(nullptr);
        // Only one test sets a measurer, but clearing it here also covers a test that stops early
        // at a failed ASSERT.
        ui::TextMeasurer::setCurrent(nullptr);
    }
    // The counter's address serves as the target and the action holds a reference to it, so the
    // counter must outlive every button that may still be tapped.
    static ZPTargetAction counting(int& taps) {
        return {&taps, "tapped", [&taps] { ++taps; }};
    }
};

TEST_F(BarButtonTest, IconButtonsAreFortyFourSquareWithTheirImagesAndAction) {
    int taps = 0;
    const auto icon = ui::Image::imageNamed("icn-cancel");
    auto item = ZPGraphicManip::navBarButtonItemWithIcon(icon, counting(taps));
    auto* button = dynamic_cast<ui::Button*>(item->customView().get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->bounds(), (Rect{0, 0, 44, 44}));
    EXPECT_EQ(button->imageForState(ui::ControlStateNormal)->name, "icn-cancel");
    EXPECT_EQ(button->imageForState(ui::ControlStateHighlighted)->name, "icn-cancel");
    // Of the two events only the touch up inside is bound to the action, so the count goes up by
    // one.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ui::ControlEventTouchDown);
    EXPECT_EQ(taps, 1);

    auto back = ZPGraphicManip::backButtonItem(counting(taps));
    auto* backButton = dynamic_cast<ui::Button*>(back->customView().get());
    ASSERT_NE(backButton, nullptr);
    EXPECT_EQ(backButton->imageForState(ui::ControlStateNormal)->name, kZPBackArrowImageName);
    backButton->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps, 2);
    // Without a target and action the button does nothing when tapped.
    auto bare = ZPGraphicManip::backButtonItem();
    dynamic_cast<ui::Button&>(*bare->customView()).sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps, 2);

    auto plain = ZPGraphicManip::buttonWithIcon(ui::Image::imageNamed("a"), ui::Image::imageNamed("b"),
                                                counting(taps));
    EXPECT_EQ(plain->imageForState(ui::ControlStateNormal)->name, "a");
    // The second image of buttonWithIcon is for the disabled state, whereas the bar button above
    // shows its single icon both normally and highlighted.
    EXPECT_EQ(plain->imageForState(ui::ControlStateDisabled)->name, "b");
    plain->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps, 3);

    auto system = ZPGraphicManip::buttonItemWithSystemItem(ui::BarButtonSystemItem::Done, counting(taps));
    EXPECT_EQ(system->systemItem(), ui::BarButtonSystemItem::Done);
    // A system item is fired through the item itself, with no button to send an event to.
    system->sendAction();
    EXPECT_EQ(taps, 4);
}

TEST_F(BarButtonTest, TitleButtonsAreAsWideAsTheirTitleAndStyledAlike) {
    // The fixed measurer must be in place before the table is built, because the expected widths
    // are measured with it as well.
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    const ui::Font bold = ui::Font::boldSystemFontOfSize(13);
    struct Case {
        std::optional<std::string> title;
        double width;
    };
    // A title button is 20 wider than its bold title. Without a title the width is that of an icon
    // button, 44.
    const Case cases[] = {
        {std::nullopt, 44},
        {"Done", ui::TextMeasurer::current().widthOfLine("Done", bold) + 20},
        {"Send Feedback", ui::TextMeasurer::current().widthOfLine("Send Feedback", bold) + 20},
    };
    for (const auto& c : cases) {
        int taps = 0;
        auto item = ZPGraphicManip::navBarButtonItemWithTitle(c.title, counting(taps));
        auto* button = dynamic_cast<ui::Button*>(item->customView().get());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->frame(), (Rect{0, 0, c.width, 44})) << c.title.value_or("nil");
        // A missing title stays missing and does not become an empty text.
        EXPECT_EQ(button->titleForState(ui::ControlStateNormal), c.title);
        EXPECT_EQ(button->titleLabel().font(), bold);
        EXPECT_EQ(button->titleLabel().lineBreakMode(), ui::LineBreakMode::TruncatingTail);
        EXPECT_EQ(button->titleColorForState(ui::ControlStateNormal),
                  (ui::Color{103 / 255.0, 0, 138 / 255.0, 1}));
        EXPECT_EQ(button->titleColorForState(ui::ControlStateDisabled),
                  (ui::Color{183 / 255.0, 183 / 255.0, 190 / 255.0, 1}));
        EXPECT_EQ(button->contentEdgeInsets(), (ui::EdgeInsets{0, 7, 0, 0}));
        EXPECT_EQ(button->titleLabel().layer().shadowColor(), ui::Color::white());
        EXPECT_EQ(button->titleLabel().layer().shadowOffset(), (ui::Size{0, 2}));
        EXPECT_EQ(button->titleLabel().layer().shadowOpacity(), 1);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(taps, 1);
    }
}

TEST_F(BarButtonTest, TheCompoundItemHoldsBothButtonsOverItsBackgroundWithTheSeparatorOnTop) {
    auto left = ui::Button::buttonWithType(ui::ButtonType::Custom);
    auto right = ui::Button::buttonWithType(ui::ButtonType::Custom);
    auto item = ZPGraphicManip::compoundNavButtonItemWithLeftButton(left, right);
    ui::View& container = *item->customView();
    EXPECT_EQ(container.frame(), (Rect{0, 0, 88, 44}));
    // Subviews are drawn in order, so the list runs from the bottom up: background, left button,
    // right button, separator.
    ASSERT_EQ(container.subviews().size(), 4u);

    auto* background = dynamic_cast<ui::ImageView*>(container.subviews()[0].get());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->frame(), (Rect{0, 0, 88, 44}));
    EXPECT_EQ(background->image()->name, kZPCompoundButtonBackgroundImageName);
    EXPECT_EQ(background->image()->capInsets, (ui::EdgeInsets{0, 1, 0, 0}));
    EXPECT_EQ(container.subviews()[1].get(), left.get());
    EXPECT_EQ(left->frame(), (Rect{0, 0, 44, 44}));
    EXPECT_EQ(container.subviews()[2].get(), right.get());
    EXPECT_EQ(right->frame(), (Rect{44, 0, 44, 44}));

    ui::View* separator = container.viewWithTag(kZPCompoundButtonSeparatorTag);
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator, container.subviews()[3].get()) << "added last, on top";
    EXPECT_EQ(dynamic_cast<ui::ImageView&>(*separator).image()->name, kZPCompoundButtonSeparatorImageName);
    // The separator takes its width of 3 from its image and is stretched to the bar's 44. It
    // starts where the buttons meet, so it covers the first 3 points of the right one.
    EXPECT_EQ(separator->frame(), (Rect{44, 0, 3, 44}));
}

TEST_F(BarButtonTest, StretchableImagesKeepTheirCaps) {
    struct Case {
        const char* name;
        ui::EdgeInsets caps;
    };
    // The side caps are half the image width, rounded down: 9 gives 4 and leaves one column to
    // stretch, 10 gives 5, 3 gives 1. The top and bottom caps stay at 2 and 3 whatever the image.
    const Case cases[] = {{"nine-wide", {2, 4, 3, 4}}, {"ten-wide", {2, 5, 3, 5}}, {"three", {2, 1, 3, 1}}};
    for (const auto& c : cases) {
        const auto image = ZPGraphicManip::stretchableImageForCap(c.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->name, c.name);
        EXPECT_EQ(image->capInsets, c.caps) << c.name;
    }
    // Insets given by the caller are used as they are, with no regard to the image's size.
    const auto own = ZPGraphicManip::stretchableImageForInsets({1, 2, 3, 4}, "three");
    EXPECT_EQ(own->capInsets, (ui::EdgeInsets{1, 2, 3, 4}));
}

TEST_F(BarButtonTest, LayerDecorations) {
    ui::TestDriver driver;
    ui::View view(Rect{10, 20, 100, 50});
    // With a sublayer already there, the check of index 0 below shows that the gradient is put
    // beneath existing content and not just added.
    auto existing = std::make_shared<ui::Layer>();
    view.layer().addSublayer(existing);
    ZPGraphicManip::drawGradientOnView(view, ui::Color::white(), ui::Color::black());
    ASSERT_EQ(view.layer().sublayers().size(), 2u);
    auto* gradient = dynamic_cast<ui::GradientLayer*>(view.layer().sublayers()[0].get());
    ASSERT_NE(gradient, nullptr) << "the gradient goes to the bottom";
    // The gradient's frame is in the view's own coordinates, so it starts at (0, 0) and not at the
    // view's (10, 20).
    EXPECT_EQ(gradient->frame(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(gradient->colors(), (std::vector<ui::Color>{ui::Color::white(), ui::Color::black()}));

    ZPGraphicManip::drawRoundedCornerOnView(view, 6);
    EXPECT_EQ(view.layer().cornerRadius(), 6);
    // The corner radius comes with clipping, so the view's content is cut to the rounded shape as
    // well.
    EXPECT_TRUE(view.layer().masksToBounds());
    ZPGraphicManip::drawBorderOnView(view, 2, ui::Color::gray(0.5));
    EXPECT_EQ(view.layer().borderWidth(), 2);
    EXPECT_EQ(view.layer().borderColor(), ui::Color::gray(0.5));
    ZPGraphicManip::drawShadowOnView(view, {1, 3}, 4, ui::Color::black(), 0.6);
    EXPECT_EQ(view.layer().shadowOffset(), (ui::Size{1, 3}));
    EXPECT_EQ(view.layer().shadowRadius(), 4);
    EXPECT_EQ(view.layer().shadowColor(), ui::Color::black());
    EXPECT_EQ(view.layer().shadowOpacity(), 0.6);
}

}  // namespace
}  // namespace pellam::app
