// The store-style header: its texts on one line each, ellipsised inside
// the header, and the icon fitted, rounded and mirrored below itself.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/Device.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/QtImage.h"
#include "updatechecker/RVAppStoreHeader.h"

namespace pellam::updatechecker {
namespace {

// Drives a store-style header through its setters and reads back the frames, displayed lines and
// images that result. The header sits in a plain 320 by 480 view that plays the table, so a new
// width of that view can reach it. Text is measured by a fixed measurer that is set for each test
// and taken away after it. One test follows three labels through a narrow and a wide layout; the
// other follows an icon from its pixels to its mirrored strip.
class RVAppStoreHeaderTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the header already exists when the measurer
    // is set. The tests set their texts only after that.
    RVAppStoreHeaderTest() { ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>()); }
    ~RVAppStoreHeaderTest() override { ui::TextMeasurer::setCurrent(nullptr); }

    // Declared first, so these settings are in force before the table and the header are built and
    // stay until both are gone.
    ui::ScopedDeviceSettings device{ui::DeviceSettings{}};
    std::shared_ptr<ui::View> table = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    std::shared_ptr<RVAppStoreHeader> header = [this] {
        auto h = std::make_shared<RVAppStoreHeader>(ui::Rect{0, 0, 320, 90});
        table->addSubview(h);
        return h;
    }();
};

TEST_F(RVAppStoreHeaderTest, ALongNameEndsInAnEllipsisInsideTheHeader) {
    // Bold 20 pt: 10 pt a character; 239 pt of text width hold 23 of them.
    header->setHeaderLabel(std::string(40, 'N'));
    header->setMiddleHeaderLabel("Version 1.2 (34)");
    header->setSubHeaderLabel("Dec 15, 2026 - 1.5 MB");
    header->layoutIfNeeded();
    // The width is what lies between the labels' edges: 312 - 73 = 239.
    EXPECT_EQ(header->textWidth(), 239);
    for (const ui::Label* label :
         {&header->headerLabelView(), &header->middleHeaderLabelView(), &header->subHeaderLabelView()}) {
        EXPECT_EQ(label->frame().origin.x, 73);
        EXPECT_EQ(label->frame().maxX(), 312) << "ends inside the header, before its right margin";
        EXPECT_EQ(label->numberOfLines(), 1);
    }
    // The ellipsis takes one of the 23 places, so 22 letters are left of the 40.
    const auto lines = header->headerLabelView().displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(22, 'N') + ui::TextMeasurer::kEllipsis);
    EXPECT_EQ(header->middleHeaderLabelView().frame().origin.y, 33);
    EXPECT_EQ(header->subHeaderLabelView().frame().origin.y, 53);
    EXPECT_EQ(header->headerLabelView().shadowOffset(), (ui::Size{1, 1}));
    EXPECT_FALSE(header->subHeaderLabelView().shadowColor());

    // Wider (a tablet, a landscape phone): the text width follows.
    table->setFrame({0, 0, 1024, 480});
    // The text width is now 1016 - 73 = 943 pt, so the 400 pt name is shown whole.
    header->layoutIfNeeded();
    EXPECT_EQ(header->frame().size.width, 1024);
    EXPECT_EQ(header->headerLabelView().frame().maxX(), 1016);
    EXPECT_EQ(header->headerLabelView().displayedLines(), std::vector<std::string>{std::string(40, 'N')});
}

TEST_F(RVAppStoreHeaderTest, TheIconIsFittedRoundedAndMirroredBelowItself) {
    // 114 pixels at scale 2 make 57 points. RGB32 has no alpha channel, so the clear corner
    // checked below needs one to be added on the way.
    QImage pixels(114, 114, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    header->setIconImage(ui::imageFromQImage(pixels, 2, "Icon@2x.png"));
    ASSERT_TRUE(header->iconImage());
    EXPECT_EQ(header->iconImage()->size, (ui::Size{57, 57}));
    EXPECT_EQ(header->iconView().frame(), (ui::Rect{8, 8, 57, 57}));
    const QImage icon = ui::qImageOf(*header->iconImage());
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "rounded corners";
    EXPECT_EQ(icon.pixelColor(57, 57).alpha(), 255);
    ASSERT_TRUE(header->reflectedImage());
    EXPECT_EQ(header->reflectedImage()->size, (ui::Size{57, 20}));
    // The strip starts where the icon ends: 8 + 57 = 65.
    EXPECT_EQ(header->reflectionView().frame(), (ui::Rect{8, 65, 57, 20}));
    const QImage reflection = ui::qImageOf(*header->reflectedImage());
    EXPECT_NEAR(reflection.pixelColor(57, 0).alpha(), 128, 1);
    EXPECT_EQ(reflection.pixelColor(57, reflection.height() - 1).alpha(), 0);

    // Taking the icon away must take its reflection too, or the strip would mirror an icon that is
    // gone.
    header->setIconImage(nullptr);
    EXPECT_FALSE(header->iconImage());
    EXPECT_FALSE(header->reflectedImage());
}

}  // namespace
}  // namespace pellam::updatechecker
