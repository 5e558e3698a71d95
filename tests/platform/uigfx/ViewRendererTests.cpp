/*
 * Builds small view trees, renders them to a QImage and checks chosen pixels against colours
 * worked out by hand. Frames are in points of the parent, so a point is found in the image by
 * adding up the origins above it and multiplying by the scale. What nothing paints stays
 * transparent, which is why some roots have no background and alpha 0 serves as proof that nothing
 * was drawn. Tests that draw text first install a current TextMeasurer and clear it at the end.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uigfx/ViewRenderer.h"

using namespace pellam::ui;

namespace {

// T defaults to View, so make(Rect{...}) gives a plain view and other classes are named, as in
// make<Label>(...). The arguments are deduced, so a bare braced list will not do and the type Rect
// has to be written out.
template <typename T = View, typename... Args>
std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

// The child covers (15, 15) to (25, 25) in the root, and its parent ends at 20. Pixel 22 is
// therefore in the child but outside the parent, and pixel 17 is in both, which shows that
// clipping cuts the child rather than dropping it.
TEST(ViewRenderer, DrawsAChildOutsideItsParentUnlessTheParentClips) {
    auto root = make(Rect{0, 0, 40, 40});
    auto parent = make(Rect{0, 0, 20, 20});
    auto child = make(Rect{15, 15, 10, 10});
    root->addSubview(parent);
    parent->addSubview(child);
    child->setBackgroundColor(Color{1, 0, 0, 1});
    EXPECT_EQ(renderViewToQImage(*root, 1).pixelColor(22, 22), QColor(Qt::red));
    parent->setClipsToBounds(true);
    EXPECT_EQ(renderViewToQImage(*root, 1).pixelColor(22, 22).alpha(), 0);
    EXPECT_EQ(renderViewToQImage(*root, 1).pixelColor(17, 17), QColor(Qt::red));
}

TEST(ViewRenderer, RoundedMasksBordersAndHalfPointEdgesAtScaleTwo) {
    auto root = make(Rect{0, 0, 20, 20});
    root->setBackgroundColor(Color{0, 1, 0, 1});
    // At scale 2 the circle has its centre at pixel (20, 20) and a radius of 20. Pixel (1, 1) is
    // about 26 from the centre and is cut away; pixel (9, 9), the last one of the blue child, is
    // about 15 away and stays.
    root->layer().setCornerRadius(10);
    root->layer().setMasksToBounds(true);
    auto corner = make(Rect{0, 0, 5, 5});
    corner->setBackgroundColor(Color{0, 0, 1, 1});
    root->addSubview(corner);
    const QImage image = renderViewToQImage(*root, 2);
    EXPECT_EQ(image.size(), QSize(40, 40));
    // The child's corner is outside the parent's circle, its inner part in.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(9, 9), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::green));

    // A half-point edge at scale 2 lands on a pixel edge: pixels 1 and 2 are
    // covered whole, their neighbours not at all.
    auto plain = make(Rect{0, 0, 4, 4});
    plain->setBackgroundColor(Color{0, 1, 0, 1});
    auto sliver = make(Rect{0.5, 0, 1, 4});
    sliver->setBackgroundColor(Color{0, 0, 1, 1});
    plain->addSubview(sliver);
    const QImage sharp = renderViewToQImage(*plain, 2);
    EXPECT_EQ(sharp.pixelColor(0, 4), QColor(Qt::green));
    EXPECT_EQ(sharp.pixelColor(1, 4), QColor(Qt::blue));
    EXPECT_EQ(sharp.pixelColor(2, 4), QColor(Qt::blue));
    EXPECT_EQ(sharp.pixelColor(3, 4), QColor(Qt::green));

    auto boxed = make(Rect{0, 0, 20, 20});
    boxed->setBackgroundColor(Color::white());
    // The border lies inside the bounds: columns 0 and 1 are blue and the background starts at
    // column 2.
    boxed->layer().setBorderWidth(2);
    boxed->layer().setBorderColor(Color{0, 0, 1, 1});
    const QImage bordered = renderViewToQImage(*boxed, 1);
    EXPECT_EQ(bordered.pixelColor(0, 10), QColor(Qt::blue));
    EXPECT_EQ(bordered.pixelColor(1, 10), QColor(Qt::blue));
    EXPECT_EQ(bordered.pixelColor(2, 10), QColor(Qt::white));
}

TEST(ViewRenderer, DrawsImagesWithTheirContentModeAndLabelsText) {
    auto root = make(Rect{0, 0, 100, 40});
    root->setBackgroundColor(Color::white());
    QImage pixels(10, 10, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    auto icon = make<ImageView>(imageFromQImage(pixels, 1, "red"));
    icon->setFrame({0, 0, 40, 20});
    icon->setContentMode(ContentMode::Center);
    root->addSubview(icon);
    // The label needs a measurer both to place its text for drawing and to answer
    // textRectForBounds below.
    TextMeasurer::setCurrent(std::make_shared<QtTextMeasurer>());
    auto label = make<Label>(Rect{50, 0, 50, 40});
    label->setText("WW");
    label->setFont({"Helvetica-Bold", 20});
    root->addSubview(label);

    const QImage image = renderViewToQImage(*root, 1);
    // Centred 10 x 10 in 40 x 20: from (15, 5) to (25, 15).
    EXPECT_EQ(image.pixelColor(14, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(24, 14), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(25, 10), QColor(Qt::white));
    // Dark ink inside the label's text block, none right of it.
    const Rect text = label->textRectForBounds(label->bounds()).offsetBy(50, 0);
    // The text block was shifted by 50 because the label reports it in its own coordinates, while
    // the pixels are counted from the root.
    int ink = 0;
    int stray = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 50; x < 100; ++x) {
            // Pale pixels at the edges of letters do not count as ink. A dark one is judged by its
            // centre, against the text block grown by a point on each side, so a letter's edge
            // just over the line is not called stray.
            if (image.pixelColor(x, y).lightness() >= 128) continue;
            (text.insetBy(-1, -1).contains(Point{x + 0.5, y + 0.5}) ? ink : stray)++;
        }
    }
    // Without this a label that drew nothing would pass, having no stray ink either.
    EXPECT_GT(ink, 40);
    EXPECT_EQ(stray, 0);
    // The current measurer is shared state that would otherwise reach later tests.
    TextMeasurer::setCurrent(nullptr);
}

TEST(ViewRenderer, PatternColoursTileTheirImageFromTheViewsOrigin) {
    // Two points wide at scale 2: red then blue, a point each.
    QImage tile(4, 2, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 2; ++y) tile.setPixelColor(x, y, x < 2 ? QColor(Qt::red) : QColor(Qt::blue));
    }
    auto root = make(Rect{0, 0, 10, 4});
    auto swipe = make(Rect{3, 0, 6, 4});
    swipe->setBackgroundColor(Color::colorWithPatternImage(imageFromQImage(tile, 2, "swipe-bg")));
    root->addSubview(swipe);
    const QImage image = renderViewToQImage(*root, 1);
    // The view starts at x 3, an odd number, so the origin matters: counted from the view, pixel 3
    // is red, but counted from the root it would be blue. Row 2 is reached only by repeating the
    // one-point-high tile downwards.
    for (int x = 3; x < 9; ++x) {
        EXPECT_EQ(image.pixelColor(x, 2), (x - 3) % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue)) << x;
    }
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

TEST(ViewRenderer, TextIsDrawnAsWideAsItWasMeasured) {
    // Small sizes at scale 1 are where a face's pixel-grid advances would
    // widen drawn text past what layout measured.
    TextMeasurer::setCurrent(std::make_shared<QtTextMeasurer>());
    for (const Font& font :
         {Font{"HelveticaNeue-Bold", 17}, Font{"Helvetica", 9}, Font{"HelveticaNeue", 10}}) {
        for (int scale : {1, 2}) {
            auto label = make<Label>(Rect{0, 0, 300, 30});
            // Twenty letters add up any error in a single advance. At Helvetica 9 an x is 4.5
            // points wide, so advances rounded to 5 would draw 100 points where 90 were measured,
            // far beyond the one point allowed.
            label->setText("xxxxxxxxxxxxxxxxxxxx");
            label->setFont(font);
            const double measured = TextMeasurer::current().widthOfLine(label->text(), font);
            const QImage image = renderViewToQImage(*label, scale);
            // If nothing is drawn this stays at -1, the drawn width comes out as 0 and the check
            // fails.
            int rightmost = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // The label has no background, so alpha alone marks the ink; the threshold
                    // leaves out the faint fringe of the last letter.
                    if (image.pixelColor(x, y).alpha() > 64) rightmost = std::max(rightmost, x);
                }
            }
            // Adding 1 gives the right edge of the last inked pixel, and dividing by the scale
            // turns it into points.
            EXPECT_NEAR(static_cast<double>(rightmost + 1) / scale, measured, 1.0)
                << font.name << " " << font.pointSize << " at scale " << scale;
        }
    }
    TextMeasurer::setCurrent(nullptr);
}

TEST(ViewRenderer, AMaskLayerShowsTheLayerOnlyWhereTheMaskIsOpaque) {
    auto root = make(Rect{0, 0, 20, 20});
    auto card = make(Rect{5, 5, 10, 10});
    card->setBackgroundColor(Color{1, 0, 0, 1});
    auto mask = std::make_shared<Layer>();
    // The mask's frame is in the card's own coordinates, so it keeps the upper half, from y 5 to
    // 10 in the root. At scale 2 pixel (20, 14) is at y 7, inside it, and (20, 24) is at y 12, in
    // the card but below the mask. The mask's black is not painted: the card stays red.
    mask->setFrame({0, 0, 10, 5});
    mask->setBackgroundColor(Color::black());
    card->layer().setMask(mask);
    root->addSubview(card);
    const QImage image = renderViewToQImage(*root, 2);
    EXPECT_EQ(image.pixelColor(20, 14), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 24).alpha(), 0);
    EXPECT_EQ(image.pixelColor(4, 4).alpha(), 0);
}

TEST(ViewRenderer, ControlsShowTheirState) {
    // The empty frame does not make an empty picture: pixels as far as x 40 are read, so the
    // switch sets its own size.
    auto toggle = make<Switch>(Rect{0, 0, 0, 0});
    toggle->setOnTintColor(Color{0, 0, 1, 1});
    // The knob sits at the off end, then at the on end over the tint.
    const QImage off = renderViewToQImage(*toggle, 1);
    EXPECT_EQ(off.pixelColor(12, 15), QColor(Qt::white));
    EXPECT_NE(off.pixelColor(40, 15), QColor(Qt::white));
    toggle->setOn(true);
    // Rendered straight after setOn, so the knob must already be at its new end, with no animation
    // to wait for.
    const QImage on = renderViewToQImage(*toggle, 1);
    EXPECT_EQ(on.pixelColor(12, 15), QColor(Qt::blue));
    EXPECT_EQ(on.pixelColor(38, 15), QColor(Qt::white));

    auto pages = make<PageControl>(Rect{0, 0, 48, 36});
    pages->setNumberOfPages(3);
    // Pages count from 0, so this is the middle dot. The three are sampled 16 points apart, at x
    // 8, 24 and 40.
    pages->setCurrentPage(1);
    pages->setCurrentPageIndicatorTintColor(Color{1, 0, 0, 1});
    pages->setPageIndicatorTintColor(Color{0, 0, 1, 1});
    const QImage dots = renderViewToQImage(*pages, 1);
    EXPECT_EQ(dots.pixelColor(8, 18), QColor(Qt::blue));
    EXPECT_EQ(dots.pixelColor(24, 18), QColor(Qt::red));
    EXPECT_EQ(dots.pixelColor(40, 18), QColor(Qt::blue));

    auto spinner = make<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    // Where the spinner's strokes fall is left open: one pixel that is not fully transparent is
    // enough, as the view has no background to confuse it with.
    auto inked = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > 0) return true;
            }
        }
        return false;
    };
    // A spinner that has not been started draws nothing at all.
    EXPECT_FALSE(inked(renderViewToQImage(*spinner, 2)));
    spinner->startAnimating();
    EXPECT_TRUE(inked(renderViewToQImage(*spinner, 2)));
    spinner->stopAnimating();
}

}  // namespace

// A layer's shadow lies beneath it, offset, in its colour at its opacity,
// blurred by its radius, in the shape of its shadow path when it has one
// and otherwise of what the layer draws (its sublayers included). A yellow
// 20-point box at (20, 20) on white, at scale 1; a black shadow reads as grey.
TEST(ViewRenderer, ShadowsFallBeneathTheLayerInTheirShape) {
    // The yellow box and the white root both have a red of 255, so only a shadow can lower it.
    // Equal limits ask for an exact value; a range leaves room for rounding or for the shape of
    // the blur.
    struct Case {
        const char* what;
        // Runs once the box is yellow and in the tree, so a case may take the background away
        // again.
        std::function<void(View& box)> setUp;
        QPoint pixel;
        int minRed, maxRed;  // the pixel's red: 255 is white, 0 a full black shadow
    };
    // The plain shadow that the cases start from: sharp, full black and moved by 5 each way, so it
    // covers (25, 25) to (45, 45) and shows only beyond the box, which ends at 40.
    auto hard = [](View& box) {
        box.layer().setShadowOpacity(1);
        box.layer().setShadowRadius(0);
        box.layer().setShadowOffset({5, 5});
    };
    // Pixel (42, 42) lies in the plain shadow but outside the box, so most cases look there. Pixel
    // (38, 38) lies in both, and the box must win.
    const Case cases[] = {
        {"offset beneath the box", hard, {42, 42}, 0, 0},
        {"not before the offset", hard, {17, 17}, 255, 255},
        {"under the box, the box", hard, {38, 38}, 255, 255},
        {"no opacity, no shadow",
         [&](View& box) {
             hard(box);
             box.layer().setShadowOpacity(0);
         },
         {42, 42},
         255,
         255},
        {"half opacity",
         [&](View& box) {
             hard(box);
             // Half black over white is 127.5, hence the range from 126 to 129.
             box.layer().setShadowOpacity(0.5);
         },
         {42, 42},
         126,
         129},
        {"blurred inside the edge",
         [&](View& box) {
             hard(box);
             // The sharp edge would be at x 45. Pixel 44 is the last one inside it and must be
             // lightened, though still clearly dark.
             box.layer().setShadowRadius(4);
         },
         {44, 30},
         40,
         200},
        {"blurred past the edge",
         [&](View& box) {
             hard(box);
             // Pixel 46 is just past that edge, where a sharp shadow would leave pure white.
             box.layer().setShadowRadius(4);
         },
         {46, 30},
         100,
         250},
        {"the blur stops",
         [&](View& box) {
             hard(box);
             // Pixel 53 begins 8 points past the edge, twice the radius, and there the blur must
             // have ended completely.
             box.layer().setShadowRadius(4);
         },
         {53, 30},
         255,
         255},
        {"the path's shape",
         [&](View& box) {
             hard(box);
             // The path is in the box's coordinates and the offset applies to it too: from (0, 20)
             // in the root it moves to (5, 25), and reaches to (15, 35).
             box.layer().setShadowPath(Path::rect({-20, 0, 10, 10}));
         },
         {7, 27},
         0,
         0},
        {"only the path's shape",
         [&](View& box) {
             hard(box);
             // The path replaces the box's own outline, so the place where the plain shadow fell
             // is white.
             box.layer().setShadowPath(Path::rect({-20, 0, 10, 10}));
         },
         {42, 42},
         255,
         255},
        {"masked to the bounds, none",
         [&](View& box) {
             hard(box);
             // The shadow lies outside the bounds, so masking to them removes it along with
             // anything else out there.
             box.layer().setMasksToBounds(true);
         },
         {42, 42},
         255,
         255},
        {"what the sublayers draw, without a background",
         [&](View& box) {
             hard(box);
             // With no background only the child casts a shadow, from (25, 25) to (35, 35). Pixel
             // (33, 33) is in it and outside the blue child, seen through the empty box.
             box.setBackgroundColor(std::nullopt);
             auto corner = std::make_shared<View>(Rect{0, 0, 10, 10});
             corner->setBackgroundColor(Color{0, 0, 1, 1});
             box.addSubview(corner);
         },
         {33, 33},
         0,
         0},
        {"nothing where nothing is drawn",
         [&](View& box) {
             hard(box);
             // The same tree, looked at where a shadow of the whole box would have fallen.
             box.setBackgroundColor(std::nullopt);
             auto corner = std::make_shared<View>(Rect{0, 0, 10, 10});
             corner->setBackgroundColor(Color{0, 0, 1, 1});
             box.addSubview(corner);
         },
         {42, 42},
         255,
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh tree, so no shadow setting carries over to the next.
        auto root = make(Rect{0, 0, 60, 60});
        root->setBackgroundColor(Color::white());
        auto box = make(Rect{20, 20, 20, 20});
        box->setBackgroundColor(Color{1, 1, 0, 1});
        root->addSubview(box);
        c.setUp(*box);
        const QColor pixel = renderViewToQImage(*root, 1).pixelColor(c.pixel);
        EXPECT_GE(pixel.red(), c.minRed);
        EXPECT_LE(pixel.red(), c.maxRed);
        // The shadow blends into the white root and must not make it any less opaque.
        EXPECT_EQ(pixel.alpha(), 255);
    }
}

TEST(ViewRenderer, ShadowsFollowTheirColour) {
    auto root = make(Rect{0, 0, 30, 30});
    root->setBackgroundColor(Color::white());
    auto box = make(Rect{5, 5, 10, 10});
    box->setBackgroundColor(Color::white());
    box->layer().setShadowColor(Color{1, 0, 0, 1});
    box->layer().setShadowOpacity(1);
    box->layer().setShadowRadius(0);
    // The offset is in points: at scale 2 the shadow covers pixels 30 to 50 and pixel 45 is in it.
    // Taken as pixels, the offset would end the shadow at 40.
    box->layer().setShadowOffset({10, 10});
    root->addSubview(box);
    EXPECT_EQ(renderViewToQImage(*root, 2).pixelColor(45, 45), QColor(Qt::red));
}

// Two overlapping red children of a half-transparent view: as one picture
// the overlap is as pale as the rest; faded one by one it would be darker.
TEST(ViewRenderer, ATranslucentViewFadesAsOnePicture) {
    auto root = make(Rect{0, 0, 40, 40});
    root->setBackgroundColor(Color::white());
    auto group = make(Rect{0, 0, 30, 30});
    group->setAlpha(0.5);
    for (const Rect& frame : {Rect{0, 0, 20, 20}, Rect{10, 10, 20, 20}}) {
        auto child = make(frame);
        child->setBackgroundColor(Color{1, 0, 0, 1});
        group->addSubview(child);
    }
    root->addSubview(group);
    const QImage image = renderViewToQImage(*root, 1);
    // Pixel (5, 5) is under one child and (15, 15) under both. Faded together, each has a green of
    // about 128; faded one by one, the overlap would drop to about 64.
    for (const QPoint p : {QPoint(5, 5), QPoint(15, 15)}) {
        const QColor c = image.pixelColor(p);
        EXPECT_EQ(c.red(), 255) << p.x();
        EXPECT_NEAR(c.green(), 128, 2) << p.x();
    }
    // The view rendered by itself fades too.
    EXPECT_NEAR(renderViewToQImage(*group, 1).pixelColor(15, 15).alphaF(), 0.5, 0.01);
}

TEST(ViewRenderer, TheBorderIsDrawnOverAChildFillingTheView) {
    auto boxed = make(Rect{0, 0, 20, 20});
    boxed->layer().setBorderWidth(2);
    boxed->layer().setBorderColor(Color{0, 0, 1, 1});
    auto fill = make(Rect{0, 0, 20, 20});
    fill->setBackgroundColor(Color{1, 0, 0, 1});
    // The child covers the border's whole band, so blue at the left and bottom edges means the
    // border is painted after the subviews.
    boxed->addSubview(fill);
    const QImage image = renderViewToQImage(*boxed, 1);
    EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(10, 18), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
}

// A 3-point image at scale 2 with a one-point frame (two pixels) of black
// round white, its caps one point each way, stretched over 10 x 6 points
// at scale 2 from a half-point origin: the frame stays two pixels wide and
// every edge falls between pixels.
TEST(ViewRenderer, AStretchedImageAtScaleTwoLandsOnWholePixels) {
    QImage pixels(6, 6, QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool frame = x < 2 || x > 3 || y < 2 || y > 3;
            pixels.setPixelColor(x, y, frame ? QColor(Qt::black) : QColor(Qt::white));
        }
    }
    // One-point caps are two pixels at scale 2, just the width of the black frame, so only the
    // white middle is stretched.
    const auto framed = Image::resizableImage(imageFromQImage(pixels, 2, "framed"), {1, 1, 1, 1});
    auto root = make(Rect{0, 0, 12, 8});
    auto view = make<ImageView>(framed);
    // In pixels the view runs from 1 to 20 across and from 1 to 12 down.
    view->setFrame({0.5, 0.5, 10, 6});
    root->addSubview(view);
    const QImage image = renderViewToQImage(*root, 2);
    // First a walk along row 6 over the left and right edges, then one down column 10 over the top
    // and bottom. An edge off the pixel grid would show up as a blend of two colours.
    const std::pair<QPoint, QColor> expected[] = {
        {{0, 6}, QColor(0, 0, 0, 0)}, {{1, 6}, Qt::black},
        {{2, 6}, Qt::black},          {{3, 6}, Qt::white},
        {{18, 6}, Qt::white},         {{19, 6}, Qt::black},
        {{20, 6}, Qt::black},         {{21, 6}, QColor(0, 0, 0, 0)},
        {{10, 2}, Qt::black},         {{10, 3}, Qt::white},
        {{10, 10}, Qt::white},        {{10, 11}, Qt::black},
        {{10, 12}, Qt::black},        {{10, 13}, QColor(0, 0, 0, 0)},
    };
    for (const auto& [point, color] : expected) {
        // The alpha is compared too, so the pixels just outside the view have to be fully
        // transparent.
        EXPECT_EQ(image.pixelColor(point).rgba(), color.rgba()) << point.x() << "," << point.y();
    }
}
