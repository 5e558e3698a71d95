// Tables: a long plain list of message rows (thousands of them, scrolled
// part way, one row selected, section headers by day) and a grouped
// settings page with titled sections, footers and every accessory.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

// Colours the dot and also the time of each row, read or unread.
const Color kUnread = Color::rgba8(0x2a, 0x6f, 0xdb);
const Color kGrey = Color::rgba8(0x6b, 0x6b, 0x75);

// The data sources live as long as the tool: the tables only point at them.
std::vector<std::shared_ptr<void>>& keepAlive() {
    // A shared_ptr<void> still destroys its object as the type it was made with, so sources of
    // different classes can share the list. Entries are only added, one for each table built.
    static std::vector<std::shared_ptr<void>> all;
    return all;
}

// A message row: sender, time, subject and a line of the body, with a dot
// for unread mail.
class MessageCell : public TableViewCell {
  public:
    // The last text line ends at 66, which leaves 10 points below it. The delegate's row height
    // and the scroll offset of the long table both use this value, so a change to the layout
    // belongs here too.
    static constexpr double kHeight = 76;

    // Makes the subviews once for the life of the cell and gives the labels no frames. show()
    // fills them for a row and layoutSubviews() places them, so a reused cell needs only another
    // show().
    explicit MessageCell(const std::string& identifier)
        : TableViewCell(TableViewCellStyle::Default, identifier) {
        sender_ = add(Font{"Helvetica-Bold", 16}, Color::black());
        time_ = add(Font::systemFontOfSize(13), kUnread);
        time_->setTextAlignment(TextAlignment::Right);
        subject_ = add(Font::systemFontOfSize(14), Color::black());
        snippet_ = add(Font::systemFontOfSize(13), kGrey);
        dot_ = std::make_shared<View>(Rect{0, 0, 10, 10});
        dot_->setBackgroundColor(kUnread);
        dot_->layer().setCornerRadius(5);
        contentView().addSubview(dot_);
    }
    // Derives the whole row from its index, which must not be negative, so the pictures come out
    // the same on each run. It sets everything that differs between rows, the dot's hidden state
    // included; whatever it left out would linger from the cell's previous row. Senders repeat
    // every 6 rows and subjects every 5, so a pair comes round again after 30, told apart by its
    // number.
    void show(int index) {
        static const std::array<const char*, 6> senders{"Ada Lindqvist", "Bruno Okafor", "Carla Mendes",
                                                        "Dev Raman",     "Elif Kaya",    "Farid Haddad"};
        static const std::array<const char*, 5> subjects{"Quarterly figures", "Lunch on Friday?",
                                                         "Re: the garden plans", "Tickets for Saturday",
                                                         "Photos from the trip"};
        sender_->setText(senders[static_cast<std::size_t>(index) % senders.size()]);
        subject_->setText(std::string(subjects[static_cast<std::size_t>(index) % subjects.size()]) + " #" +
                          std::to_string(index + 1));
        snippet_->setText("A line of the message so the row reads like mail, number " +
                          std::to_string(index + 1));
        // Counts back from 23:59 by 7 minutes a row and wraps after a day, staying within 0 to
        // 1439. Index 437 gives 3059 % 1440 = 179, then 1439 - 179 = 1260, shown as 21:00. Only
        // the minutes are padded to two digits.
        const int minutes = 24 * 60 - 1 - (index * 7) % (24 * 60);
        time_->setText(std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
                       std::to_string(minutes % 60));
        // Every third row counts as unread, beginning with index 0.
        dot_->setHidden(index % 3 != 0);
    }
    void layoutSubviews() override {
        // The base class goes first, since the width read next is that of the content view it
        // arranges.
        TableViewCell::layoutSubviews();
        const double w = contentView().bounds().size.width;
        dot_->setCenter({12, 19});
        // The sender stops where the time's column starts: at a width of 320 it runs from 24 to
        // 250 and the time from 250 to 310. The subject and snippet have no neighbour and run on
        // to 310.
        sender_->setFrame({24, 8, w - 24 - 70, 20});
        time_->setFrame({w - 70, 8, 60, 20});
        subject_->setFrame({24, 29, w - 34, 18});
        snippet_->setFrame({24, 48, w - 34, 18});
    }

  private:
    std::shared_ptr<Label> add(Font font, Color color) {
        auto l = std::make_shared<Label>();
        l->setFont(std::move(font));
        l->setTextColor(color);
        // White text and a clear background keep the labels readable over the highlight of a
        // selected row.
        l->setHighlightedTextColor(Color::white());
        l->setBackgroundColor(Color::clear());
        contentView().addSubview(l);
        return l;
    }
    std::shared_ptr<Label> sender_, time_, subject_, snippet_;
    ViewPtr dot_;
};

// Days of 400 messages each.
class LongList : public TableViewDataSource, public TableViewDelegate {
  public:
    static constexpr int kDays = 12;
    static constexpr int kPerDay = 400;
    int numberOfSectionsInTableView(TableView&) override { return kDays; }
    int numberOfRowsInSection(TableView&, int) override { return kPerDay; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        // The unchecked cast holds because only MessageCell objects are made under the "message"
        // identifier. Another cell class in this table needs an identifier of its own.
        auto cell = std::static_pointer_cast<MessageCell>(table.dequeueReusableCellWithIdentifier("message"));
        if (!cell) cell = std::make_shared<MessageCell>("message");
        // Numbers the rows straight through the sections: section 1, row 37 is index 437, whose
        // subject ends in #438.
        cell->show(p.section * kPerDay + p.row);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override {
        return section == 0 ? "Today" : section == 1 ? "Yesterday" : std::to_string(section) + " days ago";
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) override {
        return MessageCell::kHeight;
    }
};

void buildLongTable(Window& window, UserInterfaceIdiom) {
    const Rect app = Screen::mainScreen().applicationFrame();
    auto source = std::make_shared<LongList>();
    // The table gets raw pointers below, so without this entry the source would be destroyed when
    // the function returns.
    keepAlive().push_back(source);
    auto table = std::make_shared<TableView>(app, TableViewStyle::Plain);
    table->setDataSource(source.get());
    table->setDelegate(source.get());
    window.addSubview(table);
    // Part way into the second day, with a row cut at each edge and the
    // second day's header floating at the top.
    const Rect row = table->rectForRowAtIndexPath({1, 37});
    // Leaves 22 points for the floating header and a third of a row, about 25, above row 37. That
    // row starts about 47 points down, with the end of row 36 showing between it and the header.
    table->setContentOffset({0, row.origin.y - 22 - MessageCell::kHeight / 3});
    // Selecting without a scroll position keeps the offset just set.
    table->selectRowAtIndexPath(IndexPath{1, 39}, false, TableViewScrollPosition::None);
}

// A settings page: rows with values, switches, checkmarks and buttons.
class Settings : public TableViewDataSource, public TableViewDelegate {
  public:
    struct Row {
        std::string title;
        std::string value;
        TableViewCellAccessoryType accessory;
        // When true, the row carries a switch as its accessory view and cannot be highlighted.
        bool toggle;
    };
    struct Section {
        std::optional<std::string> header;
        std::optional<std::string> footer;
        std::vector<Row> rows;
    };
    // Positions matter here: the footer height is given for section 1, the preselected row is
    // section 0, row 2, and a switch is on only in row 0 of its section.
    std::vector<Section> sections{
        {"Account",
         std::nullopt,
         {{"Name", "Ada Lindqvist", TableViewCellAccessoryType::DisclosureIndicator, false},
          {"Address", "ada@example.org", TableViewCellAccessoryType::None, false},
          {"Signature", "Sent from my phone", TableViewCellAccessoryType::DisclosureIndicator, false}}},
        {"Notifications",
         "New mail is checked every 15 minutes while the app is open.",
         {{"Sound", "", TableViewCellAccessoryType::None, true},
          {"Badge count", "", TableViewCellAccessoryType::None, true}}},
        {"Swipe to the left",
         std::nullopt,
         {{"Archive", "", TableViewCellAccessoryType::Checkmark, false},
          {"Delete", "", TableViewCellAccessoryType::None, false},
          {"Mark as read", "", TableViewCellAccessoryType::None, false}}},
        {std::nullopt,
         "Version 1.0",
         {{"Help and feedback", "", TableViewCellAccessoryType::DetailDisclosureButton, false}}},
    };

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override {
        return static_cast<int>(sections[static_cast<std::size_t>(s)].rows.size());
    }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        // All rows share one identifier, so a cell may come back from any kind of row. Each
        // property is therefore set in both branches below; otherwise a switch could stay behind
        // on a plain row.
        auto cell = table.dequeueReusableCellWithIdentifier("setting");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "setting");
        const Row& row = sections[static_cast<std::size_t>(p.section)].rows[static_cast<std::size_t>(p.row)];
        cell->textLabel().setText(row.title);
        // The detail label is used without a check, relying on the Value1 style each of these
        // cells is made with.
        cell->detailTextLabel()->setText(row.value);
        cell->setAccessoryType(row.accessory);
        if (row.toggle) {
            auto toggle = std::make_shared<Switch>();
            // Sound is shown on and Badge count off, so the picture has both states.
            toggle->setOn(p.row == 0);
            cell->setAccessoryView(toggle);
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        } else {
            cell->setAccessoryView(nullptr);
            cell->setSelectionStyle(TableViewCellSelectionStyle::Blue);
        }
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        return sections[static_cast<std::size_t>(s)].header;
    }
    std::optional<std::string> titleForFooterInSection(TableView&, int s) override {
        return sections[static_cast<std::size_t>(s)].footer;
    }
    std::optional<double> heightForFooterInSection(TableView&, int s) override {
        // The notifications footer runs to two lines on a phone.
        return sections[static_cast<std::size_t>(s)].footer && s == 1 ? std::optional<double>(52)
                                                                      : std::nullopt;
    }
};

void buildGroupedTable(Window& window, UserInterfaceIdiom) {
    const Rect app = Screen::mainScreen().applicationFrame();
    auto source = std::make_shared<Settings>();
    keepAlive().push_back(source);
    auto table = std::make_shared<TableView>(app, TableViewStyle::Grouped);
    table->setDataSource(source.get());
    table->setDelegate(source.get());
    window.addSubview(table);
    // Signature, the last row of the first section, is shown selected.
    table->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
}

}  // namespace

PELLAM_SCREEN("table-long", buildLongTable);
PELLAM_SCREEN("table-grouped", buildGroupedTable);

}  // namespace pellam::screens
