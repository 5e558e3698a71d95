// What the WebEngine tests share: a loopback server that records every
// request it gets (the witness that nothing reached the network), a
// delegate that records what it is asked and told, and waiting on a
// condition with a time limit while the Qt loop runs.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"
#include "platform/uiweb/WebEngine.h"

namespace pellam::uiweb::test {

// Runs the Qt loop until `done` holds or `seconds` pass; answers `done`.
// It sleeps between events, a timer waking it to look again: the loop with
// a time limit returns at once when nothing is pending, and polled a whole
// processor away from the engine's processes.
inline bool waitFor(const std::function<bool()>& done, double seconds = 30) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The same for a screen on the ui model: each look first runs the model's
// queue and lays its window out.
inline bool waitForModel(ui::TestDriver& driver, ui::View& window, const std::function<bool()>& done,
                         double seconds = 30) {
    return waitFor(
        [&] {
            driver.drain();
            window.layoutIfNeeded();
            return done();
        },
        seconds);
}

// A plain HTTP server on a loopback port that answers every GET and POST
// with a small page (or what `pages` holds for the path) and records the
// path of each request.
class RecordingServer {
  public:
    RecordingServer() {
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            // A browser asks a site for its icon on its own; that is not the
            // page's doing.
            if (request.path == "/favicon.ico") return;
            {
                std::lock_guard lock(mutex_);
                hits_.push_back(request.path);
                cookieHeaders_.push_back(request.get_header_value("Cookie"));
            }
            auto page = pages.find(request.path);
            response.set_content(page == pages.end() ? "<html><body>served</body></html>" : page->second,
                                 "text/html");
            auto setCookie = setCookies.find(request.path);
            if (setCookie != setCookies.end()) response.set_header("Set-Cookie", setCookie->second);
        };
        // One request a connection: a kept-alive one would hold the server's
        // stop for its idle time.
        server_.set_keep_alive_max_count(1);
        server_.Get(".*", answer);
        server_.Post(".*", answer);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: requests wait in the backlog until
        // the loop takes them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~RecordingServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    std::vector<std::string> cookieHeaders() const {
        std::lock_guard lock(mutex_);
        return cookieHeaders_;
    }
    // Set before the first request.
    std::map<std::string, std::string> pages;
    std::map<std::string, std::string> setCookies;

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> hits_;
    std::vector<std::string> cookieHeaders_;
};

// A loopback port that takes connections and never answers: the kernel
// completes them from the listen backlog, and nothing ever reads or writes.
class SilentServer {
  public:
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(socket_, 8) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool listening() const { return port_ != 0; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int socket_ = -1;
    int port_ = 0;
};

// Records every question and event; answers with `allow`.
struct RecordingWebDelegate : ui::WebViewDelegate {
    struct Question {
        std::string url;
        ui::WebViewNavigationType type;
        bool mainFrame;
        bool newWindow;
    };
    std::vector<Question> questions;
    int started = 0, finished = 0, failed = 0;
    Error lastError;
    std::function<bool(const ui::URLRequest&)> allow = [](const ui::URLRequest&) { return true; };

    bool shouldStartLoadWithRequest(ui::WebView&, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override {
        questions.push_back({request.url, type, request.mainFrame, request.newWindow});
        return allow(request);
    }
    void webViewDidStartLoad(ui::WebView&) override { ++started; }
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void didFailLoadWithError(ui::WebView&, const Error& error) override {
        ++failed;
        lastError = error;
    }
    bool askedAbout(const std::string& url) const {
        for (const auto& q : questions)
            if (q.url == url) return true;
        return false;
    }
};

// Runs an app script and waits for its answer.
inline std::optional<std::string> evaluate(ui::WebView& view, const std::string& script) {
    auto answer = std::make_shared<std::optional<std::string>>();
    view.evaluateJavaScript(script, [answer](std::string text) { *answer = std::move(text); });
    if (!waitFor([&] { return answer->has_value(); })) return std::nullopt;
    return *answer;
}

}  // namespace pellam::uiweb::test
