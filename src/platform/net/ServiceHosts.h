// Where the outside services live. The shipped values come from the bundle's
// config/services.json (resources/config/ in the sources); a "services.json"
// in the application home overrides any of them, which is how tests and the
// local run point the client at the loopback test service and make it trust
// that service's certificate authority.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Types.h"

namespace pellam::net {

inline constexpr const char* kServiceHostsFileName = "services.json";

struct ServiceHosts {
    std::string mailWebHost;              // mail web service, attachments, profile image
    std::string signInHost;               // token and cookie requests
    std::string cookieDomain;             // leading-dot domain covering the two hosts above
    std::string reportHost;               // problem reports
    std::string queryServiceHost;         // usage events, production
    std::string queryServiceStagingHost;  // usage events, staging
    std::string queryServiceNightlyHost;  // usage events, internal nightly
    std::string vendorEventHost;          // device-identification events
    std::string updateFeedURL;            // release feed base URL
    std::string storageServiceHost;       // end-of-life flag and store-number files
    // The sidebar's content queries (its More Apps and More Sites lists);
    // empty: the host the sidebar's own configuration ships.
    std::string contentQueryHost;

    // A PEM file of certificate authorities trusted beside the system's.
    std::string extraCAFile;
    // libcurl resolve entries, "HOST:PORT:ADDRESS", and connect-to entries,
    // "HOST:PORT:CONNECT-HOST:CONNECT-PORT". Both keep the URL's host name for
    // TLS verification and cookies; connect-to also changes the port, which a
    // loopback service on an ephemeral port needs.
    std::vector<std::string> resolve;
    std::vector<std::string> connectTo;
    // "requestTimeoutMs": a ceiling on how long any one request may take, so
    // that tests give up on a silent service quickly. It can only lower the
    // client's own bounds (a minute for a call, longer for a big file).
    std::optional<std::chrono::milliseconds> requestTimeoutCap;

    // "https://" + mailWebHost: the base of uploads and downloads.
    std::string mailWebBaseURL() const;

    // The values the bundle ships, read once. A missing or broken file is
    // logged and leaves every host empty, so requests fail visibly.
    static ServiceHosts defaults();

    // `base` with every member that `overrides` names replaced. Members of
    // the wrong type, unknown keys and host names that are not plain host
    // names are refused as a whole, so a typo never half-applies.
    static Result<ServiceHosts> withOverrides(const ServiceHosts& base, const nlohmann::json& overrides);

    // The defaults, overridden by the application home's services.json when
    // there is one. An unreadable or invalid override file is logged and the
    // defaults are used.
    static ServiceHosts load();

    // The hosts for the current application home, loaded once per home and
    // reloaded when the home changes or after reload().
    static ServiceHosts current();
    static void reload();
};

}  // namespace pellam::net
