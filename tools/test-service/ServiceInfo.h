// What a running double tells a client that reaches it from outside: the
// lines pellam-test-service prints and `pellam --service-info` reads
// ("port", "ca", "resolve", "connect-to", "captcha-url",
// "forgot-password-url", "query-host"), one a line. A program that runs the
// doubles in-process writes the same lines to a file for a client it starts.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellam::testservice {

class QueryService;
class TestService;

// Both doubles must have started. `others` are the services.json settings
// of further running doubles (the vendor event host's, the storage
// service's): their connect-to entries follow the others, and their CA
// files join the one CA file the client is to trust for all of them
// ("ca-bundle.pem", beside the query double's CA file). Throws
// std::runtime_error when that file cannot be written.
std::string serviceInfo(const TestService& service, const QueryService& query,
                        const std::vector<nlohmann::json>& others = {});

}  // namespace pellam::testservice
