#include "LoopbackHosts.h"

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/net/ServiceHosts.h"

namespace pellam::screens {

void keepServiceHostsOnLoopback(const std::filesystem::path& home) {
    nlohmann::json hosts = {{"mailWebHost", "mail.pellam.test"},
                            {"signInHost", "login.pellam.test"},
                            {"cookieDomain", ".pellam.test"},
                            {"reportHost", "feedback.pellam.test"},
                            {"queryServiceHost", "zql.pellam.test"},
                            {"queryServiceStagingHost", "zql-staging.pellam.test"},
                            {"queryServiceNightlyHost", "zql-nightly.pellam.test"},
                            {"vendorEventHost", "events.pellam.test"},
                            {"storageServiceHost", "storage.pellam.test"},
                            {"updateFeedURL", "https://updates.pellam.test/"},
                            {"connectTo", nlohmann::json::array()}};
    // Port 1 on the loopback address: nothing listens there.
    for (const char* host :
         {"mail", "login", "feedback", "zql", "zql-staging", "zql-nightly", "events", "storage", "updates"})
        for (const char* port : {":443", ":80"})
            hosts["connectTo"].push_back(std::string(host) + ".pellam.test" + port + ":127.0.0.1:1");
    std::ofstream(home / net::kServiceHostsFileName) << hosts.dump();
}

}  // namespace pellam::screens
