/*
 * Checks the arithmetic that ties a view's frame, bounds, centre and transform together, then how
 * a superview's resize spreads to its subviews and how points and rects pass between views. The
 * frame follows from the other three, so setting it means solving backwards for centre and bounds.
 * Conversions take in the bounds origins and transforms on the way from one view to the other.
 * Results that pass through a rotation or a division into thirds are compared with a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "UiTestSupport.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

constexpr double kPi = std::numbers::pi;

TEST(ViewGeometry, FrameBoundsAndCentreStayConsistent) {
    struct Case {
        const char* name;
        Rect frame;                 // set first
        AffineTransform transform;  // then this
        Rect setFrameAfter;         // then this frame, when not null
        Rect expectFrame;
        // Leaves out a transform's translation: a 20 x 20 frame at (0, 0) set under a shift of 5
        // has its middle at (10, 10), so the centre is (5, 10).
        Point expectCenter;
        // In the view's own units, before the transform: a 100 x 100 frame set under a scale of 2
        // by 4 needs bounds of 100 / 2 by 100 / 4, so 50 x 25.
        Size expectBoundsSize;
    } cases[] = {
        {"plain", {10, 20, 100, 50}, {}, Rect::null(), {10, 20, 100, 50}, {60, 45}, {100, 50}},
        {"negative origin, fractional",
         {-6.5, -0.25, 3.5, 2},
         {},
         Rect::null(),
         {-6.5, -0.25, 3.5, 2},
         {-4.75, 0.75},
         {3.5, 2}},
        {"scale grows about the centre",
         {0, 0, 100, 50},
         AffineTransform::makeScale(2, 2),
         Rect::null(),
         {-50, -25, 200, 100},
         {50, 25},
         {100, 50}},
        {"quarter turn swaps the frame's sides",
         {0, 0, 100, 50},
         AffineTransform::makeRotation(kPi / 2),
         Rect::null(),
         {25, -25, 50, 100},
         {50, 25},
         {100, 50}},
        {"translation moves the frame, not the centre",
         {0, 0, 10, 10},
         AffineTransform::makeTranslation(5, -5),
         Rect::null(),
         {5, -5, 10, 10},
         {5, 5},
         {10, 10}},
        {"frame set under a scale sizes the bounds through it",
         {0, 0, 10, 10},
         AffineTransform::makeScale(2, 4),
         {0, 0, 100, 100},
         {0, 0, 100, 100},
         {50, 50},
         {50, 25}},
        {"frame set under a translation keeps it",
         {0, 0, 10, 10},
         AffineTransform::makeTranslation(5, 0),
         {0, 0, 20, 20},
         {0, 0, 20, 20},
         {5, 10},
         {20, 20}},
        {"frame set under a quarter turn",
         {0, 0, 10, 10},
         AffineTransform::makeRotation(kPi / 2),
         {0, 0, 40, 20},
         {0, 0, 40, 20},
         {20, 10},
         {20, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = make(c.frame);
        v->setTransform(c.transform);
        // The transform has to be in place before this call, since the frame is taken back through
        // it. In the other order the transform would change the frame again.
        if (!c.setFrameAfter.isNull()) v->setFrame(c.setFrameAfter);
        // The frame is the box around the transformed bounds, laid about the centre. For the
        // quarter turn, 100 x 50 about (50, 25) becomes 50 x 100, so the origin is 50 - 25 = 25
        // and 25 - 50 = -25.
        expectRectNear(v->frame(), c.expectFrame);
        expectPointNear(v->center(), c.expectCenter);
        EXPECT_NEAR(v->bounds().size.width, c.expectBoundsSize.width, 1e-9);
        EXPECT_NEAR(v->bounds().size.height, c.expectBoundsSize.height, 1e-9);
        EXPECT_EQ(v->transform(), c.transform);
    }
}

TEST(ViewGeometry, BoundsOriginShiftsWhereSubviewsAppearButNotTheViewsOwnFrame) {
    auto root = make(Rect{0, 0, 320, 480});
    auto parent = make(Rect{0, 0, 100, 100});
    auto child = make(Rect{10, 10, 10, 10});
    root->addSubview(parent);
    parent->addSubview(child);
    parent->setBounds({0, 30, 100, 100});  // scrolled down by 30
    EXPECT_EQ(parent->frame(), (Rect{0, 0, 100, 100}));
    // Inside the parent's own coordinates the 30 does not count. It does once the conversion goes
    // on past the parent, giving 10 - 30 = -20 below.
    EXPECT_EQ(child->convertRectToView(child->bounds(), parent.get()), (Rect{10, 10, 10, 10}));
    // No view: the root's coordinates.
    EXPECT_EQ(child->convertRectToView(child->bounds(), nullptr), (Rect{10, -20, 10, 10}));
}

// On each axis the change goes to the flexible parts in proportion to their old sizes; a mask for
// one axis leaves the other alone. With nothing flexible the child stays put, as it does with a
// flexible right or bottom margin alone.
TEST(ViewGeometry, AutoresizingSharesTheChangeAmongTheFlexibleParts) {
    // The superview grows from 100 x 100 to 200 x 150 (+100, +50). The child
    // starts at x 10, width 20 (right margin 70), y 10, height 40 (bottom
    // margin 50).
    struct Case {
        const char* name;
        unsigned mask;
        Rect expect;
    } cases[] = {
        {"none", AutoresizingNone, {10, 10, 20, 40}},
        {"flexible width", FlexibleWidth, {10, 10, 120, 40}},
        {"flexible left margin", FlexibleLeftMargin, {110, 10, 20, 40}},
        {"flexible right margin", FlexibleRightMargin, {10, 10, 20, 40}},
        {"flexible height", FlexibleHeight, {10, 10, 20, 90}},
        {"flexible top margin", FlexibleTopMargin, {10, 60, 20, 40}},
        {"flexible bottom margin", FlexibleBottomMargin, {10, 10, 20, 40}},
        // Left 10 and width 20 share +100 as 10 : 20.
        {"left margin and width",
         FlexibleLeftMargin | FlexibleWidth,
         {10 + 100.0 / 3, 10, 20 + 200.0 / 3, 40}},
        // Left 10 and right 70 share it as 10 : 70.
        {"both margins", FlexibleLeftMargin | FlexibleRightMargin, {10 + 12.5, 10, 20, 40}},
        // Width 20 and right 70 share it as 20 : 70.
        {"width and right margin", FlexibleWidth | FlexibleRightMargin, {10, 10, 20 + 2000.0 / 90, 40}},
        // Everything flexible (63): each part grows with the whole.
        {"all", 63, {20, 15, 40, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = make(Rect{0, 0, 100, 100});
        auto child = make(Rect{10, 10, 20, 40});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 200, 150});
        // With mask 63 the horizontal parts 10, 20 and 70 take 10, 20 and 70 of the +100;
        // vertically 10, 40 and 50 take 5, 20 and 25 of the +50. That gives x 20, width 40, y 15,
        // height 60.
        expectRectNear(child->frame(), c.expect);
    }
}

TEST(ViewGeometry, AutoresizingReachesGrandchildrenAndCanBeTurnedOff) {
    auto root = make(Rect{0, 0, 100, 100});
    auto middle = make(Rect{0, 0, 100, 100});
    auto leaf = make(Rect{0, 0, 50, 100});
    middle->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    leaf->setAutoresizingMask(FlexibleWidth);
    root->addSubview(middle);
    middle->addSubview(leaf);
    // The middle view takes the whole +200, and its own resize in turn reaches the leaf, whose
    // right margin of 50 is fixed: 50 + 200 = 250.
    root->setBounds({0, 0, 300, 100});
    EXPECT_EQ(middle->frame(), (Rect{0, 0, 300, 100}));
    EXPECT_EQ(leaf->frame(), (Rect{0, 0, 250, 100}));

    root->setAutoresizesSubviews(false);
    root->setBounds({0, 0, 100, 100});
    EXPECT_EQ(middle->frame(), (Rect{0, 0, 300, 100}));
    // Moving without resizing leaves children alone.
    middle->setCenter({0, 0});
    EXPECT_EQ(leaf->frame(), (Rect{0, 0, 250, 100}));
}

TEST(ViewGeometry, ZeroSizedFlexiblePartsShareTheChangeEvenly) {
    auto parent = make(Rect{0, 0, 0, 0});
    auto child = make(Rect{0, 0, 0, 0});
    child->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin);
    parent->addSubview(child);
    parent->setFrame({0, 0, 90, 0});
    // The three old sizes are 0, so shares by proportion would be 0 / 0. The 90 is split evenly
    // instead: left margin 30, width 30, right margin 30.
    EXPECT_EQ(child->frame(), (Rect{30, 0, 30, 0}));
}

TEST(ConvertRect, AcrossNestedAndTransformedViews) {
    auto root = make(Rect{0, 0, 320, 568});
    auto a = make(Rect{10, 20, 100, 100});
    auto b = make(Rect{5, 5, 50, 50});
    auto c = make(Rect{100, 200, 40, 20});
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);

    // b's origin is (10 + 5, 20 + 5) = (15, 25) in the root and c's is (100, 200), so the
    // difference is (-85, -175).
    EXPECT_EQ(b->convertRectToView({0, 0, 10, 10}, c.get()), (Rect{-85, -175, 10, 10}));
    EXPECT_EQ(c->convertRectFromView({0, 0, 10, 10}, b.get()), (Rect{-85, -175, 10, 10}));
    EXPECT_EQ(b->convertPointToView({1, 1}, nullptr), (Point{16, 26}));

    // a doubles about its centre (60, 70): b's origin (5, 5) in a lands at
    // 60 + 2 * (5 - 50) = -30, 70 + 2 * (5 - 50) = -20.
    a->setTransform(AffineTransform::makeScale(2, 2));
    expectRectNear(b->convertRectToView(b->bounds(), root.get()), Rect{-30, -20, 100, 100});
    expectPointNear(root->convertPointToView({-30, -20}, b.get()), Point{0, 0});

    // A quarter turn of c about its centre (120, 210): c's top-left corner
    // (0, 0) is (-20, -10) from the centre and turns to (10, -20).
    c->setTransform(AffineTransform::makeRotation(kPi / 2));
    expectPointNear(c->convertPointToView({0, 0}, root.get()), Point{130, 190});
    // Round trip through both transforms.
    const Point there = b->convertPointToView({3, 7}, c.get());
    // Going back undoes c's turn first and a's scale after it, so an inverse applied in the wrong
    // place shows up here.
    expectPointNear(c->convertPointToView(there, b.get()), Point{3, 7});
    // A rect through a turn becomes the box around its corners.
    expectRectNear(c->convertRectToView(c->bounds(), root.get()), Rect{110, 190, 20, 40});
}

TEST(ConvertRect, ViewsOfDifferentTreesMeetInTheirRootsSpace) {
    auto first = make(Rect{0, 0, 100, 100});
    auto second = make(Rect{200, 0, 100, 100});
    auto inFirst = make(Rect{10, 10, 10, 10});
    first->addSubview(inFirst);
    // The point is at (10, 10) in the first tree. The second root's frame counts as its place in
    // the shared space, so its x of 200 is taken off: 10 - 200 = -190.
    EXPECT_EQ(inFirst->convertPointToView({0, 0}, second.get()), (Point{-190, 10}));
}

TEST(SizeToFit, KeepsTheOriginAndTakesTheSizeThatFits) {
    struct Fitting : View {
        using View::View;
        Size sizeThatFits(Size) const override { return {42, 17}; }
    };
    auto v = make<Fitting>(Rect{5, 6, 100, 100});
    v->sizeToFit();
    EXPECT_EQ(v->frame(), (Rect{5, 6, 42, 17}));
    auto plain = make(Rect{1, 2, 3, 4});
    plain->sizeToFit();
    // A plain view answers with the size it has, so fitting changes nothing.
    EXPECT_EQ(plain->frame(), (Rect{1, 2, 3, 4}));
}

}  // namespace
