// A search over a list: the search bar heads a table of subjects; the
// search is under way, the navigation bar has made way, and the results
// table of the search mode lies over the dimmed list with the hits.
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

class SearchList final : public TableViewController, public SearchBarDelegate {
  public:
    SearchList() { setTitle(std::string("Inbox")); }

    std::shared_ptr<SearchBar> bar = std::make_shared<SearchBar>(Rect{0, 0, 320, SearchBar::kBarHeight});
    std::shared_ptr<SearchDisplayController> search;

    void viewDidLoad() override {
        TableViewController::viewDidLoad();
        bar->setPlaceholder("Search");
        tableView().setTableHeaderView(bar);
        tableView().setRowHeight(52);
    }
    int numberOfRowsInSection(TableView& table, int) override {
        return static_cast<int>(rowsOf(table).size());
    }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("subject");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "subject");
        const auto& row = rowsOf(table)[static_cast<std::size_t>(p.row)];
        cell->textLabel().setText(row.first);
        cell->detailTextLabel()->setText(row.second);
        return cell;
    }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override {
        hits_.clear();
        for (const auto& row : rows_)
            if (!text.empty() && row.first.find(text) != std::string::npos) hits_.push_back(row);
    }

  private:
    using Row = std::pair<std::string, std::string>;
    const std::vector<Row>& rowsOf(TableView& table) const {
        return search && search->isSearchResultsTableViewLoaded() &&
                       &search->searchResultsTableView() == &table
                   ? hits_
                   : rows_;
    }
    std::vector<Row> rows_{
        {"Quarterly figures", "Ada Lindqvist"},   {"Lunch on Friday?", "Bruno Okafor"},
        {"Re: the garden plans", "Carla Mendes"}, {"Tickets for Saturday", "Dev Raman"},
        {"Photos from the trip", "Elif Kaya"},    {"Re: Lunch on Friday?", "Ada Lindqvist"},
        {"The garden, part two", "Farid Haddad"}, {"Figures for March", "Bruno Okafor"},
        {"Friday's train times", "Carla Mendes"}, {"Re: Photos from the trip", "Dev Raman"}};
    std::vector<Row> hits_;
};

void buildSearch(Window& window, UserInterfaceIdiom) {
    auto list = std::make_shared<SearchList>();
    auto stack = std::make_shared<NavigationController>(list);
    window.setRootViewController(stack);
    window.makeKeyAndVisible();
    list->view();
    list->search = std::make_shared<SearchDisplayController>(list->bar, list.get());
    list->search->setSearchResultsDataSource(list.get());
    list->search->setSearchResultsDelegate(list.get());
    list->bar->setDelegate(list);
    // Text from code reaches no delegate: the list takes its hits itself,
    // then the search begins with them.
    list->bar->setText("Fri");
    list->searchBarTextDidChange(*list->bar, "Fri");
    list->search->setActive(true, false);
    // The tool holds the screen's objects for its run.
    static std::vector<std::shared_ptr<void>> keep;
    keep.push_back(list);
}

}  // namespace

PELLAM_SCREEN("search", buildSearch);

}  // namespace pellam::screens
