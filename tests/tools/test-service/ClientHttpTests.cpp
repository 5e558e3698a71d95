// The double as the client's own HTTP layer sees it: host names without a
// port reach it through connect-to entries, its certificate is verified
// against the CA file, its Set-Cookie replies land in the client's cookie
// store and serve the requests that take their cookies from there.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "TestService.h"
#include "Text.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Multipart.h"

namespace pellam::testservice {
namespace {

using nlohmann::json;

// Gives the body as a string, so that the checks below can compare and cut it with string
// functions.
std::string text(const net::HttpResponse& r) {
    return r.bodyText();
}

// Starts a service of its own for each test, with a cookie store and a client wired to it.
// signIn() fills q and t, post() and call() send them as an explicit Cookie header, and get()
// sends no Cookie header unless given one, which leaves its requests to the store.
class ClientHttpTest : public ::testing::Test {
  protected:
    // The password holds a blank and a colon on purpose: sign-in has to carry both through form
    // encoding. No file content is given for p.png, and the tests expect the bytes of tinyPng()
    // for it.
    static Options options() {
        Options o;
        o.fixtureJson = json::parse(R"({"accounts": [{"email": "alex@pellam.test", "password": "a b:c",
          "messages": [{"folder": "Inbox", "mid": "m1", "subject": "one", "received": 300,
                        "from": {"email": "sam@pellam.test", "name": "Sam"}, "to": [{"email": "alex@pellam.test"}],
                        "attachments": [{"name": "p.png", "type": "image", "subtype": "png"}]}]}]})");
        return o;
    }

    // The service is started before its configuration is read, and the client is built last,
    // because its options are copied from that configuration.
    ClientHttpTest() : service(options()) {
        service.start();
        const ClientConfiguration& c = service.clientConfiguration();
        net::HttpClientOptions o;
        o.extraCAFile = c.caFile.string();
        o.resolve = c.resolve;
        o.connectTo = c.connectTo;
        // The client is handed a pointer to the store, not a copy, which is why the tests can look
        // into cookies after a request.
        o.cookieStorage = &cookies;
        http = std::make_unique<net::HttpClient>(o);
    }

    // A transport failure is recorded without stopping the test, and an empty response comes back.
    // The caller's own checks on status or body then fail as well.
    net::HttpResponse get(const std::string& url, net::HttpHeaders headers = {}) {
        net::HttpRequest r;
        r.url = url;
        r.headers = std::move(headers);
        auto res = http->send(r);
        EXPECT_TRUE(res.ok()) << url << ": " << (res.ok() ? "" : res.error().description);
        return res.ok() ? res.value() : net::HttpResponse{};
    }

    // Both sign-in requests, read the way the session reads them.
    void signIn() {
        // The password goes out in form encoding: "a b:c" is written a+b%3Ac, and %40 stands for
        // the @ of the login.
        const auto token =
            get("https://login.pellam.test/config/pwtoken_get?src=ziosemail&login=alex%40pellam.test"
                "&passwd=a+b%3Ac&.rand=1700000000");
        std::string tokenValue;
        const std::string body = text(token);
        // Walks the reply line by line. With "0\r\nziosemail=abc\r\n" the first line ends at 1 and
        // the next starts at 3; the prefix is 10 characters long, so substr(10) leaves "abc". A
        // last line without a line end runs to the end of the body, and pos then passes the size
        // and ends the loop.
        for (std::size_t pos = 0; pos < body.size();) {
            auto end = body.find("\r\n", pos);
            if (end == std::string::npos) end = body.size();
            const std::string line = body.substr(pos, end - pos);
            if (line.rfind("ziosemail=", 0) == 0) tokenValue = line.substr(10);
            pos = end + 2;
        }
        // A failed ASSERT returns from signIn() alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop there too.
        ASSERT_EQ(body.substr(0, body.find("\r\n")), "0");
        ASSERT_FALSE(tokenValue.empty());

        const auto reply =
            get("https://login.pellam.test/config/pwtoken_login?src=ziosemail&token=" + tokenValue +
                "&.rand=1700000000");
        // Body, then the folded Set-Cookie value with blanks made line feeds.
        std::string all = text(reply);
        std::string setCookie = reply.header("Set-Cookie").value_or("");
        // Each blank becomes a line break so that a cookie in the middle of a folded value starts
        // a line: "Q=a; Path=/, T=b" gives the lines "Q=a;", "Path=/,", and "T=b".
        std::replace(setCookie.begin(), setCookie.end(), ' ', '\n');
        all += setCookie;
        std::map<std::string, std::string> values;
        // If there is no line feed, find gives npos, pos wraps to 0, and pos - 1 wraps back to
        // npos, so the whole text is compared with "0".
        std::size_t pos = all.find('\n') + 1;
        ASSERT_EQ(all.substr(0, pos - 1), "0");
        while (pos < all.size()) {
            auto end = all.find('\n', pos);
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(pos, end - pos);
            // A name counts only at the start of a line. The Set-Cookie text stands after the
            // body, so a Q or T found there replaces the one read from the body.
            for (const char* name : {"crumb", "Q", "T", "B", "F", "PH", "AO", "SSL"}) {
                const std::string prefix = std::string(name) + "=";
                if (line.rfind(prefix, 0) != 0) continue;
                const std::string rest = line.substr(line.find('=') + 1);
                // The crumb keeps its whole line, while the other values stop at the first
                // semicolon: "Q=abc;" gives "abc". Without a semicolon the rest is kept whole.
                values[name] = std::string(name) == "crumb" ? rest : rest.substr(0, rest.find(';'));
            }
            pos = end + 1;
        }
        q = values["Q"];
        t = values["T"];
        // The lambda returns the session by value, so what is compared below is a copy taken
        // inside withService.
        const auto expected = service.withService([](MailService& s) { return s.sessions().back(); });
        EXPECT_EQ(q, expected.q);
        EXPECT_EQ(t, expected.t);
        EXPECT_EQ(values["crumb"], expected.crumb);
        // operator[] makes an empty entry for a name that was never seen, so a missing cookie
        // fails here just as an empty one does.
        for (const char* name : {"B", "F", "PH", "AO", "SSL"}) EXPECT_FALSE(values[name].empty()) << name;
    }

    // Returns the raw result instead of checking it, because some tests expect the transport to
    // fail. The params are percent-encoded since JSON text may hold characters such as & that
    // would split the form body.
    Result<net::HttpResponse> post(const std::string& action, const json& params) {
        net::HttpRequest r;
        r.method = "POST";
        r.url = "https://mail.pellam.test/hg/controller/controller.php?";
        const std::string body = "appid=iosMobile&ac=" + action + "&params=" + percentEncode(params.dump());
        r.body.assign(body.begin(), body.end());
        r.setHeader("Cookie", "Q=" + q + ";T=" + t);
        r.setHeader("Content-Type", "application/x-www-form-urlencoded");
        return http->send(r);
    }

    // For actions expected to get an HTTP reply. A transport failure gives JSON null, and a body
    // that is not JSON gives a discarded value instead of an exception.
    json call(const std::string& action, const json& params) {
        auto res = post(action, params);
        EXPECT_TRUE(res.ok()) << action;
        if (!res.ok()) return nullptr;
        EXPECT_EQ(res->status, 200);
        return json::parse(res->bodyText(), nullptr, false);
    }

    // The order matters: members are destroyed in reverse, so the client goes first, then the
    // store it points to, then the service it talks to.
    TestService service;
    net::CookieStorage cookies;
    std::unique_ptr<net::HttpClient> http;
    // Empty until signIn() has run; post() sends whatever they hold.
    std::string q, t;
};

TEST_F(ClientHttpTest, SignInCheckMailAndFilesThroughTheClientStack) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // The sign-in reply left Q and T in the client's store for the parent domain.
    const std::string jar = cookies.cookieHeaderForURL("https://mail.pellam.test/zp/download");
    EXPECT_NE(jar.find("Q=" + q), std::string::npos);
    EXPECT_NE(jar.find("T=" + t), std::string::npos);

    const json check =
        call("CheckMail",
             {{"fid", "Inbox"},
              {"flagBits",
               {{"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}}},
              {"addSnippet", true},
              {"fetchMsgBody", true},
              {"startMid", 0},
              {"numMid", 11},
              {"startInfo", 0},
              {"numInfo", 10},
              {"fetchAllSnippets", 1},
              {"state", json::object()}});
    ASSERT_EQ(check["errorCode"], 0) << check;
    // The state sent is empty, so every folder counts as new. The fixture declares none of its
    // own, and the five are those an account starts with.
    EXPECT_EQ(check["data"]["folderList"]["new"].size(), 5u);
    const json& minfos = check["data"]["msgList"]["minfos"];
    ASSERT_EQ(minfos["minfo"]["new"].size(), 1u);
    const json& row = minfos["minfo"]["new"][0];
    // A row is a plain array; meta says at which index a column stands, here that of the full
    // message.
    const json& container = row[minfos["meta"]["message"].get<std::size_t>()];
    const json& attachment = container["attach"][0];

    // Download by the link, thumbnail by its http link asked over https, both
    // with the cookies from the store.
    const auto file = get("https://mail.pellam.test" + attachment["origLink"].get<std::string>());
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.mimeType.value_or(""), "image/png");
    EXPECT_EQ(text(file), tinyPng());
    std::string thumb = attachment["thumbLink"];
    thumb = "https://" + thumb.substr(7) + "&h=4096&w=1000";
    const auto image = get(thumb);
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(text(image), tinyPng());

    // The profile image: no application id, cookies from the store.
    const auto profile =
        get("https://mail.pellam.test/hg/controller/"
            "controller.php?ac=GetProfileImage&params=%7B%22size%22:%22128x128%22%7D");
    EXPECT_EQ(profile.status, 200);
    EXPECT_EQ(text(profile), tinyPng());

    // An upload in the client's multipart form answers an id.
    net::HttpRequest upload;
    upload.method = "POST";
    upload.url = "https://mail.pellam.test/zp/upload";
    const auto body =
        net::makeMultipartBody({{"file", std::string("notes.txt"), "text/plain", Bytes{'h', 'i'}}});
    upload.body = body.bytes;
    // The content type must come from the same call as the bytes, because it names the boundary
    // that separates the parts.
    upload.setHeader("Content-Type", body.contentType);
    upload.setHeader("Cookie", "Q=" + q + ";T=" + t);
    auto up = http->send(upload);
    ASSERT_TRUE(up.ok());
    const std::string reply = up->bodyText();
    const auto open = reply.find("<id>");
    ASSERT_NE(open, std::string::npos) << reply;
    // Skips the four characters of "<id>". In "<id>7</id>" the closing tag is at 5, so the length
    // is 5 - 0 - 4 = 1.
    const std::string id = reply.substr(open + 4, reply.find("</id>", open) - open - 4);
    EXPECT_EQ(
        service.withMailbox([&](Mailbox& m) { return m.account("alex@pellam.test")->uploads.at(id).data; }),
        "hi");
}

TEST_F(ClientHttpTest, FaultsAsTheClientSeesThem) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // status and json describe a reply that arrived; for a transport error they are not looked at.
    struct Case {
        const char* what;
        Fault fault;
        bool transportError;
        long status;
        bool json;
    };
    const Case cases[] = {
        {"error code", Fault::errorCode(2), false, 200, true},
        {"HTTP status", Fault::httpStatus(503), false, 503, false},
        {"non-JSON body", Fault::nonJson(), false, 200, false},
        {"dropped connection", Fault::dropConnection(), true, 0, false},
        {"truncated body", Fault::truncatedBody(), true, 0, false},
    };
    for (const auto& c : cases) {
        service.injectFault("GetUserInfo", c.fault);
        // Taken anew for each case, since the count keeps growing. A dropped or cut reply must
        // still raise it by exactly one.
        const std::size_t before = service.requestCount("GetUserInfo");
        auto res = post("GetUserInfo", json::object());
        EXPECT_EQ(!res.ok(), c.transportError) << c.what;
        // Not sent again behind the client's back.
        EXPECT_EQ(service.requestCount("GetUserInfo"), before + 1) << c.what;
        if (!res.ok()) continue;
        EXPECT_EQ(res->status, c.status) << c.what;
        EXPECT_EQ(!json::parse(res->bodyText(), nullptr, false).is_discarded(), c.json) << c.what;
    }
    // Rejected cookies are a 200 JSON reply with errorCode 401.
    service.expireCookies();
    EXPECT_EQ(call("GetUserInfo", json::object())["errorCode"], 401);
}

// The client and the cookies are the ones made before the gap, with no second sign-in. errorCode 0
// afterwards therefore shows that both the session and the address the client was given still
// work.
TEST_F(ClientHttpTest, RefusedConnectionsReachNothingAndTheServiceComesBackAsItWas) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    service.refuseConnections();
    // Read after the service began refusing, so that sign-in traffic cannot blur the comparison.
    const std::size_t before = service.requestCount("GetUserInfo");
    EXPECT_FALSE(post("GetUserInfo", json::object()).ok());
    EXPECT_EQ(service.requestCount("GetUserInfo"), before) << "a refused connection reached the service";
    service.refuseConnections();  // already refusing: nothing changes
    service.acceptConnections();
    // The session made before the gap still holds.
    EXPECT_EQ(call("GetUserInfo", json::object())["errorCode"], 0);
    service.acceptConnections();  // already accepting: nothing changes
    EXPECT_EQ(call("GetUserInfo", json::object())["errorCode"], 0);
}

}  // namespace
}  // namespace pellam::testservice
