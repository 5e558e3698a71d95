// What the scrolling benches share: the Qt side set up as the application
// has it (shipped fonts, text measuring, images, a phone at scale 2), and a
// screen holding a table of message rows on the window host that scrolls a
// step per frame and renders through a grab (offscreen, software renderer).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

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

namespace pellam::bench {

inline constexpr double kGuiScale = 2;

// Once, on the Qt application bench_main made.
inline void ensureGui() {
    static bool done = false;
    if (done) return;
    done = true;
    check(QGuiApplication::instance() != nullptr, "the Qt application");
    check(ui::installShippedFonts(), "the shipped fonts");
    ui::DeviceSettings phone;
    phone.scale = kGuiScale;
    phone.apply();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
}

// The message list's geometry: a phone window, the list below the status
// bar's strip.
inline constexpr double kListWidth = 320;
inline constexpr double kWindowHeight = 568;
inline constexpr double kListTop = 20;
inline constexpr double kListHeight = kWindowHeight - kListTop;
inline constexpr double kMessageRowHeight = 56;
inline constexpr double kScrollStep = 24;  // points per frame: a brisk fling

// The texts of a row; numbers padded to one width so every row sets as many
// glyphs.
inline std::string senderOf(int row) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", row);
    return std::string("Alex Example ") + number;
}

inline std::string subjectOf(int row) {
    return "Re: the figures for week " + std::to_string(row % 52 + 10);
}

// Scrolls down by the step and starts over at the top when the next step
// would pass the end of the first `rows` rows.
inline double nextScrollOffset(double offset, int rows) {
    offset += kScrollStep;
    return offset > rows * kMessageRowHeight - kListHeight ? 0 : offset;
}

// Subtitle cells with a disclosure chevron: sender above subject.
class MessageRows : public ui::TableViewDataSource {
  public:
    explicit MessageRows(int rows) : rows_(rows) {}
    int numberOfRowsInSection(ui::TableView&, int) override { return rows_; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("message");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "message");
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel().setText(senderOf(p.row));
        cell->detailTextLabel()->setText(subjectOf(p.row));
        return cell;
    }

  private:
    int rows_;
};

// A table of `rows` message rows on the host; each frame scrolls through the
// first `scrolledRows` of them and renders.
class MessageTableScreen {
  public:
    MessageTableScreen(int rows, int scrolledRows)
        : source_(rows),
          scrolledRows_(scrolledRows),
          window_(std::make_shared<ui::Window>(ui::Rect{0, 0, kListWidth, kWindowHeight})),
          table_(std::make_shared<ui::TableView>(ui::Rect{0, kListTop, kListWidth, kListHeight})) {
        table_->setRowHeight(kMessageRowHeight);
        table_->setDataSource(&source_);
        window_->addSubview(table_);
        window_->setHidden(false);
        ui::runFramePass();
        host_.emplace(window_, kGuiScale);
        host_->quickWindow().show();
    }

    void frame() {
        offset_ = nextScrollOffset(offset_, scrolledRows_);
        table_->setContentOffset({0, offset_});
        ui::runFramePass();
        host_->sync();
        benchmark::DoNotOptimize(host_->quickWindow().grabWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    MessageRows source_;
    int scrolledRows_;
    ui::WindowPtr window_;
    std::shared_ptr<ui::TableView> table_;
    double offset_ = 0;
    std::optional<uiquick::QuickWindowHost> host_;
};

}  // namespace pellam::bench
