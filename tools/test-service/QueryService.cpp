/*
 * Runs a local HTTP and HTTPS double of a query service that takes gzip-compressed event uploads
 * by POST and answers content queries and icon requests by GET. The httplib handlers set up in
 * start() pass each request to serve() or serveIcon(), which record it, choose the answer and
 * leave the sending to httplib. Tests steer the answers with injected faults and per-market
 * content, and read the records back or wait on them. Records, faults, content and counters are
 * shared between server threads and tests under mutex_, and changed_ wakes the waiters when they
 * change.
 */
#include "QueryService.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>

#include <httplib.h>

#include "ServerStart.h"
#include "Text.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

constexpr const char* kEndpoint = "/v1/public/zql";
// Limits what a small upload can expand to in memory; gunzip() gives up once its output passes 64
// MiB.
constexpr std::size_t kMaxInflatedBytes = 64 * 1024 * 1024;

// What the service answers an accepted insert with; the client reads only
// query.results.result.
constexpr const char* kAcceptedReply =
    R"({"query":{"count":1,"lang":"en-US","results":{"result":"ok"},"diagnostics":{"service-time":"1"}}})";

std::string gunzip(const std::string& compressed) {
    z_stream zs{};
    // 31 is the largest window, 15, plus 16, which makes zlib accept a gzip header and trailer
    // only, not a bare zlib stream.
    if (inflateInit2(&zs, 31) != Z_OK) throw std::runtime_error("inflate set-up");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char chunk[16384];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        result = inflate(&zs, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            inflateEnd(&zs);
            throw std::runtime_error("not a gzip stream");
        }
        // Just the part of the chunk that inflate filled: what it left in avail_out is stale.
        out.append(chunk, sizeof chunk - zs.avail_out);
        if (out.size() > kMaxInflatedBytes) {
            inflateEnd(&zs);
            throw std::runtime_error("inflates beyond reason");
        }
        // Input used up with room left in the chunk means inflate wants more bytes than there are.
        // With a full chunk, output may still be pending, so the loop goes round again instead.
        if (result == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            throw std::runtime_error("a gzip stream cut short");
        }
    }
    inflateEnd(&zs);
    return out;
}

// Compiled before any server thread runs: compiling a pattern fills the
// locale's shared character cache, which a first compile on a server thread
// would do while another thread's compile reads it.
const std::regex kInsertStatement(R"(^INSERT INTO (\S+) \(trackdata\) VALUES \('([A-Za-z0-9+/=]+)'\)$)");

// The drawer's two query texts; "%@" stands for the store key, the
// provider and the market, in that order. The missing blank before the
// apps query's "and Partner" is how the drawer sends it.
constexpr std::string_view kAppsQuery =
    R"(env "store://%@"; set _prov_="%@" on globalnav; select * from globalnav.services where MarketID="%@" and Device="Mobile" and OS="IOS" and Type="App"and Partner="zorvel";)";
// matchQuery() compares the fixed text byte for byte, so this form keeps its blank before "and
// Partner" and the apps form keeps lacking one; tidying either makes its queries fail to match.
constexpr std::string_view kSitesQuery =
    R"(env "store://%@"; set _prov_="%@" on globalnav; select * from globalnav.services where MarketID="%@" and Device="Mobile" and OS="BP_ALL" and Type="Web" and Partner="zorvel";)";

// The three values of `text` when it is `form` with its "%@" filled in.
// Every placeholder stands inside double quotes, so a value ends at the
// next quote and cannot hold one.
std::optional<std::array<std::string, 3>> matchQuery(std::string_view text, std::string_view form) {
    std::array<std::string, 3> values;
    std::size_t filled = 0;
    while (true) {
        const auto mark = form.find("%@");
        const auto literal = form.substr(0, mark);
        if (!text.starts_with(literal)) return std::nullopt;
        text.remove_prefix(literal.size());
        if (mark == std::string_view::npos) break;
        form.remove_prefix(mark + 2);
        const auto quote = text.find('"');
        if (quote == std::string_view::npos || filled == values.size()) return std::nullopt;
        values[filled++] = std::string(text.substr(0, quote));
        text.remove_prefix(quote);
    }
    // Text after the tail, or a form with fewer than three placeholders, is no match.
    if (!text.empty() || filled != values.size()) return std::nullopt;
    return values;
}

// The service's wrapping of a selection: the rows under results.json, or
// "results": null when the selection is empty.
json queryReply(const json& services, bool found) {
    json query = {{"count", 0}, {"lang", "en-US"}, {"results", nullptr}};
    if (found) {
        // A fixture may give one service as a bare object instead of an array; that counts as 1.
        query["count"] = services.is_array() ? services.size() : 1;
        query["results"] = {{"json", {{"Services", services}}}};
    }
    return {{"query", query}};
}

// PNG stores its integers with the highest byte first: 16 becomes 00 00 00 10.
void putBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// The length covers the data alone, while the CRC covers the type and the data, hence the joined
// string. An empty chunk such as IEND still carries its type and CRC.
void pngChunk(std::string& png, const char* type, const std::string& data) {
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    putBigEndian(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                       static_cast<uInt>(typed.size()))));
}

// An RGB PNG of `side` by `side` pixels of a diagonal gradient, its image
// data deflated at `level` (0 keeps it as large as the pixels).
std::string makePng(std::uint32_t side, int level) {
    std::string raw;
    // Each row is one filter byte plus three bytes a pixel: side 16 takes 16 * 49 = 784 bytes,
    // side 1024 takes 3,146,752.
    raw.reserve(static_cast<std::size_t>(side) * (side * 3 + 1));
    for (std::uint32_t y = 0; y < side; ++y) {
        raw += '\0';  // filter: none
        for (std::uint32_t x = 0; x < side; ++x) {
            raw += static_cast<char>((x * 255) / side);
            raw += static_cast<char>((y * 255) / side);
            // x + y reaches 2 * side - 2, so the factor is 127 rather than 255 to stay within a
            // byte: for side 16 the corner gives 30 * 127 / 16 = 238.
            raw += static_cast<char>(((x + y) * 127) / side);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("cannot deflate the icon");
    // compressBound() gave only an upper limit; compress2() has put the real length in packedSize,
    // and the spare zeros must not get into the IDAT chunk.
    packed.resize(packedSize);

    std::string header;
    putBigEndian(header, side);
    putBigEndian(header, side);
    // The braces build the string from five separate characters, so the zeros are kept; a string
    // literal would end at the first one.
    header += std::string{8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", "");
    return png;
}

// The content fixture's answers: {"apps": {market: Services}, "sites": {...}}.
std::map<std::pair<ContentKind, std::string>, json> loadContent(const std::filesystem::path& file) {
    std::map<std::pair<ContentKind, std::string>, json> content;
    // Without a fixture there is no content, and each content query gets the empty selection until
    // a test sets an answer.
    if (file.empty()) return content;
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the content fixture " + file.string());
    const json document = json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw std::runtime_error("the content fixture " + file.string() + " is not a JSON object");
    for (const auto& [key, value] : document.items()) {
        ContentKind kind = ContentKind::None;
        if (key == "apps") kind = ContentKind::Apps;
        if (key == "sites") kind = ContentKind::Sites;
        if (kind == ContentKind::None || !value.is_object())
            throw std::runtime_error("the content fixture " + file.string() + " has \"" + key +
                                     "\"; it takes \"apps\" and \"sites\", each an object by market");
        // Stored in the shape setContentAnswer() uses, so that replyFor() wraps it in the
        // service's envelope.
        for (const auto& [market, services] : value.items())
            content[{kind, market}] = json{{"services", services}};
    }
    return content;
}

}  // namespace

// Peels an upload layer by layer: form field, INSERT statement, Base64, gzip, JSON. The first
// layer that fails puts its reason in decodeError and ends the work, leaving what was found so
// far, such as statement and table, in the record. serve() answers 400 when decodeError is set,
// unless an injected fault decides the answer.
void decodeQueryUpload(QueryRequest& request) {
    const auto form = parseForm(request.body);
    auto q = form.find("q");
    if (q == form.end()) {
        request.decodeError = "no q field";
        return;
    }
    request.statement = q->second;
    std::smatch match;
    if (!std::regex_match(request.statement, match, kInsertStatement)) {
        request.decodeError = "not an INSERT of trackdata with a Base64 value";
        return;
    }
    request.table = match[1];
    std::string compressed;
    try {
        compressed = base64Decode(match[2].str());
    } catch (const std::exception& e) {
        request.decodeError = std::string("Base64: ") + e.what();
        return;
    }
    // Checked apart from gunzip() so that data which was never compressed gets its own message.
    // The casts matter where char is signed: 0x8b would be -117 there and never equal 139.
    if (compressed.size() < 2 || static_cast<unsigned char>(compressed[0]) != 0x1f ||
        static_cast<unsigned char>(compressed[1]) != 0x8b) {
        request.decodeError = "no gzip signature";
        return;
    }
    std::string text;
    try {
        text = gunzip(compressed);
    } catch (const std::exception& e) {
        request.decodeError = std::string("gzip: ") + e.what();
        return;
    }
    // Parsed without exceptions: bad JSON comes back as a discarded value, which the next test
    // catches. deliveredEvents() relies on this test when it walks payload["r"] as an array.
    json payload = json::parse(text, nullptr, false);
    if (payload.is_discarded() || !payload.is_object() || !payload.contains("bp") || !payload.contains("r") ||
        !payload["bp"].is_object() || !payload["r"].is_array()) {
        request.decodeError = "the payload is not {\"bp\": object, \"r\": array}";
        return;
    }
    request.payload = std::move(payload);
}

// Accepts a query only when it has exactly one q, format=json, no callback with a value, and a
// text that matches one of the two known forms. kind stays None on failure, so faults meant for
// one kind of query pass such a request by.
void parseContentQuery(QueryRequest& request) {
    request.kind = ContentKind::None;
    const auto q = request.query.find("q");
    if (q == request.query.end()) {
        request.decodeError = "no q in the query";
        return;
    }
    // queryKeys holds each occurrence of a key, so a repeated q shows here whatever the lookup
    // above returned.
    if (std::count(request.queryKeys.begin(), request.queryKeys.end(), "q") > 1) {
        request.decodeError = "q given more than once";
        return;
    }
    if (const auto format = request.query.find("format");
        format == request.query.end() || format->second != "json") {
        request.decodeError = "format is not json";
        return;
    }
    if (const auto callback = request.query.find("callback");
        callback != request.query.end() && !callback->second.empty()) {
        request.decodeError = "a callback asks for a script, not JSON";
        return;
    }
    request.statement = q->second;
    for (const auto& [kind, form] :
         {std::pair{ContentKind::Apps, kAppsQuery}, std::pair{ContentKind::Sites, kSitesQuery}}) {
        if (auto values = matchQuery(request.statement, form)) {
            request.kind = kind;
            request.storeKey = (*values)[0];
            request.env = (*values)[1];
            request.market = (*values)[2];
            return;
        }
    }
    request.decodeError = "q is neither the apps nor the sites query";
}

// Reads the fixture at once, so a missing or malformed one throws here and not in start().
QueryService::QueryService(QueryServiceOptions options)
    : options_(std::move(options)), content_(loadContent(options_.contentFixture)) {}

// The servers stop before the folder goes. Removal reports through an error code because a
// destructor must not throw.
QueryService::~QueryService() {
    stop();
    if (!ownFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ownFolder_, ec);
    }
}

void QueryService::start() {
    // stop() leaves http_ set, so a stopped service cannot be started again either; a test makes a
    // new one.
    if (http_) throw std::logic_error("the query service is started once");
    // A client that hangs up in the middle of an answer would otherwise end the whole process with
    // SIGPIPE at the next write. The setting holds for the process, not just this service.
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder =
        certificateFolder(options_.certificateFolder, "pellam-query-service", ownFolder_);
    certificates_ = makeCertificates(folder, {options_.host, options_.stagingHost, options_.nightlyHost,
                                              options_.customHost, "127.0.0.1"});

    http_ = std::make_unique<httplib::Server>();
    https_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!https_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    // Made before the servers listen, since serveIcon() reads both icons without the lock. The
    // small one is compressed at level 9; level 0 keeps the large one above 3 MB.
    smallIcon_ = makePng(16, 9);
    hugeIcon_ = makePng(1024, 0);
    auto route = [this](const std::string& scheme) {
        return [this, scheme](const httplib::Request& req, httplib::Response& res) {
            std::map<std::string, std::string> headers;
            for (const auto& [name, value] : req.headers) headers[lowercase(name)] = value;
            Answer answer = serve(scheme, req.method, req.path, req.target, headers, req.body);
            res.status = answer.status;
            if (!answer.location.empty()) res.set_header("Location", answer.location);
            // A zero interval sends the whole reply at once; only answers with `every` set go
            // through the paced provider below.
            if (answer.every.count() == 0) {
                res.set_content(answer.reply, answer.type);
                return;
            }
            // One byte each `every`: of the reply, then (endless) blanks.
            res.set_chunked_content_provider(answer.type, [this, answer, sent = std::size_t{0}](
                                                              std::size_t, httplib::DataSink& sink) mutable {
                {
                    std::unique_lock lock(mutex_);
                    // Sleeps out the interval unless stop() ends it early. Other notifications on
                    // changed_ only recheck stopping_ and do not lengthen the wait. Returning
                    // false breaks off the answer, so an endless one cannot keep stop() from
                    // joining.
                    if (changed_.wait_for(lock, answer.every, [this] { return stopping_; })) return false;
                }
                // The lock is released by now, so a client that reads slowly holds up only its own
                // answer. `sent` lives in the lambda and carries over from call to call, which is
                // why the lambda is mutable.
                if (sent < answer.reply.size()) return sink.write(&answer.reply[sent++], 1);
                if (answer.endless) return sink.write(" ", 1);
                sink.done();
                return true;
            });
        };
    };
    for (auto* server :
         {static_cast<httplib::Server*>(http_.get()), static_cast<httplib::Server*>(https_.get())}) {
        // One request a connection, so an idle client does not tie up a worker thread of the
        // server.
        server->set_keep_alive_max_count(1);
        server->set_read_timeout(std::chrono::seconds(20));
    }
    auto iconRoute = [this](const std::string& scheme) {
        return [this, scheme](const httplib::Request& req, httplib::Response& res) {
            int status = 200;
            std::string reply, type;
            std::map<std::string, std::string> headers;
            for (const auto& [name, value] : req.headers) headers[lowercase(name)] = value;
            serveIcon(scheme, req.path, req.target, headers, status, reply, type);
            res.status = status;
            res.set_content(reply, type);
        };
    };
    http_->Post(kEndpoint, route("http"));
    https_->Post(kEndpoint, route("https"));
    http_->Get(kEndpoint, route("http"));
    https_->Get(kEndpoint, route("https"));
    // The pattern takes any single name under /icons/, so a request for an unknown icon is
    // recorded and gets a 404 from serveIcon().
    http_->Get("/icons/[^/]+", iconRoute("http"));
    https_->Get("/icons/[^/]+", iconRoute("https"));
    // Binding comes before the threads so that the ports are known and a failure throws here, in
    // the caller's thread. The system picks free ports, which lets several services run side by
    // side.
    httpPort_ = http_->bind_to_any_port("127.0.0.1");
    httpsPort_ = https_->bind_to_any_port("127.0.0.1");
    if (httpPort_ <= 0 || httpsPort_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    httpsThread_ = std::thread([this] { https_->listen_after_bind(); });
    waitUntilRunning(*http_, "the query service");
    waitUntilRunning(*https_, "the query service");
}

// Order matters: waking the handlers held by a Hang fault or a paced answer comes first, because
// joining would otherwise wait for them. stopping_ is set under the lock so that a handler about
// to sleep cannot miss it. A second call finds no joinable thread, as when the destructor follows
// an explicit stop().
void QueryService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (http_) http_->stop();
    if (https_) https_->stop();
    if (httpThread_.joinable()) httpThread_.join();
    if (httpsThread_.joinable()) httpsThread_.join();
}

json QueryService::servicesJson() const {
    json connectTo = json::array();
    for (const auto& host :
         {options_.host, options_.stagingHost, options_.nightlyHost, options_.customHost}) {
        connectTo.push_back(host + ":80:127.0.0.1:" + std::to_string(httpPort_));
        connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(httpsPort_));
    }
    return {{"queryServiceHost", options_.host},
            {"queryServiceStagingHost", options_.stagingHost},
            {"queryServiceNightlyHost", options_.nightlyHost},
            {"extraCAFile", certificates_.caPath.string()},
            {"connectTo", connectTo}};
}

// Faults queue up in the order given. serve() applies one before it counts it down, so a count of
// 0 would still hit one request; hence the check.
void QueryService::injectFault(QueryFault fault) {
    if (fault.count < 1) throw std::invalid_argument("a fault applies to at least one request");
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void QueryService::releaseHung() {
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag: each held request remembers the count it began at and
        // waits for a higher one, so an earlier release does not let through a request that hangs
        // later.
        ++releases_;
    }
    changed_.notify_all();
}

void QueryService::setContentAnswer(ContentKind kind, const std::string& market, json services) {
    if (kind == ContentKind::None)
        throw std::invalid_argument("an answer is for the apps or the sites query");
    std::lock_guard lock(mutex_);
    content_[{kind, market}] = json{{"services", std::move(services)}};
}

// Unlike setContentAnswer(), the JSON is sent as it stands, without the query envelope. Both write
// the same key, so the later call for a kind and market wins, also over the fixture.
void QueryService::setContentReply(ContentKind kind, const std::string& market, json reply) {
    if (kind == ContentKind::None) throw std::invalid_argument("a reply is for the apps or the sites query");
    std::lock_guard lock(mutex_);
    content_[{kind, market}] = json{{"reply", std::move(reply)}};
}

// Removes the fixture's entry too: the market then gets "results": null, not the fixture's answer
// back.
void QueryService::clearContentAnswer(ContentKind kind, const std::string& market) {
    std::lock_guard lock(mutex_);
    content_.erase({kind, market});
}

json QueryService::contentReply(ContentKind kind, const std::string& market) const {
    std::lock_guard lock(mutex_);
    return replyFor(kind, market);
}

// Takes no lock itself, because serve() calls it with mutex_ already held; other callers must hold
// it as contentReply() does.
json QueryService::replyFor(ContentKind kind, const std::string& market) const {
    const auto found = content_.find({kind, market});
    if (found == content_.end()) return queryReply(nullptr, false);
    if (found->second.contains("reply")) return found->second["reply"];
    return queryReply(found->second["services"], true);
}

// Icon requests share records_ with the queries and so count in waitForRequests(), but they take
// no faults and do not touch inFlight_, so waitUntilServed() does not wait for them.
void QueryService::serveIcon(const std::string& scheme, const std::string& path, const std::string& target,
                             const std::map<std::string, std::string>& headers, int& status,
                             std::string& reply, std::string& type) {
    QueryRequest record;
    record.scheme = scheme;
    record.method = "GET";
    record.path = path;
    record.target = target;
    record.headers = headers;
    status = 200;
    type = "image/png";
    if (path == kIconPath) {
        reply = smallIcon_;
    } else if (path == kHugeIconPath) {
        reply = hugeIcon_;
    } else if (path == kNotAnImagePath) {
        // An error page under an image's type: only decoding shows it is none.
        reply = "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    } else {
        status = 404;
        reply = "No such icon\n";
        type = "text/plain";
    }
    record.answeredStatus = status;
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
    changed_.notify_all();
}

// Decodes the request before taking the lock, records it, then lets the first fitting fault or the
// normal rules settle the answer. The record goes in before the answer is known, so a test can see
// a request that is still being held.
QueryService::Answer QueryService::serve(const std::string& scheme, const std::string& method,
                                         const std::string& path, const std::string& target,
                                         const std::map<std::string, std::string>& headers,
                                         const std::string& body) {
    Answer answer;
    int& status = answer.status;
    std::string& reply = answer.reply;
    std::string& type = answer.type;
    QueryRequest record;
    record.scheme = scheme;
    record.method = method;
    record.path = path;
    record.target = target;
    // Splits "q=a&format=json" at each & and then at the first =, so a value may contain = itself.
    // A field without = gets an empty value.
    if (const auto mark = target.find('?'); mark != std::string::npos) {
        std::string_view rest = std::string_view(target).substr(mark + 1);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            const auto field = rest.substr(0, amp);
            const auto eq = field.find('=');
            const std::string key = percentDecode(field.substr(0, eq), false);
            record.queryKeys.push_back(key);
            record.query.emplace(
                key, eq == std::string_view::npos ? "" : percentDecode(field.substr(eq + 1), false));
            rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        }
    }
    record.headers = headers;
    record.body = body;
    if (method == "POST")
        decodeQueryUpload(record);
    else
        parseContentQuery(record);

    std::unique_lock lock(mutex_);
    // An index and not a reference: a Hang fault gives up the lock while it waits, and records
    // added meanwhile may move the vector's contents.
    const std::size_t index = records_.size();
    records_.push_back(std::move(record));
    ++inFlight_;
    changed_.notify_all();

    // The first fault waiting for this sort of request; uploads and
    // content queries each keep to their own.
    QueryFault fault;
    bool faulty = false;
    const bool upload = method == "POST";
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // A content fault with contentKind None fits any GET; one for Apps skips a sites query and
        // stays queued for the next apps query. Skipped faults keep their place and count.
        const bool applies = it->target == QueryFault::Target::Uploads
                                 ? upload
                                 : !upload && (it->contentKind == ContentKind::None ||
                                               it->contentKind == records_[index].kind);
        if (!applies) continue;
        // Copied before the countdown, since erasing the entry ends `it`. A fault with count 2
        // drops to 1 and stays; the next fitting request takes it to 0 and removes it.
        fault = *it;
        faulty = true;
        if (--it->count <= 0) faults_.erase(it);
        break;
    }
    if (faulty && fault.kind == QueryFault::Kind::Hang) {
        const auto heldAt = releases_;
        // The wait releases mutex_, so other requests are served meanwhile. Once let go, the
        // request is answered as if it had met no fault.
        changed_.wait(lock, [&] { return stopping_ || releases_ > heldAt; });
        faulty = false;
    }
    if (!faulty) {
        if (!records_[index].decodeError.empty()) {
            status = 400;
            reply = "Bad request: " + records_[index].decodeError + "\n";
            type = "text/plain";
        } else if (upload) {
            status = 200;
            reply = kAcceptedReply;
            type = "application/json";
        } else {
            status = 200;
            reply = replyFor(records_[index].kind, records_[index].market).dump();
            type = "application/json";
        }
    } else if (fault.kind == QueryFault::Kind::Body) {
        status = 200;
        reply = fault.body;
        type = "application/json";
    } else if (fault.kind == QueryFault::Kind::Trickle) {
        status = 200;
        type = "application/json";
        answer.every = fault.every;
        // reply stays empty, so the client gets a good status line and then blanks without end.
        answer.endless = true;
    } else if (fault.kind == QueryFault::Kind::Redirect) {
        status = 302;
        reply = "Moved.\n";
        type = "text/plain";
        // Points back at the request's own target, so a client that follows the redirect arrives
        // here again and meets what is left of the queue.
        answer.location = target;
        answer.every = fault.every;
    } else if (fault.kind == QueryFault::Kind::NonJson) {
        status = 200;
        reply = "<html><body><h1>Service temporarily unavailable</h1></body></html>\n";
        type = "text/html";
    } else {
        status = fault.status;
        reply = "Injected HTTP status " + std::to_string(fault.status) + "\n";
        type = "text/plain";
    }
    // Settled when the answer is chosen, before httplib sends it: a paced body may still be going
    // out after waitUntilServed() returns.
    records_[index].answeredStatus = status;
    --inFlight_;
    changed_.notify_all();
    return answer;
}

std::vector<QueryRequest> QueryService::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Goes by the recorded status and a clean decode, so uploads answered 200 through a Body, NonJson
// or Trickle fault count as well. Events keep the order in which their requests were recorded.
std::vector<json> QueryService::deliveredEvents() const {
    std::lock_guard lock(mutex_);
    std::vector<json> events;
    for (const auto& r : records_)
        if (r.method == "POST" && r.answeredStatus == 200 && r.decodeError.empty())
            for (const auto& e : r.payload["r"]) events.push_back(e);
    return events;
}

// The path test leaves out icon requests, which are GETs in the same list. With None it counts
// each GET on the endpoint, including those that failed to decode.
std::size_t QueryService::contentRequests(ContentKind kind) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [&](const QueryRequest& r) {
            return r.method == "GET" && r.path == kEndpoint && (kind == ContentKind::None || r.kind == kind);
        }));
}

std::size_t QueryService::iconRequests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(),
                      [&](const QueryRequest& r) { return r.method == "GET" && r.path == path; }));
}

// Counts records of every sort since the last clearRecords() and returns false when the time runs
// out first.
bool QueryService::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

// True at once when nothing is in flight, so a test that expects a request calls waitForRequests()
// first.
bool QueryService::waitUntilServed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return inFlight_ == 0; });
}

// Queued faults and content answers stay in force; only the history and the counts drawn from it
// start afresh.
void QueryService::clearRecords() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace pellam::testservice
