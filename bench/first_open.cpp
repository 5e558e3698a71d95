// pellam-first-open: the first message opened in a run against the third,
// in a cold process that opens the web engine as the client does.
//
//   pellam-first-open          the client's way: the engine started once a
//                              frame has shown the Inbox
//   pellam-first-open cold     no start before the first web view (the
//                              client's way before it started the engine
//                              early): for comparison
//
// Each figure comes from five cold processes of its own (one open differs
// from the next by tens of milliseconds on a busy machine): the median of
// their first opens against the median of their third.
//
// The signed-in phone of the message-open figures (MessageOpenBench.h), but
// with WebEngine neither linked nor loaded at the start: the web module is
// opened as the client opens it (app/main/WebEngineLoader.h), and the engine
// is started by the client's own call once the first frame showing the
// Inbox has been drawn. A person then looks at the list for a moment (a
// second) before each tap; three opens of the message at the top, each to
// the first frame that shows its body painted, the list shown again after.
// Prints each open's phases and RATIO first_message_open_vs_later (or
// first_message_open_vs_later_cold).
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include "MessageOpenBench.h"
#include "app/main/WebEngineLoader.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/CookieStorage.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uiqt/QtRunLoop.h"

using namespace pellam;
using namespace pellam::bench::messageopen;

namespace {

constexpr int kOpens = 3;
constexpr int kProcesses = 5;
// How long a person looks at the list before tapping a row.
constexpr double kLookSeconds = 1.0;

int run(bool early) {
    SignedInApp app(messageHtml(16 * 1024));
    PaintWatch watch(app.host().quickWindow());
    Finger finger(app.host().quickWindow());
    // The Inbox is on screen: its next frame drawn, the engine starts as
    // the client starts it after that frame.
    if (early) {
        bool drawn = false;
        QObject::connect(&app.host().quickWindow(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        app.host().quickWindow().update();
        require(bench::waitForEvents([&] { return drawn; }, 10), "a frame of the Inbox");
        app::warmLazyWebEngine();
    }
    std::vector<double> painted;
    for (int open = 0; open < kOpens; ++open) {
        // The longest the main thread was away from its loop while the
        // person looked: the engine's start holds it for a while, and a
        // scroll then would wait as long.
        auto last = Clock::now();
        double longestTurn = 0;
        bench::waitForEvents(
            [&] {
                const auto now = Clock::now();
                longestTurn =
                    std::max(longestTurn, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                return false;
            },
            kLookSeconds);
        if (open == 0)
            std::printf("the main thread's longest turn before the first open: %.0f ms\n", longestTurn);
        ui::Rect bodyFrame;
        const auto phases = openInApp(app, watch, finger, bodyFrame);
        require(phases.has_value(), "painting a message's body");
        std::printf("open %d:\n", open + 1);
        print(*phases);
        painted.push_back(phases->painted);
    }
    std::printf("first open %.1f ms, third %.1f ms\n", painted.front(), painted.back());
    std::fflush(stdout);
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The processes, one after another; their lines are passed on.
int runProcesses(bool early) {
    std::vector<double> first, third;
    for (int process = 0; process < kProcesses; ++process) {
        const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                    "' --one" + (early ? "" : " cold") + " 2>/dev/null";
        FILE* child = ::popen(command.c_str(), "r");
        require(child != nullptr, "starting a process of the benchmark");
        char line[1024];
        double a = 0, b = 0;
        bool read = false;
        std::printf("process %d:\n", process + 1);
        while (std::fgets(line, sizeof line, child)) {
            std::fputs(line, stdout);
            if (std::sscanf(line, "first open %lf ms, third %lf ms", &a, &b) == 2) read = true;
        }
        require(::pclose(child) == 0 && read, "a process of the benchmark opening the message three times");
        first.push_back(a);
        third.push_back(b);
    }
    std::printf(
        "first opens' median %.0f ms, third opens' median %.0f ms (%s)\n", median(first), median(third),
        early ? "the engine started after the Inbox's first frame" : "the engine started by the first open");
    std::printf("RATIO first_message_open_vs_later%s %.3f\n", early ? "" : "_cold",
                median(first) / median(third));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool one = argc > 1 && std::string(argv[1]) == "--one";
    const int modeAt = one ? 2 : 1;
    const bool early = !(argc > modeAt && std::string(argv[modeAt]) == "cold");
    if (!one) return runProcesses(early);
    // As the message-open figures: offscreen with the software renderer,
    // frames paced as a display paces them.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QSG_RENDER_LOOP", "basic", 1);
    setenv("QT_QPA_UPDATE_IDLE_TIME", "16", 1);
    dispatch::bindMainThread();
    app::prepareLazyWebEngine();
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    ui::installShippedFonts();
    // The client's log lines would go to standard output among the figures.
    spdlog::set_level(spdlog::level::off);
    ui::DeviceSettings phone;
    phone.scale = kScale;
    phone.apply();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    int status = 0;
    {
        uiqt::QtRunLoop loop;
        app::installLazyWebEngine({"", &net::CookieStorage::sharedStorage()}, PELLAM_WEB_MODULE);
        status = run(early);
        app::uninstallLazyWebEngine();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return status;
}
