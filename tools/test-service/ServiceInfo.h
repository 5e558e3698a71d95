// What a running double tells a client that reaches it from outside: the
// lines pellam-test-service prints and `pellam --service-info` reads
// ("port", "ca", "resolve", "connect-to", "captcha-url",
// "forgot-password-url", "query-host"), one a line. A program that runs the
// doubles in-process writes the same lines to a file for a client it starts.
#pragma once

#include <string>

namespace pellam::testservice {

class QueryService;
class TestService;

// Both doubles must have started. Writes the one CA file the client is to
// trust for both ("ca-bundle.pem", beside the query double's CA file);
// throws std::runtime_error when it cannot.
std::string serviceInfo(const TestService& service, const QueryService& query);

}  // namespace pellam::testservice
