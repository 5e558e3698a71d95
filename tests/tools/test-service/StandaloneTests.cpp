// The standalone binary: it says where it listens and which CA to trust once
// it is ready, serves its fixture, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

TEST(StandaloneTestService, PrintsPortAndCaWhenReadyAndServesTheFixture) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
    std::string binary = PELLAM_TEST_SERVICE_BINARY;
    char* argv[] = {binary.data(),          const_cast<char*>("--port"),
                    const_cast<char*>("0"), const_cast<char*>("--fixture"),
                    fixture.data(),         nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // "key value" lines up to "ready".
    std::multimap<std::string, std::string> lines;
    FILE* in = fdopen(out[0], "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, in)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line == "ready") break;
        const auto blank = line.find(' ');
        lines.emplace(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    ASSERT_EQ(lines.count("port"), 1u);
    ASSERT_EQ(lines.count("ca"), 1u);
    EXPECT_EQ(lines.count("resolve"), 3u);
    const int port = std::stoi(lines.find("port")->second);
    // The connect-to entries by host and port: the mail hosts on 443 go to
    // the service's port, and so does the query double's production host.
    std::map<std::string, int> connectTo;
    for (auto [it, end] = lines.equal_range("connect-to"); it != end; ++it) {
        const std::string& entry = it->second;
        const auto hostEnd = entry.find(':', entry.find(':') + 1);
        connectTo[entry.substr(0, hostEnd)] = std::stoi(entry.substr(entry.rfind(':') + 1));
    }
    EXPECT_EQ(connectTo["mail.pellam.test:443"], port);
    EXPECT_EQ(connectTo["login.pellam.test:443"], port);
    EXPECT_EQ(connectTo["report.pellam.test:443"], port);
    ASSERT_EQ(lines.count("query-host"), 1u);
    const std::string queryHost = lines.find("query-host")->second;
    ASSERT_NE(connectTo[queryHost + ":443"], 0) << "no way to the query double's host";

    httplib::SSLClient cli("login.pellam.test", port);
    cli.set_ca_cert_path(lines.find("ca")->second.c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_hostname_addr_map({{"login.pellam.test", "127.0.0.1"}});
    cli.set_url_encode(false);
    auto res = cli.Get("/config/pwtoken_get?src=ziosemail&login=sam%40pellam.test&passwd=secret&.rand=1");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body.rfind("0\r\nziosemail=", 0), 0u) << res->body;

    // The same "ca" file verifies the query double: a usage upload reaches
    // it (and an undecodable one is refused by it, not by the handshake).
    httplib::SSLClient query(queryHost, connectTo[queryHost + ":443"]);
    query.set_ca_cert_path(lines.find("ca")->second.c_str());
    query.enable_server_certificate_verification(true);
    query.set_hostname_addr_map({{queryHost, "127.0.0.1"}});
    auto refused = query.Post("/v1/public/zql", "q=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 400);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::fclose(in);
}

}  // namespace
