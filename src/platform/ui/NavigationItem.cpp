/*
 * Stores what a controller shows in its bar and tells the bars registered in bars_ after each
 * change. Setters store first, then call changed(), even for an equal value; the animated flags go
 * unused.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationBar.h"

namespace pellam::ui {

void NavigationItem::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(ViewPtr view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setPrompt(std::optional<std::string> prompt) {
    prompt_ = std::move(prompt);
    changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItemPtr item) {
    backItem_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
    changed();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool) {
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool) {
    rights_.clear();
    if (item) rights_.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    // Nulls are dropped so that rights_ never holds one, as the single-item setter ensures too.
    std::erase(items, nullptr);
    rights_ = std::move(items);
    changed();
}

void NavigationItem::changed() {
    PELLAM_UI_CHECK_MAIN("a navigation item");
    std::erase_if(bars_, [](const auto& weak) { return weak.expired(); });
    // The loop walks a copy, since itemDidChange() may alter bars_ while it runs; lock() skips a
    // bar destroyed meanwhile and keeps the others alive for their call.
    const auto bars = bars_;
    for (const auto& weak : bars) {
        if (const auto bar = weak.lock()) static_cast<NavigationBar&>(*bar).itemDidChange();
    }
}

}  // namespace pellam::ui
