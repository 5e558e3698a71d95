// A fixed tree of product rows as the answers of the drawer's product data
// source and delegate: for a host whose drawer rows never change, for the
// drawer itself or for a ZorvelSidebarViewController. Its one section holds
// the tree's top rows; a row with children opens them in a child list.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"
#include "ZorvelSidebar/ZorvelSidebarProtocols.h"

namespace pellam::sidebar {

class ZorvelSlidingViewController;

class ZSProductNavigationController : public ZorvelSidebarNavigationDataSource,
                                      public ZorvelSidebarNavigationDelegate {
  public:
    // Every section and tools row of the drawer.
    static constexpr int kDisplayedNavigationSections = 127;

    // None: no rows at all, not even an empty section.
    explicit ZSProductNavigationController(
        std::optional<std::vector<ZorvelSidebarProductNavigationDataPtr>> productNavigation = std::nullopt)
        : productNavigation_(std::move(productNavigation)) {}

    const std::optional<std::vector<ZorvelSidebarProductNavigationDataPtr>>& productNavigation() const {
        return productNavigation_;
    }
    // Handed to the child lists it opens.
    const std::shared_ptr<ZorvelSlidingViewController>& slidingViewController() const { return sliding_; }
    void setSlidingViewController(std::shared_ptr<ZorvelSlidingViewController> c) { sliding_ = std::move(c); }

    int zorvelSidebarDisplayedNavigationSections(ZorvelSidebar&) override {
        return kDisplayedNavigationSections;
    }
    std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(ZorvelSidebar&) override;
    std::optional<unsigned> numberOfProductNavigationRowsInSection(ZorvelSidebar&, unsigned section) override;
    std::optional<std::string> titleForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                       ui::IndexPath indexPath) override;
    std::optional<ui::ImagePtr> iconForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                       ui::IndexPath indexPath) override;
    // The sub-navigation arrow for a row with children, else none.
    std::optional<int> cellAccessoryTypeForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                           ui::IndexPath indexPath) override;
    // A row with children pushes a child list of them, titled with the
    // row's name, through the drawer handle; any other row does nothing.
    ZSAnswered didSelectProductNavigationRowAtIndexPath(ZorvelSidebar& sidebar,
                                                        ui::IndexPath indexPath) override;

  private:
    const ZorvelSidebarProductNavigationData* recordAt(ui::IndexPath indexPath) const;

    std::optional<std::vector<ZorvelSidebarProductNavigationDataPtr>> productNavigation_;
    std::shared_ptr<ZorvelSlidingViewController> sliding_;
};

}  // namespace pellam::sidebar
