// The drawer's search mode. Focusing the search bar lifts the contents
// controller's view by 44 pt (the bar's row goes under the status bar's
// strip), dims it under a black cover that ends the search when tapped, and
// once text is typed shows the results table in the cover's place. The
// component searches nothing itself: the results table asks the facade's
// results data source and delegate, and every change of the text goes to
// the facade's search delegate. Main thread only.
#pragma once

#include <memory>

#include "ZorvelSidebar/ZSSearchBar.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar {

class ZorvelSidebar;
class ZSSearchDisplayController;

// How far the contents view is lifted while searching.
inline constexpr double kZSSearchLift = 44;
// The cover's alpha over the contents while no text is typed.
inline constexpr double kZSSearchCoverAlpha = 0.7;
// How long the search mode's looks take to come and go.
inline constexpr double kZSSearchAnimationDuration = 0.3;

// The contents view's frame without the lift: a frame lifted by this
// controller (at y = -44) is 44 pt taller than the view it lifts, any other
// frame is already the view's own (a layout put it there).
ui::Rect ZSUnliftedContentsFrame(const ui::Rect& current);
// The lifted frame for a contents view whose own frame is `base`.
ui::Rect ZSLiftedContentsFrame(const ui::Rect& base);

// Told when the search mode begins and ends; every call is optional.
class ZSSearchDisplayControllerDelegate {
  public:
    virtual ~ZSSearchDisplayControllerDelegate() = default;
    virtual void sidebarSearchDisplayControllerWillBeginSearch(ZSSearchDisplayController&) {}
    virtual void sidebarSearchDisplayControllerDidBeginSearch(ZSSearchDisplayController&) {}
    virtual void sidebarSearchDisplayControllerWillEndSearch(ZSSearchDisplayController&) {}
    virtual void sidebarSearchDisplayControllerDidEndSearch(ZSSearchDisplayController&) {}
};

// The results table: sections, rows and cells from the facade's results data
// source, a selected row to its results delegate. Without a data source the
// table is empty (one section, no rows).
class ZSSearchResultsViewController : public ui::TableViewController {
  public:
    explicit ZSSearchResultsViewController(ZorvelSidebar& sidebar,
                                           ui::TableViewStyle style = ui::TableViewStyle::Plain);
    std::string className() const override { return "ZSSearchResultsViewController"; }

    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  private:
    ZorvelSidebar& sidebar_;
};

class ZSSearchDisplayController : public std::enable_shared_from_this<ZSSearchDisplayController> {
  public:
    // Drives `searchBar` over `contentsController`'s view. The contents
    // controller is held weakly: it is the drawer, which keeps this
    // controller.
    static std::shared_ptr<ZSSearchDisplayController> make(std::shared_ptr<ZSSearchBar> searchBar,
                                                           const ui::ViewControllerPtr& contentsController,
                                                           ZorvelSidebar& sidebar);
    ~ZSSearchDisplayController();
    ZSSearchDisplayController(const ZSSearchDisplayController&) = delete;
    ZSSearchDisplayController& operator=(const ZSSearchDisplayController&) = delete;

    const std::shared_ptr<ZSSearchBar>& searchBar() const { return searchBar_; }
    ui::ViewControllerPtr searchContentsController() const { return contents_.lock(); }
    ZSSearchDisplayControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZSSearchDisplayControllerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ZSSearchResultsViewController>& searchResultsViewController() const {
        return results_;
    }
    ui::TableViewDataSource* searchResultsDataSource() const { return results_.get(); }
    ui::TableViewDelegate* searchResultsDelegate() const { return results_.get(); }
    const ui::ViewPtr& coverView() const { return cover_; }

    // On while the search mode shows; off once editing ends, however it
    // ends.
    bool isActive() const { return active_; }
    // Focuses the field (which begins the search mode, unless the host
    // refuses) or ends editing (which ends it). Both happen at once.
    void setActive(bool active, bool animated);

    // What the field's notices and the device's turns run.
    void handleTextFieldBegan();
    void handleTextFieldChanged();
    void handleTextFieldEnded();
    void deviceOrientationDidChange();
    // The Cancel button and a tap on the cover end the search.
    void cancelButtonPressed();
    void coverViewTapped();

  private:
    ZSSearchDisplayController(std::shared_ptr<ZSSearchBar> searchBar, const ui::ViewControllerPtr& contents,
                              ZorvelSidebar& sidebar);
    void attach();
    ui::View* contentsView() const;

    std::shared_ptr<ZSSearchBar> searchBar_;
    std::weak_ptr<ui::ViewController> contents_;
    ZorvelSidebar& sidebar_;
    ZSSearchDisplayControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ZSSearchResultsViewController> results_;
    ui::ViewPtr cover_;
    bool active_ = false;
    // Counts search modes begun, so an ending's late completion leaves the
    // cover and results of a search begun after it alone.
    unsigned generation_ = 0;
    NotificationCenter::Token changedToken_ = 0;
    NotificationCenter::Token beganToken_ = 0;
    NotificationCenter::Token endedToken_ = 0;
    NotificationCenter::Token orientationToken_ = 0;
};

}  // namespace pellam::sidebar
