// Logs from the main thread while the logger's worker is held, so that every
// line still waits in the queue, then dies. Arguments: the log folder; how
// to die ("abort", "fault": a write to a page it may not write, or the
// number of a signal to raise); optionally a file for a handler installed
// before the logger's to mark that it ran.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "Common/HoldingSink.h"
#include "Common/ZPLoggingManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

namespace {

int markerFd = -1;

// Marks that it ran, then lets the signal end the process.
void previousHandler(int signal) {
    static const char kMark[] = "the previous handler ran\n";
    if (::write(markerFd, kMark, sizeof kMark - 1) < 0) _exit(3);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // No core file from the deaths the tests ask for.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    pellam::dispatch::bindMainThread();
    const std::string how = argv[2];
    const int signal = how == "abort" ? SIGABRT : how == "fault" ? SIGSEGV : std::stoi(how);
    if (argc > 3) {
        markerFd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (markerFd < 0) return 2;
        std::signal(signal, previousHandler);
    }

    pellam::ZPLoggingManager manager(argv[1]);
    manager.setup();
    auto holder = std::make_shared<pellam::test::HoldingSink>();
    auto& sinks = manager.logger()->sinks();
    sinks.insert(sinks.begin(), holder);
    LOG_INFO("waiting line 0: information");
    holder->waitUntilHolding();
    LOG_WARN("waiting line 1: a warning");
    LOG_ERROR("waiting line 2: an error of the main thread");
    LOG_INFO("waiting line 3: a name with a break\nforged line");
    for (int i = 4; i < 200; ++i) LOG_INFO("waiting line {}: information", i);

    if (how == "abort") std::abort();
    if (how == "fault") {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return 2;
        *static_cast<volatile char*>(page) = 1;
    }
    std::raise(signal);
    return 0;
}
