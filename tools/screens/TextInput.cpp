// The text inputs: search bars (plain, and with cancel and scope buttons),
// text fields (placeholder, editing with the caret, secure, with the clear
// button) and a text view of several lines.
#include <memory>
#include <string>

#include "Catalogue.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

const Color kPaper = Color::rgba8(0xf7, 0xf5, 0xfa);
const Color kHeading = Color::rgba8(0x6a, 0x00, 0x8a);
const Color kFieldBorder = Color::rgba8(0xc8, 0xc6, 0xd0);

// The label is 20 points high; callers move down 26, which leaves a gap of 6 before what follows.
void heading(Window& window, double y, const std::string& text) {
    auto label = std::make_shared<Label>(Rect{16, y, 300, 20});
    label->setText(text);
    label->setFont({"Helvetica-Bold", 13});
    label->setTextColor(kHeading);
    window.addSubview(label);
}

// Adds the field to the window before returning it, so the caller can focus it straight away.
std::shared_ptr<TextField> field(Window& window, Rect frame) {
    auto f = std::make_shared<TextField>(frame);
    f->setBorderStyle(TextBorderStyle::RoundedRect);
    f->setFont(Font::systemFontOfSize(16));
    window.addSubview(f);
    return f;
}

void buildTextInput(Window& window, UserInterfaceIdiom idiom) {
    window.setBackgroundColor(kPaper);
    const double width = window.bounds().size.width;
    // A phone's column keeps 16 points on each side, 288 of a 320-point width; a tablet's stays at
    // 420 instead of stretching.
    const double column = idiom == UserInterfaceIdiom::Pad ? 420 : width - 32;
    // Runs down the page as the top of the next item, starting at the application frame, and is
    // advanced by hand after each one.
    double y = Screen::mainScreen().applicationFrame().origin.y;

    auto plain = std::make_shared<SearchBar>(Rect{0, y, width, SearchBar::kBarHeight});
    plain->setPlaceholder("Search Inbox");
    window.addSubview(plain);
    y += SearchBar::kBarHeight + 8;

    auto scoped = std::make_shared<SearchBar>(Rect{0, y, width, 0});
    scoped->setText("lunch");
    scoped->setShowsCancelButton(true);
    scoped->setScopeButtonTitles({"All", "From", "Subject"});
    scoped->setShowsScopeBar(true);
    scoped->setSelectedScopeButtonIndex(1);
    // The bar starts with no height and is measured only once its cancel button and scope bar are
    // set. The next item's place is taken from the resulting frame.
    scoped->sizeToFit();
    window.addSubview(scoped);
    y += scoped->frame().size.height + 16;

    heading(window, y, "TEXT FIELDS");
    y += 26;
    auto empty = field(window, {16, y, column, 36});
    empty->setPlaceholder("Email address");
    y += 46;
    auto editing = field(window, {16, y, column, 36});
    editing->setText("ada@example.org");
    // The clear button depends on the field being edited, so it needs the focus given next. Only
    // one field can hold that, and no later one asks for it.
    editing->setClearButtonMode(TextFieldViewMode::WhileEditing);
    editing->becomeFirstResponder();
    // The range is a start and a length: "ada@" fills 0 to 3, and the 7 characters from 4 are
    // selected.
    editing->setSelectedRange({4, 7});  // "example", as a drag or a double click leaves it
    y += 46;
    auto secure = field(window, {16, y, column, 36});
    secure->setSecureTextEntry(true);
    secure->setText("correct horse");
    y += 56;

    heading(window, y, "TEXT VIEW");
    y += 26;
    auto text = std::make_shared<TextView>(Rect{16, y, column, 0});
    text->setFont(Font::systemFontOfSize(15));
    text->setText(
        "Shall we try the new place on Friday?\n\nIt opens at noon, and the terrace is lovely when "
        "the sun is out.");
    text->layer().setCornerRadius(6);
    text->layer().setBorderColor(kFieldBorder);
    text->layer().setBorderWidth(1);
    // The height comes from the content, so the font, text and column width must be set before it
    // is read. The starting height of 0 is only a placeholder.
    text->setFrame({16, y, column, text->contentSize().height});
    window.addSubview(text);
}

}  // namespace

PELLAM_SCREEN("text-input", buildTextInput);

}  // namespace pellam::screens
