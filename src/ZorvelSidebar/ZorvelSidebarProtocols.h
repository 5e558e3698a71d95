// What the sidebar asks of its host. The component knows nothing of the
// host's data: which drawer sections exist, the host's own ("product") rows,
// sign-in and sign-out, sharing texts and rotation all come through these
// protocols, which the host implements and hands to the facade.
//
// How "the host does not answer" is written: every operation apart from the
// section mask is optional, and every optional operation returns a
// std::optional. Its default body returns std::nullopt, which means "not
// answered" and makes the component use the fallback written beside the
// operation (ZSHostAnswers.h applies them). An answer is never confused with
// the fallback's value: a header height of 0 that the host gives is 0, while
// a header height it does not give is 20 or 10. Operations that only tell
// the host something have no value to give; they return ZSAnswered, and an
// override returns kZSAnswered to say the host took the message (some
// callers act differently when it did not).
//
// Object results (views, images, cells) are answered as shared pointers; an
// answered null means "none" where the host may say so (no header title, no
// badge).
//
// The facade holds the host objects without owning them; the host keeps them
// alive while they are set. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

// The facade, which hands itself to every operation.
class ZorvelSidebar;

// The answer of an operation that only notifies.
using ZSAnswered = std::optional<std::monostate>;
inline constexpr ZSAnswered kZSAnswered{std::monostate{}};

// The section mask: which drawer sections the host wants. The same values
// are the section types of the section model.
enum ZorvelSidebarSectionType : int {
    ZorvelSidebarSectionTypeIdentity = 1,
    ZorvelSidebarSectionTypeSearch = 2,
    ZorvelSidebarSectionTypeProduct = 4,
    ZorvelSidebarSectionTypeRelatedPortfolio = 8,
    ZorvelSidebarSectionTypePortfolio = 16,
    ZorvelSidebarSectionTypeTools = 32,
    // Not a section: the drawer table gets its pull-to-refresh strip.
    ZorvelSidebarSectionPullToRefresh = 64,
};

// The tools mask; the rows appear in this order.
enum ZorvelSidebarToolsItem : int {
    ZorvelSidebarToolsItemSettings = 1,
    ZorvelSidebarToolsItemHelp = 2,
    ZorvelSidebarToolsItemSendFeedback = 4,
    ZorvelSidebarToolsItemShareThisApp = 8,
    ZorvelSidebarToolsItemRateThisApp = 16,
};

// The extra rows of the Apps section.
enum ZorvelSidebarAppsExtraItem : int {
    ZorvelSidebarAppsExtraItemMoreApps = 1,
    ZorvelSidebarAppsExtraItemMoreSites = 2,
};

// The items of the footer's terms sheet.
enum ZorvelSidebarFooterItem : int {
    ZorvelSidebarFooterItemTermsOfService = 1,
    ZorvelSidebarFooterItemPrivacyPolicy = 2,
    ZorvelSidebarFooterItemExtra = 4,
};

// The general delegate: sign-in, sign-out, sharing texts, rotation of the
// in-sidebar browser, launching other apps.
class ZorvelSidebarDelegate {
  public:
    virtual ~ZorvelSidebarDelegate() = default;

    virtual ZSAnswered zorvelSidebarLoginTapped(ZorvelSidebar&) { return std::nullopt; }
    virtual ZSAnswered zorvelSidebarLogoutTapped(ZorvelSidebar&) { return std::nullopt; }
    virtual ZSAnswered willLoadURL(ZorvelSidebar&, const std::string& /*url*/) { return std::nullopt; }
    // True: ask the user before leaving for the app. Fallback: open at once.
    virtual std::optional<bool> shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebar&,
                                                                         const std::string& /*url*/) {
        return std::nullopt;
    }
    // The browser's rotation answers. Fallbacks: yes, yes, all four.
    virtual std::optional<bool> shouldAutorotateToInterfaceOrientation(ZorvelSidebar&,
                                                                       ui::InterfaceOrientation) {
        return std::nullopt;
    }
    virtual std::optional<bool> zorvelSidebarShouldAutorotate(ZorvelSidebar&) { return std::nullopt; }
    virtual std::optional<unsigned> zorvelSidebarSupportedInterfaceOrientations(ZorvelSidebar&) {
        return std::nullopt;
    }
    // True: the host composes the share mail itself. Fallback: the
    // component opens its own composer.
    virtual std::optional<bool> willLaunchMailComposerWithSubject(ZorvelSidebar&,
                                                                  const std::string& /*subject*/,
                                                                  const std::string& /*body*/) {
        return std::nullopt;
    }
    // Sharing texts. Fallbacks: "" and not HTML.
    virtual std::optional<std::string> zorvelSidebarShareAppEmailMessageSubject(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> zorvelSidebarShareAppEmailMessageBody(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<bool> zorvelSidebarShareAppEmailMessageBodyIsHTML(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> zorvelSidebarShareAppTwitterMessageBody(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> zorvelSidebarShareSiteEmailMessageSubject(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> zorvelSidebarShareSiteEmailMessageBody(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<bool> zorvelSidebarShareSiteEmailMessageBodyIsHTML(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> zorvelSidebarShareSiteTwitterMessageBody(ZorvelSidebar&) {
        return std::nullopt;
    }
};

// The host's own sections and rows. Sections are the host's own numbers
// (0-based as it counts them) and index paths address the host's rows; the
// component converts drawer positions before asking.
class ZorvelSidebarProductNavigationDataSource {
  public:
    virtual ~ZorvelSidebarProductNavigationDataSource() = default;

    // How many drawer table sections the Product entry takes. Fallback: 0.
    virtual std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(ZorvelSidebar&) {
        return std::nullopt;
    }
    // Fallback (and an answered nullopt inside): no title.
    virtual std::optional<std::optional<std::string>> titleForHeaderInProductNavigationSection(
        ZorvelSidebar&, unsigned /*section*/) {
        return std::nullopt;
    }
    // Fallback: 0 rows.
    virtual std::optional<unsigned> numberOfProductNavigationRowsInSection(ZorvelSidebar&,
                                                                           unsigned /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                               ui::IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<ui::Rect> titleFrameForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                 ui::IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<ui::ImagePtr> iconForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                               ui::IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<ui::Rect> iconFrameForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                ui::IndexPath) {
        return std::nullopt;
    }
    // The badge text; an answered nullopt inside, like no answer, shows no
    // badge.
    virtual std::optional<std::optional<std::string>> badgeCountForProductNavigationRowAtIndexPath(
        ZorvelSidebar&, ui::IndexPath) {
        return std::nullopt;
    }
    // The row cell's accessory kind (0 none ... 5 FREE pill).
    virtual std::optional<int> cellAccessoryTypeForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                   ui::IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<ui::ImagePtr> cellAccessoryIconForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                            ui::IndexPath) {
        return std::nullopt;
    }
    // What the drawer's usage event calls a row. The row's shown title may
    // be a name the user chose, which stays on the device: the host answers
    // a fixed id for the kinds of row it defines itself (a system folder's
    // id) and nothing for the user's own rows, which the event then calls
    // "custom".
    virtual std::optional<std::string> analyticsTitleForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                        ui::IndexPath) {
        return std::nullopt;
    }
    // When answered, the drawer shows this cell instead of its own.
    virtual std::optional<ui::TableViewCellPtr> cellForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                       ui::IndexPath) {
        return std::nullopt;
    }
};

// Which sections and tools rows the drawer shows.
class ZorvelSidebarNavigationDataSource : public ZorvelSidebarProductNavigationDataSource {
  public:
    // Required: the section mask (ZorvelSidebarSectionType bits).
    virtual int zorvelSidebarDisplayedNavigationSections(ZorvelSidebar&) = 0;
    // The tools mask (ZorvelSidebarToolsItem bits). Fallback: 0.
    virtual std::optional<int> zorvelSidebarDisplayedItemsInToolsSection(ZorvelSidebar&) {
        return std::nullopt;
    }
    // The extra rows of the Apps section (ZorvelSidebarAppsExtraItem bits).
    // Fallback: none.
    virtual std::optional<int> zorvelSidebarExtraDisplayedItemsInAppsSection(ZorvelSidebar&) {
        return std::nullopt;
    }
};

// The host's reactions to its own rows, and their header and footer
// looks.
class ZorvelSidebarProductNavigationDelegate {
  public:
    virtual ~ZorvelSidebarProductNavigationDelegate() = default;

    virtual ZSAnswered didSelectProductNavigationRowAtIndexPath(ZorvelSidebar&, ui::IndexPath) {
        return std::nullopt;
    }
    virtual ZSAnswered actionButtonTappedForProductNavigationRowWithIndexPath(ZorvelSidebar&, ui::IndexPath) {
        return std::nullopt;
    }
    // A product row's height while the host supplies its own cells. The
    // drawer asks the object set as the navigation data source (see
    // ZSHostAnswers). Fallback: the host cell's height.
    virtual std::optional<double> heightForProductNavigationRowAtIndexPath(ZorvelSidebar&, ui::IndexPath) {
        return std::nullopt;
    }
    // Fallback: the drawer's default header.
    virtual std::optional<ui::ViewPtr> viewForHeaderInProductSection(ZorvelSidebar&, unsigned /*section*/) {
        return std::nullopt;
    }
    // Fallback: 20 when the host section has a title, else 10.
    virtual std::optional<double> heightForHeaderInProductSection(ZorvelSidebar&, unsigned /*section*/) {
        return std::nullopt;
    }
    // Asked for the last row of every drawer section. Fallback: no shadow.
    virtual std::optional<bool> shouldShowShadowForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                   ui::IndexPath) {
        return std::nullopt;
    }
    // Fallbacks: no footer, height 0.
    virtual std::optional<ui::ViewPtr> viewForFooterInProductSection(ZorvelSidebar&, unsigned /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForFooterInProductSection(ZorvelSidebar&, unsigned /*section*/) {
        return std::nullopt;
    }
};

// The host's say over the component's own sections and rows.
class ZorvelSidebarNavigationDelegate : public ZorvelSidebarProductNavigationDelegate {
  public:
    // Header height of RelatedPortfolio, Portfolio and Tools. Fallback: 20,
    // but 10 for Tools when the drawer has exactly 2 table sections;
    // Identity and Search headers are always 0 high and never asked.
    virtual std::optional<double> heightForHeaderWithSidebarSectionType(ZorvelSidebar&, int /*sectionType*/,
                                                                        unsigned /*tableSection*/) {
        return std::nullopt;
    }
    // Fallback: the drawer's default header.
    virtual std::optional<ui::ViewPtr> viewForHeaderWithSidebarSectionType(ZorvelSidebar&,
                                                                           int /*sectionType*/,
                                                                           unsigned /*tableSection*/) {
        return std::nullopt;
    }
    // The user pulled to refresh; the host later stops the strip. Not
    // answered: the drawer logs an error and does not refresh.
    virtual ZSAnswered zorvelSidebarPullToRefreshDidBeginRefresh() { return std::nullopt; }
    // Answered: the host handles "More Sites" and the drawer fetches nothing.
    virtual ZSAnswered zorvelSidebarDidSelectMoreSites(ZorvelSidebar&) { return std::nullopt; }
    // Whether the host answers zorvelSidebarDidSelectMoreSites, asked before
    // any tap (the drawer then leaves the sites to it). A host that handles
    // the tap says yes here too. Fallback: no.
    virtual std::optional<bool> zorvelSidebarHandlesMoreSites(ZorvelSidebar&) { return std::nullopt; }
    // True for Share This App or Rate This App: the host handled the row.
    // Fallback: the drawer acts itself.
    virtual std::optional<bool> didSelectRowInToolsSection(ZorvelSidebar&, int /*tool*/) {
        return std::nullopt;
    }
    virtual std::optional<int> cellAccessoryTypeForToolsSectionRow(ZorvelSidebar&, int /*tool*/) {
        return std::nullopt;
    }
    // An item of the footer's terms sheet (ZorvelSidebarFooterItem).
    virtual ZSAnswered didClickFooterActionSheetItem(ZorvelSidebar&, int /*item*/) { return std::nullopt; }
};

// The drawer search field's questions, with the meaning of the text field
// delegate's. Fallbacks: the field's own (yes to every "should").
class ZorvelSidebarSearchDelegate {
  public:
    virtual ~ZorvelSidebarSearchDelegate() = default;

    virtual std::optional<bool> zorvelSidebarSearchBarShouldBeginEditing(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual ZSAnswered zorvelSidebarSearchBarTextDidBeginEditing(ZorvelSidebar&) { return std::nullopt; }
    virtual std::optional<bool> zorvelSidebarSearchBarShouldEndEditing(ZorvelSidebar&) {
        return std::nullopt;
    }
    virtual ZSAnswered zorvelSidebarSearchBarTextDidEndEditing(ZorvelSidebar&) { return std::nullopt; }
    virtual std::optional<bool> searchBarShouldChangeTextInRange(ZorvelSidebar&, ui::TextRange,
                                                                 const std::string& /*replacementText*/) {
        return std::nullopt;
    }
    virtual ZSAnswered searchBarTextDidChange(ZorvelSidebar&, const std::string& /*text*/) {
        return std::nullopt;
    }
    virtual ZSAnswered searchBarSearchButtonClickedWithText(ZorvelSidebar&, const std::string& /*text*/) {
        return std::nullopt;
    }
};

}  // namespace pellam::sidebar
