#include "MessageCompose/Token/ZPMessageComposeTokenView.h"

#include <algorithm>
#include <string_view>
#include <utility>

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

std::string localized(std::string_view key) {
    return Bundle::main().localizedString(key);
}

// The code point at `at` and its length in bytes; a broken sequence counts
// as one byte that is no white space.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

// White space and line ends as the platform's set has them: the space
// separators, tab and the line and paragraph ends. The zero-width space is
// a format character, not one of them.
bool isWhitespaceOrNewline(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = codePointAt(text, begin);
        if (!isWhitespaceOrNewline(c)) break;
        begin += length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto [c, length] = codePointAt(text, at);
        at += length;
        if (!isWhitespaceOrNewline(c)) end = at;
    }
    return std::string(text.substr(begin, end - begin));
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

// Addresses typed or pasted together, as a user writes them: separated by
// commas, semicolons or white space.
std::vector<std::string> splitAddresses(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = codePointAt(text, at);
        if (c == ',' || c == ';' || isWhitespaceOrNewline(c)) {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text.substr(at, length));
        }
        at += length;
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

bool holdsSeparator(std::string_view text) {
    return text.find_first_of(",;") != std::string_view::npos;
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
    for (const auto& lozenge : lozenges_) infos.push_back(lozenge->recipientInfo());
    return infos;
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
    const std::string address = trimmed(withoutPlaceholder(trimmed(email)));
    if (address.empty()) return true;
    std::optional<std::string> shown;
    if (text) shown = trimmed(withoutPlaceholder(*text));
    if (!validateEmail(address)) return false;

    clearInputText();
    auto lozenge = std::make_shared<ZPMessageComposeLozengeView>(kNewLozengeFrame, address, shown, nullptr);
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
    return true;
}

bool ZPMessageComposeTokenView::refreshTokens() {
    PELLAM_UI_CHECK_MAIN("a recipient field");
    std::vector<std::string> refused;
    bool added = false;
    for (const std::string& part : splitAddresses(inputTextField_->text())) {
        const std::size_t before = lozenges_.size();
        if (!addLozengeWithEmail(part)) {
            const std::string cleaned = withoutPlaceholder(part);
            if (!cleaned.empty()) refused.push_back(cleaned);
        }
        added = added || lozenges_.size() != before;
    }
    // A lozenge made on the way cleared the field: what was refused goes back
    // in, for the user to mend.
    if (added && !refused.empty()) {
        std::string text(kPlaceholder);
        for (std::size_t i = 0; i < refused.size(); ++i) text += (i ? ", " : "") + refused[i];
        inputTextField_->setText(text);
        notifyTextChanged();
    }
    return refused.empty();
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
}

void ZPMessageComposeTokenView::clearInputText() {
    inputTextField_->setText(std::string(kPlaceholder));
    textFieldDidChange(*inputTextField_);
}

bool ZPMessageComposeTokenView::validateEmail(const std::string& email) {
    if (emailAddressValidator_.emailAddressIsValid(email)) return true;
    if (!suppressAlertView_) {
        std::string message = localized("kInvalidEmailAddressFormatAlertViewMessageStringFormat");
        if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, email);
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
    if (replacement == "," || replacement == ";") {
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
    if (holdsSeparator(replacement)) {
        insertAndTokenize(range, replacement);
        return false;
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
