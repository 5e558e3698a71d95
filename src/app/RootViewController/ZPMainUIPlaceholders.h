// Plain screens standing where the card screen, the compose screens,
// full-screen reading and the contacts list go until they are built. They keep what the coordinators
// hand them (the folder, the message, the selection) so that the
// coordinators' placing can be seen and checked; they list nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Toolbars/ZPToolbarActions.h"
#include "app/Placeholder/ZPPlaceholderViewController.h"
#include "platform/ui/View.h"

namespace pellam {
class ZPFolder;
class ZPMessage;
}  // namespace pellam

namespace pellam::app {

// The tablet's card screen: the messages checked in the list's edit mode,
// on a card per sender. Its confirmation can be held open, as a triage
// confirmation on screen would be.
class ZPCardSelectionsPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPCardSelectionsPlaceholderViewController();
    std::string className() const override { return "ZPCardSelectionsPlaceholderViewController"; }

    void didSelectCellWithMessage(const std::shared_ptr<ZPMessage>& message);
    void didSelectAllCellsWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages);
    void didDeSelectCellWithMessage(const std::shared_ptr<ZPMessage>& message);
    void didDeSelectCellsWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages);
    void didDeSelectAllCells() { cards_.clear(); }
    std::size_t countOfCards() const { return cards_.size(); }

    bool isConfirmationPending() const { return confirmationPending_; }
    // Runs the block at once with no confirmation pending, otherwise when
    // the confirmation finishes.
    void runWhenConfirmationIsFinished(std::function<void()> block);
    void setConfirmationPending(bool pending);

    void refreshToolbarState() { ++toolbarRefreshes_; }
    int toolbarRefreshes() const { return toolbarRefreshes_; }
    void updateMessageState(const std::shared_ptr<ZPMessage>& message) { updated_.push_back(message); }
    const std::vector<std::shared_ptr<ZPMessage>>& updatedMessages() const { return updated_; }

  private:
    // Cards by their sender (the message itself when it has none).
    std::map<const void*, std::vector<std::shared_ptr<ZPMessage>>> cards_;
    bool confirmationPending_ = false;
    std::vector<std::function<void()>> afterConfirmation_;
    int toolbarRefreshes_ = 0;
    std::vector<std::shared_ptr<ZPMessage>> updated_;
};

// The compose screens (new, reply, reply all, forward), with the message
// replied to or forwarded; its cancel button closes it.
class ZPComposePlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPComposePlaceholderViewController(ZPComposeKind kind, std::shared_ptr<ZPMessage> message);
    std::string className() const override { return "ZPComposePlaceholderViewController"; }
    ZPComposeKind kind() const { return kind_; }
    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    void cancel();

  protected:
    void viewDidLoad() override;

  private:
    ZPComposeKind kind_;
    std::shared_ptr<ZPMessage> message_;
};

// Full-screen reading of a message, presented from the message screen's
// toolbar; its close button takes it away.
class ZPFullscreenPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    explicit ZPFullscreenPlaceholderViewController(std::shared_ptr<ZPMessage> message);
    std::string className() const override { return "ZPFullscreenPlaceholderViewController"; }
    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    void close();

  protected:
    void viewDidLoad() override;

  private:
    std::shared_ptr<ZPMessage> message_;
};

class ZPContactsListPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPContactsListPlaceholderViewController();
    std::string className() const override { return "ZPContactsListPlaceholderViewController"; }
    bool selectFirstContact() const { return selectFirstContact_; }
    void setSelectFirstContact(bool select) { selectFirstContact_ = select; }

  private:
    bool selectFirstContact_ = false;
};

}  // namespace pellam::app
