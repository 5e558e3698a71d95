/*
 * Runs message boxes one at a time from a single queue and lays each one out by hand. show() adds
 * an alert to the queue, and presentNext() opens the front one only if it is still waiting. When
 * that alert has gone, afterDismissal() removes it and presents the next. The queue and the
 * alert's state have to agree, since show() and presentNext() decide by the state alone. Each
 * layout rebuilds the labels, lines and buttons and keeps just the text field, so a changed
 * message or style needs no more than another layout.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <deque>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// The alert on screen at the front, the ones waiting behind it.
std::deque<std::shared_ptr<AlertView>>& alertQueue() {
    // Shared by all alerts. Its strong references keep a shown or waiting alert alive when the
    // code that showed it holds none.
    static std::deque<std::shared_ptr<AlertView>> queue;
    return queue;
}

constexpr double kPhoneWidth = 270;
constexpr double kAlertPadWidth = 300;
constexpr double kInset = 16;         // text from the box's sides
constexpr double kTextMargin = 20;    // above the title and below the text
constexpr double kScreenMargin = 20;  // the box from the window's edges
constexpr double kInputHeight = 28;
constexpr double kAnimation = 0.2;

}  // namespace

AlertView::AlertView() : AlertBase({}) {}

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : AlertBase(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    // Added before the others so that it takes index 0. Without a cancel title the others start at
    // 0.
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(std::move(*cancelButtonTitle)));
    for (auto& other : otherButtonTitles) addButtonWithTitle(std::move(other));
}

AlertView::~AlertView() = default;

void AlertView::setMessage(std::string message) {
    PELLAM_UI_CHECK_MAIN("an alert");
    message_ = std::move(message);
    relayoutIfShown();
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    PELLAM_UI_CHECK_MAIN("an alert");
    style_ = style;
    // inputBox_ and textField_ are made and dropped together, and the layout relies on that: it
    // tests one and uses the other. Setting the same style again keeps the field and what was
    // typed in it.
    if (style_ == AlertViewStyle::PlainTextInput && !textField_) {
        inputBox_ = std::make_shared<View>();
        inputBox_->setBackgroundColor(Color::white());
        inputBox_->layer().setBorderWidth(hairlineWidth());
        inputBox_->layer().setBorderColor(alertlook::hairline());
        inputBox_->layer().setCornerRadius(4);
        textField_ = std::make_shared<TextField>();
        textField_->setFont(Font::systemFontOfSize(14));
        inputBox_->addSubview(textField_);
    }
    // Do not hold a pointer from textFieldAtIndex() past a change of style, as the alert gives up
    // the field here.
    if (style_ != AlertViewStyle::PlainTextInput && textField_) {
        inputBox_->removeFromSuperview();
        inputBox_.reset();
        textField_.reset();
    }
    relayoutIfShown();
}

TextField* AlertView::textFieldAtIndex(int index) const {
    return index == 0 ? textField_.get() : nullptr;
}

// A second layout is needed only if the field got the keyboard, because layoutInWindow() makes
// room for the keyboard in that case alone.
void AlertView::didPresent() {
    // The field takes the keyboard at once, and the box moves above it.
    if (textField_ && textField_->becomeFirstResponder()) relayoutIfShown();
}

// ---- the queue ----------------------------------------------------------------------------

void AlertView::show() {
    PELLAM_UI_CHECK_MAIN("an alert");
    switch (state()) {
        case State::Queued:
        case State::Shown:
            return;
        case State::Dismissing:
            // The alert is still leaving, so the wish is noted here and afterDismissal() carries
            // it out.
            showAgain_ = true;
            return;
        case State::Idle:
            break;
    }
    // Set before presentNext(), which passes over a front alert that is not Queued.
    setState(State::Queued);
    // shared_from_this() requires the alert to be owned by a shared_ptr already.
    alertQueue().push_back(std::static_pointer_cast<AlertView>(shared_from_this()));
    presentNext();
}

void AlertView::presentNext() {
    auto& queue = alertQueue();
    // A front alert that is shown or on its way out holds back the rest. With A shown and B
    // waiting, B's show() ends here, and B opens once A has left the queue.
    if (queue.empty() || queue.front()->state() != State::Queued) return;
    queue.front()->presentInNewWindow(true);
}

void AlertView::leaveQueue() {
    // This may drop the last reference, so the caller must hold one of its own while
    // afterDismissal() goes on to read showAgain_.
    std::erase_if(alertQueue(), [this](const auto& a) { return a.get() == this; });
}

void AlertView::afterDismissal() {
    leaveQueue();
    // The state must be Idle by now, or show() would return early or just set the flag again. The
    // alert rejoins at the back: with A leaving and B waiting, the queue becomes B, A and B opens
    // first.
    if (showAgain_) {
        showAgain_ = false;
        show();
    }
    presentNext();
}

std::shared_ptr<AlertView> AlertView::visibleAlert() {
    const auto& queue = alertQueue();
    if (queue.empty() || !queue.front()->isVisible()) return nullptr;
    return queue.front();
}

std::vector<std::shared_ptr<AlertView>> AlertView::queuedAlerts() {
    const auto& queue = alertQueue();
    return {queue.begin(), queue.end()};
}

void discardAlertsAndActionSheets() {
    PELLAM_UI_CHECK_MAIN("an alert");
    // A copy, not a reference: it keeps the alerts alive and within reach of the loops below once
    // the queue is emptied.
    const auto queue = alertQueue();
    // Emptied before any view is discarded, so that a presentNext() set off on the way finds
    // nothing to open.
    alertQueue().clear();
    for (const auto& alert : queue) alert->showAgain_ = false;
    const auto shown = AlertBase::presented();
    for (const auto& view : shown) view->discard();
    // Alerts that were only waiting have to be reset as well. Left as Queued, they would make a
    // later show() return at once.
    for (const auto& alert : queue) alert->setState(AlertBase::State::Idle);
}

int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex()) return i;
    return -1;
}

int AlertView::defaultButtonIndex() const {
    // A question the person did not start: Return answers it only with
    // Cancel, and with nothing where there is no Cancel to press.
    if (cancelIsDefault_) return cancelButtonIndex();
    // With Cancel 0, a destructive 1 and a plain 2 this gives 2; without the plain one it falls
    // through to Cancel, 0.
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex() && i != destructiveButtonIndex()) return i;
    return cancelButtonIndex();
}

void AlertView::setCancelIsDefault(bool cancelIsDefault) {
    PELLAM_UI_CHECK_MAIN("an alert");
    cancelIsDefault_ = cancelIsDefault;
    relayoutIfShown();
}

// ---- the delegate -------------------------------------------------------------------------

void AlertView::tellClicked(int buttonIndex) {
    // The callback may drop the last reference to the delegate or the alert.
    const auto keep = shared_from_this();
    // Copied before the delegate is told, since either call may replace clicked_, and a function
    // must not be destroyed while it runs. A callback set by the delegate during this tap is first
    // used for the next one.
    const auto callback = clicked_;
    if (const auto d = delegate()) d->clickedButtonAtIndex(*this, buttonIndex);
    if (callback) callback(*this, buttonIndex);
}

void AlertView::tellWillDismiss(int buttonIndex) {
    if (const auto d = delegate()) d->willDismissWithButtonIndex(*this, buttonIndex);
}

void AlertView::tellDidDismiss(int buttonIndex) {
    if (const auto d = delegate()) d->didDismissWithButtonIndex(*this, buttonIndex);
}

// ---- the look -----------------------------------------------------------------------------

void AlertView::makeContent() {
    // The text field stays: taking it out of the window would take the
    // keyboard from it.
    const auto old = subviews();
    // Walks a copy, because removing a view changes the list of subviews.
    for (const auto& v : old) {
        if (v != inputBox_) v->removeFromSuperview();
    }
    hairlines_.clear();
    setBackgroundColor(alertlook::panel());
    setClipsToBounds(true);
    layer().setCornerRadius(alertlook::kCornerRadius);

    titleLabel_ = alertlook::makeLabel(Font::boldSystemFontOfSize(17), Color::black());
    titleLabel_->setText(title());
    messageLabel_ = alertlook::makeLabel(Font::systemFontOfSize(14), Color::black());
    messageLabel_->setText(message_);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
    if (inputBox_) addSubview(inputBox_);

    makeButtons([](int) { return true; });
    // Two buttons sit side by side, the cancel button on the left; more go
    // one under the other with the cancel button at the bottom.
    std::vector<int> order;
    const int cancel = cancelButtonIndex();
    // An index outside the buttons counts as no cancel button, and all of them then keep their
    // index order.
    const bool hasCancel = cancel >= 0 && cancel < numberOfButtons();
    // Two buttons with cancel at 1 give the order 1, 0; three with cancel at 0 give 1, 2, 0.
    if (numberOfButtons() == 2 && hasCancel) order.push_back(cancel);
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (!(hasCancel && i == cancel)) order.push_back(i);
    }
    if (numberOfButtons() != 2 && hasCancel) order.push_back(cancel);
    setDisplayOrder(order);
    for (int i : order) {
        auto line = alertlook::makeHairline();
        // hairlines_[n] belongs to the nth button in display order, not to button index n;
        // layoutInWindow() pairs them that way.
        hairlines_.push_back(line);
        addSubview(line);
        addSubview(buttonForIndex(i)->shared_from_this());
    }
}

void AlertView::layoutInWindow(AlertWindow& window) {
    // Has to come first: the measuring below needs the new labels and the display order set there.
    makeContent();
    // Over the keyboard when the alert's field has it.
    Rect area = window.backdrop().bounds();
    const Keyboard& keyboard = Keyboard::sharedKeyboard();
    if (textField_ && textField_->isFirstResponder() && keyboard.isVisible()) {
        const Rect k = keyboard.frame();
        const bool landscape = isLandscape(Application::sharedApplication().statusBarOrientation());
        // The window stays upright when the interface turns, so in landscape the keyboard's height
        // is the width of its frame.
        area.size.height = std::max(0.0, area.size.height - (landscape ? k.size.width : k.size.height));
    }
    // A window 320 wide leaves 280, so a phone's box keeps its 270; one 300 wide narrows it to
    // 260.
    const double width =
        std::min(Device::currentDevice().idiom() == UserInterfaceIdiom::Pad ? kAlertPadWidth : kPhoneWidth,
                 area.size.width - 2 * kScreenMargin);
    const double textWidth = width - 2 * kInset;
    const double titleHeight = alertlook::heightOfLabel(*titleLabel_, textWidth);
    double messageHeight = alertlook::heightOfLabel(*messageLabel_, textWidth);
    const bool hasText = titleHeight > 0 || messageHeight > 0 || textField_;
    const std::size_t rows = displayOrder().size() == 2 ? 1 : displayOrder().size();
    const double buttonsHeight = static_cast<double>(rows) * alertlook::kButtonHeight;
    const double titleGap = titleHeight > 0 && messageHeight > 0 ? 4 : 0;
    // The field takes 28, plus a gap of 12 if there is text above it: 40 or 28.
    const double inputHeight = textField_ ? (titleHeight + messageHeight > 0 ? 12 : 0) + kInputHeight : 0;
    // Captures by reference, so calls made after the message is cut return the reduced height.
    auto height = [&] {
        return (hasText ? 2 * kTextMargin : 0) + titleHeight + titleGap + messageHeight + inputHeight +
               buttonsHeight;
    };
    // A message too long for the screen is cut where the box reaches the
    // window's margins, so the buttons stay on screen.
    const double room = window.backdrop().bounds().size.height - 2 * kScreenMargin;
    // Only the message gives way. In a window 480 high the room is 440: a box of 500 with a
    // message of 400 cuts the message to 340.
    if (height() > room) messageHeight = std::max(0.0, messageHeight - (height() - room));

    // Centred; where even that does not fit (a field over a landscape
    // phone's keyboard), the top stays on screen.
    const double top = std::max(area.minY() + kScreenMargin, area.midY() - height() / 2);
    setFrame({{area.midX() - width / 2, top}, {width, height()}});

    // y must advance by the same parts that height() adds up, or the buttons would not end at the
    // bottom of the box.
    double y = hasText ? kTextMargin : 0;
    titleLabel_->setFrame({{kInset, y}, {textWidth, titleHeight}});
    y += titleHeight + titleGap;
    messageLabel_->setFrame({{kInset, y}, {textWidth, messageHeight}});
    y += messageHeight;
    if (textField_) {
        // Adds just the gap above the field; its own 28 follows once it is placed.
        y += inputHeight - kInputHeight;
        inputBox_->setFrame({{kInset, y}, {textWidth, kInputHeight}});
        // In the coordinates of inputBox_, hence the zero y, with 6 free on either side.
        textField_->setFrame({{6, 0}, {textWidth - 12, kInputHeight}});
        y += kInputHeight;
    }
    if (hasText) y += kTextMargin;

    const double px = hairlineWidth();
    const auto& order = displayOrder();
    for (std::size_t n = 0; n < order.size(); ++n) {
        Button* button = buttonForIndex(order[n]);
        // Both buttons share one row, so y stays put. At a width of 270 each gets 135; the first
        // line runs across the top of both and the second stands between them.
        if (order.size() == 2) {
            const double half = width / 2;
            button->setFrame({{half * static_cast<double>(n), y}, {half, alertlook::kButtonHeight}});
            hairlines_[n]->setFrame(n == 0 ? Rect{{0, y}, {width, px}}
                                           : Rect{{half, y}, {px, alertlook::kButtonHeight}});
        } else {
            button->setFrame({{0, y}, {width, alertlook::kButtonHeight}});
            hairlines_[n]->setFrame({{0, y}, {width, px}});
            y += alertlook::kButtonHeight;
        }
    }
}

void AlertView::animateIn(AlertWindow& window) {
    // The starting values are set outside the block, so that they apply at once and only the way
    // to the final ones is animated.
    window.dimming().setAlpha(0);
    setAlpha(0);
    setTransform(AffineTransform::makeScale(1.15, 1.15));
    View::animateWithDuration(kAnimation, [this, &window] {
        window.dimming().setAlpha(1);
        setAlpha(1);
        setTransform(AffineTransform::identity());
    });
}

void AlertView::animateOut(AlertWindow& window, std::function<void()> done) {
    View::animateWithDuration(
        kAnimation,
        [this, &window] {
            window.dimming().setAlpha(0);
            setAlpha(0);
        },
        [done = std::move(done)](bool) { done(); });
}

void AlertView::dumpProperties(nlohmann::json& entry) const {
    AlertBase::dumpProperties(entry);
    if (!message_.empty()) entry["message"] = message_;
}

}  // namespace pellam::ui
