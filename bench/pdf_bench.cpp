// A PDF attachment's pages: a file of 200 pages against one of a single
// page, each opened in a fresh process (a child) in the pages view of the
// attachment viewers, on a tablet's screen at scale 2.
//
// - pdf_open_200_vs_1: from the bytes handed over to the first page's
//   picture in its tile (the file opened and the page drawn off the main
//   thread, the tiles of every page placed on it).
// - pdf_rss_200_vs_1: the child's peak resident memory once the file has
//   also been scrolled end to end, half a screen a step, each step's pages
//   drawn before the next (a long file keeps at most a few pictures).
//
// Each run also counts the longest the main thread was held by one piece of
// the viewer's work (a turn of the main queue, or a scroll step's own
// handling) while opening and scrolling: longest_main_ms on the clock, and
// longest_main_cpu_ms of the thread's own running (the clock's figure takes
// in the time other programs on a loaded machine ran instead).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "BenchSupport.h"
#include "MessageView/Attachments/ZPPdfPages.h"
#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Device.h"

namespace pellam::bench {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A report of `pages` A4 pages: a heading with the page's number over lines
// of text drawn as bars, as a word processor writes one.
Bytes report(int pages) {
    QByteArray out;
    {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font("Liberation Sans");
        font.setPixelSize(40);
        painter.setFont(font);
        for (int page = 1; page <= pages; ++page) {
            if (page > 1) writer.newPage();
            painter.drawText(QRectF(56, 56, 480, 60), Qt::AlignLeft, QStringLiteral("Section %1").arg(page));
            for (int line = 0; line < 30; ++line)
                painter.fillRect(QRectF(56, 150 + line * 20, (line + page) % 5 == 4 ? 260 : 480, 8),
                                 QColor(0x55, 0x55, 0x60));
        }
    }
    return Bytes(out.begin(), out.end());
}

// The main thread's longest hold, in time on the clock and in time the
// thread ran (on a loaded machine a hold can be stretched by the threads
// the thread waits behind, which the second leaves out).
struct Holds {
    double longestMs = 0;
    double longestCpuMs = 0;
};

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs `hold` on the main thread, noting how long it held it.
template <typename F>
auto timed(Holds& holds, F&& hold) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    auto result = hold();
    holds.longestMs = std::max(holds.longestMs, msSince(start));
    holds.longestCpuMs = std::max(holds.longestCpuMs, threadCpuMs() - cpuStart);
    return result;
}

// Runs the main queue until `done` holds, noting the longest turn (the
// waits between turns are not the main thread's: it is idle then).
bool drainUntil(const std::function<bool()>& done, Holds& holds) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        if (timed(holds, [] { return dispatch::drainMainQueue(); }) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

int openPdfChild(const std::string& input) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "pdf-pages";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const int pages = std::atoi(input.c_str());
    ui::Screen::mainScreen().setScale(2);
    const Bytes bytes = report(pages);

    Holds holds;
    const auto start = Clock::now();
    std::shared_ptr<messageview::ZPPdfPages> opened;
    messageview::ZPPdfPages::open(bytes, [&](Result<std::shared_ptr<messageview::ZPPdfPages>> answer) {
        if (answer) opened = std::move(answer).value();
    });
    auto view = std::make_shared<messageview::ZPPdfPagesView>(ui::Rect{{0, 0}, {768, 960}});
    if (!drainUntil([&] { return opened != nullptr; }, holds)) return 1;
    const auto placed = Clock::now();
    timed(holds, [&] {
        view->setPages(opened);
        return 0;
    });
    reportFromChild("place_tiles_ms", msSince(placed));
    if (!drainUntil([&] { return view->drawnScaleOfPage(0) > 0; }, holds)) return 1;
    reportFromChild("first_page_ms", msSince(start));

    // End to end, as a reader's finger moves it.
    auto& scroll = view->scrollView();
    const double step = scroll.bounds().size.height / 2;
    const double end = std::max(0.0, scroll.contentSize().height - scroll.bounds().size.height);
    std::size_t mostKept = 0;
    for (double y = step; y < end + step; y += step) {
        timed(holds, [&] {
            scroll.setContentOffset({0, std::min(y, end)});
            return 0;
        });
        if (!drainUntil([&] { return view->drawsPending() == 0; }, holds)) return 1;
        mostKept = std::max(mostKept, view->picturesKept());
    }
    if (view->drawnScaleOfPage(pages - 1) <= 0) return 1;
    reportFromChild("longest_main_ms", holds.longestMs);
    reportFromChild("longest_main_cpu_ms", holds.longestCpuMs);
    reportFromChild("most_pictures_kept", static_cast<double>(mostKept));
    // The file is freed on its own queue: the process ends after it.
    view.reset();
    opened.reset();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!dispatch::poolIsIdle() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
PELLAM_CHILD("pdf-pages", openPdfChild);

void BM_PdfOpen(benchmark::State& state) {
    const auto pages = std::to_string(state.range(0));
    double longest = 0, longestCpu = 0, kept = 0, peak = 0, place = 0;
    for (auto _ : state) {
        const ChildRun run = runChild("pdf-pages", pages);
        check(run.succeeded, "the PDF child (its reason is on standard error)");
        state.SetIterationTime(run.value("first_page_ms").value_or(0) / 1000);
        longest = std::max(longest, run.value("longest_main_ms").value_or(0));
        longestCpu = std::max(longestCpu, run.value("longest_main_cpu_ms").value_or(0));
        kept = std::max(kept, run.value("most_pictures_kept").value_or(0));
        peak = std::max(peak, run.value(kPeakMemoryFigure).value_or(0));
        place = std::max(place, run.value("place_tiles_ms").value_or(0));
    }
    state.counters["longest_main_ms"] = longest;
    state.counters["longest_main_cpu_ms"] = longestCpu;
    state.counters["most_pictures_kept"] = kept;
    state.counters[kPeakMemoryFigure] = peak;
    state.counters["place_tiles_ms"] = place;
}
BENCHMARK(BM_PdfOpen)->Arg(1)->Arg(200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

PELLAM_RATIO("pdf_open_200_vs_1", "BM_PdfOpen/200/iterations:5/manual_time",
             "BM_PdfOpen/1/iterations:5/manual_time");
PELLAM_RATIO_OF("pdf_rss_200_vs_1", "BM_PdfOpen/200/iterations:5/manual_time",
                "BM_PdfOpen/1/iterations:5/manual_time", kPeakMemoryFigure);

}  // namespace pellam::bench
