#include "QueryService.h"

#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include <httplib.h>

#include "ServerStart.h"
#include "Text.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

constexpr const char* kEndpoint = "/v1/public/zql";
constexpr std::size_t kMaxInflatedBytes = 64 * 1024 * 1024;

// What the service answers an accepted insert with; the client reads only
// query.results.result.
constexpr const char* kAcceptedReply =
    R"({"query":{"count":1,"lang":"en-US","results":{"result":"ok"},"diagnostics":{"service-time":"1"}}})";

std::string gunzip(const std::string& compressed) {
    z_stream zs{};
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
        out.append(chunk, sizeof chunk - zs.avail_out);
        if (out.size() > kMaxInflatedBytes) {
            inflateEnd(&zs);
            throw std::runtime_error("inflates beyond reason");
        }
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

}  // namespace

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
    json payload = json::parse(text, nullptr, false);
    if (payload.is_discarded() || !payload.is_object() || !payload.contains("bp") || !payload.contains("r") ||
        !payload["bp"].is_object() || !payload["r"].is_array()) {
        request.decodeError = "the payload is not {\"bp\": object, \"r\": array}";
        return;
    }
    request.payload = std::move(payload);
}

QueryService::QueryService(QueryServiceOptions options) : options_(std::move(options)) {}

QueryService::~QueryService() {
    stop();
    if (!ownFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ownFolder_, ec);
    }
}

void QueryService::start() {
    if (http_) throw std::logic_error("the query service is started once");
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder =
        certificateFolder(options_.certificateFolder, "pellam-query-service", ownFolder_);
    certificates_ = makeCertificates(folder, {options_.host, options_.stagingHost, options_.nightlyHost,
                                              options_.customHost, "127.0.0.1"});

    http_ = std::make_unique<httplib::Server>();
    https_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!https_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    auto route = [this](const std::string& scheme) {
        return [this, scheme](const httplib::Request& req, httplib::Response& res) {
            int status = 200;
            std::string reply, type;
            std::map<std::string, std::string> headers;
            for (const auto& [name, value] : req.headers) headers[lowercase(name)] = value;
            serve(scheme, req.method, req.path, req.target, headers, req.body, status, reply, type);
            res.status = status;
            res.set_content(reply, type);
        };
    };
    for (auto* server :
         {static_cast<httplib::Server*>(http_.get()), static_cast<httplib::Server*>(https_.get())}) {
        server->set_keep_alive_max_count(1);
        server->set_read_timeout(std::chrono::seconds(20));
    }
    http_->Post(kEndpoint, route("http"));
    https_->Post(kEndpoint, route("https"));
    httpPort_ = http_->bind_to_any_port("127.0.0.1");
    httpsPort_ = https_->bind_to_any_port("127.0.0.1");
    if (httpPort_ <= 0 || httpsPort_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    httpsThread_ = std::thread([this] { https_->listen_after_bind(); });
    waitUntilRunning(*http_, "the query service");
    waitUntilRunning(*https_, "the query service");
}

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

void QueryService::injectFault(QueryFault fault) {
    if (fault.count < 1) throw std::invalid_argument("a fault applies to at least one request");
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void QueryService::releaseHung() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

void QueryService::serve(const std::string& scheme, const std::string& method, const std::string& path,
                         const std::string& target, const std::map<std::string, std::string>& headers,
                         const std::string& body, int& status, std::string& reply, std::string& type) {
    QueryRequest record;
    record.scheme = scheme;
    record.method = method;
    record.path = path;
    record.target = target;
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
    decodeQueryUpload(record);

    std::unique_lock lock(mutex_);
    const std::size_t index = records_.size();
    records_.push_back(std::move(record));
    ++inFlight_;
    changed_.notify_all();

    QueryFault fault;
    bool faulty = false;
    if (!faults_.empty()) {
        fault = faults_.front();
        faulty = true;
        if (--faults_.front().count <= 0) faults_.erase(faults_.begin());
    }
    if (faulty && fault.kind == QueryFault::Kind::Hang) {
        const auto heldAt = releases_;
        changed_.wait(lock, [&] { return stopping_ || releases_ > heldAt; });
        faulty = false;
    }
    if (!faulty) {
        if (!records_[index].decodeError.empty()) {
            status = 400;
            reply = "Bad request: " + records_[index].decodeError + "\n";
            type = "text/plain";
        } else {
            status = 200;
            reply = kAcceptedReply;
            type = "application/json";
        }
    } else if (fault.kind == QueryFault::Kind::NonJson) {
        status = 200;
        reply = "<html><body><h1>Service temporarily unavailable</h1></body></html>\n";
        type = "text/html";
    } else {
        status = fault.status;
        reply = "Injected HTTP status " + std::to_string(fault.status) + "\n";
        type = "text/plain";
    }
    records_[index].answeredStatus = status;
    --inFlight_;
    changed_.notify_all();
}

std::vector<QueryRequest> QueryService::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<json> QueryService::deliveredEvents() const {
    std::lock_guard lock(mutex_);
    std::vector<json> events;
    for (const auto& r : records_)
        if (r.answeredStatus == 200 && r.decodeError.empty())
            for (const auto& e : r.payload["r"]) events.push_back(e);
    return events;
}

bool QueryService::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

bool QueryService::waitUntilServed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return inFlight_ == 0; });
}

void QueryService::clearRecords() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace pellam::testservice
