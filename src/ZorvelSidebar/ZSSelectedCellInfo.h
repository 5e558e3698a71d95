// The drawer-wide selected-row marker: which row of which list shows the
// selected look. The drawer and the lists pushed inside it share one, so the
// look shows on one row at a time wherever it was last put.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableView.h"

namespace pellam::sidebar {

// The tag of the drawer's own table; a pushed list tags the marker with its
// title.
inline constexpr const char* kZSRootViewControllerTag = "ROOT_VIEWCONTROLLER_TAG";

struct ZSSelectedCellInfo {
    std::optional<ui::IndexPath> indexPath;
    // Not owned: the marker outlives a list that was popped.
    std::weak_ptr<ui::TableView> tableView;
    std::optional<std::string> tableContainerTag;
};

using ZSSelectedCellInfoPtr = std::shared_ptr<ZSSelectedCellInfo>;

}  // namespace pellam::sidebar
