/*
 * Works out where the floating panel and its grab strip go, from numbers alone and with no state
 * kept between calls. Panel positions share the coordinates of the top view's x, while strip
 * positions count from the top view's own left edge.
 */
#include "ZorvelSidebar/ZSFloatingGeometry.h"

#include <cmath>

namespace pellam::sidebar {

double floatingVisibleWidth(double tx, double width, double screenWidth) {
    // With tx 260 and width 320 on a 320-point screen, 60 points remain visible.
    return tx + width > screenWidth ? screenWidth - tx : width;
}

bool floatingAtLeftSide(double panelX, double tx) {
    return std::fabs(panelX - tx) < kZSFloatingLeftSideTolerance;
}

double floatingNewStripX(double panelX, double tx) {
    double p = panelX - tx;
    // Only a top view moved aside pulls the strip in to meet the panel;
    // the next top-view move places it exactly.
    if (p > 0 && tx > 0) p -= kZSFloatingStripWidth;
    return p;
}

ZSFloatingPlace floatingMatch(double tx, double tw, bool wasLeft, double peekAmount, double stripWidth) {
    if (wasLeft) return {tx, 0};
    // For tx 0, tw 320 and a peek of 50, the panel goes to 270 and a 40-point strip to 230, so the
    // strip ends where the panel begins.
    return {tx + tw - peekAmount, tw - (stripWidth + peekAmount)};
}

ZSFloatingKeyframes floatingCoverKeyframes(double x, double bounce, bool keepBounceInside,
                                           double stripWidth) {
    // With x 0, bounce 10 and strip 40 the panel runs -10, 4, 0 and the strip -30, -16, 0. Keeping
    // the bounce inside makes the first stop 0.
    const double first = keepBounceInside ? x : x - bounce;
    const double second = x + kZSFloatingMidBounce * bounce;
    return {{{kZSFloatingFirstStepDuration, first, (first - x) - stripWidth * 0.5},
             {kZSFloatingBounceStepDuration, second, (second - x) - stripWidth * 0.5},
             {kZSFloatingBounceStepDuration, x, 0}}};
}

ZSFloatingKeyframes floatingPeekKeyframes(double tx, double tw, double visible, double bounce,
                                          double stripWidth) {
    // With tx 0, tw 320, visible 50 and bounce 10 the panel goes 270, 260, 270. A negative visible
    // amount puts it beyond the right edge: -40 rests it at 360.
    return {
        {{kZSFloatingFirstStepDuration, tx + tw - visible, tw - (stripWidth + visible)},
         {kZSFloatingBounceStepDuration, tx + tw - (visible + bounce), tw - (stripWidth + visible + bounce)},
         {kZSFloatingBounceStepDuration, tx + tw - visible, tw - (stripWidth + visible)}}};
}

double floatingDraggedX(double panelX, double dx) {
    const double n = panelX + dx;
    // A drag that would reach -20 lands at -15.
    return n < 0 ? n - kZSFloatingDragResistance * n : n;
}

ZSFloatingRelease floatingReleaseDecision(double panelX, double panelWidth, double velocity,
                                          double bounceLeft, double bounceRight) {
    // This test comes before the flings, so a panel left of 0 covers even when flung right.
    // Flings, at 800 either way, double the bounce; slower releases go by the half-width, so at
    // width 320 a panel at 159 covers and one at 160 peeks.
    if (panelX < 0) return {true, bounceLeft};
    if (velocity <= -kZSFloatingFlingSpeed) return {true, 2 * bounceLeft};
    if (velocity >= kZSFloatingFlingSpeed) return {false, 2 * bounceRight};
    if (panelX < panelWidth * 0.5) return {true, bounceLeft};
    return {false, bounceRight};
}

}  // namespace pellam::sidebar
