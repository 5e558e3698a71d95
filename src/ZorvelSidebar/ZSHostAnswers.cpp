/*
 * Puts each question the drawer has for its host to the right protocol object and settles on a
 * value when no answer comes. Most functions pass a lambda to answerOr, which deals with both a
 * missing host and an empty answer; the rest do this by hand because their fallback depends on
 * something else or because the caller needs to see that nothing was answered. No state is kept
 * here, so the host is asked afresh on each call, and header heights may also ask the data source
 * for a title.
 */
#include "ZorvelSidebar/ZSHostAnswers.h"

namespace pellam::sidebar::host {

namespace {

// The host's answer when there is a host and it answers, else the fallback.
template <typename Host, typename Ask, typename T>
T answerOr(Host* host, Ask ask, T fallback) {
    // T is deduced from the fallback alone, so the literal at the call site picks the type: 0u
    // gives unsigned, 0.0 gives double, and the answer is cast to match.
    if (!host) return fallback;
    auto answer = ask(*host);
    // Tests whether there is an answer, not what it says: a host that answers 0 or false is taken
    // at its word, and only an empty answer gives the fallback.
    return answer ? static_cast<T>(*answer) : fallback;
}

constexpr double kTitledHeaderHeight = 20;
constexpr double kUntitledHeaderHeight = 10;

}  // namespace

unsigned numberOfProductNavigationSections(ZorvelSidebarProductNavigationDataSource* dataSource,
                                           ZorvelSidebar& sidebar) {
    return answerOr(
        dataSource, [&](auto& ds) { return ds.numberOfProductNavigationSectionsInZorvelSidebar(sidebar); },
        0u);
}

unsigned numberOfProductNavigationRowsInSection(ZorvelSidebarProductNavigationDataSource* dataSource,
                                                ZorvelSidebar& sidebar, unsigned section) {
    return answerOr(
        dataSource, [&](auto& ds) { return ds.numberOfProductNavigationRowsInSection(sidebar, section); },
        0u);
}

std::optional<std::string> titleForHeaderInProductNavigationSection(
    ZorvelSidebarProductNavigationDataSource* dataSource, ZorvelSidebar& sidebar, unsigned section) {
    if (!dataSource) return std::nullopt;
    auto answer = dataSource->titleForHeaderInProductNavigationSection(sidebar, section);
    // Two layers of optional are flattened here: the outer one says whether the host answered, the
    // inner one whether the section has a title. Not answered and answered with no title both come
    // out as nullopt.
    return answer ? *answer : std::nullopt;
}

int displayedItemsInToolsSection(ZorvelSidebarNavigationDataSource* dataSource, ZorvelSidebar& sidebar) {
    return answerOr(
        dataSource, [&](auto& ds) { return ds.zorvelSidebarDisplayedItemsInToolsSection(sidebar); }, 0);
}

int extraDisplayedItemsInAppsSection(ZorvelSidebarNavigationDataSource* dataSource, ZorvelSidebar& sidebar) {
    return answerOr(
        dataSource, [&](auto& ds) { return ds.zorvelSidebarExtraDisplayedItemsInAppsSection(sidebar); }, 0);
}

double heightForHeaderInProductSection(ZorvelSidebarProductNavigationDelegate* delegate,
                                       ZorvelSidebarProductNavigationDataSource* dataSource,
                                       ZorvelSidebar& sidebar, unsigned section) {
    if (delegate) {
        // A height of 0 is still an answer and hides the header; only an empty answer goes on to
        // the title rule below.
        if (auto height = delegate->heightForHeaderInProductSection(sidebar, section)) return *height;
    }
    // The title is fetched only to see whether there is one. An empty string counts as a title, so
    // it gives 20, while nullopt or a null data source gives 10.
    return titleForHeaderInProductNavigationSection(dataSource, sidebar, section) ? kTitledHeaderHeight
                                                                                  : kUntitledHeaderHeight;
}

double heightForHeaderWithSidebarSectionType(ZorvelSidebarNavigationDelegate* delegate,
                                             ZorvelSidebar& sidebar, int sectionType, unsigned tableSection,
                                             unsigned tableSectionCount) {
    // This check has to stay ahead of the delegate: these two section types keep a height of 0
    // whatever the host would say.
    if (sectionType == ZorvelSidebarSectionTypeIdentity || sectionType == ZorvelSidebarSectionTypeSearch)
        return 0;
    if (delegate) {
        if (auto height =
                delegate->heightForHeaderWithSidebarSectionType(sidebar, sectionType, tableSection)) {
            return *height;
        }
    }
    // Reached only when the host gave no height. Tools with a tableSectionCount of 2 gets 10;
    // Tools with 3, or Portfolio with 2, falls through to 20.
    if (sectionType == ZorvelSidebarSectionTypeTools && tableSectionCount == 2) return kUntitledHeaderHeight;
    return kTitledHeaderHeight;
}

double heightForFooterInProductSection(ZorvelSidebarProductNavigationDelegate* delegate,
                                       ZorvelSidebar& sidebar, unsigned section) {
    return answerOr(
        delegate, [&](auto& d) { return d.heightForFooterInProductSection(sidebar, section); }, 0.0);
}

bool shouldShowShadowForProductNavigationRowAtIndexPath(ZorvelSidebarProductNavigationDelegate* delegate,
                                                        ZorvelSidebar& sidebar, ui::IndexPath indexPath) {
    return answerOr(
        delegate,
        [&](auto& d) { return d.shouldShowShadowForProductNavigationRowAtIndexPath(sidebar, indexPath); },
        false);
}

std::optional<double> heightForProductNavigationRowAtIndexPath(ZorvelSidebarNavigationDataSource* dataSource,
                                                               ZorvelSidebar& sidebar,
                                                               ui::IndexPath indexPath) {
    // The host's data source is its delegate too when it answers this; an
    // object that is only a data source has no say.
    auto* delegate = dynamic_cast<ZorvelSidebarProductNavigationDelegate*>(dataSource);
    // Covers two cases at once, since dynamic_cast of a null pointer is null: no data source set,
    // and a data source that is not a product delegate.
    if (!delegate) return std::nullopt;
    // The optional is passed on as it is, because the fallback, the cell's own height, is known
    // only to the caller.
    return delegate->heightForProductNavigationRowAtIndexPath(sidebar, indexPath);
}

bool shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar,
                                              const std::string& url) {
    return answerOr(
        delegate, [&](auto& d) { return d.shouldAlertUserBeforeLaunchingAppWithURL(sidebar, url); }, false);
}

bool shouldAutorotateToInterfaceOrientation(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar,
                                            ui::InterfaceOrientation orientation) {
    return answerOr(
        delegate, [&](auto& d) { return d.shouldAutorotateToInterfaceOrientation(sidebar, orientation); },
        true);
}

bool shouldAutorotate(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar) {
    return answerOr(
        delegate, [&](auto& d) { return d.zorvelSidebarShouldAutorotate(sidebar); }, true);
}

unsigned supportedInterfaceOrientations(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar) {
    // The cast makes T unsigned, so the host's mask comes back as plain bits and not as the
    // enumeration's type.
    return answerOr(
        delegate, [&](auto& d) { return d.zorvelSidebarSupportedInterfaceOrientations(sidebar); },
        static_cast<unsigned>(ui::InterfaceOrientationMaskAll));
}

bool willLaunchMailComposerWithSubject(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar,
                                       const std::string& subject, const std::string& body) {
    return answerOr(
        delegate, [&](auto& d) { return d.willLaunchMailComposerWithSubject(sidebar, subject, body); },
        false);
}

ZSShareTexts shareAppTexts(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar) {
    // Gives the same texts as a delegate that answers none of the four questions: empty strings
    // and a false HTML flag.
    if (!delegate) return {};
    // The values fill ZSShareTexts by position, so their order must follow its fields. Swapping
    // two of the strings would still compile and would put, say, the body in the subject. Each
    // text falls back on its own, so a host may supply just one.
    return {delegate->zorvelSidebarShareAppEmailMessageSubject(sidebar).value_or(""),
            delegate->zorvelSidebarShareAppEmailMessageBody(sidebar).value_or(""),
            delegate->zorvelSidebarShareAppEmailMessageBodyIsHTML(sidebar).value_or(false),
            delegate->zorvelSidebarShareAppTwitterMessageBody(sidebar).value_or("")};
}

ZSShareTexts shareSiteTexts(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar) {
    if (!delegate) return {};
    return {delegate->zorvelSidebarShareSiteEmailMessageSubject(sidebar).value_or(""),
            delegate->zorvelSidebarShareSiteEmailMessageBody(sidebar).value_or(""),
            delegate->zorvelSidebarShareSiteEmailMessageBodyIsHTML(sidebar).value_or(false),
            delegate->zorvelSidebarShareSiteTwitterMessageBody(sidebar).value_or("")};
}

bool didSelectRowInToolsSection(ZorvelSidebarNavigationDelegate* delegate, ZorvelSidebar& sidebar, int tool) {
    // The host is asked before the tool is looked at, so it hears of taps on tools it cannot take
    // over as well.
    const bool handled = answerOr(
        delegate, [&](auto& d) { return d.didSelectRowInToolsSection(sidebar, tool); }, false);
    // A yes for Share This App gives true and the drawer stops there; a yes for a tool other than
    // these two gives false, and the drawer carries on with its own action.
    return handled &&
           (tool == ZorvelSidebarToolsItemShareThisApp || tool == ZorvelSidebarToolsItemRateThisApp);
}

}  // namespace pellam::sidebar::host
