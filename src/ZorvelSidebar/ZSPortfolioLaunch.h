// One policy for every URL a drawer row sends out of the application: the
// maker's web sites, its other apps and their store pages, the review page.
// Records come from a bundled list and from the content service, so what
// they name is checked here before anything leaves:
// - a web site opens in the sidebar's browser, only when it is an http or
//   https page;
// - an installed app's own scheme opens at once (or after the host's leave
//   question) only when it is one of the maker's bundled apps; any other
//   app scheme always asks the user first; file, data and script URLs never
//   open, and a mail address never counts as an installed app;
// - an app that is not installed leads to its page in the store, the app id
//   percent-encoded.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ZorvelSidebar/ZorvelPortfolioData.h"

namespace pellam::sidebar {

class ZorvelSidebar;

// Called with the portfolio outcome (PortfolioOutcomeBrowser, ...App,
// ...AppStore) right before a URL leaves the application or opens in the
// sidebar's browser.
using ZSLaunchLog = std::function<void(const std::string& outcome)>;

// The settings behind the store's pages and the "Mail" row, from the
// sidebar's configuration (SidebarConfig's "sidebar_properties":
// "storeWebHost", "mailAppStoreID").
std::string ZSStoreWebHost();
std::int64_t ZSMailAppStoreID();

// The store's web page of an app and the page of its reviews.
std::string ZSStoreProductPageURL(const std::string& appID);
std::string ZSStoreReviewPageURL(const std::string& appID);

// Whether a URL is a web page the drawer may open or the sidebar's browser
// may load: http or https, well formed (see ui::isOpenableURL).
bool ZSIsWebPageURL(const std::string& url);

// Whether an app URL names one of the maker's bundled apps (the bundled
// portfolio's and the mail app's schemes); mail addresses and pages never.
bool ZSIsAllowListedAppURL(const std::string& url);

// Whether the record's app is on this device: its own scheme is an app URL
// that the platform can open.
bool ZSIsAppInstalled(const ZorvelPortfolioData& record);

// A web-site row: its page in the sidebar's browser (the host told first,
// sign-in as the record asks), when it is an http or https page.
void ZSOpenPortfolioSite(ZorvelSidebar& sidebar, const ZorvelPortfolioData& record, const ZSLaunchLog& log);
// An app row: the app when it is installed, else its store page.
void ZSOpenPortfolioApp(ZorvelSidebar& sidebar, const ZorvelPortfolioData& record, const ZSLaunchLog& log);
// A page outside the application: when the host's delegate asks for it, the
// "Leave %@?" alert first, whose OK opens it; otherwise at once.
// `beforeOpen` runs right before the URL is opened.
void ZSOpenPageOutsideApp(ZorvelSidebar& sidebar, const std::string& url,
                          std::function<void()> beforeOpen = {});

// The "Leave %@?" alert, filled with the facade's app name: OK runs `leave`,
// Cancel nothing.
void ZSShowLeaveAlert(ZorvelSidebar& sidebar, std::function<void()> leave);

}  // namespace pellam::sidebar
