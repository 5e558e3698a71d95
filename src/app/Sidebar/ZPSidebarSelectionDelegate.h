// What the drawer's folder rows ask of the screens: the main UI coordinator
// shows the folder's list or the contacts. The data source holds it weakly,
// so a coordinator that goes at sign-out is simply no longer told.
#pragma once

#include <memory>

namespace pellam {
class ZPFolder;
}

namespace pellam::app {

class ZPSidebarSelectionDelegate {
  public:
    virtual ~ZPSidebarSelectionDelegate() = default;
    // A folder row other than Contacts was tapped (main thread).
    virtual void sidebarDidSelectFolderForDisplay(const std::shared_ptr<ZPFolder>& folder) = 0;
    // The Contacts row was tapped (main thread).
    virtual void sidebarDidSelectContactTab() = 0;
};

}  // namespace pellam::app
