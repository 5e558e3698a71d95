// Throwaway: random servers against the client's own limits. A raw loopback
// HTTP server plays scripted replies (drips, bursts, silences, redirects,
// chunked or with a length, gzip, slow or no reading of a sent body).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <strings.h>
#include <atomic>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"

namespace pellam::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The fallback applies only when the variable is unset. A value that does not start with a number
// becomes 0 through atoi, so it does not fall back.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

// Compresses the whole text in one deflate call with Z_FINISH, so the output buffer must be large
// enough from the start: there is no loop to continue a partial result.
std::string gzipped(const std::string& text) {
    z_stream zs{};
    // 31 is the largest window, 15, plus 16, which makes zlib write a gzip header and trailer in
    // place of its own wrapper. The reply is labelled Content-Encoding: gzip, so the wrapper has
    // to match.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The 32 spare bytes leave room for the gzip header and trailer, which are larger than the
    // zlib ones.
    std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// One step of a body: wait delayMs, then send the next bytes of the wire data. The delay comes
// first, so the first piece's delay lies between headers and body.
struct Piece {
    int delayMs = 0;
    std::size_t bytes = 0;
};

// One scripted reply. The pieces cut up wire in order and carry no data of their own, so their
// sizes should add up to wire.size() for the whole body to go out.
struct Hop {
    std::vector<Piece> pieces;  // the body on the wire
    std::string wire;           // what the pieces carry
    bool chunked = false;
    bool gzip = false;
    // Set for a HEAD request: the server stops after the headers, so pieces and tail play no part.
    bool head = false;
    int tail = 0;               // 0: finish; 1: stall until the end; 2: close
    // Sent as Content-Length when the reply is not chunked. A value above wire.size() leaves the
    // client waiting for bytes that never come, which is what gives tail 1 or 2 an effect on such
    // a reply.
    std::size_t announced = 0;  // with a length: what it says
    int status = 200;
    std::string location;
    int headerDelayMs = 0;
};

// The URL /s/<id>/<n> picks the scenario and the hop in it, so the server keeps no state between
// the connections of one redirect chain.
struct Scenario {
    std::vector<Hop> hops;  // the last one is the final reply
    // Applies to each request of the scenario that carries a body, so a body sent again after a
    // 307 is read at this pace again.
    int readRate = 0;       // bytes/s reading the request body; 0: at once; -1: never
};

// Serves each connection on a thread of its own and plays the reply its URL names. Waits for time
// or for incoming data are cut into short slices that look at stop_, so the destructor can join
// every thread soon, even those in the middle of an endless stall.
class RawServer {
  public:
    RawServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so the kernel picks a free one; getsockname below reads back which.
        // Parallel test runs therefore do not fight over a port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("listen");
        port_ = ntohs(addr.sin_port);
        // Started last, since the loop needs a listening fd_.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters: stop_ is set first so that every loop ends, and the acceptor is joined
    // before threads_ is taken, so no connection thread can be added afterwards and be missed.
    ~RawServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        acceptor_.join();
        std::vector<std::thread> threads;
        {
            // The threads are moved out under the lock but joined without it: serve() takes mutex_
            // to look up its scenario, and joining while holding it could deadlock.
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }
    int port() const { return port_; }
    // Stores the script and returns its id, counted from 1. Call it before the request is sent, as
    // the id is part of the URL. Test workers add scenarios while connections look them up, hence
    // the lock.
    int add(Scenario s) {
        std::lock_guard lock(mutex_);
        scenarios_[++next_] = std::move(s);
        return next_;
    }

  private:
    // Returns false once the server is stopping, and the caller must then give up its connection.
    // With 0 ms it does not sleep and only reports stop_.
    bool sleepFor(int ms) {
        const auto until = Clock::now() + milliseconds(ms);
        while (Clock::now() < until) {
            if (stop_) return false;
            // Sleeps at most 20 ms at a time to notice stop_ quickly. The remainder may turn
            // negative if the time runs out after the loop test; sleep_for then returns at once.
            std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(20), until - Clock::now()));
        }
        return !stop_;
    }
    // send() may take only part of the data, so this loops until all of it is accepted. False
    // means the connection is gone, which is normal here: clients give up in the middle of a
    // reply.
    static bool sendAll(int fd, const char* p, std::size_t n) {
        while (n > 0) {
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE and end the whole test process.
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    void acceptLoop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 100 ms limit lets the loop see stop_ even when no client connects.
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard lock(mutex_);
            // c is captured by value because the loop variable is gone before the thread ends. The
            // close after serve() covers all of its early returns.
            threads_.emplace_back([this, c] {
                serve(c);
                ::close(c);
            });
        }
    }
    // Handles exactly one request: reads the headers, finds the script, takes in the body at the
    // scripted rate, then plays the hop. Any return closes the connection, so an early one shows
    // the client a cut or missing reply.
    void serve(int c) {
        std::string in;
        char buf[65536];
        std::size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (stop_) return;
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t r = ::recv(c, buf, 512, 0);
            if (r <= 0) return;
            in.append(buf, static_cast<std::size_t>(r));
        }
        const std::string head = in.substr(0, end);
        // Body bytes that came along with the headers. With 120 bytes read and the blank line
        // found at 96, 120 - 96 - 4 = 20 bytes of the body are already here and must not be waited
        // for again.
        std::size_t have = in.size() - end - 4;
        std::size_t length = 0;
        // Starts at the first line break and so skips the request line. For the last header,
        // find() returns npos and the length passed to substr becomes huge; substr cuts it to the
        // end of head.
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            // Header names are case-insensitive, hence strncasecmp; 15 is the length of the name
            // with its colon, and stoul skips the space after it.
            if (strncasecmp(line.c_str(), "content-length:", 15) == 0) length = std::stoul(line.substr(15));
        }
        const auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        int id = 0, hop = 0;
        // "/s/7/1" gives id 7 and hop 1. Any path that does not match leaves id 0, which add()
        // never hands out, so the lookup yields a scenario without hops and the connection closes
        // unanswered.
        std::sscanf(path.c_str(), "/s/%d/%d", &id, &hop);
        Scenario s;
        {
            std::lock_guard lock(mutex_);
            // Copied, so the lock is not held while the script plays, which may take many seconds.
            s = scenarios_[id];
        }
        // The request body.
        while (have < length || s.readRate < 0) {
            // Never reading also means never replying: the connection is held open until the
            // server stops, even if the request has no body.
            if (s.readRate < 0) {
                while (sleepFor(100)) {
                }
                return;
            }
            // A paced read takes a tenth of the rate every 100 ms: 2048 bytes/s gives 204 bytes
            // per step. The minimum of 1 keeps rates below 10 moving.
            const std::size_t step =
                s.readRate == 0 ? sizeof buf
                                : std::max<std::size_t>(1, static_cast<std::size_t>(s.readRate) / 10);
            if (s.readRate > 0 && !sleepFor(100)) return;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            // Limited to what is left of the body, so nothing beyond Content-Length is consumed.
            const ssize_t r = ::recv(c, buf, std::min({sizeof buf, step, length - have}), 0);
            if (r <= 0) return;
            have += static_cast<std::size_t>(r);
        }
        if (hop < 0 || static_cast<std::size_t>(hop) >= s.hops.size()) return;
        const Hop& h = s.hops[static_cast<std::size_t>(hop)];
        if (!sleepFor(h.headerDelayMs)) return;
        // Connection: close makes the client open a new connection for each redirect, which fits
        // serve() handling one request only.
        std::string out = "HTTP/1.1 " + std::to_string(h.status) + " X\r\nConnection: close\r\n";
        if (!h.location.empty()) out += "Location: " + h.location + "\r\n";
        if (h.gzip) out += "Content-Encoding: gzip\r\n";
        out += "Content-Type: application/octet-stream\r\n";
        if (h.chunked)
            out += "Transfer-Encoding: chunked\r\n";
        else
            out += "Content-Length: " + std::to_string(h.announced) + "\r\n";
        out += "\r\n";
        if (!sendAll(c, out.data(), out.size())) return;
        if (h.head) return;
        std::size_t at = 0;
        for (const auto& piece : h.pieces) {
            if (!sleepFor(piece.delayMs)) return;
            // A pure pause. It must not reach the chunked branch, where a chunk of size zero would
            // end the body.
            if (piece.bytes == 0) continue;
            std::string part = h.wire.substr(at, piece.bytes);
            at += part.size();
            // Each piece becomes one chunk with its size in hex before it: 255 bytes go out as
            // "ff", a line break, the data and another line break.
            if (h.chunked) {
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                part = size + part + "\r\n";
            }
            if (!sendAll(c, part.data(), part.size())) return;
        }
        // Keeps the connection open and silent. After a chunked body the end marker is still
        // missing, so the client cannot know that the reply is over.
        if (h.tail == 1) {
            while (sleepFor(100)) {
            }
            return;
        }
        // Closes before the end marker, so a chunked reply is cut short.
        if (h.tail == 2) return;
        if (h.chunked) sendAll(c, "0\r\n\r\n", 5);
        // Let the client read before the close.
        ::shutdown(c, SHUT_WR);
        // Waits up to two seconds for the client's close, which also counts as readable, or for
        // stray data.
        pollfd p{c, POLLIN, 0};
        ::poll(&p, 1, 2000);
    }

    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the acceptor and connection threads read it
    // without the lock.
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    // Guards threads_, scenarios_ and next_.
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    // Entries stay for the life of the server, since later hops of a redirect chain ask for the
    // same id again.
    std::map<int, Scenario> scenarios_;
    int next_ = 0;
};

// What one case did and what it was allowed to do. Workers fill these in; the checks run after all
// workers are joined.
struct Outcome {
    std::string what;
    bool ok = false;
    // The HTTP status when ok, otherwise the client's error code.
    long code = 0;
    std::string description;
    std::size_t bodySize = 0;
    double elapsed = 0;   // seconds
    double deadline = 0;  // seconds
    // Stays 0 when the script is too close to a limit to call; such a case is still held to its
    // deadline.
    int expect = 0;       // 0: either; 1: must complete; 2: must fail
};

class HttpAttack : public ::testing::Test {};

// Workers draw case numbers from a shared counter, build a random script along with a forecast of
// its result, send the request and store the outcome. The forecast is cautious: it demands success
// or failure only where the script leaves no doubt.
TEST_F(HttpAttack, RandomServers) {
    const int cases = envInt("ATTACK_CASES", 200);
    const int workers = envInt("ATTACK_WORKERS", 16);
    const unsigned seed = static_cast<unsigned>(envInt("ATTACK_SEED", 1));
    RawServer server;
    CookieStorage cookies;
    HttpClientOptions o;
    o.cookieStorage = &cookies;
    // Limits small enough for slow and stalled cases to hit them within seconds.
    o.limits.callDeadline = milliseconds(3000);
    o.limits.minTransferBytesPerSecond = 4096;
    o.limits.transferRateWindow = std::chrono::seconds(2);
    o.limits.transferBaseDeadline = milliseconds(3000);
    o.limits.uncappedTransferBytes = 40'000;
    const long minRate = o.limits.minTransferBytesPerSecond;
    auto queue = dispatch::Queue::createSerial("attack.async");

    std::mutex mutex;
    std::vector<Outcome> outcomes;
    std::atomic<int> nextCase{0};
    auto work = [&] {
        for (;;) {
            const int i = nextCase++;
            if (i >= cases) return;
            // Seeded from the case number, so a case gets the same script whichever worker runs
            // it: seed 1 and case 37 give 100037. Adding or removing a pick() shifts all later
            // choices of a case.
            std::mt19937 rng(seed * 100000u + static_cast<unsigned>(i));
            // Gives 0 to n - 1; n must be above zero.
            auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            HttpRequest r;
            r.pace = pick(2) ? HttpPace::transfer : HttpPace::call;
            r.timeout = std::chrono::seconds(pick(2) ? 60 : 5);
            std::optional<milliseconds> cap;
            HttpClientOptions oo = o;
            // The cap goes into this case's own copy of the options and is kept in cap too, since
            // the expected deadline below has to be lowered by it.
            if (pick(6) == 0) oo.timeoutCap = cap = milliseconds(500 + pick(4000));
            Scenario s;
            const bool post = pick(4) == 0;
            if (post) {
                r.method = "POST";
                r.body.resize(static_cast<std::size_t>(pick(3) == 0 ? pick(200) : pick(60'000)));
                const int m = pick(4);
                if (m == 1 && pick(3) == 0) r.body.resize(3u << 20);
                // Rates run from half the minimum to four times it: 4096 * 1 / 2 = 2048 up to 4096
                // * 8 / 2 = 16384 bytes/s.
                s.readRate = m == 0 ? 0 : m == 1 ? -1 : static_cast<int>(minRate) * (1 + pick(8)) / 2;
            } else if (pick(10) == 0) {
                r.method = "HEAD";
            }
            const int redirects = pick(4) == 0 ? 1 + pick(4) : 0;
            double scheduleSeconds = 0;  // what the server's script takes at least
            bool steady = true;          // every hop at or above twice the minimum, no long silence
            bool stalls = false, closes = false, tooLarge = false;
            double longestSilence = 0;
            std::size_t finalBytes = 0;
            std::size_t wireTotal = 0;
            const int shape = pick(6);
            for (int h = 0; h <= redirects; ++h) {
                Hop hop;
                const bool last = h == redirects;
                hop.head = r.method == "HEAD";
                hop.chunked = pick(2);
                hop.gzip = last && pick(5) == 0;
                hop.headerDelayMs = pick(3) == 0 ? pick(1500) : pick(50);
                if (!last) {
                    // The two differ for a POST: after a 307 the client sends the body again,
                    // after a 302 it does not. The reading time computed below depends on this.
                    hop.status = pick(2) ? 302 : 307;
                    hop.location = std::to_string(h + 1);  // relative: /s/<id>/<h+1>
                }
                // Redirect replies carry 5 bytes; the size cap check further down uses the same
                // number.
                std::size_t size =
                    last ? static_cast<std::size_t>(pick(3) == 0 ? pick(100) : pick(40'000)) : 5;
                std::string payload(size, '\0');
                // Mostly the letter a with some random bytes, so that gzip shrinks the payload
                // without making it tiny. finalBytes counts the unpacked payload, hop.wire the
                // packed one.
                for (auto& c : payload) c = pick(4) == 0 ? static_cast<char>(rng()) : 'a';
                hop.wire = hop.gzip ? gzipped(payload) : payload;
                if (last) finalBytes = payload.size();
                // The body's script.
                std::size_t left = hop.wire.size();
                while (left > 0) {
                    Piece p;
                    switch (shape) {
                        // With a delay of 100 ms and a factor of 3 this gives 4096 * 100 * 3 /
                        // 1000 = 1228 bytes, about three times the minimum rate.
                        case 0:  // steady drip above the minimum
                            p.delayMs = 50 + pick(200);
                            p.bytes = static_cast<std::size_t>(minRate) *
                                      static_cast<std::size_t>(p.delayMs) *
                                      static_cast<std::size_t>(2 + pick(4)) / 1000;
                            break;
                        case 1:  // slow drip below the minimum
                            p.delayMs = 100 + pick(900);
                            p.bytes = 1 + static_cast<std::size_t>(pick(static_cast<int>(minRate) / 4));
                            break;
                        case 2:  // bursts then silence
                            p.delayMs = pick(3) == 0 ? 1000 + pick(6000) : pick(100);
                            p.bytes = 1 + static_cast<std::size_t>(pick(20'000));
                            break;
                        case 3:  // silence then burst
                            p.delayMs = p.delayMs == 0 && left == hop.wire.size() ? pick(6000) : 0;
                            p.bytes = left;
                            break;
                        default:  // fast
                            p.delayMs = pick(5);
                            p.bytes = 1 + static_cast<std::size_t>(pick(16'000));
                    }
                    // At least one byte, so the loop advances, and never more than is left, so
                    // left cannot wrap below zero.
                    p.bytes = std::min(std::max<std::size_t>(p.bytes, 1), left);
                    left -= p.bytes;
                    hop.pieces.push_back(p);
                    scheduleSeconds += p.delayMs / 1000.0;
                    longestSilence = std::max(longestSilence, p.delayMs / 1000.0);
                    // Pieces without a delay count as fast and are left out, which also avoids
                    // dividing by zero. A short last piece can clear steady as well; that only
                    // leaves the case unjudged.
                    if (p.delayMs > 0 && static_cast<double>(p.bytes) / (p.delayMs / 1000.0) < 2.0 * minRate)
                        steady = false;
                }
                scheduleSeconds += hop.headerDelayMs / 1000.0;
                if (hop.headerDelayMs > 300) steady = false;
                for (const auto& p : hop.pieces)
                    if (p.delayMs > 1000) steady = false;  // a silence of half the window
                hop.announced = hop.wire.size();
                if (last) {
                    const int t = pick(8);
                    if (t == 0) hop.tail = 1;
                    if (t == 1) hop.tail = 2;
                    // Announces 1 to 1000 bytes more than will be sent, then stalls or closes, so
                    // the length can never be met.
                    if (t == 2 && !hop.chunked)
                        hop.announced += 1 + static_cast<std::size_t>(pick(1000)), hop.tail = pick(2) ? 1 : 2;
                    // Only a reply left unfinished is one: a length met ends it.
                    const bool unfinished = !hop.head && (hop.chunked || hop.announced > hop.wire.size());
                    if (unfinished && hop.tail == 1) stalls = true;
                    if (unfinished && hop.tail == 2) closes = true;
                }
                wireTotal += hop.wire.size();
                s.hops.push_back(std::move(hop));
            }
            if (s.readRate > 0) {
                int reads = 1;
                // Counts how often the body is read: once, plus once for each 307 before the first
                // other status. With 307, 307, 302 that is 3 reads; 8192 bytes at 4096 bytes/s
                // then take 3 * (2 + 0.1) = 6.3 seconds, the 0.1 being the wait before a first
                // read.
                for (std::size_t h = 0; h + 1 < s.hops.size() && s.hops[h].status == 307; ++h) ++reads;
                const double readSeconds = reads * (static_cast<double>(r.body.size()) / s.readRate + 0.1);
                scheduleSeconds += readSeconds;
                if (s.readRate < 2 * minRate) steady = false;
            }
            if (s.readRate < 0) stalls = true;
            if (r.pace == HttpPace::transfer || pick(3) == 0) {
                const int m = pick(4);
                // Tries the edge of the cap: exactly the size, one byte below, or some way above.
                // The fourth choice sets no cap.
                if (m == 0) r.maxResponseBytes = finalBytes;
                if (m == 1) r.maxResponseBytes = finalBytes > 0 ? finalBytes - 1 : 0;
                if (m == 2) r.maxResponseBytes = finalBytes + static_cast<std::size_t>(pick(50'000));
            }
            // The cap holds for every reply of the way, redirects included.
            if (r.maxResponseBytes && r.method != "HEAD" &&
                (finalBytes > *r.maxResponseBytes || (redirects > 0 && *r.maxResponseBytes < 5)))
                tooLarge = true;
            const int id = server.add(s);
            r.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/s/" + std::to_string(id) + "/0";
            Outcome out;
            // Asked only now, when pace, body and response cap of the request are settled.
            auto deadline = o.limits.deadlineFor(r);
            if (cap) deadline = std::min(deadline, *cap);
            out.deadline = deadline.count() / 1000.0;
            // Printed with each failure so that the case can be understood. The checks at the end
            // also search this text for " tooLarge", so that word must stay as it is.
            out.what = "case " + std::to_string(i) + " shape " + std::to_string(shape) + " " + r.method +
                       " " + (r.pace == HttpPace::transfer ? "transfer" : "call") + " redirects " +
                       std::to_string(redirects) + " final " + std::to_string(finalBytes) + " wire " +
                       std::to_string(wireTotal) + " body " + std::to_string(r.body.size()) + " read " +
                       std::to_string(s.readRate) + " cap " +
                       (r.maxResponseBytes ? std::to_string(*r.maxResponseBytes) : "-") + " timeoutCap " +
                       (cap ? std::to_string(cap->count()) : "-") + " schedule " +
                       std::to_string(scheduleSeconds) + " silence " + std::to_string(longestSilence) +
                       (stalls ? " stalls" : "") + (closes ? " closes" : "") + (tooLarge ? " tooLarge" : "");
            // Within its deadline, what keeps going must end well.
            const double margin = 1.0;
            const double window = static_cast<double>(o.limits.transferRateWindow.count()) + 5.0;
            // Success is demanded only with a second to spare: a schedule of 1.8 s fits a deadline
            // of 3 s, one of 2.1 s is left open. A call must also fit its own timeout, a transfer
            // must be steady.
            if (!stalls && !closes && !tooLarge && scheduleSeconds + margin < out.deadline &&
                (r.pace == HttpPace::call
                     ? scheduleSeconds + margin < static_cast<double>(r.timeout.count()) / 1000 &&
                           longestSilence + margin < static_cast<double>(r.timeout.count()) / 1000
                     : steady))
                out.expect = 1;
            // An unfinished reply or an unread body can never count as success. Oversized replies
            // are checked apart from this, at the end.
            if (stalls || closes) out.expect = 2;
            if (r.pace == HttpPace::transfer && longestSilence > window + 1 && longestSilence < out.deadline)
                out.expect = 2;
            const bool async = pick(4) == 0;
            const auto started = Clock::now();
            std::optional<Result<HttpResponse>> maybe;
            if (async) {
                // The callback refers to this local promise, which is sound because get() keeps
                // the worker here until the value has been set.
                std::promise<Result<HttpResponse>> done;
                HttpClient(oo).sendAsync(r, queue,
                                         [&](Result<HttpResponse> res) { done.set_value(std::move(res)); });
                maybe.emplace(done.get_future().get());
            } else {
                maybe.emplace(HttpClient(oo).send(r));
            }
            out.elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            auto& result = *maybe;
            out.ok = bool(result);
            if (result) {
                out.bodySize = result->body.size();
                out.code = result->status;
            } else {
                out.code = result.error().code;
                out.description = result.error().description;
            }
            std::lock_guard lock(mutex);
            // Stored in the order of finishing, not by case number.
            outcomes.push_back(std::move(out));
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(work);
    for (auto& t : threads) t.join();

    // Far below any real value, so the first outcome replaces it even when every case ended before
    // its deadline and all differences are negative.
    double worstOver = -1e9;
    std::string worstWhat;
    std::map<long, int> codes;
    int completed = 0;
    for (const auto& out : outcomes) {
        if (out.ok)
            ++completed;
        else
            ++codes[out.code];
        const double over = out.elapsed - out.deadline;
        if (over > worstOver) worstOver = over, worstWhat = out.what;
        // One second of grace for scheduling and for many cases running at once.
        EXPECT_LE(out.elapsed, out.deadline + 1.0) << out.what << " took " << out.elapsed;
        if (out.expect == 1)
            EXPECT_TRUE(out.ok) << out.what << ": " << out.description << " after " << out.elapsed;
        if (out.expect == 2) EXPECT_FALSE(out.ok) << out.what << " completed";
        if (!out.ok) {
            // A failure with any other code fails the test, so a new kind of failure has to be
            // added here on purpose.
            const bool known = out.code == 28 || out.code == kHttpErrorResponseTooLarge || out.code == 18 ||
                               out.code == 56 || out.code == 52 || out.code == 55 || out.code == 61;
            EXPECT_TRUE(known) << out.what << ": " << out.code << " " << out.description;
            if (out.code == 28) EXPECT_NE(out.description.find("timed out"), std::string::npos);
        }
        if (out.ok && out.what.find(" tooLarge") != std::string::npos)
            ADD_FAILURE() << out.what << " passed the cap";
    }
    // Shows how many cases were really judged, as a run in which nearly all stay open would prove
    // little.
    int mustComplete = 0, mustFail = 0;
    for (const auto& out : outcomes) mustComplete += out.expect == 1, mustFail += out.expect == 2;
    std::printf("ATTACK-A expected to complete %d, to fail %d\n", mustComplete, mustFail);
    std::printf("ATTACK-A cases %zu completed %d worst over deadline %.3f s (%s)\n", outcomes.size(),
                completed, worstOver, worstWhat.c_str());
    for (const auto& [code, n] : codes) std::printf("ATTACK-A code %ld: %d\n", code, n);
}

// Long transfers near the minimum rate: at or above it they complete,
// below it they are given up.
TEST_F(HttpAttack, LongTransfersNearTheMinimum) {
    RawServer server;
    CookieStorage cookies;
    HttpClientOptions o;
    o.cookieStorage = &cookies;
    // A nonzero ATTACK_DEFAULTS keeps the client's own limits. The scripts below compute their
    // rates from 1024 either way, so factor is a multiple of the minimum only while that is 1024
    // too.
    if (envInt("ATTACK_DEFAULTS", 0) == 0) {
        o.limits.minTransferBytesPerSecond = 1024;
        o.limits.transferRateWindow = std::chrono::seconds(3);
        o.limits.transferBaseDeadline = milliseconds(3000);
    }
    const int cases = envInt("ATTACK_CASES", 40);
    std::mt19937 rng(static_cast<unsigned>(envInt("ATTACK_SEED", 1)));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // One transfer with its result. Each thread writes to its own element only, and the results
    // are read after the join.
    struct Case {
        double factor;
        int everyMs;
        std::size_t size;
        bool upload;
        HttpRequest r;
        bool ok = false;
        double elapsed = 0, deadline = 0;
        std::string error;
    };
    // Sized once and never grown, because the threads hold references to the elements.
    std::vector<Case> all(static_cast<std::size_t>(cases));
    const double factors[] = {0.5, 0.9, 1.0, 1.1, 1.3, 2.0};
    for (auto& c : all) {
        // The argument of pick() has to match the number of factors.
        c.factor = factors[pick(6)];
        c.everyMs = pick(2) ? 100 : 1000;
        c.size = 8000 + static_cast<std::size_t>(pick(22000));
        c.upload = pick(4) == 0;
        Scenario s;
        Hop hop;
        hop.chunked = pick(2);
        if (c.upload) {
            c.r.method = "POST";
            c.r.body.resize(c.size);
            s.readRate = static_cast<int>(c.factor * 1024);
            hop.wire = "ok";
            hop.pieces.push_back({0, 2});
        } else {
            hop.wire = std::string(c.size, 'w');
            // Bytes per step: factor 0.9 every 100 ms gives 92, factor 1.1 every 1000 ms gives
            // 1126. The smallest possible value is 51; a zero would keep the loop below from
            // ending.
            const auto per = static_cast<std::size_t>(c.factor * 1024 * c.everyMs / 1000);
            for (std::size_t left = c.size; left > 0;) {
                const std::size_t n = std::min(per, left);
                hop.pieces.push_back({c.everyMs, n});
                left -= n;
            }
            // Never below the size, so the cap is not what ends the transfer.
            c.r.maxResponseBytes = c.size + static_cast<std::size_t>(pick(4000));
        }
        hop.announced = hop.wire.size();
        s.hops.push_back(hop);
        c.r.pace = HttpPace::transfer;
        c.r.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/s/" +
                  std::to_string(server.add(s)) + "/0";
        c.deadline = o.limits.deadlineFor(c.r).count() / 1000.0;
    }
    std::vector<std::thread> threads;
    // All cases run at once, each on its own thread, so the test lasts about as long as its
    // slowest transfer.
    for (auto& c : all)
        threads.emplace_back([&c, o] {
            const auto started = Clock::now();
            auto result = HttpClient(o).send(c.r);
            c.elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            c.ok = bool(result);
            if (!result) c.error = result.error().description;
        });
    for (auto& t : threads) t.join();
    for (const auto& c : all) {
        const std::string what = std::string(c.upload ? "upload " : "download ") + std::to_string(c.size) +
                                 " at " + std::to_string(c.factor) + " x min every " +
                                 std::to_string(c.everyMs) + " ms";
        std::printf("ATTACK-A long: %s: %s after %.2f s of %.2f%s%s\n", what.c_str(),
                    c.ok ? "completed" : "failed", c.elapsed, c.deadline, c.ok ? "" : ": ", c.error.c_str());
        EXPECT_LE(c.elapsed, c.deadline + 1.0) << what;
        // Factors 0.9 and 1.0 are printed and held to their deadline but not judged on completion,
        // since so close to the minimum small timing differences can decide.
        if (c.factor >= 1.1) EXPECT_TRUE(c.ok) << what << ": " << c.error;
        if (c.factor <= 0.5) EXPECT_FALSE(c.ok) << what;
    }
}

// Requests under way when everything is cancelled end at once.
TEST_F(HttpAttack, CancelAllMidTransfer) {
    const int rounds = envInt("ATTACK_ROUNDS", 10);
    RawServer server;
    CookieStorage cookies;
    HttpClientOptions o;
    o.cookieStorage = &cookies;
    auto queue = dispatch::Queue::createSerial("attack.cancel");
    std::mt19937 rng(static_cast<unsigned>(envInt("ATTACK_SEED", 1)));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    double worst = 0;
    int cancelled = 0, total = 0;
    for (int round = 0; round < rounds; ++round) {
        const int n = 1 + pick(12);
        // Shared between the test and the thread or callback that finishes the request. done is
        // written last, and the test reads the other fields only after seeing it set, so they need
        // no lock.
        struct Sent {
            std::atomic<bool> done{false};
            long code = 0;
            bool ok = false;
            Clock::time_point ended;
        };
        std::vector<std::shared_ptr<Sent>> sent;
        std::vector<std::thread> threads;
        for (int k = 0; k < n; ++k) {
            Scenario s;
            Hop hop;
            hop.chunked = true;
            // Chunked with a stall at the end: no final reply ever completes, so a success after
            // the cancel is an error.
            hop.tail = 1;
            const int kind = pick(4);
            HttpRequest r;
            // Long enough that the request's own timeout does not end it before the cancel.
            r.timeout = std::chrono::hours(1);
            r.pace = pick(2) ? HttpPace::transfer : HttpPace::call;
            // Kinds: 0 waits for headers, 1 is receiving a body, 2 is stuck sending one, and 3 has
            // a redirect before its stall.
            if (kind == 0) hop.headerDelayMs = 100000;
            if (kind == 1) {
                hop.wire = std::string(100000, 'd');
                // 1000 pieces of 100 bytes use up the 100000 exactly and take 20 seconds, far
                // beyond the latest moment of the cancel.
                for (int i = 0; i < 1000; ++i) hop.pieces.push_back({20, 100});
            }
            if (kind == 2) {
                r.method = "POST";
                r.body.resize(3u << 20);
                s.readRate = -1;
            }
            if (kind == 3) {
                Hop first = hop;
                first.status = 302;
                first.location = "1";
                first.chunked = false;
                first.tail = 0;
                // Up to half a second, so the cancel may come before or after the redirect is
                // followed.
                first.headerDelayMs = pick(500);
                s.hops.push_back(first);
            }
            s.hops.push_back(hop);
            r.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/s/" +
                    std::to_string(server.add(s)) + "/0";
            auto out = std::make_shared<Sent>();
            sent.push_back(out);
            // Half the requests go through the queue and half block a thread of their own, so both
            // ways of sending are cancelled together.
            if (pick(2)) {
                HttpClient(o).sendAsync(r, queue, [out](Result<HttpResponse> res) {
                    out->ok = bool(res);
                    out->code = res ? res->status : res.error().code;
                    out->ended = Clock::now();
                    out->done = true;
                });
            } else {
                threads.emplace_back([o, r, out] {
                    auto res = HttpClient(o).send(r);
                    out->ok = bool(res);
                    out->code = res ? res->status : res.error().code;
                    out->ended = Clock::now();
                    out->done = true;
                });
            }
        }
        std::this_thread::sleep_for(milliseconds(pick(1500)));
        // Taken before cancelAll(), so the time that call itself needs counts as well.
        const auto at = Clock::now();
        HttpClient::cancelAll();
        for (auto& t : threads) t.join();
        for (auto& out : sent) {
            while (!out->done) std::this_thread::sleep_for(milliseconds(1));
            ++total;
            // Negative if a request ended before the cancel. That passes the time check, but the
            // check for kHttpErrorCancelled below still reports it.
            const double late = std::chrono::duration<double>(out->ended - at).count();
            worst = std::max(worst, late);
            EXPECT_LE(late, 1.0) << "round " << round;
            EXPECT_FALSE(out->ok);
            if (out->code == kHttpErrorCancelled)
                ++cancelled;
            else
                ADD_FAILURE() << "round " << round << " ended with " << out->code;
        }
        // Called only when every request of the round has ended, so that the next round, or a
        // later test, can send again.
        HttpClient::allowRequests();
    }
    std::printf("ATTACK-A cancel: %d requests, %d cancelled, worst %.3f s after cancelAll\n", total,
                cancelled, worst);
}

}  // namespace
}  // namespace pellam::net
