/*
 * Keeps a search mode in step with its bar: the bar's events arrive in the methods at the end and
 * lead to setActive, showResults, hideResults or reloadResults. setActive changes flags and
 * subviews first, then leaves the fade and the closing delegate call to transition, which drops
 * completions that come too late. The overlays' frame is worked out anew when they are placed, as
 * the bar and the contents may have moved. What a search hides outside itself, the navigation bar
 * and a table's index, is recorded so that ending restores just that.
 */
#include "platform/ui/SearchDisplayController.h"

#include <algorithm>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace pellam::ui {

SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> searchBar,
                                                 ViewController* contentsController)
    : bar_(std::move(searchBar)), contents_(contentsController) {
    PELLAM_UI_CHECK_MAIN("a search display controller");
    // Raw back pointers: a second controller given the same bar or contents takes these over.
    bar_->displayController_ = this;
    if (contents_) contents_->searchDisplayController_ = this;
}

SearchDisplayController::~SearchDisplayController() {
    *alive_ = false;
    // Cleared only if still pointing here, so a controller that took over the bar or the contents
    // keeps its place.
    if (bar_->displayController_ == this) bar_->displayController_ = nullptr;
    if (contents_ && contents_->searchDisplayController_ == this)
        contents_->searchDisplayController_ = nullptr;
    if (dimming_) dimming_->removeFromSuperview();
    if (results_) {
        if (delegate_) delegate_->willUnloadSearchResultsTableView(*this, *results_);
        results_->removeFromSuperview();
        // The table is shared, so another holder may keep it longer; it must not go on calling a
        // data source or delegate through this search.
        results_->setDataSource(nullptr);
        results_->setDelegate(nullptr);
    }
}

void SearchDisplayController::setSearchResultsDataSource(TableViewDataSource* dataSource) {
    resultsDataSource_ = dataSource;
    if (results_) results_->setDataSource(dataSource);
}

void SearchDisplayController::setSearchResultsDelegate(TableViewDelegate* delegate) {
    resultsDelegate_ = delegate;
    if (results_) results_->setDelegate(delegate);
}

TableView& SearchDisplayController::searchResultsTableView() {
    if (!results_) {
        // The frame may be empty if the contents have no view yet; showResults sets it again.
        results_ = std::make_shared<TableView>(overlayFrame(), TableViewStyle::Plain);
        results_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // A search that finds nothing says so rather than showing a blank page.
        results_->setEmptyText(kNoResultsText);
        results_->setDataSource(resultsDataSource_);
        results_->setDelegate(resultsDelegate_);
        // results_ is already set, so a delegate that asks for the table during this call gets
        // this one instead of making another.
        if (delegate_) delegate_->didLoadSearchResultsTableView(*this, *results_);
    }
    return *results_;
}

// Where the overlays go: beside the contents' view when it has a
// superview, so that they do not scroll with a table's rows.
View* SearchDisplayController::overlayContainer() const {
    // Null means there is nowhere to put overlays; a search can still be active, without dimming
    // or results.
    if (!contents_ || !contents_->isViewLoaded()) return nullptr;
    View* view = contents_->view().get();
    return view->superview() ? view->superview() : view;
}

// The contents' area below the search bar, in the container.
Rect SearchDisplayController::overlayFrame() const {
    View* container = overlayContainer();
    if (!container) return {};
    // The bar may be a table's header that the table places when it lays
    // out, and hiding the navigation bar moves the contents.
    View* view = contents_->view().get();
    view->layoutIfNeeded();
    // Everything below is in the container's coordinates: its own bounds if the contents' view is
    // the container, the view's frame if it lies beside the overlays.
    Rect area = view == container ? container->bounds() : view->frame();
    if (bar_->superview() || bar_.get() == container) {
        const Rect barRect = bar_->convertRectToView(bar_->bounds(), container);
        // In an area from 0 to 460, a bar ending at 44 leaves 416 below it. A bar scrolled off to
        // end at -20 is clamped to 0 and leaves the whole 460.
        const double top = std::clamp(barRect.maxY(), area.minY(), area.maxY());
        // The height must be set before the origin, because maxY depends on both: moving the
        // origin to 44 first would give a maxY of 504 and a height 44 too large.
        area.size.height = area.maxY() - top;
        area.origin.y = top;
    }
    return area;
}

void SearchDisplayController::layoutOverlays() {
    const Rect frame = overlayFrame();
    if (dimming_) dimming_->setFrame(frame);
    if (results_ && showingResults_) results_->setFrame(frame);
}

void SearchDisplayController::transition(bool animated, const std::function<void()>& changes,
                                         std::function<void()> done) {
    const unsigned transition = transition_;
    auto alive = alive_;
    auto finish = [this, alive, transition, done = std::move(done)] {
        // The shared flag is tested first, since the controller's own members cannot be read once
        // it is gone. Then the number: if a begin ran as 1 and an end made it 2, the begin's
        // completion finds 1 != 2 and stops.
        if (!*alive || transition != transition_) return;
        // Hiding or showing the navigation bar may have moved the contents during the transition,
        // so the overlays are placed again before the delegate hears the end.
        layoutOverlays();
        done();
    };
    if (!animated) {
        changes();
        finish();
        return;
    }
    View::animateWithDuration(kTransitionDuration, changes, [finish](bool) { finish(); });
}

void SearchDisplayController::setActive(bool active, bool animated) {
    PELLAM_UI_CHECK_MAIN("a search display controller");
    // A repeated request leaves before the counter is bumped, so it does not cancel the completion
    // of the transition under way.
    if (active == active_) return;
    ++transition_;
    View* container = overlayContainer();
    NavigationController* navigation = contents_ ? contents_->navigationController() : nullptr;

    if (active) {
        if (delegate_) delegate_->searchDisplayControllerWillBeginSearch(*this);
        // Set before the bar is focused below: focusing comes back through barDidBeginEditing to
        // setActive(true, true), which must find the search already active.
        active_ = true;
        bar_->setShowsCancelButton(true, animated);
        // Recorded only if this search hid it, so ending does not bring up a navigation bar the
        // screen had hidden itself.
        if (navigation && !navigation->isNavigationBarHidden()) {
            hidNavigationBar_ = true;
            navigation->setNavigationBarHidden(true, animated);
        }
        if (auto* table = dynamic_cast<TableView*>(bar_->superview());
            table && !table->isSectionIndexHidden()) {
            table->setSectionIndexHidden(true);
            hidIndexOf_ = table->weak_from_this();
        }
        if (container) {
            // Made once and used again by later searches. While it fades out active_ is already
            // false, so a tap on it does nothing.
            if (!dimming_) {
                dimming_ = std::make_shared<View>();
                dimming_->setBackgroundColor(Color::black());
                dimming_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
                auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
                    if (g.state() == GestureState::Ended && active_) setActive(false, true);
                });
                dimming_->addGestureRecognizer(tap);
            }
            dimming_->setFrame(overlayFrame());
            dimming_->setAlpha(0);
            container->addSubview(dimming_);
        }
        if (!bar_->isFirstResponder()) bar_->becomeFirstResponder();
        // Text set from code raised no change event, so results for text already in the bar are
        // shown here.
        if (!bar_->text().empty()) showResults();
        // The search has begun once the contents are dimmed.
        auto dimming = dimming_;
        transition(
            animated,
            [dimming, container] {
                if (container) dimming->setAlpha(kDimmingAlpha);
            },
            [this] {
                if (delegate_) delegate_->searchDisplayControllerDidBeginSearch(*this);
            });
        return;
    }

    if (delegate_) delegate_->searchDisplayControllerWillEndSearch(*this);
    // Cleared before the bar is touched, so text or scope events arriving during the ending are
    // ignored.
    active_ = false;
    hideResults();
    if (!bar_->text().empty()) bar_->setText("");
    if (bar_->isFirstResponder()) bar_->resignFirstResponder();
    bar_->setShowsCancelButton(false, animated);
    if (navigation && hidNavigationBar_) navigation->setNavigationBarHidden(false, animated);
    hidNavigationBar_ = false;
    if (const auto table = std::dynamic_pointer_cast<TableView>(hidIndexOf_.lock()))
        table->setSectionIndexHidden(false);
    hidIndexOf_.reset();
    auto dimming = dimming_;
    transition(
        animated,
        [dimming] {
            if (dimming) dimming->setAlpha(0);
        },
        [this, dimming] {
            // Skipped if a new search began during the fade. That search uses the same dimming
            // view, and removing it here would take it from under the new search.
            if (dimming) dimming->removeFromSuperview();
            if (delegate_) delegate_->searchDisplayControllerDidEndSearch(*this);
        });
}

void SearchDisplayController::showResults() {
    View* container = overlayContainer();
    if (showingResults_ || !container) return;
    TableView& table = searchResultsTableView();
    if (delegate_) delegate_->willShowSearchResultsTableView(*this, table);
    showingResults_ = true;
    table.setFrame(overlayFrame());
    container->addSubview(results_);
    // The table is kept between searches, so its rows are loaded on each showing; otherwise it
    // could come up with those of the last one.
    table.reloadData();
    if (delegate_) delegate_->didShowSearchResultsTableView(*this, table);
}

void SearchDisplayController::hideResults() {
    // Also covers a table not yet made, since the flag is set only after showResults has got one.
    if (!showingResults_) return;
    if (delegate_) delegate_->willHideSearchResultsTableView(*this, *results_);
    showingResults_ = false;
    results_->removeFromSuperview();
    if (delegate_) delegate_->didHideSearchResultsTableView(*this, *results_);
}

void SearchDisplayController::reloadResults() {
    if (showingResults_) results_->reloadData();
}

void SearchDisplayController::barDidBeginEditing() {
    setActive(true, true);
}

void SearchDisplayController::barTextDidChange(const std::string& text) {
    if (!active_) return;
    if (text.empty()) {
        hideResults();
        return;
    }
    // Asked even when no table shows yet, so what the delegate prepares for this string is in
    // place when showResults loads the rows. Typing "a" shows the table, "ab" reloads it on a yes,
    // and clearing the text hides it.
    const bool reload = !delegate_ || delegate_->shouldReloadTableForSearchString(*this, text);
    if (!showingResults_) {
        // Showing loads the rows once; a "no" only spares a reload of a
        // table already showing.
        showResults();
        return;
    }
    if (reload) reloadResults();
}

void SearchDisplayController::barCancelButtonClicked() {
    setActive(false, true);
}

void SearchDisplayController::barScopeDidChange(int scope) {
    if (!active_) return;
    // A yes with no table showing has no effect, as reloadResults checks for that.
    if (!delegate_ || delegate_->shouldReloadTableForSearchScope(*this, scope)) reloadResults();
}

}  // namespace pellam::ui
