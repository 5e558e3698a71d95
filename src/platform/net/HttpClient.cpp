#include "platform/net/HttpClient.h"
#include "platform/net/NetText.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClientURL.h"
#include "platform/net/ServiceHosts.h"
#include "platform/net/TrustStore.h"

namespace pellam::net {
namespace {

// Far above what any service here sends; a reply beyond it is broken or
// hostile and would only cost memory.
constexpr std::size_t kMaxResponseHeaderBytes = 64 * 1024;

std::string_view trimmedHeader(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool isToken(std::string_view s) {
    static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
    });
}

bool isSafeHeaderValue(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

Error makeError(long code, std::string description) {
    return Error{kHttpErrorDomain, code, std::move(description)};
}

void ensureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiFree {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;
using ListPtr = std::unique_ptr<curl_slist, ListFree>;

// A transfer runs in a multi handle of its own, which a cancellation can
// wake at once however quiet the connection; the multi handle keeps the
// connections the transfer leaves open. The easy handle is never attached
// while the pair waits in the pool, so either may go first.
struct Handles {
    MultiPtr multi;
    EasyPtr easy;
    explicit operator bool() const { return multi && easy; }
};

ListPtr makeList(const std::vector<std::string>& items) {
    curl_slist* list = nullptr;
    for (const auto& item : items) {
        curl_slist* next = curl_slist_append(list, item.c_str());
        if (next == nullptr) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = next;
    }
    return ListPtr(list);
}

// Finished handles wait here for the next request with the same
// configuration: they keep their open connections, which spares a TLS
// handshake where the server keeps a connection open.
class HandlePool {
  public:
    static HandlePool& shared() {
        // Never destroyed, as the client: requests may still run on pool
        // threads while the process exits.
        static auto* pool = new HandlePool();
        return *pool;
    }

    Handles take(const std::string& key) {
        {
            MutexLock lock(mutex_);
            auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e.first == key; });
            if (it != idle_.end()) {
                Handles handles = std::move(it->second);
                idle_.erase(it);
                return handles;
            }
        }
        return Handles{MultiPtr(curl_multi_init()), EasyPtr(curl_easy_init())};
    }

    void give(const std::string& key, Handles handles) {
        curl_easy_reset(handles.easy.get());
        MutexLock lock(mutex_);
        if (idle_.size() >= kMaxIdle) idle_.erase(idle_.begin());
        idle_.emplace_back(key, std::move(handles));
    }

  private:
    static constexpr std::size_t kMaxIdle = 8;
    Mutex mutex_;
    std::vector<std::pair<std::string, Handles>> idle_ GUARDED_BY(mutex_);
};

// The transfers under way, so that a cancellation can wake each of them.
class Cancellation {
  public:
    static Cancellation& shared() {
        // Never destroyed: transfers may still end on pool threads while the
        // process exits.
        static auto* cancellation = new Cancellation();
        return *cancellation;
    }

    // False, registering nothing, once everything is cancelled.
    bool enter(CURLM* multi) {
        MutexLock lock(mutex_);
        if (cancelled_) return false;
        inFlight_.push_back(multi);
        return true;
    }
    void leave(CURLM* multi) {
        MutexLock lock(mutex_);
        std::erase(inFlight_, multi);
    }
    bool cancelled() const {
        MutexLock lock(mutex_);
        return cancelled_;
    }
    void cancelAll() {
        MutexLock lock(mutex_);
        cancelled_ = true;
        // Under the lock: a transfer leaves (and its handle may be reused)
        // only after its wake-up.
        for (CURLM* multi : inFlight_) curl_multi_wakeup(multi);
    }
    void allow() {
        MutexLock lock(mutex_);
        cancelled_ = false;
    }

  private:
    mutable Mutex mutex_;
    std::vector<CURLM*> inFlight_ GUARDED_BY(mutex_);
    bool cancelled_ GUARDED_BY(mutex_) = false;
};

// Handles are only shared between requests whose trust and address settings
// agree, so that a certificate trusted for one configuration never serves
// another.
std::string poolKey(const HttpClientOptions& options) {
    std::string key = options.extraCAFile;
    for (const auto* list : {&options.resolve, &options.connectTo}) {
        key += '\n';
        for (const auto& entry : *list) key += entry + ' ';
    }
    return key;
}

// libcurl is given no authorities of its own to load (that would parse the
// system's on every new connection): each connection takes the process's
// shared store for its configuration instead.
CURLcode useSharedTrustStore(CURL*, void* sslCtx, void* extraCAFile) {
    const auto store = sharedTrustStore(*static_cast<const std::string*>(extraCAFile));
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store.get());
    return CURLE_OK;
}

// What one exchange (one hop of a redirect chain) collects.
struct Exchange {
    HttpHeaders headers;
    Bytes body;
    std::size_t headerBytes = 0;
    bool headersTooLarge = false;
    std::optional<std::size_t> maxBodyBytes;  // the request's cap
    bool head = false;                        // a HEAD reply brings no body
    long status = 0;                          // of the reply being read
    bool bodyTooLarge = false;
};

std::optional<unsigned long long> parseLength(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whether the reply whose headers just ended announces a body above the cap.
// Only a plain Content-Length counts: with chunking it is void, and with a
// content encoding it gives the encoded size, while the cap is on what the
// caller gets (the decoded bytes are counted as they arrive instead). A HEAD
// reply, a 204 or a 304 states the length of a body it does not carry.
bool announcesTooMuch(const Exchange& ex) {
    if (!ex.maxBodyBytes || ex.head || ex.status < 200 || ex.status == 204 || ex.status == 304) return false;
    std::optional<std::string_view> length;
    for (const auto& [k, v] : ex.headers) {
        if (iequals(k, "Transfer-Encoding")) return false;
        if (iequals(k, "Content-Encoding") && !iequals(v, "identity")) return false;
        if (iequals(k, "Content-Length") && !length) length = v;
    }
    if (!length) return false;
    const auto value = parseLength(*length);
    return value && *value > *ex.maxBodyBytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    ex->headerBytes += n;
    if (ex->headerBytes > kMaxResponseHeaderBytes) {
        ex->headersTooLarge = true;
        return 0;  // aborts the transfer
    }
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new reply begins (after an interim 100 Continue, for one).
        ex->headers.clear();
        ex->headerBytes = n;
        const auto space = line.find(' ');
        const auto code = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1, 3);
        ex->status = static_cast<long>(parseLength(code).value_or(0));
        return n;
    }
    if (trimmedHeader(line).empty()) {
        // The headers are complete: a body announced above the cap is
        // refused before any of it is read.
        if (announcesTooMuch(*ex)) {
            ex->bodyTooLarge = true;
            return 0;  // aborts the transfer
        }
        return n;
    }
    if ((line.starts_with(" ") || line.starts_with("\t")) && !ex->headers.empty()) {
        // An old-style folded continuation of the previous header.
        ex->headers.back().second += " " + std::string(trimmedHeader(line));
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    ex->headers.emplace_back(std::string(trimmedHeader(line.substr(0, colon))),
                             std::string(trimmedHeader(line.substr(colon + 1))));
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (ex->maxBodyBytes && n > *ex->maxBodyBytes - ex->body.size()) {
        ex->bodyTooLarge = true;
        return 0;  // aborts the transfer
    }
    ex->body.insert(ex->body.end(), data, data + n);
    return n;
}

std::vector<std::string> valuesOf(const HttpHeaders& headers, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) out.push_back(v);
    return out;
}

// libcurl's own error text, unless it repeats any part of the query.
std::string safeDetail(CURLcode code, const char* errorBuffer, const HttpURL& url) {
    std::string detail = errorBuffer != nullptr ? errorBuffer : "";
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    const std::string generic = curl_easy_strerror(code);
    if (detail.empty()) return generic;
    std::vector<std::string> secrets;
    if (!url.query.empty()) secrets.push_back(url.query);
    std::string_view q = url.query;
    while (!q.empty()) {
        const auto amp = q.find('&');
        const auto field = q.substr(0, amp);
        const auto eq = field.find('=');
        const auto value = eq == std::string_view::npos ? field : field.substr(eq + 1);
        if (value.size() >= 3) secrets.emplace_back(value);
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    }
    for (const auto& s : secrets)
        if (detail.find(s) != std::string::npos) return generic;
    return detail;
}

std::string describeFailure(CURLcode code, const std::string& host) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Could not find the server " + host;
        case CURLE_COULDNT_CONNECT:
            return "Could not connect to " + host;
        case CURLE_OPERATION_TIMEDOUT:
            return "The request to " + host + " timed out";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            return "The secure connection to " + host + " failed";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return "The connection to " + host + " was lost";
        case CURLE_BAD_CONTENT_ENCODING:
            return "The reply from " + host + " could not be decoded";
        case CURLE_TOO_MANY_REDIRECTS:
            return "Too many redirects from " + host;
        default:
            return "The request to " + host + " failed";
    }
}

struct Hop {
    std::string method;
    HttpURL url;
    HttpHeaders headers;
    const Bytes* body;
};

Error cancelledError(const std::string& host) {
    return makeError(kHttpErrorCancelled, "The request to " + host + " was cancelled");
}

// Runs the transfer of `c` in `multi` until it ends or everything is
// cancelled; the transfer's own result, or nothing when it was cancelled.
std::optional<CURLcode> runTransfer(CURLM* multi, CURL* c) {
    Cancellation& cancellation = Cancellation::shared();
    if (!cancellation.enter(multi)) return std::nullopt;
    curl_multi_add_handle(multi, c);
    std::optional<CURLcode> code = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == c) code = message->data.result;
            break;
        }
        // A second at most between looks; a cancellation wakes it at once.
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        if (cancellation.cancelled()) {
            code.reset();
            break;
        }
    }
    curl_multi_remove_handle(multi, c);
    cancellation.leave(multi);
    return code;
}

// One exchange with the server; `timeLeft` bounds the whole of it.
Result<Exchange> performHop(const Hop& hop, const HttpClientOptions& options, const HttpRequest& request,
                            std::chrono::milliseconds timeLeft, long* status) {
    const auto key = poolKey(options);
    Handles handles = HandlePool::shared().take(key);
    if (!handles)
        return makeError(CURLE_FAILED_INIT, "The request to " + hop.url.host + " could not be set up");
    CURL* c = handles.easy.get();
    Exchange ex;
    ex.maxBodyBytes = request.maxResponseBytes;
    ex.head = hop.method == "HEAD";
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    std::vector<std::string> headerLines;
    for (const auto& [k, v] : hop.headers) headerLines.push_back(k + ": " + v);
    // libcurl would otherwise pause a larger POST for a 100 Continue.
    headerLines.emplace_back("Expect:");
    ListPtr headers = makeList(headerLines);
    ListPtr resolve = makeList(options.resolve);
    ListPtr connectTo = makeList(options.connectTo);

    const auto secondsIdle = std::max<long>(1, static_cast<long>((request.timeout.count() + 999) / 1000));
    const bool transfer = request.pace == HttpPace::transfer;
    curl_easy_setopt(c, CURLOPT_URL, hop.url.full.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, for the cookies
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // A call only has to show it is alive; a transfer has to keep moving.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT,
                     transfer ? std::max(1L, options.limits.minTransferBytesPerSecond) : 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     transfer
                         ? std::max<long>(1, static_cast<long>(options.limits.transferRateWindow.count()))
                         : secondsIdle);
    // libcurl judges idleness by a speed averaged over several seconds, so a
    // sent body can hide a silent reply for a while, and a server can keep
    // one alive with a byte now and then: the deadline bounds the whole.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(timeLeft.count())));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, useSharedTrustStore);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &options.extraCAFile);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

    const bool hasBody = hop.body != nullptr && (!hop.body->empty() || hop.method == "POST");
    if (hop.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (hop.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else if (hop.method != "GET" || hasBody) {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    if (hasBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS,
                         hop.body->empty() ? "" : reinterpret_cast<const char*>(hop.body->data()));
    }

    const std::optional<CURLcode> ended = runTransfer(handles.multi.get(), c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, status);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    HandlePool::shared().give(key, std::move(handles));
    if (!ended) return cancelledError(hop.url.host);
    const CURLcode code = *ended;
    if (ex.headersTooLarge)
        return makeError(kHttpErrorHeadersTooLarge,
                         "The reply headers from " + hop.url.host + " are too large");
    if (ex.bodyTooLarge)
        return makeError(kHttpErrorResponseTooLarge, "The reply from " + hop.url.host + " is too large");
    if (code != CURLE_OK)
        return makeError(code,
                         describeFailure(code, hop.url.host) + ": " + safeDetail(code, errorBuffer, hop.url));
    return ex;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void removeHeader(HttpHeaders& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
}

using HopNotice = std::function<void(const HttpHop&)>;

HttpResponse makeResponse(long status, const HttpURL& url, Exchange& exchange) {
    HttpResponse response;
    response.status = status;
    response.url = url.full;
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    if (auto type = response.header("Content-Type")) {
        auto mime = lower(trimmedHeader(std::string_view(*type).substr(0, type->find(';'))));
        if (!mime.empty()) response.mimeType = std::move(mime);
    }
    return response;
}

Result<HttpResponse> perform(const HttpRequest& given, const HttpClientOptions& options,
                             const HopNotice& notice) {
    ensureCurl();
    HttpRequest capped;
    if (options.timeoutCap && *options.timeoutCap < given.timeout) {
        capped = given;
        capped.timeout = *options.timeoutCap;
    }
    const HttpRequest& request = options.timeoutCap && *options.timeoutCap < given.timeout ? capped : given;
    if (!isToken(request.method))
        return makeError(kHttpErrorInvalidRequest, "The request method is not valid");
    for (const auto& [k, v] : request.headers)
        if (!isToken(k) || !isSafeHeaderValue(v))
            return makeError(
                kHttpErrorInvalidRequest,
                "The request header \"" + (isToken(k) ? k : std::string("?")) + "\" is not valid");
    auto url = parseHttpURL(request.url);
    if (!url) return makeError(kHttpErrorMalformedURL, "The request's URL is malformed");

    if (Cancellation::shared().cancelled()) return cancelledError(url->host);

    CookieStorage& cookies = options.cookieStorage ? *options.cookieStorage : CookieStorage::sharedStorage();
    Hop hop{request.method, *url, request.headers, &request.body};
    const std::string originalHost = url->host;
    // One deadline for the whole request: a server that answers each hop
    // slowly and redirects again gets no fresh time for each.
    using Clock = std::chrono::steady_clock;
    auto allowed = options.limits.deadlineFor(request);
    if (options.timeoutCap) allowed = std::min(allowed, *options.timeoutCap);
    const Clock::time_point deadline = Clock::now() + allowed;

    long cameBy = 0;  // the status of the redirect that led to this hop
    for (int redirects = 0;; ++redirects) {
        if (notice) notice(HttpHop{hop.url.full, cameBy, true});
        HttpHeaders headers = hop.headers;
        // A caller's own Cookie header speaks for its first host only: once a
        // redirect has left that host or TLS the header is gone (below), and
        // the store's cookies for the new URL go instead.
        const bool callerSetsCookie = std::any_of(headers.begin(), headers.end(),
                                                  [](const auto& h) { return iequals(h.first, "Cookie"); });
        if (request.useCookieStore && !callerSetsCookie) {
            const auto header = cookies.cookieHeaderForURL(hop.url.full);
            if (!header.empty()) headers.emplace_back("Cookie", header);
        }
        const auto timeLeft = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (timeLeft.count() <= 0) {
            LOG_WARN("{} {}: the request's time ran out", hop.method, hop.url.withoutQuery());
            return makeError(CURLE_OPERATION_TIMEDOUT,
                             describeFailure(CURLE_OPERATION_TIMEDOUT, originalHost));
        }
        long status = 0;
        auto exchange =
            performHop(Hop{hop.method, hop.url, headers, hop.body}, options, request, timeLeft, &status);
        if (!exchange) {
            LOG_WARN("{} {} failed: {}", hop.method, hop.url.withoutQuery(), exchange.error().description);
            return exchange.error();
        }
        LOG_DEBUG("{} {} -> {}", hop.method, hop.url.withoutQuery(), status);
        if (request.useCookieStore)
            cookies.setCookiesFromHeaders(valuesOf(exchange->headers, "Set-Cookie"), hop.url.full);

        const auto location = valuesOf(exchange->headers, "Location");
        std::optional<HttpURL> next;
        if (isRedirect(status) && !location.empty()) next = resolveRedirect(hop.url, location.front());
        if (!next) return makeResponse(status, hop.url, *exchange);
        if (!request.followRedirects) {
            if (notice) notice(HttpHop{next->full, status, false});
            return makeResponse(status, hop.url, *exchange);
        }
        if (redirects >= options.maxRedirects)
            return makeError(CURLE_TOO_MANY_REDIRECTS,
                             describeFailure(CURLE_TOO_MANY_REDIRECTS, originalHost));
        // Whatever the caller or the store would send over TLS is not for a
        // plain connection: a service call rather fails than goes on without
        // its session.
        const bool leavesTls = hop.url.isHttps() && !next->isHttps();
        if (leavesTls && !request.allowInsecureRedirects) {
            LOG_WARN("{} {}: refused a redirect to {}", hop.method, hop.url.withoutQuery(),
                     next->withoutQuery());
            return makeError(kHttpErrorInsecureRedirect,
                             "The request to " + originalHost + " was redirected to an unencrypted address");
        }
        // As browsers do: 303 always, and 301/302 after a POST, go on as GET
        // without the body.
        if ((status == 303 && hop.method != "HEAD") ||
            ((status == 301 || status == 302) && hop.method == "POST")) {
            hop.method = "GET";
            hop.body = nullptr;
            removeHeader(hop.headers, "Content-Type");
            removeHeader(hop.headers, "Content-Length");
        }
        // Credentials the caller set for one origin never follow a redirect
        // to another: another host, another port (another service on the
        // same machine), another scheme (the store sends no Secure cookie
        // out of TLS, and its own cookies for the next origin either way).
        if (!next->sameOrigin(*url)) {
            removeHeader(hop.headers, "Cookie");
            removeHeader(hop.headers, "Authorization");
        }
        hop.url = std::move(*next);
        cameBy = status;
    }
}

}  // namespace

std::chrono::milliseconds HttpRequestLimits::deadlineFor(const HttpRequest& request) const {
    if (request.pace == HttpPace::call) return callDeadline;
    // An upload's reply is small unless it says otherwise; a download's is
    // its cap.
    const std::size_t bytes = request.body.size() + request.maxResponseBytes.value_or(
                                                        request.body.empty() ? uncappedTransferBytes : 0);
    const auto rate = static_cast<std::size_t>(std::max(1L, minTransferBytesPerSecond));
    return transferBaseDeadline + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
}

void HttpRequest::setHeader(std::string name, std::string value) {
    removeHeader(headers, name);
    headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const auto values = headerValues(name);
    if (values.empty()) return std::nullopt;
    std::string joined;
    for (const auto& v : values) {
        if (!joined.empty()) joined += ", ";
        joined += v;
    }
    return joined;
}

std::vector<std::string> HttpResponse::headerValues(std::string_view name) const {
    return valuesOf(headers, name);
}

HttpClient& HttpClient::shared() {
    // Never destroyed: a request may still run on a pool thread while the
    // process exits and destroys its statics.
    static auto* client = new HttpClient();
    return *client;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

HttpClientOptions HttpClient::effectiveOptions() const {
    if (options_) return *options_;
    const auto hosts = ServiceHosts::current();
    HttpClientOptions options;
    options.extraCAFile = hosts.extraCAFile;
    options.resolve = hosts.resolve;
    options.connectTo = hosts.connectTo;
    options.timeoutCap = hosts.requestTimeoutCap;
    return options;
}

void HttpClient::cancelAll() {
    Cancellation::shared().cancelAll();
}

void HttpClient::allowRequests() {
    Cancellation::shared().allow();
}

bool HttpClient::requestsCancelled() {
    return Cancellation::shared().cancelled();
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    return perform(request, effectiveOptions(), request.onHop);
}

void HttpClient::sendAsync(HttpRequest request, dispatch::QueuePtr queue, Completion completion) const {
    dispatch::Queue::global()->async([options = effectiveOptions(), request = std::move(request),
                                      queue = std::move(queue),
                                      completion = std::move(completion)]() mutable {
        // Each notice goes to the caller's queue before the hop is sent, so
        // on a serial queue they arrive in order and ahead of the result.
        HopNotice notice;
        if (request.onHop)
            notice = [queue, onHop = request.onHop](const HttpHop& hop) {
                queue->async([onHop, hop] { onHop(hop); });
            };
        auto result = std::make_shared<Result<HttpResponse>>(perform(request, options, notice));
        queue->async([result, completion = std::move(completion)] { completion(std::move(*result)); });
    });
}

}  // namespace pellam::net
