// The bar buttons' shared tiles and the phone's resizing on rotation.
#include <gtest/gtest.h>

#include <memory>

#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "platform/ui/Control.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/TestDriver.h"

namespace pellam::app {
namespace {

using Idiom = ui::UserInterfaceIdiom;

// Checks how navigation bar buttons are tiled and how they are resized for the orientation. The
// decorator test sends whole navigation items through addEdges and reads the background image back
// for four control states. The resizer test sets the device idiom through deviceFor, gives a
// single button and a compound item odd starting frames, and compares them after the resize. On a
// phone the sizes follow the orientation; on a tablet the starting values must survive. The scoped
// settings come first in each pass, so they are in force for the driver and views made after them.
ui::DeviceSettings deviceFor(Idiom idiom) {
    ui::DeviceSettings s;
    s.idiom = idiom;
    return s;
}

TEST(ZPNavigationBarDecorator, ButtonsGetTheirSidesTileInEveryStateAndPlainItemsAreLeftAlone) {
    ui::TestDriver driver;
    auto& decorator = ZPNavigationBarDecorator::sharedInstance();
    ASSERT_NE(decorator.leftTile(), nullptr);
    ASSERT_NE(decorator.rightTile(), nullptr);
    // The tiles must differ, or the checks below could not tell a left button from one given the
    // right side's tile.
    ASSERT_NE(decorator.leftTile(), decorator.rightTile());

    struct Case {
        const char* what;
        bool rightIsButton;
    };
    for (const Case& c : {Case{"two icon buttons", true}, Case{"a plain text item on the right", false}}) {
        ui::NavigationItem item;
        auto left = ZPGraphicManip::navBarButtonItemWithIcon(ui::Image::imageNamed("icn-cancel"), {});
        auto right = c.rightIsButton
                         ? ZPGraphicManip::navBarButtonItemWithIcon(ui::Image::imageNamed("icn-cancel"), {})
                         : ui::BarButtonItem::withTitle("Done", ui::BarButtonItemStyle::Plain);
        item.setLeftBarButtonItem(left);
        item.setRightBarButtonItem(right);
        decorator.addEdges(item);

        auto* leftButton = dynamic_cast<ui::Button*>(left->customView().get());
        ASSERT_NE(leftButton, nullptr) << c.what;
        for (unsigned state : {ui::ControlStateNormal, ui::ControlStateHighlighted, ui::ControlStateDisabled,
                               ui::ControlStateSelected}) {
            EXPECT_EQ(leftButton->backgroundImageForState(state), decorator.leftTile()) << c.what << state;
            // A plain text item has no custom view, so the cast gives null and the tile check is
            // skipped for it. The check after the loop then makes sure that addEdges gave it no
            // custom view.
            if (auto* rightButton = dynamic_cast<ui::Button*>(right->customView().get())) {
                EXPECT_EQ(rightButton->backgroundImageForState(state), decorator.rightTile())
                    << c.what << state;
            }
        }
        EXPECT_EQ(right->customView() != nullptr, c.rightIsButton) << c.what;
    }
    // Not a button at all: nothing to tile, nothing breaks.
    decorator.addRightEdge(ui::BarButtonItem::withCustomView(std::make_shared<ui::View>()));
    // A null item is accepted too, which covers a bar with nothing on that side.
    decorator.addLeftEdge(ui::BarButtonItemPtr{});
}

TEST(ZPNavButtonResizer, PhonesResizeByOrientationAndTabletsNever) {
    struct Case {
        const char* what;
        Idiom idiom;
        ui::InterfaceOrientation orientation;
        ui::Size icon;
        ui::Size compound;
        double separatorX;
    };
    using O = ui::InterfaceOrientation;
    // Neither size is a phone result, so on a phone a resize that did nothing would show, and on a
    // tablet so would one that did anything.
    const ui::Size untouchedIcon{30, 30};
    const ui::Size untouchedCompound{70, 30};
    // The compound is two icons wide: 2 x 44 = 88 upright and 2 x 32 = 64 sideways. The separator
    // lands a little past the middle, at 47 for a middle of 44 and at 34 for a middle of 32. The
    // tablet's 5 is the x set by hand below.
    const Case cases[] = {
        {"phone portrait", Idiom::Phone, O::Portrait, {44, 44}, {88, 44}, 47},
        {"phone upside down", Idiom::Phone, O::PortraitUpsideDown, {44, 44}, {88, 44}, 47},
        {"phone landscape right", Idiom::Phone, O::LandscapeRight, {32, 32}, {64, 32}, 34},
        {"phone landscape left", Idiom::Phone, O::LandscapeLeft, {32, 32}, {64, 32}, 34},
        {"tablet landscape", Idiom::Pad, O::LandscapeLeft, untouchedIcon, untouchedCompound, 5},
    };
    for (const Case& c : cases) {
        ui::ScopedDeviceSettings device(deviceFor(c.idiom));
        ui::TestDriver driver;
        ui::View icon(ui::Rect{5, 5, untouchedIcon.width, untouchedIcon.height});
        ZPNavButtonResizer::resizeNavButton(icon, ZPIsLandscapeOrientation(c.orientation));
        EXPECT_EQ(icon.frame().size, c.icon) << c.what;

        auto compound = ZPGraphicManip::compoundNavButtonItemWithLeftButton(
            ZPGraphicManip::navBarButtonWithIcon(ui::Image::imageNamed("icn-cancel"), {}),
            ZPGraphicManip::navBarButtonWithIcon(ui::Image::imageNamed("icn-cancel"), {}));
        auto view = compound->customView();
        ASSERT_NE(view, nullptr);
        view->setFrame({3, 3, untouchedCompound.width, untouchedCompound.height});
        ui::View* separator = nullptr;
        // The separator is found by its tag, so its place among the subviews does not matter.
        for (const auto& sub : view->subviews())
            if (sub->tag() == kZPCompoundButtonSeparatorTag) separator = sub.get();
        ASSERT_NE(separator, nullptr) << c.what;
        ui::Rect sepFrame = separator->frame();
        // A starting x that no phone row expects; the tablet row expects it back unchanged.
        sepFrame.origin.x = 5;
        separator->setFrame(sepFrame);
        ZPNavButtonResizer::resizeCompoundButton(compound, ZPIsLandscapeOrientation(c.orientation));
        EXPECT_EQ(view->frame().size, c.compound) << c.what;
        EXPECT_EQ(separator->frame().origin.x, c.separatorX) << c.what;
        // The view started at (3, 3), so on a phone the resize also moves it to the origin.
        if (c.idiom == Idiom::Phone) {
            EXPECT_EQ(view->frame().origin, (ui::Point{0, 0})) << c.what;
        }
    }
}

}  // namespace
}  // namespace pellam::app
