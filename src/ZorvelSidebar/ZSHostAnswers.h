// The host's answers with the fallbacks applied: the one place that decides
// what the drawer uses when the host does not implement an operation (or no
// host object is set at all). Callers that need "was it answered" itself,
// such as the host's own cells, ask the protocol directly.
#pragma once

#include <optional>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"

namespace pellam::sidebar::host {

// The host's product sections and rows; 0 when not answered.
unsigned numberOfProductNavigationSections(ZorvelSidebarProductNavigationDataSource* dataSource,
                                           ZorvelSidebar& sidebar);
unsigned numberOfProductNavigationRowsInSection(ZorvelSidebarProductNavigationDataSource* dataSource,
                                                ZorvelSidebar& sidebar, unsigned section);
// No title when not answered.
std::optional<std::string> titleForHeaderInProductNavigationSection(
    ZorvelSidebarProductNavigationDataSource* dataSource, ZorvelSidebar& sidebar, unsigned section);

// The tools mask and the extra Apps rows; 0 when not answered.
int displayedItemsInToolsSection(ZorvelSidebarNavigationDataSource* dataSource, ZorvelSidebar& sidebar);
int extraDisplayedItemsInAppsSection(ZorvelSidebarNavigationDataSource* dataSource, ZorvelSidebar& sidebar);

// A host section's header height: the answer, else 20 when the section has a
// title and 10 when it has none.
double heightForHeaderInProductSection(ZorvelSidebarProductNavigationDelegate* delegate,
                                       ZorvelSidebarProductNavigationDataSource* dataSource,
                                       ZorvelSidebar& sidebar, unsigned section);
// A component section's header height. Identity and Search headers are 0
// high and the host is not asked; for RelatedPortfolio, Portfolio and Tools
// the answer, else 20, but 10 for Tools in a drawer of exactly 2 table
// sections.
double heightForHeaderWithSidebarSectionType(ZorvelSidebarNavigationDelegate* delegate,
                                             ZorvelSidebar& sidebar, int sectionType, unsigned tableSection,
                                             unsigned tableSectionCount);
// A host section's footer: 0 high when not answered.
double heightForFooterInProductSection(ZorvelSidebarProductNavigationDelegate* delegate,
                                       ZorvelSidebar& sidebar, unsigned section);
// The last row of a drawer section shows its drop shadow only when the host
// says yes.
bool shouldShowShadowForProductNavigationRowAtIndexPath(ZorvelSidebarProductNavigationDelegate* delegate,
                                                        ZorvelSidebar& sidebar, ui::IndexPath indexPath);
// The height of a host-supplied product cell. The question belongs to the
// product delegate, but the drawer sends it to the object set as the
// navigation data source (the host usually makes one object both); nullopt
// when that object is no delegate or does not answer, and the drawer then
// uses the cell's own height.
std::optional<double> heightForProductNavigationRowAtIndexPath(ZorvelSidebarNavigationDataSource* dataSource,
                                                               ZorvelSidebar& sidebar,
                                                               ui::IndexPath indexPath);

// Whether to ask the user before leaving for another app; no when not
// answered.
bool shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar,
                                              const std::string& url);
// The in-sidebar browser's rotation answers: yes, yes and all four
// orientations when not answered.
bool shouldAutorotateToInterfaceOrientation(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar,
                                            ui::InterfaceOrientation orientation);
bool shouldAutorotate(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar);
unsigned supportedInterfaceOrientations(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar);
// True when the host composes the share mail itself; no when not answered,
// and the component opens its own composer.
bool willLaunchMailComposerWithSubject(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar,
                                       const std::string& subject, const std::string& body);

// What a share offers: "" and plain text where the host gives nothing.
struct ZSShareTexts {
    std::string emailSubject;
    std::string emailBody;
    bool emailBodyIsHTML = false;
    std::string twitterBody;
    friend bool operator==(const ZSShareTexts&, const ZSShareTexts&) = default;
};
ZSShareTexts shareAppTexts(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar);
// Sharing the page the in-sidebar browser shows.
ZSShareTexts shareSiteTexts(ZorvelSidebarDelegate* delegate, ZorvelSidebar& sidebar);

// Tells the host a tools row was tapped. True when the host handled it and
// the drawer must do nothing more: only Share This App and Rate This App
// can be taken over, and only by a yes; for the other tools the host is
// told and its answer is not used.
bool didSelectRowInToolsSection(ZorvelSidebarNavigationDelegate* delegate, ZorvelSidebar& sidebar, int tool);

}  // namespace pellam::sidebar::host
