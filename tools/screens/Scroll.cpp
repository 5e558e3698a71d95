// Scroll views: a paging strip of three cards, turned to the second, above a
// long list of rows scrolled part way down, so the shot shows content that
// the offset moved and rows cut at the edges.
#include <memory>
#include <string>

#include "Catalogue.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

const Color kPaper = Color::rgba8(0xf7, 0xf5, 0xfa);
const Color kRule = Color::rgba8(0xdd, 0xdb, 0xe3);
const Color kCards[] = {Color::rgba8(0x6a, 0x00, 0x8a), Color::rgba8(0x00, 0x6a, 0x8a),
                        Color::rgba8(0x8a, 0x4a, 0x00)};
constexpr double kRowHeight = 56;
constexpr int kRows = 60;

std::shared_ptr<Label> label(Rect frame, const std::string& text, Font font, Color color) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

// Both scroll views take their width and vertical place from the application frame, and their
// heights add up to its height, so a change to stripHeight moves the list's top and shortens it by
// the same amount. The idiom matters only for that height.
void buildScroll(Window& window, UserInterfaceIdiom idiom) {
    window.setBackgroundColor(kPaper);
    const Rect app = Screen::mainScreen().applicationFrame();
    const double width = app.size.width;
    const double stripHeight = idiom == UserInterfaceIdiom::Pad ? 200 : 120;

    auto strip = std::make_shared<ScrollView>(Rect{0, app.origin.y, width, stripHeight});
    strip->setPagingEnabled(true);
    // Three pages, each exactly as wide as the strip; the card frames and the offset below count
    // in the same width.
    strip->setContentSize({width * 3, stripHeight});
    for (int i = 0; i < 3; ++i) {
        // Each card sits 12 points inside its page. At a width of 320 the second starts at 332 and
        // ends at 628, within its page of 320 to 640.
        auto card = std::make_shared<View>(Rect{width * i + 12, 12, width - 24, stripHeight - 24});
        // The loop's bound must not exceed the number of colours in kCards.
        card->setBackgroundColor(kCards[i]);
        card->layer().setCornerRadius(8);
        // The card's width less 16 points on either side: width - 24 - 32.
        card->addSubview(label({16, 16, width - 56, 24}, "Page " + std::to_string(i + 1),
                               Font{"Helvetica-Bold", 18}, Color::white()));
        strip->addSubview(card);
    }
    // One whole page along, so the strip rests on "Page 2" with no card cut.
    strip->setContentOffset({width, 0});
    window.addSubview(strip);

    const double top = app.origin.y + stripHeight;
    auto list = std::make_shared<ScrollView>(Rect{0, top, width, app.size.height - stripHeight});
    // 60 rows of 56 points give 3360. The offset set below, 7.5 rows or 420 points, falls inside
    // "Sender 8" (392 to 448), whose lower 28 points show at the top edge.
    list->setContentSize({width, kRowHeight * kRows});
    list->setBackgroundColor(Color::white());
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_shared<View>(Rect{0, kRowHeight * i, width, kRowHeight});
        row->addSubview(label({16, 8, width - 32, 20}, "Sender " + std::to_string(i + 1),
                              Font{"Helvetica-Bold", 15}, Color::black()));
        row->addSubview(label({16, 30, width - 32, 18}, "Subject of message " + std::to_string(i + 1),
                              Font::systemFontOfSize(13), Color::rgba8(0x55, 0x55, 0x5f)));
        // The rule takes the row's last point, 55 to 56, and runs from the text's left edge to the
        // row's right edge.
        auto rule = std::make_shared<View>(Rect{16, kRowHeight - 1, width - 16, 1});
        rule->setBackgroundColor(kRule);
        row->addSubview(rule);
        list->addSubview(row);
    }
    // Part way down, between rows, as a list is mid-scroll.
    list->setContentOffset({0, kRowHeight * 7.5});
    window.addSubview(list);
}

}  // namespace

PELLAM_SCREEN("scroll", buildScroll);

}  // namespace pellam::screens
