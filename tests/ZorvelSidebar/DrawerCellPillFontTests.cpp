// The OPEN and FREE pills measured in the font we ship, in the languages we
// ship: both pills take the width of the wider word.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarCell.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/TestDriver.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"

namespace pellam::sidebar::test {
namespace {

class PillFontTest : public ::testing::Test {
  protected:
    PillFontTest() {
        ZorvelSidebar::resetSharedManager();
        ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
        ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    }
    ~PillFontTest() override {
        ZorvelSidebarLocalization::sharedManager().setLanguageKey(std::nullopt);
        ui::TextMeasurer::setCurrent(nullptr);
        ui::ImageSource::setCurrent(nullptr);
        ZorvelSidebar::resetSharedManager();
    }
    ui::TestDriver driver_;
};

struct LanguageCase {
    const char* language;
    std::string open;
    std::string free;
    // Each word's advance in thousandths of an em, from the published
    // metrics of the face the pill names (Helvetica 13 pt).
    int openThousandths;
    int freeThousandths;
};

// The platform measures to whole points, rounding up.
double pillWidth(const LanguageCase& c) {
    auto word = [](int thousandths) { return std::ceil(thousandths * 13.0 / 1000) + 20; };
    return std::max({55.0, word(c.openThousandths), word(c.freeThousandths)});
}

TEST_F(PillFontTest, bothPillsTakeTheWidthOfTheWiderShippedWord) {
    for (const LanguageCase& c : std::vector<LanguageCase>{
             // O P E N, F R E E
             {"en", "OPEN", "FREE", 778 + 667 + 667 + 722, 611 + 722 + 667 + 667},
             // Ö F F N E N, G R A T I S
             {"de", "ÖFFNEN", "GRATIS", 778 + 611 + 611 + 722 + 667 + 722, 778 + 722 + 667 + 611 + 278 + 667},
         }) {
        SCOPED_TRACE(c.language);
        ZorvelSidebarLocalization::sharedManager().setLanguageKey(c.language);
        const double width = pillWidth(c);
        auto cell = ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource();
        for (ZorvelSidebarCellAccessoryType kind : {4, 5}) {
            SCOPED_TRACE(kind);
            cell->setSidebarCellAccessoryType(kind);
            EXPECT_EQ(cell->sidebarCellAccessoryType(), kind);
            const ui::Rect pill{320 - width - 59, 10, width, 27};
            EXPECT_EQ(cell->accessoryImage().frame(), pill);
            // Our own drawing of the pill, not a placeholder.
            ASSERT_NE(cell->accessoryImage().image(), nullptr);
            EXPECT_NE(cell->accessoryImage().image()->bitmap, nullptr);
            EXPECT_EQ(cell->accessoryViewInfo().frame(), pill);
            EXPECT_EQ(cell->accessoryViewInfo().text(), kind == 4 ? c.open : c.free);
            EXPECT_EQ(cell->productName().frame().size.width,
                      pill.origin.x - 12 - cell->productName().frame().origin.x);
        }
    }
}

}  // namespace
}  // namespace pellam::sidebar::test
