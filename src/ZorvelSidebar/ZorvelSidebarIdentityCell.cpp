/*
 * Builds the identity row in code and, for the user form, turns touches on the bar into a sign-in
 * request to the host or an action sheet. Each make() builds the outlets first and sets their
 * skins next; the user form connects its actions last, as the later steps use what the first one
 * made. A sheet's answer comes back through a small delegate object that the row owns. A host
 * item's action waits in pendingAction_ until the sheet is dismissed, and sheet_ stays set
 * meanwhile, which keeps a second sheet from opening.
 */
#include "ZorvelSidebar/ZorvelSidebarIdentityCell.h"

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// With no analytics object the outcome is dropped, and the caller carries on as usual.
void logIdentityOutcome(const std::string& outcome) {
    if (const auto& analytics = ZorvelSidebar::sharedManager().zorvelSidebarAnalytics()) {
        analytics->logEventWithSection(SidebarIdentity, ZI13NActionTap, outcome);
    }
}

// Fills the first "%@" and leaves the rest as it is: "%@ is signed in." with "Ann" gives "Ann is
// signed in." A format without the mark comes back unchanged.
std::string replacingPlaceholder(std::string format, const std::string& value) {
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

// ---- the plain bar ----------------------------------------------------------------------

ZorvelSidebarIdentityCell::ZorvelSidebarIdentityCell() : ui::TableViewCell(ui::TableViewCellStyle::Default) {}

// The constructor is protected, so std::make_shared cannot reach it and the cell is made with new.
// The build steps run after construction because a virtual call inside a base constructor would
// not reach a derived form's override.
std::shared_ptr<ZorvelSidebarIdentityCell> ZorvelSidebarIdentityCell::make() {
    std::shared_ptr<ZorvelSidebarIdentityCell> cell(new ZorvelSidebarIdentityCell());
    cell->buildViews();
    cell->awakeFromNib();
    return cell;
}

void ZorvelSidebarIdentityCell::buildViews() {
    setFrame({0, 0, kWidth, kHeight});
    setBackgroundColor(ui::Color::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setAutoresizingMask(ui::FlexibleWidth);
    // Covers the whole cell, so a touch anywhere on the bar lands on this button unless a view in
    // front takes it.
    backgroundImage_ = std::make_shared<ZSButtonSkin>(ui::Rect{0, 0, kWidth, kHeight});
    backgroundImage_->setAutoresizingMask(ui::FlexibleWidth);
    contentView().addSubview(backgroundImage_);
    // Below the bar, over the first rows: the cell does not clip.
    shadowBar_ = std::make_shared<ZSImageSkin>();
    shadowBar_->setFrame({0, kHeight, kWidth, kShadowHeight});
    shadowBar_->setAutoresizingMask(ui::FlexibleWidth);
    shadowBar_->setUserInteractionEnabled(false);
    contentView().addSubview(shadowBar_);
}

// Both states get the same skin, so the plain bar looks the same while pressed. The user form sets
// a different highlighted skin after calling this.
void ZorvelSidebarIdentityCell::awakeFromNib() {
    backgroundImage_->setSkinNameForState(kSidebarIdentityBar, ui::ControlStateNormal);
    backgroundImage_->setSkinNameForState(kSidebarIdentityBar, ui::ControlStateHighlighted);
    shadowBar_->setSkinName(kSidebarSearchBarShadow);
}

// ---- the user's row ------------------------------------------------------------------------

// The sheet holds its delegate weakly; the row owns this one, so a sheet
// answered after the row has gone tells no one.
class ZorvelSidebarIdentityCellUser::SheetDelegate : public ui::ActionSheetDelegate {
  public:
    explicit SheetDelegate(ZorvelSidebarIdentityCellUser& row) : row_(row) {}
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override {
        row_.clickedButtonAtIndex(sheet, buttonIndex);
    }
    // The index is not needed here: clickedButtonAtIndex has already put a chosen item's action in
    // pendingAction_.
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int) override { row_.sheetDidGo(sheet); }

  private:
    ZorvelSidebarIdentityCellUser& row_;
};

ZorvelSidebarIdentityCellUser::ZorvelSidebarIdentityCellUser() = default;

ZorvelSidebarIdentityCellUser::~ZorvelSidebarIdentityCellUser() = default;

std::shared_ptr<ZorvelSidebarIdentityCellUser> ZorvelSidebarIdentityCellUser::make() {
    std::shared_ptr<ZorvelSidebarIdentityCellUser> cell(new ZorvelSidebarIdentityCellUser());
    cell->buildViews();
    cell->awakeFromNib();
    cell->connectActions();
    return cell;
}

void ZorvelSidebarIdentityCellUser::buildViews() {
    // Must come first: the bar enters the content view before the picture and labels, so they are
    // drawn over it.
    ZorvelSidebarIdentityCell::buildViews();
    userProfilePic_ = std::make_shared<ZSImageSkin>();
    userProfilePic_->setFrame(kPictureFrame);
    // Filling the 40 by 40 frame makes a picture that is not square overflow it; the clipping
    // below cuts that off.
    userProfilePic_->setContentMode(ui::ContentMode::ScaleAspectFill);
    userProfilePic_->setClipsToBounds(true);
    profilePicOverlay_ = std::make_shared<ZSImageSkin>();
    profilePicOverlay_->setFrame(kPictureFrame);
    mainTitle_ = std::make_shared<ui::Label>(kTitleFrame);
    mainTitle_->setFont(ui::Font{"HelveticaNeue-Bold", 14});
    mainTitle_->setTextColor(ui::Color::white());
    mainTitle_->setBackgroundColor(ui::Color::clear());
    mainTitle_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    subTitle_ = std::make_shared<ui::Label>(kSubtitleFrame);
    subTitle_->setFont(ui::Font{"HelveticaNeue", 11});
    subTitle_->setTextColor(ui::Color{0.8, 0.8078, 0.8157, 1});
    subTitle_->setBackgroundColor(ui::Color::clear());
    subTitle_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    // x is 320 - 44 - 40 = 236, so the button ends at 280, and it starts 19 points after the
    // labels' right edge at 55 + 162 = 217.
    mailButton_ = std::make_shared<ui::Button>(ui::Rect{kWidth - 44 - 40, 3, 44, 44});
    // Everything but the mail button lets touches through to the bar.
    for (const ui::ViewPtr& view :
         std::initializer_list<ui::ViewPtr>{userProfilePic_, profilePicOverlay_, mainTitle_, subTitle_}) {
        view->setUserInteractionEnabled(false);
        contentView().addSubview(view);
    }
    contentView().addSubview(mailButton_);
}

void ZorvelSidebarIdentityCellUser::awakeFromNib() {
    // The base sets the highlighted state to the plain skin, so it has to run before the next line
    // replaces it.
    ZorvelSidebarIdentityCell::awakeFromNib();
    backgroundImage().setSkinNameForState(kSidebarIdentityBarHighlighted, ui::ControlStateHighlighted);
    profilePicOverlay_->setSkinName(kSidebarIdentityIconFrame);
    profilePicOverlay_->setHighlightedSkinName(kSidebarIdentityIconFrameHighlighted);
    mailButton_->setHidden(true);
}

void ZorvelSidebarIdentityCellUser::connectActions() {
    // Made once per row, so each action is connected exactly once. The bar
    // belongs to the row, so `this` outlives every call.
    backgroundImage().addTarget(this, "identityCellDown:", ui::ControlEventTouchDown,
                                [this](ui::Control&) { identityCellDown(); });
    backgroundImage().addTarget(this, "identityCellSelected:", ui::ControlEventTouchUpInside,
                                [this](ui::Control&) { identityCellSelected(); });
    // A cancelled touch is included, or the picture frame would stay highlighted when something
    // else takes the touch over.
    backgroundImage().addTarget(this, "identityCellSelectedWithNoAction:",
                                ui::ControlEventTouchUpOutside | ui::ControlEventTouchCancel,
                                [this](ui::Control&) { identityCellSelectedWithNoAction(); });
    mailButton_->addTarget(this, "mailButtonPressed:", ui::ControlEventTouchUpInside,
                           [this](ui::Control&) { mailButtonPressed(); });
}

void ZorvelSidebarIdentityCellUser::identityCellDown() {
    PELLAM_UI_CHECK_MAIN("identity row touch");
    profilePicOverlay_->setHighlighted(true);
}

void ZorvelSidebarIdentityCellUser::identityCellSelectedWithNoAction() {
    PELLAM_UI_CHECK_MAIN("identity row touch");
    profilePicOverlay_->setHighlighted(false);
}

// The presence of a user name picks the branch: without one the host is asked to sign in, with one
// the sheet opens. While a sheet is still up, a further tap just takes the highlight off.
void ZorvelSidebarIdentityCellUser::identityCellSelected() {
    PELLAM_UI_CHECK_MAIN("identity row tap");
    ZS_LOG_DEBUG("Entered: {}", __func__);
    ZorvelSidebar& sidebar = ZorvelSidebar::sharedManager();
    if (!sidebar.sidebarNavigationController().userName()) {
        logIdentityOutcome(IdentityOutcomeSignIn);
        if (ZorvelSidebarDelegate* host = sidebar.delegate()) host->zorvelSidebarLoginTapped(sidebar);
    } else if (!sheet_) {
        std::vector<std::string> titles;
        titles.reserve(actionSheetBtns_.size() + 1);
        for (const ZSSheetButton& button : actionSheetBtns_) titles.push_back(button.title);
        // "Sign Out" follows the host's items, so its index equals their count.
        // clickedButtonAtIndex relies on that order.
        titles.push_back(ZSLocalizedString(kZSSignOutTitle));
        // Made for the first sheet and used again for later ones.
        if (!sheetDelegate_) sheetDelegate_ = std::make_shared<SheetDelegate>(*this);
        sheet_ = std::make_shared<ui::ActionSheet>("", sheetDelegate_, ZSLocalizedString(kZSCancelTitle),
                                                   std::nullopt, std::move(titles));
        sheet_->showFromRect(bounds(), *this, true);
    }
    profilePicOverlay_->setHighlighted(false);
}

// Goes by position. With two host items, 0 and 1 are theirs, 2 signs out, and the sheet's own
// cancel index just logs the cancel; other indices do nothing.
void ZorvelSidebarIdentityCellUser::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("identity sheet answer");
    // The items are looked up now, so the answer refers to the list held
    // when the user chose.
    const int items = static_cast<int>(actionSheetBtns_.size());
    if (buttonIndex >= 0 && buttonIndex < items) {
        const ZSSheetButton& item = actionSheetBtns_[static_cast<std::size_t>(buttonIndex)];
        logIdentityOutcome(item.title);
        // Run once the sheet has gone, so what the action shows does not
        // meet the sheet still on screen.
        if (item.action) pendingAction_ = item.action;
    } else if (buttonIndex == items) {
        // Unlike a host item's action, signing out reaches the host at once, from inside the
        // sheet's answer.
        logIdentityOutcome(kZSIdentityOutcomeSignOut);
        ZorvelSidebar& sidebar = ZorvelSidebar::sharedManager();
        if (ZorvelSidebarDelegate* host = sidebar.delegate()) host->zorvelSidebarLogoutTapped(sidebar);
    } else if (buttonIndex == sheet.cancelButtonIndex()) {
        logIdentityOutcome(kZSIdentityOutcomeCancel);
    }
}

void ZorvelSidebarIdentityCellUser::sheetDidGo(ui::ActionSheet& sheet) {
    // Comparing addresses keeps a late notice from an earlier sheet from forgetting the current
    // one.
    if (sheet_.get() == &sheet) sheet_.reset();
    // The action is moved out and the field set to null, since a moved-from std::function has no
    // specified content. The queue then owns the action, so it runs even if the row goes first.
    if (auto action = std::move(pendingAction_)) {
        pendingAction_ = nullptr;
        dispatch::Queue::main()->async(std::move(action));
    }
}

// If the title is "Ann", the key looked up is "Ann is signed in."; a table without that key hands
// the sentence back as it is.
std::string ZorvelSidebarIdentityCellUser::accessibilityLabel() const {
    if (ZorvelSidebar::sharedManager().sidebarNavigationController().isSignedIn()) {
        // The filled-in text is the key, as the string table has it.
        return ZSLocalizedString(replacingPlaceholder(kZSSignedInLabelFormat, mainTitle_->text()));
    }
    return ZSLocalizedString(kZSSignedOutLabel);
}

std::string ZorvelSidebarIdentityCellUser::accessibilityHint() const {
    return ZSLocalizedString(ZorvelSidebar::sharedManager().sidebarNavigationController().isSignedIn()
                                 ? kZSSignedInHint
                                 : kZSSignedOutHint);
}

}  // namespace pellam::sidebar
