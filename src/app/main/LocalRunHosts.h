// The maker's service hosts as a run on this machine names them: each a
// ".pellam.test" name, so that wherever they are sent (the test service's
// loopback ports, or nowhere) nothing reaches past this machine.
#pragma once

#include <nlohmann/json.hpp>

namespace pellam::app {

// The service-host settings with every host named, and an empty
// "connectTo" list for the caller to fill.
inline nlohmann::json localRunServiceHosts() {
    return {{"mailWebHost", "mail.pellam.test"},
            {"signInHost", "login.pellam.test"},
            {"cookieDomain", ".pellam.test"},
            {"reportHost", "feedback.pellam.test"},
            {"queryServiceHost", "zql.pellam.test"},
            {"queryServiceStagingHost", "zql-staging.pellam.test"},
            {"queryServiceNightlyHost", "zql-nightly.pellam.test"},
            {"contentQueryHost", "zql.pellam.test"},
            {"vendorEventHost", "events.pellam.test"},
            {"storageServiceHost", "storage.pellam.test"},
            {"updateFeedURL", "https://updates.pellam.test/"},
            {"connectTo", nlohmann::json::array()}};
}

}  // namespace pellam::app
