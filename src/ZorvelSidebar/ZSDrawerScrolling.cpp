#include "ZorvelSidebar/ZSDrawerScrolling.h"

#include <algorithm>

namespace pellam::sidebar {

std::optional<double> ZSIdentityOverlayY(int pullDownStyle, bool searchRowShows, double s, double currentY) {
    const double o = searchRowShows ? kZSSearchRowOffset : 0.0;
    if (s <= 0) {
        if (pullDownStyle == ZSPullDownStylePinned) return 0.0;
        if (pullDownStyle == ZSPullDownStyleFollows) return -s;
        return std::nullopt;
    }
    if (s >= o) return o - s;
    // 0 < s < o: only with the search row. Every scroll step comes here, so
    // the frame is left alone once the view is at the top.
    if (currentY != 0) return 0.0;
    return std::nullopt;
}

ZSPullStep ZSProcessPull(int state, bool dragging, double y, double h) {
    switch (state) {
        case ZSPullToRefreshStateNormal:
        case ZSPullToRefreshStateError:
            if (dragging && y < -h) return {ZSPullToRefreshStatePulling, std::nullopt};
            return {};
        case ZSPullToRefreshStatePulling:
            if (dragging && y > -h && y < 0) return {ZSPullToRefreshStateNormal, std::nullopt};
            return {};
        case ZSPullToRefreshStateLoading:
            return {std::nullopt, std::min(std::max(-y, 0.0), h)};
        default:
            return {};
    }
}

}  // namespace pellam::sidebar
