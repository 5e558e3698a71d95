// Scrolling a table of message rows one frame at a time: the offset moves,
// the frame pass lays the table out (rows leave, cells are reused for the
// rows that come in), the host mirrors the model and Qt Quick renders the
// window (offscreen, software renderer, through a grab, at scale 2).
//
// - table_scroll_100k_vs_100: the same screen over 100,000 rows against 100.
//   Row places come from the table's running heights and only the rows on
//   screen have cells, so a frame must cost the same at any row count. Both
//   scroll through the same stretch (the 100-row table's whole length, then
//   back to the top), so they reuse cells and set texts alike.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include "BenchSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace {

using namespace pellam;

constexpr double kScale = 2;
constexpr double kWidth = 320;
constexpr double kTop = 20;  // below the status bar's strip
constexpr double kHeight = 548;
constexpr double kRowHeight = 56;
constexpr double kStep = 24;  // points per frame: a brisk fling
constexpr int kShortList = 100;

void ensureGui() {
    static bool done = false;
    if (done) return;
    done = true;
    pellam::bench::check(QGuiApplication::instance() != nullptr, "the Qt application");
    pellam::bench::check(ui::installShippedFonts(), "the shipped fonts");
    ui::DeviceSettings phone;
    phone.scale = kScale;
    phone.apply();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
}

// Message rows: sender and subject, numbers padded to one width so both
// lists set the same glyphs.
class Messages : public ui::TableViewDataSource {
  public:
    explicit Messages(int rows) : rows_(rows) {}
    int numberOfRowsInSection(ui::TableView&, int) override { return rows_; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("message");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "message");
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%06d", p.row);
        cell->textLabel().setText(std::string("Alex Example ") + number);
        cell->detailTextLabel()->setText("Re: the figures for week " + std::to_string(p.row % 52 + 10));
        return cell;
    }

  private:
    int rows_;
};

class TableScreen {
  public:
    explicit TableScreen(int rows)
        : source_(rows),
          window_(std::make_shared<ui::Window>(ui::Rect{0, 0, kWidth, 568})),
          table_(std::make_shared<ui::TableView>(ui::Rect{0, kTop, kWidth, kHeight})) {
        table_->setRowHeight(kRowHeight);
        table_->setDataSource(&source_);
        window_->addSubview(table_);
        window_->setHidden(false);
        ui::runFramePass();
        host_.emplace(window_, kScale);
        host_->quickWindow().show();
    }

    void frame() {
        offset_ += kStep;
        if (offset_ > kShortList * kRowHeight - kHeight) offset_ = 0;
        table_->setContentOffset({0, offset_});
        ui::runFramePass();
        host_->sync();
        benchmark::DoNotOptimize(host_->quickWindow().grabWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    Messages source_;
    ui::WindowPtr window_;
    std::shared_ptr<ui::TableView> table_;
    double offset_ = 0;
    std::optional<uiquick::QuickWindowHost> host_;
};

void BM_TableScrollFrame(benchmark::State& state) {
    ensureGui();
    TableScreen screen(static_cast<int>(state.range(0)));
    for (int i = 0; i < 30; ++i) screen.frame();  // caches and glyphs warm
    for (auto _ : state) screen.frame();
}
BENCHMARK(BM_TableScrollFrame)->Arg(100000)->Arg(kShortList)->MinTime(2.0)->UseRealTime();

PELLAM_RATIO("table_scroll_100k_vs_100", "BM_TableScrollFrame/100000/min_time:2.000/real_time",
             "BM_TableScrollFrame/100/min_time:2.000/real_time");

}  // namespace
