// A row of the apps or related-apps section, standing for an app or a site:
// its icon and name, the skinned background, the selected-row marker, and at
// the right the OPEN or FREE pill (or an arrow) with the name ending before it.
#pragma once

#include <memory>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarCell.h"

namespace pellam::sidebar {

inline constexpr const char* kPortfolioNavigationCellIdentifier = "PortfolioNavigationCellIdentifier";

class ZorvelSidebarPortfolioNavigationCell : public ZorvelSidebarCell {
  public:
    // The name's width for a row without a pill, and the gap it keeps before
    // a pill.
    static constexpr double kNameWidth = 160;
    static constexpr double kNameGapBeforePill = 12;

    static double defaultCellHeight() { return 44.0; }

    // The layout resource's views; use loadFromLayoutResource().
    ZorvelSidebarPortfolioNavigationCell();
    static std::shared_ptr<ZorvelSidebarPortfolioNavigationCell> loadFromLayoutResource();

    std::string className() const override { return "ZorvelSidebarPortfolioNavigationCell"; }

    // The background's skins and the selected-row marker's skin (hidden).
    void awakeFromNib() override;

    ZSImageSkin& productIcon() const { return *productIcon_; }
    ui::Label& productName() const { return *productName_; }
    ZSImageSkin& backgroundImage() const { return *backgroundImage_; }
    ZSImageSkin& selectedView() const { return *selectedView_; }

    // The app row's, then the name's width: for a requested pill (4 or 5) it
    // ends 12 pt before the accessory image (also when the pill fell back to
    // the arrow), else it is 160.
    void setSidebarCellAccessoryType(ZorvelSidebarCellAccessoryType type) override;

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    using ui::TableViewCell::setHighlighted;
    using ui::TableViewCell::setSelected;

  private:
    std::shared_ptr<ZSImageSkin> productIcon_;
    std::shared_ptr<ui::Label> productName_;
    std::shared_ptr<ZSImageSkin> backgroundImage_;
    std::shared_ptr<ZSImageSkin> selectedView_;
};

}  // namespace pellam::sidebar
