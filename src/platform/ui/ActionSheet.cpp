/*
 * Shows a sheet of buttons in a window of its own, as groups along the bottom edge on a phone and
 * as a box placed by an anchor view on a tablet. showFromRect, showFromBarButtonItem and
 * showInView end in show, which records the anchor and the wish for animation before presenting.
 * layoutInWindow rebuilds the views for the kind of device, and the animations start from the
 * frame that layout left. Buttons must be made and their order set before fillGroup places them.
 * Delegate calls go through the tell methods.
 */
#include "platform/ui/ActionSheet.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

constexpr double kMargin = 8;         // phone groups from the sides, between groups, from the bottom
constexpr double kTitlePadding = 14;  // above and below the title
constexpr double kTitleInset = 16;
constexpr double kPadWidth = 272;
constexpr double kPadGap = 10;  // the box from its anchor, and from the window's edges
constexpr double kSlideIn = 0.3;
constexpr double kSlideOut = 0.25;
constexpr double kFade = 0.2;

}  // namespace

ActionSheet::ActionSheet() : AlertBase({}) {}

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : AlertBase(std::move(title)), delegate_(std::move(delegate)) {
    // The destructive button is added first, then the others, then cancel, so with two others
    // cancel is the fourth button. The order of adding matters because the delegate is told
    // indices.
    if (destructiveButtonTitle)
        setDestructiveButtonIndex(addButtonWithTitle(std::move(*destructiveButtonTitle)));
    for (auto& other : otherButtonTitles) addButtonWithTitle(std::move(other));
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(std::move(*cancelButtonTitle)));
}

ActionSheet::~ActionSheet() = default;

bool ActionSheet::isPad() {
    return Device::currentDevice().idiom() == UserInterfaceIdiom::Pad;
}

void ActionSheet::showFromRect(const Rect& rect, View& view, bool animated) {
    show(view, rect, animated);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    const ViewPtr view = item.viewForBar();
    // The item's view serves as the anchor, and one outside a window has no place on screen. The
    // refusal comes before show, so the sheet can still be shown later.
    if (!view || !view->window()) {
        LOG_WARN("refused to show an action sheet from a bar item that is not on screen");
        return;
    }
    show(*view, view->bounds(), animated);
}

void ActionSheet::showInView(View& view) {
    // The missing rect is what tells padOrigin to centre the box on the view instead of placing it
    // beside it.
    show(view, std::nullopt, true);
}

void ActionSheet::show(View& view, std::optional<Rect> rect, bool animated) {
    PELLAM_UI_CHECK_MAIN("an action sheet");
    // Only an idle sheet can be shown. A repeated call returns before it touches the anchor of the
    // sheet already up.
    if (state() != State::Idle) return;
    // Held weakly, so an open sheet does not keep its anchor view alive.
    anchorView_ = view.weak_from_this();
    anchorRect_ = rect;
    animated_ = animated;
    presentInNewWindow(!isPad());
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleActionSheets() {
    std::vector<std::shared_ptr<ActionSheet>> sheets;
    for (const auto& shown : presented()) {
        // Entries of other types fail the cast and are left out. The returned pointers share
        // ownership, so the sheets outlive changes to the presented list.
        if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(shown); sheet && sheet->isVisible())
            sheets.push_back(std::move(sheet));
    }
    return sheets;
}

// ---- the delegate -------------------------------------------------------------------------

void ActionSheet::tellClicked(int buttonIndex) {
    // The delegate is held in d while it is being called, so it cannot be destroyed in the middle
    // of the call.
    if (const auto d = delegate()) d->clickedButtonAtIndex(*this, buttonIndex);
}

void ActionSheet::tellWillDismiss(int buttonIndex) {
    if (const auto d = delegate()) d->willDismissWithButtonIndex(*this, buttonIndex);
}

void ActionSheet::tellDidDismiss(int buttonIndex) {
    if (const auto d = delegate()) d->didDismissWithButtonIndex(*this, buttonIndex);
}

void ActionSheet::backdropTapped() {
    // Only the tablet's box can be tapped beside; the phone's dimmed screen
    // waits for a button.
    if (isPad()) finish(cancelButtonIndex(), true, true);
}

bool ActionSheet::cancelWithKeyboard() {
    if (!isPad()) return AlertBase::cancelWithKeyboard();
    // On the tablet the cancel button is not drawn, so the key does what a tap beside the box
    // does. Before the sheet is fully shown, or once it is closing, nothing is finished and the
    // result is false.
    if (state() != State::Shown) return false;
    backdropTapped();
    return true;
}

bool ActionSheet::confirmWithKeyboard() {
    // Confirming on the tablet cancels as well, so no button is picked by the key there.
    return isPad() ? cancelWithKeyboard() : AlertBase::confirmWithKeyboard();
}

// ---- the look -----------------------------------------------------------------------------

Rect ActionSheet::anchorInWindow(AlertWindow& window) {
    // The anchor is read again at each layout, so the box follows it when
    // the interface turns; a view that has gone leaves the last place.
    if (const auto view = anchorView_.lock())
        lastAnchor_ = view->convertRectToView(anchorRect_.value_or(view->bounds()), &window.backdrop());
    return lastAnchor_;
}

// Stacks the title and the rows from the top down and returns the height used. The caller sets the
// group's frame afterwards, because the height is not known earlier. Hairlines are laid over the
// top of a row and add nothing, so three buttons without a title come to three times
// kButtonHeight.
double ActionSheet::fillGroup(View& group, bool withTitle, const std::vector<int>& indices, double width) {
    group.setBackgroundColor(alertlook::panel());
    group.setClipsToBounds(true);
    group.layer().setCornerRadius(alertlook::kCornerRadius);
    double y = 0;
    if (withTitle) {
        // Grey that still reads at 4.5:1 on the sheet's near-white.
        auto label = alertlook::makeLabel(Font::systemFontOfSize(13), Color::gray(0.42, 1));
        label->setText(title());
        const double h = alertlook::heightOfLabel(*label, width - 2 * kTitleInset);
        label->setFrame({{kTitleInset, kTitlePadding}, {width - 2 * kTitleInset, h}});
        group.addSubview(label);
        // Padding counts above and below: a label 16 high puts the first row at 16 + 28 = 44.
        y = h + 2 * kTitlePadding;
    }
    for (int i : indices) {
        Button* button = buttonForIndex(i);
        // The first row of a group without a title gets no line, since nothing is above it to part
        // it from.
        if (y > 0) {
            auto line = alertlook::makeHairline();
            line->setFrame({{0, y}, {width, hairlineWidth()}});
            group.addSubview(line);
        }
        button->setFrame({{0, y}, {width, alertlook::kButtonHeight}});
        group.addSubview(button->shared_from_this());
        y += alertlook::kButtonHeight;
    }
    return y;
}

void ActionSheet::layoutInWindow(AlertWindow& window) {
    // The list is copied first, because removing a view changes the superview's own list during
    // the walk.
    const auto old = subviews();
    for (const auto& v : old) v->removeFromSuperview();
    if (isPad())
        layoutPad(window);
    else
        layoutPhone(window);
}

void ActionSheet::layoutPhone(AlertWindow& window) {
    const int cancel = cancelButtonIndex();
    // A cancel index outside the range of buttons counts as no cancel button, and the buttons then
    // stay together in the main group.
    const bool hasCancel = cancel >= 0 && cancel < numberOfButtons();
    makeButtons([](int) { return true; });
    std::vector<int> main;
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (!(hasCancel && i == cancel)) main.push_back(i);
    }
    std::vector<int> order = main;
    // Cancel goes last on screen whatever its index: four buttons with cancel at 0 are ordered 1,
    // 2, 3, 0.
    if (hasCancel) order.push_back(cancel);
    setDisplayOrder(order);

    const Rect area = window.backdrop().bounds();
    const double width = area.size.width - 2 * kMargin;
    // y is the height used so far. With a main group 150 high and a cancel row 50 high it runs
    // 150, 158, 208, and the frame becomes 216 high, the last 8 being the bottom margin.
    double y = 0;
    if (!title().empty() || !main.empty()) {
        auto group = std::make_shared<View>();
        const double h = fillGroup(*group, !title().empty(), main, width);
        group->setFrame({{kMargin, 0}, {width, h}});
        addSubview(group);
        y = h;
    }
    if (hasCancel) {
        // The gap belongs between two groups, so a sheet with nothing but a cancel button starts
        // at 0.
        if (y > 0) y += kMargin;
        auto group = std::make_shared<View>();
        const double h = fillGroup(*group, false, {cancel}, width);
        group->setFrame({{kMargin, y}, {width, h}});
        addSubview(group);
        y += h;
    }
    const double height = y + kMargin;
    // The sheet's own view spans the full width, so it stays clear to let the dimmed screen show
    // in the margins; the groups carry the panel colour.
    setBackgroundColor(std::nullopt);
    setFrame({{0, area.maxY() - height}, {area.size.width, height}});
}

void ActionSheet::layoutPad(AlertWindow& window) {
    // No cancel button in the box: a tap outside it cancels.
    const int cancel = cancelButtonIndex();
    makeButtons([cancel](int i) { return i != cancel; });
    std::vector<int> order;
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != cancel) order.push_back(i);
    }
    setDisplayOrder(order);

    auto group = std::make_shared<View>();
    const double height = fillGroup(*group, !title().empty(), order, kPadWidth);
    group->setFrame({{0, 0}, {kPadWidth, height}});
    addSubview(group);

    // Placing the box needs its final height, so this comes after fillGroup.
    setFrame({padOrigin(window, height), {kPadWidth, height}});
    // A faint edge and a shadow part the box from what is behind it. The
    // shadow belongs to the box itself, which does not clip (the group
    // inside it rounds the rows' corners).
    group->setBackgroundColor(std::nullopt);
    group->layer().setBorderWidth(hairlineWidth());
    group->layer().setBorderColor(alertlook::hairline());
    setBackgroundColor(alertlook::panel());
    layer().setCornerRadius(alertlook::kCornerRadius);
    layer().setShadowColor(Color::black());
    layer().setShadowOpacity(0.25);
    layer().setShadowRadius(12);
    layer().setShadowOffset({0, 4});
}

void ActionSheet::followAnchor(AlertWindow& window) {
    // The phone's sheet spans the bottom and is laid out again with the
    // status bar; only the tablet's box sits beside a view.
    if (!isPad()) return;
    // The size from the last layout is kept and only the origin is worked out again, so no views
    // are rebuilt.
    const Rect box = frame();
    setFrame({padOrigin(window, box.size.height), box.size});
}

Point ActionSheet::padOrigin(AlertWindow& window, double height) {
    // Beside the anchor: below it when there is room, else above, else to
    // its right or left; inside the window's edges. Shown in a view, in its
    // middle.
    const Rect area = window.backdrop().bounds().insetBy(kPadGap, kPadGap);
    const Rect anchor = anchorInWindow(window);
    auto clampX = [&](double x) {
        // std::clamp needs its lower bound not above the upper one, which the max ensures when the
        // box is larger than the area. In a window 320 wide the area runs from 10 to 310, so x may
        // lie between 10 and 310 - 272 = 38.
        return std::clamp(x, area.minX(), std::max(area.minX(), area.maxX() - kPadWidth));
    };
    auto clampY = [&](double y) {
        return std::clamp(y, area.minY(), std::max(area.minY(), area.maxY() - height));
    };
    Point origin;
    if (!anchorRect_) {
        origin = {clampX(anchor.midX() - kPadWidth / 2), clampY(anchor.midY() - height / 2)};
    } else if (anchor.maxY() + kPadGap + height <= area.maxY()) {
        // The test has just shown that the bottom fits, so only x is clamped. With the anchor
        // ending at 200, a box 300 high and an area reaching to 758, 200 + 10 + 300 = 510 fits and
        // the top is 210.
        origin = {clampX(anchor.midX() - kPadWidth / 2), anchor.maxY() + kPadGap};
    } else if (anchor.minY() - kPadGap - height >= area.minY()) {
        origin = {clampX(anchor.midX() - kPadWidth / 2), anchor.minY() - kPadGap - height};
    } else if (anchor.maxX() + kPadGap + kPadWidth <= area.maxX()) {
        // To the side the roles change: x follows from the test, and y is centred on the anchor
        // and clamped.
        origin = {anchor.maxX() + kPadGap, clampY(anchor.midY() - height / 2)};
    } else if (anchor.minX() - kPadGap - kPadWidth >= area.minX()) {
        origin = {anchor.minX() - kPadGap - kPadWidth, clampY(anchor.midY() - height / 2)};
    } else {
        // No side has room, as with an anchor that fills the window, so the box is centred in the
        // window and covers part of the anchor.
        origin = {clampX(area.midX() - kPadWidth / 2), clampY(area.midY() - height / 2)};
    }
    return origin;
}

void ActionSheet::animateIn(AlertWindow& window) {
    // Layout has already set the final frame, so without animation there is nothing left to do.
    if (!animated_) return;
    if (isPad()) {
        setAlpha(0);
        View::animateWithDuration(kFade, [this] { setAlpha(1); });
        return;
    }
    // The final frame is saved before the sheet is moved down by its height and a margin, out of
    // sight. These starting values must be set outside the block, since the changes inside it are
    // what gets animated.
    const Rect shown = frame();
    window.dimming().setAlpha(0);
    setFrame(shown.offsetBy(0, shown.size.height + kMargin));
    View::animateWithDuration(kSlideIn, [this, &window, shown] {
        window.dimming().setAlpha(1);
        setFrame(shown);
    });
}

void ActionSheet::animateOut(AlertWindow& window, std::function<void()> done) {
    // The completion's flag is ignored, so done also runs when the animation is reported as not
    // finished; otherwise the dismissal would wait for a call that never comes.
    auto completion = [done = std::move(done)](bool) { done(); };
    if (isPad()) {
        View::animateWithDuration(
            kFade, [this] { setAlpha(0); }, std::move(completion));
        return;
    }
    // The same offset as in animateIn, so the sheet leaves to where it came from.
    const Rect gone = frame().offsetBy(0, frame().size.height + kMargin);
    View::animateWithDuration(
        kSlideOut,
        [this, &window, gone] {
            window.dimming().setAlpha(0);
            setFrame(gone);
        },
        std::move(completion));
}

void ActionSheet::dumpProperties(nlohmann::json& entry) const {
    AlertBase::dumpProperties(entry);
    // The style is written only when it differs from Automatic, so its absence from the dump means
    // Automatic.
    if (style_ != ActionSheetStyle::Automatic) entry["actionSheetStyle"] = static_cast<int>(style_);
}

}  // namespace pellam::ui
