/*
 * Carries an alert or sheet from its showing to its removal. Presenting lists the view, opens a
 * window for it and animates it in; button taps, key presses and dismissals in code then meet in
 * finish, which moves the state on, makes the delegate calls and starts the way out. Once that
 * ends, finishDismissal closes the window, reports and passes on the keys typed meanwhile. The
 * shared list owns each view while it is up, and a title's index is also its button's index,
 * whatever the order on screen.
 */
#include "platform/ui/AlertBase.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// Shown alerts and sheets are kept alive here, as the platform keeps them,
// so code that shows one need not hold it.
std::vector<std::shared_ptr<AlertBase>>& presentedList() {
    static std::vector<std::shared_ptr<AlertBase>> list;
    return list;
}

// Keys an alert's window kept while it was up go where keys go now, as
// the renderer routes them. An alert up again keeps them for later.
void handOnHeldKeys(const std::vector<KeyPress>& keys) {
    Application& app = Application::sharedApplication();
    for (const KeyPress& press : keys) {
        // Looked up afresh for each key, since delivering one may move the focus or bring up
        // another window.
        Window* target = app.keyInputWindow();
        if (!target) return;
        // An alert window with a first responder, such as a text field, gets the key delivered
        // like other windows; one without keeps it until that alert goes in turn.
        if (auto* alertWindow = dynamic_cast<AlertWindow*>(target);
            alertWindow && !target->firstResponder()) {
            alertWindow->holdKey(press);
            continue;
        }
        target->deliverKey(press);
    }
}

}  // namespace

AlertBase::AlertBase(std::string title) : title_(std::move(title)) {}

const std::vector<std::shared_ptr<AlertBase>>& AlertBase::presented() {
    return presentedList();
}

void AlertBase::setTitle(std::string title) {
    PELLAM_UI_CHECK_MAIN("an alert");
    title_ = std::move(title);
    relayoutIfShown();
}

int AlertBase::addButtonWithTitle(std::string title) {
    PELLAM_UI_CHECK_MAIN("an alert");
    buttonTitles_.push_back(std::move(title));
    relayoutIfShown();
    return numberOfButtons() - 1;
}

std::string AlertBase::buttonTitleAtIndex(int buttonIndex) const {
    if (buttonIndex < 0 || buttonIndex >= numberOfButtons()) return {};
    return buttonTitles_[static_cast<std::size_t>(buttonIndex)];
}

void AlertBase::setCancelButtonIndex(int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("an alert");
    cancelButtonIndex_ = buttonIndex;
    relayoutIfShown();
}

void AlertBase::setDestructiveButtonIndex(int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("an alert");
    destructiveButtonIndex_ = buttonIndex;
    relayoutIfShown();
}

// With cancel at 2 and destructive at 0, four buttons give 1; with only those two roles filled,
// the answer is -1.
int AlertBase::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_) return i;
    }
    return -1;
}

Button* AlertBase::buttonForIndex(int buttonIndex) const {
    if (state_ != State::Shown && state_ != State::Dismissing) return nullptr;
    // Checked against the views, not the titles: a title added while the view is on its way out
    // gets no button, so buttons_ can be the shorter list.
    if (buttonIndex < 0 || static_cast<std::size_t>(buttonIndex) >= buttons_.size()) return nullptr;
    return buttons_[static_cast<std::size_t>(buttonIndex)].get();
}

std::vector<std::string> AlertBase::shownButtonTitles() const {
    std::vector<std::string> titles;
    if (state_ != State::Shown && state_ != State::Dismissing) return titles;
    for (int i : displayOrder_) titles.push_back(buttonTitleAtIndex(i));
    return titles;
}

double AlertBase::hairlineWidth() {
    // Half a point on a screen of scale 2; a scale below 1 counts as 1, so the line is never
    // thicker than a point.
    return 1.0 / std::max(Screen::mainScreen().scale(), 1.0);
}

void AlertBase::makeButtons(const std::function<bool(int)>& shows) {
    for (const auto& b : buttons_) {
        if (b) b->removeFromSuperview();
    }
    // One slot for each title, left null where the index is not shown, so an index finds its
    // button without a search.
    buttons_.assign(buttonTitles_.size(), nullptr);
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (!shows(i)) continue;
        auto button = alertlook::makeButton(buttonTitleAtIndex(i), i == defaultButtonIndex(),
                                            i == destructiveButtonIndex_);
        // The alert owns the button and the button owns this handler, so a strong pointer here
        // would keep all of them alive for good.
        const std::weak_ptr<View> weakSelf = weak_from_this();
        button->addTarget(this, "buttonTapped", ControlEventTouchUpInside, [weakSelf, i](Control&) {
            if (const auto self = weakSelf.lock()) {
                auto& alert = static_cast<AlertBase&>(*self);
                if (alert.state_ == State::Shown) alert.finish(i, true, true);
            }
        });
        buttons_[static_cast<std::size_t>(i)] = button;
    }
}

void AlertBase::relayoutIfShown() {
    if (state_ == State::Shown && window_) layoutInWindow(*window_);
}

void AlertBase::presentInNewWindow(bool dims) {
    PELLAM_UI_CHECK_MAIN("an alert");
    // The view must already be owned by a shared_ptr, or shared_from_this throws.
    const auto self = std::static_pointer_cast<AlertBase>(shared_from_this());
    state_ = State::Shown;
    setUserInteractionEnabled(true);
    setAlpha(1);
    setTransform(AffineTransform::identity());
    window_ = std::make_shared<AlertWindow>(dims);
    presentedList().push_back(self);
    window_->backdrop().addSubview(self);
    const std::weak_ptr<View> weakSelf = weak_from_this();
    window_->setBackdropTapped([weakSelf] {
        if (const auto s = weakSelf.lock()) {
            auto& alert = static_cast<AlertBase&>(*s);
            if (alert.state_ == State::Shown) alert.backdropTapped();
        }
    });
    window_->setResized([weakSelf] {
        if (const auto s = weakSelf.lock()) static_cast<AlertBase&>(*s).relayoutIfShown();
    });
    window_->setBackdropTurned([weakSelf] {
        if (const auto s = weakSelf.lock()) {
            auto& alert = static_cast<AlertBase&>(*s);
            if (alert.state_ == State::Shown && alert.window_) alert.followAnchor(*alert.window_);
        }
    });
    // Comes after the state, the window and the superview are set, since laying out may read them,
    // and before animateIn, which moves a view already in its place.
    layoutInWindow(*window_);
    window_->open();
    animateIn(*window_);
    didPresent();
}

void AlertBase::finish(int buttonIndex, bool animated, bool clicked) {
    PELLAM_UI_CHECK_MAIN("an alert");
    // The delegate may let go of its last pointer to the alert during these calls; this one keeps
    // the object alive until the method returns.
    const auto keep = shared_from_this();
    // A waiting alert has no window to close or animate, so will and did follow at once, and no
    // click is told even if one was passed.
    if (state_ == State::Queued) {
        leaveQueue();
        state_ = State::Idle;
        tellWillDismiss(buttonIndex);
        tellDidDismiss(buttonIndex);
        return;
    }
    if (state_ != State::Shown) return;
    // From here on a second tap, or a second dismissal from the delegate's
    // calls, finds it going and does nothing.
    state_ = State::Dismissing;
    setUserInteractionEnabled(false);
    // The delegate's calls run with the state already Dismissing, so a title changed in them
    // starts no new layout.
    if (clicked) tellClicked(buttonIndex);
    tellWillDismiss(buttonIndex);
    if (state_ != State::Dismissing) return;  // discarded meanwhile
    if (!animated || !window_) {
        finishDismissal(buttonIndex);
        return;
    }
    const std::weak_ptr<View> weakSelf = weak_from_this();
    animateOut(*window_, [weakSelf, buttonIndex] {
        // The window is kept by the alert, so this callback holds the alert weakly and does
        // nothing if it has gone.
        if (const auto s = weakSelf.lock()) static_cast<AlertBase&>(*s).finishDismissal(buttonIndex);
    });
}

void AlertBase::finishDismissal(int buttonIndex) {
    // The animation can end after a discard has already put the view away; the did-dismiss call is
    // then left out.
    if (state_ != State::Dismissing) return;
    const auto keep = shared_from_this();
    // Taken before discard, which lets go of the window that holds them.
    std::vector<KeyPress> typed = window_ ? window_->takeHeldKeys() : std::vector<KeyPress>{};
    // By the did-dismiss call the state is Idle and the view is off the list, so the delegate can
    // show the same alert again from there.
    discard();
    tellDidDismiss(buttonIndex);
    afterDismissal();
    // Last, once the delegate has done what the answer asks: where the
    // focus is then is where the person was typing.
    handOnHeldKeys(typed);
}

bool AlertBase::pressButtonWithKeyboard(int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("an alert");
    if (state_ != State::Shown) return false;
    Button* button = buttonForIndex(buttonIndex);
    if (!button || !button->isEnabled()) return false;
    const auto keep = shared_from_this();
    // Goes through the button's own tap handler and so into finish as a click; the delegate cannot
    // tell a key from a finger.
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
}

void AlertBase::discard() {
    // Erasing the list's entry may drop the last owner, and the lines after it still write to this
    // object.
    const auto keep = shared_from_this();
    removeFromSuperview();
    if (window_) {
        window_->close();
        window_.reset();
    }
    std::erase_if(presentedList(), [this](const auto& a) { return a.get() == this; });
    state_ = State::Idle;
    setUserInteractionEnabled(true);
}

void AlertBase::dismissWithClickedButtonIndex(int buttonIndex, bool animated) {
    finish(buttonIndex, animated, false);
}

bool AlertBase::cancelWithKeyboard() {
    return pressButtonWithKeyboard(cancelButtonIndex_);
}

bool AlertBase::confirmWithKeyboard() {
    return pressButtonWithKeyboard(defaultButtonIndex());
}

AlertBase* AlertBase::shownInWindow(const Window& window) {
    PELLAM_UI_CHECK_MAIN("an alert");
    const auto& list = presentedList();
    // Newest first, and one already on its way out is passed over, so a key cannot answer it
    // twice.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->state_ == State::Shown && (*it)->window_.get() == &window) return it->get();
    }
    return nullptr;
}

bool AlertBase::isDismissingInWindow(const Window& window) {
    PELLAM_UI_CHECK_MAIN("an alert");
    return std::any_of(presentedList().begin(), presentedList().end(), [&window](const auto& alert) {
        return alert->state_ == State::Dismissing && alert->window_.get() == &window;
    });
}

void AlertBase::dumpProperties(nlohmann::json& entry) const {
    View::dumpProperties(entry);
    if (!title_.empty()) entry["title"] = title_;
    entry["buttons"] = buttonTitles_;
    entry["cancelButtonIndex"] = cancelButtonIndex_;
    if (destructiveButtonIndex_ >= 0) entry["destructiveButtonIndex"] = destructiveButtonIndex_;
    entry["visible"] = isVisible();
}

}  // namespace pellam::ui
