/*
 * Checks the arithmetic of rectangles and affine transforms on cases small enough to work out by
 * hand. Results made of whole numbers or simple fractions are compared exactly, while those that
 * pass through a rotation get a small tolerance. The transform tests fix the order in which
 * combined steps apply, what inverting does, and how a rectangle is mapped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "UiTestSupport.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

using namespace pellam::ui;

namespace {

constexpr double kPi = std::numbers::pi;

void expectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

TEST(Rect, ContainsIsHalfOpenSoNeighboursNeverShareAPoint) {
    const Rect left{0, 0, 10, 10};
    const Rect right{10, 0, 10, 10};
    struct Case {
        Point p;
        bool inLeft, inRight;
    } cases[] = {
        {{0, 0}, true, false},   {{9.999, 5}, true, false}, {{10, 5}, false, true},
        {{20, 5}, false, false}, {{5, 10}, false, false},   {{-0.001, 5}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(left.contains(c.p), c.inLeft);
        EXPECT_EQ(right.contains(c.p), c.inRight);
    }
    // A rectangle written with a negative size covers the same area.
    EXPECT_TRUE((Rect{10, 10, -10, -10}).contains({5, 5}));
}

TEST(Rect, IntersectionUnionAndInsets) {
    const Rect a{0, 0, 10, 10};
    EXPECT_EQ(a.intersection({5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
    EXPECT_TRUE(a.intersection({20, 20, 1, 1}).isNull());
    // Touching edges share an empty rectangle, not nothing.
    EXPECT_EQ(a.intersection({10, 0, 5, 5}), (Rect{10, 0, 0, 5}));
    // Spans x from 0 to 21 and y from -5 to 10, hence 21x15.
    EXPECT_EQ(a.unionWith({20, -5, 1, 1}), (Rect{0, -5, 21, 15}));
    EXPECT_EQ(a.unionWith(Rect::null()), a);
    // The insets run top, left, bottom, right: the width is 10 - 2 - 4 = 4 and the height 10 - 1 -
    // 3 = 6.
    EXPECT_EQ(a.insetBy(EdgeInsets{1, 2, 3, 4}), (Rect{2, 1, 4, 6}));
    EXPECT_EQ(a.insetBy(-1, -1), (Rect{-1, -1, 12, 12}));
    // Six off either side would leave a width of -2, which gives the null rectangle, not a
    // negative size.
    EXPECT_TRUE(a.insetBy(6, 0).isNull());
    // Rounds outwards: x from 0.5 to 1.5 becomes 0 to 2, and y from 0.25 to 1.25 does the same.
    EXPECT_EQ((Rect{0.5, 0.25, 1, 1}).integral(), (Rect{0, 0, 2, 2}));
    EXPECT_EQ((Rect{1, 2, 3, 4}).offsetBy(-1, 1), (Rect{0, 3, 3, 4}));
}

TEST(AffineTransform, BuildersApplyBeforeTheTransformTheyStartFrom) {
    const auto scale = AffineTransform::makeScale(2, 3);
    // Translate, then scale: the translation is scaled too.
    EXPECT_EQ(scale.translated(1, 1).apply(Point{0, 0}), (Point{2, 3}));
    // Scale, then translate: it is not.
    EXPECT_EQ(scale.concat(AffineTransform::makeTranslation(1, 1)).apply(Point{0, 0}), (Point{1, 1}));
    // The cosine of a quarter turn is not exactly zero in doubles, so the result is compared with
    // a tolerance.
    const Point turned = AffineTransform::makeRotation(kPi / 2).apply(Point{1, 0});
    EXPECT_NEAR(turned.x, 0, 1e-12);
    EXPECT_NEAR(turned.y, 1, 1e-12);  // clockwise on a screen whose y grows down
}

TEST(AffineTransform, InvertUndoesAndASingularTransformStaysAsItIs) {
    const auto t = AffineTransform::makeRotation(0.3).scaled(2, 0.5).translated(7, -3);
    const Point p{3, 4};
    const Point back = t.inverted().apply(t.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    // A scale of 0 puts every x on 0, so no transform can bring the points back, and inverted()
    // hands back the transform it was given.
    const auto flat = AffineTransform::makeScale(0, 1);
    EXPECT_FALSE(flat.isInvertible());
    EXPECT_EQ(flat.inverted(), flat);
}

TEST(AffineTransform, RectsMapToTheBoundingBoxOfTheirCorners) {
    // The corners lie √2 from the centre and an eighth of a turn brings them onto the axes, so the
    // box reaches √2 each way and measures 2√2 across.
    expectNear(AffineTransform::makeRotation(kPi / 4).apply(Rect{-1, -1, 2, 2}),
               Rect{-std::sqrt(2.0), -std::sqrt(2.0), 2 * std::sqrt(2.0), 2 * std::sqrt(2.0)});
    // The x range 1 to 3 becomes -3 to -1. The smaller end is the origin, so the width stays 2 and
    // does not turn negative.
    EXPECT_EQ(AffineTransform::makeScale(-1, 1).apply(Rect{1, 0, 2, 1}), (Rect{-3, 0, 2, 1}));
}

}  // namespace
