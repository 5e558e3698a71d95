/*
 * Runs the search mode from the text field's own notices: the start of editing lifts and covers
 * the contents view, each text change swaps the cover and the results table, and the end of
 * editing undoes both. Cancel, a tap on the cover and setActive() only move the focus; the notice
 * handlers then do the visible work, so each way of ending takes the same path. The active flag
 * and the count of searches begun tie the handlers together. The results table keeps no rows and
 * forwards its questions to the facade's data source and delegate.
 */
#include "ZorvelSidebar/ZSSearchDisplayController.h"

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace pellam::sidebar {

// The lift is recognised by its exact y of -44, so no separate flag is kept. A frame at y = -44
// and 504 high comes back as y = 0 and 460 high; a frame at y = 0 is returned untouched, which
// makes a second call harmless.
ui::Rect ZSUnliftedContentsFrame(const ui::Rect& current) {
    if (current.origin.y != -kZSSearchLift) return current;
    ui::Rect base = current;
    base.origin.y = 0;
    base.size.height = current.size.height - kZSSearchLift;
    return base;
}

// Height grows by what y loses, so the bottom edge of a view at y = 0 stays put: 460 high ends at
// 460, and lifted it is 504 high from -44, ending at 460 again. The base must not be lifted
// already, so callers pass it through ZSUnliftedContentsFrame() first.
ui::Rect ZSLiftedContentsFrame(const ui::Rect& base) {
    ui::Rect lifted = base;
    lifted.origin.y = -kZSSearchLift;
    lifted.size.height = base.size.height + kZSSearchLift;
    return lifted;
}

// ---- the results table ---------------------------------------------------------------------------

ZSSearchResultsViewController::ZSSearchResultsViewController(ZorvelSidebar& sidebar, ui::TableViewStyle style)
    : ui::TableViewController(style), sidebar_(sidebar) {}

// The source is fetched anew at each question, so a host may replace it between two reloads.
int ZSSearchResultsViewController::numberOfSectionsInTableView(ui::TableView& table) {
    ui::TableViewDataSource* source = sidebar_.searchResultsDataSource();
    return source ? source->numberOfSectionsInTableView(table) : 1;
}

int ZSSearchResultsViewController::numberOfRowsInSection(ui::TableView& table, int section) {
    ui::TableViewDataSource* source = sidebar_.searchResultsDataSource();
    return source ? source->numberOfRowsInSection(table, section) : 0;
}

// Null is only a formality: without a source the row count is 0, so the table has no row to ask a
// cell for.
ui::TableViewCellPtr ZSSearchResultsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                          ui::IndexPath indexPath) {
    ui::TableViewDataSource* source = sidebar_.searchResultsDataSource();
    return source ? source->cellForRowAtIndexPath(table, indexPath) : nullptr;
}

void ZSSearchResultsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (ui::TableViewDelegate* delegate = sidebar_.searchResultsDelegate())
        delegate->didSelectRowAtIndexPath(table, indexPath);
}

// ---- the search mode ------------------------------------------------------------------------------

ZSSearchDisplayController::ZSSearchDisplayController(std::shared_ptr<ZSSearchBar> searchBar,
                                                     const ui::ViewControllerPtr& contents,
                                                     ZorvelSidebar& sidebar)
    : searchBar_(std::move(searchBar)), contents_(contents), sidebar_(sidebar) {}

// Building takes two steps because attach() needs weak_from_this(), which works only once a
// shared_ptr owns the object; inside the constructor it would yield an empty pointer and each
// callback would do nothing.
std::shared_ptr<ZSSearchDisplayController> ZSSearchDisplayController::make(
    std::shared_ptr<ZSSearchBar> searchBar, const ui::ViewControllerPtr& contentsController,
    ZorvelSidebar& sidebar) {
    PELLAM_UI_CHECK_MAIN("the drawer's search");
    std::shared_ptr<ZSSearchDisplayController> controller(
        new ZSSearchDisplayController(std::move(searchBar), contentsController, sidebar));
    controller->attach();
    return controller;
}

// The callbacks hold the controller weakly, so neither the button nor the notification centre
// keeps it alive, and one that fires after its end does nothing. The cover and the results table
// are made after the observers are registered, yet the handlers dereference both, so nothing in
// between may start editing.
void ZSSearchDisplayController::attach() {
    std::weak_ptr<ZSSearchDisplayController> weak = weak_from_this();
    searchBar_->cancelButton().addTarget(this, "cancelButtonPressed:", ui::ControlEventTouchUpInside,
                                         [weak](ui::Control&) {
                                             if (auto self = weak.lock()) self->cancelButtonPressed();
                                         });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The field's address narrows the three text notices to this bar's field.
    const void* field = &searchBar_->searchField();
    auto run = [weak](void (ZSSearchDisplayController::*handler)()) {
        return [weak, handler](const Notification&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        };
    };
    changedToken_ = center.addObserver(ui::kTextFieldTextDidChangeNotification, field,
                                       run(&ZSSearchDisplayController::handleTextFieldChanged));
    beganToken_ = center.addObserver(ui::kTextFieldTextDidBeginEditingNotification, field,
                                     run(&ZSSearchDisplayController::handleTextFieldBegan));
    endedToken_ = center.addObserver(ui::kTextFieldTextDidEndEditingNotification, field,
                                     run(&ZSSearchDisplayController::handleTextFieldEnded));
    orientationToken_ = center.addObserver(ui::kDeviceOrientationDidChangeNotification, nullptr,
                                           run(&ZSSearchDisplayController::deviceOrientationDidChange));

    ui::View* contents = contentsView();
    // Only x, width and height last from here; y is worked out again each time a search begins.
    cover_ = std::make_shared<ui::View>(contents ? contents->frame() : ui::Rect{});
    cover_->setBackgroundColor(ui::Color::black());
    cover_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->coverViewTapped();
    }));
    results_ = std::make_shared<ZSSearchResultsViewController>(sidebar_, ui::TableViewStyle::Plain);
}

ZSSearchDisplayController::~ZSSearchDisplayController() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // A token of 0 means that no observer was registered under it.
    for (NotificationCenter::Token token : {changedToken_, beganToken_, endedToken_, orientationToken_})
        if (token != 0) center.removeObserver(token);
}

// The result is a borrowed pointer, null once the drawer is gone. Fetch it anew in each handler
// rather than keeping it.
ui::View* ZSSearchDisplayController::contentsView() const {
    ui::ViewControllerPtr contents = contents_.lock();
    return contents ? contents->view().get() : nullptr;
}

// The second argument is ignored: the handlers animate in either case.
void ZSSearchDisplayController::setActive(bool active, bool) {
    PELLAM_UI_CHECK_MAIN("the drawer's search");
    ui::TextField& field = searchBar_->searchField();
    if (active) {
        field.becomeFirstResponder();
        // A host that refuses the editing refuses the search mode too.
        active_ = field.isEditing();
    } else {
        // Cleared before the focus goes, so on this path the delegate's will-end call already
        // finds isActive() false.
        active_ = false;
        field.resignFirstResponder();
    }
}

void ZSSearchDisplayController::cancelButtonPressed() {
    setActive(false, true);
}

void ZSSearchDisplayController::coverViewTapped() {
    setActive(false, true);
}

void ZSSearchDisplayController::handleTextFieldBegan() {
    PELLAM_UI_CHECK_MAIN("the drawer's search");
    ui::View* contents = contentsView();
    if (!contents) return;
    if (delegate_) delegate_->sidebarSearchDisplayControllerWillBeginSearch(*this);
    active_ = true;
    // Makes the completion of an earlier ending stale: one that noted 1 finds 2 and leaves the
    // views alone.
    ++generation_;

    // The cover starts just below the bar, in the window's root view's
    // coordinates as the drawer lies in it.
    const ui::Window* window = ui::Application::sharedApplication().keyWindow();
    const ui::View* root =
        window && window->rootViewController() ? window->rootViewController()->view().get() : contents;
    // With the bar at y = 20 in the root view and 44 high, the cover starts at y = 64.
    const ui::Rect bar = searchBar_->convertRectToView(searchBar_->bounds(), root);
    ui::Rect coverFrame = cover_->frame();
    coverFrame.origin.y = bar.origin.y + bar.size.height;
    cover_->setFrame(coverFrame);

    cover_->setAlpha(0);
    const ui::ViewPtr& resultsView = results_->view();
    // The last ending faded the table to 0, so it must be made opaque again before typing shows
    // it.
    resultsView->setAlpha(1);
    resultsView->setFrame(coverFrame);
    contents->addSubview(cover_);

    ui::View::animateWithDuration(kZSSearchAnimationDuration, [this, contents] {
        searchBar_->setTextFieldEditing(true);
        cover_->setAlpha(kZSSearchCoverAlpha);
        // Taking the lift off first keeps it from adding up: a view still at -44 and 504 high goes
        // to 460 and back to 504, not to 548.
        contents->setFrame(ZSLiftedContentsFrame(ZSUnliftedContentsFrame(contents->frame())));
    });
    if (delegate_) delegate_->sidebarSearchDisplayControllerDidBeginSearch(*this);
}

void ZSSearchDisplayController::handleTextFieldChanged() {
    PELLAM_UI_CHECK_MAIN("the drawer's search");
    ui::View* contents = contentsView();
    const std::string text = searchBar_->searchField().text();
    if (contents) {
        const ui::ViewPtr& resultsView = results_->view();
        // The superview checks make the swap happen only when the text turns from empty to filled
        // or back; further typing leaves the views in place.
        if (!text.empty()) {
            if (cover_->superview() == contents) cover_->removeFromSuperview();
            if (resultsView->superview() != contents) contents->addSubview(resultsView);
        } else {
            if (cover_->superview() != contents) contents->addSubview(cover_);
            if (resultsView->superview() == contents) resultsView->removeFromSuperview();
        }
    }
    // The host hears of the text before the table reloads, so it can update its results first and
    // the reload shows them.
    if (ZorvelSidebarSearchDelegate* host = sidebar_.searchDelegate())
        host->searchBarTextDidChange(sidebar_, text);
    results_->tableView().reloadData();
}

void ZSSearchDisplayController::handleTextFieldEnded() {
    PELLAM_UI_CHECK_MAIN("the drawer's search");
    if (delegate_) delegate_->sidebarSearchDisplayControllerWillEndSearch(*this);
    // However editing ended (Cancel, the cover, the keyboard, another
    // responder), the search mode is over.
    active_ = false;
    searchBar_->searchField().setText("");
    ui::View* contents = contentsView();
    const ui::ViewPtr& resultsView = results_->view();
    std::weak_ptr<ZSSearchDisplayController> weak = weak_from_this();
    const unsigned generation = generation_;
    ui::View::animateWithDuration(
        kZSSearchAnimationDuration,
        [this, contents, &resultsView] {
            searchBar_->setTextFieldEditing(false);
            cover_->setAlpha(0);
            resultsView->setAlpha(0);
            // A layout may have put the view back in the meantime; the frame is then no longer at
            // -44 and stays as it is.
            if (contents) contents->setFrame(ZSUnliftedContentsFrame(contents->frame()));
        },
        [weak, generation](bool) {
            // Runs after the handler has returned, so it locks the controller and looks the view
            // up again instead of using the pointers captured for the animation.
            auto self = weak.lock();
            // A search begun since keeps its cover and results.
            if (!self || self->generation_ != generation) return;
            ui::View* view = self->contentsView();
            if (!view) return;
            if (self->cover_->superview() == view) self->cover_->removeFromSuperview();
            const ui::ViewPtr& results = self->results_->view();
            if (results->superview() == view) results->removeFromSuperview();
        });
    // Sent without waiting for the completion, so the cover may still be fading at this point.
    if (delegate_) delegate_->sidebarSearchDisplayControllerDidEndSearch(*this);
}

void ZSSearchDisplayController::deviceOrientationDidChange() {
    PELLAM_UI_CHECK_MAIN("the drawer's search");
    // Outside a search there is no lift to restore, and lifting here would shift the resting
    // drawer.
    if (!active_) return;
    ui::View* contents = contentsView();
    // Every notice finds the lift already there (a face-up turn lays
    // nothing out), so the lift is applied to the view's own frame, never
    // on top of itself.
    if (contents) contents->setFrame(ZSLiftedContentsFrame(ZSUnliftedContentsFrame(contents->frame())));
}

}  // namespace pellam::sidebar
