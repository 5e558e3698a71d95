#include "MessageCompose/Token/ZPMessageComposeTokenView.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "MessageCompose/Token/ZPRecipientText.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

constexpr std::string_view kPlaceholder = kTokenViewPlaceholder;
constexpr ui::Point kTitleOrigin{12, 14};
// Between the title's end and where the expand button (or the first row)
// may start.
constexpr double kToggleButtonGap = 3;
// Lozenges are made this size; the lozenge then takes its title's width.
constexpr ui::Rect kNewLozengeFrame{0, 0, 24, ZPMessageComposeLozengeView::kHeight};
// The text field at x 5 or less has no lozenge before it on its row.
constexpr double kLastRowLozengeThresholdX = 5;

std::optional<ui::Rect>& defaultInputFrame() {
    static std::optional<ui::Rect> frame;
    return frame;
}

ZPTokenViewEventLog& eventLog() {
    static ZPTokenViewEventLog log;
    return log;
}

void logEvent(const std::string& event) {
    if (const auto& log = eventLog()) {
        log(event);
    } else {
        app::ZPTracker::sharedInstance().logComposeAction(event);
    }
}

std::string trimmed(std::string_view text) {
    return trimmedRecipientText(text);
}

// The placeholder can come back inside pasted text (copied from another
// field) or stand before what was typed; no address holds it, and what
// stands on either side of it is the user's.
std::string withoutPlaceholder(std::string_view text) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(kPlaceholder, at);
        out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
        if (found == std::string_view::npos) return out;
        at = found + kPlaceholder.size();
    }
}

// How a lozenge was written: its address, with its name in front when it
// has one of its own.
std::string writtenForm(const ZPComposeRecipientLozengeView& lozenge) {
    const auto& info = lozenge.recipientInfoAsWritten();
    if (!info.name || info.name->empty() || *info.name == info.email) return info.email;
    std::string name;
    for (const char c : *info.name) {
        if (c == '"' || c == '\\') name += '\\';
        name += c;
    }
    return "\"" + name + "\" <" + info.email + ">";
}

// One comma or semicolon typed, of any width: what ends the address being
// typed.
bool isTypedSeparator(std::string_view replacement) {
    if (replacement.empty()) return false;
    const auto [c, length] = recipientTextCodePointAt(replacement, 0);
    return length == replacement.size() && c != '\n' && c != '\r' && isRecipientSeparator(c);
}

bool startsWithPlaceholder(std::string_view text) {
    return text.substr(0, kPlaceholder.size()) == kPlaceholder;
}

}  // namespace

void setTokenViewEventLog(ZPTokenViewEventLog log) {
    PELLAM_UI_CHECK_MAIN("the token fields' event log");
    eventLog() = std::move(log);
}

ZPMessageComposeTokenView::ZPMessageComposeTokenView(const ui::Rect& frame, const std::string& title)
    : ui::View(frame), delegateLifetime_(std::make_shared<int>(0)) {
    PELLAM_UI_CHECK_MAIN("a recipient field");
    setBackgroundColor(ui::Color::rgba8(244, 244, 244));
    setOpaque(true);

    titleLabel_ = std::make_shared<ui::Label>(ui::Rect{kTitleOrigin, {0, 0}});
    titleLabel_->setText(title);
    titleLabel_->setBackgroundColor(ui::Color::clear());
    titleLabel_->setTextColor(ui::Color::rgba8(104, 109, 114));
    titleLabel_->sizeToFit();
    addSubview(titleLabel_);

    const double x = originXForInitialInputAndFirstLozenge();
    const ui::Rect inputFrame{x, kTopMargin, frame.size.width - x - kLozengeSpacing, kInputTextFieldHeight};
    defaultInputFrame() = inputFrame;
    inputTextField_ = std::make_shared<ui::TextField>(inputFrame);
    inputTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    inputTextField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    inputTextField_->setKeyboardType(ui::KeyboardType::EmailAddress);
    // A pasted column or sheet is a list, one recipient a row: its line ends
    // stay separators, or the words of a row ("Sales", the next row's name)
    // would run into the name of the address beside them.
    inputTextField_->setLineBreakReplacement(",");
    // The address being typed reads at the size of the row's title and
    // lozenges beside it.
    inputTextField_->setFont(ui::Font{"HelveticaNeue", 14});
    inputTextField_->setDelegate(
        std::shared_ptr<ui::TextFieldDelegate>(delegateLifetime_, static_cast<ui::TextFieldDelegate*>(this)));
    inputTextField_->addTarget(this, "textFieldDidChange:", ui::ControlEventEditingChanged,
                               [this](ui::Control&) { textFieldDidChange(*inputTextField_); });
    // Enabled by the first becomeFirstResponder, so that recipients the
    // screen fills in before the user touches the field raise no keyboard.
    inputTextField_->setEnabled(false);
    addSubview(inputTextField_);

    contactsButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    contactsButton_->setFrame({frame.size.width - kContactsButtonWidth,
                               frame.size.height - kContactsButtonHeight, kContactsButtonWidth,
                               kContactsButtonHeight});
    contactsButton_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    contactsButton_->setImage(ui::Image::imageNamed(kTokenViewContactsImageName), ui::ControlStateNormal);
    contactsButton_->setImage(ui::Image::imageNamed(kTokenViewContactsHighlightedImageName),
                              ui::ControlStateHighlighted);
    contactsButton_->addTarget(this, "addContactsFromCompose", ui::ControlEventTouchUpInside,
                               [this](ui::Control&) { addContactsFromCompose(); });
    contactsButton_->setHidden(true);
    addSubview(contactsButton_);

    // A tap anywhere focuses the field; the touch still reaches a lozenge
    // under it, which then selects itself.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Recognized) becomeFirstResponder();
    });
    tap->setCancelsTouchesInView(false);
    addGestureRecognizer(tap);
    // Tab reaches the field as a tap does, before its input is ever on.
    setKeyboardFocusAction([this] { return becomeFirstResponder(); });
}

ZPMessageComposeTokenView::ZPMessageComposeTokenView(const ui::Rect& frame)
    : ZPMessageComposeTokenView(frame, "") {}

ZPMessageComposeTokenView::~ZPMessageComposeTokenView() = default;

ui::Rect ZPMessageComposeTokenView::defaultFrameForInputTextField() {
    return defaultInputFrame().value_or(ui::Rect{});
}

void ZPMessageComposeTokenView::setAdditionalInputAndInitialLozengePadding(double padding) {
    additionalPadding_ = padding;
    setNeedsLayout();
}

void ZPMessageComposeTokenView::setTitle(const std::string& title) {
    titleLabel_->setFont(ui::Font{"HelveticaNeue", 14});
    titleLabel_->setText(title);
    titleLabel_->sizeToFit();
    setNeedsLayout();
}

std::optional<std::vector<ZPRecipientInfo>> ZPMessageComposeTokenView::tokens() const {
    if (lozenges_.empty()) return std::nullopt;
    std::vector<ZPRecipientInfo> infos;
    infos.reserve(lozenges_.size());
    for (const auto& lozenge : lozenges_) infos.push_back(lozenge->recipientInfoForSending());
    return infos;
}

std::vector<std::string> ZPMessageComposeTokenView::undeliverableAddresses() const {
    std::vector<std::string> out;
    for (const auto& lozenge : lozenges_)
        if (!lozenge->isDeliverable()) out.push_back(lozenge->email());
    return out;
}

// ---- lozenges ---------------------------------------------------------------------------------

bool ZPMessageComposeTokenView::addLozengeWithEmail(const std::string& email) {
    return addLozengeWithEmailText(email, email);
}

bool ZPMessageComposeTokenView::addLozengeForContact(const ZPContact& contact) {
    if (contact.emailAddresses().empty()) return false;
    const auto& email = contact.emailAddresses().front().displayEmailAddress();
    if (!contact.compositeName().empty()) return addLozengeWithEmailText(email, contact.compositeName());
    return addLozengeWithEmail(email);
}

bool ZPMessageComposeTokenView::addLozengeWithEmailText(const std::string& email,
                                                        const std::optional<std::string>& text) {
    PELLAM_UI_CHECK_MAIN("a recipient field");
    // A field left holding only the placeholder is blank input, not a
    // refused address.
    const std::string address = trimmedAddressText(withoutPlaceholder(email));
    if (address.empty()) return true;
    std::optional<std::string> shown;
    if (text) shown = trimmedAddressText(withoutPlaceholder(*text));
    auto verdict = emailAddressValidator_.verdictForAddress(address);
    const bool deliverable = verdict.valid();

    clearInputText();
    auto lozenge =
        std::make_shared<ZPComposeRecipientLozengeView>(kNewLozengeFrame, address, shown, std::move(verdict));
    ZPMessageComposeLozengeView* raw = lozenge.get();
    lozenge->addTarget(this, "lozengeClicked:", ui::ControlEventTouchUpInside,
                       [this, raw](ui::Control&) { lozengeClicked(*raw); });
    if (const auto d = delegate()) d->tokenViewWillAddLozenge(*this, *lozenge);
    lozenges_.push_back(lozenge);
    addSubview(lozenge);
    // Declined while the field has never been focused: recipients filled in
    // by the screen do not raise the keyboard. Nor is the focus taken back
    // from whoever took it when editing ended with an address typed.
    if (!endingEditing_) inputTextField_->becomeFirstResponder();
    setNeedsLayout();
    if (const auto d = delegate()) d->tokenViewDidAddLozenge(*this, *lozenge);
    return deliverable;
}

bool ZPMessageComposeTokenView::refreshTokens() {
    PELLAM_UI_CHECK_MAIN("a recipient field");
    // Everything written becomes a lozenge, the refused ones too: the field
    // is left with only the placeholder. Only the first refused one has its
    // alert: a pasted sheet with a header row or a column of departments
    // would otherwise stack one alert per row, each to be dismissed in turn;
    // the others look refused and say why when tapped.
    bool deliverable = true;
    for (const auto& recipient : recipientsInText(withoutPlaceholder(inputTextField_->text()))) {
        if (addLozengeWithEmailText(recipient.address, recipient.name)) continue;
        if (deliverable) validateEmail(recipient.address);
        deliverable = false;
    }
    return deliverable;
}

void ZPMessageComposeTokenView::deleteLozenge(ZPMessageComposeLozengeView& lozenge) {
    PELLAM_UI_CHECK_MAIN("a recipient field");
    const auto it = std::find_if(lozenges_.begin(), lozenges_.end(),
                                 [&](const auto& each) { return each.get() == &lozenge; });
    if (it == lozenges_.end()) return;
    const auto keep = *it;
    logEvent(kTokenViewRecipientDeleteEvent);
    if (selectedLozenge_ == keep) selectedLozenge_ = nullptr;
    keep->removeFromSuperview();
    lozenges_.erase(it);
    for (const auto& each : lozenges_) each->removeFromSuperview();
    for (const auto& each : lozenges_) addSubview(each);
    setNeedsLayout();
    if (const auto d = delegate()) d->tokenViewDidRemoveLozenge(*this, *keep);
    inputTextField_->setHidden(false);
}

void ZPMessageComposeTokenView::selectLozenge(ZPMessageComposeLozengeView* lozenge) {
    if (!lozenge) return;
    const auto it = std::find_if(lozenges_.begin(), lozenges_.end(),
                                 [&](const auto& each) { return each.get() == lozenge; });
    if (it == lozenges_.end()) return;
    lozenge->setSelected(true);
    inputTextField_->setHidden(true);
    selectedLozenge_ = *it;
}

void ZPMessageComposeTokenView::clearSelectionForAllLozenges() {
    for (const auto& each : lozenges_) each->setSelected(false);
    selectedLozenge_ = nullptr;
}

void ZPMessageComposeTokenView::lozengeClicked(ZPMessageComposeLozengeView& lozenge) {
    clearSelectionForAllLozenges();
    selectLozenge(&lozenge);
    if (const auto mine = lozengeFor(lozenge); mine && !mine->isDeliverable()) showUndeliverableReason(mine);
}

std::shared_ptr<ZPComposeRecipientLozengeView> ZPMessageComposeTokenView::lozengeFor(
    const ZPMessageComposeLozengeView& lozenge) const {
    const auto it = std::find_if(lozenges_.begin(), lozenges_.end(),
                                 [&](const auto& each) { return each.get() == &lozenge; });
    return it == lozenges_.end() ? nullptr : *it;
}

void ZPMessageComposeTokenView::showUndeliverableReason(
    const std::shared_ptr<ZPComposeRecipientLozengeView>& lozenge) {
    // The tap asked for it: shown even while the field's own alerts are
    // suppressed.
    if (reasonAlert_) reasonAlert_->setClickedCallback({});
    reasonAlert_ =
        std::make_shared<ui::AlertView>(lozenge->email(), lozenge->undeliverableReason(),
                                        std::weak_ptr<ui::AlertViewDelegate>{}, localized("kOK"),
                                        std::vector<std::string>{localized("kAddressEditButtonTitle"),
                                                                 localized("kAddressRemoveButtonTitle")});
    const std::weak_ptr<ui::View> field = weak_from_this();
    const std::weak_ptr<ZPComposeRecipientLozengeView> tapped = lozenge;
    reasonAlert_->setClickedCallback([field, tapped](ui::AlertView&, int buttonIndex) {
        const auto view = std::static_pointer_cast<ZPMessageComposeTokenView>(field.lock());
        const auto lozenge = tapped.lock();
        if (!view || !lozenge) return;
        view->reasonAlert_.reset();
        if (buttonIndex == 1) {
            view->editLozenge(*lozenge);
        } else if (buttonIndex == 2) {
            view->deleteLozenge(*lozenge);
        }
    });
    reasonAlert_->show();
}

void ZPMessageComposeTokenView::editLozenge(ZPMessageComposeLozengeView& lozenge) {
    PELLAM_UI_CHECK_MAIN("a recipient field");
    const auto mine = lozengeFor(lozenge);
    if (!mine) return;
    const std::string written = writtenForm(*mine);
    deleteLozenge(*mine);
    becomeFirstResponder();
    inputTextField_->setText(std::string(kPlaceholder) + written);
    inputTextField_->setSelectedRange({inputTextField_->text().size(), 0});
    notifyTextChanged();
}

void ZPMessageComposeTokenView::clearInputText() {
    inputTextField_->setText(std::string(kPlaceholder));
    textFieldDidChange(*inputTextField_);
}

bool ZPMessageComposeTokenView::validateEmail(const std::string& email) {
    const auto verdict = emailAddressValidator_.verdictForAddress(email);
    if (verdict.valid()) return true;
    if (!suppressAlertView_) {
        std::string message = localized("kInvalidEmailAddressFormatAlertViewMessageStringFormat");
        if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, email);
        std::string reason = localized(reasonKeyForVerdict(verdict));
        if (const auto at = reason.find("%@"); at != std::string::npos)
            reason.replace(at, 2, verdict.character);
        message += " " + reason;
        std::make_shared<ui::AlertView>(localized("kError"), message, std::weak_ptr<ui::AlertViewDelegate>{},
                                        localized("kOK"))
            ->show();
    }
    return false;
}

void ZPMessageComposeTokenView::addContactsFromCompose() {
    logEvent(kTokenViewContactSelectorEvent);
    if (const auto d = delegate()) d->tokenViewDidShowContacts(*this);
}

// ---- responders -------------------------------------------------------------------------------

bool ZPMessageComposeTokenView::isFirstResponder() const {
    return inputTextField_->isFirstResponder();
}

bool ZPMessageComposeTokenView::becomeFirstResponder() {
    inputTextField_->setEnabled(true);
    inputTextField_->setHidden(false);
    if (selectedLozenge_) selectedLozenge_->setSelected(false);
    return inputTextField_->becomeFirstResponder();
}

bool ZPMessageComposeTokenView::resignFirstResponder() {
    if (selectedLozenge_) selectedLozenge_->setSelected(false);
    return true;
}

// ---- typing -----------------------------------------------------------------------------------

bool ZPMessageComposeTokenView::textFieldShouldChangeCharactersInRange(ui::TextField& field,
                                                                       ui::TextRange range,
                                                                       const std::string& replacement) {
    const std::string& text = field.text();
    if (replacement.empty() && text == kPlaceholder) {
        if (selectedLozenge_) {
            deleteLozenge(*selectedLozenge_);
        } else if (!lozenges_.empty()) {
            selectLozenge(lozenges_.back().get());
        }
        return false;
    }
    if (isTypedSeparator(replacement)) {
        // Inside a quoted name or an address in brackets it is text.
        if (endsInsideQuoteOrAngle(std::string_view(text).substr(0, std::min(range.location, text.size()))))
            return true;
        refreshTokens();
        return false;
    }
    if (moveEditAfterPlaceholder(range, replacement)) return false;
    const bool blank = trimmed(replacement).empty();
    // Typing or pasting over a selected lozenge: the text (or the lozenges
    // made of it) shows, and the next backspace acts on what is last, not
    // on the lozenge selected before.
    if (!blank && selectedLozenge_) {
        clearSelectionForAllLozenges();
        field.setHidden(false);
    }
    if (holdsRecipientSeparatorCharacter(replacement)) {
        std::string result = text;
        result.replace(std::min(range.location, result.size()), range.length, replacement);
        if (holdsRecipientSeparator(result)) {
            insertAndTokenize(range, replacement);
            return false;
        }
    }
    if (!blank) return true;
    return !trimmed(text).empty();
}

bool ZPMessageComposeTokenView::moveEditAfterPlaceholder(ui::TextRange range,
                                                         const std::string& replacement) {
    // On a desktop Home or a click puts the caret before the placeholder.
    // The placeholder stays first, whatever is typed stays after it, and it
    // is not itself deleted while text follows it.
    ui::TextField& field = *inputTextField_;
    const std::size_t size = kPlaceholder.size();
    if (!startsWithPlaceholder(field.text()) || range.location >= size) return false;
    const ui::TextRange moved{size, range.end() > size ? range.end() - size : 0};
    if (replacement.empty()) {
        if (moved.length == 0) return true;
        field.setSelectedRange(moved);
        field.deleteBackward();
    } else {
        field.setSelectedRange(moved);
        field.insertText(replacement);
    }
    return true;
}

void ZPMessageComposeTokenView::insertAndTokenize(ui::TextRange range, const std::string& replacement) {
    // A pasted "a@b.c, d@e.f": the whole text becomes lozenges, as if each
    // separator had been typed.
    std::string text = inputTextField_->text();
    text.replace(range.location, range.length, replacement);
    inputTextField_->setText(text);
    notifyTextChanged();
    refreshTokens();
}

void ZPMessageComposeTokenView::notifyTextChanged() {
    textFieldDidChange(*inputTextField_);
}

void ZPMessageComposeTokenView::textFieldDidChange(ui::TextField& field) {
    std::string text = field.text();
    if (startsWithPlaceholder(text)) text.erase(0, kPlaceholder.size());
    if (const auto d = delegate()) d->tokenViewDidChangeText(*this, text);
}

bool ZPMessageComposeTokenView::textFieldShouldReturn(ui::TextField&) {
    refreshTokens();
    return true;
}

void ZPMessageComposeTokenView::textFieldDidBeginEditing(ui::TextField& field) {
    contactsButton_->setHidden(false);
    field.setFrame(defaultFrameForInputTextField());
    setNeedsLayout();
    if (const auto d = delegate()) d->tokenViewDidBeginEditing(*this);
}

void ZPMessageComposeTokenView::textFieldDidEndEditing(ui::TextField&) {
    if (selectedLozenge_) selectedLozenge_->setSelected(false);
    contactsButton_->setHidden(true);
    // Editing also ends when the screen takes the field out of its window
    // with an address still typed. Lozenges are not added while the window
    // tells its views of the move: the text is tokenised once it is over.
    if (movingWindow_) {
        endEditingPending_ = true;
        return;
    }
    finishEndEditing();
}

void ZPMessageComposeTokenView::willMoveToWindow(ui::View* newWindow) {
    movingWindow_ = true;
    ui::View::willMoveToWindow(newWindow);
}

void ZPMessageComposeTokenView::didMoveToWindow() {
    movingWindow_ = false;
    ui::View::didMoveToWindow();
    if (!endEditingPending_) return;
    endEditingPending_ = false;
    finishEndEditing();
}

void ZPMessageComposeTokenView::finishEndEditing() {
    endingEditing_ = true;
    refreshTokens();
    endingEditing_ = false;
    resizeTokenViewToFitExtraSpace();
    if (const auto d = delegate()) d->tokenViewDidEndEditing(*this);
}

// ---- layout -----------------------------------------------------------------------------------

double ZPMessageComposeTokenView::toggleButtonOffsetX() const {
    const ui::Rect title = titleLabel_->frame();
    return title.origin.x + title.size.width + kToggleButtonGap;
}

double ZPMessageComposeTokenView::originXForInitialInputAndFirstLozenge() const {
    return toggleButtonOffsetX() + additionalPadding_ + kLozengeSpacing;
}

double ZPMessageComposeTokenView::userInputOffsetY() const {
    return std::max(0.0, inputTextField_->frame().origin.y - kTopMargin);
}

bool ZPMessageComposeTokenView::lozengePresentOnLastRow() const {
    return inputTextField_->frame().origin.x > kLastRowLozengeThresholdX;
}

bool ZPMessageComposeTokenView::lozengePresentOnCurrentRow() const {
    // A row of its own puts the input at the first row's start, which the
    // Cc/Bcc arrow moves past the 50 points wrapped lozenge rows start at.
    return inputTextField_->frame().origin.x >
           std::max(kWrappedRowOriginX, originXForInitialInputAndFirstLozenge());
}

void ZPMessageComposeTokenView::resizeTokenViewToFitExtraSpace() {
    // The rows as they are now: lozenges added since the last pass (a
    // draft's, a mail link's) have not placed the text field yet, and
    // beginning to edit leaves it at its default frame until the next pass.
    layoutIfNeeded();
    if (lozengePresentOnCurrentRow() || lozenges_.empty() || inputTextField_->isFirstResponder()) return;
    inputTextField_->setFrame({});
    setNeedsLayout();
}

void ZPMessageComposeTokenView::resizeTokenViewToIncludeExtraSpace() {
    inputTextField_->setFrame(defaultFrameForInputTextField());
    setNeedsLayout();
}

void ZPMessageComposeTokenView::layoutSubviews() {
    const ui::Rect own = frame();
    // The contacts button keeps the right end.
    const double limit = own.size.width - kContactsButtonWidth;
    const double firstRowX = originXForInitialInputAndFirstLozenge();

    double x = firstRowX;
    double y = kTopMargin;
    for (const auto& lozenge : lozenges_) {
        const ui::Size size = lozenge->frame().size;
        if (x + size.width + kLozengeSpacing >= limit) {
            y += size.height + kRowSpacing;
            x = kWrappedRowOriginX;
        }
        lozenge->setFrame({{x, y}, size});
        x += size.width + kLozengeSpacing;
    }

    ui::Rect input = inputTextField_->frame();
    if (lozenges_.empty()) {
        input.origin = {firstRowX, kTopMargin};
        input.size.width = limit - kLozengeSpacing - firstRowX;
    } else {
        const ui::Rect last = lozenges_.back()->frame();
        const double room = limit - 2 * kLozengeSpacing - last.maxX();
        if (room >= kMinimumInputWidth) {
            input.origin = {last.maxX() + kLozengeSpacing, last.origin.y};
            input.size.width = room;
        } else {
            input.origin = {firstRowX, last.maxY() + kRowSpacing};
            input.size.width = limit - kLozengeSpacing - firstRowX;
        }
    }
    inputTextField_->setFrame(input);

    const double needed = input.maxY() + kRowSpacing;
    if (needed == own.size.height) return;
    setFrame({own.origin, {own.size.width, needed}});
    if (const auto d = delegate()) d->tokenViewDidResize(*this);
    if (inputTextField_->isFirstResponder()) {
        // The platform drops the focus of a field whose superview changed
        // size under it; it is taken back on the next turn.
        std::weak_ptr<ui::View> weak = weak_from_this();
        dispatch::Queue::main()->async([weak] {
            if (const auto view = std::static_pointer_cast<ZPMessageComposeTokenView>(weak.lock())) {
                view->inputTextField_->becomeFirstResponder();
            }
        });
    }
}

}  // namespace pellam
