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

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include "BenchSupport.h"
#include "MessageTableBench.h"

namespace {

using namespace pellam::bench;

constexpr int kRows = 10000;

// ---- ours: the table of subtitle cells on the host -------------------------------

void BM_TableListFrame(benchmark::State& state) {
    ensureGui();
    MessageTableScreen screen(kRows, kRows);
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
        check(root_ != nullptr, "the ListView's QML");
        window_.resize(static_cast<int>(kListWidth * kGuiScale), static_cast<int>(kWindowHeight * kGuiScale));
        root_->setParentItem(window_.contentItem());
        list_ = root_->findChild<QQuickItem*>("list");
        check(list_ != nullptr, "the ListView");
        window_.show();
    }
    ~ListViewScreen() { root_.reset(); }

    void frame() {
        offset_ = nextScrollOffset(offset_, kRows);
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
