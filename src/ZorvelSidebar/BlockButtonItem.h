// Alerts whose buttons carry their own actions, so that the code that asks
// a question also holds the answer. An item is a button text and what
// choosing it does; the alert keeps its items, in button-index order, until
// it is answered, and then lets them go with everything their actions hold.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"

namespace pellam::sidebar {

class BlockButtonItem {
  public:
    using Action = std::function<void()>;

    // No label and no action.
    static BlockButtonItem item() { return BlockButtonItem(); }
    static BlockButtonItem itemWithLabel(std::string label) { return BlockButtonItem(std::move(label)); }

    BlockButtonItem() = default;
    explicit BlockButtonItem(std::string label, Action action = {})
        : label_(std::move(label)), action_(std::move(action)) {}

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    // May be empty: choosing the item then only closes the alert.
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }

  private:
    std::string label_;
    Action action_;
};

// An alert built from items: the cancel item (when given) is button 0, the
// others follow in the order given or added.
class BlockAlertView : public ui::AlertView {
  public:
    static std::shared_ptr<BlockAlertView> initWithTitle(std::string title, std::string message,
                                                         std::optional<BlockButtonItem> cancelButtonItem,
                                                         std::vector<BlockButtonItem> otherButtonItems);

    std::string className() const override { return "BlockAlertView"; }

    // Adds a button for the item after the others; answers its index.
    int addButtonItem(BlockButtonItem item);

    // The items still held, in button-index order; empty once answered.
    const std::vector<BlockButtonItem>& buttonItems() const { return items_; }

    // The answer: runs the chosen item's action, if it has one, and lets
    // every item go.
    void clickedButtonAtIndex(int buttonIndex);

  private:
    BlockAlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle);

    std::vector<BlockButtonItem> items_;
};

}  // namespace pellam::sidebar
