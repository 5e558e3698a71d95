// The usage events of the drawer's rows, built apart from the taps that send
// them so that what reaches analytics can be read in one place: a product
// row's parameters, and the app-row event of the Apps and Related Apps
// sections.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ZorvelSidebar/ZorvelPortfolioData.h"
#include "platform/ui/IndexPath.h"

namespace pellam::sidebar {

class ZorvelSidebar;

// What the product-row event says of a row whose host gives no analytics
// title: a user's own folder, whose name stays on the device.
inline constexpr const char* kZSAnalyticsCustomTitle = "custom";

// One event: its section, action and outcome, and its page parameters
// (null for none).
struct ZSDrawerEvent {
    std::string section;
    std::string action;
    std::string outcome;
    nlohmann::json pageParams;
    friend bool operator==(const ZSDrawerEvent&, const ZSDrawerEvent&) = default;
};

// The product row's event: "section" (the host's section), "row", "title",
// and "parent" (the host section's title) only when the section has one.
// The title is the host's analytics title for the row (a system folder's
// id), never the row's shown text, which may be a name the user chose;
// "custom" when the host gives none.
ZSDrawerEvent ZSProductRowEvent(ui::IndexPath hostIndexPath, const std::optional<std::string>& analyticsTitle,
                                const std::optional<std::string>& sectionTitle);

// The app-row event for a record at a row of the Apps (16) or Related Apps
// (8) section: "level" "1", "row", and "title" = the record's internal name
// when it has one. The Related Apps section maps the three portfolio
// outcomes to its own; any other outcome there, or any other section type,
// makes no event.
std::optional<ZSDrawerEvent> ZSAnalyticsPortfolioEvent(const ZorvelPortfolioData& record,
                                                       ui::IndexPath indexPath, int sectionType,
                                                       const std::string& outcome);
// Sends that event through the facade's analytics (nothing without one).
void ZSAnalyticsPortfolio(ZorvelSidebar& sidebar, const ZorvelPortfolioData& record, ui::IndexPath indexPath,
                          int sectionType, const std::string& outcome);

// Sends an event through the facade's analytics; nothing without one.
void ZSLogDrawerEvent(ZorvelSidebar& sidebar, const ZSDrawerEvent& event);

}  // namespace pellam::sidebar
