// The drawer's Tools rows that it acts on itself (Share This App, Rate This
// App), the share and terms sheets, the mail and tweet composers, and the
// sheets' return after a turn of the interface.
#include <algorithm>

#include "ZorvelSidebar/ZSDrawerEvents.h"
#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// clickedButtonAtIndex tells the two sheets apart by these tags, since both report to the same
// delegate. They must stay distinct, and a new sheet needs a tag and a case of its own there.
constexpr int kShareThisAppSheetTag = 1;
constexpr int kTermsSheetTag = 2;
// The type goes into actionSheetInfo_ with the sheet, and didRotateFromInterfaceOrientation
// compares it to decide which sheet to build again.
constexpr const char* kShareThisAppSheetType = "shareThisAppSheet";
constexpr const char* kTermsSheetType = "TermsActionSheet";

// Outcomes of the share events that have no constant of their own.
constexpr const char* kShareOutcomeByEmail = "share_by_email";
constexpr const char* kShareOutcomeByTwitter = "share_by_twitter";
constexpr const char* kOutcomeCancel = "cancel";

// The share services the host asks for that this platform has: mail always
// (without an account the choice ends in the "Can't Send Mail" alert),
// tweets only where a tweet composer exists.
unsigned offeredShareServices(unsigned shareServices) {
    // The result is the host's mask cut down to what can be shown. A host asking for mail and
    // tweets gets the mail bit alone where no tweet composer exists; one asking for tweets alone
    // gets 0 there, which callers take as "show no sheet".
    unsigned offered = shareServices & ZorvelSidebarShareServiceEmail;
    if ((shareServices & ZorvelSidebarShareServiceTweet) && ui::TweetComposer::canSendTweet())
        offered |= ZorvelSidebarShareServiceTweet;
    return offered;
}

void logEvent(ZorvelSidebar& sidebar, const char* section, const char* outcome) {
    ZSLogDrawerEvent(sidebar, {section, ZI13NActionTap, outcome, nullptr});
}

}  // namespace

// Builds an aliasing pointer: it shares the drawer's ownership count but points at its
// ActionSheetDelegate part. shared_from_this needs the drawer to be held by a shared_ptr already,
// so this can't be called from its constructor.
std::shared_ptr<ui::ActionSheetDelegate> ZorvelSidebarNavViewController::asSheetDelegate() {
    // The sheet holds its delegate weakly: the drawer lives as long as the
    // facade does.
    return std::shared_ptr<ui::ActionSheetDelegate>(shared_from_this(),
                                                    static_cast<ui::ActionSheetDelegate*>(this));
}

// ---- the rows ------------------------------------------------------------------------------

void ZorvelSidebarNavViewController::shareThisAppRowTapped(ui::IndexPath indexPath) {
    if (offeredShareServices(sidebar_.shareServices()) == 0) {
        ZS_LOG_DEBUG("{}: no share service offered here", __func__);
        return;
    }
    showShareSheetAtRow(indexPath);
}

void ZorvelSidebarNavViewController::rateThisAppRowTapped() {
    // The store's page of this app's reviews, through the policy every page
    // a drawer row opens follows (the host's leave question included).
    ZSOpenPageOutsideApp(sidebar_, ZSStoreReviewPageURL(sidebar_.appID()));
}

// ---- the share sheet -------------------------------------------------------------------------

std::shared_ptr<ui::ActionSheet> ZorvelSidebarNavViewController::createShareThisAppActionSheet(
    ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    const unsigned offered = offeredShareServices(sidebar_.shareServices());
    // Leaves before actionSheetInfo_ is touched, so the record of an earlier sheet stays as it
    // was.
    if (offered == 0) return nullptr;
    auto sheet = std::make_shared<ui::ActionSheet>(ZSLocalizedString("Share This App"), asSheetDelegate(),
                                                   std::nullopt, std::nullopt);
    // Button indexes depend on what is offered. With both services Email is 0, Tweet 1 and Cancel
    // 2; with mail alone Email is 0 and Cancel 1. That is why clickedButtonAtIndex goes by the
    // cancel index and the titles, not by fixed numbers.
    if (offered & ZorvelSidebarShareServiceEmail) sheet->addButtonWithTitle(ZSLocalizedString("Email"));
    if (offered & ZorvelSidebarShareServiceTweet) sheet->addButtonWithTitle(ZSLocalizedString("Tweet"));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ZSLocalizedString("Cancel")));
    sheet->setTag(kShareThisAppSheetTag);
    // Replaces the record of any earlier sheet. The row is kept rather than its rectangle, because
    // a turn can move the row and the rectangle is worked out again when the sheet is shown.
    actionSheetInfo_ = ActionSheetInfo{sheet, kShareThisAppSheetType, indexPath, std::nullopt, {}};
    return sheet;
}

void ZorvelSidebarNavViewController::showShareSheetAtRow(ui::IndexPath indexPath) {
    auto sheet = createShareThisAppActionSheet(indexPath);
    if (!sheet || !table_) return;
    // The rectangle is asked for at the moment of showing, so the sheet points at the row's
    // present place in the table.
    sheet->showFromRect(table_->rectForRowAtIndexPath(indexPath), *table_, true);
}

// ---- mail and tweets ----------------------------------------------------------------------------

void ZorvelSidebarNavViewController::shareAppByMail() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    ZorvelSidebarDelegate* delegate = sidebar_.delegate();
    // Fetched once, so the host's own composer and the one below are given the same subject and
    // body.
    const host::ZSShareTexts texts = host::shareAppTexts(delegate, sidebar_);
    // A true answer ends the work here: neither the composer nor the alert below appears, and the
    // drawer logs no event for the mail.
    if (host::willLaunchMailComposerWithSubject(delegate, sidebar_, texts.emailSubject, texts.emailBody)) {
        ZS_LOG_DEBUG("{}: the host composes the mail", __func__);
        return;
    }
    if (ui::MailComposer::canSendMail()) {
        // Records that the composer is being opened. How it ends is logged separately, under
        // SidebarShare, by mailComposeControllerDidFinishWithResult.
        ZSLogDrawerEvent(sidebar_, {SidebarTools, ZI13NActionTap, SidebarShareEmail, nullptr});
        ui::MailComposer::Draft draft;
        draft.subject = texts.emailSubject;
        draft.messageBody = texts.emailBody;
        draft.isHTML = texts.emailBodyIsHTML;
        // The callback may run after the drawer is gone, and it captures a bare this. The weak
        // pointer has to be tested first, because detached_ is itself a member and may be read
        // only while the drawer exists.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // The compose screen comes and goes with its route; the drawer only
        // hears how it ended.
        ui::MailComposer::present(draft, [this, weak](ui::MailComposer::Result result) {
            if (!weak.expired() && !detached_) mailComposeControllerDidFinishWithResult(result);
        });
        return;
    }
    auto alert = std::make_shared<ui::AlertView>(
        ZSLocalizedString("Can't Send Mail"),
        ZSLocalizedString("Your device is not configured to send mail.  If you would like to send mail you "
                          "must configure a mail account."),
        std::weak_ptr<ui::AlertViewDelegate>{}, "OK");
    alert->show();
}

void ZorvelSidebarNavViewController::mailComposeControllerDidFinishWithResult(
    ui::MailComposer::Result result) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // Four results become two outcomes: a draft that was saved counts as a share just like a sent
    // mail, and a failed one is logged as a cancel.
    switch (result) {
        case ui::MailComposer::Result::Saved:
        case ui::MailComposer::Result::Sent:
            logEvent(sidebar_, SidebarShare, kShareOutcomeByEmail);
            break;
        case ui::MailComposer::Result::Cancelled:
        case ui::MailComposer::Result::Failed:
            logEvent(sidebar_, SidebarShare, kOutcomeCancel);
            break;
    }
}

void ZorvelSidebarNavViewController::shareAppByTwitter() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    const std::string text = host::shareAppTexts(sidebar_.delegate(), sidebar_).twitterBody;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Uses the same guard as the mail callback: expiry first, then detached_. When present returns
    // false, a warning in the log is the sole sign of it; no alert is shown, unlike the mail path.
    if (!ui::TweetComposer::present(text, [this, weak](ui::TweetComposer::Result result) {
            if (!weak.expired() && !detached_) tweetComposeControllerDidFinishWithResult(result);
        }))
        ZS_LOG_WARN("{}: no tweet composer here", __func__);
}

void ZorvelSidebarNavViewController::tweetComposeControllerDidFinishWithResult(
    ui::TweetComposer::Result result) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // Any result other than Done is logged as a cancel. Unlike the mail result, this goes under
    // SidebarTools.
    logEvent(sidebar_, SidebarTools,
             result == ui::TweetComposer::Result::Done ? SidebarShareTweet : SidebarShareCancel);
}

// ---- the terms sheet --------------------------------------------------------------------------

void ZorvelSidebarNavViewController::showTermsActionSheetFromFrame(const ui::Rect& frame) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    ZS_LOG_DEBUG("{}, {}", __func__, frame.origin.y);
    // The footer is the view the sheet is shown from. Without it no sheet is built and
    // actionSheetInfo_ keeps its earlier value.
    if (!mainFooterView_) return;
    auto sheet =
        std::make_shared<ui::ActionSheet>(std::string(), asSheetDelegate(), std::nullopt, std::nullopt);
    // This order is a contract with termsSheetChoice: terms at 0, privacy at 1, the host's items
    // from 2 on and Cancel last. With two host items they take 2 and 3, and Cancel is 4. Adding a
    // fixed button here means changing the tests and the offset of 2 there.
    sheet->addButtonWithTitle(ZSLocalizedString("Terms of Service"));
    sheet->addButtonWithTitle(ZSLocalizedString("Privacy Policy"));
    for (const ZSSheetButton& button : termsActionSheetButtons_) {
        ZS_LOG_DEBUG("{}", button.title);
        sheet->addButtonWithTitle(button.title);
    }
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ZSLocalizedString("Cancel")));
    sheet->setTag(kTermsSheetTag);
    sheet->showFromRect(frame, *mainFooterView_, true);
    // The items as offered: one the host adds while the sheet shows gets no
    // index of this sheet's.
    actionSheetInfo_ = ActionSheetInfo{sheet, kTermsSheetType, std::nullopt, frame, termsActionSheetButtons_};
}

// ---- a choice in a sheet -------------------------------------------------------------------------

void ZorvelSidebarNavViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // A choice that arrives after the drawer is detached is dropped, with no event and no call to
    // the host.
    if (detached_) return;
    switch (sheet.tag()) {
        case kShareThisAppSheetTag: {
            // Titles are compared with the same localized strings the sheet was built from, so the
            // keys here and in createShareThisAppActionSheet must change together.
            const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
            if (buttonIndex == sheet.cancelButtonIndex()) {
                logEvent(sidebar_, SidebarShare, kOutcomeCancel);
            } else if (title == ZSLocalizedString("Email")) {
                logEvent(sidebar_, SidebarShare, kShareOutcomeByEmail);
                shareAppByMail();
            } else if (title == ZSLocalizedString("Tweet")) {
                logEvent(sidebar_, SidebarShare, kShareOutcomeByTwitter);
                shareAppByTwitter();
            }
            break;
        }
        case kTermsSheetTag: {
            // The items this sheet offered, which the info holds while it is
            // the drawer's latest sheet.
            const bool recorded = actionSheetInfo_ && actionSheetInfo_->actionSheet.get() == &sheet;
            // Both arms of this conditional yield a temporary, so termsSheetChoice works on a copy
            // that outlives the call even if a host action shows another sheet and replaces
            // actionSheetInfo_. For a sheet that is no longer the recorded one the copy is empty:
            // the host is still told of an extra item, but no action runs.
            termsSheetChoice(buttonIndex, recorded ? *actionSheetInfo_ : ActionSheetInfo{},
                             sheet.cancelButtonIndex());
            break;
        }
        default:
            break;
    }
}

void ZorvelSidebarNavViewController::termsSheetChoice(int buttonIndex, const ActionSheetInfo& info,
                                                      int cancelIndex) {
    // The navigation delegate may be null. The events are logged either way, and an extra item's
    // action runs without it too.
    ZorvelSidebarNavigationDelegate* delegate = navigationDelegate();
    auto tellHost = [&](int item) {
        if (delegate) delegate->didClickFooterActionSheetItem(sidebar_, item);
    };
    if (buttonIndex == 0) {
        logEvent(sidebar_, SidebarTermsOfService, TermsOfServiceActionShow);
        tellHost(ZorvelSidebarFooterItemTermsOfService);
    } else if (buttonIndex == 1) {
        logEvent(sidebar_, SidebarPrivacyPolicy, PrivacyPolicyActionShow);
        tellHost(ZorvelSidebarFooterItemPrivacyPolicy);
    } else if (buttonIndex == cancelIndex) {
        logEvent(sidebar_, SidebarIdentity, kOutcomeCancel);
    } else {
        logEvent(sidebar_, SidebarFooter, GenericOutcomeDelegate);
        // A copy: the host's action may add items or show another sheet.
        std::function<void()> action;
        // Takes off the two fixed buttons: index 3 gives extra 1, the second host item. The range
        // test below covers an empty list and indexes under 2, leaving action empty.
        const int extra = buttonIndex - 2;
        if (extra >= 0 && static_cast<std::size_t>(extra) < info.extraButtons.size())
            action = info.extraButtons[static_cast<std::size_t>(extra)].action;
        // The host hears of the choice before the item's own action runs.
        tellHost(ZorvelSidebarFooterItemExtra);
        if (action) action();
    }
}

// ---- turns ----------------------------------------------------------------------------------------

void ZorvelSidebarNavViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                      double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
    // A sheet that is already down is left alone, so a turn brings back just what was on screen
    // when it began.
    if (!actionSheetInfo_ || !actionSheetInfo_->actionSheet || !actionSheetInfo_->actionSheet->isVisible())
        return;
    ZS_LOG_DEBUG("{}", __func__);
    ui::ActionSheet& sheet = *actionSheetInfo_->actionSheet;
    // Closes the sheet as if cancelled but leaves actionSheetInfo_ in place, since
    // didRotateFromInterfaceOrientation rebuilds from it.
    sheet.dismissWithClickedButtonIndex(sheet.cancelButtonIndex(), true);
    needReshowActionSheet_ = true;
}

void ZorvelSidebarNavViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    if (!needReshowActionSheet_) return;
    // Cleared ahead of the early returns below, so a sheet that can't be shown now is not brought
    // up by some later turn.
    needReshowActionSheet_ = false;
    if (!actionSheetInfo_ || !table_ || detached_) return;
    // A copy is needed: both show functions assign a new actionSheetInfo_, and the terms one takes
    // its frame by reference, which would otherwise point into the record being replaced.
    const ActionSheetInfo info = *actionSheetInfo_;
    if (info.sheetType == kShareThisAppSheetType && info.indexPath) {
        ZS_LOG_DEBUG("{}, show ShareApp sheet", __func__);
        const ui::IndexPath row = *info.indexPath;
        // The rows may have changed while the sheet was down.
        if (row.section < 0 || row.section >= table_->numberOfSections() || row.row < 0 ||
            row.row >= table_->numberOfRowsInSection(row.section))
            return;
        // The sheet is anchored to the row, so a row that the turn moved out of view is scrolled
        // back first. There is no animation, so that the table is in place before the sheet
        // appears.
        const std::vector<ui::IndexPath> visible = table_->indexPathsForVisibleRows();
        if (std::find(visible.begin(), visible.end(), row) == visible.end())
            table_->scrollToRowAtIndexPath(row, ui::TableViewScrollPosition::None, false);
        showShareSheetAtRow(row);
    } else if (info.sheetType == kTermsSheetType && info.frame) {
        ZS_LOG_DEBUG("{}, show terms action sheet", __func__);
        if (mainFooterView_) table_->scrollRectToVisible(mainFooterView_->frame(), false);
        // Builds a fresh sheet at the frame saved before the turn. It reads
        // termsActionSheetButtons_ again, so items the host added while the earlier sheet was up
        // are now included.
        showTermsActionSheetFromFrame(*info.frame);
    }
}

}  // namespace pellam::sidebar
