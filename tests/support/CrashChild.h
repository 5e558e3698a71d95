// What the crash tests share: the parent starts a child process of the
// application with the test's home and signed-in session, and waits for it
// or finds it gone; the child takes that session over without signing in.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"

extern char** environ;

namespace pellam::test {

// Starts `program` with `args`. Its environment is this process's with the
// test's home and the session's cookies in place; `extra` entries come
// first, so they win over this process's own.
inline pid_t spawnChildWithSession(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& home, const nerit::ZPNeritCookies& cookies,
                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment = extra;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("PELLAM_HOME=", 0) != 0) environment.push_back(entry);
    }
    environment.push_back("PELLAM_HOME=" + home.string());
    environment.push_back("PELLAM_TEST_Q=" + cookies.q);
    environment.push_back("PELLAM_TEST_T=" + cookies.t);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : environment) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
    return pid;
}

// The exit status, or minus the signal that ended it.
inline int waitForChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Whether it has ended, without waiting; its status as waitForChild gives it.
inline bool childExited(pid_t pid, int& status) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) != pid) return false;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return true;
}

inline std::string childEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// In the child: the service calls carry the session the parent signed in
// with (it cannot be refreshed here), and the network is always up.
inline void installParentSession() {
    const std::string q = childEnvironment("PELLAM_TEST_Q"), t = childEnvironment("PELLAM_TEST_T");
    nerit::ZPNeritEnvironment environment;
    environment.checkReachability = [](std::function<void(bool)> answer) {
        dispatch::Queue::global()->async([answer = std::move(answer)] { answer(true); });
    };
    environment.sessionCookies = [q, t] {
        return std::optional<nerit::ZPNeritCookies>(nerit::ZPNeritCookies{q, t});
    };
    environment.refreshSessionCookies = [] {
        return std::optional<std::string>("no sign-in in this process");
    };
    environment.logoutCurrentUserAndShowLoginScreen = [] {};
    nerit::ZPNeritEnvironment::install(std::move(environment));
}

}  // namespace pellam::test
