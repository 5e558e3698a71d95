// The throw-away certificates must be accepted exactly under the names they
// were made for: the other tests rely on both the acceptance and the refusal.
#include <gtest/gtest.h>

#include "support/TestHttpsServer.h"

namespace pellam::test {
namespace {

struct Case {
    const char* what;
    std::vector<std::string> certifiedNames;
    bool trustCa;
    bool accepted;
};

// GoogleTest finds this by argument lookup and prints the label for a failing parameter instead of
// its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class TestHttpsServerTest : public ::testing::TestWithParam<Case> {};

TEST_P(TestHttpsServerTest, CertificateVerifiesOnlyForItsNamesUnderItsCa) {
    const Case& c = GetParam();
    TestHttpsServer server(c.certifiedNames);
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    server.start();

    TemporaryFolder other;
    // The second authority certifies the very address the client uses, so in the "unknown CA" case
    // the authority is the one thing that is wrong.
    const auto otherCa = makeTestCertificates(other.path(), {"127.0.0.1"});
    httplib::SSLClient client("127.0.0.1", server.port());
    client.set_ca_cert_path(c.trustCa ? server.certificates().caPath.c_str() : otherCa.caPath.c_str());
    client.enable_server_certificate_verification(true);
    const auto res = client.Get("/hello");
    if (c.accepted) {
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "hello");
    } else {
        // A failed handshake leaves the result without a response, so it converts to false.
        EXPECT_FALSE(res);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TestHttpsServerTest,
                         ::testing::Values(Case{"trusted", {"mail.example.test", "127.0.0.1"}, true, true},
                                           Case{"wrong name", {"mail.example.test"}, true, false},
                                           Case{"unknown CA", {"127.0.0.1"}, false, false}),
                         [](const auto& info) {
                             // GoogleTest does not allow spaces in the names of parameterised
                             // tests: "wrong name" becomes "wrong_name".
                             std::string n = info.param.what;
                             for (auto& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST(TestCertificates, FilesAreWrittenIntoTheFolder) {
    TemporaryFolder folder;
    // The test does not create "nested" itself, so makeTestCertificates has to make a missing
    // folder.
    const auto certs = makeTestCertificates(folder.path() / "nested", {"a.example.test"});
    for (const auto& p : {certs.caPath, certs.certPath, certs.keyPath}) {
        EXPECT_EQ(p.parent_path(), folder.path() / "nested");
        EXPECT_GT(std::filesystem::file_size(p), 0u);
    }
}

}  // namespace
}  // namespace pellam::test
