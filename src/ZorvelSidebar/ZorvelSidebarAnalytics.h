// The component's user-interaction events, sent as usage events of the
// host's instrumentation tracker under the host's space id. A tracker that
// is missing or not started is refused: the adapter is then null and the
// component runs without analytics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace pellam::instrumentation {
class ZI13N;
}

namespace pellam::sidebar {

// The analytics vocabulary: page-parameter keys, actions, sections and
// outcomes, as the tracker receives them.
inline constexpr const char* ZI13NSectionKey = "sec";
inline constexpr const char* ZI13NOutcomeKey = "outcm";
inline constexpr const char* ZI13NActionTap = "tap";
inline constexpr const char* ZI13NActionAuto = "auto";
inline constexpr const char* ZI13NActionPullToRefresh = "pull";
inline constexpr const char* SidebarDismissed = "sidebar_dismissed";
inline constexpr const char* SidebarMenu = "sidebar_menu";
inline constexpr const char* SidebarIdentity = "sidebar_identity";
inline constexpr const char* IdentityOutcomeSignIn = "sign_in";
inline constexpr const char* SidebarProductNavCell = "sidebar_product_nav_cell";
inline constexpr const char* SidebarPortfolioNavCell = "sidebar_portfolio_nav_cell";
inline constexpr const char* SidebarRelatedPortfolioNavCell = "sidebar_related_portfolio_nav_cell";
inline constexpr const char* RelatedPortfolioOutcomeApp = "related_portfolio_app";
inline constexpr const char* RelatedPortfolioOutcomeAppStore = "related_portfolio_app_store";
inline constexpr const char* RelatedPortfolioOutcomeBrowser = "related_portfolio_browser";
inline constexpr const char* PortfolioOutcomeApp = "portfolio_app";
inline constexpr const char* PortfolioOutcomeAppStore = "portfolio_app_store";
inline constexpr const char* PortfolioOutcomeBrowser = "portfolio_browser";
inline constexpr const char* SidebarTools = "sidebar_tools";
inline constexpr const char* SidebarFooter = "sidebar_footer";
inline constexpr const char* SidebarSettings = "sidebar_show_settings";
inline constexpr const char* SidebarHelp = "sidebar_show_help";
inline constexpr const char* SidebarShare = "sidebar_share";
inline constexpr const char* SidebarShareTweet = "sidebar_tweet";
inline constexpr const char* SidebarShareEmail = "sidebar_email";
inline constexpr const char* SidebarShareCancel = "sidebar_cancel";
inline constexpr const char* SidebarRate = "sidebar_rate";
inline constexpr const char* SidebarTermsOfService = "sidebar_terms_of_service";
inline constexpr const char* SidebarSendFeedback = "sidebar_send_feedback";
inline constexpr const char* TermsOfServiceActionShow = "show_terms";
inline constexpr const char* SidebarPrivacyPolicy = "sidebar_privacy_policy";
inline constexpr const char* PrivacyPolicyActionShow = "show_privacy";
inline constexpr const char* SidebarBrowser = "sidebar_browser";
inline constexpr const char* BrowserOutcomeBack = "browser_back";
inline constexpr const char* BrowserOutcomeForward = "browser_forward";
inline constexpr const char* BrowserOutcomeRefresh = "browser_refresh";
inline constexpr const char* BrowserOutcomeStop = "browser_Stop";
inline constexpr const char* BrowserOutcomeOpenInSafari = "browser_open_in_safari";
inline constexpr const char* BrowserOutcomeShareByEmail = "browser_share_by_email";
inline constexpr const char* BrowserOutcomeShareByTweet = "browser_share_by_tweet";
inline constexpr const char* BrowserOutcomePageLoad = "browser_page_load";
inline constexpr const char* GenericOutcomeDelegate = "generic_outcome_delegate";
inline constexpr const char* SidebarPullToRefresh = "sidebar_pull_to_refresh";
inline constexpr const char* PullToRefreshOutcomeUpdate = "refresh";

// What the adapter needs of a tracker. The instrumentation facade is one
// (ZSI13NTracker); tests hand in a recorder.
class ZSAnalyticsTracker {
  public:
    virtual ~ZSAnalyticsTracker() = default;
    virtual bool startCalled() const = 0;
    virtual nlohmann::json configOption(const std::string& key) const = 0;
    virtual void logEventWithSpaceid(std::uint32_t spaceid, const std::string& name,
                                     const nlohmann::json& pageParams) = 0;
};

// The instrumentation facade as a tracker. It does not own the facade,
// which lives for the process.
class ZSI13NTracker : public ZSAnalyticsTracker {
  public:
    explicit ZSI13NTracker(instrumentation::ZI13N& tracker) : tracker_(tracker) {}
    bool startCalled() const override;
    nlohmann::json configOption(const std::string& key) const override;
    void logEventWithSpaceid(std::uint32_t spaceid, const std::string& name,
                             const nlohmann::json& pageParams) override;

  private:
    instrumentation::ZI13N& tracker_;
};

class ZorvelSidebarAnalytics {
  public:
    // Null, with an Error line saying why, for a null or not-started
    // tracker.
    static std::shared_ptr<ZorvelSidebarAnalytics> initWithAnalytics(
        std::shared_ptr<ZSAnalyticsTracker> tracker);
    static std::shared_ptr<ZorvelSidebarAnalytics> initWithAnalytics(instrumentation::ZI13N* tracker);

    const std::shared_ptr<ZSAnalyticsTracker>& zi13nAnalytics() const { return tracker_; }
    std::uint32_t appSpaceId() const { return appSpaceId_; }

    void logEventWithSection(const std::string& section, const std::string& action,
                             const std::string& outcome, const nlohmann::json& pageParams = nullptr);
    // The event is named by the action; "_inc" is "sb" unless the caller's
    // parameters say otherwise, and the section and outcome always win over
    // the caller's "sec" and "outcm".
    void logEventWithSpaceID(std::uint32_t spaceID, const std::string& section, const std::string& action,
                             const std::string& outcome, const nlohmann::json& pageParams);

    explicit ZorvelSidebarAnalytics(std::shared_ptr<ZSAnalyticsTracker> tracker);

  private:
    std::shared_ptr<ZSAnalyticsTracker> tracker_;
    std::uint32_t appSpaceId_ = 0;
};

}  // namespace pellam::sidebar
