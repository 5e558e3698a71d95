/*
 * Builds the drawer's usage events as plain values and hands them to the facade's analytics. The
 * two builders send nothing themselves, so their results can be compared directly. For app rows,
 * building and sending are joined in one call, which stays silent when the builder gives no event.
 */
#include "ZorvelSidebar/ZSDrawerEvents.h"

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"

namespace pellam::sidebar {

ZSDrawerEvent ZSProductRowEvent(ui::IndexPath hostIndexPath, const std::optional<std::string>& analyticsTitle,
                                const std::optional<std::string>& sectionTitle) {
    // Each inner pair starts with a string, so nlohmann::json makes this an object and not an
    // array of arrays.
    nlohmann::json params = {{"section", hostIndexPath.section},
                             {"row", hostIndexPath.row},
                             {"title", analyticsTitle.value_or(kZSAnalyticsCustomTitle)}};
    if (sectionTitle) params["parent"] = *sectionTitle;
    return {SidebarProductNavCell, ZI13NActionTap, GenericOutcomeDelegate, std::move(params)};
}

std::optional<ZSDrawerEvent> ZSAnalyticsPortfolioEvent(const ZorvelPortfolioData& record,
                                                       ui::IndexPath indexPath, int sectionType,
                                                       const std::string& outcome) {
    nlohmann::json params = {{"level", "1"}, {"row", indexPath.row}};
    if (record.internalName) params["title"] = *record.internalName;
    // This section passes the outcome through unchecked, whatever its text; only the related
    // section below limits it to known values.
    if (sectionType == ZorvelSidebarSectionTypePortfolio) {
        return ZSDrawerEvent{SidebarPortfolioNavCell, ZI13NActionTap, outcome, std::move(params)};
    }
    // From here on the section is the related one, whose outcomes have names of their own.
    // PortfolioOutcomeBrowser, for example, is sent as RelatedPortfolioOutcomeBrowser, and an
    // outcome outside the three ends in no event.
    if (sectionType != ZorvelSidebarSectionTypeRelatedPortfolio) return std::nullopt;
    std::string related;
    if (outcome == PortfolioOutcomeApp) {
        related = RelatedPortfolioOutcomeApp;
    } else if (outcome == PortfolioOutcomeAppStore) {
        related = RelatedPortfolioOutcomeAppStore;
    } else if (outcome == PortfolioOutcomeBrowser) {
        related = RelatedPortfolioOutcomeBrowser;
    } else {
        return std::nullopt;
    }
    return ZSDrawerEvent{SidebarRelatedPortfolioNavCell, ZI13NActionTap, related, std::move(params)};
}

void ZSAnalyticsPortfolio(ZorvelSidebar& sidebar, const ZorvelPortfolioData& record, ui::IndexPath indexPath,
                          int sectionType, const std::string& outcome) {
    if (auto event = ZSAnalyticsPortfolioEvent(record, indexPath, sectionType, outcome)) {
        ZSLogDrawerEvent(sidebar, *event);
    }
}

void ZSLogDrawerEvent(ZorvelSidebar& sidebar, const ZSDrawerEvent& event) {
    // The reference avoids copying what the facade returns, and the test covers a facade that has
    // no analytics set.
    if (const auto& analytics = sidebar.zorvelSidebarAnalytics()) {
        analytics->logEventWithSection(event.section, event.action, event.outcome, event.pageParams);
    }
}

}  // namespace pellam::sidebar
