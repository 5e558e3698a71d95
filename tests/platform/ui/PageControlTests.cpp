#include <gtest/gtest.h>

#include <memory>

#include "UiTestSupport.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Five dots 16 apart in a 320-wide control: their centres are at 128, 144,
// 160, 176 and 192. A tap turns one page towards the side of the lit dot it
// falls on, and says so only when the page changed.
TEST(PageControl, ATapBesideTheLitDotTurnsOnePageThatWay) {
    struct Case {
        const char* name;
        int pages, current;
        double x;
        int expected;
        bool sent;
    };
    const Case cases[] = {
        {"left of the lit dot", 5, 2, 100, 1, true},
        {"right of the lit dot", 5, 2, 200, 3, true},
        {"right of a lit first dot, left of the middle", 5, 0, 150, 1, true},
        {"left of a lit last dot, right of the middle", 5, 4, 170, 3, true},
        {"left of the first page", 5, 0, 20, 0, false},
        {"right of the last page", 5, 4, 300, 4, false},
        {"a single page", 1, 0, 300, 0, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestDriver driver;
        auto root = make<View>(Rect{0, 0, 320, 100});
        auto control = make<PageControl>(Rect{0, 0, 320, PageControl::kHeight});
        root->addSubview(control);
        control->setNumberOfPages(tc.pages);
        control->setCurrentPage(tc.current);
        int changes = 0;
        control->addTarget(nullptr, "changed", ControlEventValueChanged, [&](Control&) { ++changes; });
        driver.tap(*root, {tc.x, 18});
        EXPECT_EQ(control->currentPage(), tc.expected);
        EXPECT_EQ(changes, tc.sent ? 1 : 0);
    }
}

}  // namespace
