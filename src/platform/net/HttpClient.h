// HTTP(S) requests on libcurl: synchronous sends for code that already runs
// on a dispatch queue, and asynchronous sends whose result arrives on a
// queue the caller names.
//
// What always holds: TLS peers and host names are verified (against the
// system's authorities plus the configured extra CA file); redirects are
// followed unless the request says otherwise, with cookies stored and sent
// on every hop, but never from https to plain http unless the request
// allows it; gzip replies are
// decoded; error texts and log lines never carry a URL's query, since
// sign-in URLs hold the password and the token.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"

namespace pellam::net {

class CookieStorage;

inline constexpr const char* kHttpErrorDomain = "pellam.net.http";

// Codes of failures found before anything is sent. Transport failures carry
// libcurl's code (positive) instead.
enum HttpClientErrorCode : long {
    kHttpErrorMalformedURL = -1,
    kHttpErrorInvalidRequest = -2,
    kHttpErrorHeadersTooLarge = -3,
    // A redirect from https to plain http, which the request did not allow.
    kHttpErrorInsecureRedirect = -4,
    // A reply body larger than the request's maxResponseBytes.
    kHttpErrorResponseTooLarge = -5,
    // Cut short by HttpClient::cancelAll (the application is quitting).
    kHttpErrorCancelled = -6,
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One step of a request's way: the request as given, a redirect followed,
// or a redirect the request does not follow.
struct HttpHop {
    std::string url;          // where it goes, query included
    long redirectStatus = 0;  // 0 for the request as given; else the 3xx whose Location named `url`
    bool followed = true;     // false: a redirect left unfollowed, whose 3xx reply comes back instead
};

// How a request may take its time. A call (a question to a service, a page
// of a feed) is answered within a minute or given up on. A transfer (a
// file's download or upload) may take as long as its size needs on a slow
// network, but must keep moving: it is given up on once it averages less
// than a minimum rate over a window, or outlasts a deadline that grows with
// its size (the cap on its reply, or its body).
enum class HttpPace { call, transfer };

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    Bytes body;
    // How long the request may wait for the connection or go without
    // receiving anything.
    std::chrono::milliseconds timeout{60'000};
    // On: cookies of the shared store that match the URL are sent and
    // Set-Cookie replies are stored. A Cookie header set here takes the
    // store's place for the URL's host only; it never follows a redirect to
    // another host or to plain http, which get the store's cookies instead.
    bool useCookieStore = true;
    // Off (what every service call needs): a redirect from https to plain
    // http fails the request with kHttpErrorInsecureRedirect, since the
    // session's cookies would cross the network in the clear. On: it is
    // followed, without the caller's Cookie and Authorization headers, and
    // with only the store's cookies that are not marked Secure.
    bool allowInsecureRedirects = false;
    // The most body bytes (as decoded, after gzip) any reply of the request
    // may bring; a larger one fails with kHttpErrorResponseTooLarge as soon
    // as it is known to be larger: at a Content-Length above it, or once the
    // bytes received pass it. None: no limit.
    std::optional<std::size_t> maxResponseBytes;
    // Off: no redirect is followed; a 3xx reply comes back like any other
    // (status, headers with the Location, body), whatever the client's
    // maxRedirects says.
    bool followRedirects = true;
    HttpPace pace = HttpPace::call;
    // Told of each hop as it is sent: the request as given, then each
    // redirect followed; with redirects off, also of the redirect a reply
    // asks for, with `followed` false. send() calls it on its own thread
    // before the hop goes out; sendAsync() on the completion's queue, ahead
    // of the completion (in order, on a serial queue).
    std::function<void(const HttpHop&)> onHop;

    // Sets a header, replacing any of the same name (names compare without case).
    void setHeader(std::string name, std::string value);
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    long status = 0;
    std::string url;      // the URL that answered, after redirects
    HttpHeaders headers;  // every header line of the final reply, in order
    Bytes body;
    std::optional<std::string> mimeType;  // lower case, without parameters

    // All values of a header joined by ", " (as Set-Cookie is read folded);
    // nothing when the reply has no such header.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerValues(std::string_view name) const;
    std::string bodyText() const { return {body.begin(), body.end()}; }
};

// The bounds every request has whatever the settings say; a services file
// may only lower them (HttpClientOptions::timeoutCap). Tests lower them to
// see them work in seconds.
struct HttpRequestLimits {
    // The whole of a call, every redirect included.
    std::chrono::milliseconds callDeadline{60'000};
    // A transfer slower than this on average over `transferRateWindow` is
    // given up on: well above the byte a second that only tells a silent
    // server from a live one, well below any network people read mail on.
    long minTransferBytesPerSecond = 1024;
    std::chrono::seconds transferRateWindow{30};
    // A transfer's whole deadline: this, plus its size at the minimum rate.
    std::chrono::milliseconds transferBaseDeadline{60'000};
    // The size a download is counted at when it names no cap on its reply.
    std::size_t uncappedTransferBytes = 64u << 20;

    // How long the whole of `request` may take.
    std::chrono::milliseconds deadlineFor(const HttpRequest& request) const;
};

struct HttpClientOptions {
    std::string extraCAFile;                 // PEM; empty: the system's authorities only
    std::vector<std::string> resolve;        // libcurl "HOST:PORT:ADDRESS"
    std::vector<std::string> connectTo;      // libcurl "HOST:PORT:CONNECT-HOST:CONNECT-PORT"
    CookieStorage* cookieStorage = nullptr;  // null: the shared storage
    int maxRedirects = 16;
    HttpRequestLimits limits;
    // A ceiling on every request's timeout and on the whole of each request,
    // every redirect included, below what `limits` allow; none: `limits`.
    std::optional<std::chrono::milliseconds> timeoutCap;
};

class HttpClient {
  public:
    using Completion = std::function<void(Result<HttpResponse>)>;

    // Takes the CA file, resolve lists and timeout cap from ServiceHosts::current() at
    // every send, and uses the shared cookie storage.
    static HttpClient& shared();

    explicit HttpClient(HttpClientOptions options);

    Result<HttpResponse> send(const HttpRequest& request) const;
    // Sends on a global queue and calls `completion` on `queue`.
    void sendAsync(HttpRequest request, dispatch::QueuePtr queue, Completion completion) const;

    // Every request under way fails at once with kHttpErrorCancelled, and so
    // does every later one until allowRequests(): what quitting does, so
    // that no request in flight holds the process. Any thread.
    static void cancelAll();
    static void allowRequests();
    static bool requestsCancelled();

  private:
    HttpClient() = default;
    HttpClientOptions effectiveOptions() const;

    std::optional<HttpClientOptions> options_;
};

}  // namespace pellam::net
