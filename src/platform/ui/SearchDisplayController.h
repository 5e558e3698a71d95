// A search mode over a screen: focusing its search bar dims the screen's
// contents, hides the navigation bar and shows the bar's cancel button;
// once there is text, a results table of its own (data source and delegate
// given by the screen) lies over the contents; cancel, a tap on the dimmed
// contents or setActive(false) ends it. The screen stays the bar's
// delegate: the controller hears the bar beside it, after the delegate, so
// that what the delegate changes on a keystroke is what the reload shows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace pellam::ui {

class SearchDisplayController;
class ViewController;

class SearchDisplayDelegate {
  public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerWillEndSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerDidEndSearch(SearchDisplayController&) {}
    virtual void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willUnloadSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void didShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void didHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
    // Whether the results table reloads for the new text or scope.
    virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) {
        return true;
    }
    virtual bool shouldReloadTableForSearchScope(SearchDisplayController&, int) { return true; }
};

class SearchDisplayController {
  public:
    // How long beginning and ending the search take when animated.
    static constexpr double kTransitionDuration = 0.25;
    // The black over the contents while no results show.
    static constexpr double kDimmingAlpha = 0.8;
    // What the results table says while it has no row.
    static constexpr const char* kNoResultsText = "No Results";

    // The contents controller is not kept: it keeps this controller.
    SearchDisplayController(std::shared_ptr<SearchBar> searchBar, ViewController* contentsController);
    ~SearchDisplayController();
    SearchDisplayController(const SearchDisplayController&) = delete;
    SearchDisplayController& operator=(const SearchDisplayController&) = delete;

    SearchBar& searchBar() const { return *bar_; }
    ViewController* searchContentsController() const { return contents_; }

    void setDelegate(SearchDisplayDelegate* delegate) { delegate_ = delegate; }
    SearchDisplayDelegate* delegate() const { return delegate_; }
    // Given to the results table when it is made, and at once when it is.
    void setSearchResultsDataSource(TableViewDataSource* dataSource);
    TableViewDataSource* searchResultsDataSource() const { return resultsDataSource_; }
    void setSearchResultsDelegate(TableViewDelegate* delegate);
    TableViewDelegate* searchResultsDelegate() const { return resultsDelegate_; }

    // Made on first use (the delegate hears it loaded).
    TableView& searchResultsTableView();
    bool isSearchResultsTableViewLoaded() const { return results_ != nullptr; }
    // Whether the results table lies over the contents now.
    bool isShowingSearchResults() const { return showingResults_; }

    bool isActive() const { return active_; }
    // Beginning focuses the bar; ending clears its text and lets the
    // keyboard go.
    void setActive(bool active, bool animated);

    // The dimming view while active (for tests and the renderer's dump).
    View* dimmingView() const { return dimming_.get(); }

  private:
    friend class SearchBar;
    void barDidBeginEditing();
    void barTextDidChange(const std::string& text);
    void barCancelButtonClicked();
    void barScopeDidChange(int scope);

    View* overlayContainer() const;
    Rect overlayFrame() const;
    void layoutOverlays();
    void showResults();
    void hideResults();
    void reloadResults();
    // Runs the changes (animated or not); `done` when they end, unless the
    // opposite transition began meanwhile.
    void transition(bool animated, const std::function<void()>& changes, std::function<void()> done);

    std::shared_ptr<SearchBar> bar_;
    ViewController* contents_;
    SearchDisplayDelegate* delegate_ = nullptr;
    TableViewDataSource* resultsDataSource_ = nullptr;
    TableViewDelegate* resultsDelegate_ = nullptr;
    std::shared_ptr<TableView> results_;
    std::shared_ptr<View> dimming_;
    bool active_ = false;
    bool showingResults_ = false;
    bool hidNavigationBar_ = false;
    // The table the bar heads, whose index this search hid: the results
    // lie over its rows with an index of their own, and its letters would
    // still show beside the bar.
    std::weak_ptr<View> hidIndexOf_;
    // Bumped by every begin and end, so a transition's late completion
    // after the opposite one began says nothing.
    unsigned transition_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::ui
