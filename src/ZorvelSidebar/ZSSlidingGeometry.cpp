/*
 * Computes where the sliding top view rests, how far a pan may take it and what a release does,
 * from plain numbers and without keeping state. The reveal amounts yield edge positions and
 * centres; a pan clamps its next x with them and reads off which sidebars appear or vanish. On
 * release, the uncovered state and speed choose an anchor or a reset, and the anchor functions
 * turn that choice into positions and widths. Left edges are measured for the left sidebar, right
 * edges for the right one.
 */
#include "ZorvelSidebar/ZSSlidingGeometry.h"

#include <cmath>

namespace pellam::sidebar {

// The size is always the portrait one, so landscape takes its height: 375 by 667 gives 667.
double screenWidthForOrientation(ui::Size portraitScreen, ui::InterfaceOrientation orientation) {
    return ui::isLandscape(orientation) ? portraitScreen.height : portraitScreen.width;
}

double resettedCenter(double screenWidth) {
    // Rounds up to a whole number: a width of 375 gives 188, not 187.5. The centre functions below
    // also use it as half the view's width.
    return std::ceil(screenWidth * 0.5);
}

double anchorRightTopViewPosition(const ZSRevealAmounts& a) {
    return a.anchorRightReveal == 0 ? kZSPositionNotFound : a.anchorRightReveal;
}

// A position for the top view's right edge, unlike the left edge given for the other side. An
// under-right frame from 0 to 320 with a reveal of 270 gives 50.
double anchorLeftTopViewPosition(const ZSRevealAmounts& a, const ui::Rect& underRightFrame) {
    if (a.anchorLeftReveal == 0) return kZSPositionNotFound;
    return underRightFrame.origin.x + underRightFrame.size.width - a.anchorLeftReveal;
}

double anchorRightTopViewCenter(const ZSRevealAmounts& a, double screenWidth) {
    const double centre = resettedCenter(screenWidth);
    // A peek wins over a reveal. On a 320 wide screen a peek of 50 gives 320 + 160 - 50 = 430,
    // which puts the left edge at 270; a reveal of 270 gives the same centre.
    if (a.anchorRightPeek != 0) return screenWidth + centre - a.anchorRightPeek;
    return a.anchorRightReveal == 0 ? kZSPositionNotFound : centre + a.anchorRightReveal;
}

double anchorLeftTopViewCenter(const ZSRevealAmounts& a, double screenWidth) {
    const double centre = resettedCenter(screenWidth);
    // Mirrors the right anchor: at width 320 a peek of 50 gives 50 - 160 = -110, leaving the right
    // edge at 50.
    if (a.anchorLeftPeek != 0) return a.anchorLeftPeek - centre;
    return a.anchorLeftReveal == 0 ? kZSPositionNotFound : (screenWidth - a.anchorLeftReveal) - centre;
}

double anchorPartialRightTopViewCenter(const ZSRevealAmounts& a, double screenWidth) {
    return a.anchorRightPartialReveal == 0 ? kZSPositionNotFound
                                           : resettedCenter(screenWidth) + a.anchorRightPartialReveal;
}

bool isNormalLeft(const ZSRevealAmounts& a, double x) {
    // An exact comparison, so x must hold the very amount it was anchored with; a fraction off
    // counts as neither normal nor partial.
    return x == a.anchorRightReveal;
}

bool isPartialLeft(const ZSRevealAmounts& a, double x) {
    return x == a.anchorRightPartialReveal;
}

bool isNormalRight(const ZSRevealAmounts& a, double x, double w, double screenWidth) {
    // Compares the right edge, so a view moved to -270 at width 320 and one resized to width 50 at
    // 0 both match a reveal of 270 on a 320 wide screen.
    return x + w == screenWidth - a.anchorLeftReveal;
}

bool isPartialRight(const ZSRevealAmounts& a, double x, double w, double screenWidth) {
    return x + w == screenWidth - a.anchorLeftPartialReveal;
}

bool topViewIsOffScreen(double centerX, double screenWidth, double underLeftWidth) {
    const double centre = resettedCenter(screenWidth);
    // One point still on screen counts as off: at width 320 the left limit is -159, where the
    // right edge is at 1.
    return centerX <= 1 - centre || centerX >= underLeftWidth + centre - 1;
}

// The left side wins if both are flagged as showing, and normal wins over partial when their
// amounts are equal.
ZSUncovered uncoveredState(const ZSRevealAmounts& a, bool underLeftShowing, bool underRightShowing, double x,
                           double w, double screenWidth) {
    ZSUncovered u;
    if (underLeftShowing) {
        u.showing = true;
        u.side = ZorvelSidebarKindLeft;
        u.coverage = isNormalLeft(a, x)    ? ZorvelSidebarCoverageNormal
                     : isPartialLeft(a, x) ? ZorvelSidebarCoveragePartial
                                           : ZorvelSidebarCoverageUncovered;
    } else if (underRightShowing) {
        u.showing = true;
        u.side = ZorvelSidebarKindRight;
        u.coverage = isNormalRight(a, x, w, screenWidth)    ? ZorvelSidebarCoverageNormal
                     : isPartialRight(a, x, w, screenWidth) ? ZorvelSidebarCoveragePartial
                                                            : ZorvelSidebarCoverageUncovered;
    }
    return u;
}

// Compares the current x with the next one, n, at an unchanged width. An edge exactly on the
// screen border counts as covering. With both widths 320, going from 20 to -20 hides the left side
// and shows the right.
ZSFrameCrossings frameCrossings(double x, double n, double w, double screenWidth) {
    ZSFrameCrossings c;
    // Each edge is checked on its own: one move may hide one side and show
    // the other.
    c.underLeftWillAppear = x <= 0 && n > 0;
    c.underRightWillAppear = x + w >= screenWidth && n + w < screenWidth;
    c.underLeftWillDisappear = x > 0 && n <= 0;
    c.underRightWillDisappear = x + w < screenWidth && n + w >= screenWidth;
    return c;
}

double clampedPanX(double n, double w, bool hasUnderLeft, bool hasUnderRight, double rightPosition,
                   double leftPosition) {
    // Without a sidebar on the side being uncovered, the view stays at 0.
    if ((n < 0 && !hasUnderRight) || (n > 0 && !hasUnderLeft)) n = 0;
    if (n > rightPosition + kZSPanOvershoot) {
        n = rightPosition + kZSPanOvershoot;
    } else if (n + w < leftPosition - kZSPanOvershoot) {
        // The limit applies to the right edge, so the width is taken off to get back to x.
        n = leftPosition - kZSPanOvershoot - w;
    }
    return n;
}

// The left sidebar opens by anchoring the top view to the right. An unknown coverage gives a
// default release, which the caller may replace with a reset.
ZSRelease openLeft(int coverage) {
    switch (coverage) {
        case ZorvelSidebarCoverageNormal:
            return {ZSRelease::Kind::Anchor, ZSAnchorRight};
        case ZorvelSidebarCoveragePartial:
            return {ZSRelease::Kind::Anchor, ZSAnchorRightPartial};
        case ZorvelSidebarCoverageUncovered:
            return {ZSRelease::Kind::AnchorUncovered, ZSAnchorRight};
        default:
            return {};
    }
}

ZSRelease openRight(int coverage) {
    switch (coverage) {
        case ZorvelSidebarCoverageNormal:
            return {ZSRelease::Kind::Anchor, ZSAnchorLeft};
        case ZorvelSidebarCoveragePartial:
            return {ZSRelease::Kind::Anchor, ZSAnchorLeftPartial};
        case ZorvelSidebarCoverageUncovered:
            return {ZSRelease::Kind::AnchorUncovered, ZSAnchorLeft};
        default:
            return {};
    }
}

// Position is judged before speed, so a view dragged past its anchor is not closed by a fling
// back. The comparisons are strict: a view exactly at the anchor falls through to the speed rules.
ZSRelease releaseDecision(const ZSReleaseInput& in) {
    const ZSRelease reset{ZSRelease::Kind::Reset, 0};
    // Dragged past the drawer's anchor.
    if (in.underLeftShowing && in.x > in.rightPosition) {
        if (in.prePanOpenKind != 0 && in.resized) return reset;
        const ZSRelease open = openLeft(in.leftCoverage);
        return open.kind == ZSRelease::Kind::Nothing ? reset : open;
    }
    // Dragged past the right sidebar's anchor.
    if (in.underRightShowing && in.x + in.w < in.leftPosition) {
        if (in.prePanOpenKind != 1 && in.resized) return reset;
        const ZSRelease open = openRight(in.rightCoverage);
        return open.kind == ZSRelease::Kind::Nothing ? ZSRelease{ZSRelease::Kind::ResetKeepFloating, 0}
                                                     : open;
    }
    // Positive speed is rightwards: it opens the left sidebar but closes the right one. The next
    // block mirrors this.
    if (in.velocity >= kZSFlingSpeed) {
        if (in.underLeftShowing) {
            if (in.prePanOpenKind == 1 && in.resized)
                return {ZSRelease::Kind::AnchorThenReset, ZSAnchorRight};
            return openLeft(in.leftCoverage);
        }
        return in.underRightShowing ? reset : ZSRelease{};
    }
    if (in.velocity <= -kZSFlingSpeed) {
        if (in.underRightShowing) {
            if (in.prePanOpenKind == 0 && in.resized) return {ZSRelease::Kind::AnchorThenReset, ZSAnchorLeft};
            return openRight(in.rightCoverage);
        }
        return in.underLeftShowing ? reset : ZSRelease{};
    }
    // Slow and short of the anchor: close, also when it was open before.
    return reset;
}

// Gives two x positions and a width. With a 320 wide screen and a left reveal of 270, the view
// either slides to -270 at full width or, staying open, ends at 0 with width 50; its right edge is
// at 50 both ways. An unknown anchor keeps the current frame.
ZSAnchorTargets anchorTargets(const ZSRevealAmounts& a, const ZSAnchorInput& in) {
    const double W = in.screenWidth;
    if (!in.stayingOpen) {
        switch (in.anchor) {
            case ZSAnchorLeft:
                return {-a.anchorLeftReveal, -a.anchorLeftReveal, W};
            case ZSAnchorRight:
                return {a.anchorRightReveal, a.anchorRightReveal, W};
            case ZSAnchorLeftPartial:
                return {-a.anchorLeftPartialReveal, -a.anchorLeftPartialReveal, W};
            case ZSAnchorRightPartial:
                return {a.anchorRightPartialReveal, a.anchorRightPartialReveal, W};
            default:
                return {in.x, in.x, in.w};
        }
    }
    switch (in.anchor) {
        case ZSAnchorLeft:
            // A view already resized starts from 0, since its left edge has no slide to make.
            return {in.resized ? 0 : -a.anchorLeftReveal, 0, W - a.anchorLeftReveal};
        case ZSAnchorRight:
            return {a.anchorRightReveal, a.anchorRightReveal, W - a.anchorRightReveal};
        case ZSAnchorLeftPartial:
            return {in.resized ? 0 : -a.anchorLeftPartialReveal, 0, W - a.anchorLeftPartialReveal};
        case ZSAnchorRightPartial:
            return {a.anchorRightPartialReveal, a.anchorRightPartialReveal, W - a.anchorRightPartialReveal};
        default:
            return {in.x, in.x, in.w};
    }
}

ZSAnchorTargets uncoveredAnchorTargets(const ZSRevealAmounts& a, const ZSAnchorInput& in,
                                       double underLeftWidth, double underRightWidth) {
    // Works on a copy in which each sidebar's full width replaces the opposite anchor's reveal, so
    // a 320 wide left sidebar sends the top view to x 320. Partial amounts are unchanged.
    ZSRevealAmounts byWidth = a;
    byWidth.anchorLeftReveal = underRightWidth;
    byWidth.anchorRightReveal = underLeftWidth;
    return anchorTargets(byWidth, in);
}

double anchorThenResetTarget(const ZSRevealAmounts& a, int anchor, double x) {
    switch (anchor) {
        case ZSAnchorLeft:
            return -a.anchorLeftReveal;
        case ZSAnchorRight:
            return a.anchorRightReveal;
        case ZSAnchorLeftPartial:
            return -a.anchorLeftPartialReveal;
        case ZSAnchorRightPartial:
            return a.anchorRightPartialReveal;
        default:
            return x;
    }
}

bool bounceRuns(double amount, double target, double before) {
    // The distance counts in both directions, so a move shorter than the threshold does not
    // bounce; an amount of 0 turns bouncing off.
    return amount != 0 && std::fabs(target - before) >= kZSBounceThreshold;
}

}  // namespace pellam::sidebar
