#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include "WebTestSupport.h"
#include "platform/ui/Color.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/PageScrollBoxes.h"
#include "platform/uiweb/WebEngine.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::uiweb;
using namespace pellam::uiweb::test;

namespace {

std::string reportOf(const std::string& document, const std::string& boxes) {
    return "{\"document\":\"" + document + "\",\"boxes\":" + boxes + "}";
}

// What a report from the page makes of itself: the boxes it describes,
// and nothing of what is not one.
TEST(WebEnginePageScrollBoxReports, OnlyWellFormedBoxesAreTaken) {
    struct Case {
        const char* name;
        std::string report;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"two boxes", reportOf("1", "[[0,1,2,300,60,0,0,400,0,0],[1,1,90,300,80,0,5,0,60,3]]"), 2},
        {"no document", "{\"boxes\":[[0,1,2,300,60,0,0,400,0,0]]}", 0},
        {"boxes not a list", reportOf("1", "{\"a\":1}"), 0},
        {"not JSON", "{\"document\":\"1\",\"boxes\":[[0,1,2", 0},
        {"a value missing", reportOf("1", "[[0,1,2,300,60,0,0,400,0]]"), 0},
        {"a text for a number", reportOf("1", "[[0,\"1\",2,300,60,0,0,400,0,0]]"), 0},
        {"a negative id", reportOf("1", "[[-1,1,2,300,60,0,0,400,0,0]]"), 0},
        {"a fractional id", reportOf("1", "[[1.5,1,2,300,60,0,0,400,0,0]]"), 0},
        {"a huge id", reportOf("1", "[[1e12,1,2,300,60,0,0,400,0,0]]"), 0},
        {"a negative count of moves", reportOf("1", "[[0,1,2,300,60,0,0,400,0,-1]]"), 0},
        {"an empty frame", reportOf("1", "[[0,1,2,0,60,0,0,400,0,0]]"), 0},
        {"a negative range", reportOf("1", "[[0,1,2,300,60,0,0,-4,0,0]]"), 0},
        {"one good among bad", reportOf("1", "[null,[2,1,2,300,60,0,0,400,0,0],7]"), 1},
        {"scrolled beyond its range", reportOf("1", "[[1,0,0,10,10,50,0,10,0,0]]"), 0},
        {"scrolled before its start", reportOf("1", "[[1,0,0,10,10,0,-30,0,10,0]]"), 0},
        {"a far edge out of numbers", reportOf("1", "[[1,1e308,1e308,1e308,1e308,0,0,10,0,0]]"), 0},
        {"a count of moves past what a double counts", reportOf("1", "[[1,0,0,10,10,0,0,10,0,1e300]]"), 0},
        {"a second box of the same id", reportOf("1", "[[1,0,0,10,10,0,0,10,0,0],[1,0,50,10,10,0,0,10,0,0]]"),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseScrollBoxes(c.report).boxes.size(), c.boxes);
    }
    std::string many = "[";
    for (std::size_t i = 0; i < kMaximumScrollBoxes + 5; ++i)
        many += (i ? "," : "") + ("[" + std::to_string(i) + ",0,0,10,10,0,0,5,5,0]");
    EXPECT_EQ(parseScrollBoxes(reportOf("1", many + "]")).boxes.size(), kMaximumScrollBoxes);
    const auto report = parseScrollBoxes(reportOf("doc", "[[7,1,2,300,60,3,4,400,50,2]]"));
    EXPECT_EQ(report.document, "doc");
    const PageScrollBox& box = report.boxes.at(0).box;
    EXPECT_EQ(box.id, 7);
    EXPECT_EQ(box.frame, (Rect{{1, 2}, {300, 60}}));
    EXPECT_EQ(box.offset, (Point{3, 4}));
    EXPECT_EQ(box.maximum, (Point{400, 50}));
    EXPECT_EQ(report.boxes.at(0).moves, 2U);
}

// A report the page made before it had made every move asked of a box
// keeps the box where the view counted it; one made after, or of another
// document, is the page's word.
TEST(WebEnginePageScrollBoxReports, AReportOlderThanTheMovesAskedKeepsTheViewsCount) {
    struct Case {
        const char* name;
        const char* document;
        int movesAsked;
        int movesMade;
        double offset;  // the box's, after the report
    };
    const Case cases[] = {
        {"every move made", "a", 2, 2, 30},
        {"a move still on its way", "a", 2, 1, 80},
        {"no move asked", "a", 0, 0, 30},
        {"another document", "b", 2, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollBoxMoves moves;
        moves.boxesOf(reportOf("a", "[[4,0,0,300,60,0,0,200,0,0]]"), {});
        for (int i = 0; i < c.movesAsked; ++i)
            EXPECT_NE(moves.moveScript(4, {40, 0}).find("(4, 40.000, 0.000)"), std::string::npos);
        const std::vector<PageScrollBox> counted{{4, {{0, 0}, {300, 60}}, {80, 0}, {200, 0}}};
        const auto boxes = moves.boxesOf(
            reportOf(c.document, "[[4,0,0,300,60,30,0,200,0," + std::to_string(c.movesMade) + "]]"), counted);
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].offset.x, c.offset);
    }
}

// A message with the boxes people find in mail: a build log's block that
// scrolls sideways, a wide table in a frame that scrolls sideways, and a
// box of fixed height with more lines; then the rest of a long message.
std::string boxesPage() {
    std::string log;
    for (int i = 0; i < 160; ++i) log += static_cast<char>('a' + i % 26);
    std::string cells;
    for (int i = 0; i < 12; ++i) cells += "<td style='min-width:100px'>cell " + std::to_string(i) + "</td>";
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "<br>";
    return "<body style='margin:0;font:16px/20px monospace'>"
           "<pre id='log' style='overflow:auto;width:300px;height:60px;margin:0 0 20px'>" +
           log + "\n" + log +
           "</pre>"
           "<div id='wide' style='overflow-x:auto;width:300px;height:60px;margin:0 0 20px'>"
           "<table style='border-collapse:collapse'><tr>" +
           cells +
           "</tr></table></div>"
           "<div id='tall' style='overflow:auto;width:300px;height:80px'>" +
           lines + "</div><div style='height:3000px'></div></body>";
}

class WebEnginePageScrollBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installWebEngine({});
        window = std::make_shared<Window>(Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(Color::white());
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
    }
    void TearDown() override {
        if (view) view->setDelegate(nullptr);
        view.reset();
        window->setHidden(true);
        host.reset();
        window.reset();
        uninstallWebEngine();
    }
    // A fresh message in the window, measured, its three boxes reported.
    bool showPage() { return showPage(boxesPage(), 3); }
    bool showPage(const std::string& page, std::size_t boxes) {
        if (view) {
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
        view = std::make_shared<WebView>(Rect{{0, 0}, {320, 480}}, WebContentKind::Mail);
        view->setDelegate(&delegate);
        window->addSubview(view);
        const int before = delegate.finished;
        view->loadHTMLString(page, std::nullopt);
        return waitFor([&] { return delegate.finished > before; }) && waitFor([&] {
                   return view->pageScrollBoxes().size() == boxes && view->pageContentSize().height > 3000;
               });
    }
    // How far the element can still scroll each way, as the page says.
    double left(const std::string& id, bool sideways) {
        const std::string e = "document.getElementById('" + id + "')";
        const auto text =
            evaluate(*view, sideways ? e + ".scrollWidth - " + e + ".clientWidth - " + e + ".scrollLeft"
                                     : e + ".scrollHeight - " + e + ".clientHeight - " + e + ".scrollTop");
        return text && !text->empty() ? std::stod(*text) : -1;
    }
    // The middle of the box on screen (the window's pixels are points).
    QPointF middleOf(std::size_t index) const {
        const Rect frame = view->pageScrollBoxes().at(index).frame;
        const Point offset = view->scrollView().contentOffset();
        return {frame.midX() - offset.x, frame.midY() - offset.y};
    }
    // A notch of the wheel (or of the sideways wheel) where the pointer is.
    void wheel(QPointF at, bool sideways) { wheel(at, sideways ? QPoint(-120, 0) : QPoint(0, -120)); }
    void wheel(QPointF at, QPoint notch) {
        QQuickWindow& quick = host->quickWindow();
        QWheelEvent event(at, quick.mapToGlobal(at), QPoint(), notch, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&quick, &event);
    }
    // A finger (the mouse, here) dragged from `from` by `by`, a step a frame.
    void drag(QPointF from, QPointF by) {
        QQuickWindow& quick = host->quickWindow();
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
            QMouseEvent event(type, at, at, quick.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&quick, &event);
            QCoreApplication::processEvents();
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 10; ++step)
            send(QEvent::MouseMove, from + by * (step / 10.0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }

    RecordingWebDelegate delegate;
    std::shared_ptr<Window> window;
    std::unique_ptr<uiquick::QuickWindowHost> host;
    std::shared_ptr<WebView> view;
};

// The wheel, the sideways wheel and a drag each reach the end of every box
// (a log's last column, a table's last cell, a box's last line), and the
// message stays where it was while they do.
TEST_F(WebEnginePageScrollBoxTest, EveryBoxIsReachedToItsEndByTheWheelAndByADrag) {
    struct Case {
        const char* name;
        const char* id;
        std::size_t index;  // in the page's report, document order
        bool sideways;
        bool byDrag;
    };
    const Case cases[] = {
        {"a build log, the sideways wheel", "log", 0, true, false},
        {"a build log, dragged", "log", 0, true, true},
        {"a wide table, the sideways wheel", "wide", 1, true, false},
        {"a wide table, dragged", "wide", 1, true, true},
        {"a box of more lines, the wheel", "tall", 2, false, false},
        {"a box of more lines, dragged", "tall", 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showPage());
        const double range = left(c.id, c.sideways);
        ASSERT_GT(range, 50);
        for (int turn = 0; turn < 80 && left(c.id, c.sideways) > 0; ++turn) {
            const QPointF at = middleOf(c.index);
            if (c.byDrag)
                drag(at, c.sideways ? QPointF(-100, 0) : QPointF(0, -40));
            else
                wheel(at, c.sideways);
        }
        EXPECT_EQ(left(c.id, c.sideways), 0);
        EXPECT_EQ(view->scrollView().contentOffset(), (Point{0, 0}));
    }
}

// Past the end of its box the wheel scrolls the message; over a box that
// scrolls only sideways, at once.
TEST_F(WebEnginePageScrollBoxTest, TheWheelPastABoxsEndScrollsTheMessage) {
    ASSERT_TRUE(showPage());
    wheel(middleOf(0), false);
    EXPECT_EQ(view->scrollView().contentOffset().y, 40);
    view->scrollView().setContentOffset({0, 0});
    for (int turn = 0; turn < 80 && left("tall", false) > 0; ++turn) wheel(middleOf(2), false);
    ASSERT_EQ(left("tall", false), 0);
    ASSERT_EQ(view->scrollView().contentOffset().y, 0);
    // The page has told of the box at its end.
    ASSERT_TRUE(waitFor([&] {
        const PageScrollBox& box = view->pageScrollBoxes().at(2);
        return box.offset.y == box.maximum.y;
    }));
    wheel(middleOf(2), false);
    EXPECT_EQ(view->scrollView().contentOffset().y, 40);
}

// Boxes that open at their far end: right-to-left text, a vertical
// right-to-left one, a reversed row, a reversed column (a chat's
// newest-last thread). Each holds one block of content, whose place says
// how far the box is scrolled from its left or top whichever way the
// engine counts. A box too wide as well, whose other way is hidden and
// counted from its far end, is a box all the same.
TEST_F(WebEnginePageScrollBoxTest, ABoxThatOpensAtItsFarEndIsReportedThereAndScrollsBothWays) {
    struct Case {
        const char* name;
        const char* style;  // of the box
        bool sideways;
        const char* content = nullptr;  // the block's size, where not the usual
        bool opensAtFarEnd = true;      // the way it scrolls
    };
    const Case cases[] = {
        {"right-to-left text", "direction:rtl;overflow-x:auto", true},
        {"a vertical right-to-left box", "writing-mode:vertical-rl;overflow-x:auto", true},
        {"a reversed row", "display:flex;flex-direction:row-reverse;overflow-x:auto", true},
        {"a reversed column", "display:flex;flex-direction:column-reverse;overflow-y:auto", false},
        // Too wide as well, where only the other way scrolls: still a box.
        {"right-to-left text that scrolls down only", "direction:rtl;overflow-x:hidden;overflow-y:auto",
         false, "width:1000px;height:400px", false},
        {"a reversed column that scrolls sideways only",
         "display:flex;flex-direction:column-reverse;overflow-x:auto;overflow-y:hidden", true,
         "width:1000px;height:400px", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = c.content    ? c.content
                                    : c.sideways ? "width:1000px;height:40px"
                                                 : "width:280px;height:400px";
        ASSERT_TRUE(showPage("<body style='margin:0'><div id='box' style='width:300px;height:60px;" +
                                 std::string(c.style) + "'><div id='in' style='flex:none;" + content +
                                 ";background:linear-gradient(90deg,#fc8,#8cf)'></div></div>"
                                 "<div style='height:3000px'></div></body>",
                             1));
        // How far the box is from its left (top), by where its content is.
        const auto scrolled = [&] {
            const auto text =
                evaluate(*view, c.sideways ? "String(box.getBoundingClientRect().left + box.clientLeft - "
                                             "document.getElementById('in').getBoundingClientRect().left)"
                                           : "String(box.getBoundingClientRect().top + box.clientTop - "
                                             "document.getElementById('in').getBoundingClientRect().top)");
            return text && !text->empty() ? std::stod(*text) : -1;
        };
        const auto reported = [&] {
            const PageScrollBox& box = view->pageScrollBoxes().at(0);
            return c.sideways ? box.offset.x : box.offset.y;
        };
        const PageScrollBox& box = view->pageScrollBoxes().at(0);
        const double range = c.sideways ? box.maximum.x : box.maximum.y;
        ASSERT_GT(range, 50);
        const double opening = c.opensAtFarEnd ? range : 0;
        EXPECT_NEAR(scrolled(), opening, 1) << "the box does not open at its far end";
        EXPECT_NEAR(reported(), opening, 1);
        // Towards its start to its end there, then back.
        for (const int towards : {+120, -120}) {
            const double end = towards > 0 ? 0 : range;
            for (int turn = 0; turn < 80 && std::abs(scrolled() - end) > 0.5; ++turn)
                wheel(middleOf(0), c.sideways ? QPoint(towards, 0) : QPoint(0, towards));
            EXPECT_NEAR(scrolled(), end, 0.5) << "the wheel " << towards;
            EXPECT_TRUE(waitFor([&] { return std::abs(reported() - end) <= 1; })) << reported();
            EXPECT_EQ(view->scrollView().contentOffset(), (Point{0, 0}));
        }
    }
}

// The message's own scroll bar does not show (the screen scrolls it); the
// boxes' bars do, where they have more to show.
TEST_F(WebEnginePageScrollBoxTest, OnlyTheBoxesShowScrollBars) {
    ASSERT_TRUE(showPage());
    // The page is taller than the part of it the engine draws: its own bar
    // would take its width.
    EXPECT_EQ(evaluate(*view, "String(window.innerWidth - document.documentElement.clientWidth)"), "0");
    EXPECT_EQ(evaluate(*view, "String(document.scrollingElement.scrollHeight > window.innerHeight)"), "true");
    // A bar under the log's block and the table, one beside the box of
    // more lines.
    for (const char* id : {"log", "wide"}) {
        SCOPED_TRACE(id);
        const std::string e = std::string("document.getElementById('") + id + "')";
        EXPECT_EQ(evaluate(*view, "String(" + e + ".offsetHeight - " + e + ".clientHeight > 0)"), "true");
    }
    const std::string tall = "document.getElementById('tall')";
    EXPECT_EQ(evaluate(*view, "String(" + tall + ".offsetWidth - " + tall + ".clientWidth > 0)"), "true");
}

}  // namespace
