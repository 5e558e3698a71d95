/*
 * Answers the drawer's questions about its product rows from the `productNavigation_` list, and
 * opens a child list when a row with sub-rows is selected. The title, icon, accessory and
 * selection methods find their record through recordAt, so the range check lives in one place.
 */
#include "ZorvelSidebar/ZSProductNavigationController.h"

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarCell.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

std::optional<unsigned> ZSProductNavigationController::numberOfProductNavigationSectionsInZorvelSidebar(
    ZorvelSidebar&) {
    // A list that is set but empty still gives one section, with zero rows in it.
    return productNavigation_ ? 1u : 0u;
}

std::optional<unsigned> ZSProductNavigationController::numberOfProductNavigationRowsInSection(ZorvelSidebar&,
                                                                                              unsigned) {
    return productNavigation_ ? static_cast<unsigned>(productNavigation_->size()) : 0u;
}

// Only the row is looked at, as there is at most one section. With three records, rows 0 to 2 find
// one, while -1 and 3 give null. The list keeps ownership, so the pointer must not be held past a
// change to the list.
const ZorvelSidebarProductNavigationData* ZSProductNavigationController::recordAt(
    ui::IndexPath indexPath) const {
    if (!productNavigation_ || indexPath.row < 0 ||
        static_cast<std::size_t>(indexPath.row) >= productNavigation_->size())
        return nullptr;
    return (*productNavigation_)[static_cast<std::size_t>(indexPath.row)].get();
}

std::optional<std::string> ZSProductNavigationController::titleForProductNavigationRowAtIndexPath(
    ZorvelSidebar&, ui::IndexPath indexPath) {
    const auto* record = recordAt(indexPath);
    if (!record) return std::nullopt;
    // A record without a name gives an empty title; nullopt is kept for a row that does not exist.
    return record->rowName.value_or("");
}

std::optional<ui::ImagePtr> ZSProductNavigationController::iconForProductNavigationRowAtIndexPath(
    ZorvelSidebar&, ui::IndexPath indexPath) {
    const auto* record = recordAt(indexPath);
    if (!record) return std::nullopt;
    return record->iconImage;
}

std::optional<int> ZSProductNavigationController::cellAccessoryTypeForProductNavigationRowAtIndexPath(
    ZorvelSidebar&, ui::IndexPath indexPath) {
    const auto* record = recordAt(indexPath);
    if (!record) return std::nullopt;
    // The same test decides in the selection method whether a child opens, so change both
    // together.
    return record->subNavigationData.empty() ? ZorvelSidebarCellAccessoryNone
                                             : ZorvelSidebarCellAccessorySubNavigate;
}

ZSAnswered ZSProductNavigationController::didSelectProductNavigationRowAtIndexPath(ZorvelSidebar& sidebar,
                                                                                   ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the product rows");
    const auto* record = recordAt(indexPath);
    // A row that is out of range or has no sub-rows opens nothing, yet still counts as answered.
    if (!record || record->subNavigationData.empty()) return kZSAnswered;
    auto child = ZorvelSidebarChildViewController::create(record->rowName, sliding_, false);
    // Filled before the push, so the child already has its rows when the navigation controller
    // receives it.
    child->setProductData(record->subNavigationData);
    // The handle hands the child the drawer's selected-row marker first.
    sidebar.sidebarNavigationController().pushViewControllerOnSidebar(child, true);
    return kZSAnswered;
}

}  // namespace pellam::sidebar
