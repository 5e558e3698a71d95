// The floating panel's positions and release rules as plain functions of
// numbers, beside the container's own: where the panel rests covering or
// peeking, where its grab strip sits in the top view, the bounce keyframes
// of each move, how a drag resists going past the left edge and what a
// released drag does.
#pragma once

#include <array>

namespace pellam::sidebar {

// The grab strip on the top view: 40 pt wide, from y = 44 down.
inline constexpr double kZSFloatingStripWidth = 40;
inline constexpr double kZSFloatingStripY = 44;
// The first step of a panel move, then each bounce step.
inline constexpr double kZSFloatingFirstStepDuration = 0.2;
inline constexpr double kZSFloatingBounceStepDuration = 0.15;
inline constexpr double kZSFloatingFlingSpeed = 800;
// Closer than this to the top view's x, the panel counts as covering it.
inline constexpr double kZSFloatingLeftSideTolerance = 10;
// A drag past the left edge keeps this share of the overshoot per event.
inline constexpr double kZSFloatingDragResistance = 0.25;
// The covering bounce comes back by this share of the bounce amount.
inline constexpr double kZSFloatingMidBounce = 0.4;
// How far beyond the top view's right edge a panel slides out to when it
// is replaced or taken away (a negative visible amount).
inline constexpr double kZSFloatingSlideOutVisible = -40;

// The top view's visible width: its width, cut at the screen's edge.
double floatingVisibleWidth(double tx, double width, double screenWidth);
// Whether a panel at `panelX` covers a top view at `tx`.
bool floatingAtLeftSide(double panelX, double tx);
// Where a newly made grab strip goes in the top view.
double floatingNewStripX(double panelX, double tx);

// The panel's and the strip's x for a resting place.
struct ZSFloatingPlace {
    double panelX = 0;
    double stripX = 0;
    friend bool operator==(const ZSFloatingPlace&, const ZSFloatingPlace&) = default;
};
// The panel re-placed after the top view (tx, tw) moved.
ZSFloatingPlace floatingMatch(double tx, double tw, bool wasLeft, double peekAmount,
                              double stripWidth = kZSFloatingStripWidth);

// One step of a chained move.
struct ZSFloatingKeyframe {
    double duration = 0;
    double panelX = 0;
    double stripX = 0;
    friend bool operator==(const ZSFloatingKeyframe&, const ZSFloatingKeyframe&) = default;
};
using ZSFloatingKeyframes = std::array<ZSFloatingKeyframe, 3>;
// Covering the top view at x with a bounce b (the first step stops at x
// when the bounce is kept inside).
ZSFloatingKeyframes floatingCoverKeyframes(double x, double bounce, bool keepBounceInside,
                                           double stripWidth = kZSFloatingStripWidth);
// Peeking by `visible` points from a top view (tx, tw) with a bounce b.
ZSFloatingKeyframes floatingPeekKeyframes(double tx, double tw, double visible, double bounce,
                                          double stripWidth = kZSFloatingStripWidth);

// The panel's x after a drag event moved it by dx: past the left edge it
// gives back a quarter of the overshoot.
double floatingDraggedX(double panelX, double dx);

// What a released drag does: cover or peek, with which bounce.
struct ZSFloatingRelease {
    bool cover = true;
    double bounce = 0;
    friend bool operator==(const ZSFloatingRelease&, const ZSFloatingRelease&) = default;
};
ZSFloatingRelease floatingReleaseDecision(double panelX, double panelWidth, double velocity,
                                          double bounceLeft, double bounceRight);

}  // namespace pellam::sidebar
