// The maker's other applications and web sites for the drawer's More Apps
// and More Sites rows, from its public query service. The last good answer
// of each list is kept in a cache file; the service is asked again only
// when that answer is older than the configured time or when the device's
// country (apps) or language and country (sites) changed, and the caller
// gets the cached list at once. Main thread only; answers come on the main
// queue, and none comes for a client that has gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Types.h"
#include "platform/foundation/UserDefaults.h"

namespace pellam::sidebar {

// One GET of a URL, its body or its error handed to blocks (or, without
// them, to a delegate) on the main queue. Over https with the service
// hosts' trust settings, without the application's cookies, with a time-out
// and a cap on the reply's size.
class ZorveSidebarConnectionAPIDelegate {
  public:
    virtual ~ZorveSidebarConnectionAPIDelegate() = default;
    virtual void zorvelSidebarConnectionAPIReceivedData(const Bytes& /*data*/) {}
    virtual void zorvelSidebarConnectionAPIReceivedError(const Error& /*error*/) {}
};

class ZorvelSidebarConnectionAPI : public std::enable_shared_from_this<ZorvelSidebarConnectionAPI> {
  public:
    // How long a request may go without receiving anything.
    static constexpr int kTimeoutSeconds = 60;
    // How long the whole of a request may take, redirects included: the
    // time-out above ends only a silent one, and a reply that trickles in a
    // byte at a time would hold it for days.
    static constexpr std::chrono::seconds kDeadline{60};
    // More redirects than a moved service needs end the request.
    static constexpr int kMaxRedirects = 5;
    // Replies past this fail: a cached list or an icon is far smaller.
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

    using DataBlock = std::function<void(const Bytes&)>;
    using ErrorBlock = std::function<void(const Error&)>;

    static std::shared_ptr<ZorvelSidebarConnectionAPI> create();

    void setDelegate(ZorveSidebarConnectionAPIDelegate* delegate) { delegate_ = delegate; }
    void setReceivedDataBlock(DataBlock block) { receivedDataBlock_ = std::move(block); }
    void setReceivedErrorBlock(ErrorBlock block) { receivedErrorBlock_ = std::move(block); }
    const std::string& apiURL() const { return apiURL_; }
    // kDeadline unless set before the fetch (a shorter one still holds
    // under the service hosts' own cap).
    std::chrono::milliseconds deadline() const { return deadline_; }
    void setDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

    // Starts the GET; the answer comes later on the main queue.
    void fetchWithURL(const std::string& url);

    // Requests started and not yet answered on the main queue, process-wide
    // (what a caller that must wait for every answer waits on).
    static std::size_t connectionsInFlight();

  private:
    ZorvelSidebarConnectionAPI() = default;
    void finish(Result<Bytes> reply);

    ZorveSidebarConnectionAPIDelegate* delegate_ = nullptr;
    DataBlock receivedDataBlock_;
    ErrorBlock receivedErrorBlock_;
    std::string apiURL_;
    std::chrono::milliseconds deadline_ = kDeadline;
};

class ZSMobileKVBClient : public std::enable_shared_from_this<ZSMobileKVBClient> {
  public:
    // The Services array of an answer (null when there is none).
    using Completion = std::function<void(const nlohmann::json& services)>;

    // The user-defaults keys the client keeps its state under.
    static constexpr const char* kLastAppsUpdateTimeKey = "ZorvelSidebar.KVB.lastAppsUpdateTime";
    static constexpr const char* kLastAppsCountryKey = "ZorvelSidebar.KVB.lastAppsCountry";
    static constexpr const char* kLastSitesUpdateTimeKey = "ZorvelSidebar.KVB.lastSitesUpdateTime";
    static constexpr const char* kLastSitesLocaleKey = "ZorvelSidebar.KVB.lastSitesLocale";
    static constexpr const char* kAppsCacheFileName = "KVB-Apps.dat";
    static constexpr const char* kSitesCacheFileName = "KVB-Sites.dat";

    static std::shared_ptr<ZSMobileKVBClient> create();
    virtual ~ZSMobileKVBClient() = default;

    void fetchAppsPortfolioDataCompletion(Completion completion);
    void fetchSitesPortfolioDataCompletion(Completion completion);
    // Asks for `locale`'s sites and caches the answer under `actualLocale`.
    void fetchSitesUsingLocale(const std::string& locale, const std::string& actualLocale,
                               Completion completion);
    // A cache file as it was written (nothing when missing or unreadable).
    std::optional<nlohmann::json> fetchCachedApps() const;
    std::optional<nlohmann::json> fetchCachedSites() const;

    const std::filesystem::path& appsCachePath() const { return appsCachePath_; }
    const std::filesystem::path& sitesCachePath() const { return sitesCachePath_; }

    // The market texts the queries take: a country ("US") for apps and
    // language-country ("en-US") for sites. Anything else falls back to
    // those, as it would change what the query says.
    static std::string appsMarket(const std::string& country);
    static std::string sitesMarket(const std::string& languageCountry);
    // The language-country text of a language ("de", or "de_DE" with a
    // region of its own) and the device's country ("AT"): "de-AT".
    static std::string sitesMarketOf(const std::string& language, const std::string& country);
    // The service's URL of a query text.
    static std::string queryURL(const std::string& host, const std::string& query);

  protected:
    ZSMobileKVBClient();
    // A fresh connection for every request.
    virtual std::shared_ptr<ZorvelSidebarConnectionAPI> connectionAPI();
    virtual UserDefaults& persistentKeyValueStore();
    // Seconds since 1 January 2001 UTC.
    virtual double now() const;

  private:
    void loadConfigIfNeeded();
    std::string appsQuery(const std::string& market) const;
    std::string sitesQuery(const std::string& market) const;
    std::string queryHost() const;
    bool writeCache(const std::filesystem::path& path, const nlohmann::json& reply) const;
    void answerFromCache(const std::optional<nlohmann::json>& cached, const Completion& completion,
                         const std::string& usingLine, const char* failedLine) const;

    std::filesystem::path appsCachePath_;
    std::filesystem::path sitesCachePath_;
    std::optional<nlohmann::json> kvbConfig_;
};

}  // namespace pellam::sidebar
