/*
 * Gives the instrumentation tests their common ground: a temporary home, a query-service double
 * and three network watchers driven by hand. Set-up starts the double, writes its hosts file into
 * the home and has the hosts reloaded, so the steps must run in that order. The environment handed
 * to the code under test shares the fixture's watchers, which is how a test switches the network.
 * Delivered events are then read back from the double.
 */
#include "mobile_instrumentation/InstrumentationTestSupport.h"

#include <fstream>
#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::test {

using nlohmann::json;
using namespace instrumentation;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition gets one last look at the deadline, so work that finished during the final
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::shared_ptr<ZI13NEventInternal> eventOfSize(int size, int type) {
    ZI13NULTContext ult;
    // The one-letter key counts towards the estimate: size 300 gives 299 characters plus 1 for
    // "k".
    ult.addPageParamKey("k", std::string(static_cast<std::size_t>(size - 1), 'x'));
    return std::make_shared<ZI13NEventInternal>(954006543u, type, std::move(ult), kZI13NDefaultLogLevel);
}

void InstrumentationTest::SetUp() {
    home_ = std::make_unique<TempHome>();
    zql_.start();
    writeServiceHosts();
    // Offline until a test says otherwise: nothing leaves unless a test wants it to.
    host_ = std::make_shared<WatchedSource>(net::NetworkStatus::NotReachable);
    wifi_ = std::make_shared<WatchedSource>(net::NetworkStatus::ReachableViaWiFi);
    internet_ = std::make_shared<WatchedSource>(net::NetworkStatus::ReachableViaWiFi);
}

void InstrumentationTest::TearDown() {
    zql_.stop();
    home_.reset();
    net::ServiceHosts::reload();
}

void InstrumentationTest::writeServiceHosts(std::optional<int> timeoutMs) {
    json hosts = zql_.servicesJson();
    if (timeoutMs) hosts["requestTimeoutMs"] = *timeoutMs;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // reload reads it.
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
    net::ServiceHosts::reload();
}

ZI13NEnvironment InstrumentationTest::environment() {
    ZI13NEnvironment env;
    // The closure captures the fixture, so it must not be called after the test ends.
    env.reachabilitySources = [this] { return ZI13NReachabilitySources{host_, wifi_, internet_}; };
    env.notificationCenter = &notifications_;
    return env;
}

json InstrumentationTest::config(const json& extra) {
    json c = {{"appspaceid", "954006543"},
              {"appname", "PellamTest"},
              {"appver", "7.1"},
              {"zqlenv", "prod"},
              {"flushfreq", "3600"}};
    for (const auto& [key, value] : extra.items()) c[key] = value;
    return c;
}

void InstrumentationTest::setOnline(ZI13N& zi, bool online) {
    host_->setStatus(online ? net::NetworkStatus::ReachableViaWiFi : net::NetworkStatus::NotReachable);
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(waitUntil([&] { return zi.networkReachable() == online; }));
}

std::vector<json> InstrumentationTest::deliveredNamed(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : zql_.deliveredEvents()) {
        const auto& pp = e.value("pp", json::object());
        if (pp.value("_E", "") == name || (e.value("t", "") == "pv" && pp.value("_sn", "") == name))
            out.push_back(e);
    }
    return out;
}

}  // namespace pellam::test
