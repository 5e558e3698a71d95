/*
 * Shows the state of a pull to refresh as a message, an arrow or activity indicator, and an error
 * line. make builds the strip and puts it in the normal state; after that setState drives it,
 * picking a look from the new state and, for the arrow's turn, from the one being left. Errors
 * come in through setErrorStateWithCode, which stores the text before the state change displays
 * it. The look methods share the same few views, so each must undo what another may have left.
 */
#include "ZorvelSidebar/ZorvelSidebarPullToRefreshView.h"

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/ui/Animation.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// The arrow's turns, as numbers on the rotation's key path: past the
// trigger point it turns back to rest from half a turn, and coming back it
// carries on from there.
constexpr double kSpinStart = 3;
constexpr double kSpinToUp = 0;
// Starting from 3, the turns to 0 and to 6 are equally long and run in opposite directions.
constexpr double kSpinToDown = 6;

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, ui::Font font) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(std::move(font));
    label->setTextColor(ui::Color{0.8, 0.8078, 0.8157, 1});
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

}  // namespace

ZorvelSidebarPullToRefreshView::ZorvelSidebarPullToRefreshView()
    : ui::View(ui::Rect{0, 0, kWidth, kHeight}) {}

std::shared_ptr<ZorvelSidebarPullToRefreshView> ZorvelSidebarPullToRefreshView::make(
    [[maybe_unused]] const ui::Rect& frame, std::string directionText) {
    PELLAM_UI_CHECK_MAIN("pull-to-refresh strip");
    // The strip's size is its own whatever frame it was asked for: the
    // drawer reads the trigger distance from it.
    std::shared_ptr<ZorvelSidebarPullToRefreshView> view(new ZorvelSidebarPullToRefreshView());
    // Must come before the rest, since the view pointers used below are filled in here.
    view->buildViews();
    view->arrowImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Has to be stored before setState below, because the normal look copies it into the message
    // label.
    view->directionText_ = std::move(directionText);
    // Set directly: no error text until an error is shown.
    view->errorCode_ = 1;
    ui::Rect area = view->alignment_->frame();
    // Moves the message area to the bottom of the strip, the part a pull uncovers first. In a
    // strip 400 high, an area 60 high would go to y 340.
    area.origin = {0, view->frame().size.height - area.size.height};
    view->alignment_->setFrame(area);
    ui::Rect own = view->frame();
    // Lifts the strip by its own height, so its bottom edge lies at y 0 of its parent; a height of
    // 400 would give y -400.
    own.origin.y -= own.size.height;
    view->setFrame(own);
    view->setLastUpdateDateToCurrentDate();
    view->setState(ZSPullToRefreshStateNormal);
    for (ui::View* v : std::initializer_list<ui::View*>{
             view.get(), view->messageLabel_.get(), view->activityIndicator_.get(),
             view->lastUpdateTimeLabel_.get(), view->arrowImageView_.get(), view->alignment_.get(),
             view->errorLabel_.get()}) {
        // Adds the bit to the mask, so bits a view already has are kept.
        v->setAutoresizingMask(v->autoresizingMask() | ui::FlexibleWidth);
    }
    return view;
}

void ZorvelSidebarPullToRefreshView::buildViews() {
    setBackgroundColor(ui::Color::clear());
    alignment_ = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kMessageAreaHeight});
    alignment_->setBackgroundColor(ui::Color::clear());
    addSubview(alignment_);
    arrowImageView_ = std::make_shared<ZSImageSkin>();
    arrowImageView_->setFrame({30, 6, 20, 38});
    alignment_->addSubview(arrowImageView_);
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    // Both views have the same parent, so the centre carries over directly: the arrow's frame
    // gives 30 + 20 / 2 = 40 and 6 + 38 / 2 = 25. One takes the other's place during loading.
    activityIndicator_->setCenter(arrowImageView_->center());
    activityIndicator_->setHidesWhenStopped(true);
    alignment_->addSubview(activityIndicator_);
    messageLabel_ = makeLabel({60, 8, 200, 18}, ui::Font{"HelveticaNeue-Bold", 13});
    alignment_->addSubview(messageLabel_);
    // The error and the last-update lines share the second line: only one
    // of them ever has text.
    errorLabel_ = makeLabel({60, 28, 200, 14}, ui::Font{"HelveticaNeue", 11});
    alignment_->addSubview(errorLabel_);
    lastUpdateTimeLabel_ = makeLabel({60, 28, 200, 14}, ui::Font{"HelveticaNeue", 11});
    alignment_->addSubview(lastUpdateTimeLabel_);
}

double ZorvelSidebarPullToRefreshView::heightOfMessageArea() const {
    // Gives 0 as long as buildViews has not made the area.
    return alignment_ ? alignment_->frame().size.height : 0.0;
}

void ZorvelSidebarPullToRefreshView::setLastUpdateDateToCurrentDate() {
    lastUpdateDate_ = Clock::now();
}

void ZorvelSidebarPullToRefreshView::setErrorCode(std::int32_t code) {
    // Code 0 selects the network text and any other value the general one. The text is only stored
    // here; it reaches the label when showErrorLook next runs.
    errorText_ = ZSLocalizedString(code != 0 ? kZSPullError : kZSNetworkPullError);
    errorCode_ = code;
}

void ZorvelSidebarPullToRefreshView::setErrorStateWithCode(std::int32_t code) {
    // The code goes first, because the error look reads the text it selects.
    setErrorCode(code);
    setState(ZSPullToRefreshStateError);
    // After the error look, which shows the plain down arrow.
    arrowImageView_->setSkinName(kSidebarPullToRefreshError);
}

void ZorvelSidebarPullToRefreshView::setState(std::int32_t state) {
    PELLAM_UI_CHECK_MAIN("pull-to-refresh state");
    // The look depends on where the strip comes from: the state changes last.
    switch (state) {
        case ZSPullToRefreshStateNormal:
            // Only a strip that was past the trigger point has an arrow to turn back; coming from
            // loading or error, it changes without a turn.
            if (state_ == ZSPullToRefreshStatePulling) spinArrowFromDegree(kSpinStart, kSpinToDown);
            showNormalLook();
            break;
        case ZSPullToRefreshStatePulling:
            // A repeated Pulling call finds state_ already at Pulling and does not start the turn
            // again.
            if (state_ == ZSPullToRefreshStateNormal || state_ == ZSPullToRefreshStateError) {
                spinArrowFromDegree(kSpinStart, kSpinToUp);
            }
            // Pulling again after an error keeps the error in view.
            if (state_ == ZSPullToRefreshStateError) {
                showPullingArrow();
            } else {
                showPullingLook();
            }
            break;
        case ZSPullToRefreshStateLoading:
            // Once per entry: the drawer enters it once per refresh.
            if (const auto& analytics = ZorvelSidebar::sharedManager().zorvelSidebarAnalytics()) {
                // setState does not compare the new state with the old one, so each call with
                // Loading logs an event.
                analytics->logEventWithSection(SidebarPullToRefresh, ZI13NActionPullToRefresh,
                                               PullToRefreshOutcomeUpdate);
            }
            showLoadingLook();
            break;
        case ZSPullToRefreshStateError:
            showErrorLook();
            break;
        default:
            break;
    }
    state_ = state;
}

void ZorvelSidebarPullToRefreshView::spinArrowFromDegree(double from, double to) {
    ui::LayerAnimation spin;
    spin.keyPath = kZSSpinAnimationKeyPath;
    spin.fromValue = from;
    spin.toValue = to;
    spin.duration = kZSSpinAnimationDuration;
    // The turn leaves nothing behind: the arrow's lasting direction comes from the up or down skin
    // that the look methods set.
    spin.removedOnCompletion = true;
    arrowImageView_->layer().addAnimation(std::move(spin), kZSSpinAnimationKey);
}

void ZorvelSidebarPullToRefreshView::showNormalLook() {
    messageLabel_->setText(directionText_);
    errorLabel_->setText("");
    arrowImageView_->setHidden(false);
    arrowImageView_->setSkinName(kSidebarPullToRefreshDownArrow);
    // Since buildViews set hidesWhenStopped, stopping also removes the indicator from the arrow's
    // spot.
    activityIndicator_->stopAnimating();
}

void ZorvelSidebarPullToRefreshView::showPullingLook() {
    messageLabel_->setText(ZSLocalizedString(kZSReleaseToUpdate));
    errorLabel_->setText("");
    showPullingArrow();
}

// Leaves the labels alone, which is how pulling after an error keeps the error text.
void ZorvelSidebarPullToRefreshView::showPullingArrow() {
    arrowImageView_->setHidden(false);
    arrowImageView_->setSkinName(kSidebarPullToRefreshUpArrow);
    activityIndicator_->stopAnimating();
}

void ZorvelSidebarPullToRefreshView::showLoadingLook() {
    messageLabel_->setText(ZSLocalizedString(kZSUpdating));
    errorLabel_->setText("");
    // The indicator sits on the arrow's centre, so the arrow must go; the other looks show it
    // again.
    arrowImageView_->setHidden(true);
    activityIndicator_->startAnimating();
}

void ZorvelSidebarPullToRefreshView::showErrorLook() {
    messageLabel_->setText("");
    // Shows the text of the latest setErrorCode, so entering the error state without a new code
    // repeats the earlier text.
    errorLabel_->setText(errorText_);
    // This label has the same frame as the error label, and text in both would overlap.
    lastUpdateTimeLabel_->setText("");
    arrowImageView_->setHidden(false);
    arrowImageView_->setSkinName(kSidebarPullToRefreshDownArrow);
    activityIndicator_->stopAnimating();
}

}  // namespace pellam::sidebar
