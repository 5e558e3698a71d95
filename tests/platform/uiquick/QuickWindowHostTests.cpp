#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTouchEvent>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/ViewRenderer.h"
#include "platform/uiquick/QuickWindowHost.h"

#include "ItemWithoutTypeInfo.h"

using namespace pellam::ui;
using pellam::uiquick::QuickWindowHost;

namespace {

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

QColor rgb(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// An image of `w` x `h` pixels at `scale`, each pixel's colour from `color`.
ImagePtr pixelsImage(int w, int h, double scale, const std::string& name,
                     const std::function<QColor(int, int)>& color) {
    QImage pixels(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) pixels.setPixelColor(x, y, color(x, y));
    }
    return imageFromQImage(pixels, scale, name);
}

// Two colours are the same within `tolerance` on every channel.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A window of the given size in points with a white background, shown by a
// host at `scale`.
struct Screen {
    explicit Screen(Size size, double scale = 1)
        : window(std::make_shared<Window>(Rect{{0, 0}, size})),
          host((window->setBackgroundColor(Color::white()), window), scale) {
        window->setHidden(false);
        host.quickWindow().show();
    }
    std::shared_ptr<View> add(const Rect& frame, Color color, View* parent = nullptr) {
        auto view = std::make_shared<View>(frame);
        view->setBackgroundColor(color);
        (parent ? parent : window.get())->addSubview(view);
        return view;
    }
    TestDriver driver;
    WindowPtr window;
    QuickWindowHost host;
};

TEST(QuickWindowHost, ChildOutsideItsParentIsDrawnUnlessTheParentClips) {
    Screen screen({40, 40});
    auto parent = screen.add({0, 0, 20, 20}, kGreen);
    screen.add({15, 15, 10, 10}, kRed, parent.get());
    EXPECT_EQ(rgb(screen.host.screenshot(), 22, 22), QColor(Qt::red));
    parent->setClipsToBounds(true);
    const QImage clipped = screen.host.screenshot();
    EXPECT_EQ(rgb(clipped, 22, 22), QColor(Qt::white));
    EXPECT_EQ(rgb(clipped, 17, 17), QColor(Qt::red));
}

TEST(QuickWindowHost, HalfPointEdgeAtScaleTwoLandsOnAPixelEdge) {
    Screen screen({4, 4}, 2);
    screen.window->setBackgroundColor(kGreen);
    screen.add({0.5, 0, 1, 4}, kBlue);
    const QImage image = screen.host.screenshot();
    ASSERT_EQ(image.size(), QSize(8, 8));
    const QColor expected[] = {Qt::green, Qt::blue, Qt::blue, Qt::green};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgb(image, x, 4), expected[x]) << "pixel " << x;
}

// Changes made after the first frame reach the items: the sync pass finds
// the dirty views below clean ancestors.
TEST(QuickWindowHost, LaterChangesToTheTreeAreMirrored) {
    struct Case {
        const char* what;
        std::function<void(View& outer, View& inner)> change;
        QPoint pixel;
        QColor expected;
    };
    const Case cases[] = {
        {"colour", [](View&, View& inner) { inner.setBackgroundColor(kBlue); }, {13, 13}, Qt::blue},
        {"move",
         [](View&, View& inner) {
             inner.setFrame({30, 30, 5, 5});
         },
         {32, 32},
         Qt::red},
        {"move away",
         [](View&, View& inner) {
             inner.setFrame({30, 30, 5, 5});
         },
         {13, 13},
         Qt::green},
        {"hide", [](View&, View& inner) { inner.setHidden(true); }, {13, 13}, Qt::green},
        {"remove", [](View&, View& inner) { inner.removeFromSuperview(); }, {13, 13}, Qt::green},
        {"to the front",
         [](View& outer, View&) { outer.superview()->bringSubviewToFront(&outer); },
         {15, 15},
         Qt::red},
        {"bounds origin",
         [](View& outer, View&) {
             outer.setBounds({{5, 5}, {20, 20}});
         },
         {10, 10},
         Qt::red},
        {"scaled about the centre",
         [](View&, View& inner) { inner.setTransform(AffineTransform::makeScale(2, 2)); },
         {11, 11},
         Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen({40, 40});
        auto outer = screen.add({0, 0, 20, 20}, kGreen);
        auto inner = screen.add({12, 12, 6, 6}, kRed, outer.get());
        // In front of the inner view until the outer view comes to the front.
        screen.add({14, 14, 2, 2}, kGreen);
        const QImage before = screen.host.screenshot();
        ASSERT_EQ(rgb(before, 13, 13), QColor(Qt::red));
        ASSERT_EQ(rgb(before, 15, 15), QColor(Qt::green));
        c.change(*outer, *inner);
        EXPECT_EQ(rgb(screen.host.screenshot(), c.pixel.x(), c.pixel.y()), c.expected);
    }
}

// Draws a disc of its colour in the bottom-right quarter of its bounds.
class DiscView : public View {
  public:
    using View::View;
    void drawRect(DrawContext& context, const Rect& rect) override {
        auto* painterContext = dynamic_cast<PainterDrawContext*>(&context);
        if (!painterContext) return;
        QPainter& painter = painterContext->painter();
        painter.setBrush(qColorOf(colour));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(rect.midX(), rect.midY(), rect.size.width / 2, rect.size.height / 2));
    }
    Color colour = kRed;
};

TEST(QuickWindowHost, WhatAViewDrawsItselfIsShownAndRedrawnWhenAsked) {
    Screen screen({40, 40}, 2);
    auto view = std::make_shared<DiscView>(Rect{0, 0, 40, 40});
    screen.window->addSubview(view);
    const QImage first = screen.host.screenshot();
    EXPECT_EQ(rgb(first, 60, 60), QColor(Qt::red));
    EXPECT_EQ(rgb(first, 20, 20), QColor(Qt::white));
    view->colour = kGreen;
    EXPECT_EQ(rgb(screen.host.screenshot(), 60, 60), QColor(Qt::red)) << "drawn again only when asked";
    view->setNeedsDisplay();
    EXPECT_EQ(rgb(screen.host.screenshot(), 60, 60), QColor(Qt::green));
    view->setFrame({0, 0, 20, 20});
    const QImage smaller = screen.host.screenshot();
    EXPECT_EQ(rgb(smaller, 30, 30), QColor(Qt::green)) << "a new size draws again";
    EXPECT_EQ(rgb(smaller, 60, 60), QColor(Qt::white));
}

TEST(QuickWindowHost, TheLastFrameOfAnAnimationShowsWhereItEnded) {
    // The frame that ends an animation is the first with nothing animating,
    // so only the view's own flags can bring its final place to the screen.
    Screen screen({40, 40});
    auto view = screen.add({0, 0, 10, 10}, kRed);
    screen.driver.drain();
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] { view->setCenter({35, 35}); }, {});
    screen.driver.advance(0.5);
    EXPECT_EQ(rgb(screen.host.screenshot(), 20, 20), QColor(Qt::red));
    screen.driver.advance(0.6);
    const QImage ended = screen.host.screenshot();
    EXPECT_EQ(rgb(ended, 35, 35), QColor(Qt::red));
    EXPECT_EQ(rgb(ended, 20, 20), QColor(Qt::white));
}

TEST(QuickWindowHost, TheTitleCarriesTheBadgeNumber) {
    Application& app = Application::sharedApplication();
    app.setApplicationIconBadgeNumber(2);
    {
        Screen screen({10, 10});
        screen.host.showBadgeInTitle("Pellam");
        EXPECT_EQ(screen.host.quickWindow().title(), "Pellam (2)");
        app.setApplicationIconBadgeNumber(0);
        EXPECT_EQ(screen.host.quickWindow().title(), "Pellam");
        app.setApplicationIconBadgeNumber(15);
        EXPECT_EQ(screen.host.quickWindow().title(), "Pellam (15)");
    }
    app.setApplicationIconBadgeNumber(1);  // the host has gone: nobody is told
    app.setApplicationIconBadgeNumber(0);
}

TEST(QuickWindowHost, OnlyDirtyWindowsAskForAFrame) {
    Screen screen({10, 10});
    auto view = screen.add({0, 0, 5, 5}, kRed);
    EXPECT_TRUE(screen.host.wantsFrame());
    screen.driver.drain();  // the layout the new views wait for
    screen.host.sync();
    EXPECT_FALSE(screen.host.wantsFrame());
    view->setAlpha(0.5);
    EXPECT_TRUE(screen.host.wantsFrame());
}

TEST(QuickWindowHost, RoundedCornersAndBordersAreDrawn) {
    Screen screen({20, 20}, 2);
    auto view = screen.add({0, 0, 20, 20}, kGreen);
    view->layer().setCornerRadius(10);
    view->layer().setBorderWidth(2);
    view->layer().setBorderColor(kBlue);
    const QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 1, 1), QColor(Qt::white));  // outside the circle
    EXPECT_EQ(rgb(image, 20, 20), QColor(Qt::green));
    EXPECT_EQ(rgb(image, 20, 1), QColor(Qt::blue));  // the border's top, inside the bounds
}

// Rounded clipping reaches what is inside the view, follows later changes
// inside it, and goes when the view stops masking.
TEST(QuickWindowHost, MasksToBoundsClipsToTheRoundedCorners) {
    Screen screen({20, 20}, 2);
    auto parent = screen.add({0, 0, 20, 20}, kGreen);
    parent->layer().setCornerRadius(10);
    parent->layer().setMasksToBounds(true);
    auto corner = screen.add({0, 0, 5, 5}, kBlue, parent.get());
    QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 1, 1), QColor(Qt::white));  // the child's corner, outside the circle
    EXPECT_EQ(rgb(image, 9, 9), QColor(Qt::blue));
    EXPECT_EQ(rgb(image, 20, 20), QColor(Qt::green));
    corner->setBackgroundColor(kRed);
    EXPECT_EQ(rgb(screen.host.screenshot(), 9, 9), QColor(Qt::red));
    parent->layer().setMasksToBounds(false);
    image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 1, 1), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 9, 9), QColor(Qt::red));
}

TEST(QuickWindowHost, LayersOfTheirOwnAreDrawn) {
    Screen screen({10, 20});
    auto view = screen.add({0, 0, 10, 20}, kGreen);
    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame({0, 0, 10, 10});
    gradient->setColors({kRed, kBlue});
    view->layer().addSublayer(gradient);
    const QImage image = screen.host.screenshot();
    const QColor top = rgb(image, 5, 0);
    const QColor bottom = rgb(image, 5, 9);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 55);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 55);
    EXPECT_EQ(rgb(image, 5, 15), QColor(Qt::green));  // below the gradient, the view's own background
}

TEST(QuickWindowHost, ContentsImagesAreDrawnWhereTheGravityPutsThem) {
    Screen screen({10, 10});
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    auto view = screen.add({0, 0, 10, 10}, kGreen);
    view->layer().setContents(imageFromQImage(pixels, 2, "dot"));  // 2 x 2 points
    view->layer().setContentsGravity(ContentsGravity::Center);
    QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 5, 5), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 3, 3), QColor(Qt::green));
    view->layer().setContentsGravity(ContentsGravity::Resize);
    image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 1, 1), QColor(Qt::red));
}

TEST(QuickWindowHost, LabelDrawsItsTextInItsColour) {
    Screen screen({120, 30});
    auto label = std::make_shared<Label>(Rect{0, 0, 120, 30});
    label->setTextColor(kRed);
    label->setFont({"Helvetica", 20});
    screen.window->addSubview(label);
    auto redPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 100;
            }
        return n;
    };
    EXPECT_EQ(redPixels(screen.host.screenshot()), 0);
    label->setText("Inbox");
    EXPECT_GT(redPixels(screen.host.screenshot()), 20);
}

TEST(QuickWindowHost, LabelsDrawTheModelsLinesAndNothingOutsideTheirBounds) {
    Screen screen({120, 60});
    auto label = std::make_shared<Label>(Rect{0, 0, 40, 60});
    label->setTextColor(kRed);
    label->setFont({"Helvetica", 20});
    label->setLineBreakMode(LineBreakMode::Clip);
    label->setText("WWWWWWWWWW");
    screen.window->addSubview(label);
    auto redIn = [](const QImage& image, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 100;
            }
        return n;
    };
    const QImage clipped = screen.host.screenshot();
    EXPECT_GT(redIn(clipped, {0, 0, 40, 60}), 20);
    EXPECT_EQ(redIn(clipped, {41, 0, 79, 60}), 0) << "clipped at the label's edge";

    // Two words that do not fit one line: the model breaks them, and the
    // drawing follows its lines (one above the middle, one below).
    label->setFrame({0, 0, 80, 60});
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setText("WWWW WWWW");
    ASSERT_EQ(label->displayedLines().size(), 2u);
    const QImage wrapped = screen.host.screenshot();
    EXPECT_GT(redIn(wrapped, {0, 0, 80, 29}), 20);
    EXPECT_GT(redIn(wrapped, {0, 31, 80, 29}), 20);
}

// A yellow 20-point box at (20, 20) on white with a black shadow, at scale
// 2 (pixels are twice the points). The shadow lies beneath the box, offset,
// blurred by its radius, in the shape of its path, or of what the view draws
// itself, or (with nothing of its own) of what its subviews draw.
TEST(QuickWindowHost, ShadowsFallBeneathTheViewInTheirShape) {
    struct Case {
        const char* what;
        std::function<void(View& box)> setUp;
        QPointF point;       // in points
        int minRed, maxRed;  // the pixel's red: 255 is white, 0 a full black shadow
    };
    auto hard = [](View& box) {
        box.layer().setShadowOpacity(1);
        box.layer().setShadowRadius(0);
        box.layer().setShadowOffset({5, 5});
    };
    auto blurred = [&](View& box) {
        hard(box);
        box.layer().setShadowRadius(4);
    };
    auto subviewsOnly = [&](View& box) {
        hard(box);
        box.setBackgroundColor(std::nullopt);
        // One child inside the box and one hanging out below it.
        for (const Rect& frame : {Rect{0, 0, 10, 10}, Rect{0, 25, 10, 10}}) {
            auto child = std::make_shared<View>(frame);
            child->setBackgroundColor(Color{0, 0, 1, 1});
            box.addSubview(child);
        }
    };
    auto halfImage = [&](View& box) {
        hard(box);
        box.setBackgroundColor(std::nullopt);
        // Opaque in its left half only.
        box.layer().setContents(pixelsImage(
            4, 4, 1, "half", [](int x, int) { return x < 2 ? QColor(Qt::blue) : QColor(Qt::transparent); }));
    };
    const Case cases[] = {
        {"offset beneath the box", hard, {42.5, 42.5}, 0, 0},
        {"not before the offset", hard, {17.5, 17.5}, 255, 255},
        {"under the box, the box", hard, {38.5, 38.5}, 255, 255},
        {"half opacity",
         [&](View& box) {
             hard(box);
             box.layer().setShadowOpacity(0.5);
         },
         {42.5, 42.5},
         125,
         130},
        {"blurred inside the edge", blurred, {44.25, 30}, 30, 200},
        {"blurred past the edge", blurred, {45.75, 30}, 60, 250},
        {"the blur stops", blurred, {53, 30}, 255, 255},
        {"the path's shape",
         [&](View& box) {
             hard(box);
             box.layer().setShadowPath(Path::rect({-20, 0, 10, 10}));
         },
         {7.5, 27.5},
         0,
         0},
        {"only the path's shape",
         [&](View& box) {
             hard(box);
             box.layer().setShadowPath(Path::rect({-20, 0, 10, 10}));
         },
         {42.5, 42.5},
         255,
         255},
        {"rounded bounds",
         [&](View& box) {
             hard(box);
             box.layer().setCornerRadius(10);
         },
         {44, 44},
         255,
         255},
        {"the contents' alpha", halfImage, {27.5, 42.5}, 0, 0},
        {"not where the contents are clear", halfImage, {42.5, 42.5}, 255, 255},
        {"what the subviews draw", subviewsOnly, {33, 33}, 0, 0},
        {"and only that", subviewsOnly, {42.5, 42.5}, 255, 255},
        {"even outside the bounds", subviewsOnly, {33, 58}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen({60, 65}, 2);
        auto box = screen.add({20, 20, 20, 20}, Color{1, 1, 0, 1});
        c.setUp(*box);
        const QColor pixel = screen.host.screenshot().pixelColor(QPointF(c.point * 2).toPoint());
        EXPECT_GE(pixel.red(), c.minRed);
        EXPECT_LE(pixel.red(), c.maxRed);
    }
}

// The shadow follows later changes, and two views with the same shadow
// both show it.
TEST(QuickWindowHost, ShadowsFollowChanges) {
    Screen screen({40, 20}, 2);
    std::vector<std::shared_ptr<View>> boxes;
    for (double x : {0.0, 20.0}) {
        auto box = screen.add({x, 0, 10, 10}, Color::white());
        box->layer().setShadowColor(kRed);
        box->layer().setShadowOpacity(1);
        box->layer().setShadowRadius(0);
        box->layer().setShadowOffset({5, 5});
        boxes.push_back(box);
    }
    QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 2 * 12, 2 * 12), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 2 * 32, 2 * 12), QColor(Qt::red));
    boxes[1]->layer().setShadowColor(kBlue);
    boxes[0]->layer().setShadowOffset({-5, 5});
    image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 2 * 32, 2 * 12), QColor(Qt::blue));
    EXPECT_EQ(rgb(image, 2 * 12, 2 * 12), QColor(Qt::white));
    EXPECT_EQ(rgb(image, 2 * 2, 2 * 12), QColor(Qt::red));
    boxes[0]->layer().setShadowOpacity(0);
    EXPECT_EQ(rgb(screen.host.screenshot(), 2 * 2, 2 * 12), QColor(Qt::white));
}

// A label with no background casts the shadow of its text.
TEST(QuickWindowHost, ALabelsShadowIsThatOfItsText) {
    Screen screen({120, 60});
    auto label = std::make_shared<Label>(Rect{0, 0, 120, 30});
    label->setText("Inbox");
    label->setFont({"Helvetica", 20});
    label->setTextColor(kRed);
    label->layer().setShadowOpacity(1);
    label->layer().setShadowRadius(0);
    label->layer().setShadowOffset({0, 30});
    screen.window->addSubview(label);
    const QImage image = screen.host.screenshot();
    int dark = 0;
    for (int y = 30; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) dark += rgb(image, x, y).lightness() < 64;
    }
    EXPECT_GT(dark, 20);
}

// Two overlapping red children of a half-transparent view: faded as one
// picture the overlap is as pale as the rest; faded one by one it would be
// darker. The same goes for a view's own background under its image, and
// for what hangs outside the view.
TEST(QuickWindowHost, ATranslucentViewFadesAsOnePicture) {
    Screen screen({40, 40}, 2);
    auto group = screen.add({0, 0, 30, 30}, Color::white());
    group->setBackgroundColor(std::nullopt);
    for (const Rect& frame : {Rect{0, 0, 20, 20}, Rect{10, 10, 20, 20}, Rect{25, 0, 10, 10}})
        screen.add(frame, kRed, group.get());
    auto pictured = std::make_shared<ImageView>(Rect{0, 32, 8, 8});
    pictured->setBackgroundColor(kRed);
    pictured->setImage(pixelsImage(2, 2, 1, "red", [](int, int) { return QColor(Qt::red); }));
    screen.window->addSubview(pictured);
    const QColor pale(255, 128, 128);
    // Opaque first: no fading at all.
    QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 30, 30), QColor(Qt::red));
    group->setAlpha(0.5);
    pictured->setAlpha(0.5);
    image = screen.host.screenshot();
    for (const QPoint p : {QPoint(10, 10), QPoint(30, 30), QPoint(50, 30), QPoint(66, 10), QPoint(8, 72)})
        EXPECT_TRUE(near(rgb(image, p.x(), p.y()), pale, 3))
            << p.x() << "," << p.y() << " " << rgb(image, p.x(), p.y()).name().toStdString();
    // Opaque again, and the children moved: drawn in full where they are now.
    group->setAlpha(1);
    group->subviews()[2]->setFrame({25, 20, 10, 10});
    image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 66, 50), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 66, 10), QColor(Qt::white));
}

// What moves inside a translucent view is shown where it is mid-way, not
// where the model already has it.
TEST(QuickWindowHost, WhatAnimatesInsideATranslucentViewIsShownMidWay) {
    Screen screen({40, 10});
    auto group = screen.add({0, 0, 40, 10}, kGreen);
    group->setAlpha(0.5);
    auto mover = screen.add({0, 0, 10, 10}, kRed, group.get());
    screen.host.screenshot();
    View::animateWithDuration(1, [&] { mover->setFrame({20, 0, 10, 10}); });
    screen.driver.advance(0.5);
    const QImage image = screen.host.screenshot();
    // Half-faded red over half-faded green, then the half-faded green alone.
    EXPECT_TRUE(near(rgb(image, 15, 5), QColor(191, 128, 64), 3)) << rgb(image, 15, 5).name().toStdString();
    EXPECT_TRUE(near(rgb(image, 25, 5), QColor(128, 255, 128), 3)) << rgb(image, 25, 5).name().toStdString();
}

TEST(QuickWindowHost, TheBorderIsDrawnOverAChildFillingTheView) {
    Screen screen({20, 20}, 2);
    auto boxed = screen.add({0, 0, 20, 20}, kGreen);
    boxed->layer().setBorderWidth(2);
    boxed->layer().setBorderColor(kBlue);
    auto fill = screen.add({0, 0, 20, 20}, kRed, boxed.get());
    QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 1, 20), QColor(Qt::blue));
    EXPECT_EQ(rgb(image, 20, 38), QColor(Qt::blue));
    EXPECT_EQ(rgb(image, 20, 20), QColor(Qt::red));
    boxed->layer().setBorderWidth(0);
    EXPECT_EQ(rgb(screen.host.screenshot(), 1, 20), QColor(Qt::red));
}

// A 3-point image at scale 2 with a one-point frame (two pixels) of black
// round white and caps of one point each way, stretched over 10 x 6 points
// from a half-point origin at scale 2, in an image view, a button's
// background and a layer's contents: the frame stays two pixels wide and
// every edge falls between pixels.
TEST(QuickWindowHost, StretchableImagesStretchBetweenTheirCapsOnWholePixels) {
    const auto framed =
        Image::resizableImage(pixelsImage(6, 6, 2, "framed",
                                          [](int x, int y) {
                                              const bool edge = x < 2 || x > 3 || y < 2 || y > 3;
                                              return edge ? QColor(Qt::black) : QColor(Qt::white);
                                          }),
                              {1, 1, 1, 1});
    struct Case {
        const char* what;
        std::function<ViewPtr()> make;
    };
    const Case cases[] = {
        {"image view", [&]() -> ViewPtr { return std::make_shared<ImageView>(framed); }},
        {"button background",
         [&]() -> ViewPtr {
             auto button = std::make_shared<Button>();
             button->setBackgroundImage(framed, ControlStateNormal);
             return button;
         }},
        {"layer contents",
         [&]() -> ViewPtr {
             auto view = std::make_shared<View>();
             view->layer().setContents(framed);
             return view;
         }},
    };
    const QColor white(Qt::white), black(Qt::black), green(Qt::green);
    const std::pair<QPoint, QColor> expected[] = {
        {{0, 6}, green},  {{1, 6}, black},   {{2, 6}, black},   {{3, 6}, white},   {{18, 6}, white},
        {{19, 6}, black}, {{20, 6}, black},  {{21, 6}, green},  {{10, 0}, green},  {{10, 2}, black},
        {{10, 3}, white}, {{10, 10}, white}, {{10, 11}, black}, {{10, 12}, black}, {{10, 13}, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen({12, 8}, 2);
        screen.window->setBackgroundColor(kGreen);
        ViewPtr view = c.make();
        view->setFrame({0.5, 0.5, 10, 6});
        screen.window->addSubview(view);
        screen.driver.drain();  // the button lays out its background
        const QImage image = screen.host.screenshot();
        for (const auto& [point, color] : expected)
            EXPECT_EQ(image.pixelColor(point), color) << point.x() << "," << point.y();
    }
}

// A pattern colour tiles its image from the view's top left at the image's
// scale: one point red, one point blue, over and over.
TEST(QuickWindowHost, PatternColoursTileTheirImage) {
    Screen screen({10, 4}, 2);
    const auto tile = pixelsImage(4, 2, 2, "stripes",
                                  [](int x, int) { return x < 2 ? QColor(Qt::red) : QColor(Qt::blue); });
    for (double radius : {0.0, 1.0}) {
        SCOPED_TRACE(radius);
        auto stripes = screen.add({3, 0, 6, 4}, Color::colorWithPatternImage(tile));
        stripes->layer().setCornerRadius(radius);
        const QImage image = screen.host.screenshot();
        for (int x = 6; x < 18; ++x)
            EXPECT_EQ(rgb(image, x, 4), (x - 6) / 2 % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue)) << x;
        EXPECT_EQ(rgb(image, 5, 4), QColor(Qt::white));
        stripes->removeFromSuperview();
    }
}

// Images made from another keep its name (a cropped or rounded picture still
// says which picture it shows); each still shows its own pixels.
TEST(QuickWindowHost, ImagesOfTheSameNameShowTheirOwnPixels) {
    Screen screen({20, 10});
    auto left = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
    left->setImage(pixelsImage(2, 2, 1, "avatar", [](int, int) { return QColor(Qt::red); }));
    auto right = std::make_shared<ImageView>(Rect{10, 0, 10, 10});
    right->setImage(pixelsImage(2, 2, 1, "avatar", [](int, int) { return QColor(Qt::blue); }));
    screen.window->addSubview(left);
    screen.window->addSubview(right);
    const QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 5, 5), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 15, 5), QColor(Qt::blue));
}

// Contents are placed in the bounds' coordinates, like subviews: a bounds
// origin moves neither the view nor its own picture.
TEST(QuickWindowHost, ContentsStayInTheBoundsWhateverTheBoundsOrigin) {
    Screen screen({20, 20});
    auto view = screen.add({0, 0, 10, 10}, kGreen);
    view->layer().setContents(pixelsImage(2, 2, 1, "red", [](int, int) { return QColor(Qt::red); }));
    view->setBounds({{5, 5}, {10, 10}});
    const QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 1, 1), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 8, 8), QColor(Qt::red));
    EXPECT_EQ(rgb(image, 12, 12), QColor(Qt::white));
}

// A view drawn as one picture (here for its rounded mask) still shows what
// hangs outside it when it does not clip, and fades as an animation goes.
TEST(QuickWindowHost, AViewDrawnAsOnePictureKeepsWhatIsOutsideAndItsAnimatedAlpha) {
    Screen screen({40, 40});
    auto card = screen.add({0, 0, 20, 20}, kGreen);
    auto gradient = std::make_shared<GradientLayer>();
    gradient->setFrame({0, 0, 20, 5});
    gradient->setColors({kBlue, kBlue});
    card->layer().addSublayer(gradient);
    screen.add({15, 15, 10, 10}, kRed, card.get());
    QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 2, 2), QColor(Qt::blue));
    EXPECT_EQ(rgb(image, 22, 22), QColor(Qt::red));
    View::animateWithDuration(1, [&] { card->setAlpha(0); });
    screen.driver.advance(0.5);
    image = screen.host.screenshot();
    EXPECT_TRUE(near(rgb(image, 10, 10), QColor(128, 255, 128), 8))
        << rgb(image, 10, 10).name().toStdString();
    EXPECT_TRUE(near(rgb(image, 22, 22), QColor(255, 128, 128), 8))
        << rgb(image, 22, 22).name().toStdString();
}

// Controls with no subviews to show their state are still drawn.
TEST(QuickWindowHost, SwitchesPageControlsAndSpinnersAreDrawn) {
    Screen screen({120, 40});
    auto toggle = std::make_shared<Switch>(Rect{0, 0, 0, 0});
    toggle->setOnTintColor(kBlue);
    toggle->setOn(true);
    screen.window->addSubview(toggle);
    auto pages = std::make_shared<PageControl>(Rect{60, 0, 48, 36});
    pages->setNumberOfPages(3);
    pages->setCurrentPage(0);
    pages->setCurrentPageIndicatorTintColor(kRed);
    screen.window->addSubview(pages);
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->setCenter({100, 30});
    spinner->startAnimating();
    screen.window->addSubview(spinner);
    const QImage image = screen.host.screenshot();
    EXPECT_EQ(rgb(image, 12, 15), QColor(Qt::blue));
    EXPECT_EQ(rgb(image, 68, 18), QColor(Qt::red));
    bool inked = false;
    for (int y = 20; y < 40 && !inked; ++y) {
        for (int x = 90; x < 110 && !inked; ++x) inked = rgb(image, x, y) != QColor(Qt::white);
    }
    EXPECT_TRUE(inked);
}

// An image that no view shows any more is let go, pixels and texture.
TEST(QuickWindowHost, ImagesNoViewShowsAreLetGo) {
    Screen screen({10, 10});
    auto view = std::make_shared<ImageView>(Rect{0, 0, 10, 10});
    ImagePtr image = pixelsImage(2, 2, 1, {}, [](int, int) { return QColor(Qt::red); });
    const std::weak_ptr<const ImageBitmap> pixels = image->bitmap;
    view->setImage(std::move(image));
    screen.window->addSubview(view);
    EXPECT_EQ(rgb(screen.host.screenshot(), 5, 5), QColor(Qt::red));
    view->setImage(nullptr);
    EXPECT_EQ(rgb(screen.host.screenshot(), 5, 5), QColor(Qt::white));
    EXPECT_TRUE(pixels.expired());
}

// A label shows what the model says it draws: its highlighted colour while
// highlighted, its text's shadow, its font shrunk to fit.
TEST(QuickWindowHost, LabelsShowTheirHighlightShadowAndShrunkFont) {
    auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; };
    auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 100 && c.green() < 100; };
    struct Case {
        const char* what;
        std::function<void(Label&)> setUp;
        std::function<void(const QImage&)> check;
    };
    auto count = [](const QImage& image, const std::function<bool(const QColor&)>& wanted) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) n += wanted(image.pixelColor(x, y));
        }
        return n;
    };
    const Case cases[] = {
        {"highlighted",
         [](Label& label) {
             label.setHighlightedTextColor(kBlue);
             label.setHighlighted(true);
         },
         [&](const QImage& image) {
             EXPECT_GT(count(image, isBlue), 20);
             EXPECT_EQ(count(image, isRed), 0);
         }},
        {"text shadow",
         [](Label& label) {
             label.setShadowColor(kBlue);
             label.setShadowOffset({0, 12});
         },
         [&](const QImage& image) {
             EXPECT_GT(count(image, isBlue), 20);
             EXPECT_GT(count(image, isRed), 20);
         }},
        {"shrunk to fit",
         [](Label& label) {
             label.setText("Inbox Inbox Inbox Inbox");
             label.setAdjustsFontSizeToFitWidth(true);
             label.setMinimumFontSize(6);
         },
         [&](const QImage& image) {
             // The rows with ink: a 30-point line is over twenty pixels tall.
             int rows = 0;
             for (int y = 0; y < image.height(); ++y) {
                 bool ink = false;
                 for (int x = 0; x < image.width(); ++x) ink = ink || isRed(image.pixelColor(x, y));
                 rows += ink;
             }
             EXPECT_GT(rows, 0);
             EXPECT_LT(rows, 14);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen({120, 50});
        auto label = std::make_shared<Label>(Rect{0, 0, 120, 50});
        label->setText("Inbox");
        label->setFont({"Helvetica", 30});
        label->setTextColor(kRed);
        label->setNumberOfLines(1);
        c.setUp(*label);
        screen.window->addSubview(label);
        c.check(screen.host.screenshot());
    }
}

// Records the touches a view gets.
class TouchRecorder : public View {
  public:
    using View::View;
    std::vector<std::pair<Touch::Phase, int>> seen;
    void touchesBegan(const TouchSet& t, const Event&) override {
        seen.emplace_back(t[0]->phase(), t[0]->tapCount());
    }
    void touchesEnded(const TouchSet& t, const Event&) override {
        seen.emplace_back(t[0]->phase(), t[0]->tapCount());
    }
};

TEST(QuickWindowHost, MouseAndTouchInputBecomeModelTouches) {
    // The target lies where the status bar's strip would be; clicks there
    // are the status bar's while it shows.
    Application::sharedApplication().setStatusBarHidden(true);
    Screen screen({40, 40}, 2);
    auto target = std::make_shared<TouchRecorder>(Rect{10, 10, 10, 10});
    screen.window->addSubview(target);
    QQuickWindow& w = screen.host.quickWindow();
    const QPointF inside(30, 30);  // (15, 15) in points
    auto mouse = [&](QEvent::Type type,
                     const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
        QMouseEvent event(type, inside, inside, inside, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier,
                          device);
        QCoreApplication::sendEvent(&w, &event);
    };
    // A double click is a press, a release, a press, a double-click event
    // and a release: the second press counts two taps.
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonDblClick);
    mouse(QEvent::MouseButtonRelease);
    using P = Touch::Phase;
    const std::vector<std::pair<P, int>> clicks{{P::Began, 1}, {P::Ended, 1}, {P::Began, 2}, {P::Ended, 2}};
    EXPECT_EQ(target->seen, clicks);

    // A touch, and the mouse events made from it, count once.
    target->seen.clear();
    screen.driver.advance(1);  // no longer a multiple tap
    QPointingDevice touchScreen("test touch screen", 1234, QInputDevice::DeviceType::TouchScreen,
                                QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1,
                                0);
    auto touch = [&](QEvent::Type type, QEventPoint::State state) {
        QEventPoint point(0, state, inside, inside);
        QTouchEvent event(type, &touchScreen, Qt::NoModifier, {point});
        QCoreApplication::sendEvent(&w, &event);
        mouse(type == QEvent::TouchBegin ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
              &touchScreen);
    };
    touch(QEvent::TouchBegin, QEventPoint::Pressed);
    touch(QEvent::TouchEnd, QEventPoint::Released);
    const std::vector<std::pair<P, int>> tap{{P::Began, 1}, {P::Ended, 1}};
    EXPECT_EQ(target->seen, tap);
    Application::sharedApplication().setStatusBarHidden(false);
}

// A drag with the mouse is a pan like a finger's: the rows that slide aside
// on a fling need its speed in points, once a frame as the mouse reports.
TEST(QuickWindowHost, AMouseDragPansWithTheSpeedOfTheDrag) {
    Application::sharedApplication().setStatusBarHidden(true);
    Screen screen({200, 100}, 2);
    auto area = std::make_shared<View>(Rect{0, 0, 200, 100});
    screen.window->addSubview(area);
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<GestureState> states;
    Point velocity;
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        states.push_back(g.state());
        velocity = pan->velocityInView(area.get());
    });
    area->addGestureRecognizer(pan);
    QQuickWindow& w = screen.host.quickWindow();
    auto mouse = [&](QEvent::Type type, QPointF at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(&w, &event);
    };
    // Leftwards 10 pixels (5 points) a frame for six frames: 300 points a second.
    QPointF at(300, 100);
    mouse(QEvent::MouseButtonPress, at);
    for (int frame = 0; frame < 6; ++frame) {
        screen.driver.advance(TestDriver::kFrameInterval);
        at.rx() -= 10;
        mouse(QEvent::MouseMove, at);
    }
    mouse(QEvent::MouseButtonRelease, at);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), GestureState::Ended);
    // Frames of a sixtieth of a second are whole nanoseconds on the clock.
    EXPECT_NEAR(velocity.x, -300, 1e-3);
    EXPECT_NEAR(velocity.y, 0, 1e-3);
    Application::sharedApplication().setStatusBarHidden(false);
}

// Turned with the interface, the window takes the turned size and the
// interface stands upright in it: the corner of the screen that is the
// interface's top left shows at the window's top left, and a click there
// reaches the view in that corner.
TEST(QuickWindowHost, TheWindowTurnsWithTheInterfaceAndInputFollows) {
    auto& app = Application::sharedApplication();
    app.setStatusBarHidden(true);
    Screen screen({20, 40}, 2);
    const Color colours[] = {kRed, kGreen, kBlue, Color{1, 1, 0, 1}};
    const QColor qcolours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    // Top left, top right, bottom right, bottom left of the upright screen.
    const Rect corners[] = {{0, 0, 5, 5}, {15, 0, 5, 5}, {15, 35, 5, 5}, {0, 35, 5, 5}};
    std::vector<std::shared_ptr<TouchRecorder>> views;
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_shared<TouchRecorder>(corners[i]));
        views.back()->setBackgroundColor(colours[i]);
        screen.window->addSubview(views.back());
    }
    struct Case {
        InterfaceOrientation orientation;
        QSize pixels;
        int topLeftCorner;
    };
    const Case cases[] = {
        {InterfaceOrientation::LandscapeRight, {80, 40}, 1},
        {InterfaceOrientation::PortraitUpsideDown, {40, 80}, 2},
        {InterfaceOrientation::LandscapeLeft, {80, 40}, 3},
        {InterfaceOrientation::Portrait, {40, 80}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        app.setStatusBarOrientation(c.orientation);
        const QImage picture = screen.host.screenshot();
        EXPECT_EQ(screen.host.quickWindow().size(), c.pixels);
        EXPECT_EQ(picture.size(), c.pixels);
        EXPECT_EQ(rgb(picture, 2, 2), qcolours[c.topLeftCorner]);
        // The window's far corner is the screen's opposite one.
        EXPECT_EQ(rgb(picture, c.pixels.width() - 3, c.pixels.height() - 3),
                  qcolours[(c.topLeftCorner + 2) % 4]);
        for (auto& view : views) view->seen.clear();
        const QPointF at(3, 3);
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, at, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier, QPointingDevice::primaryPointingDevice());
            QCoreApplication::sendEvent(&screen.host.quickWindow(), &event);
        }
        screen.driver.advance(1);  // no double taps across cases
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(views[static_cast<std::size_t>(i)]->seen.size(), i == c.topLeftCorner ? 2u : 0u)
                << "corner " << i;
    }
    app.setStatusBarHidden(false);
}

// The window's pixels per point: one on an ordinary screen, two device
// pixels on a dense one, smaller where the device would not fit.
TEST(QuickWindowHost, TheScaleSuitsTheDesktopsScreen) {
    struct Case {
        const char* what;
        double ratio, dpi;
        QSizeF available;
        Size points;
        double scale;
    };
    const Case cases[] = {
        {"a phone on an ordinary screen", 1, 96, {1280, 1000}, kPhoneScreenSize, 1},
        {"a phone on a dense screen the platform doubles", 2, 96, {1440, 850}, kPhoneScreenSize, 1},
        {"a phone on a dense screen the platform does not double", 1, 220, {2880, 1700}, kPhoneScreenSize, 2},
        {"a tablet on a 1280 x 1024 screen", 1, 96, {1280, 1000}, kPadScreenSize, (1000 - 48) / 1024.0},
        {"a tablet on a screen tall enough", 1, 96, {1920, 1100}, kPadScreenSize, 1},
        {"a dense tablet that must shrink", 1, 200, {2560, 1400}, kPadScreenSize, (1400 - 48) / 1024.0},
        {"no screen known", 1, 96, {}, kPhoneScreenSize, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(QuickWindowHost::scaleFittingScreen(c.ratio, c.dpi, c.available, c.points), c.scale)
            << c.what;
}

// Views come and go while the window draws on its own, as rows do on a
// folder switch. On Qt's threaded loop the render thread is still drawing
// one frame while the next changes are made; nothing it draws with may go
// before it has done (the sanitizers' run on that loop catches it).
TEST(QuickWindowHost, ViewsThatComeAndGoWhileFramesAreDrawnLeaveTheRendererSound) {
    Screen screen({100, 100}, 2);
    QQuickWindow& w = screen.host.quickWindow();
    std::atomic<int> synced{0};
    QObject::connect(
        &w, &QQuickWindow::afterSynchronizing, &w, [&] { ++synced; }, Qt::DirectConnection);
    // Until the scene graph has taken the last changes; the frame itself may
    // still be under way.
    auto frame = [&] {
        const int before = synced;
        w.update();
        QElapsedTimer waited;
        waited.start();
        while (synced == before && waited.elapsed() < 5000) QCoreApplication::processEvents();
        return synced > before;
    };
    ImagePtr picture = pixelsImage(4, 4, 2, "picture", [](int x, int) { return x < 2 ? Qt::red : Qt::blue; });
    for (int round = 0; round < 150; ++round) {
        std::vector<std::shared_ptr<View>> views;
        for (int i = 0; i < 8; ++i) {
            const double at = (round + i * 11) % 80;
            std::shared_ptr<View> view;
            if (i % 4 == 0) {
                auto image = std::make_shared<ImageView>(Rect{at, at / 2, 20, 20});
                // A new image now and then: its texture is made and let go.
                image->setImage(round % 3 ? picture : pixelsImage(2, 2, 1, {}, [](int, int) {
                    return QColor(Qt::green);
                }));
                view = image;
            } else if (i % 4 == 1) {
                auto label = std::make_shared<Label>(Rect{at, 10, 60, 20});
                label->setText("Row " + std::to_string(round));
                view = label;
            } else {
                view = std::make_shared<View>(Rect{at / 2, at, 30, 15});
                view->setBackgroundColor(i % 2 ? kRed : kGreen);
                view->layer().setCornerRadius(4 + round % 5);
                view->layer().setBorderWidth(1);
                view->layer().setShadowOpacity(0.5);
                view->layer().setShadowRadius(2 + round % 3);
                view->layer().setShadowColor(Color{0, 0, 0, 1});
            }
            screen.window->addSubview(view);
            views.push_back(view);
        }
        ASSERT_TRUE(frame()) << "round " << round << ": no frame";
        // Taken away at once, while that frame may be drawing with them.
        for (auto& view : views) view->removeFromSuperview();
        views.clear();
        ASSERT_TRUE(frame()) << "round " << round << ": no frame";
    }
    const QImage last = screen.host.screenshot();
    EXPECT_EQ(rgb(last, 50, 50), QColor(Qt::white));
}

// Items made elsewhere (a web page's) may be of classes without type
// information: the host never asks one what it is, neither when views
// beside it come and go nor when its view goes.
TEST(QuickWindowHost, AHostedItemWithoutTypeInformationOutlivesTheViewsAroundIt) {
    constexpr int kHosts = 7;
    std::vector<QPointer<QQuickItem>> made;
    QuickWindowHost::setHostedItemProvider([&](const View& view) -> QQuickItem* {
        if (view.tag() != kHosts) return nullptr;
        // As a web view: an item of a known class holding ones of the engine's.
        auto* item = new QQuickItem;
        makeItemWithoutTypeInfo(makeItemWithoutTypeInfo(item));
        made.emplace_back(item);
        return item;
    });
    struct NoProvider {
        ~NoProvider() { QuickWindowHost::setHostedItemProvider({}); }
    } noProvider;

    Screen screen({40, 40});
    auto container = screen.add({0, 0, 40, 40}, kGreen);
    auto hosting = screen.add({0, 0, 30, 30}, kRed, container.get());
    hosting->setTag(kHosts);
    auto inside = screen.add({20, 20, 5, 5}, kBlue, hosting.get());
    ASSERT_EQ(rgb(screen.host.screenshot(), 22, 22), QColor(Qt::blue));
    ASSERT_EQ(made.size(), 1u);

    inside->removeFromSuperview();
    EXPECT_EQ(rgb(screen.host.screenshot(), 22, 22), QColor(Qt::red));
    container->removeFromSuperview();
    EXPECT_EQ(rgb(screen.host.screenshot(), 5, 5), QColor(Qt::white));
    // Let go, not destroyed: its maker owns it.
    ASSERT_TRUE(made.front());
    EXPECT_EQ(made.front()->parentItem(), nullptr);
    delete made.front().data();
}

}  // namespace
