/*
 * Builds a search bar from a text field, a cancel button and a row of scope buttons, and passes
 * what the user does to two listeners: first the weakly held delegate, then the search display
 * controller if one has set itself here. Text, placeholder and focus live in the field, so the
 * bar's accessors forward to it. Most setters record state and ask for layout; layoutSubviews then
 * turns that state into frames, alpha and colours. Scope buttons are made anew when titles,
 * visibility or tint change, since they take these when they are built.
 */
#include "platform/ui/SearchBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::ui {

namespace {

constexpr double kSearchBarMargin = 8;
constexpr double kFieldHeight = 28;
constexpr double kCancelGap = 6;
const Color kBarColor = Color::rgba8(201, 201, 206);
// Dark enough to read on the bar's grey, and white on it to read too.
const Color kTint = Color::rgba8(0, 74, 166);

}  // namespace

// The field's questions and reports, passed on in the bar's terms.
class SearchBar::FieldDelegate : public TextFieldDelegate {
  public:
    explicit FieldDelegate(SearchBar& bar) : bar_(bar) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        // The locked pointer keeps the delegate alive through the call. Without a delegate the
        // answer is yes, here and in the other two questions below.
        const auto d = bar_.delegate();
        return !d || d->searchBarShouldBeginEditing(bar_);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (const auto d = bar_.delegate()) d->searchBarTextDidBeginEditing(bar_);
        // Focusing the field by a tap is what starts a search. When the search itself focused the
        // field, the controller is already active and ignores this.
        if (bar_.displayController_) bar_.displayController_->barDidBeginEditing();
    }
    bool textFieldShouldEndEditing(TextField&) override {
        const auto d = bar_.delegate();
        return !d || d->searchBarShouldEndEditing(bar_);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (const auto d = bar_.delegate()) d->searchBarTextDidEndEditing(bar_);
    }
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange range, const std::string& s) override {
        const auto d = bar_.delegate();
        return !d || d->searchBarShouldChangeTextInRange(bar_, range, s);
    }
    bool textFieldShouldReturn(TextField&) override {
        // The return key is accepted whether or not a delegate heard the click; the display
        // controller is not told of it.
        if (const auto d = bar_.delegate()) d->searchBarSearchButtonClicked(bar_);
        return true;
    }

  private:
    // A plain reference, so this object must not be called once the bar is gone.
    SearchBar& bar_;
};

SearchBar::SearchBar(const Rect& frame) : View(frame), tint_(kTint) {
    setBackgroundColor(kBarColor);
    field_ = std::make_shared<TextField>();
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->layer().setBorderWidth(0);
    field_->setFont(Font::systemFontOfSize(14));
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setAutocorrectionType(TextAutocorrectionType::No);
    field_->setAutocapitalizationType(TextAutocapitalizationType::None);
    fieldDelegate_ = std::make_shared<FieldDelegate>(*this);
    field_->setDelegate(fieldDelegate_);
    field_->addTarget(this, "textChanged", ControlEventEditingChanged, [this](Control&) {
        // The field's text is read again for the controller below, so if the delegate replaces the
        // text during this call, the controller gets the replacement.
        if (const auto d = delegate()) d->searchBarTextDidChange(*this, field_->text());
        if (displayController_) displayController_->barTextDidChange(field_->text());
    });
    addSubview(field_);

    cancelButton_ = Button::buttonWithType(ButtonType::Custom);
    cancelButton_->setTitle(std::string("Cancel"), ControlStateNormal);
    cancelButton_->setTitleColor(tint_, ControlStateNormal);
    cancelButton_->setTitleColor(tint_.withAlpha(0.4), ControlStateHighlighted);
    cancelButton_->titleLabel().setFont(Font::systemFontOfSize(16));
    // Matches showsCancelButton_ starting as false; from the first layout on, layoutSubviews sets
    // the alpha.
    cancelButton_->setAlpha(0);
    cancelButton_->addTarget(this, "cancel", ControlEventTouchUpInside, [this](Control&) {
        if (const auto d = delegate()) d->searchBarCancelButtonClicked(*this);
        if (displayController_) displayController_->barCancelButtonClicked();
    });
    addSubview(cancelButton_);
}

SearchBar::~SearchBar() = default;

const std::string& SearchBar::text() const {
    return field_->text();
}

void SearchBar::setText(std::string text) {
    field_->setText(std::move(text));
}

const std::string& SearchBar::placeholder() const {
    return field_->placeholder();
}

void SearchBar::setPlaceholder(std::string placeholder) {
    field_->setPlaceholder(std::move(placeholder));
}

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
    PELLAM_UI_CHECK_MAIN("a search bar");
    if (shows == showsCancelButton_) return;
    showsCancelButton_ = shows;
    // The flag has changed already; only the layout is animated. Marking the layout as needed must
    // come first, or layoutIfNeeded would have nothing to do and the field and button would not
    // move inside the animation.
    setNeedsLayout();
    if (!animated) {
        layoutIfNeeded();
        return;
    }
    View::animateWithDuration(0.25, 0, AnimationOptionCurveEaseInOut, [this] { layoutIfNeeded(); }, {});
}

void SearchBar::setScopeButtonTitles(std::vector<std::string> titles) {
    scopeTitles_ = std::move(titles);
    // A selection past the new end falls back to the first: with index 2 and two new titles, 2 >=
    // 2 gives 0. An empty list gives 0 as well.
    if (selectedScope_ >= static_cast<int>(scopeTitles_.size())) selectedScope_ = 0;
    rebuildScopeButtons();
}

void SearchBar::setShowsScopeBar(bool shows) {
    showsScopeBar_ = shows;
    rebuildScopeButtons();
}

void SearchBar::setSelectedScopeButtonIndex(int index) {
    // An index without a title leaves the selection as it was. While the scope bar is hidden there
    // are no buttons to mark, but the index is kept and used when they are built. Neither listener
    // is told here; the tap handler does that.
    if (index < 0 || index >= static_cast<int>(scopeTitles_.size())) return;
    selectedScope_ = index;
    for (std::size_t i = 0; i < scopeButtons_.size(); ++i)
        scopeButtons_[i]->setSelected(static_cast<int>(i) == selectedScope_);
    setNeedsLayout();
}

void SearchBar::setTintColor(Color tint) {
    PELLAM_UI_CHECK_MAIN("a search bar");
    tint_ = tint;
    cancelButton_->setTitleColor(tint_, ControlStateNormal);
    cancelButton_->setTitleColor(tint_.withAlpha(0.4), ControlStateHighlighted);
    // Scope buttons take their title and border colours when made, so a new tint needs new
    // buttons.
    rebuildScopeButtons();
    setNeedsLayout();
}

void SearchBar::rebuildScopeButtons() {
    // Clearing the vector alone would not take the old buttons out of the bar's subviews.
    for (const auto& button : scopeButtons_) button->removeFromSuperview();
    scopeButtons_.clear();
    if (showsScopeBar_) {
        for (std::size_t i = 0; i < scopeTitles_.size(); ++i) {
            auto button = Button::buttonWithType(ButtonType::Custom);
            button->setTitle(scopeTitles_[i], ControlStateNormal);
            button->setTitleColor(tint_, ControlStateNormal);
            button->setTitleColor(Color::white(), ControlStateSelected);
            button->titleLabel().setFont(Font::systemFontOfSize(13));
            button->layer().setBorderColor(tint_);
            button->layer().setBorderWidth(1);
            button->setSelected(static_cast<int>(i) == selectedScope_);
            const int index = static_cast<int>(i);
            button->addTarget(this, "scope", ControlEventTouchUpInside, [this, index](Control&) {
                // A tap on the selected button is no change and is reported to nobody. Otherwise
                // the selection is stored before the listeners are called, so they already read
                // the new index from the bar.
                if (index == selectedScope_) return;
                setSelectedScopeButtonIndex(index);
                if (const auto d = delegate()) d->searchBarSelectedScopeButtonIndexDidChange(*this, index);
                if (displayController_) displayController_->barScopeDidChange(index);
            });
            scopeButtons_.push_back(button);
            addSubview(button);
        }
    }
    setNeedsLayout();
}

bool SearchBar::becomeFirstResponder() {
    return field_->becomeFirstResponder();
}

bool SearchBar::resignFirstResponder() {
    return field_->resignFirstResponder();
}

bool SearchBar::isFirstResponder() const {
    return field_->isFirstResponder();
}

Size SearchBar::sizeThatFits(Size size) const {
    // The scope row adds height only if it is shown and has titles: 44 without it, 88 with it.
    return {size.width, kBarHeight + (showsScopeBar_ && !scopeTitles_.empty() ? kScopeBarHeight : 0)};
}

void SearchBar::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    const double cancelWidth =
        std::ceil(TextMeasurer::current().widthOfLine("Cancel", cancelButton_->titleLabel().font()));
    // In a bar 320 wide with a cancel width of 50, 56 is reserved: the field runs from 8 to 256
    // and the button from 262 to 312. Without the button the field is 304 wide. The max below
    // keeps a very narrow bar from giving the field a negative width.
    const double reserved = showsCancelButton_ ? cancelWidth + kCancelGap : 0;
    field_->setFrame({{kSearchBarMargin, (kBarHeight - kFieldHeight) / 2},
                      {std::max(0.0, b.size.width - 2 * kSearchBarMargin - reserved), kFieldHeight}});
    // While hidden, the button's left edge sits at the right margin, 312 in a bar 320 wide, so an
    // animated showing slides it in as it fades.
    cancelButton_->setFrame({{b.size.width - kSearchBarMargin - (showsCancelButton_ ? cancelWidth : 0), 0},
                             {cancelWidth, kBarHeight}});
    cancelButton_->setAlpha(showsCancelButton_ ? 1 : 0);
    cancelButton_->setUserInteractionEnabled(showsCancelButton_);
    // Also guards the division below against a count of zero.
    if (scopeButtons_.empty()) return;
    // Equal columns between the margins: four buttons in a bar 320 wide get 76 each, at 8, 84, 160
    // and 236.
    const double width = (b.size.width - 2 * kSearchBarMargin) / static_cast<double>(scopeButtons_.size());
    for (std::size_t i = 0; i < scopeButtons_.size(); ++i) {
        scopeButtons_[i]->setFrame({{kSearchBarMargin + width * static_cast<double>(i), kBarHeight + 8},
                                    {width, kScopeBarHeight - 16}});
        // Done at layout, so a change of selection must ask for layout. The selected title is
        // white and needs the tint behind it; the others are the reverse.
        scopeButtons_[i]->setBackgroundColor(scopeButtons_[i]->isSelected() ? tint_ : Color::white());
    }
}

void SearchBar::dumpProperties(nlohmann::json& entry) const {
    View::dumpProperties(entry);
    entry["text"] = text();
    entry["placeholder"] = placeholder();
    // Written only when true, so a missing key means the button is not shown.
    if (showsCancelButton_) entry["showsCancelButton"] = true;
    if (showsScopeBar_) {
        entry["scopeButtonTitles"] = scopeTitles_;
        entry["selectedScopeButtonIndex"] = selectedScope_;
    }
}

}  // namespace pellam::ui
