/*
 * Builds the drawer's search bar in code, switches it between its resting and editing looks, and
 * relays the text field's questions to the host. Loading creates the subviews, wires a field
 * delegate that holds the facade by reference, and only then applies the skins and the button
 * title. From then on the switch reads the current frames, lets a pure function work out the new
 * ones and writes them back, so it can run inside an animation. The host is looked up through the
 * facade at each question, so one set or replaced later is heard at once.
 */
#include "ZorvelSidebar/ZSSearchBar.h"

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/ui/Color.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {
constexpr double kEditingFieldX = 44;
constexpr double kRestingFieldX = 55;
constexpr double kEditingBoxWidth = 235;
constexpr double kRestingBoxWidth = 258;
constexpr double kCancelGap = 11;
}  // namespace

// Works on a copy and touches no view, so the result depends on the arguments alone. With the box
// at x = 10, editing puts Cancel at 10 + 235 + 11 = 256; at its width of 54 it ends at 310, inside
// a 320 pt bar. Resting in that bar puts it at x = 320, just outside.
ZSSearchBarFrames ZSSearchBarFramesForEditing(bool editing, const ZSSearchBarFrames& current,
                                              double barWidth) {
    ZSSearchBarFrames frames = current;
    if (editing) {
        frames.field.origin.x = kEditingFieldX;
        frames.box.size.width = kEditingBoxWidth;
        frames.cancel.origin.x = frames.box.origin.x + kEditingBoxWidth + kCancelGap;
    } else {
        frames.field.origin.x = kRestingFieldX;
        frames.cancel.origin.x = barWidth;
        frames.box.size.width = kRestingBoxWidth;
    }
    return frames;
}

// The field's delegate: each question goes to the host when it answers it.
class ZSSearchBar::FieldDelegate : public ui::TextFieldDelegate {
  public:
    explicit FieldDelegate(ZorvelSidebar& sidebar) : sidebar_(sidebar) {}

    // The condition tests whether the host answered, not what it answered: an explicit no is
    // returned as false, and only a missing host or a missing answer falls through to yes.
    bool textFieldShouldBeginEditing(ui::TextField&) override {
        if (ZorvelSidebarSearchDelegate* d = host())
            if (auto answer = d->zorvelSidebarSearchBarShouldBeginEditing(sidebar_)) return *answer;
        return true;
    }
    void textFieldDidBeginEditing(ui::TextField&) override {
        if (ZorvelSidebarSearchDelegate* d = host()) d->zorvelSidebarSearchBarTextDidBeginEditing(sidebar_);
    }
    bool textFieldShouldEndEditing(ui::TextField&) override {
        if (ZorvelSidebarSearchDelegate* d = host())
            if (auto answer = d->zorvelSidebarSearchBarShouldEndEditing(sidebar_)) return *answer;
        return true;
    }
    void textFieldDidEndEditing(ui::TextField&) override {
        if (ZorvelSidebarSearchDelegate* d = host()) d->zorvelSidebarSearchBarTextDidEndEditing(sidebar_);
    }
    bool textFieldShouldChangeCharactersInRange(ui::TextField&, ui::TextRange range,
                                                const std::string& replacement) override {
        if (ZorvelSidebarSearchDelegate* d = host())
            if (auto answer = d->searchBarShouldChangeTextInRange(sidebar_, range, replacement))
                return *answer;
        return true;
    }
    // Answered here, without asking the host.
    bool textFieldShouldClear(ui::TextField&) override { return true; }
    // The keyboard stays: the host may show results while the user goes on
    // typing.
    bool textFieldShouldReturn(ui::TextField& field) override {
        ZS_LOG_DEBUG("Entered {}", __func__);
        if (ZorvelSidebarSearchDelegate* d = host())
            d->searchBarSearchButtonClickedWithText(sidebar_, field.text());
        ZS_LOG_DEBUG("Exited {}", __func__);
        return true;
    }

  private:
    ZorvelSidebarSearchDelegate* host() const { return sidebar_.searchDelegate(); }
    ZorvelSidebar& sidebar_;
};

ZSSearchBar::ZSSearchBar() : ui::View({0, 0, 320, kBarHeight}) {}

ZSSearchBar::~ZSSearchBar() = default;

std::shared_ptr<ZSSearchBar> ZSSearchBar::loadFromLayoutResource(ZorvelSidebar& sidebar) {
    PELLAM_UI_CHECK_MAIN("the drawer's search bar");
    // The constructor is private, which make_shared could not reach, hence the plain new.
    std::shared_ptr<ZSSearchBar> bar(new ZSSearchBar());
    bar->setAutoresizingMask(ui::FlexibleWidth);
    bar->setBackgroundColor(ui::Color::clear());
    bar->backgroundImage_ = std::make_shared<ZSImageSkin>();
    bar->backgroundImage_->setFrame({0, 0, 320, kBarHeight});
    bar->backgroundImage_->setAutoresizingMask(ui::FlexibleWidth);
    bar->searchBoxCenter_ = std::make_shared<ZSImageSkin>();
    bar->searchBoxCenter_->setFrame({10, 7, kRestingBoxWidth, 30});
    bar->magnifyingGlass_ = std::make_shared<ZSImageSkin>();
    bar->magnifyingGlass_->setFrame({20, 15, 14, 14});
    bar->searchField_ = std::make_shared<SidebarSearchTextField>(ui::Rect{kRestingFieldX, 7, 200, 30});
    bar->searchField_->setBorderStyle(ui::TextBorderStyle::None);
    bar->searchField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    bar->searchField_->setReturnKeyType(ui::ReturnKeyType::Search);
    bar->searchField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    bar->searchField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    bar->highlightBar_ = std::make_shared<ZSImageSkin>();
    bar->highlightBar_->setFrame({0, kBarHeight - 1, 320, 1});
    bar->highlightBar_->setAutoresizingMask(ui::FlexibleWidth);
    bar->cancelButton_ = std::make_shared<ZSButtonSkin>(ui::Rect{320, 7, 54, 30});
    // Subviews are added from back to front: the background lies under the box, and the glass and
    // the field lie over it.
    for (const ui::ViewPtr& view : std::initializer_list<ui::ViewPtr>{
             bar->backgroundImage_, bar->searchBoxCenter_, bar->magnifyingGlass_, bar->searchField_,
             bar->highlightBar_, bar->cancelButton_})
        bar->addSubview(view);
    // Held in fieldDelegate_ so that it stays alive for as long as the bar does.
    bar->fieldDelegate_ = std::make_shared<FieldDelegate>(sidebar);
    bar->searchField_->setDelegate(bar->fieldDelegate_);
    // Comes last because it dereferences the subviews made above.
    bar->awakeFromNib();
    return bar;
}

void ZSSearchBar::awakeFromNib() {
    backgroundImage_->setSkinName(kZSSearchBarBackgroundSkin);
    searchBoxCenter_->setSkinName(kZSSearchBoxSkin);
    magnifyingGlass_->setSkinName(kZSSearchIconLightSkin);
    highlightBar_->setSkinName(kZSSearchHighlightSkin);
    cancelButton_->setTitle(ZSLocalizedString("Cancel"), ui::ControlStateNormal);
}

void ZSSearchBar::setTextFieldEditing(bool editing) {
    magnifyingGlass_->setSkinName(editing ? kZSSearchIconDarkSkin : kZSSearchIconLightSkin);
    searchBoxCenter_->setSkinName(editing ? kZSSearchBoxFocusSkin : kZSSearchBoxSkin);
    // The bar's present width goes in, so a bar stretched to 480 pt rests its Cancel button at x =
    // 480 rather than at the 320 it was loaded with.
    const ZSSearchBarFrames frames = ZSSearchBarFramesForEditing(
        editing, {searchField_->frame(), searchBoxCenter_->frame(), cancelButton_->frame()},
        bounds().size.width);
    searchField_->setFrame(frames.field);
    searchBoxCenter_->setFrame(frames.box);
    cancelButton_->setFrame(frames.cancel);
    // Focus goes last, so whatever runs when editing ends finds the resting skins and frames
    // already set.
    if (!editing) searchField_->resignFirstResponder();
}

}  // namespace pellam::sidebar
