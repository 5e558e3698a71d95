/*
 * Serves an update feed on loopback over both HTTPS and plain HTTP, and checks that each GET
 * request looks exactly like one the client should send. Both servers share one handler, which
 * turns the library's request into an UpdateFeedRequest, hands it to serve() and sends the Reply
 * that comes back. serve() records the request, waits while the service is on hold, and then
 * answers from the answer currently set, unless the request failed its checks. The answer, the
 * records and the hold and stop flags are shared between the test's threads and the server threads
 * under mutex_, with changed_ signalling new records, release and stop. The ports and certificate
 * paths are filled in by start(), which can be used once per object.
 */
#include "UpdateFeedService.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>

#include <httplib.h>

#include "ServerStart.h"
#include "Text.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

const std::vector<std::string> kRequiredKeys = {"format", "udid", "sdk", "sdk_version"};
// The device data the client sends all together or not at all.
const std::vector<std::string> kUserDataKeys = {"app_version", "os",   "os_version",
                                                "device",      "lang", "first_start_at"};
// Optional, but accepted only along with the complete device data.
constexpr const char* kUsageKey = "usage_time";

std::string reasonFor(int status) {
    switch (status) {
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string page(int status, const std::string& reason) {
    const std::string title = std::to_string(status) + " " + reason;
    return "<html><head><title>" + title + "</title></head><body><h1>" + reason + "</h1></body></html>\n";
}

json loadFeed(const std::filesystem::path& path) {
    // Without a fixture the feed is an empty array. A file that cannot be read or parsed throws,
    // which makes the service's constructor fail.
    if (path.empty()) return json::array();
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the update feed fixture " + path.string());
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        throw std::runtime_error("the update feed fixture " + path.string() + " is not JSON: " + e.what());
    }
}

std::string gzip(const std::string& text) {
    z_stream zs{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own format.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip could not start");
    // The buffer is at least as large as the worst case, so a single deflate call with Z_FINISH
    // can complete the stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Checked only after deflateEnd, so the zlib state is freed on the failing path too.
    if (done != Z_STREAM_END) throw std::runtime_error("gzip could not finish");
    return out;
}

// Gives at least one part, even for empty text, and keeps empty parts: "a,,b" gives "a", "" and
// "b". The parts are views into `text`, whose characters must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether an Accept-Encoding value takes gzip (not refused with q=0).
bool acceptsGzip(std::string_view header) {
    // One acceptable item is enough: "br, gzip;q=0.5" gives true, "gzip;q=0" gives false. split()
    // never returns an empty list, so params.front() exists even for an empty header, whose single
    // empty coding matches nothing.
    for (const auto item : split(header, ',')) {
        const auto params = split(item, ';');
        const std::string coding = lowercase(std::string(trim(params.front())));
        if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
        bool refused = false;
        // Starts at 1 because the first part is the coding itself. A weight that strtod cannot
        // read counts as 0, and so as a refusal.
        for (std::size_t i = 1; i < params.size(); ++i) {
            const auto param = trim(params[i]);
            if (param.starts_with("q=") || param.starts_with("Q="))
                refused = std::strtod(std::string(param.substr(2)).c_str(), nullptr) <= 0.0;
        }
        if (!refused) return true;
    }
    return false;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// What a URL encoder that escapes every reserved character leaves: letters,
// digits, "-._~" and well-formed "%XX".
bool isEncoded(std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~')
            continue;
        // Skips the two hex digits, and the loop's own step skips the "%". A "+" or a raw blank
        // falls through to the refusal below, so form-style encoding does not pass.
        if (c == '%' && i + 2 < raw.size() && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool isLatinDigits(std::string_view s) {
    // Compares bytes with '0' to '9', so digits of other scripts, which are multi-byte in UTF-8,
    // fail, as do signs and blanks.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "MM/dd/yyyy", in Latin digits, of a month and day that can be.
bool isFirstStartDate(std::string_view s) {
    const auto parts = split(s, '/');
    if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2 || parts[2].size() != 4)
        return false;
    // Runs before the conversions, since atoi would quietly take "1x" as 1. With this in place
    // "13/01/2024" is turned down only by the month range.
    if (!std::all_of(parts.begin(), parts.end(), isLatinDigits)) return false;
    const int month = std::atoi(std::string(parts[0]).c_str());
    const int day = std::atoi(std::string(parts[1]).c_str());
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Splits the target into path, app id and the decoded query; gives why it is
// not a request of the client's, or "" when it is. `notFound` is set for a
// path outside the feed's.
std::string parseAndCheck(UpdateFeedRequest& request, bool& notFound) {
    const auto mark = request.target.find('?');
    request.path = request.target.substr(0, mark);
    const std::string_view rawQuery =
        mark == std::string::npos ? std::string_view{} : std::string_view(request.target).substr(mark + 1);
    // Runs parallel to request.query: raw[i] holds the undecoded key and value of query[i], so
    // that the encoding can still be checked after decoding. The views point into request.target,
    // which must not change while they are in use.
    std::vector<std::pair<std::string_view, std::string_view>> raw;
    // Splitting an empty query would give one empty field, which would then be reported as an
    // unknown key.
    if (!rawQuery.empty())
        for (const auto field : split(rawQuery, '&')) {
            const auto eq = field.find('=');
            const auto value = eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
            raw.emplace_back(field.substr(0, eq), value);
            request.query.emplace_back(percentDecode(field.substr(0, eq), false),
                                       percentDecode(value, false));
        }

    const std::string_view path = request.path;
    const std::string_view prefix = kUpdateFeedPathPrefix;
    // The rest of the path after the prefix must be a single segment. An id containing a slash
    // passes only when the slash is sent as "%2F", because the test below looks at the undecoded
    // text.
    const std::string_view id = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string_view{};
    if (id.empty() || id.find('/') != std::string_view::npos) {
        notFound = true;
        return "no such path";
    }
    if (!isEncoded(id)) return "the app id is not URL-encoded";
    // Set before the remaining checks, so a request refused for its query or user agent is still
    // recorded with its app id.
    request.appId = percentDecode(id, false);

    const auto userAgent = request.header("User-Agent");
    // A missing header is an empty optional, which differs from the expected text and so is
    // refused here as well.
    if (userAgent != kUpdateFeedUserAgent)
        return "the user agent is not " + std::string(kUpdateFeedUserAgent);

    std::set<std::string> known(kRequiredKeys.begin(), kRequiredKeys.end());
    known.insert(kUserDataKeys.begin(), kUserDataKeys.end());
    known.insert(kUsageKey);
    std::set<std::string> seen;
    // Goes through the fields in the order sent and reports the first problem. Keys are compared
    // decoded, so a key given once plain and once with escapes counts as given twice.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto& key = request.query[i].first;
        if (!known.contains(key)) return "unknown key \"" + key + "\"";
        if (!seen.insert(key).second) return "\"" + key + "\" given twice";
        if (!isEncoded(raw[i].second)) return "the value of \"" + key + "\" is not URL-encoded";
    }
    for (const auto& key : kRequiredKeys)
        if (!seen.contains(key)) return "\"" + key + "\" is missing";
    // Gives "" when the key has exactly the wanted value, and otherwise a message. A key that is
    // absent also gives the message, as an empty optional equals no string.
    const auto fixed = [&](const char* key, const char* wanted) -> std::string {
        return request.value(key) == wanted ? "" : "\"" + std::string(key) + "\" is not \"" + wanted + "\"";
    };
    for (const auto& problem :
         {fixed("format", "json"), fixed("sdk", "Tolvek"), fixed("sdk_version", "2.0.7")})
        if (!problem.empty()) return problem;
    // The required keys were found present above, so the optional holds a value here.
    if (request.value("udid")->empty()) return "\"udid\" is empty";

    // Zero means the client sent no device data, which is fine as long as "usage_time" is absent
    // too. One key is enough to make all six required and non-empty.
    const auto given = std::count_if(kUserDataKeys.begin(), kUserDataKeys.end(),
                                     [&](const std::string& key) { return seen.contains(key); });
    if (given == 0) return seen.contains(kUsageKey) ? "\"usage_time\" without the device data" : "";
    for (const auto& key : kUserDataKeys) {
        if (!seen.contains(key)) return "\"" + key + "\" is missing from the device data";
        if (request.value(key)->empty()) return "\"" + key + "\" is empty";
    }
    if (const auto problem = fixed("os", "iOS"); !problem.empty()) return problem;
    if (!isFirstStartDate(*request.value("first_start_at")))
        return "\"first_start_at\" is not MM/dd/yyyy in Latin digits";
    // Absent usage time is accepted; when given it must be digits only, so "12.5" and an empty
    // value are refused.
    if (const auto usage = request.value(kUsageKey); usage && !isLatinDigits(*usage))
        return "\"usage_time\" is not whole seconds in Latin digits";
    return "";
}

}  // namespace

// `gzip` only permits compression: serve() compresses the feed when the client's Accept-Encoding
// takes it as well.
UpdateFeedAnswer UpdateFeedAnswer::releases(json feed, bool gzip) {
    UpdateFeedAnswer a;
    a.kind = Kind::Feed;
    a.feed = std::move(feed);
    a.gzip = gzip;
    a.contentType = kJsonType;
    return a;
}

UpdateFeedAnswer UpdateFeedAnswer::httpStatus(int status) {
    UpdateFeedAnswer a;
    a.kind = Kind::Body;
    a.status = status;
    a.body = page(status, reasonFor(status));
    a.contentType = kHtmlType;
    return a;
}

UpdateFeedAnswer UpdateFeedAnswer::text(std::string body, std::string contentType) {
    UpdateFeedAnswer a;
    a.kind = Kind::Body;
    a.body = std::move(body);
    a.contentType = std::move(contentType);
    return a;
}

UpdateFeedAnswer UpdateFeedAnswer::nonJson() {
    return text("<html><head><title>Maintenance</title></head><body><p>Back soon.</p></body></html>\n",
                kHtmlType);
}

// Carries no Location header itself; serve() adds one pointing to the moved path on the same host.
UpdateFeedAnswer UpdateFeedAnswer::redirect(int status) {
    UpdateFeedAnswer a;
    a.kind = Kind::Redirect;
    a.status = status;
    a.body = page(status, reasonFor(status));
    a.contentType = kHtmlType;
    return a;
}

// Compressed once, here, so serving it costs only the small body. It goes out with its
// Content-Encoding whatever the client's Accept-Encoding says, because serve() passes on ready
// bodies with their headers unchanged.
UpdateFeedAnswer UpdateFeedAnswer::gzipBomb(std::size_t decodedBytes) {
    UpdateFeedAnswer a;
    a.kind = Kind::Body;
    // The namespace is spelled out because inside this class plain `gzip` names the data member,
    // not the function.
    a.body = testservice::gzip(std::string(decodedBytes, ' '));
    a.contentType = kJsonType;
    a.headers = {{"Content-Encoding", "gzip"}};
    return a;
}

// `every` must be above zero: the handler recognises an endless body by a non-zero interval, and
// would otherwise send an ordinary empty reply.
UpdateFeedAnswer UpdateFeedAnswer::trickle(std::chrono::milliseconds every) {
    UpdateFeedAnswer a;
    a.kind = Kind::Trickle;
    a.contentType = kJsonType;
    a.every = every;
    return a;
}

// The first field with that key wins. A key sent without a value gives an empty string, which
// differs from the nullopt of a key not sent.
std::optional<std::string> UpdateFeedRequest::value(const std::string& key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<std::string> UpdateFeedRequest::header(const std::string& name) const {
    // Header names are case-insensitive in HTTP, so both sides are folded. Of a repeated header
    // the first value is returned.
    const std::string wanted = lowercase(name);
    for (const auto& [k, v] : headers)
        if (lowercase(k) == wanted) return v;
    return std::nullopt;
}

std::vector<std::string> UpdateFeedRequest::queryKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : query) keys.push_back(k);
    return keys;
}

// Carries the result of serve() to the handler. It is a complete copy made under mutex_, so
// sending it needs no lock and a later setAnswer() cannot alter it.
struct UpdateFeedService::Reply {
    int status = 200;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds trickleEvery{0};  // non-zero: a body without end
};

UpdateFeedService::UpdateFeedService(UpdateFeedServiceOptions options)
    : options_(std::move(options)), fixture_(loadFeed(options_.feedFixture)) {
    // The fixture is also kept apart from the answer, because serve() falls back on it for the
    // moved path once another kind of answer has been set.
    answer_ = UpdateFeedAnswer::releases(fixture_);
}

UpdateFeedService::~UpdateFeedService() {
    // Both server threads use this object, so they are joined before anything is torn down.
    stop();
    if (!ownFolder_.empty()) {
        // The error_code overload is used so that a folder that cannot be removed does not throw
        // out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(ownFolder_, ec);
    }
}

template <typename Server>
void UpdateFeedService::route(Server& server, const char* scheme) {
    // One request per connection, so a client has to connect anew for each request, including the
    // one that follows a redirect.
    server.set_keep_alive_max_count(1);
    // The pattern takes every path, so a GET for an unknown one is recorded too and gets its 404
    // from serve(). The handler keeps the `scheme` pointer beyond this call; start() passes string
    // literals, which live as long as the program.
    server.Get(".*", [this, scheme](const httplib::Request& req, httplib::Response& res) {
        UpdateFeedRequest request;
        request.scheme = scheme;
        request.target = req.target;
        for (const auto& [k, v] : req.headers)
            // The library's own notes of the peer are not headers the client sent.
            if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
                request.headers.emplace_back(k, v);
        const auto reply = serve(request, acceptsGzip(req.get_header_value("Accept-Encoding")));
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        if (reply.trickleEvery.count() > 0) {
            res.set_chunked_content_provider(
                reply.contentType, [this, every = reply.trickleEvery](std::size_t, httplib::DataSink& sink) {
                    {
                        // Waits one interval, or less when stop() sets the flag, and then ends the
                        // body by returning false. The lock is dropped before the write, so a slow
                        // client does not block the other requests or the test.
                        std::unique_lock lock(mutex_);
                        if (changed_.wait_for(lock, every, [this] { return stopping_; })) return false;
                    }
                    return sink.write(" ", 1);
                });
            return;
        }
        if (reply.body.empty()) {
            res.set_content("", reply.contentType);
            return;
        }
        // A sized provider goes out byte for byte: the library would
        // otherwise compress a JSON or text body on its own.
        auto body = std::make_shared<const std::string>(reply.body);
        res.set_content_provider(body->size(), reply.contentType,
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    });
}

void UpdateFeedService::start() {
    // server_ stays set after stop(), so a stopped service cannot be started again either.
    if (server_) throw std::logic_error("the update feed service is started once");
    // Applies to the whole process: writing to a client that has hung up then gives an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder =
        certificateFolder(options_.certificateFolder, "pellam-update-feed", ownFolder_);
    // The certificate names the address as well as the host, so a client that connects by either
    // can verify it.
    certificates_ = makeCertificates(folder, {options_.host, "127.0.0.1"});
    server_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    plainServer_ = std::make_unique<httplib::Server>();
    route(*server_, "https");
    route(*plainServer_, "http");
    // Binding happens before the threads start, so both port numbers are known here and a failure
    // can be thrown to the caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    plainPort_ = plainServer_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0 || plainPort_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    plainThread_ = std::thread([this] { plainServer_->listen_after_bind(); });
    // Returning only when both servers run matters to stop() as well as to clients: it must find
    // servers that are already listening.
    waitUntilRunning(*server_, "the update feed service");
    waitUntilRunning(*plainServer_, "the update feed service's plain server");
}

void UpdateFeedService::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set before the servers are stopped, as held requests and trickled bodies end only when
        // they see this flag, and the joins below would otherwise wait for them. Changing it under
        // the mutex keeps a waiter from missing the notification between its test and its sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) server_->stop();
    if (plainServer_) plainServer_->stop();
    // The joinable tests allow a second call, such as the destructor's after an explicit stop(),
    // and a call without any start().
    if (thread_.joinable()) thread_.join();
    if (plainThread_.joinable()) plainThread_.join();
}

std::string UpdateFeedService::feedURL() const {
    // Names no port, as the client would see a real host. The connectTo entries of servicesJson()
    // lead the standard ports to the ephemeral ones.
    return "https://" + options_.host + "/";
}

json UpdateFeedService::servicesJson() const {
    const std::string local = ":127.0.0.1:";
    return {{"updateFeedURL", feedURL()},
            {"extraCAFile", certificates_.caPath.string()},
            {"connectTo", json::array({options_.host + ":443" + local + std::to_string(port_),
                                       options_.host + ":80" + local + std::to_string(plainPort_)})}};
}

void UpdateFeedService::setAnswer(UpdateFeedAnswer answer) {
    std::lock_guard lock(mutex_);
    // Takes effect for requests already on hold too, since serve() reads the answer only after its
    // wait.
    answer_ = std::move(answer);
}

UpdateFeedAnswer UpdateFeedService::answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

void UpdateFeedService::hold() {
    std::lock_guard lock(mutex_);
    // Requests that arrive from now on are still checked and recorded, but get no reply until
    // release() or stop().
    holding_ = true;
}

void UpdateFeedService::release() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

std::vector<UpdateFeedRequest> UpdateFeedService::requests() const {
    // Gives a copy, so the caller can look through it while further requests are being recorded.
    // The entry of a request still on hold has no final status yet.
    std::lock_guard lock(mutex_);
    return records_;
}

void UpdateFeedService::clearRequests() {
    std::lock_guard lock(mutex_);
    records_.clear();
    // The count of requests to the moved path starts again together with the records.
    moved_ = 0;
}

bool UpdateFeedService::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts everything recorded since the last clearRequests(), refused and held requests
    // included. It returns true at once when there are enough already, and false when the timeout
    // passes first.
    return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

int UpdateFeedService::movedReached() const {
    std::lock_guard lock(mutex_);
    return moved_;
}

UpdateFeedService::Reply UpdateFeedService::serve(UpdateFeedRequest& request, bool acceptsGzip) {
    bool notFound = false;
    // Compared without the query. A request to the moved path skips the checks, as it follows a
    // redirect and need not have the form of a feed request.
    const bool moved = request.target.substr(0, request.target.find('?')) == kUpdateFeedMovedPath;
    request.problem = moved ? "" : parseAndCheck(request, notFound);
    if (moved) request.path = kUpdateFeedMovedPath;

    std::unique_lock lock(mutex_);
    // Other requests may be appended while this one waits, so neither records_.back() nor a
    // reference into the vector would do for filling in the result later.
    const std::size_t index = records_.size();
    // Recorded before the wait, so that a test can hold the service, use waitForRequests() to see
    // the request arrive, and only then change the answer or release it.
    records_.push_back(request);
    if (moved) ++moved_;
    changed_.notify_all();
    // The wait gives up the mutex, so other requests and the test's calls go on meanwhile. Testing
    // stopping_ as well lets stop() finish while the service is on hold.
    changed_.wait(lock, [&] { return !holding_ || stopping_; });

    Reply reply;
    // Refusals come before the configured answer, so a malformed request shows up as 404 or 400
    // even when a test has set a redirect or an error. A moved request has neither mark and passes
    // both tests.
    if (notFound) {
        reply.status = 404;
        reply.body = page(404, "Not Found");
        reply.contentType = kHtmlType;
    } else if (!request.problem.empty()) {
        reply.status = 400;
        reply.body = "Bad request: " + request.problem + "\n";
        reply.contentType = kTextType;
    } else if (moved || answer_.kind == UpdateFeedAnswer::Kind::Feed) {
        // False only for a moved request while the answer is of another kind, such as the redirect
        // that led there. The fixture is served then, so following the redirect ends at a real
        // feed.
        const bool asFeed = answer_.kind == UpdateFeedAnswer::Kind::Feed;
        reply.body = (asFeed ? answer_.feed : fixture_).dump();
        reply.contentType = kJsonType;
        // The fixture is compressed whenever the client accepts gzip, a configured feed only if
        // its answer also asks for it.
        if ((!asFeed || answer_.gzip) && acceptsGzip) {
            reply.body = gzip(reply.body);
            reply.headers.emplace_back("Content-Encoding", "gzip");
            records_[index].gzipped = true;
        }
    } else {
        reply.status = answer_.status;
        reply.body = answer_.body;
        reply.contentType = answer_.contentType;
        reply.headers = answer_.headers;
        if (answer_.kind == UpdateFeedAnswer::Kind::Redirect)
            reply.headers.emplace_back("Location", kUpdateFeedMovedPath);
        // For the other kinds the interval stays zero, which tells the handler to send a body of
        // known length.
        if (answer_.kind == UpdateFeedAnswer::Kind::Trickle) reply.trickleEvery = answer_.every;
    }
    // Completes the record made before the wait, now that the status is decided.
    records_[index].status = reply.status;
    return reply;
}

}  // namespace pellam::testservice
