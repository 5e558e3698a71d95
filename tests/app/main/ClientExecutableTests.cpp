// The client's executable, run as scripts/run and its users run it: what it
// says about its arguments, and the picture it takes without a display.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QueryService.h"
#include "ServiceInfo.h"
#include "TestService.h"
#include "support/TempHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ClientRun {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out, err;
};

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the client with `args` in `folder`, its output in files there;
// `whileRunning` gets its process id once it is started.
ClientRun runClient(const fs::path& folder, std::vector<std::string> args,
                    const std::function<void(pid_t)>& whileRunning = {}) {
    std::string binary = PELLAM_CLIENT_EXECUTABLE;
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its leaks at exit are not what is asked here: the application's own
    // code is checked for them in process.
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("ASAN_OPTIONS="))
            asan = entry + ":detect_leaks=0";
        else
            env.push_back(entry);
    }
    env.push_back(asan);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = folder / "stdout", err = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    ClientRun run;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        if (whileRunning) whileRunning(pid);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = fileText(out);
    run.err = fileText(err);
    return run;
}

// A wrong argument is named in one line, with where to read more, and the
// client answers 2 before it opens anything.
// The libraries an ELF file asks the loader for before it runs (its
// DT_NEEDED entries); none when it cannot be read as a 64-bit ELF file.
std::set<std::string> neededLibraries(const fs::path& file) {
    // Read whole at once: a sanitizer's build of the client is hundreds of
    // megabytes, which byte by byte took minutes.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::set<std::string> needed;
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, SELFMAG, ELFMAG) != 0) return needed;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC) continue;
        const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const auto* entry = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + sections[i].sh_offset);
        for (; entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_NEEDED) needed.insert(strings + entry->d_un.d_val);
    }
    return needed;
}

// The network's and the keychain's libraries, with what they bring, are
// opened when first called, on the queues that call them: the loader
// does not load and bind them before main.
TEST(ClientExecutable, AsksTheLoaderForNeitherTheNetworksNorTheKeychainsLibraries) {
    const auto needed = neededLibraries(PELLAM_CLIENT_EXECUTABLE);
    ASSERT_TRUE(needed.contains("libQt6Quick.so.6")) << "the executable's libraries were not read";
    for (const char* library : {"libcurl.so.4", "libssl.so.3", "libpsl.so.5", "libsecret-1.so.0",
                                "libgio-2.0.so.0", "libgobject-2.0.so.0"})
        EXPECT_FALSE(needed.contains(library)) << library;
}

TEST(ClientArguments, AWrongArgumentIsNamedInOneLine) {
    pellam::test::TempHome folder;
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"--idiom", "watch"}, "--idiom is phone or tablet, not 'watch'"},
        {{"--idiom"}, "--idiom needs a value: phone or tablet"},
        {{"--idiom", "--home", "somewhere"}, "--idiom needs a value: phone or tablet"},
        {{"--home"}, "--home needs a value"},
        {{"--screenshot", "--exit-after-inbox-frame"}, "--screenshot needs a value"},
        {{"--idiom", "tablet", "--fast"}, "unknown argument '--fast'"},
        {{"tablet"}, "unknown argument 'tablet'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        const ClientRun run = runClient(folder.path(), c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("pellam: ") + c.problem + " (pellam --help tells more)\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(ClientArguments, HelpPrintsTheUsage) {
    pellam::test::TempHome folder;
    const ClientRun run = runClient(folder.path(), {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage: pellam [--idiom phone|tablet]")) << run.out;
    for (const char* option :
         {"--idiom", "--home", "--service-info", "--screenshot", "--exit-after-inbox-frame"})
        EXPECT_NE(run.out.find(std::string("\n  ") + option), std::string::npos) << option;
    EXPECT_EQ(run.err, "");
}

// SIGTERM and SIGINT quit the client as closing its window does, also
// while it starts: sent as soon as it has made its home folder, where the
// toolkit was not yet up, the signal ended the process on the spot.
TEST(ClientSignals, TermAndIntQuitTheClientFromItsFirstSteps) {
    pellam::testservice::TestService service;
    service.start();
    pellam::testservice::QueryService query;
    query.start();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        pellam::test::TempHome folder;
        const fs::path info = folder.path() / "service";
        std::ofstream(info) << pellam::testservice::serviceInfo(service, query);
        const fs::path home = folder.path() / "home";
        const ClientRun run =
            runClient(folder.path(),
                      {"--home", home.string(), "--service-info", info.string(), "--screenshot",
                       (folder.path() / "pellam.png").string()},
                      [&](pid_t pid) {
                          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                          while (!fs::exists(home) && std::chrono::steady_clock::now() < until)
                              std::this_thread::sleep_for(std::chrono::microseconds(200));
                          ::kill(pid, signal);
                      });
        EXPECT_EQ(run.status, 0) << run.err;
    }
}

// Without a session the client shows the sign-in screen, whose field has
// the focus: nothing more changes there, so the picture is taken as soon as
// the screen has been still for a moment, not at the time limit.
TEST(ClientScreenshot, IsTakenOnceTheScreenIsStill) {
    pellam::test::TempHome folder;
    pellam::testservice::TestService service;
    service.start();
    pellam::testservice::QueryService query;
    query.start();
    const fs::path info = folder.path() / "service";
    std::ofstream(info) << pellam::testservice::serviceInfo(service, query);
    const fs::path picture = folder.path() / "pellam.phone.png";

    const ClientRun run =
        runClient(folder.path(), {"--home", (folder.path() / "home").string(), "--service-info",
                                  info.string(), "--screenshot", picture.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("did not settle"), std::string::npos) << run.err;
    EXPECT_GT(fs::file_size(picture), 0u);
    const std::string tree = fileText(fs::path(picture).replace_extension(".json"));
    EXPECT_NE(tree.find("\"User name or e-mail\""), std::string::npos) << "not the sign-in screen";
}

}  // namespace
