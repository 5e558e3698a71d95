// What a navigation bar shows for one controller: its title or title view,
// the left and right items, the back item the next controller's bar shows
// to come back here, and whether the back button is hidden. The bar
// showing the item hears of every change and lays itself out again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class NavigationBar;

class NavigationItem {
  public:
    explicit NavigationItem(std::optional<std::string> title = std::nullopt) : title_(std::move(title)) {}
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    // Shown in place of the title when set.
    const ViewPtr& titleView() const { return titleView_; }
    void setTitleView(ViewPtr view);
    const std::optional<std::string>& prompt() const { return prompt_; }
    void setPrompt(std::optional<std::string> prompt);

    // The item the bar's back button shows when this item is below the
    // top: null means a back button titled with this item's title.
    const BarButtonItemPtr& backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(BarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);

    // A left item takes the back button's place.
    const BarButtonItemPtr& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
    // The right items, from the bar's right end inwards; a fixed space
    // keeps its width clear there, a flexible one takes none.
    const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return rights_; }
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    // The rightmost item (null when there is none); setting it replaces
    // every right item.
    BarButtonItemPtr rightBarButtonItem() const { return rights_.empty() ? nullptr : rights_.front(); }
    void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);

  private:
    friend class NavigationBar;
    void changed();
    std::optional<std::string> title_;
    ViewPtr titleView_;
    std::optional<std::string> prompt_;
    BarButtonItemPtr backItem_;
    bool hidesBackButton_ = false;
    BarButtonItemPtr left_;
    std::vector<BarButtonItemPtr> rights_;
    // The bars showing the item (a bar drops itself when it lets go).
    std::vector<std::weak_ptr<View>> bars_;
};

using NavigationItemPtr = std::shared_ptr<NavigationItem>;

}  // namespace pellam::ui
