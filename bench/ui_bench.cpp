// Scrolling a phone screen of labelled, imaged rows, one frame at a time:
// the offset moves, the model's frame pass runs, the host mirrors the model
// onto its items and Qt Quick renders the window (offscreen, software
// renderer, synchronously through a grab, at scale 2).
//
// - ui_scroll_frame_100k_vs_100: the same screen over 100,000 data items
//   against 100. Rows are recycled as they scroll in, so a frame touches
//   only what is on screen and must cost the same at any data size.
// - ui_frame_vs_quick_listview: our frame against a stock Qt Quick ListView
//   showing the same rows (same texts, image, sizes, fonts), scrolled by the
//   same step, rendered the same way: what a Qt developer would use instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "MessageTableBench.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace {

using namespace pellam;

constexpr double kScale = bench::kGuiScale;  // the device ensureGui sets up
constexpr double kWidth = 320;
constexpr double kListTop = 20;  // below the status bar's strip
constexpr double kRowHeight = 44;
constexpr int kVisibleRows = 12;
constexpr double kListHeight = kRowHeight * kVisibleRows;
// A row more than the list shows, for the one scrolling in while another
// scrolls out.
constexpr int kRowViews = kVisibleRows + 1;
constexpr double kStep = 24;  // points per frame: a brisk fling
constexpr const char* kIconName = "icn-cancel";

struct Item {
    std::string title;
    std::string detail;
};

// Numbers padded to one width: the rows of a short list and of a long one
// then set the same number of glyphs, and only the data's size differs.
std::vector<Item> makeItems(int count) {
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(count));
    char number[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%06d", i);
        items.push_back(
            {std::string("Message ") + number + " from Alex Example",
             "Re: the figures for week " + std::to_string(i % 52 + 10) + ", and what comes next"});
    }
    return items;
}

const ui::Color kDetailColor = ui::Color::rgba8(0x8a, 0x8a, 0x96);
const ui::Color kSeparatorColor = ui::Color::rgba8(0xc8, 0xc7, 0xcc);

// ---- ours: plain views, recycled ------------------------------------------------

struct Row {
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::Label> title;
    std::shared_ptr<ui::Label> detail;
    long index = -1;
};

class ScrollingScreen {
  public:
    explicit ScrollingScreen(int itemCount)
        : items_(makeItems(itemCount)),
          window_(std::make_shared<ui::Window>(ui::Rect{0, 0, kWidth, 568})),
          list_(std::make_shared<ui::View>(ui::Rect{0, kListTop, kWidth, kListHeight})) {
        window_->setBackgroundColor(ui::Color::white());
        list_->setClipsToBounds(true);
        window_->addSubview(list_);
        const ui::ImagePtr icon = ui::Image::imageNamed(kIconName);
        for (int i = 0; i < kRowViews; ++i) {
            Row row;
            row.view = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kRowHeight});
            row.view->setBackgroundColor(ui::Color::white());
            auto image = std::make_shared<ui::ImageView>(ui::Rect{8, 6, 32, 32});
            image->setImage(icon);
            row.view->addSubview(image);
            row.title = std::make_shared<ui::Label>(ui::Rect{48, 4, kWidth - 56, 20});
            row.title->setFont(ui::Font::boldSystemFontOfSize(16));
            row.view->addSubview(row.title);
            row.detail = std::make_shared<ui::Label>(ui::Rect{48, 24, kWidth - 56, 16});
            row.detail->setFont(ui::Font::systemFontOfSize(13));
            row.detail->setTextColor(kDetailColor);
            row.view->addSubview(row.detail);
            auto separator = std::make_shared<ui::View>(ui::Rect{48, kRowHeight - 0.5, kWidth - 48, 0.5});
            separator->setBackgroundColor(kSeparatorColor);
            row.view->addSubview(separator);
            list_->addSubview(row.view);
            rows_.push_back(std::move(row));
        }
        window_->setHidden(false);
        recycle();
        host_.emplace(window_, kScale);
        host_->quickWindow().show();
    }

    void frame() {
        offset_ += kStep;
        list_->setBounds({{0, offset_}, list_->bounds().size});
        recycle();
        ui::runFramePass();
        host_->sync();
        benchmark::DoNotOptimize(host_->quickWindow().grabWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    // The rows on screen are the data items from the first visible one on;
    // a row view that scrolled out is filled again with the item now due.
    void recycle() {
        const long first = static_cast<long>(std::floor(offset_ / kRowHeight));
        for (long index = first; index < first + kRowViews; ++index) {
            Row& row = rows_[static_cast<std::size_t>(index % kRowViews)];
            if (row.index == index) continue;
            row.index = index;
            const Item& item = items_[static_cast<std::size_t>(index % static_cast<long>(items_.size()))];
            row.title->setText(item.title);
            row.detail->setText(item.detail);
            row.view->setFrame({0, static_cast<double>(index) * kRowHeight, kWidth, kRowHeight});
        }
    }

    std::vector<Item> items_;
    ui::WindowPtr window_;
    std::shared_ptr<ui::View> list_;
    std::vector<Row> rows_;
    double offset_ = 0;
    std::optional<uiquick::QuickWindowHost> host_;
};

void BM_UiScrollFrame(benchmark::State& state) {
    bench::ensureGui();
    ScrollingScreen screen(static_cast<int>(state.range(0)));
    for (int i = 0; i < 30; ++i) screen.frame();  // caches and glyphs warm
    for (auto _ : state) screen.frame();
}
BENCHMARK(BM_UiScrollFrame)->Arg(100000)->Arg(100)->MinTime(2.0)->UseRealTime();

PELLAM_RATIO("ui_scroll_frame_100k_vs_100", "BM_UiScrollFrame/100000/min_time:2.000/real_time",
             "BM_UiScrollFrame/100/min_time:2.000/real_time");

// ---- the baseline: a stock ListView over a C++ model ---------------------------------

class ItemModel : public QAbstractListModel {
  public:
    enum Role { Title = Qt::UserRole + 1, Detail };
    explicit ItemModel(const std::vector<Item>& items) : items_(items) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Item& item = items_[static_cast<std::size_t>(index.row())];
        if (role == Title) return QString::fromStdString(item.title);
        if (role == Detail) return QString::fromStdString(item.detail);
        return {};
    }
    QHash<int, QByteArray> roleNames() const override { return {{Title, "title"}, {Detail, "detail"}}; }

  private:
    const std::vector<Item>& items_;
};

// The same rows: a white row, the icon at 8,6 in 32 x 32, a bold 16-point
// title and a 13-point detail in the shipped family, ending in an ellipsis,
// centred in their boxes, and a half-point separator.
constexpr const char* kListQml = R"(
import QtQuick
Item {
    width: 320; height: 568
    scale: 2; transformOrigin: Item.TopLeft
    Rectangle { anchors.fill: parent; color: "white" }
    ListView {
        objectName: "list"
        x: 0; y: 20; width: 320; height: 528
        clip: true
        reuseItems: true
        model: rows
        delegate: Item {
            required property string title
            required property string detail
            width: 320; height: 44
            Rectangle { anchors.fill: parent; color: "white" }
            Image { x: 8; y: 6; width: 32; height: 32; source: icon; smooth: true }
            Text {
                x: 48; y: 4; width: 264; height: 20
                textFormat: Text.PlainText; text: parent.title
                font.family: "Liberation Sans"; font.bold: true; font.pixelSize: 16
                verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight
            }
            Text {
                x: 48; y: 24; width: 264; height: 16
                textFormat: Text.PlainText; text: parent.detail; color: "#8a8a96"
                font.family: "Liberation Sans"; font.pixelSize: 13
                verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight
            }
            Rectangle { x: 48; y: 43.5; width: 272; height: 0.5; color: "#c8c7cc" }
        }
    }
}
)";

class ListViewScreen {
  public:
    explicit ListViewScreen(int itemCount) : items_(makeItems(itemCount)), model_(items_) {
        // The icon's very pixels, handed over as a file.
        const QImage icon = ui::qImageOf(*ui::Image::imageNamed(kIconName));
        pellam::bench::check(icon.save(QString::fromStdString(dir_.file("icon.png")), "PNG"),
                             "the icon file");
        engine_.rootContext()->setContextProperty("rows", &model_);
        engine_.rootContext()->setContextProperty(
            "icon", QUrl::fromLocalFile(QString::fromStdString(dir_.file("icon.png"))));
        QQmlComponent component(&engine_);
        component.setData(kListQml, QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root_) std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        pellam::bench::check(root_ != nullptr, "the ListView's QML");
        window_.resize(static_cast<int>(kWidth * kScale), static_cast<int>(568 * kScale));
        root_->setParentItem(window_.contentItem());
        list_ = root_->findChild<QQuickItem*>("list");
        pellam::bench::check(list_ != nullptr, "the ListView");
        window_.show();
    }
    ~ListViewScreen() { root_.reset(); }

    void frame() {
        offset_ += kStep;
        list_->setProperty("contentY", offset_);
        benchmark::DoNotOptimize(window_.grabWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    pellam::bench::BenchDir dir_{"pellam-ui-bench"};
    std::vector<Item> items_;
    ItemModel model_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    QQuickItem* list_ = nullptr;
    double offset_ = 0;
};

void BM_QuickListViewFrame(benchmark::State& state) {
    bench::ensureGui();
    ListViewScreen screen(static_cast<int>(state.range(0)));
    for (int i = 0; i < 30; ++i) screen.frame();
    for (auto _ : state) screen.frame();
}
BENCHMARK(BM_QuickListViewFrame)->Arg(100000)->MinTime(2.0)->UseRealTime();

PELLAM_RATIO("ui_frame_vs_quick_listview", "BM_UiScrollFrame/100000/min_time:2.000/real_time",
             "BM_QuickListViewFrame/100000/min_time:2.000/real_time");

}  // namespace
