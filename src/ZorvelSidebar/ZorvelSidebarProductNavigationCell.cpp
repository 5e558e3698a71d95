/*
 * Builds the row's views, loads their images once in awakeFromNib, and on each layout pass places
 * the title by whether the icon view holds an image. The exception is a row whose title the host
 * places: a flag then ends the pass early. loadFromLayoutResource is what joins construction and
 * awakeFromNib.
 */
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"

#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZorvelSidebar.h"

namespace pellam::sidebar {

namespace {

// The layout resource's row: background and marker fill it, the icon sits
// at the left, the title after it.

}  // namespace

ZorvelSidebarProductNavigationCell::ZorvelSidebarProductNavigationCell()
    : ZorvelSidebarCell(std::string(kProductNavigationCellIdentifier)) {
    backgroundImage_ = makeRowSkin();
    selectedView_ = makeRowSkin();
    icon_ = std::make_shared<ui::ImageView>(kRowIconFrame);
    // Center keeps the image at its own size instead of scaling it to the frame.
    icon_->setContentMode(ui::ContentMode::Center);
    rowName_ = makeRowLabel(kRowTitleFrame);
    insertBehindAccessories({backgroundImage_, selectedView_, icon_, rowName_});
}

std::shared_ptr<ZorvelSidebarProductNavigationCell>
ZorvelSidebarProductNavigationCell::loadFromLayoutResource() {
    auto cell = std::make_shared<ZorvelSidebarProductNavigationCell>();
    cell->awakeFromNib();
    return cell;
}

void ZorvelSidebarProductNavigationCell::awakeFromNib() {
    ZorvelSidebarCell::awakeFromNib();
    backgroundImage_->setSkinName(kSidebarRowKey);
    backgroundImage_->setHighlightedSkinName(kSidebarRowHighlightedKey);
    // While a placeholder image is in place the row counts as having an icon, so its title starts
    // at 55.
    icon_->setImage(ZSImageAsset::sharedManager().imageWithKey(kSidebarProductNavigationIconPlaceholderKey));
    if (ui::ImagePtr badge = ZSImageAsset::sharedManager().imageWithKey(kSidebarToolsBadgingKey)) {
        // The caps of 9 and 11 keep the ends unstretched while the middle grows with the badge.
        badgeView().badgeBackground().setImage(ui::Image::resizableImage(badge, kBadgeCapInsets));
    }
    if (auto skin = ZSSelectedRowSkinName(ZorvelSidebar::sharedManager().rowSelectedEffect())) {
        selectedView_->setSkinName(*skin);
    }
    selectedView_->setHidden(true);
}

void ZorvelSidebarProductNavigationCell::setHostPlacesTitle(bool places) {
    if (hostPlacesTitle_ == places) return;
    hostPlacesTitle_ = places;
    // The flag is read only in layoutSubviews, so a change needs a new pass to show.
    setNeedsLayout();
}

void ZorvelSidebarProductNavigationCell::setSelected(bool selected, bool animated) {
    ZorvelSidebarCell::setSelected(selected, animated);
    backgroundImage_->setHighlighted(selected);
}

void ZorvelSidebarProductNavigationCell::setHighlighted(bool highlighted, bool animated) {
    ZorvelSidebarCell::setHighlighted(highlighted, animated);
    backgroundImage_->setHighlighted(highlighted);
}

void ZorvelSidebarProductNavigationCell::layoutSubviews() {
    ZorvelSidebarCell::layoutSubviews();
    // The host that answers where the title goes has had the drawer put it
    // there; moving it here would undo that on every pass.
    if (hostPlacesTitle_) return;
    ui::Rect title = rowName_->frame();
    const bool hasIcon = icon_->image() != nullptr;
    // Only x moves and the width stays, so losing the icon shifts the whole title left by 55 - 15
    // = 40 pt.
    title.origin.x = hasIcon ? kTitleXWithIcon : kTitleXWithoutIcon;
    rowName_->setFrame(title);
    // Set in both directions, so an icon that gets an image later reappears.
    icon_->setHidden(!hasIcon);
}

}  // namespace pellam::sidebar
