// The standalone binary: it says where it listens and which CA to trust once
// it is ready, serves its fixture, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The binary started with some arguments, and the "key value" lines it
// printed up to "ready".
class Standalone {
  public:
    explicit Standalone(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string binary = PELLAM_TEST_SERVICE_BINARY;
        args.insert(args.begin(), binary);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = fdopen(out[0], "r");
        char buf[512];
        while (std::fgets(buf, sizeof buf, out_)) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line == "ready") break;
            const auto blank = line.find(' ');
            lines.emplace(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
        }
    }
    ~Standalone() {
        if (pid_ > 0) stop();
        if (out_) std::fclose(out_);
    }

    // The value of the one line with that key ("" when there is none).
    std::string value(const std::string& key) const {
        const auto it = lines.find(key);
        return it == lines.end() ? std::string() : it->second;
    }
    // The port each connect-to entry takes a "host:port" to; where a host
    // has two entries the first wins, as in libcurl.
    std::map<std::string, int> connectTo() const {
        std::map<std::string, int> ports;
        for (auto [it, end] = lines.equal_range("connect-to"); it != end; ++it) {
            const std::string& entry = it->second;
            const auto hostEnd = entry.find(':', entry.find(':') + 1);
            ports.emplace(entry.substr(0, hostEnd), std::stoi(entry.substr(entry.rfind(':') + 1)));
        }
        return ports;
    }
    // SIGTERM, then the exit status (-1 when it did not exit by itself).
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        const bool reaped = waitpid(pid_, &status, 0) == pid_;
        pid_ = 0;
        return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::multimap<std::string, std::string> lines;

  private:
    pid_t pid_ = 0;
    FILE* out_ = nullptr;
};

TEST(StandaloneTestService, PrintsPortAndCaWhenReadyAndServesTheFixture) {
    Standalone binary({"--port", "0", "--fixture", PELLAM_TEST_SERVICE_FIXTURES "/demo.json"});
    ASSERT_EQ(binary.lines.count("port"), 1u);
    ASSERT_EQ(binary.lines.count("ca"), 1u);
    EXPECT_EQ(binary.lines.count("resolve"), 3u);
    const int port = std::stoi(binary.value("port"));
    const std::string ca = binary.value("ca");
    // The connect-to entries by host and port: the mail hosts on 443 go to
    // the service's port, and so does the query double's production host.
    auto connectTo = binary.connectTo();
    EXPECT_EQ(connectTo["mail.pellam.test:443"], port);
    EXPECT_EQ(connectTo["login.pellam.test:443"], port);
    EXPECT_EQ(connectTo["report.pellam.test:443"], port);
    ASSERT_EQ(binary.lines.count("query-host"), 1u);
    const std::string queryHost = binary.value("query-host");
    ASSERT_NE(connectTo[queryHost + ":443"], 0) << "no way to the query double's host";

    httplib::SSLClient cli("login.pellam.test", port);
    cli.set_ca_cert_path(ca.c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_hostname_addr_map({{"login.pellam.test", "127.0.0.1"}});
    cli.set_url_encode(false);
    auto res = cli.Get("/config/pwtoken_get?src=ziosemail&login=sam%40pellam.test&passwd=secret&.rand=1");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body.rfind("0\r\nziosemail=", 0), 0u) << res->body;

    // The same "ca" file verifies the query double: a usage upload reaches
    // it (and an undecodable one is refused by it, not by the handshake).
    httplib::SSLClient query(queryHost, connectTo[queryHost + ":443"]);
    query.set_ca_cert_path(ca.c_str());
    query.enable_server_certificate_verification(true);
    query.set_hostname_addr_map({{queryHost, "127.0.0.1"}});
    auto refused = query.Post("/v1/public/zql", "q=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 400);

    EXPECT_EQ(binary.stop(), 0);
}

// Every outside host the local run points at this binary meets a certificate
// the one "ca" file verifies: the hosts with a double of their own through
// that double's connect-to entry, the others on the service's own port,
// where the local run sends every host no earlier entry takes.
TEST(StandaloneTestService, EveryHostOfTheLocalRunIsServedUnderACertificateNamingIt) {
    Standalone binary({"--port", "0"});
    const std::string ca = binary.value("ca");
    ASSERT_FALSE(ca.empty());
    const int port = std::stoi(binary.value("port"));
    const auto connectTo = binary.connectTo();

    enum class Request { Get, Report, Upload };
    const struct {
        const char* host;
        Request request;
        const char* path;
        int status;  // what the double there answers
    } cases[] = {
        {"feedback.pellam.test", Request::Report, "/upload", 200},
        {"events.pellam.test", Request::Get, "/app/event?action=install", 200},
        {"storage.pellam.test", Request::Get, "/larchen/larchen/com.pellam.Pellam_2012_EOL.txt", 404},
        // The feed double refuses a request without the checker's user
        // agent; the mail service would not know the path.
        {"updates.pellam.test", Request::Get,
         "/api/2/apps/com.pellam.Pellam?format=json&udid=d&sdk=Tolvek&sdk_version=2.0.7", 400},
        {"zql.pellam.test", Request::Upload, "/v1/public/zql", 400},
        {"zql-staging.pellam.test", Request::Upload, "/v1/public/zql", 400},
        {"zql-nightly.pellam.test", Request::Upload, "/v1/public/zql", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto entry = connectTo.find(std::string(c.host) + ":443");
        httplib::SSLClient cli(c.host, entry == connectTo.end() ? port : entry->second);
        cli.set_ca_cert_path(ca.c_str());
        cli.enable_server_certificate_verification(true);
        cli.set_hostname_addr_map({{c.host, "127.0.0.1"}});
        httplib::Result res = c.request == Request::Report
                                  ? cli.Post(c.path, httplib::MultipartFormDataItems{{"r", "Hi", "", ""}})
                              : c.request == Request::Upload
                                  ? cli.Post(c.path, "q=x", "application/x-www-form-urlencoded")
                                  : cli.Get(c.path);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    EXPECT_EQ(binary.stop(), 0);
}

}  // namespace
