#include "PullToRefresh/ZPPullToRefreshView.h"

#include <initializer_list>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Animation.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

// The arrow's turns on the rotation key path: past the threshold it turns
// up from half a turn, and coming back it carries on round to pointing down.
constexpr double kSpinStart = 3;
constexpr double kSpinToReleased = 0;
constexpr double kSpinToPulled = 6;

// Inside the message area: the arrow (or the spinner in its place) at the
// left, the message or error line and the last-update line centred beside it.
constexpr ui::Rect kArrowFrame{28, 10, 20, 40};
constexpr ui::Rect kMessageFrame{60, 13, 200, 18};
constexpr ui::Rect kLastUpdateFrame{60, 33, 200, 15};

ui::Color stripTextColor() {
    return ui::Color::rgba8(96, 92, 110);
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, ui::Font font, ui::Color color) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(std::move(font));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

}  // namespace

ZPPullToRefreshView::ZPPullToRefreshView() : ui::View(ui::Rect{0, 0, kWidth, kHeight}) {}

std::shared_ptr<ZPPullToRefreshView> ZPPullToRefreshView::make([[maybe_unused]] const ui::Rect& frame,
                                                               bool isPullDown, std::string directionText) {
    PELLAM_UI_CHECK_MAIN("pull-to-refresh strip");
    std::shared_ptr<ZPPullToRefreshView> view(new ZPPullToRefreshView());
    view->buildViews();
    view->isPullDown_ = isPullDown;
    view->pullDownToUpdateImage_ =
        ui::Image::imageNamed(isPullDown ? kIconRefreshPullDown : kIconRefreshRelease);
    view->releaseToUpdateImage_ =
        ui::Image::imageNamed(isPullDown ? kIconRefreshRelease : kIconRefreshPullDown);
    view->directionText_ = std::move(directionText);
    // Set directly: no error text until an error is shown.
    view->errorCode_ = 1;
    ui::Rect area = view->alignment_->frame();
    if (isPullDown) {
        area.origin = {0, view->frame().size.height - area.size.height};
        ui::Rect own = view->frame();
        own.origin.y -= own.size.height;
        view->setFrame(own);
    } else {
        area.origin = {0, 0};
    }
    view->alignment_->setFrame(area);
    view->setLastUpdateDateToCurrentDate();
    view->setState(ZPPullToRefreshStateNormal);
    // The spinner keeps its size beside the arrow; the texts stretch.
    for (ui::View* v : std::initializer_list<ui::View*>{view.get(), view->messageLabel_.get(),
                                                        view->lastUpdateTimeLabel_.get(),
                                                        view->alignment_.get(), view->errorLabel_.get()}) {
        v->setAutoresizingMask(v->autoresizingMask() | ui::FlexibleWidth);
    }
    return view;
}

void ZPPullToRefreshView::buildViews() {
    setBackgroundColor(ui::Color::clear());
    dateFormatter_ = std::make_shared<const ZPDateFormatter>();
    alignment_ = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kMessageAreaHeight});
    alignment_->setBackgroundColor(ui::Color::clear());
    addSubview(alignment_);
    arrowImageView_ = std::make_shared<ui::ImageView>(kArrowFrame);
    arrowImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    alignment_->addSubview(arrowImageView_);
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activityIndicator_->setCenter(arrowImageView_->center());
    activityIndicator_->setHidesWhenStopped(true);
    alignment_->addSubview(activityIndicator_);
    messageLabel_ = makeLabel(kMessageFrame, ui::Font{"HelveticaNeue-Bold", 13}, stripTextColor());
    alignment_->addSubview(messageLabel_);
    // The error takes the message's line: the two never show together.
    errorLabel_ = makeLabel(kMessageFrame, ui::Font{"HelveticaNeue-Bold", 12}, ui::Color::rgba8(176, 40, 48));
    alignment_->addSubview(errorLabel_);
    lastUpdateTimeLabel_ = makeLabel(kLastUpdateFrame, ui::Font{"Helvetica Neue", 11}, stripTextColor());
    alignment_->addSubview(lastUpdateTimeLabel_);
}

void ZPPullToRefreshView::willMoveToSuperview(ui::View* newSuperview) {
    ui::View::willMoveToSuperview(newSuperview);
    if (!newSuperview) return;
    // Built at the phone's width, the strip takes the width of the list it
    // joins; from there its width follows the list's. A list still at
    // another width than it will show at (a tablet's list is made at the
    // screen's width and then put in its column) would otherwise carry the
    // difference for good, down to a strip narrower than nothing.
    ui::Rect own = frame();
    own.size.width = newSuperview->bounds().size.width;
    setFrame(own);
}

double ZPPullToRefreshView::heightOfMessageArea() const {
    return alignment_->frame().size.height;
}

void ZPPullToRefreshView::setErrorCode(std::int32_t code) {
    errorCode_ = code;
    errorText_ =
        Bundle::main().localizedString(code != 0 ? kRefreshErrorMessage : kRefreshNetworkErrorMessage);
}

void ZPPullToRefreshView::setErrorStateWithCode(std::int32_t code) {
    setErrorCode(code);
    setState(ZPPullToRefreshStateError);
    // After the error look, which shows the plain arrow.
    arrowImageView_->setImage(ui::Image::imageNamed(kIconRefreshFail));
}

void ZPPullToRefreshView::setState(std::int32_t state) {
    PELLAM_UI_CHECK_MAIN("pull-to-refresh state");
    // The look depends on the state left: the new state is kept last.
    switch (state) {
        case ZPPullToRefreshStateNormal:
            if (state_ == ZPPullToRefreshStatePulling) spinArrowFromDegree(kSpinStart, kSpinToPulled);
            messageLabel_->setText(directionText_);
            errorLabel_->setText("");
            // The error look emptied the last-update line; back to normal,
            // the last good update shows again.
            if (state_ == ZPPullToRefreshStateError) showLastUpdateDate();
            showArrow(pullDownToUpdateImage_);
            break;
        case ZPPullToRefreshStatePulling:
            if (state_ == ZPPullToRefreshStateNormal || state_ == ZPPullToRefreshStateError) {
                spinArrowFromDegree(kSpinStart, kSpinToReleased);
            }
            // Pulling again after an error keeps the error in view.
            if (state_ != ZPPullToRefreshStateError) {
                messageLabel_->setText(Bundle::main().localizedString(kRefreshReleaseToUpdateMessage));
                errorLabel_->setText("");
            }
            showArrow(releaseToUpdateImage_);
            break;
        case ZPPullToRefreshStateLoading:
            messageLabel_->setText(Bundle::main().localizedString(kRefreshUpdatingMessage));
            errorLabel_->setText("");
            arrowImageView_->setHidden(true);
            activityIndicator_->startAnimating();
            break;
        case ZPPullToRefreshStateError:
            errorLabel_->setText(errorText_);
            messageLabel_->setText("");
            lastUpdateTimeLabel_->setText("");
            showArrow(pullDownToUpdateImage_);
            break;
        default:
            break;
    }
    state_ = state;
}

void ZPPullToRefreshView::showArrow(const ui::ImagePtr& image) {
    arrowImageView_->setHidden(false);
    arrowImageView_->setImage(image);
    activityIndicator_->stopAnimating();
}

void ZPPullToRefreshView::spinArrowFromDegree(double from, double to) {
    ui::LayerAnimation spin;
    spin.keyPath = kPullToRefreshSpinKeyPath;
    spin.fromValue = from;
    spin.toValue = to;
    spin.duration = kPullToRefreshSpinDuration;
    spin.removedOnCompletion = true;
    arrowImageView_->layer().addAnimation(std::move(spin), kPullToRefreshSpinAnimationKey);
}

void ZPPullToRefreshView::setLastUpdateDate(Date date) {
    if (state_ == ZPPullToRefreshStateError) return;
    lastUpdateDate_ = date;
    showLastUpdateDate();
}

void ZPPullToRefreshView::setLastUpdateDateToCurrentDate() {
    setLastUpdateDate(dispatch::Clock::wallNow());
}

void ZPPullToRefreshView::setDateFormatter(std::shared_ptr<const ZPDateFormatter> formatter) {
    if (formatter) dateFormatter_ = std::move(formatter);
}

void ZPPullToRefreshView::showLastUpdateDate() {
    if (!lastUpdateDate_) return;
    const std::string when = dateFormatter_->shortStyleStringFromDate(*lastUpdateDate_).value_or("");
    lastUpdateTimeLabel_->setText(Bundle::main().localizedString(kLastUpdatedLabelStringPrefix) + " " + when);
}

}  // namespace pellam
