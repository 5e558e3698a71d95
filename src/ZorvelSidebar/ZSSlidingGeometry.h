// The sliding container's geometry and release rules as plain functions of
// numbers, so that every boundary can be checked without views: where the
// top view rests for each anchor, which side shows and how far, how a drag
// is clamped, and what a released drag does.
//
// Positions are compared exactly, as the container compares them: a top
// view "is at" an anchor only when its x equals the anchor amount.
#pragma once

#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"

namespace pellam::sidebar {

// What a position query answers when its amount is 0 (the platform's
// not-found value, kept as a plain number so comparisons stay defined).
inline constexpr double kZSPositionNotFound = 2147483647.0;

// The anchors name the direction the top view moves.
enum ZSAnchor : int {
    ZSAnchorLeft = 0,          // left by the left reveal amount: the right sidebar shows
    ZSAnchorRight = 1,         // right by the right reveal amount: the drawer shows
    ZSAnchorLeftPartial = 2,   // left by the left partial amount
    ZSAnchorRightPartial = 3,  // right by the right partial amount
};

// ZorvelSidebarKind and ZorvelSidebarCoverage.
enum ZorvelSidebarKind : int { ZorvelSidebarKindLeft = 0, ZorvelSidebarKindRight = 1 };
enum ZorvelSidebarCoverage : int {
    ZorvelSidebarCoverageNone = 0,  // nothing shows (only stored, never asked for)
    ZorvelSidebarCoverageNormal = 1,
    ZorvelSidebarCoveragePartial = 2,
    ZorvelSidebarCoverageUncovered = 3,
};

// Movement constants.
inline constexpr double kZSMainMoveDuration = 0.25;
inline constexpr double kZSBounceStepDuration = 0.15;
inline constexpr double kZSBounceThreshold = 60;
inline constexpr double kZSPanOvershoot = 40;
inline constexpr double kZSFlingSpeed = 800;
// Layout subviews | allow user interaction.
inline constexpr unsigned kZSAnimationOptions = 3;

struct ZSRevealAmounts {
    double anchorRightReveal = 0;         // R
    double anchorLeftReveal = 0;          // L
    double anchorRightPartialReveal = 0;  // RP
    double anchorLeftPartialReveal = 0;   // LP
    double anchorRightPeek = 0;
    double anchorLeftPeek = 0;
};

// The screen's width in the orientation: its portrait height in landscape.
double screenWidthForOrientation(ui::Size portraitScreen, ui::InterfaceOrientation orientation);
// The centre x of a closed top view: ceil(W / 2).
double resettedCenter(double screenWidth);

double anchorRightTopViewPosition(const ZSRevealAmounts& a);
// The x of the top view's right edge when anchored left, measured from the
// right under view's frame (a zero rectangle when there is none).
double anchorLeftTopViewPosition(const ZSRevealAmounts& a, const ui::Rect& underRightFrame);
double anchorRightTopViewCenter(const ZSRevealAmounts& a, double screenWidth);
double anchorLeftTopViewCenter(const ZSRevealAmounts& a, double screenWidth);
double anchorPartialRightTopViewCenter(const ZSRevealAmounts& a, double screenWidth);

// State queries on the top view's frame (x, w) in a screen of width W.
bool isNormalLeft(const ZSRevealAmounts& a, double x);
bool isPartialLeft(const ZSRevealAmounts& a, double x);
bool isNormalRight(const ZSRevealAmounts& a, double x, double w, double screenWidth);
bool isPartialRight(const ZSRevealAmounts& a, double x, double w, double screenWidth);
bool topViewIsOffScreen(double centerX, double screenWidth, double underLeftWidth);

// Which sidebar shows and how far, from the showing flags and the frame.
struct ZSUncovered {
    bool showing = false;
    ZorvelSidebarKind side = ZorvelSidebarKindLeft;
    ZorvelSidebarCoverage coverage = ZorvelSidebarCoverageNone;
};
ZSUncovered uncoveredState(const ZSRevealAmounts& a, bool underLeftShowing, bool underRightShowing, double x,
                           double w, double screenWidth);

// Which under-view steps a move of the top view's x from `x` to `n` runs.
struct ZSFrameCrossings {
    bool underLeftWillAppear = false;
    bool underRightWillAppear = false;
    bool underLeftWillDisappear = false;
    bool underRightWillDisappear = false;
};
ZSFrameCrossings frameCrossings(double x, double n, double w, double screenWidth);

// A dragged top view's x: no side without its under view controller, and
// no further than the overshoot beyond either anchor position.
double clampedPanX(double n, double w, bool hasUnderLeft, bool hasUnderRight, double rightPosition,
                   double leftPosition);

// What a released drag does.
struct ZSRelease {
    enum class Kind {
        Nothing,
        Reset,              // resetTopViewAnimated: YES
        ResetKeepFloating,  // resetTopViewAnimated:updateFloating: YES, NO
        Anchor,             // anchorTopViewTo:anchor animated: YES
        AnchorUncovered,    // anchorTopViewUncoveredTo:anchor animated: YES
        AnchorThenReset,    // anchorTopViewTo:anchor thenResetAnimated: YES
    };
    Kind kind = Kind::Nothing;
    int anchor = 0;
    friend bool operator==(const ZSRelease&, const ZSRelease&) = default;
};
struct ZSReleaseInput {
    bool underLeftShowing = false;
    bool underRightShowing = false;
    double x = 0;
    double w = 0;
    double rightPosition = 0;  // anchorRightTopViewPosition
    double leftPosition = 0;   // anchorLeftTopViewPosition
    double velocity = 0;       // horizontal, points per second
    int prePanOpenKind = 0;
    bool resized = false;
    int leftCoverage = ZorvelSidebarCoverageNormal;
    int rightCoverage = ZorvelSidebarCoverageNormal;
};
ZSRelease releaseDecision(const ZSReleaseInput& in);
// Opening a side at a coverage: the anchoring call it takes (Nothing for a
// coverage outside 1 to 3).
ZSRelease openLeft(int coverage);
ZSRelease openRight(int coverage);

// Where an anchoring moves the top view: s the x it animates to, f the
// final x, fw the final width.
struct ZSAnchorTargets {
    double s = 0;
    double f = 0;
    double fw = 0;
    friend bool operator==(const ZSAnchorTargets&, const ZSAnchorTargets&) = default;
};
struct ZSAnchorInput {
    int anchor = 0;
    bool stayingOpen = false;
    bool resized = false;
    double x = 0;
    double w = 0;
    double screenWidth = 0;
};
ZSAnchorTargets anchorTargets(const ZSRevealAmounts& a, const ZSAnchorInput& in);
// The same by the under views' widths for the normal anchors.
ZSAnchorTargets uncoveredAnchorTargets(const ZSRevealAmounts& a, const ZSAnchorInput& in,
                                       double underLeftWidth, double underRightWidth);
// anchorTopViewTo:thenResetAnimated:'s target.
double anchorThenResetTarget(const ZSRevealAmounts& a, int anchor, double x);
// Whether a move from `before` to `target` bounces by `amount`.
bool bounceRuns(double amount, double target, double before);

}  // namespace pellam::sidebar
