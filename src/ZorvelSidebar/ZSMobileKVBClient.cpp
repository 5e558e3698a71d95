/*
 * Fetches the lists of apps and of sites from a content query service and keeps a usable reply of
 * each in a cache file, with its time and market in the user defaults. A fetch works out the
 * market, decides from those records whether to send a request, and hands a readable cached list
 * to the completion at once; a later reply can run the completion again. Each request has its own
 * ZorvelSidebarConnectionAPI, which answers on the main queue. The configuration must be loaded
 * before a query, host or cache limit is read, so the fetch methods do that first.
 */
#include "ZorvelSidebar/ZSMobileKVBClient.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <utility>

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSONReader.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Locale.h"

namespace pellam::sidebar {

namespace {

constexpr const char* kConfigResource = "KVB-Config";
constexpr const char* kServicesPath = "/query/results/json/Services";
// 1 January 2001 UTC in seconds since 1970.
constexpr double kReferenceDateOffset = 978307200.0;

// The Services value of a decoded reply (null when it has none).
nlohmann::json servicesOf(const nlohmann::json& reply) {
    if (!reply.is_object()) return nullptr;
    const nlohmann::json::json_pointer path(kServicesPath);
    // The pointer walks all the nested levels in one step, and a reply with a level missing gives
    // null instead of throwing. Callers then tell a list from anything else with is_array.
    return reply.contains(path) ? reply.at(path) : nlohmann::json();
}

// The decoded JSON of a reply or a cache file; null when it is not JSON or
// larger or deeper than any answer of the service (nested too deeply, it
// would take the stack with it when copied or written out).
nlohmann::json decode(const Bytes& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto read = readJSON(text, ZorvelSidebarConnectionAPI::kMaxReplyBytes);
    if (!read) {
        ZS_LOG_WARN("KVB data refused: {}", read.error().description);
        return nullptr;
    }
    return std::move(*read);
}

std::optional<nlohmann::json> readCache(const std::filesystem::path& path) {
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    auto parsed = decode(*bytes);
    // A refused file decodes to null, so it ends here too and looks the same to callers as a
    // missing file.
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// Whether a cache holds a list to show: one that cannot be read, or holds
// none, counts as no cache at all.
bool holdsList(const std::optional<nlohmann::json>& cached) {
    // An empty array is a list too: it is shown as it is and does not by itself cause a new
    // request.
    return cached && servicesOf(*cached).is_array();
}

std::string configString(const std::optional<nlohmann::json>& config, const char* key) {
    // The contains test must come before the subscript, because subscripting a const JSON object
    // with a key it lacks is undefined. A missing or non-string value gives an empty string.
    if (!config || !config->contains(key) || !(*config)[key].is_string()) return {};
    return (*config)[key].get<std::string>();
}

}  // namespace

// ---- one request ----------------------------------------------------------------------

namespace {
std::atomic<std::size_t>& inFlight() {
    static std::atomic<std::size_t> count{0};
    return count;
}
}  // namespace

std::size_t ZorvelSidebarConnectionAPI::connectionsInFlight() {
    return inFlight().load();
}

std::shared_ptr<ZorvelSidebarConnectionAPI> ZorvelSidebarConnectionAPI::create() {
    // The connection must be owned by a shared_ptr, because fetchWithURL calls shared_from_this,
    // which throws on an object that has no such owner.
    return std::shared_ptr<ZorvelSidebarConnectionAPI>(new ZorvelSidebarConnectionAPI());
}

void ZorvelSidebarConnectionAPI::fetchWithURL(const std::string& url) {
    apiURL_ = url;
    const net::ServiceHosts hosts = net::ServiceHosts::current();
    net::HttpClientOptions options;
    options.extraCAFile = hosts.extraCAFile;
    options.resolve = hosts.resolve;
    options.connectTo = hosts.connectTo;
    // The shorter of the two times wins: with a deadline of 30 and a cap of 5 the result is 5, and
    // with a cap of 60 or none it is 30.
    options.timeoutCap = hosts.requestTimeoutCap && *hosts.requestTimeoutCap < deadline_
                             ? *hosts.requestTimeoutCap
                             : deadline_;
    options.maxRedirects = kMaxRedirects;
    net::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(kTimeoutSeconds);
    // No cookie goes out or is kept: the mail session's must never reach
    // the content service.
    request.useCookieStore = false;
    // The same limit that decode puts on the text it reads.
    request.maxResponseBytes = kMaxReplyBytes;
    // The client lives until its answer: the connection holds itself.
    auto self = shared_from_this();
    auto client = std::make_shared<net::HttpClient>(options);
    // Counted before sending, so that the answer cannot take the count down before it went up.
    ++inFlight();
    client->sendAsync(std::move(request), dispatch::Queue::main(),
                      [self, client](Result<net::HttpResponse> reply) {
                          // Takes the count down when the handler is left by whichever path, and
                          // only after finish has returned. A connection therefore still counts as
                          // in flight while its data or error block runs.
                          struct Done {
                              ~Done() { --inFlight(); }
                          } done;
                          if (!reply) {
                              self->finish(reply.error());
                          } else if (reply->status < 200 || reply->status >= 300) {
                              // A completed exchange with a status outside 200 to 299 becomes an
                              // error with the status as its code, so a 404 page reaches the error
                              // block and is never decoded as data.
                              self->finish(Error{net::kHttpErrorDomain, static_cast<int>(reply->status),
                                                 "HTTP status " + std::to_string(reply->status)});
                          } else {
                              self->finish(std::move(reply->body));
                          }
                      });
}

void ZorvelSidebarConnectionAPI::finish(Result<Bytes> reply) {
    if (reply) {
        // A block takes precedence over the delegate, and just one of them is told. Data and
        // errors are chosen separately, so a connection with only a data block still reports its
        // errors to the delegate.
        if (receivedDataBlock_)
            receivedDataBlock_(*reply);
        else if (delegate_)
            delegate_->zorvelSidebarConnectionAPIReceivedData(*reply);
        return;
    }
    ZS_LOG_DEBUG("Connection failed! Error - {} {}", reply.error().description, apiURL_);
    if (receivedErrorBlock_)
        receivedErrorBlock_(reply.error());
    else if (delegate_)
        delegate_->zorvelSidebarConnectionAPIReceivedError(reply.error());
}

// ---- the client ------------------------------------------------------------------------------

std::shared_ptr<ZSMobileKVBClient> ZSMobileKVBClient::create() {
    // The fetch methods hand weak_from_this to their reply blocks; without a shared_ptr owner that
    // pointer would be empty and the replies would be dropped.
    return std::shared_ptr<ZSMobileKVBClient>(new ZSMobileKVBClient());
}

ZSMobileKVBClient::ZSMobileKVBClient() {
    const std::filesystem::path caches = ZorvelSidebar::sharedManager().cachesDirectory();
    ZS_LOG_DEBUG("KVB cache dir: {}", caches.string());
    // Both cache paths are worked out here from the directory the shared sidebar names at this
    // moment.
    appsCachePath_ = caches / kAppsCacheFileName;
    sitesCachePath_ = caches / kSitesCacheFileName;
}

std::shared_ptr<ZorvelSidebarConnectionAPI> ZSMobileKVBClient::connectionAPI() {
    return ZorvelSidebarConnectionAPI::create();
}

UserDefaults& ZSMobileKVBClient::persistentKeyValueStore() {
    return UserDefaults::standard();
}

double ZSMobileKVBClient::now() const {
    const auto since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    // Wall-clock seconds since the start of 2001, so the value can jump back when the clock is
    // set. The fetch methods check for a negative interval for that reason.
    return since1970.count() - kReferenceDateOffset;
}

void ZSMobileKVBClient::loadConfigIfNeeded() {
    if (kvbConfig_) return;
    auto config = Bundle::main().propertyList(kConfigResource);
    // A missing resource leaves an empty object, not an empty optional, so the load is not tried
    // again and later reads get empty strings and a cache limit of 0.
    kvbConfig_ = config ? std::move(*config) : nlohmann::json::object();
    ZS_LOG_DEBUG("LOAD KVB config {}:\n{}", kConfigResource, kvbConfig_->dump());
}

std::string ZSMobileKVBClient::appsMarket(const std::string& country) {
    static const std::regex market("^[A-Za-z]{2,3}$");
    // The result goes between double quotes in the query, so only two or three letters are let
    // through: "GB" stays, while "419", an empty country or text with a quote in it becomes "US".
    return std::regex_match(country, market) ? country : "US";
}

std::string ZSMobileKVBClient::sitesMarket(const std::string& languageCountry) {
    static const std::regex market("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,4})?$");
    // Accepts a language with at most one region part: "de", "de-AT" and "es-419" stay, but
    // "zh-Hant-TW" has two parts after the language and becomes "en-US".
    return std::regex_match(languageCountry, market) ? languageCountry : "en-US";
}

std::string ZSMobileKVBClient::sitesMarketOf(const std::string& language, const std::string& country) {
    // A language may carry a region of its own ("de_DE", "en-GB"): the
    // market takes its language alone, with the device's country, or with
    // that region where the device names no country (neither: the language
    // alone).
    const auto cut = language.find_first_of("-_");
    const std::string primary = language.substr(0, cut);
    const std::string region = cut == std::string::npos ? std::string() : language.substr(cut + 1);
    const std::string& market = country.empty() ? region : country;
    // "de_DE" with country "AT" gives "de-AT", "en-GB" with no country gives "en-GB", and "fr"
    // with no country gives "fr". The result is not checked here; sitesMarket does that.
    return market.empty() ? primary : primary + "-" + market;
}

std::string ZSMobileKVBClient::appsQuery(const std::string& market) const {
    // The market is pasted in unescaped, so callers must have put it through appsMarket first.
    return "env \"store://" + configString(kvbConfig_, "store_key") + "\"; set _prov_=\"" +
           configString(kvbConfig_, "env") +
           "\" on globalnav; select * from globalnav.services where MarketID=\"" + market +
           "\" and Device=\"Mobile\" and OS=\"IOS\" and Type=\"App\"and Partner=\"zorvel\";";
}

std::string ZSMobileKVBClient::sitesQuery(const std::string& market) const {
    // Differs from the apps query in asking for Web entries for BP_ALL; its market must likewise
    // have passed sitesMarket.
    return "env \"store://" + configString(kvbConfig_, "store_key") + "\"; set _prov_=\"" +
           configString(kvbConfig_, "env") +
           "\" on globalnav; select * from globalnav.services where MarketID=\"" + market +
           "\" and Device=\"Mobile\" and OS=\"BP_ALL\" and Type=\"Web\" and Partner=\"zorvel\";";
}

std::string ZSMobileKVBClient::queryHost() const {
    // The service hosts' setting when there is one (tests, the local run),
    // else the one the configuration ships.
    const std::string host = net::ServiceHosts::current().contentQueryHost;
    return host.empty() ? configString(kvbConfig_, "query_host") : host;
}

std::string ZSMobileKVBClient::queryURL(const std::string& host, const std::string& query) {
    // The whole URL text escaped as UTF-8: the query's blanks and double
    // quotes among it.
    return percentEscapeURL("https://" + host + "/v1/public/zql?q=" + query + "&format=json&callback=");
}

bool ZSMobileKVBClient::writeCache(const std::filesystem::path& path, const nlohmann::json& reply) const {
    std::error_code ignored;
    // A failure here needs no handling of its own, since the write below then fails and is
    // reported.
    std::filesystem::create_directories(path.parent_path(), ignored);
    // The whole reply is stored, not just its Services, so that servicesOf reads a cache file and
    // a fresh reply the same way.
    const std::string text = reply.dump();
    return writeFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok();
}

std::optional<nlohmann::json> ZSMobileKVBClient::fetchCachedApps() const {
    return readCache(appsCachePath_);
}

std::optional<nlohmann::json> ZSMobileKVBClient::fetchCachedSites() const {
    return readCache(sitesCachePath_);
}

void ZSMobileKVBClient::answerFromCache(const std::optional<nlohmann::json>& cached,
                                        const Completion& completion, const std::string& usingLine,
                                        const char* failedLine) const {
    // Without a list the completion is not called at all, so the caller hears nothing until a
    // request answers. The completion must not be empty; both callers check that.
    if (holdsList(cached)) {
        ZS_LOG_DEBUG("{}", usingLine);
        completion(servicesOf(*cached));
    } else {
        ZS_LOG_DEBUG("{}", failedLine);
    }
}

// The completion can run twice: with the cached list before this returns, and again when a reply
// arrives. It may also not run at all, when there is no cached list and the request fails.
void ZSMobileKVBClient::fetchAppsPortfolioDataCompletion(Completion completion) {
    loadConfigIfNeeded();
    UserDefaults& defaults = persistentKeyValueStore();
    const double started = now();
    const double last = defaults.doubleForKey(kLastAppsUpdateTimeKey).value_or(0);
    const double interval = started - last;
    // Without a cache_time the limit is 0, so practically each call sends a request.
    const double limit = kvbConfig_->value("cache_time", 0.0);
    const std::string country = appsMarket(ui::Locale::current().country);
    const auto stored = defaults.stringForKey(kLastAppsCountryKey);
    std::optional<nlohmann::json> cached = fetchCachedApps();

    bool request = false;
    // No stored country also differs, which covers the first run. The old list is dropped from
    // disk and memory so it is not shown for the new country, and the key is removed so that a
    // failed request is tried again on the next call.
    if (stored != country) {
        std::error_code ignored;
        std::filesystem::remove(appsCachePath_, ignored);
        cached.reset();
        defaults.removeObjectForKey(kLastAppsCountryKey);
        ZS_LOG_DEBUG("REQUEST KVB More Apps country changed to: {} from: {}", country,
                     stored.value_or("(null)"));
        request = true;
    } else if (interval > limit) {
        ZS_LOG_DEBUG("REQUEST KVB More Apps ({}) interval {} > {}", last, interval, limit);
        request = true;
    } else if (interval < 0) {
        // A time ahead of the clock (the clock was set back, or the
        // defaults came from elsewhere) would keep the cache fresh for ever.
        ZS_LOG_DEBUG("REQUEST KVB More Apps ({}): the last update lies {} s ahead", last, -interval);
        request = true;
    } else if (!holdsList(cached)) {
        // However fresh its time, a cache that cannot be read would hide
        // the list until that time ran out.
        ZS_LOG_DEBUG("REQUEST KVB More Apps: the cached data cannot be read");
        request = true;
    }
    if (request) {
        auto connection = connectionAPI();
        // Held weakly so that a pending request does not keep the client alive. If the client is
        // gone when the reply comes, the reply is dropped and the completion does not run.
        std::weak_ptr<ZSMobileKVBClient> weak = weak_from_this();
        connection->setReceivedDataBlock([weak, completion, country, started](const Bytes& data) {
            const auto self = weak.lock();
            if (!self) return;
            const nlohmann::json reply = decode(data);
            const nlohmann::json services = servicesOf(reply);
            // Runs before the cache is written, so a failed write does not hold back the list. It
            // also gets null when the reply has no Services, so it must be ready for a value that
            // is no array.
            if (completion) completion(services);
            if (!services.is_array()) return;
            if (!self->writeCache(self->appsCachePath_, reply)) {
                ZS_LOG_ERROR("FAILED to write KVB apps data to cache file: {}.",
                             self->appsCachePath_.string());
                return;
            }
            ZS_LOG_DEBUG("CACHED KVB More Apps data for country {}", country);
            UserDefaults& store = self->persistentKeyValueStore();
            // Time and country are recorded only once the file is in place; otherwise they would
            // vouch for a cache that was not written. The time is when the fetch began, not when
            // the reply came.
            store.setDouble(started, kLastAppsUpdateTimeKey);
            store.setString(country, kLastAppsCountryKey);
        });
        // A failed request is only logged, and whatever the cache gave below stands.
        connection->setReceivedErrorBlock([](const Error& error) {
            ZS_LOG_DEBUG("FAILED to get KVB More Apps with error: {}", error.description);
        });
        const std::string url = queryURL(queryHost(), appsQuery(country));
        ZS_LOG_DEBUG("REQUEST KVB More Apps: {}", url);
        connection->fetchWithURL(url);
    }
    // The cached list was read before the request went out, so a list that is merely out of date
    // is shown now and replaced when the reply comes.
    if (completion)
        answerFromCache(cached, completion,
                        "USING cached More Apps for country: " +
                            persistentKeyValueStore().stringForKey(kLastAppsCountryKey).value_or("(null)"),
                        "FAILED to read KVB More Apps data.");
}

void ZSMobileKVBClient::fetchSitesPortfolioDataCompletion(Completion completion) {
    loadConfigIfNeeded();
    UserDefaults& defaults = persistentKeyValueStore();
    const double last = defaults.doubleForKey(kLastSitesUpdateTimeKey).value_or(0);
    const double interval = now() - last;
    const double limit = kvbConfig_->value("cache_time", 0.0);
    const ui::LocaleInfo locale = ui::Locale::current();
    const auto& languageKey = ZorvelSidebar::sharedManager().languageKey();
    // The sidebar's own language setting comes first, then the bundle's preferred language, then
    // "en". With a setting of "fr" on a device in "CA" the market is "fr-CA".
    const std::string language = languageKey ? *languageKey : Bundle::preferredLanguage().value_or("en");
    const std::string market = sitesMarket(sitesMarketOf(language, locale.country));
    const auto stored = defaults.stringForKey(kLastSitesLocaleKey);
    std::optional<nlohmann::json> cached = fetchCachedSites();

    bool request = false;
    // The same rules as for apps, with the market in place of the country. The stored value is the
    // market that was wanted, even if its list came from the en-US fallback, so a fallback does
    // not force a request on each call.
    if (stored != market) {
        std::error_code ignored;
        std::filesystem::remove(sitesCachePath_, ignored);
        cached.reset();
        defaults.removeObjectForKey(kLastSitesLocaleKey);
        ZS_LOG_DEBUG("REQUEST KVB More Sites locale changed to: '{}' from '{}'", market,
                     stored.value_or("(null)"));
        request = true;
    } else if (interval > limit) {
        ZS_LOG_DEBUG("REQUEST KVB More Sites ({}) interval {} > {}", last, interval, limit);
        request = true;
    } else if (interval < 0) {
        ZS_LOG_DEBUG("REQUEST KVB More Sites ({}): the last update lies {} s ahead", last, -interval);
        request = true;
    } else if (!holdsList(cached)) {
        ZS_LOG_DEBUG("REQUEST KVB More Sites: the cached data cannot be read");
        request = true;
    }
    // Passed twice because the two may part ways later: the first is the market to ask for, the
    // second the one to record.
    if (request) fetchSitesUsingLocale(market, market, completion);
    if (completion)
        answerFromCache(cached, completion,
                        "USING cached More Sites for '" +
                            persistentKeyValueStore().stringForKey(kLastSitesLocaleKey).value_or("(null)") +
                            "' locale",
                        "FAILED to read KVB More Sites data.");
}

void ZSMobileKVBClient::fetchSitesUsingLocale(const std::string& locale, const std::string& actualLocale,
                                              Completion completion) {
    // Does nothing when coming from the method above or from a retry, but a direct call needs the
    // configuration for the host and query.
    loadConfigIfNeeded();
    auto connection = connectionAPI();
    std::weak_ptr<ZSMobileKVBClient> weak = weak_from_this();
    connection->setReceivedDataBlock([weak, locale, actualLocale, completion](const Bytes& data) {
        const auto self = weak.lock();
        if (!self) return;
        const nlohmann::json reply = decode(data);
        const nlohmann::json services = servicesOf(reply);
        // An empty list is accepted and cached as it is; only a reply without a list leads to the
        // fallback.
        if (services.is_array()) {
            if (self->writeCache(self->sitesCachePath_, reply)) {
                ZS_LOG_DEBUG("CACHED KVB More Sites data for actual locale: {}", actualLocale);
                UserDefaults& store = self->persistentKeyValueStore();
                store.setDouble(self->now(), kLastSitesUpdateTimeKey);
                // Records actualLocale, not the locale asked for. If "de-AT" has no list, the
                // en-US list is cached under "de-AT", and the next fetch for "de-AT" finds its
                // market unchanged.
                store.setString(actualLocale, kLastSitesLocaleKey);
            } else {
                ZS_LOG_ERROR("FAILED to write KVB sites data to cache file: {}.",
                             self->sitesCachePath_.string());
            }
            if (completion) completion(services);
            return;
        }
        // The retry asks for en-US, so this test fails the second time and the recursion ends
        // after one step.
        if (locale != "en-US") {
            ZS_LOG_DEBUG("RE-REQUESTING KVB More Sites for: en-US as fallback");
            self->fetchSitesUsingLocale("en-US", actualLocale, completion);
            return;
        }
        // Reached only when en-US itself gave no list; the completion then gets a value that is
        // not an array, normally null.
        if (completion) completion(services);
    });
    // The fallback is for replies without a list. A failed connection or an error status ends
    // here, with no retry and no call to the completion.
    connection->setReceivedErrorBlock([](const Error& error) {
        ZS_LOG_DEBUG("FAILED to get KVB More Sites with error: {}", error.description);
    });
    // The check leaves a market that has already passed it unchanged, and turns a malformed one
    // from a direct caller into en-US.
    const std::string url = queryURL(queryHost(), sitesQuery(sitesMarket(locale)));
    ZS_LOG_DEBUG("REQUEST KVB More Sites: {}", url);
    connection->fetchWithURL(url);
}

}  // namespace pellam::sidebar
