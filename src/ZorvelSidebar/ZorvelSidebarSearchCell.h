// The drawer's search row: a cell holding a search bar. The drawer's own
// search mode is not built yet, so the bar is the ui's plain one and
// focusing it starts no search.
#pragma once

#include <memory>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::sidebar {

inline constexpr const char* kZorvelSidebarSearchCellIdentifier = "ZorvelSidebarSearchCellIdentifier";
inline constexpr const char* kZorvelSidebarSearchCellNib = "ZorvelSidebarSearchCell";

class ZorvelSidebarSearchCell : public ui::TableViewCell {
  public:
    // The drawer's height for the search row.
    static double defaultCellHeight() { return 50.0; }

    // The row as its layout resource gives it: 320 pt wide, the bar across
    // its content.
    static std::shared_ptr<ZorvelSidebarSearchCell> loadFromLayoutResource();

    std::string className() const override { return kZorvelSidebarSearchCellNib; }

    ui::SearchBar& searchBar() const { return *searchBar_; }

  private:
    ZorvelSidebarSearchCell();
    std::shared_ptr<ui::SearchBar> searchBar_;
};

}  // namespace pellam::sidebar
