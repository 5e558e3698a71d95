#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTouchEvent>

#include "platform/ui/Label.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uiquick/QuickWindowHost.h"

using namespace pellam::ui;
using pellam::uiquick::QuickWindowHost;

namespace {

const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};

QColor rgb(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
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
}

}  // namespace
