// Our table's scroll frame against what a Qt developer would write instead:
// a stock Qt Quick ListView whose delegate shows the same message rows.
//
// - table_vs_quick_listview: both lists hold 10,000 message rows, 56 points
//   high, in a 320 x 568 window at scale 2, the list below the 20-point
//   status strip. Each frame moves the offset (our table's content offset,
//   the ListView's contentY) by the same step and renders the window the
//   same way: offscreen, software renderer, synchronously through a grab.
//   Ours runs the frame pass (the table lays itself out, reuses cells and
//   sets their texts) and the host's sync before the grab; the ListView
//   does its own layout and delegate reuse inside the grab's polish.
//
// The rows look alike on both sides: a white row, a bold 18-point sender
// and a 14-point grey subject in the shipped family (the subtitle cell's
// boxes), the grey disclosure chevron of two rounded 3-point strokes, and
// a 1-point separator along the row's foot.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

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
constexpr double kWindowHeight = 568;
constexpr double kTop = 20;  // below the status bar's strip
constexpr double kHeight = kWindowHeight - kTop;
constexpr double kRowHeight = 56;
constexpr double kStep = 24;  // points per frame: a brisk fling
constexpr int kRows = 10000;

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

// The texts of a row, the same for both lists; numbers padded to one width
// so every row sets as many glyphs.
std::string senderOf(int row) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", row);
    return std::string("Alex Example ") + number;
}

std::string subjectOf(int row) {
    return "Re: the figures for week " + std::to_string(row % 52 + 10);
}

// Both lists scroll down by the step and start over at the top when the
// next step would pass the end, so they show the same rows frame by frame.
double nextOffset(double offset) {
    offset += kStep;
    return offset > kRows * kRowHeight - kHeight ? 0 : offset;
}

// ---- ours: the table of subtitle cells on the host -------------------------------

class Messages : public ui::TableViewDataSource {
  public:
    int numberOfRowsInSection(ui::TableView&, int) override { return kRows; }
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
};

class TableScreen {
  public:
    TableScreen()
        : window_(std::make_shared<ui::Window>(ui::Rect{0, 0, kWidth, kWindowHeight})),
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
        offset_ = nextOffset(offset_);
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

void BM_TableListFrame(benchmark::State& state) {
    ensureGui();
    TableScreen screen;
    for (int i = 0; i < 30; ++i) screen.frame();  // caches and glyphs warm
    for (auto _ : state) screen.frame();
}
BENCHMARK(BM_TableListFrame)->MinTime(2.0)->UseRealTime();

// ---- the baseline: a stock ListView over a C++ model ---------------------------------

class MessageModel : public QAbstractListModel {
  public:
    enum Role { Sender = Qt::UserRole + 1, Subject };
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kRows; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Sender) return QString::fromStdString(senderOf(index.row()));
        if (role == Subject) return QString::fromStdString(subjectOf(index.row()));
        return {};
    }
    QHash<int, QByteArray> roleNames() const override { return {{Sender, "sender"}, {Subject, "subject"}}; }
};

// The subtitle cell's parts where the cell lays them out in a 56-point row
// with a disclosure chevron: the labels at 10 from the left, 281 wide, the
// sender's box 22 high from 8, the subject's 18 high under it, both
// centred in their boxes and ending in an ellipsis; the chevron's 9 x 13
// box at 301, 21.5, its strokes running from 2,2 and 2,11 to 7,6.5; the
// separator the row's last point, in the table's separator grey. A model
// point is one item unit, as on the host, and the root scales by 2. The
// status strip shows the window's own white, as on the host.
constexpr const char* kListQml = R"(
import QtQuick
Item {
    width: 320; height: 568
    scale: 2; transformOrigin: Item.TopLeft
    ListView {
        objectName: "list"
        x: 0; y: 20; width: 320; height: 548
        clip: true
        reuseItems: true
        model: messages
        delegate: Rectangle {
            required property string sender
            required property string subject
            width: 320; height: 56
            color: "white"
            Text {
                x: 10; y: 8; width: 281; height: 22
                textFormat: Text.PlainText; text: parent.sender; color: "black"
                font.family: "Liberation Sans"; font.bold: true; font.pixelSize: 18
                verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight
            }
            Text {
                x: 10; y: 30; width: 281; height: 18
                textFormat: Text.PlainText; text: parent.subject; color: "#808080"
                font.family: "Liberation Sans"; font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight
            }
            Item {
                x: 301; y: 21.5; width: 9; height: 13
                Rectangle {
                    width: Math.hypot(5, 4.5) + 3; height: 3; radius: 1.5; color: "#808080"
                    x: 4.5 - width / 2; y: 4.25 - height / 2
                    rotation: Math.atan2(4.5, 5) * 180 / Math.PI
                }
                Rectangle {
                    width: Math.hypot(5, 4.5) + 3; height: 3; radius: 1.5; color: "#808080"
                    x: 4.5 - width / 2; y: 8.75 - height / 2
                    rotation: -Math.atan2(4.5, 5) * 180 / Math.PI
                }
            }
            Rectangle { x: 0; y: 55; width: 320; height: 1; color: "#e0e0e0" }
        }
    }
}
)";

class ListViewScreen {
  public:
    ListViewScreen() {
        engine_.rootContext()->setContextProperty("messages", &model_);
        QQmlComponent component(&engine_);
        component.setData(kListQml, QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root_) std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        pellam::bench::check(root_ != nullptr, "the ListView's QML");
        window_.resize(static_cast<int>(kWidth * kScale), static_cast<int>(kWindowHeight * kScale));
        root_->setParentItem(window_.contentItem());
        list_ = root_->findChild<QQuickItem*>("list");
        pellam::bench::check(list_ != nullptr, "the ListView");
        window_.show();
    }
    ~ListViewScreen() { root_.reset(); }

    void frame() {
        offset_ = nextOffset(offset_);
        list_->setProperty("contentY", offset_);
        benchmark::DoNotOptimize(window_.grabWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    MessageModel model_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    QQuickItem* list_ = nullptr;
    double offset_ = 0;
};

void BM_QuickListViewCellsFrame(benchmark::State& state) {
    ensureGui();
    ListViewScreen screen;
    for (int i = 0; i < 30; ++i) screen.frame();
    for (auto _ : state) screen.frame();
}
BENCHMARK(BM_QuickListViewCellsFrame)->MinTime(2.0)->UseRealTime();

PELLAM_RATIO("table_vs_quick_listview", "BM_TableListFrame/min_time:2.000/real_time",
             "BM_QuickListViewCellsFrame/min_time:2.000/real_time");

}  // namespace
