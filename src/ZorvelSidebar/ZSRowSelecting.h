// A list shown on the drawer's navigation stack whose row taps may make the
// host replace the top view. While it handles a tap it answers yes, and the
// facade marks the top view as changed by a row selection, so the list
// moves the selected-row marker to the tapped row.
#pragma once

namespace pellam::sidebar {

class ZSRowSelecting {
  public:
    virtual ~ZSRowSelecting() = default;
    virtual bool isUserDidSelectRow() const = 0;
};

}  // namespace pellam::sidebar
