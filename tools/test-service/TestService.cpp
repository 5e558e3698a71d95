/*
 * Puts the mail service's model behind real HTTPS and plain HTTP sockets and lets a test steer it.
 * An endpoint's handler goes through the `serve` lambda of installRoutes(), which records the
 * request, applies a pending fault and otherwise lets the endpoint answer from service_ or pages_.
 * Three mutexes split the state: stateMutex_ for the model and the pages, recordMutex_ for
 * records, counters and faults, stopMutex_ for stopping and held requests. Tests act through the
 * public methods or through POST /__control. The constructor loads the accounts; start() binds the
 * ports and then fills config_.
 */
#include "TestService.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include "ServerStart.h"
#include "Text.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

constexpr const char* kControllerPath = "/hg/controller/controller.php";
// Names from uploads may be any bytes; a reply must still go out.
constexpr auto kReplaceBadUtf8 = json::error_handler_t::replace;

// Returns the text after the first "?" as it was sent, for parseForm() to take apart, and an empty
// text when the target has no query: "/forgot?intl=us" gives "intl=us".
std::string queryOf(const std::string& target) {
    const auto q = target.find('?');
    return q == std::string::npos ? "" : target.substr(q + 1);
}

std::vector<std::pair<std::string, std::string>> cookiesOf(const httplib::Request& req) {
    std::vector<std::string> values;
    for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it) values.push_back(it->second);
    return parseCookies(values);
}

bool isLoopback(const std::string& address) {
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

void dropConnection(const httplib::Request& req) {
    // Closing the socket under the server makes its reply fail to go out: the
    // client sees the connection end without a response.
    if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
}

// Announces the whole length but sends the first half: for a body of 101 bytes the reply promises
// 101 and carries 50. The body is moved into the provider because that runs after the handler has
// returned.
void sendTruncated(httplib::Response& res, std::string body, const std::string& contentType) {
    const std::size_t full = body.size();
    res.set_content_provider(full, contentType,
                             [body = std::move(body)](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), body.size() / 2);
                                 return false;  // stops the reply here; the server closes the connection
                             });
}

// The reply as it would go, `bytesPerSecond` bytes each second, then a blank
// each second until the client hangs up or the service stops.
void sendTrickling(httplib::Response& res, std::string body, const std::string& contentType,
                   int bytesPerSecond,
                   const std::function<bool(std::chrono::milliseconds)>& sleepUnlessStopping) {
    const auto step = static_cast<std::size_t>(std::max(1, bytesPerSecond));
    // `offset` is the number of bytes already sent. With a body of 250 bytes and a step of 100 the
    // calls send 100, 100 and 50 bytes, then one blank each. The reply is chunked because it has
    // no length to announce.
    res.set_chunked_content_provider(contentType, [body = std::move(body), step, sleepUnlessStopping](
                                                      std::size_t offset, httplib::DataSink& sink) {
        // The wait comes before each piece, so even the first byte takes a second. When stop()
        // cuts the wait short, false ends the reply.
        if (!sleepUnlessStopping(std::chrono::seconds(1))) return false;
        if (offset < body.size())
            return sink.write(body.data() + offset, std::min(step, body.size() - offset));
        return sink.write(" ", 1);
    });
}

// Shows a pending fault. The kind goes out as its enum number, while faultFromJson() takes a name,
// and `count` is what takeFault() has left of it.
json faultToJson(const Fault& f) {
    return {{"kind", static_cast<int>(f.kind)},
            {"code", f.code},
            {"text", f.text},
            {"delayMs", f.delay.count()},
            {"count", f.count}};
}

// The HTTP library compresses a plain "application/json" reply with brotli at
// its slowest setting whenever the client accepts it, which for a big folder's
// pages costs the double more than everything else it does; a reply that
// names its charset goes out as it is, which is all loopback needs.
constexpr const char* kControllerReplyType = "application/json; charset=utf-8";

json recordToJson(const RecordedRequest& r) {
    json cookies = json::array();
    for (const auto& [n, v] : r.cookies) cookies.push_back({{"name", n}, {"value", v}});
    return {{"name", r.name},     {"method", r.method},   {"target", r.target},
            {"body", r.body},     {"form", r.form},       {"params", r.params},
            {"cookies", cookies}, {"headers", r.headers}, {"account", r.account}};
}

// Reads a fault from a control command; a missing or unknown kind throws, and controlRoute turns
// that into a 400. What `code` means depends on the kind: an error code, an HTTP status, bytes per
// second for "trickle", the number of bytes added for "padded". For "hold" injectFault()
// overwrites it.
Fault faultFromJson(const json& j) {
    static const std::map<std::string, Fault::Kind> kKinds = {
        {"errorCode", Fault::Kind::ErrorCode}, {"httpStatus", Fault::Kind::HttpStatus},
        {"nonJson", Fault::Kind::NonJson},     {"truncatedBody", Fault::Kind::TruncatedBody},
        {"delay", Fault::Kind::Delay},         {"dropConnection", Fault::Kind::DropConnection},
        {"hold", Fault::Kind::Hold},           {"reply", Fault::Kind::Reply},
        {"trickle", Fault::Kind::Trickle},     {"padded", Fault::Kind::Padded}};
    auto kind = kKinds.find(j.value("kind", ""));
    if (kind == kKinds.end()) throw std::runtime_error("unknown fault kind");
    Fault f;
    f.kind = kind->second;
    f.code = j.value("code", 0);
    f.text = j.value("text", "Injected error");
    f.delay = std::chrono::milliseconds(j.value("delayMs", 0));
    f.count = j.value("count", 1);
    return f;
}

// Why a strict controller refuses the request; nothing when it takes it. A
// web front refuses these before the controller reads the form: a request
// without the application id (but the profile image, whose request the
// client makes without one), a method other than GET or POST, and a POST
// whose body is not a form.
std::optional<std::string> strictControllerRefusal(const httplib::Request& req,
                                                   const std::map<std::string, std::string>& form,
                                                   const std::string& action) {
    if (req.method != "GET" && req.method != "POST") return "method " + req.method + " not allowed";
    if (req.method == "POST") {
        std::string type = lowercase(req.get_header_value("Content-Type"));
        // Cuts off parameters: "application/x-www-form-urlencoded ; charset=utf-8" loses the part
        // from ";" on, then the blank before it. Without a ";" the whole value stays.
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type != "application/x-www-form-urlencoded")
            return "a POST body must be application/x-www-form-urlencoded, not \"" + type + "\"";
    }
    // An `appid` sent empty counts as missing.
    const auto appid = form.find("appid");
    if ((appid == form.end() || appid->second.empty()) && action != "GetProfileImage") return "no appid";
    return std::nullopt;
}

json defaultFixture() {
    return {{"accounts", json::array({{{"email", "alex@pellam.test"},
                                       {"password", "secret"},
                                       {"firstName", "Alex"},
                                       {"lastName", "Doe"}}})}};
}

// The events host under the mail host: "events.mail.pellam.test". Not the
// local run's own events double ("events.pellam.test"), which listens apart.
std::string vendorEventHostFor(const std::string& mailHost) {
    return "events." + mailHost;
}

}  // namespace

json ClientConfiguration::servicesJson() const {
    return {{"mailWebHost", mailHost},      {"signInHost", signInHost},          {"reportHost", reportHost},
            {"cookieDomain", cookieDomain}, {"extraCAFile", caFile.string()},    {"resolve", resolve},
            {"connectTo", connectTo},       {"vendorEventHost", vendorEventHost}};
}

// The port is 0 until start() has bound one and calls setPort(). options_ has to be initialised
// before service_ and pages_, which read it after the parameter was moved from. A fixture given as
// JSON wins over a fixture file; the built-in account is used when neither is given.
TestService::TestService(Options options)
    : options_(std::move(options)),
      service_(options_.mailHost, options_.cookieDomain, 0),
      pages_(options_.mobilePortalUrl, options_.homePageUrl) {
    service_.setRules(options_.rules);
    if (options_.fixtureJson)
        loadFixture(service_.mailbox(), *options_.fixtureJson);
    else if (!options_.fixture.empty())
        loadFixtureFile(service_.mailbox(), options_.fixture.string());
    else
        loadFixture(service_.mailbox(), defaultFixture());
}

// stop() joins the server threads first, so no handler can touch the members as they go.
// ownFolder_ is set only for a temporary folder that start() made.
TestService::~TestService() {
    stop();
    if (!ownFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ownFolder_, ec);
    }
}

void TestService::start() {
    // server_ stays set after stop() and after a start() that failed later on, so neither can be
    // followed by another start(). refuseConnections() and acceptConnections() are the pair that
    // pauses a running service.
    if (server_) throw std::logic_error("the test service is started once");
    // A client that goes away while we write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    const std::filesystem::path folder =
        certificateFolder(options_.certificateFolder, "pellam-test-service", ownFolder_);
    const std::string eventsHost = vendorEventHostFor(options_.mailHost);
    // The names the certificate is made for: a host that a client reaches over TLS has to be among
    // them, or the client's host name check fails.
    std::vector<std::string> names = {options_.mailHost, options_.signInHost, options_.reportHost, eventsHost,
                                      "127.0.0.1"};
    names.insert(names.end(), options_.otherHosts.begin(), options_.otherHosts.end());
    certificates_ = makeCertificates(folder, names);

    server_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    const int threads = options_.threads;
    // The server calls this each time it begins to listen, so again after acceptConnections(), and
    // owns the pool it gets. A delayed or held request keeps its thread while it waits, so
    // `threads` limits how many can wait at once.
    server_->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // One request per connection. A client that reuses a connection takes one
    // closed without a reply for an idle connection the server let go, and
    // sends the request again on a new one, so a dropped connection would not
    // reach it.
    server_->set_keep_alive_max_count(1);
    // A TLS handshake on a machine loaded with sanitizer builds can outlast
    // the library's few seconds; the client's own timeouts decide instead.
    server_->set_read_timeout(std::chrono::seconds(20));
    pagesServer_ = std::make_unique<httplib::Server>();
    pagesServer_->set_keep_alive_max_count(1);
    // Needs both servers to exist, as the page routes go on each, and comes before either listens,
    // so that no request meets a half-filled route table.
    installRoutes();

    // A fixed port that cannot be bound becomes -1, the value bind_to_any_port() gives on failure,
    // so one check covers both ways.
    port_ = options_.port ? (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1)
                          : server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    {
        // The model learns the real port before the listening thread starts, so the first request
        // already sees it.
        std::lock_guard lock(stateMutex_);
        service_.setPort(port_);
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    waitUntilRunning(*server_, "the test service");
    // A throw from here on leaves thread_ running; stop(), called by the destructor, ends and
    // joins it.
    const int pagesPort = pagesServer_->bind_to_any_port("127.0.0.1");
    if (pagesPort <= 0) throw std::runtime_error("cannot bind 127.0.0.1 for the maker pages");
    pagesThread_ = std::thread([this] { pagesServer_->listen_after_bind(); });
    waitUntilRunning(*pagesServer_, "the maker pages");

    const std::string port = std::to_string(port_);
    config_.mailHost = options_.mailHost;
    config_.signInHost = options_.signInHost;
    config_.reportHost = options_.reportHost;
    config_.cookieDomain = options_.cookieDomain;
    config_.port = port_;
    config_.mailBaseUrl = "https://" + options_.mailHost + ":" + port;
    config_.signInBaseUrl = "https://" + options_.signInHost + ":" + port;
    config_.controllerUrl = config_.mailBaseUrl + kControllerPath + "?";
    config_.resolve = {options_.mailHost + ":" + port + ":127.0.0.1",
                       options_.signInHost + ":" + port + ":127.0.0.1",
                       options_.reportHost + ":" + port + ":127.0.0.1"};
    config_.vendorEventHost = vendorEventHostFor(options_.mailHost);
    config_.connectTo = {
        options_.mailHost + ":443:127.0.0.1:" + port, options_.signInHost + ":443:127.0.0.1:" + port,
        options_.reportHost + ":443:127.0.0.1:" + port, config_.vendorEventHost + ":443:127.0.0.1:" + port};
    config_.caFile = certificates_.caPath;
    config_.makerPagesBaseUrl = "http://127.0.0.1:" + std::to_string(pagesPort);
    config_.captchaUrl = config_.makerPagesBaseUrl + "/unlock?intl=us";
    config_.forgotPasswordUrl = config_.makerPagesBaseUrl + "/forgot?intl=us";
    config_.mobilePortalUrl = options_.mobilePortalUrl;
    config_.homePageUrl = options_.homePageUrl;
}

// `stopping_` is set and announced before the servers stop, because joining a server thread waits
// for its handlers, and one asleep in a Delay or waiting in a Hold would keep it from ending. The
// joins are guarded, so stop() can be called again, as the destructor does.
void TestService::stop() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopChanged_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    if (pagesServer_) pagesServer_->stop();
    if (pagesThread_.joinable()) pagesThread_.join();
}

// Closes the listening socket and waits for the requests being served. `stopping_` stays false, so
// a held request keeps this call waiting until another thread calls releaseHeld().
void TestService::refuseConnections() {
    if (!server_ || !thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

// Listens on the port of start() again, since the client's configuration already names it; the
// routes are still installed. It does nothing while the server runs.
void TestService::acceptConnections() {
    if (!server_ || thread_.joinable()) return;
    if (!server_->bind_to_port("127.0.0.1", port_))
        throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port_) + " again");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    waitUntilRunning(*server_, "the test service");
}

// A counter instead of a flag: a Hold fault carries the count at its injection and waits for a
// higher one. A fault injected at 2 is let go when this makes it 3, even if its request arrives
// later; one injected at 3 waits for the next call.
void TestService::releaseHeld() {
    {
        std::lock_guard lock(stopMutex_);
        ++releases_;
    }
    stopChanged_.notify_all();
}

// Returns false when the service is stopping, even if the hold was released too; the caller then
// leaves without filling the reply.
bool TestService::waitForReleaseUnlessStopping(std::uint64_t heldAt) {
    std::unique_lock lock(stopMutex_);
    stopChanged_.wait(lock, [&] { return stopping_ || releases_ > heldAt; });
    return !stopping_;
}

// Returns true after the full time and false as soon as stop() is called; the predicate also
// covers a stop() that came before the wait began.
bool TestService::sleepUnlessStopping(std::chrono::milliseconds d) {
    std::unique_lock lock(stopMutex_);
    return !stopChanged_.wait_for(lock, d, [this] { return stopping_; });
}

// Signs in by calling the model directly, so no request is recorded and no fault applies. Both
// steps run under one lock, so that the last session is the one just made and not that of a client
// signing in meanwhile.
std::pair<std::string, std::string> TestService::signIn(const std::string& login,
                                                        const std::string& password) {
    std::lock_guard lock(stateMutex_);
    const auto tokenReply = service_.tokenRequest("ziosemail", login, password);
    const auto at = tokenReply.body.find("ziosemail=");
    if (at == std::string::npos) throw std::runtime_error("sign-in refused: " + tokenReply.body);
    // 10 is the length of "ziosemail=". In "0\r\nziosemail=abc\r\n" `at` is 3 and the next line
    // end is at 16, so 16 - 3 - 10 = 3 characters are taken: "abc".
    const std::string token = tokenReply.body.substr(at + 10, tokenReply.body.find("\r\n", at) - at - 10);
    service_.cookieRequest("ziosemail", token);
    const Session& s = service_.sessions().back();
    return {s.q, s.t};
}

// ---------------------------------------------------------------- faults and records

void TestService::injectFault(const std::string& name, Fault fault) {
    // takeFault() hands a fault out before it counts down, so a count of 0 would still hit one
    // request.
    if (fault.count < 1) throw std::invalid_argument("a fault applies to at least one request");
    if (fault.kind == Fault::Kind::Hold) {
        std::lock_guard lock(stopMutex_);
        // The Hold is stamped with the present release count, in place of any `code` the caller
        // gave. stopMutex_ is let go before recordMutex_ is taken, so the two are not held
        // together here.
        fault.code = static_cast<int>(releases_);
    }
    std::lock_guard lock(recordMutex_);
    faults_.push_back({name, std::move(fault)});
}

// A request that has already taken its fault works on a copy, so a held one still needs
// releaseHeld().
void TestService::clearFaults() {
    std::lock_guard lock(recordMutex_);
    faults_.clear();
}

void TestService::expireCookies(const std::string& email) {
    std::lock_guard lock(stateMutex_);
    service_.expireCookies(email);
}

void TestService::setRules(const ProtocolRules& rules) {
    std::lock_guard lock(stateMutex_);
    service_.setRules(rules);
}

ProtocolRules TestService::rules() const {
    std::lock_guard lock(stateMutex_);
    return service_.rules();
}

void TestService::revokeTokens(const std::string& email) {
    std::lock_guard lock(stateMutex_);
    service_.revokeTokens(email);
}

// A status of 0 unlocks the account, since isLocked() tests for any other value. An unknown login
// throws here, while isLocked() answers false for it.
void TestService::lockAccount(const std::string& email, int status) {
    std::lock_guard lock(stateMutex_);
    Account* account = service_.mailbox().accountForLogin(email);
    if (!account) throw std::invalid_argument("no account " + email);
    account->lockedStatus = status;
}

bool TestService::isLocked(const std::string& email) {
    std::lock_guard lock(stateMutex_);
    Account* account = service_.mailbox().accountForLogin(email);
    return account && account->lockedStatus != 0;
}

std::vector<std::string> TestService::recoveryMails() {
    std::lock_guard lock(stateMutex_);
    return pages_.recoveryMails();
}

// Takes the oldest pending fault whose name is `name` or "*". With "upload" for 2 requests
// injected before "*" for 1, the first two uploads use up the former and the third takes the
// latter. Erasing a spent fault invalidates the iterator, hence the return straight after.
bool TestService::takeFault(const std::string& name, Fault& fault) {
    std::lock_guard lock(recordMutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->name != name && it->name != "*") continue;
        fault = it->fault;
        if (--it->fault.count <= 0) faults_.erase(it);
        return true;
    }
    return false;
}

// Counts the request in as it arrives. If a second "upload" begins before the first ends, inFlight
// goes to 2, and maxInFlight stays at 2 after both are done.
void TestService::beginRequest(RecordedRequest record) {
    {
        std::lock_guard lock(recordMutex_);
        Counters& c = counters_[record.name];
        ++c.total;
        c.maxInFlight = std::max(c.maxInFlight, ++c.inFlight);
        records_.push_back(std::move(record));
    }
    recordChanged_.notify_all();
}

void TestService::endRequest(const std::string& name) {
    {
        std::lock_guard lock(recordMutex_);
        --counters_[name].inFlight;
    }
    recordChanged_.notify_all();
}

// Copies the records, in arrival order, so the caller can read them while requests go on. An empty
// name selects all; requestCount() and maxConcurrency() look up the exact name instead.
std::vector<RecordedRequest> TestService::requests(const std::string& name) const {
    std::lock_guard lock(recordMutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : records_)
        if (name.empty() || r.name == name) out.push_back(r);
    return out;
}

std::size_t TestService::requestCount(const std::string& name) const {
    std::lock_guard lock(recordMutex_);
    auto it = counters_.find(name);
    return it == counters_.end() ? 0 : it->second.total;
}

int TestService::maxConcurrency(const std::string& name) const {
    std::lock_guard lock(recordMutex_);
    auto it = counters_.find(name);
    return it == counters_.end() ? 0 : it->second.maxInFlight;
}

void TestService::clearRecords() {
    std::lock_guard lock(recordMutex_);
    records_.clear();
    // inFlight stays as it is because the requests still running will count themselves out;
    // zeroing it would take it below zero. The maximum starts again from those running, so with 2
    // in flight it restarts at 2.
    for (auto& [name, c] : counters_) c.total = 0, c.maxInFlight = c.inFlight;
}

// Counts arrivals since the last clearRecords(), answered or not, so a test can wait for a request
// that a Hold keeps open.
bool TestService::waitForRequests(const std::string& name, std::size_t n,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(recordMutex_);
    return recordChanged_.wait_for(lock, timeout, [&] {
        auto it = counters_.find(name);
        return it != counters_.end() && it->second.total >= n;
    });
}

// True at once for a name never seen, so wait for the arrival first. A request counts as served
// when its handler returns, which is before the library sends the reply: a trickling body may
// still be going out.
bool TestService::waitUntilServed(const std::string& name, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(recordMutex_);
    return recordChanged_.wait_for(lock, timeout, [&] {
        auto it = counters_.find(name);
        return it == counters_.end() || it->second.inFlight == 0;
    });
}

// ---------------------------------------------------------------- routes

void TestService::installRoutes() {
    // Every served request goes through here: it is recorded, a pending fault
    // for its name is applied, and otherwise `answer` fills the reply.
    // `errorReply` renders an errorCode fault in the endpoint's own format.
    using Answer = std::function<void(httplib::Response&)>;
    using ErrorReply = std::function<std::pair<std::string, std::string>(int code, const std::string& text)>;
    // The handlers below keep copies of this lambda, for they outlive installRoutes(). The
    // `answer` they pass may capture locals by reference, since it is run before `serve` returns.
    // No mutex is held when it is called, so it can lock stateMutex_ itself.
    auto serve = [this](const std::string& name, const httplib::Request& req, httplib::Response& res,
                        std::map<std::string, std::string> form, const Answer& answer,
                        const ErrorReply& errorReply) {
        RecordedRequest record;
        record.name = name;
        record.method = req.method;
        record.target = req.target;
        record.body = req.body;
        record.form = std::move(form);
        if (auto it = record.form.find("params"); it != record.form.end())
            record.params = json::parse(it->second, nullptr, false);
        // Text that is not JSON parses to a discarded value instead of throwing; the record keeps
        // null in its place.
        if (record.params.is_discarded()) record.params = nullptr;
        record.cookies = cookiesOf(req);
        for (const auto& [k, v] : req.headers) record.headers[lowercase(k)] = v;
        {
            std::lock_guard lock(stateMutex_);
            if (const Session* s = service_.sessionForCookies(record.cookies)) record.account = s->email;
        }
        beginRequest(std::move(record));
        // Counts the request out on every way out of `serve`, the early returns and exceptions
        // included; without it waitUntilServed() would wait in vain.
        struct End {
            TestService* self;
            const std::string& name;
            ~End() { self->endRequest(name); }
        } end{this, name};

        Fault fault;
        bool faulty = takeFault(name, fault);
        // A Delay or a Hold postpones the request: it clears `faulty`, and the ordinary answer
        // follows from the state the model has by then. If stop() ends the wait, the handler
        // returns with nothing filled in.
        if (faulty && fault.kind == Fault::Kind::Delay) {
            if (!sleepUnlessStopping(fault.delay)) return;
            faulty = false;
        }
        if (faulty && fault.kind == Fault::Kind::Hold) {
            if (!waitForReleaseUnlessStopping(static_cast<std::uint64_t>(fault.code))) return;
            faulty = false;
        }
        if (!faulty) return answer(res);
        // The kinds that call `answer` first (TruncatedBody, Trickle, Padded) spoil the reply
        // alone, and what the request does to the mailbox takes effect. With the others the
        // endpoint does not run, so the mailbox stays as it was though the request is on record.
        switch (fault.kind) {
            case Fault::Kind::ErrorCode: {
                auto [body, type] = errorReply(fault.code, fault.text);
                res.set_content(body, type);
                return;
            }
            case Fault::Kind::HttpStatus:
                res.status = fault.code;
                res.set_content("Injected HTTP status " + std::to_string(fault.code) + "\n", "text/plain");
                return;
            case Fault::Kind::NonJson:
                res.set_content("<html><body><h1>Service temporarily unavailable</h1></body></html>\n",
                                "text/html");
                return;
            case Fault::Kind::TruncatedBody: {
                answer(res);
                std::string type = res.get_header_value("Content-Type");
                // The content provider sets a Content-Type of its own, and the headers can hold a
                // name twice, so the one from `answer` is taken off first.
                res.headers.erase("Content-Type");
                sendTruncated(res, std::move(res.body), type);
                return;
            }
            case Fault::Kind::Trickle: {
                answer(res);
                std::string type = res.get_header_value("Content-Type");
                res.headers.erase("Content-Type");
                // The provider runs after `serve` has returned, so the callback holds `this` and
                // nothing local.
                sendTrickling(res, std::move(res.body), type, fault.code,
                              [this](std::chrono::milliseconds d) { return sleepUnlessStopping(d); });
                return;
            }
            case Fault::Kind::Padded:
                answer(res);
                // A negative code would turn into a huge size, hence the floor of 0. A code of 3
                // makes the body "{}" into "{}xxx".
                res.body.append(static_cast<std::size_t>(std::max(0, fault.code)), 'x');
                return;
            case Fault::Kind::DropConnection:
                dropConnection(req);
                return;
            case Fault::Kind::Reply:
                res.set_content(fault.text, "application/json");
                return;
            case Fault::Kind::Delay:
            case Fault::Kind::Hold:
                return;
        }
    };
    auto jsonError = [this](const httplib::Request& req) {
        return [this, &req](int code, const std::string& text) {
            json e = {{"errorCode", code}, {"errorString", text}, {"data", json::object()}};
            std::lock_guard lock(stateMutex_);
            if (const Session* s = service_.sessionForCookies(cookiesOf(req))) e["wssid"] = s->wssid;
            return std::make_pair(e.dump(-1, ' ', false, kReplaceBadUtf8), std::string("application/json"));
        };
    };
    // The session the request's cookies name, or a copy-less refusal.
    auto sessionOf = [this](const httplib::Request& req) -> std::optional<Session> {
        std::lock_guard lock(stateMutex_);
        const Session* s = service_.sessionForCookies(cookiesOf(req));
        // Copied under the lock, because another request may change the sessions once it is let
        // go.
        return s ? std::optional<Session>(*s) : std::nullopt;
    };
    // The controller sends this refusal with HTTP status 200; the attachment routes answer 401
    // instead.
    const json cookieRejected = {
        {"errorCode", kErrorCookie}, {"errorString", "Invalid cookies"}, {"data", json::object()}};

    // Sign-in: token.
    server_->Get("/config/pwtoken_get", [=, this](const httplib::Request& req, httplib::Response& res) {
        // `serve` gets a copy for the record. The answer reads this one with [], which inserts an
        // empty value for a missing key, and so leaves the record as sent.
        auto form = parseForm(queryOf(req.target));
        serve(
            "pwtoken_get", req, res, form,
            [&](httplib::Response& r) {
                std::lock_guard lock(stateMutex_);
                r.set_content(service_.tokenRequest(form["src"], form["login"], form["passwd"]).body,
                              "text/plain");
            },
            [](int code, const std::string&) {
                return std::make_pair(std::to_string(code) + "\r\n", std::string("text/plain"));
            });
    });
    // Sign-in: cookies and crumb.
    server_->Get("/config/pwtoken_login", [=, this](const httplib::Request& req, httplib::Response& res) {
        auto form = parseForm(queryOf(req.target));
        serve(
            "pwtoken_login", req, res, form,
            [&](httplib::Response& r) {
                std::lock_guard lock(stateMutex_);
                auto reply = service_.cookieRequest(form["src"], form["token"]);
                // set_header() adds a header and does not replace one of the same name, so each
                // cookie gets its own.
                for (const auto& c : reply.setCookies) r.set_header("Set-Cookie", c);
                r.set_content(reply.body, "text/plain");
            },
            [](int code, const std::string&) {
                return std::make_pair(std::to_string(code) + "\n", std::string("text/plain"));
            });
    });

    // The controller, by POST (form body) or GET (form in the query); other
    // methods read the form from their body when they have one.
    auto controller = [=, this](const httplib::Request& req, httplib::Response& res) {
        const bool formInBody = req.method == "POST" || (req.method != "GET" && !req.body.empty());
        // The temporary that queryOf() returns lives until the end of this statement, so
        // parseForm() can read the view; keeping the view in a variable would leave it dangling.
        auto form =
            parseForm(formInBody ? std::string_view(req.body) : std::string_view(queryOf(req.target)));
        // The count() test keeps [] from adding an empty "ac" to the form, which is recorded
        // below.
        const std::string action = form.count("ac") ? form["ac"] : "";
        // Faults and records go by the action, so a test names "GetProfileImage"; "controller"
        // stands for a request without an action.
        const std::string name = action.empty() ? "controller" : action;
        serve(
            name, req, res, form,
            [&](httplib::Response& r) {
                // Checked inside the answer, so a refused request is still recorded. rules() locks
                // stateMutex_ itself and therefore comes before the locks below.
                if (rules().strictController)
                    if (auto refusal = strictControllerRefusal(req, form, action)) {
                        r.status = 400;
                        return r.set_content("Bad request: " + *refusal + "\n", "text/plain");
                    }
                std::optional<Session> session = sessionOf(req);
                if (!session)
                    return r.set_content(cookieRejected.dump(-1, ' ', false, kReplaceBadUtf8),
                                         kControllerReplyType);
                if (action == "GetProfileImage") {
                    std::lock_guard lock(stateMutex_);
                    Account* a = service_.mailbox().account(session->email);
                    if (!a || !a->profileImage) {
                        r.status = 404;
                        return r.set_content("No profile image\n", "text/plain");
                    }
                    return r.set_content(*a->profileImage, "image/png");
                }
                const std::string key = action == "Execute" ? "actions" : "params";
                // A missing field becomes {} and text that is not JSON becomes null, so the two
                // reach handleAction() as different values.
                json params = form.count(key) ? json::parse(form[key], nullptr, false) : json::object();
                if (params.is_discarded()) params = nullptr;
                std::lock_guard lock(stateMutex_);
                r.set_content(
                    service_.handleAction(*session, action, params).dump(-1, ' ', false, kReplaceBadUtf8),
                    kControllerReplyType);
            },
            jsonError(req));
    };
    // The POST body is read here: the library itself refuses form bodies over
    // 8 KiB, and one triage request carries up to 10000 message ids.
    auto withBody = [=](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& content) {
        // With a content reader the library leaves the body empty, and the request is const, so
        // the pieces are gathered in a copy that the controller reads like any request. Returning
        // true asks for the next piece.
        httplib::Request full = req;
        content([&](const char* data, std::size_t length) {
            full.body.append(data, length);
            return true;
        });
        controller(full, res);
    };
    server_->Post(kControllerPath, withBody);
    server_->Get(kControllerPath, controller);
    // Methods the client never uses, so that a strict controller can be seen
    // refusing them.
    server_->Put(kControllerPath, withBody);
    server_->Patch(kControllerPath, withBody);
    server_->Delete(kControllerPath, withBody);

    // Attachments.
    server_->Post("/zp/upload", [=, this](const httplib::Request& req, httplib::Response& res) {
        serve(
            "upload", req, res, {},
            [&](httplib::Response& r) {
                std::optional<Session> session = sessionOf(req);
                if (!session) {
                    r.status = 401;
                    return r.set_content("<error>Invalid cookies</error>\n", "text/xml");
                }
                if (!req.has_file("file")) {
                    r.status = 400;
                    return r.set_content("<error>No part named file</error>\n", "text/xml");
                }
                const auto file = req.get_file_value("file");
                std::lock_guard lock(stateMutex_);
                const std::string id =
                    service_.upload(session->email, file.filename, file.content_type, file.content);
                r.set_content(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upload><id>" + id + "</id></upload>\n",
                    "text/xml");
            },
            jsonError(req));
    });
    auto file = [=, this](const std::string& name, bool thumbnail) {
        return [=, this](const httplib::Request& req, httplib::Response& res) {
            auto form = parseForm(queryOf(req.target));
            serve(
                name, req, res, form,
                [&](httplib::Response& r) {
                    std::optional<Session> session = sessionOf(req);
                    if (!session) {
                        r.status = 401;
                        return r.set_content("Invalid cookies\n", "text/plain");
                    }
                    // atoi() gives 0 for a missing or non-numeric value, so "h=100" without w, or
                    // with "w=x", is refused.
                    if (thumbnail &&
                        (std::atoi(form["h"].c_str()) <= 0 || std::atoi(form["w"].c_str()) <= 0)) {
                        r.status = 400;
                        return r.set_content("A thumbnail needs h and w\n", "text/plain");
                    }
                    std::lock_guard lock(stateMutex_);
                    // The pointer leads into the model's storage, so the lock is kept until the
                    // data is copied into the reply. A thumbnail gets the stored bytes unscaled,
                    // and an attachment of another type than image, such as a PDF, answers 404.
                    const StoredAttachment* a = service_.attachment(session->email, form["aid"]);
                    if (!a || (thumbnail && a->type != "image")) {
                        r.status = 404;
                        return r.set_content("No such attachment\n", "text/plain");
                    }
                    r.set_content(a->data, a->type + "/" + a->subtype);
                },
                jsonError(req));
        };
    };
    server_->Get("/zp/download", file("download", false));
    server_->Get("/zp/thumbnail", file("thumbnail", true));

    // Problem reports. Only HTTPS reaches this server, so a report sent in
    // the clear never arrives. The multipart fields, files included, are
    // recorded in `form` by name.
    server_->Post("/upload", [serve](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> fields;
        // Parts that share a name overwrite one another here, so the last one stays in the record.
        for (const auto& [name, part] : req.files) fields[name] = part.content;
        serve(
            "report", req, res, std::move(fields),
            [&](httplib::Response& r) {
                if (!req.is_multipart_form_data() || !req.has_file("r")) {
                    r.status = 400;
                    return r.set_content("A report is multipart with the comment in \"r\"\n", "text/plain");
                }
                r.set_content("OK\n", "text/plain");
            },
            [](int code, const std::string& text) {
                return std::make_pair(std::to_string(code) + " " + text + "\n", std::string("text/plain"));
            });
    });

    // Control, from this machine only.
    auto controlRoute = [this](const httplib::Request& req, httplib::Response& res) {
        if (!isLoopback(req.remote_addr)) {
            res.status = 403;
            return res.set_content("{\"ok\":false,\"error\":\"loopback only\"}", "application/json");
        }
        // An empty body counts as {} and then fails as an unknown op; text that is not JSON parses
        // to a discarded value, which fails the object test. Both end as a 400 with the reason.
        json command = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
        try {
            if (!command.is_object()) throw std::runtime_error("the command is a JSON object");
            res.set_content(control(command).dump(-1, ' ', false, kReplaceBadUtf8), "application/json");
        } catch (const std::exception& e) {
            res.status = 400;
            res.set_content(json{{"ok", false}, {"error", e.what()}}.dump(-1, ' ', false, kReplaceBadUtf8),
                            "application/json");
        }
    };
    server_->Post("/__control", controlRoute);

    // The maker's pages. They come to a browser, which gets redirects and
    // pages; a page of the service's own faults reads as one of its pages.
    auto pageError = [](int code, const std::string& text) {
        return std::make_pair("<!doctype html><html><body><h1>Error " + std::to_string(code) + "</h1><p>" +
                                  text + "</p></body></html>\n",
                              std::string("text/html"));
    };
    auto send = [](httplib::Response& res, const PageReply& reply) {
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        res.set_content(reply.body, "text/html; charset=utf-8");
    };
    auto getPage = [=, this](const std::string& name, std::function<PageReply()> make) {
        return [=, this](const httplib::Request& req, httplib::Response& res) {
            serve(
                name, req, res, parseForm(queryOf(req.target)),
                [&](httplib::Response& r) {
                    std::lock_guard lock(stateMutex_);
                    send(r, make());
                },
                pageError);
        };
    };
    using Form = std::map<std::string, std::string>;
    auto postPage = [=, this](const std::string& name, std::function<PageReply(const Form&)> act) {
        return [=, this](const httplib::Request& req, httplib::Response& res) {
            const Form form = parseForm(req.body);
            serve(
                name, req, res, form,
                [&](httplib::Response& r) {
                    std::lock_guard lock(stateMutex_);
                    send(r, act(form));
                },
                pageError);
        };
    };
    // Over plain HTTP on their own port, and over HTTPS on the service's:
    // what a browser sends to each tells whether a cookie is kept from
    // plain pages.
    for (httplib::Server* pages : {pagesServer_.get(), static_cast<httplib::Server*>(server_.get())}) {
        // Both servers share `serve`, so one fault or counter named "unlock" covers the page over
        // HTTP and HTTPS alike. The GET and the POST of a page go by different names.
        pages->Get("/unlock", getPage("unlock", [this] { return pages_.unlockPage(); }));
        pages->Post("/unlock", postPage("unlock-solve", [this](const Form& form) {
                        return pages_.solveUnlock(service_.mailbox(), form);
                    }));
        pages->Get("/forgot", getPage("forgot", [this] { return pages_.forgotPage(); }));
        pages->Post("/forgot", postPage("forgot-send", [this](const Form& form) {
                        return pages_.sendRecovery(service_.mailbox(), form);
                    }));
        pages->Get("/help", getPage("help", [this] { return pages_.helpPage(); }));
        pages->Get("/browse", [=, this](const httplib::Request& req, httplib::Response& res) {
            serve(
                "browse", req, res, parseForm(queryOf(req.target)),
                [&](httplib::Response& r) { send(r, pages_.browsePage(req.get_header_value("Cookie"))); },
                pageError);
        });
    }
}

// Runs one command by its "op". Those without a result of their own fall through to {"ok": true};
// a failure is thrown, and controlRoute answers it with a 400. A value of the wrong type throws
// from the JSON library in the same way.
json TestService::control(const json& command) {
    const std::string op = command.value("op", "");
    const std::string name = command.value("name", "");
    if (op == "fault") {
        if (name.empty()) throw std::runtime_error("a fault needs a name");
        injectFault(name, faultFromJson(command));
    } else if (op == "clearFaults") {
        clearFaults();
    } else if (op == "releaseHeld") {
        releaseHeld();
    } else if (op == "expireCookies") {
        expireCookies(command.value("email", ""));
    } else if (op == "rules") {
        // Without "rules" this is an empty text. The conditional makes a temporary copy, which the
        // const reference keeps alive.
        const json& given = command.contains("rules") ? command["rules"] : json("");
        if (!given.is_string()) throw std::runtime_error("rules is a text of name=value pairs");
        setRules(ProtocolRules::parse(given.get<std::string>(), rules()));
        return {{"ok", true}, {"rules", rules().toJson()}};
    } else if (op == "lockAccount") {
        lockAccount(command.value("email", ""), command.value("code", kStatusLockedAntibot));
    } else if (op == "revokeTokens") {
        revokeTokens(command.value("email", ""));
    } else if (op == "clearRecords") {
        clearRecords();
    } else if (op == "requests") {
        json list = json::array(), counts = json::object(), concurrency = json::object();
        // requests() locks recordMutex_ itself, so it runs before the lock below. `name` narrows
        // the list alone; the counts, the concurrency and the faults cover all names.
        for (const auto& r : requests(name)) list.push_back(recordToJson(r));
        std::lock_guard lock(recordMutex_);
        for (const auto& [n, c] : counters_) counts[n] = c.total, concurrency[n] = c.maxInFlight;
        json pending = json::array();
        for (const auto& f : faults_) {
            json e = faultToJson(f.fault);
            e["name"] = f.name;
            pending.push_back(std::move(e));
        }
        return {{"ok", true},
                {"requests", list},
                {"counts", counts},
                {"maxConcurrency", concurrency},
                {"faults", pending}};
    } else {
        throw std::runtime_error("unknown op: " + op);
    }
    return {{"ok", true}};
}

}  // namespace pellam::testservice
