// The arithmetic of the drawer's scrolling, apart from any view: where the
// identity view sits for a scroll position, and how the pull-to-refresh
// strip's state follows a drag. The drawer feeds these with its table's
// offsets and applies the answers, so each rule can be checked on its own.
#pragma once

#include <optional>

#include "ZorvelSidebar/ZorvelSidebarPullToRefreshView.h"

namespace pellam::sidebar {

// While the search row shows, the identity view covers it until the table
// has scrolled this far.
inline constexpr double kZSSearchRowOffset = 40.0;
// How long the table's inset takes to open for a refresh and to close after.
inline constexpr double kZSRefreshInsetDuration = 0.2;

// The pull-down styles of the facade.
enum ZSPullDownStyle : int {
    // The identity view stays at the top when the table is pulled down.
    ZSPullDownStylePinned = 0,
    // It follows the pulled content.
    ZSPullDownStyleFollows = 1,
};

// The identity view's new y for a scroll position `s` (the content offset
// plus the top inset), or none when it stays where it is (`currentY`).
//
// Above the top (s <= 0), style 0 pins the view at 0 and style 1 lets it
// follow the content to -s, with or without the search row: the view then
// meets the placement just below the top (0 while the search row is being
// covered, since -s is 0 at s = 0), where the offset form 40 - s would jump
// it 40 points down the moment the table comes to rest at its top. Other
// styles leave it. At or past the search offset it moves up with the
// content; between 0 and the search offset it is held at 0, touched only
// when it is not there yet.
std::optional<double> ZSIdentityOverlayY(int pullDownStyle, bool searchRowShows, double s, double currentY);

// What one scroll step does to the strip: its new state, when it changes,
// and while loading the table's top inset.
struct ZSPullStep {
    std::optional<int> state;
    std::optional<double> insetTop;
    friend bool operator==(const ZSPullStep&, const ZSPullStep&) = default;
};

// One scroll step of the strip in `state`, with the table at content offset
// y (not adjusted for the inset), while the user drags or not, for a strip
// whose trigger distance is h. Normal and error arm to pulling past -h
// while dragging; pulling falls back to normal when dragged back between
// -h and 0; loading keeps the inset at what the pull shows, between 0 and h.
ZSPullStep ZSProcessPull(int state, bool dragging, double y, double h);

}  // namespace pellam::sidebar
