// The drawer's search row: a cell holding the skinned search bar, which the
// drawer's search mode drives.
#pragma once

#include <memory>

#include "ZorvelSidebar/ZSSearchBar.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::sidebar {

class ZorvelSidebar;

inline constexpr const char* kZorvelSidebarSearchCellIdentifier = "ZorvelSidebarSearchCellIdentifier";
inline constexpr const char* kZorvelSidebarSearchCellNib = "ZorvelSidebarSearchCell";

class ZorvelSidebarSearchCell : public ui::TableViewCell {
  public:
    // The drawer's height for the search row.
    static double defaultCellHeight() { return 50.0; }

    // The row as its layout resource gives it: 320 pt wide, the bar across
    // the top of its content, asking `sidebar`'s search delegate.
    static std::shared_ptr<ZorvelSidebarSearchCell> loadFromLayoutResource(ZorvelSidebar& sidebar);

    std::string className() const override { return kZorvelSidebarSearchCellNib; }

    ZSSearchBar& searchBar() const { return *searchBar_; }
    const std::shared_ptr<ZSSearchBar>& searchBarPtr() const { return searchBar_; }

  private:
    ZorvelSidebarSearchCell();
    void awakeFromNib(ZorvelSidebar& sidebar);
    std::shared_ptr<ZSSearchBar> searchBar_;
};

}  // namespace pellam::sidebar
