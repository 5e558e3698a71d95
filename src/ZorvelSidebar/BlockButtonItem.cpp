#include "ZorvelSidebar/BlockButtonItem.h"

#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

BlockAlertView::BlockAlertView(std::string title, std::string message,
                               std::optional<std::string> cancelButtonTitle)
    : ui::AlertView(std::move(title), std::move(message), {}, std::move(cancelButtonTitle)) {
    // The callback belongs to the alert, so `this` outlives it.
    setClickedCallback([this](ui::AlertView&, int buttonIndex) { clickedButtonAtIndex(buttonIndex); });
}

std::shared_ptr<BlockAlertView> BlockAlertView::initWithTitle(std::string title, std::string message,
                                                              std::optional<BlockButtonItem> cancelButtonItem,
                                                              std::vector<BlockButtonItem> otherButtonItems) {
    PELLAM_UI_CHECK_MAIN("alert");
    std::optional<std::string> cancelTitle;
    if (cancelButtonItem) cancelTitle = cancelButtonItem->label();
    std::shared_ptr<BlockAlertView> alert(
        new BlockAlertView(std::move(title), std::move(message), cancelTitle));
    // The platform numbers the cancel button 0 and the added ones after it:
    // with the cancel item in front, list position and button index agree.
    if (cancelButtonItem) alert->items_.push_back(std::move(*cancelButtonItem));
    for (BlockButtonItem& item : otherButtonItems) alert->addButtonItem(std::move(item));
    return alert;
}

int BlockAlertView::addButtonItem(BlockButtonItem item) {
    PELLAM_UI_CHECK_MAIN("alert button");
    const int index = addButtonWithTitle(item.label());
    items_.push_back(std::move(item));
    return index;
}

void BlockAlertView::clickedButtonAtIndex(int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("alert answer");
    // Taken out first: whatever the actions hold goes when this returns,
    // and an action that adds a button meets an empty list.
    std::vector<BlockButtonItem> items = std::move(items_);
    items_.clear();
    if (buttonIndex >= 0 && static_cast<std::size_t>(buttonIndex) < items.size()) {
        if (const BlockButtonItem::Action& action = items[static_cast<std::size_t>(buttonIndex)].action()) {
            action();
        }
    }
}

}  // namespace pellam::sidebar
