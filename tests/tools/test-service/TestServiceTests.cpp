// The double over real HTTPS on loopback, spoken to as the client does: the
// sign-in requests, the controller form with the Cookie header, uploads,
// downloads, thumbnails, fault injection, records and the control endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include <httplib.h>

#include "TestService.h"
#include "Text.h"

namespace pellam::testservice {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The trailing "?" lets a GET append its form directly. Requests that carry the form as a body
// under another method use the path with that last character cut off.
constexpr const char* kController = "/hg/controller/controller.php?";

// Later tests depend on these details: the password has a space and a colon, so it must be
// form-encoded to sign in; m1 has the one attachment, for the download and thumbnail links; m2 is
// the message that gets flagged; and the Inbox count of 2 is checked after the faults.
json fixture() {
    return json::parse(R"({"accounts": [
      {"email": "alex@pellam.test", "password": "a b:c",
       "messages": [
         {"folder": "Inbox", "mid": "m1", "subject": "one", "received": 300, "from": {"email": "sam@pellam.test"},
          "to": [{"email": "alex@pellam.test"}],
          "attachments": [{"name": "p.png", "type": "image", "subtype": "png"}]},
         {"folder": "Inbox", "mid": "m2", "subject": "two", "received": 200, "from": {"email": "sam@pellam.test"},
          "to": [{"email": "alex@pellam.test"}]}]}]})");
}

// A client that verifies the service against the CA, under the host names.
std::unique_ptr<httplib::SSLClient> client(const ClientConfiguration& c, const std::string& host) {
    auto cli = std::make_unique<httplib::SSLClient>(host, c.port);
    cli->set_ca_cert_path(c.caFile.c_str());
    cli->enable_server_certificate_verification(true);
    // The client keeps the host name for checking the certificate while the connection itself goes
    // to loopback, so these test names never need to exist in DNS.
    cli->set_hostname_addr_map({{host, "127.0.0.1"}});
    // A reply that takes longer than ten seconds ends as an empty result. The 30 s delays used
    // further down outlast this, so those tests can't count on a reply.
    cli->set_read_timeout(10, 0);
    cli->set_url_encode(false);  // targets are sent exactly as written, as the client does
    return cli;
}

// GoogleTest builds a new fixture object for each test, so records, faults, rules and mailbox
// changes don't carry over from one test to the next. The service is running once the constructor
// is done, but nobody is signed in: a test that needs an account first stores the result of
// signInOverHttps() in q and t, which cookieHeader(), post() and call() then use.
class TestServiceTest : public ::testing::Test {
  protected:
    static Options options() {
        Options o;
        o.fixtureJson = fixture();
        return o;
    }

    // The order matters: the configuration is taken after start(), and both clients are built from
    // the port and CA file it holds. The clients connect only when a request is sent.
    TestServiceTest() : service(options()) {
        const auto begin = std::chrono::steady_clock::now();
        service.start();
        startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        config = service.clientConfiguration();
        mail = client(config, config.mailHost);
        signin = client(config, config.signInHost);
    }

    // The two sign-in requests as the client sends them; gives Q and T.
    std::pair<std::string, std::string> signInOverHttps() {
        // The password "a b:c" goes out as "a+b%3Ac" and the "@" of the login as "%40", so a
        // successful sign-in also shows that the service decodes form values.
        auto token =
            signin->Get("/config/pwtoken_get?src=ziosemail&login=alex%40pellam.test&passwd=a+b%3Ac&.rand=1");
        // EXPECT is used here and below because ASSERT returns without a value and can't be used
        // in a function that returns one. A missing reply gives an empty pair, which callers see
        // as an empty q.
        EXPECT_TRUE(token) << httplib::to_string(token.error());
        if (!token) return {};
        const std::string& b = token->body;
        const auto at = b.find("ziosemail=");
        EXPECT_NE(at, std::string::npos) << b;
        // The token runs from behind "ziosemail=", which is 10 characters, to the end of that
        // line. In "0\r\nziosemail=abc\r\n" the key is at 3 and the line ends at 16, so 16 - 3 -
        // 10 leaves the 3 characters of "abc".
        const std::string t = b.substr(at + 10, b.find("\r\n", at) - at - 10);
        auto cookies =
            signin->Get("/config/pwtoken_login?src=ziosemail&token=" + percentEncode(t) + "&.rand=1");
        EXPECT_TRUE(cookies);
        if (!cookies) return {};
        // Looks a cookie up in the reply's text. The newline in front of the name ties the match
        // to the start of a line, so the same letters inside another value don't count. Size plus
        // 2 skips that newline and the "=", which is 3 characters for "Q", and the value ends
        // before the first ";".
        auto value = [&](const std::string& name) {
            const auto p = cookies->body.find("\n" + name + "=");
            const std::string rest = cookies->body.substr(p + name.size() + 2);
            return rest.substr(0, rest.find(';'));
        };
        return {value("Q"), value("T")};
    }

    // Built anew from q and t for each request, so assigning a fresh pair is enough to change what
    // later requests send. Before a sign-in both values are empty.
    httplib::Headers cookieHeader() const { return {{"Cookie", "Q=" + q + ";T=" + t}}; }

    // Sends one action as the client's form. The JSON is percent-encoded as a whole because its
    // text may hold "&", "=", "+" or "%", which would otherwise change the form. The raw result is
    // returned, so tests of failed or odd replies use this method rather than call().
    httplib::Result post(const std::string& action, const json& params) {
        const std::string body = "appid=iosMobile&ac=" + action + "&params=" + percentEncode(params.dump());
        return mail->Post(kController, cookieHeader(), body, "application/x-www-form-urlencoded");
    }

    // For replies that should arrive with HTTP status 200, whatever error code is inside; another
    // status or a lost connection fails the test here. A lost connection gives a null value, and a
    // body that isn't JSON gives a discarded value instead of an exception.
    json call(const std::string& action, const json& params = json::object()) {
        auto res = post(action, params);
        EXPECT_TRUE(res) << action << ": " << httplib::to_string(res.error());
        if (!res) return nullptr;
        EXPECT_EQ(res->status, 200);
        return json::parse(res->body, nullptr, false);
    }

    // Declared before the clients, and members are destroyed in reverse order, so the clients are
    // gone before the service they talk to.
    TestService service;
    double startMs = 0;
    ClientConfiguration config;
    std::unique_ptr<httplib::SSLClient> mail, signin;
    std::string q, t;
};

TEST_F(TestServiceTest, ClientConfigurationNamesHostsResolveEntriesAndCa) {
    std::cout << "[ measured ] test service started in " << startMs << " ms\n";
    const std::string port = std::to_string(service.port());
    EXPECT_GT(service.port(), 0);
    EXPECT_EQ(config.resolve, (std::vector<std::string>{"mail.pellam.test:" + port + ":127.0.0.1",
                                                        "login.pellam.test:" + port + ":127.0.0.1",
                                                        "report.pellam.test:" + port + ":127.0.0.1"}));
    // The vendor's events host comes here too: a client set up from this
    // configuration reaches no outside host.
    EXPECT_EQ(config.connectTo, (std::vector<std::string>{"mail.pellam.test:443:127.0.0.1:" + port,
                                                          "login.pellam.test:443:127.0.0.1:" + port,
                                                          "report.pellam.test:443:127.0.0.1:" + port,
                                                          "events.mail.pellam.test:443:127.0.0.1:" + port}));
    // The host values here carry no port, since the connectTo list beside them does the
    // redirecting. The URLs checked further down carry the port themselves.
    const json hosts = config.servicesJson();
    EXPECT_EQ(hosts["mailWebHost"], "mail.pellam.test");
    EXPECT_EQ(hosts["signInHost"], "login.pellam.test");
    EXPECT_EQ(hosts["reportHost"], "report.pellam.test");
    EXPECT_EQ(hosts["vendorEventHost"], "events.mail.pellam.test");
    EXPECT_EQ(hosts["extraCAFile"], config.caFile.string());
    EXPECT_EQ(hosts["connectTo"], config.connectTo);
    EXPECT_EQ(config.controllerUrl, "https://mail.pellam.test:" + port + kController);
    EXPECT_EQ(config.signInBaseUrl, "https://login.pellam.test:" + port);
    EXPECT_EQ(config.cookieDomain, ".pellam.test");
    EXPECT_TRUE(std::filesystem::exists(config.caFile));

    // Only the CA's certificate is trusted, and only under the service's names.
    auto wrongName = client(config, "other.pellam.test");
    // The CA is the right one here, so only the host name can make the handshake fail. A result is
    // false only when no reply came at all; an HTTP error status would still make it true.
    EXPECT_FALSE(wrongName->Get("/config/pwtoken_get"));
    // The opposite case: the right host name, but a CA file that can't be loaded.
    httplib::SSLClient untrusted(config.mailHost, config.port);
    untrusted.set_hostname_addr_map({{config.mailHost, "127.0.0.1"}});
    untrusted.set_ca_cert_path("/nonexistent-ca.pem");
    untrusted.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusted.Get("/config/pwtoken_get"));
}

TEST_F(TestServiceTest, SignInThenActionsWithTheCookiePair) {
    std::tie(q, t) = signInOverHttps();
    ASSERT_FALSE(q.empty());
    // Form-encoded values arrived decoded: "a+b%3Ac" is the password "a b:c".
    EXPECT_EQ(service.requests("pwtoken_get").at(0).form.at("passwd"), "a b:c");
    const json info = call("GetUserInfo");
    EXPECT_EQ(info["errorCode"], 0);
    EXPECT_EQ(info["data"]["em"], "alex@pellam.test");

    // The Set-Cookie headers carry the same pair, for the cookie jar.
    auto token =
        signin->Get("/config/pwtoken_get?src=ziosemail&login=alex%40pellam.test&passwd=a+b%3Ac&.rand=1");
    const auto at = token->body.find("ziosemail=");
    auto cookies =
        signin->Get("/config/pwtoken_login?src=ziosemail&token=" +
                    token->body.substr(at + 10, token->body.find("\r\n", at) - at - 10) + "&.rand=1");
    ASSERT_TRUE(cookies);
    ASSERT_EQ(cookies->get_header_value_count("Set-Cookie"), 2u);
    // The leading part of the domain is shared by the sign-in and mail hosts, so a cookie jar
    // sends a pair set by the first to the second as well.
    EXPECT_NE(cookies->get_header_value("Set-Cookie", 0).find("Domain=.pellam.test"), std::string::npos);
}

TEST_F(TestServiceTest, RejectedCookiesAnswer401InsideA200Reply) {
    std::tie(q, t) = signInOverHttps();
    const std::string goodQ = q;
    struct Case {
        const char* what;
        httplib::Headers headers;
    };
    // The last row pairs a valid Q with an unknown T, so a service that looked at Q alone would
    // fail here.
    const Case cases[] = {
        {"no cookies", {}},
        {"unknown pair", {{"Cookie", "Q=x;T=y"}}},
        {"T of nobody", {{"Cookie", "Q=" + q + ";T=y"}}},
    };
    for (const auto& c : cases) {
        auto res = mail->Post(kController, c.headers, "appid=iosMobile&ac=CheckMail&params=%7B%7D",
                              "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, 200) << c.what;
        EXPECT_EQ(json::parse(res->body)["errorCode"], 401) << c.what;
    }
    // Jar cookies beside the explicit pair do not matter.
    auto res =
        mail->Post(kController, {{"Cookie", "Q=" + q + ";T=" + t + "; B=abc"}},
                   "appid=iosMobile&ac=GetUserInfo&params=%7B%7D", "application/x-www-form-urlencoded");
    EXPECT_EQ(json::parse(res->body)["errorCode"], 0);

    // Expired cookies: rejected until the client refreshes with its token.
    service.expireCookies();
    // call() also expects HTTP status 200, and that holds here because the rejection is only in
    // the JSON.
    EXPECT_EQ(call("GetUserInfo")["errorCode"], 401);
    std::tie(q, t) = signInOverHttps();
    EXPECT_NE(q, goodQ);
    EXPECT_EQ(call("GetUserInfo")["errorCode"], 0);
}

TEST_F(TestServiceTest, GetFormAndProfileImage) {
    std::tie(q, t) = signInOverHttps();
    auto res =
        mail->Get(std::string(kController) + "appid=iosMobile&ac=GetUserInfo&params=%7B%7D", cookieHeader());
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body)["errorCode"], 0);

    // The profile image request has no application id and an unescaped ":".
    auto image =
        mail->Get("/hg/controller/controller.php?ac=GetProfileImage&params=%7B%22size%22:%22128x128%22%7D",
                  cookieHeader());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(image->body, tinyPng());
    // The record holds the params as parsed JSON, which shows that the raw ":" in the query was
    // accepted. It is sent raw only because the client has URL encoding switched off.
    EXPECT_EQ(service.requests("GetProfileImage").at(0).params, json({{"size", "128x128"}}));
}

// A strict controller refuses, as a web front would, what the client must
// never send: no application id, a method other than GET or POST, a POST
// whose body is not a form. A lenient one takes all of it.
TEST_F(TestServiceTest, AStrictControllerRefusesRequestsALenientOneTakes) {
    std::tie(q, t) = signInOverHttps();
    const std::string form = "appid=iosMobile&ac=GetUserInfo&params=%7B%7D";
    const std::string noAppid = "ac=GetUserInfo&params=%7B%7D";
    const std::string profileImage = "ac=GetProfileImage&params=%7B%22size%22:%22128x128%22%7D";
    constexpr const char* kForm = "application/x-www-form-urlencoded";
    struct Case {
        const char* what;
        bool strict;
        const char* method;
        std::string form;
        std::string contentType;  // of a body
        int status;               // 200: a reply of the controller, 400: refused
    };
    // The lenient rows repeat requests that strict rows expect to be refused, so the rule alone
    // must account for the difference. Two strict rows mark the limits of the refusals: a charset
    // behind the form's content type is fine, and GetProfileImage may leave out the application
    // id.
    const Case cases[] = {
        {"form by POST", true, "POST", form, kForm, 200},
        {"form by POST with a charset", true, "POST", form,
         "application/x-www-form-urlencoded; charset=UTF-8", 200},
        {"form by GET", true, "GET", form, "", 200},
        {"profile image without appid", true, "GET", profileImage, "", 200},
        {"POST without appid", true, "POST", noAppid, kForm, 400},
        {"GET without appid", true, "GET", noAppid, "", 400},
        {"POST of plain text", true, "POST", form, "text/plain", 400},
        {"POST of JSON", true, "POST", form, "application/json", 400},
        {"PUT", true, "PUT", form, kForm, 400},
        {"DELETE", true, "DELETE", form, kForm, 400},
        {"POST without appid, lenient", false, "POST", noAppid, kForm, 200},
        {"GET without appid, lenient", false, "GET", noAppid, "", 200},
        {"POST of plain text, lenient", false, "POST", form, "text/plain", 200},
        {"PUT, lenient", false, "PUT", form, kForm, 200},
    };
    const std::string path = std::string(kController).substr(0, std::string(kController).size() - 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are set on the running service before each request, so a row doesn't depend on
        // the one before it.
        service.setRules(ProtocolRules::parse(c.strict ? "strict-controller=yes" : "strict-controller=no"));
        const std::string method = c.method;
        // GET carries the form in the query and ignores the content type; the other three methods
        // send the form as a body to the bare path.
        httplib::Result res = method == "GET"    ? mail->Get(kController + c.form, cookieHeader())
                              : method == "POST" ? mail->Post(path, cookieHeader(), c.form, c.contentType)
                              : method == "PUT"  ? mail->Put(path, cookieHeader(), c.form, c.contentType)
                                                 : mail->Delete(path, cookieHeader(), c.form, c.contentType);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
        if (c.status == 400) {
            EXPECT_EQ(res->body.rfind("Bad request: ", 0), 0u) << res->body;
        }
        // The profile image is left out because its reply is a picture, not JSON. The default of
        // -1 makes a reply without an error code fail the check.
        if (c.status == 200 && c.form != profileImage) {
            const json reply = json::parse(res->body, nullptr, false);
            EXPECT_EQ(reply.value("errorCode", -1), 0) << res->body;
        }
    }
}

TEST_F(TestServiceTest, UploadDownloadAndThumbnail) {
    std::tie(q, t) = signInOverHttps();
    // The client's own multipart body, byte for byte.
    const std::string boundary = "boundary-1700000000";
    // The line break before the closing boundary belongs to the boundary, not to the file, so the
    // stored data must be exactly the eight bytes "JPEGDATA".
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.JPG\"\r\n" +
                             "Content-Type: image/jpeg\r\n\r\nJPEGDATA\r\n--" + boundary + "--\r\n";
    auto up = mail->Post("/zp/upload", cookieHeader(), body, "multipart/form-data; boundary=" + boundary);
    ASSERT_TRUE(up);
    const auto open = up->body.find("<id>"), close = up->body.find("</id>");
    ASSERT_NE(open, std::string::npos) << up->body;
    ASSERT_NE(close, std::string::npos);
    // Skips the 4 characters of "<id>". In "<id>ab</id>" the tags are at 0 and 6, so 6 - 0 - 4
    // gives the 2 characters of "ab".
    const std::string id = up->body.substr(open + 4, close - open - 4);
    EXPECT_FALSE(id.empty());
    service.withMailbox([&](Mailbox& m) {
        const Upload& u = m.account("alex@pellam.test")->uploads.at(id);
        EXPECT_EQ(u.name, "photo.JPG");
        EXPECT_EQ(u.contentType, "image/jpeg");
        EXPECT_EQ(u.data, "JPEGDATA");
        return 0;
    });
    auto noCookies = mail->Post("/zp/upload", body, "multipart/form-data; boundary=" + boundary);
    ASSERT_TRUE(noCookies);
    EXPECT_EQ(noCookies->body.find("<id>"), std::string::npos);

    // Download by the message's origLink, thumbnail by its thumbLink.
    const json m = call("GetMessage", {{"fid", "Inbox"}, {"mid", "m1"}});
    const json& attach = m["data"]["messages"][0]["attach"][0];
    auto file = mail->Get(attach["origLink"].get<std::string>(), cookieHeader());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(file->body, tinyPng());
    // A download without cookies is refused by the HTTP status itself, unlike a controller action,
    // which answers 200 with the 401 inside.
    EXPECT_EQ(mail->Get(attach["origLink"].get<std::string>())->status, 401);

    std::string thumb = attach["thumbLink"];
    ASSERT_EQ(thumb.rfind("http://", 0), 0u);
    thumb = "https://" + thumb.substr(7) + "&h=160&w=4096";
    const std::string prefix = config.mailBaseUrl;
    ASSERT_EQ(thumb.rfind(prefix, 0), 0u) << thumb;
    auto image = mail->Get(thumb.substr(prefix.size()), cookieHeader());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->body, tinyPng());
    const auto record = service.requests("thumbnail").at(0);
    EXPECT_EQ(record.form.at("h"), "160");
    EXPECT_EQ(record.form.at("w"), "4096");
    // The same link cut off before "&h=", so both sizes are missing. The position of "&h=" counts
    // from the start of the whole URL, hence the prefix length is taken off to get the length of
    // the piece.
    EXPECT_EQ(
        mail->Get(thumb.substr(prefix.size(), thumb.find("&h=") - prefix.size()), cookieHeader())->status,
        400);
}

TEST_F(TestServiceTest, FaultsApplyToTheNextRequestsOfTheirActionOnly) {
    std::tie(q, t) = signInOverHttps();
    struct Case {
        const char* what;
        Fault fault;
        std::function<void(const httplib::Result&)> check;
    };
    const Case cases[] = {
        {"error code",
         Fault::errorCode(550, "Client.ClientRedirect.HostCorrection; Client.ClientRedirect.HostCorrection"),
         [](const httplib::Result& r) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->status, 200);
             const json j = json::parse(r->body);
             EXPECT_EQ(j["errorCode"], 550);
             EXPECT_EQ(j["errorString"],
                       "Client.ClientRedirect.HostCorrection; Client.ClientRedirect.HostCorrection");
         }},
        {"HTTP status", Fault::httpStatus(503),
         [](const httplib::Result& r) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->status, 503);
         }},
        {"non-JSON body", Fault::nonJson(),
         [](const httplib::Result& r) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->status, 200);
             EXPECT_TRUE(json::parse(r->body, nullptr, false).is_discarded());
         }},
        {"dropped connection", Fault::dropConnection(), [](const httplib::Result& r) { EXPECT_FALSE(r); }},
        {"truncated body", Fault::truncatedBody(), [](const httplib::Result& r) { EXPECT_FALSE(r); }},
        {"delay", Fault::delayed(1ms),
         [](const httplib::Result& r) {
             ASSERT_TRUE(r);
             EXPECT_EQ(json::parse(r->body)["errorCode"], 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fault f = c.fault;
        // Two requests get the fault and the third must be served. The GetUserInfo call in between
        // must not use up either of the two.
        f.count = 2;
        service.injectFault("CheckMail", f);
        EXPECT_EQ(call("GetUserInfo")["errorCode"], 0) << "another action is not touched";
        // post() is used because several of these faults give no reply or another status, which
        // call() would report as a failure by itself.
        c.check(post("CheckMail", {{"fid", "Inbox"}}));
        c.check(post("CheckMail", {{"fid", "Inbox"}}));
        EXPECT_EQ(call("CheckMail", {{"fid", "Inbox"}})["errorCode"], 0) << "the third request is served";
    }
    // Six cases with three CheckMail requests each make 18: faulted requests are recorded too,
    // even those whose connection is dropped.
    EXPECT_EQ(service.requestCount("CheckMail"), 3u * std::size(cases));
    // A faulty reply changes nothing in the mailbox either way.
    EXPECT_EQ(service.withMailbox(
                  [](Mailbox& m) { return m.account("alex@pellam.test")->folder("Inbox")->count(); }),
              2u);
}

TEST_F(TestServiceTest, TruncatedBodyIsAnnouncedInFullAndCutShort) {
    std::tie(q, t) = signInOverHttps();
    service.injectFault("GetUserInfo", Fault::truncatedBody());
    std::string received;
    int status = 0;
    std::size_t announced = 0;
    // A body that is cut short leaves the result empty, so the status, the announced length and
    // the bytes that did arrive are collected in callbacks. The first runs once the headers are
    // in, before any of the body; returning true lets the transfer go on.
    auto res = mail->Get(
        std::string(kController) + "appid=iosMobile&ac=GetUserInfo&params=%7B%7D", cookieHeader(),
        [&](const httplib::Response& r) {
            status = r.status;
            announced = std::stoul(r.get_header_value("Content-Length"));
            return true;
        },
        [&](const char* data, std::size_t n) {
            received.append(data, n);
            return true;
        });
    EXPECT_FALSE(res);
    EXPECT_EQ(status, 200);
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), announced);
}

TEST_F(TestServiceTest, SignInFaultsUseTheStatusLine) {
    // No count is given for this fault or the next, and the full sign-in further down works again,
    // so each fault is used up by the one request that meets it.
    service.injectFault("pwtoken_get", Fault::errorCode(1213));
    auto res =
        signin->Get("/config/pwtoken_get?src=ziosemail&login=alex%40pellam.test&passwd=a+b%3Ac&.rand=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "1213\r\n");
    service.injectFault("pwtoken_login", Fault::errorCode(1236));
    // An error line of this request ends in a bare newline, while the token request above ends its
    // line with "\r\n".
    EXPECT_EQ(signin->Get("/config/pwtoken_login?src=ziosemail&token=x&.rand=1")->body, "1236\n");
    // A refresh fails for good once the token is gone.
    std::tie(q, t) = signInOverHttps();
    service.revokeTokens();
    EXPECT_EQ(signin->Get("/config/pwtoken_login?src=ziosemail&token=x&.rand=1")->body, "100\n");
}

TEST_F(TestServiceTest, RecordsWhatTheClientSent) {
    std::tie(q, t) = signInOverHttps();
    // Drops the records of the sign-in, which is why pwtoken_get counts 0 below. The cookies stay
    // valid, so the request is still matched to its account.
    service.clearRecords();
    call("FlagMessage", {{"fid", "%40B%40Bulk"}, {"mid", {"a b"}}, {"flag", "read"}});
    ASSERT_EQ(service.requestCount("FlagMessage"), 1u);
    EXPECT_EQ(service.requestCount("pwtoken_get"), 0u);
    const RecordedRequest r = service.requests("FlagMessage").at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.form.at("appid"), "iosMobile");
    EXPECT_EQ(r.form.at("ac"), "FlagMessage");
    // The already-encoded folder id arrives as the client stored it.
    EXPECT_EQ(r.params, json({{"fid", "%40B%40Bulk"}, {"mid", {"a b"}}, {"flag", "read"}}));
    // Encoding turns each "%" into "%25", so "%40B" travels as "%2540B" and a single decoding
    // gives "%40B" back. Decoding twice would produce "@B" and name another folder.
    EXPECT_NE(r.body.find("%2540B%2540Bulk"), std::string::npos);
    EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.account, "alex@pellam.test");
    const auto qCookie =
        std::find_if(r.cookies.begin(), r.cookies.end(), [](const auto& c) { return c.first == "Q"; });
    ASSERT_NE(qCookie, r.cookies.end());
    EXPECT_EQ(qCookie->second, q);
    EXPECT_TRUE(service.waitForRequests("FlagMessage", 1, 1s));
    // The first wait is met by the request already recorded. This one asks for a second that never
    // comes, so it has to run into its timeout and return false.
    EXPECT_FALSE(service.waitForRequests("FlagMessage", 2, 10ms));
}

TEST_F(TestServiceTest, MaxConcurrencyCountsRequestsServedTogether) {
    std::tie(q, t) = signInOverHttps();
    // Held long enough that all three are in the service at once; stopping the
    // service releases them.
    service.injectFault("FlagMessage", Fault::delayed(30s, 3));
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([this] {
            // Each thread needs its own client, because one client sends its requests one after
            // another and they would never overlap.
            auto cli = client(config, config.mailHost);
            cli->Post(kController, cookieHeader(), "appid=iosMobile&ac=FlagMessage&params=%7B%7D",
                      "application/x-www-form-urlencoded");
        });
    EXPECT_TRUE(service.waitForRequests("FlagMessage", 3, 20s));
    EXPECT_EQ(service.maxConcurrency("FlagMessage"), 3);
    EXPECT_EQ(service.maxConcurrency("CheckMail"), 0);
    // Stopping comes before joining: the threads sit in requests that are being held, and the stop
    // releases them. Their results are ignored, as a stopped service may not answer.
    service.stop();
    for (auto& th : threads) th.join();
}

TEST_F(TestServiceTest, WaitUntilServedWaitsOutARequestTheClientGaveUpOn) {
    std::tie(q, t) = signInOverHttps();
    EXPECT_TRUE(service.waitUntilServed("FlagMessage", 10ms)) << "nothing was ever sent";
    service.injectFault("FlagMessage", Fault::delayed(30s));
    std::thread sender([this] {
        auto cli = client(config, config.mailHost);
        cli->Post(kController, cookieHeader(), "appid=iosMobile&ac=FlagMessage&params=%7B%7D",
                  "application/x-www-form-urlencoded");
    });
    // The arrival has to be seen first. waitUntilServed() is also true when nothing was sent, so
    // asking before the request is in could pass or fail by chance.
    EXPECT_TRUE(service.waitForRequests("FlagMessage", 1, 20s));
    EXPECT_FALSE(service.waitUntilServed("FlagMessage", 10ms)) << "the held request counts as served";
    service.stop();  // releases the delay; the request then ends
    EXPECT_TRUE(service.waitUntilServed("FlagMessage", 20s));
    // The thread uses the fixture's members, so it must end before the test does.
    sender.join();
}

TEST_F(TestServiceTest, ControlEndpointSetsFaultsAndReportsRequests) {
    std::tie(q, t) = signInOverHttps();
    auto control = [&](const json& command) {
        auto res = mail->Post("/__control", command.dump(), "application/json");
        EXPECT_TRUE(res);
        // Without a reply the status is 0, which matches none of the expected codes. A body that
        // isn't JSON gives a discarded value rather than an exception.
        return res ? std::make_pair(res->status, json::parse(res->body, nullptr, false))
                   : std::make_pair(0, json());
    };
    EXPECT_EQ(
        control({{"op", "fault"}, {"name", "GetUserInfo"}, {"kind", "errorCode"}, {"code", 2}, {"count", 1}})
            .first,
        200);
    EXPECT_EQ(call("GetUserInfo")["errorCode"], 2);
    EXPECT_EQ(call("GetUserInfo")["errorCode"], 0);

    // The name "*" matches whatever action comes next, here DeleteMessage. The commands that
    // follow are answered normally, so the fault is used up by that one request and the control
    // endpoint isn't touched by it.
    EXPECT_EQ(control({{"op", "fault"}, {"name", "*"}, {"kind", "httpStatus"}, {"code", 500}}).first, 200);
    EXPECT_EQ(post("DeleteMessage", {{"fid", "Inbox"}, {"mid", {"m2"}}})->status, 500);

    EXPECT_EQ(control({{"op", "expireCookies"}}).first, 200);
    EXPECT_EQ(call("GetUserInfo")["errorCode"], 401);

    const auto [status, report] = control({{"op", "requests"}, {"name", "GetUserInfo"}});
    EXPECT_EQ(status, 200);
    // The three are the faulted call, the served one and the one rejected for expired cookies, so
    // a request is recorded however it was answered.
    EXPECT_EQ(report["counts"]["GetUserInfo"], 3);
    EXPECT_EQ(report["requests"].size(), 3u);
    EXPECT_EQ(report["requests"][0]["form"]["ac"], "GetUserInfo");

    // Four commands to refuse: an unknown operation, an unknown kind of fault, a count of zero,
    // and JSON that isn't an object.
    for (const json& bad :
         {json{{"op", "nope"}}, json{{"op", "fault"}, {"name", "X"}, {"kind", "nope"}},
          json{{"op", "fault"}, {"name", "X"}, {"kind", "nonJson"}, {"count", 0}}, json::array()})
        EXPECT_EQ(control(bad).first, 400) << bad;
}

}  // namespace
}  // namespace pellam::testservice

namespace pellam::testservice {
namespace {

TEST_F(TestServiceTest, TriageRequestsCarryUpToTenThousandIds) {
    std::tie(q, t) = signInOverHttps();
    json mids = json::array();
    // The "+" and "/" in each id only survive because post() percent-encodes the params; a bare
    // "+" would be decoded to a space.
    for (int i = 0; i < 10000; ++i) mids.push_back("1_" + std::to_string(i) + "_AB+c/00ff");
    mids.push_back("m2");
    // Adding m2 made 10001 ids, so dropping the first brings the list to exactly 10000 with m2 at
    // its end.
    mids.erase(mids.begin());
    // Far over the 8 KiB a form body may have by the HTTP library's default.
    auto reply = call("FlagMessage", {{"fid", "Inbox"}, {"mid", mids}, {"flag", "flagged"}});
    // Only m2 exists in the mailbox, so ids that match no message must not turn the reply into an
    // error. The printed reply is cut to 200 characters to keep a failure readable.
    EXPECT_EQ(reply["errorCode"], 0) << reply.dump().substr(0, 200);
    // As m2 is the last id, its flag shows that the list was read through to the end.
    EXPECT_TRUE(service.withMailbox(
        [](Mailbox& m) { return m.account("alex@pellam.test")->folder("Inbox")->find("m2")->flagged; }));
}

}  // namespace
}  // namespace pellam::testservice
