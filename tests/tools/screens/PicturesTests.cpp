// What the screens tool does with a picture before it keeps it: an empty
// one (no pixels, or one colour everywhere) is told apart from one that
// shows anything at all, however little; a landscape one is turned so the
// interface's top is up; and the contact sheet links every picture and
// keeps names from breaking its markup.
#include <gtest/gtest.h>

#include <string>

#include <QColor>
#include <QImage>

#include "ContactSheet.h"
#include "Pictures.h"

namespace {

using pellam::screens::emptyPictureReason;

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

TEST(ScreensPictures, EmptyIsNoPixelsOrOneColour) {
    struct Case {
        const char* what;
        QImage picture;
        bool empty;
    };
    QImage lastPixel = filled(64, 48, Qt::white);
    lastPixel.setPixelColor(63, 47, QColor(0xfe, 0xff, 0xff));
    QImage firstPixel = filled(64, 48, Qt::white);
    firstPixel.setPixelColor(0, 0, Qt::black);
    QImage onlyAlpha = filled(8, 8, QColor(0, 0, 0, 0));
    onlyAlpha.setPixelColor(4, 4, QColor(0, 0, 0, 1));
    // A format of another width: each pixel is read as a whole.
    QImage packed = filled(33, 5, Qt::red, QImage::Format_RGB16);
    packed.setPixelColor(32, 4, Qt::blue);
    const Case cases[] = {
        {"a null image", QImage(), true},
        {"no columns", QImage(0, 10, QImage::Format_ARGB32), true},
        {"white", filled(64, 48, Qt::white), true},
        {"clear", filled(64, 48, QColor(0, 0, 0, 0)), true},
        {"one pixel, any colour", filled(1, 1, Qt::darkGreen), true},
        {"one packed colour", filled(33, 5, Qt::red, QImage::Format_RGB16), true},
        {"the last pixel a shade off", lastPixel, false},
        {"the first pixel different", firstPixel, false},
        {"one pixel's alpha different", onlyAlpha, false},
        {"a packed format, the last pixel different", packed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(emptyPictureReason(c.picture).has_value(), c.empty);
    }
    EXPECT_EQ(emptyPictureReason(QImage()), "no pixels");
    EXPECT_EQ(emptyPictureReason(filled(3, 3, QColor(0x12, 0x34, 0x56))), "every pixel is #ff123456");
}

// The host shows the interface upright; the window's own picture has the
// interface turned in it, its top-left corner (marked red) where the turn
// put it.
TEST(ScreensPictures, TheWindowsPictureHasTheInterfaceTurnedInIt) {
    struct Case {
        pellam::ui::InterfaceOrientation orientation;
        int markX, markY;  // the interface's top-left corner in the 4 x 6 window
    };
    using pellam::ui::InterfaceOrientation;
    const Case cases[] = {
        {InterfaceOrientation::Portrait, 0, 0},
        {InterfaceOrientation::PortraitUpsideDown, 3, 5},
        // Turned a quarter clockwise: the interface's top runs down the
        // window's right edge.
        {InterfaceOrientation::LandscapeRight, 3, 0},
        {InterfaceOrientation::LandscapeLeft, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        const bool landscape = pellam::ui::isLandscape(c.orientation);
        QImage upright = filled(landscape ? 6 : 4, landscape ? 4 : 6, Qt::white);
        upright.setPixelColor(0, 0, Qt::red);
        const QImage window = pellam::screens::windowPicture(upright, c.orientation);
        EXPECT_EQ(window.width(), 4);
        EXPECT_EQ(window.height(), 6);
        EXPECT_EQ(window.pixelColor(c.markX, c.markY), QColor(Qt::red));
    }
}

TEST(ScreensContactSheet, LinksEveryPictureAndEscapesNames) {
    pellam::screens::SheetScreen screen;
    screen.name = "a<b>&\"c\"";
    for (const char* idiom : {"phone", "tablet"}) {
        for (const char* held : {"portrait", "landscape"}) {
            const std::string stem = std::string("s.") + idiom + "." + held;
            pellam::screens::SheetPicture& picture = screen.pictures.emplace_back();
            picture.caption = std::string(idiom) + ", " + held;
            picture.png = stem + ".png";
            picture.json = stem + ".json";
            picture.written = std::string(held) != "landscape" || std::string(idiom) != "tablet";
        }
    }
    screen.pictures[1].fault = "empty: every pixel is #ffffffff";
    const std::string html = pellam::screens::contactSheetHtml({screen});

    EXPECT_NE(html.find("a&lt;b&gt;&amp;&quot;c&quot;"), std::string::npos);
    EXPECT_EQ(html.find("a<b>"), std::string::npos);
    for (const char* shown : {"s.phone.portrait", "s.phone.landscape", "s.tablet.portrait"}) {
        SCOPED_TRACE(shown);
        EXPECT_NE(html.find(std::string("<img src=\"") + shown + ".png\""), std::string::npos);
        EXPECT_NE(html.find(std::string("<a href=\"") + shown + ".json\""), std::string::npos);
    }
    // The missing one is said to be missing, not shown as a broken image.
    EXPECT_EQ(html.find("<img src=\"s.tablet.landscape.png\""), std::string::npos);
    EXPECT_NE(html.find("no picture"), std::string::npos);
    EXPECT_NE(html.find("empty: every pixel is #ffffffff"), std::string::npos);
    // Nothing from elsewhere: no script, no address with a scheme.
    for (const char* outside : {"<script", "http:", "https:", "//"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(html.find(outside), std::string::npos);
    }
}

TEST(ScreensContactSheet, EscapesEveryMarkupCharacter) {
    EXPECT_EQ(pellam::screens::escapeHtml("<a href='x'>&\"</a>"),
              "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(pellam::screens::escapeHtml("plain-name.phone"), "plain-name.phone");
}

}  // namespace
