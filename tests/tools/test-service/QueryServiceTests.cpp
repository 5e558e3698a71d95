// The query double's content queries, as the drawer's client meets them:
// GETs of /v1/public/zql with the apps or sites query text, answered from
// the content fixture or from what a test set, faults that wait for them,
// the icons their entries point at, and the uploads going on beside them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include "QueryService.h"
#include "platform/foundation/Encoding.h"

namespace pellam::testservice {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The double matches this text exactly, down to the missing blank in "\"App\"and"; the same query
// with a blank put there is refused. The arguments go in unescaped, which lets a test break the
// query with a quote in the market.
std::string appsQuery(const std::string& storeKey, const std::string& env, const std::string& market) {
    return "env \"store://" + storeKey + "\"; set _prov_=\"" + env +
           "\" on globalnav; select * from globalnav.services where MarketID=\"" + market +
           "\" and Device=\"Mobile\" and OS=\"IOS\" and Type=\"App\"and Partner=\"zorvel\";";
}

// Differs from the apps form in OS, in Type and in the blank after "\"Web\"". Mixing the two, such
// as this form with the apps' OS, is refused.
std::string sitesQuery(const std::string& storeKey, const std::string& env, const std::string& market) {
    return "env \"store://" + storeKey + "\"; set _prov_=\"" + env +
           "\" on globalnav; select * from globalnav.services where MarketID=\"" + market +
           "\" and Device=\"Mobile\" and OS=\"BP_ALL\" and Type=\"Web\" and Partner=\"zorvel\";";
}

// Every byte but letters and digits escaped, the other way a client may go.
std::string escapeAll(const std::string& s) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, as isalnum needs and so that `c >> 4` stays within 0 to 15.
    // A colon, 0x3A, becomes "%3A", and a letter of two UTF-8 bytes becomes two escapes.
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The target as the drawer sends it: the whole URL escaped as a URL may
// hold it ("=", ";", "/", ":" and "*" stay).
std::string contentTarget(const std::string& query) {
    // The callback key is sent with nothing after it, as the double expects; a value there is
    // refused.
    return "/v1/public/zql?" + percentEscapeURL("q=" + query + "&format=json&callback=");
}

// Joins the names in reply order, so one comparison covers content, count and order. A row without
// a DisplayName shows as "?", but the json library throws on a row that is no object or whose name
// is null, so this suits plain rows alone.
std::string names(const json& services) {
    std::string out;
    for (const auto& s : services) out += (out.empty() ? "" : "|") + s.value("DisplayName", std::string("?"));
    return out;
}

std::string gzip(const std::string& text) {
    z_stream zs{};
    // The window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip
    // header and trailer instead of its own.
    EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The single deflate call below must finish the stream, so the buffer has to hold the worst
    // case from the start. It is cut to the bytes really written afterwards.
    std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string base64(const std::string& bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Takes three bytes as one 24-bit number and writes it as four 6-bit digits, with "=" for
    // digits that no input byte reaches. A lone "A", 0x41, gives 0x410000, whose first two digits
    // are 16 and 16, so the result is "QQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// An upload's form body carrying `events`.
std::string uploadBody(const json& events) {
    // The events travel under "r" in a JSON text that is gzipped, then base64 encoded, then placed
    // in the INSERT statement, which in turn becomes the form's q field.
    const std::string statement = "INSERT INTO data.track2 (trackdata) VALUES ('" +
                                  base64(gzip(json{{"bp", {{"_pnr", "1"}}}, {"r", events}}.dump())) + "')";
    std::string form = "q=";
    for (unsigned char c : statement) {
        // The base64 text may hold "+", which a form decoder reads as a blank, so it must be
        // escaped along with the rest of the punctuation. Each escape is three characters and a
        // terminator, just filling `hex`.
        if (std::isalnum(c)) {
            form += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            form += hex;
        }
    }
    return form;
}

// Needs four bytes from `at` on, which the callers check first. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended into the higher ones. The bytes 00 00 01 02 give
// 258.
std::uint32_t bigEndian(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Reads a PNG the way a decoder would: signature, chunks with their
// checksums, an RGB IHDR, and image data that inflates to exactly the rows
// the header promises. Empty when it holds together, else what failed.
std::string pngProblem(const std::string& png) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (png.rfind("\x89PNG\r\n\x1a\n", 0) != 0) return "no PNG signature";
    std::size_t at = 8;
    std::uint32_t width = 0, height = 0;
    std::string data;
    bool ended = false;
    while (!ended) {
        // A chunk takes 12 bytes besides its body: four each for length, type and checksum. This
        // check makes the length readable, and the next one makes sure that the body and checksum
        // are there before they are read.
        if (at + 12 > png.size()) return "cut short";
        const std::uint32_t length = bigEndian(png, at);
        if (at + 12 + length > png.size()) return "a chunk runs past the end";
        const std::string type = png.substr(at + 4, 4);
        const std::string body = png.substr(at + 8, length);
        // The checksum covers type and body but not the length field, so the two are taken as one
        // piece.
        const std::string typed = png.substr(at + 4, 4 + length);
        if (crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())) !=
            bigEndian(png, at + 8 + length))
            return "bad checksum on " + type;
        if (type == "IHDR") {
            // The length is tested first, since the bytes read after it exist only in a full
            // 13-byte header. Byte 8 is the bit depth and byte 9 the colour type, where 2 means
            // RGB.
            if (length != 13 || body[8] != 8 || body[9] != 2) return "not an 8-bit RGB header";
            width = bigEndian(body, 0);
            height = bigEndian(body, 4);
        } else if (type == "IDAT") {
            // The image data is one zlib stream that may be split over several chunks, so the
            // pieces are joined and inflated together after the loop.
            data += body;
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    // Also catches a file that reached IEND without any IHDR, since both sizes then are still 0.
    if (width == 0 || height == 0) return "no size";
    // A row is three bytes per pixel and one leading filter byte, so an image of 2 by 2 pixels
    // needs 2 * 7 = 14 bytes.
    std::string pixels(static_cast<std::size_t>(height) * (width * 3 + 1), '\0');
    uLongf size = static_cast<uLongf>(pixels.size());
    // Both directions are covered: data that inflates to more than the rows does not fit the
    // buffer and fails the call, while data that inflates to less leaves `size` below the buffer's
    // length.
    if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                   reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) != Z_OK ||
        size != pixels.size())
        return "the image data does not inflate to its rows";
    return "";
}

// Gives each test its own running double with the default options, and clients that reach it under
// any of its host names.
class QueryContentTest : public ::testing::Test {
  protected:
    QueryContentTest() { zql.start(); }

    // An empty host stands for the double's main one. The service must be started already, since
    // the URL takes the port it listens on.
    std::unique_ptr<httplib::Client> client(const std::string& scheme, const std::string& host = "") {
        const std::string name = host.empty() ? zql.options().host : host;
        const int port = scheme == "https" ? zql.httpsPort() : zql.httpPort();
        auto cli = std::make_unique<httplib::Client>(scheme + "://" + name + ":" + std::to_string(port));
        // The name stays in the URL, so the Host header and the certificate check still see it,
        // while the connection itself goes to the loopback address without a name lookup.
        cli->set_hostname_addr_map({{name, "127.0.0.1"}});
        cli->set_url_encode(false);  // targets go exactly as written, as the drawer's do
        cli->set_read_timeout(10, 0);
        if (scheme == "https") {
            // The certificate is verified against the double's own authority, so an https request
            // succeeds only if the certificate fits the host name asked for.
            cli->set_ca_cert_path(zql.caFile().string());
            cli->enable_server_certificate_verification(true);
        }
        return cli;
    }

    // Builds a new client per request, so a request that hangs does not hold up those made beside
    // it.
    httplib::Result get(const std::string& target, const std::string& scheme = "https") {
        return client(scheme)->Get(target.c_str());
    }

    QueryService zql;
};

TEST_F(QueryContentTest, BothQueryFormsAreAnsweredPerMarketOnEveryHostAndScheme) {
    const QueryServiceOptions& o = zql.options();
    struct Case {
        std::string scheme, host;
        ContentKind kind;
        std::string market;
        bool escapeEverything;
        std::string names;
    };
    // Between them the rows use both schemes, all four hosts, both query forms and both ways of
    // escaping, without running every combination.
    const std::vector<Case> cases = {
        {"https", o.host, ContentKind::Apps, "US", false, "Pellam Weather|Pellam Finance|Pellam Headlines"},
        {"http", o.stagingHost, ContentKind::Apps, "DE", false, "Pellam Wetter|Pellam Nachrichten"},
        {"https", o.nightlyHost, ContentKind::Apps, "AT", true, "Pellam Wetter|Pellam Börse"},
        {"https", o.customHost, ContentKind::Sites, "en-US", false,
         "Pellam Sports|Pellam Recipes|Pellam Groups"},
        {"http", o.host, ContentKind::Sites, "de-AT", true, "Pellam Sport|Pellam Rezepte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme + "://" + c.host + " " + c.market);
        // Drops the records of the case before, so that exactly one is expected below.
        zql.clearRecords();
        const std::string query = c.kind == ContentKind::Apps
                                      ? appsQuery("pellam.mobile.sidebar", "prov-7", c.market)
                                      : sitesQuery("pellam.mobile.sidebar", "prov-7", c.market);
        // In the fully escaped form only the query text is escaped; the "&" and "=" that divide
        // the keys must stay plain, or the double would see a single key.
        const std::string target = c.escapeEverything
                                       ? "/v1/public/zql?q=" + escapeAll(query) + "&format=json&callback="
                                       : contentTarget(query);
        auto res = client(c.scheme, c.host)->Get(target.c_str());
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        const json reply = json::parse(res->body);
        const json& services = reply["query"]["results"]["json"]["Services"];
        ASSERT_TRUE(services.is_array()) << res->body;
        EXPECT_EQ(names(services), c.names);
        EXPECT_EQ(reply["query"]["count"], services.size());
        for (const auto& s : services) EXPECT_EQ(s["MarketID"], c.market);

        const auto records = zql.requests();
        ASSERT_EQ(records.size(), 1u);
        const QueryRequest& r = records[0];
        EXPECT_EQ(r.scheme, c.scheme);
        EXPECT_EQ(r.method, "GET");
        // The header may carry the port after the name, so only its beginning is compared.
        EXPECT_EQ(r.headers.at("host").rfind(c.host, 0), 0u);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.storeKey, "pellam.mobile.sidebar");
        EXPECT_EQ(r.env, "prov-7");
        EXPECT_EQ(r.market, c.market);
        // The statement is recorded decoded, so it equals the query built above whichever way it
        // was escaped.
        EXPECT_EQ(r.statement, query);
        // The keys are recorded in the order sent, and callback is among them although its value
        // is empty.
        EXPECT_EQ(r.queryKeys, (std::vector<std::string>{"q", "format", "callback"}));
        EXPECT_EQ(r.decodeError, "");
        EXPECT_EQ(r.answeredStatus, 200);
    }
}

// A market the fixture names with null, and one it does not name: neither
// has a Services array, which is what sends the drawer to its fallback.
TEST_F(QueryContentTest, MarketsWithoutRowsAnswerWithoutAServicesArray) {
    auto nulled = get(contentTarget(sitesQuery("k", "e", "fr-FR")));
    ASSERT_TRUE(nulled);
    ASSERT_EQ(nulled->status, 200);
    const json a = json::parse(nulled->body);
    // For a market that is null in the fixture the path down to Services exists and ends in null.
    // The markets in the loop below have no such path: there `results` itself is null and the
    // count is 0.
    ASSERT_TRUE(a["query"]["results"]["json"].contains("Services"));
    EXPECT_TRUE(a["query"]["results"]["json"]["Services"].is_null());

    for (const auto& query :
         {appsQuery("k", "e", "JP"), sitesQuery("k", "e", "ja-JP"), appsQuery("k", "e", "")}) {
        SCOPED_TRACE(query);
        auto res = get(contentTarget(query));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        const json reply = json::parse(res->body);
        EXPECT_EQ(reply["query"]["count"], 0);
        EXPECT_TRUE(reply["query"].contains("results"));
        EXPECT_TRUE(reply["query"]["results"].is_null());
    }
    // The two kinds keep their markets apart: "US" is an apps market only.
    auto sitesUs = get(contentTarget(sitesQuery("k", "e", "US")));
    // The reply has the shape of an unnamed market, although the apps side has rows under the same
    // text.
    ASSERT_TRUE(sitesUs);
    EXPECT_TRUE(json::parse(sitesUs->body)["query"]["results"].is_null());
}

TEST_F(QueryContentTest, QueriesOfNeitherFormAreRefusedWith400AndAnsweredFromNothing) {
    const std::string apps = appsQuery("k", "e", "US");
    std::string spaced = apps;
    // The eight characters replaced are "\"App\"and", so the one change is the blank that follows
    // the closing quote.
    spaced.replace(spaced.find("\"App\"and"), 8, "\"App\" and");
    std::string sitesWithAppsOs = sitesQuery("k", "e", "en-US");
    sitesWithAppsOs.replace(sitesWithAppsOs.find("BP_ALL"), 6, "IOS");
    struct Case {
        const char* what;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"no query", "/v1/public/zql"},
        {"no q", "/v1/public/zql?format=json&callback="},
        {"another select", contentTarget("select * from globalnav.services where MarketID=\"US\";")},
        {"the apps form with a blank it does not have", contentTarget(spaced)},
        {"the sites form with the apps' OS", contentTarget(sitesWithAppsOs)},
        {"text after the last semicolon", contentTarget(apps + " drop table x;")},
        {"the final semicolon missing", contentTarget(apps.substr(0, apps.size() - 1))},
        {"a quote inside the market", contentTarget(appsQuery("k", "e", "U\"S"))},
        {"an upload's statement", contentTarget("INSERT INTO data.track2 (trackdata) VALUES ('AAAA')")},
        {"format xml", "/v1/public/zql?" + percentEscapeURL("q=" + apps + "&format=xml&callback=")},
        {"no format", "/v1/public/zql?" + percentEscapeURL("q=" + apps + "&callback=")},
        {"a callback", "/v1/public/zql?" + percentEscapeURL("q=" + apps + "&format=json&callback=cb")},
        {"q twice", "/v1/public/zql?" + percentEscapeURL("q=" + apps + "&q=" + apps + "&format=json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zql.clearRecords();
        auto res = get(c.target);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(res->body.rfind("Bad request: ", 0), 0u) << res->body;
        const auto records = zql.requests();
        ASSERT_EQ(records.size(), 1u);
        // A refused query is still recorded, with no kind and with the reason in decodeError.
        EXPECT_EQ(records[0].kind, ContentKind::None);
        EXPECT_NE(records[0].decodeError, "");
        EXPECT_EQ(records[0].answeredStatus, 400);
    }
    // The records are cleared before each case, so just the last refused query is left. It counts
    // in the total but under neither kind.
    EXPECT_EQ(zql.contentRequests(), 1u);
    EXPECT_EQ(zql.contentRequests(ContentKind::Apps), 0u);
}

TEST_F(QueryContentTest, TheTestSetsAMarketsAnswerOrItsWholeReply) {
    const std::string us = contentTarget(appsQuery("k", "e", "US"));
    // Returns the whole parsed reply, and the callers walk down to the part they need. A request
    // without an answer fails the checks and yields a null json, so the lambda still returns.
    auto servicesOf = [&](const std::string& target) {
        auto res = get(target);
        EXPECT_TRUE(res);
        EXPECT_EQ(res ? res->status : 0, 200);
        return res ? json::parse(res->body) : json();
    };

    // A Services value that is no array, and rows holding null.
    zql.setContentAnswer(ContentKind::Apps, "US", json{{"ProductName", "not a list"}});
    EXPECT_EQ(servicesOf(us)["query"]["results"]["json"]["Services"], (json{{"ProductName", "not a list"}}));
    const json withNulls = json::parse(
        R"([{"DisplayName": "Pellam Notes", "LogoURL": null, "AppID": null}, null, {"DisplayName": null}])");
    zql.setContentAnswer(ContentKind::Apps, "US", withNulls);
    // Setting an answer again replaces the one before, and the nulls inside and between the rows
    // come through untouched.
    EXPECT_EQ(servicesOf(us)["query"]["results"]["json"]["Services"], withNulls);
    // The same reply can be asked of the object directly, without a request.
    EXPECT_EQ(zql.contentReply(ContentKind::Apps, "US")["query"]["results"]["json"]["Services"], withNulls);

    // The whole reply, for a key path broken further up.
    for (const json& reply : {json{{"query", nullptr}}, json{{"query", {{"results", {{"json", nullptr}}}}}},
                              json::array({1, 2}), json(nullptr)}) {
        SCOPED_TRACE(reply.dump());
        // Replaces everything from the root down, so even a bare array or null is sent as the
        // body, and the rows set above no longer show.
        zql.setContentReply(ContentKind::Apps, "US", reply);
        EXPECT_EQ(servicesOf(us), reply);
    }

    // A market the fixture lacks, then taken away again; the other kind's
    // market of the same text and the other markets are left alone.
    const json one = json::parse(R"([{"DisplayName": "Pellam Météo", "MarketID": "fr-FR"}])");
    // Overrides the null that the fixture holds for this market.
    zql.setContentAnswer(ContentKind::Sites, "fr-FR", one);
    const std::string frFR = contentTarget(sitesQuery("k", "e", "fr-FR"));
    EXPECT_EQ(servicesOf(frFR)["query"]["results"]["json"]["Services"], one);
    zql.clearContentAnswer(ContentKind::Sites, "fr-FR");
    // Clearing does not bring the fixture's entry back. The untouched fixture answers fr-FR with a
    // Services of null, but here `results` itself is null, as for a market nobody named.
    EXPECT_TRUE(servicesOf(frFR)["query"]["results"].is_null());
    EXPECT_EQ(
        names(servicesOf(contentTarget(appsQuery("k", "e", "DE")))["query"]["results"]["json"]["Services"]),
        "Pellam Wetter|Pellam Nachrichten");

    // None is what refused queries are recorded as; no answer can be stored under it.
    EXPECT_THROW(zql.setContentAnswer(ContentKind::None, "US", json::array()), std::invalid_argument);
}

TEST_F(QueryContentTest, FaultsOnContentQueriesLeaveUploadsAloneAndTheOtherWayRound) {
    const std::string apps = contentTarget(appsQuery("k", "e", "US"));
    const std::string sites = contentTarget(sitesQuery("k", "e", "en-US"));
    // A request that got no reply at all shows as -1, so it cannot be mistaken for an HTTP status.
    auto statusOf = [&](const std::string& target) {
        auto res = get(target);
        return res ? res->status : -1;
    };
    // Each upload carries a single event named after `n`, so the delivered events tell at the end
    // which uploads were taken.
    auto upload = [&](int n) {
        auto res = client("https")->Post("/v1/public/zql",
                                         uploadBody(json::array({{{"_E", "e" + std::to_string(n)}}})),
                                         "application/x-www-form-urlencoded");
        return res ? res->status : -1;
    };

    // An upload fault waits for an upload; a content fault for a GET.
    zql.injectFault(QueryFault::httpStatus(503));
    // The 2 makes this fault last for two content queries of either kind, so it meets the first
    // apps query and the first sites query.
    zql.injectFault(QueryFault::httpStatus(500, 2).onContent());
    EXPECT_EQ(statusOf(apps), 500);
    // This upload comes between the two faulted queries, takes the 503 that was waiting for it and
    // uses up none of the content fault.
    EXPECT_EQ(upload(1), 503);
    EXPECT_EQ(statusOf(sites), 500);
    // Both faults are spent by now, so queries and uploads pass again.
    EXPECT_EQ(statusOf(apps), 200);
    EXPECT_EQ(upload(2), 200);

    // A fault for one kind lets the other through, and a content fault an upload.
    zql.injectFault(QueryFault::nonJson().onContent(ContentKind::Sites));
    // Neither this query nor the upload after it uses up the fault, which is still there for the
    // sites query that follows.
    EXPECT_EQ(statusOf(apps), 200);
    EXPECT_EQ(upload(3), 200);
    auto html = get(sites);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 200);
    // With exceptions turned off, parse marks text that is not JSON as discarded. The status is
    // 200, so the body alone gives the fault away.
    EXPECT_TRUE(json::parse(html->body, nullptr, false).is_discarded()) << html->body;

    // A hung sites query holds only itself.
    zql.injectFault(QueryFault::hang().onContent(ContentKind::Sites));
    // Runs on its own thread, because the call does not return before the hung request is
    // released.
    auto hung = std::async(std::launch::async, [&] { return statusOf(sites); });
    ASSERT_TRUE(zql.waitForRequests(zql.requests().size() + 1, 10s));
    EXPECT_EQ(statusOf(apps), 200);
    EXPECT_EQ(upload(4), 200);
    // A wait of zero just asks for the state: the sites query is still open although an apps query
    // and an upload have been answered meanwhile.
    EXPECT_EQ(hung.wait_for(0s), std::future_status::timeout);
    zql.releaseHung();
    // Once released, the held query gets its normal answer rather than an error.
    EXPECT_EQ(hung.get(), 200);

    // The uploads answered 200 are delivered; the content queries answered
    // 200 beside them add nothing.
    std::vector<std::string> delivered;
    for (const auto& e : zql.deliveredEvents()) delivered.push_back(e["_E"]);
    // "e1" is absent because its upload was answered 503.
    EXPECT_EQ(delivered, (std::vector<std::string>{"e2", "e3", "e4"}));
    // Faulted queries count as well: the apps query was sent four times, one of them answered 500,
    // and the sites query three times, answered 500, broken and late. The four uploads are in none
    // of these counts.
    EXPECT_EQ(zql.contentRequests(ContentKind::Apps), 4u);
    EXPECT_EQ(zql.contentRequests(ContentKind::Sites), 3u);
    EXPECT_EQ(zql.contentRequests(), 7u);
}

TEST_F(QueryContentTest, IconsAreServedOverBothSchemesAndCounted) {
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        auto small = client(scheme)->Get(kIconPath);
        ASSERT_TRUE(small) << httplib::to_string(small.error());
        EXPECT_EQ(small->status, 200);
        EXPECT_EQ(small->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(pngProblem(small->body), "");
        EXPECT_LT(small->body.size(), 64u * 1024);

        // Asked of the staging host, yet counted below with the same path as any other host would
        // be.
        auto huge = client(scheme, zql.options().stagingHost)->Get(kHugeIconPath);
        ASSERT_TRUE(huge) << httplib::to_string(huge.error());
        EXPECT_EQ(huge->status, 200);
        EXPECT_GT(huge->body.size(), kHugeIconMinBytes);
        EXPECT_GT(huge->body.size(), 2u * 1024 * 1024);
        // The full size is announced up front, so a client can know how large the icon is before
        // reading it.
        EXPECT_EQ(huge->get_header_value("Content-Length"), std::to_string(huge->body.size()));
        EXPECT_EQ(pngProblem(huge->body), "");

        auto junk = client(scheme)->Get(kNotAnImagePath);
        ASSERT_TRUE(junk);
        EXPECT_EQ(junk->status, 200);
        EXPECT_EQ(junk->get_header_value("Content-Type"), "image/png");
        // The type claims a PNG but the bytes are none, so a client finds out only by decoding.
        EXPECT_NE(pngProblem(junk->body), "");

        auto missing = client(scheme)->Get("/icons/missing.png");
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
    }
    // Two each, one per scheme.
    EXPECT_EQ(zql.iconRequests(kIconPath), 2u);
    EXPECT_EQ(zql.iconRequests(kHugeIconPath), 2u);
    EXPECT_EQ(zql.iconRequests(kNotAnImagePath), 2u);
    // Icon requests are counted apart and leave the content count at 0.
    EXPECT_EQ(zql.contentRequests(), 0u);
    EXPECT_TRUE(zql.deliveredEvents().empty());
}

// Every entry of the fixture, children included, carries a LogoURL the
// double serves, on its production host, and the market it is listed under.
TEST_F(QueryContentTest, TheFixturesLogosPointAtTheServedIcons) {
    const std::set<std::string> served = {"https://" + zql.options().host + kIconPath,
                                          "https://" + zql.options().host + kHugeIconPath,
                                          "https://" + zql.options().host + kNotAnImagePath};
    std::set<std::string> used;
    std::size_t entries = 0;
    // A std::function and not a plain lambda, because the body calls itself for child entries and
    // needs a name it can capture.
    std::function<void(const json&, const std::string&)> check = [&](const json& services,
                                                                     const std::string& market) {
        for (const auto& s : services) {
            ++entries;
            EXPECT_TRUE(served.count(s.value("LogoURL", ""))) << s.dump();
            EXPECT_EQ(s.value("MarketID", ""), market) << s.dump();
            used.insert(s.value("LogoURL", ""));
            // Children are held to the market of the list they sit in, at whatever depth.
            if (s.contains("products")) check(s["products"], market);
        }
    };
    for (const auto& [kind, market] :
         {std::pair{ContentKind::Apps, "US"}, std::pair{ContentKind::Apps, "DE"},
          std::pair{ContentKind::Apps, "AT"}, std::pair{ContentKind::Sites, "en-US"},
          std::pair{ContentKind::Sites, "de-AT"}}) {
        SCOPED_TRACE(market);
        // Read straight from the object, so this test adds no request.
        const json services = zql.contentReply(kind, market)["query"]["results"]["json"]["Services"];
        ASSERT_TRUE(services.is_array());
        check(services, market);
    }
    // An empty fixture would pass the loop without a single check, so at least one entry is
    // demanded.
    EXPECT_GT(entries, 0u);
    // Equality works both ways: no entry points elsewhere, and each of the three images is used by
    // at least one entry.
    EXPECT_EQ(used, served);
}

TEST(QueryContentFixture, ABrokenFixtureIsRefusedAndNoneLeavesEveryMarketEmpty) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto folder = std::filesystem::temp_directory_path() / ("pellam-kvb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // In turn: text that is not JSON, a root that is no object, a kind holding a list instead of
    // an object, and a kind that is not known.
    for (const std::string text : {"{", "[]", R"({"apps": []})", R"({"games": {}})"}) {
        SCOPED_TRACE(text);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the service reads the file.
        std::ofstream(folder / "bad.json") << text;
        QueryServiceOptions o;
        o.contentFixture = folder / "bad.json";
        // The refusal comes from the constructor, without any call to start.
        EXPECT_THROW(QueryService{o}, std::runtime_error);
    }
    QueryServiceOptions missing;
    // A path that is set but leads to no file is refused too, unlike the empty path below.
    missing.contentFixture = folder / "missing.json";
    EXPECT_THROW(QueryService{missing}, std::runtime_error);

    QueryServiceOptions none;
    // An empty path means no fixture at all, which is allowed and leaves the markets unnamed.
    none.contentFixture.clear();
    QueryService empty(none);
    // Works on a service that was not started, as the reply is made without the network.
    EXPECT_TRUE(empty.contentReply(ContentKind::Apps, "US")["query"]["results"].is_null());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pellam::testservice
