// A row of the host's own (for the mail application: a folder): its name, an
// icon, the skinned background that lights up under a touch, the marker the
// drawer shows on the selected row, and the badge with the row's count.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarCell.h"

namespace pellam::sidebar {

inline constexpr const char* kProductNavigationCellIdentifier = "ProductNavigationCellIdentifier";
inline constexpr const char* kSidebarProductNavigationIconPlaceholderKey =
    "Sidebar-Product-Navigation-Icon-Placeholder";
inline constexpr const char* kSidebarToolsBadgingKey = "Sidebar-Tools-Badging";

class ZorvelSidebarProductNavigationCell : public ZorvelSidebarCell {
  public:
    // The title's x with and without an icon, and the badge background's caps.
    static constexpr double kTitleXWithIcon = 55;
    static constexpr double kTitleXWithoutIcon = 15;
    static constexpr ui::EdgeInsets kBadgeCapInsets{0, 9, 0, 11};

    static double defaultCellHeight() { return 44.0; }

    // The layout resource's views; use loadFromLayoutResource().
    ZorvelSidebarProductNavigationCell();
    static std::shared_ptr<ZorvelSidebarProductNavigationCell> loadFromLayoutResource();

    std::string className() const override { return "ZorvelSidebarProductNavigationCell"; }

    // The background's skins, the icon's placeholder, the badge's stretchable
    // background and the selected-row marker's skin (hidden).
    void awakeFromNib() override;

    ui::Label& rowName() const { return *rowName_; }
    ZSImageSkin& backgroundImage() const { return *backgroundImage_; }
    ui::ImageView& icon() const { return *icon_; }
    ZSImageSkin& selectedView() const { return *selectedView_; }

    // Set by the drawer when the host places the title itself (it answers
    // the title-frame question): the layout pass then leaves the title and
    // the icon alone. Otherwise the title starts at 55 with an icon image
    // and at 15, icon hidden, without one.
    bool hostPlacesTitle() const { return hostPlacesTitle_; }
    void setHostPlacesTitle(bool places);

    // The platform's, then the background's highlighted look follows the flag.
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    using ui::TableViewCell::setHighlighted;
    using ui::TableViewCell::setSelected;

    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::Label> rowName_;
    std::shared_ptr<ZSImageSkin> backgroundImage_;
    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ZSImageSkin> selectedView_;
    bool hostPlacesTitle_ = false;
};

}  // namespace pellam::sidebar
