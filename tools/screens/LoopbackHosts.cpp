/*
 * Extends the local run's host table with a connectTo entry per service name and port, then saves
 * it as JSON in the given home.
 */
#include "LoopbackHosts.h"

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/main/LocalRunHosts.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::screens {

void keepServiceHostsOnLoopback(const std::filesystem::path& home) {
    nlohmann::json hosts = app::localRunServiceHosts();
    // Port 1 on the loopback address: nothing listens there.
    for (const char* host :
         {"mail", "login", "feedback", "zql", "zql-staging", "zql-nightly", "events", "storage", "updates"})
        for (const char* port : {":443", ":80"})
            hosts["connectTo"].push_back(std::string(host) + ".pellam.test" + port + ":127.0.0.1:1");
    // Replaces an earlier file; the temporary stream closes as this statement ends, before the
    // caller goes on.
    std::ofstream(home / net::kServiceHostsFileName) << hosts.dump();
}

}  // namespace pellam::screens
