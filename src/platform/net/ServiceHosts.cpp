/*
 * Lays JSON settings over a base set of service hosts and caches the result for the process. The
 * bundle's settings go through withOverrides onto an empty ServiceHosts to give the defaults; load
 * puts the home's file through the same checks onto those defaults. A file that fails is logged
 * and dropped whole, leaving the set beneath it. current keeps the loaded set together with the
 * home it was asked for, under one mutex, so an edit to the same home's file shows only after
 * reload.
 */
#include "platform/net/ServiceHosts.h"

#include <optional>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"

namespace pellam::net {

namespace {

constexpr const char* kServicesErrorDomain = "pellam.net.services";
constexpr const char* kServicesPropertyList = "services";  // config/services.json of the bundle
// A handful of host names and lists; a file larger than this is not one.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

struct StringMember {
    const char* key;
    std::string ServiceHosts::*member;
    bool isHost;  // checked as a plain host name
};

// A text setting needs a row here, or withOverrides refuses its key as unknown. The feed URL and
// the CA file path skip the host check because their slashes would fail it; they are still checked
// for control characters.
constexpr StringMember kStringMembers[] = {
    {"mailWebHost", &ServiceHosts::mailWebHost, true},
    {"signInHost", &ServiceHosts::signInHost, true},
    {"cookieDomain", &ServiceHosts::cookieDomain, false},
    {"reportHost", &ServiceHosts::reportHost, true},
    {"queryServiceHost", &ServiceHosts::queryServiceHost, true},
    {"queryServiceStagingHost", &ServiceHosts::queryServiceStagingHost, true},
    {"queryServiceNightlyHost", &ServiceHosts::queryServiceNightlyHost, true},
    {"vendorEventHost", &ServiceHosts::vendorEventHost, true},
    {"updateFeedURL", &ServiceHosts::updateFeedURL, false},
    {"storageServiceHost", &ServiceHosts::storageServiceHost, true},
    {"contentQueryHost", &ServiceHosts::contentQueryHost, true},
    {"extraCAFile", &ServiceHosts::extraCAFile, false},
};

struct ListMember {
    const char* key;
    std::vector<std::string> ServiceHosts::*member;
};

constexpr ListMember kListMembers[] = {
    {"resolve", &ServiceHosts::resolve},
    {"connectTo", &ServiceHosts::connectTo},
};

Error invalid(const std::string& what) {
    return Error{kServicesErrorDomain, 1, what};
}

// Host names become parts of URLs: anything beyond letters, digits, dots,
// hyphens and an optional ":port" could change what the URL means.
bool isPlainHost(const std::string& host) {
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':';
        if (!ok) return false;
    }
    return true;
}

bool hasControlCharacters(const std::string& text) {
    // The bytes are read as unsigned because with a signed char the UTF-8 bytes from 0x80 up would
    // be negative, fall below 0x20 and get a path with accented letters refused.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

std::string ServiceHosts::mailWebBaseURL() const {
    return "https://" + mailWebHost;
}

ServiceHosts ServiceHosts::defaults() {
    // Initialised on the first call, with other threads waiting for it. A failure is kept as well:
    // the empty hosts stay for the life of the process, and not even reload makes the bundle be
    // read again.
    static const ServiceHosts shipped = [] {
        auto json = Bundle::main().propertyList(kServicesPropertyList);
        if (!json) {
            LOG_ERROR("The shipped service settings cannot be read: {}", json.error().description);
            return ServiceHosts{};
        }
        auto hosts = withOverrides(ServiceHosts{}, *json);
        if (!hosts) {
            LOG_ERROR("The shipped service settings are refused: {}", hosts.error().description);
            return ServiceHosts{};
        }
        return std::move(hosts).value();
    }();
    return shipped;
}

Result<ServiceHosts> ServiceHosts::withOverrides(const ServiceHosts& base, const nlohmann::json& overrides) {
    if (!overrides.is_object()) return invalid("the service settings are not a JSON object");
    ServiceHosts out = base;
    for (const auto& [key, value] : overrides.items()) {
        bool known = false;
        for (const auto& m : kStringMembers) {
            if (key != m.key) continue;
            known = true;
            if (!value.is_string()) return invalid("\"" + key + "\" is not a text");
            const auto text = value.get<std::string>();
            if (m.isHost && !isPlainHost(text)) return invalid("\"" + key + "\" is not a host name");
            if (hasControlCharacters(text)) return invalid("\"" + key + "\" holds control characters");
            out.*m.member = text;
        }
        for (const auto& m : kListMembers) {
            if (key != m.key) continue;
            known = true;
            if (!value.is_array()) return invalid("\"" + key + "\" is not a list");
            // A list replaces the base's list instead of adding to it: with two entries in the
            // base, an override of one entry leaves one, and [] leaves none.
            std::vector<std::string> list;
            for (const auto& entry : value) {
                if (!entry.is_string() || hasControlCharacters(entry.get<std::string>()))
                    return invalid("\"" + key + "\" holds an entry that is not a plain text");
                list.push_back(entry.get<std::string>());
            }
            out.*m.member = std::move(list);
        }
        if (key == "requestTimeoutMs") {
            known = true;
            // The type is tested first because get would throw on a text. 1500 gives a cap of 1.5
            // seconds; 1500.0, "1500", 0 and -1 are refused.
            if (!value.is_number_integer() || value.get<long long>() <= 0)
                return invalid("\"requestTimeoutMs\" is not a positive whole number");
            out.requestTimeoutCap = std::chrono::milliseconds(value.get<long long>());
        }
        if (!known) return invalid("unknown service setting \"" + key + "\"");
    }
    return out;
}

ServiceHosts ServiceHosts::load() {
    const auto path = AppHome::root() / kServiceHostsFileName;
    // With the error code, exists returns false instead of throwing, so a path that cannot be
    // examined counts as no override file.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return defaults();
    auto bytes = readFile(path);
    if (!bytes) {
        LOG_ERROR("Cannot read the service settings {}: {}", path.string(), bytes.error().description);
        return defaults();
    }
    const auto json = readJSON({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, kMaxFileBytes);
    if (!json) {
        LOG_ERROR("The service settings {} are refused ({}); using the built-in hosts", path.string(),
                  json.error().description);
        return defaults();
    }
    auto hosts = withOverrides(defaults(), *json);
    if (!hosts) {
        LOG_ERROR("The service settings {} are refused ({}); using the built-in hosts", path.string(),
                  hosts.error().description);
        return defaults();
    }
    return std::move(hosts).value();
}

namespace {
Mutex gCurrentMutex;
std::optional<ServiceHosts> gCurrent GUARDED_BY(gCurrentMutex);
std::filesystem::path gCurrentHome GUARDED_BY(gCurrentMutex);
}  // namespace

ServiceHosts ServiceHosts::current() {
    const auto home = AppHome::root();
    // Held during the load, so threads asking at the same time wait for one read of the file. load
    // must therefore not call current or reload, which take the same mutex.
    MutexLock lock(gCurrentMutex);
    if (!gCurrent || gCurrentHome != home) {
        gCurrent = load();
        gCurrentHome = home;
    }
    return *gCurrent;
}

void ServiceHosts::reload() {
    MutexLock lock(gCurrentMutex);
    // Only drops the cache; the file is read at the next call of current, and copies handed out
    // earlier keep their old values.
    gCurrent.reset();
}

}  // namespace pellam::net
