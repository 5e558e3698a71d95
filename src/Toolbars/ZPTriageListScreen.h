// What the triage buttons need of the message list screen, which sits above
// them: its overlays, title and toast, its phone toolbar, and its checked
// rows. The list registers itself when its view loads; the handler, the
// toolbar buttons and the triage helpers find it here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Toolbars/ZPTriageOperation.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace pellam {

class ZPTriageListScreen {
  public:
    virtual ~ZPTriageListScreen() = default;

    // The list on screen (null when there is none). Main thread.
    static std::shared_ptr<ZPTriageListScreen> shared();
    static void setShared(std::weak_ptr<ZPTriageListScreen> screen);

    virtual void showFullScreenActivityIndicator() = 0;
    virtual void hideFullScreenActivityIndicator() = 0;
    virtual void setTitleForNavigationBar() = 0;
    // The toast at the foot of the screen and its label.
    virtual const ui::ViewPtr& bottomStatusView() const = 0;
    virtual const std::shared_ptr<ui::Label>& bottomStatusLabel() const = 0;
    // The navigation controller whose view the toast goes into, above its
    // toolbar (the phone's triage toolbar).
    virtual ui::NavigationController* triageNavigationController() = 0;
    // Every button of the phone's triage toolbar fully shown again, and the
    // read and star buttons matched to the checked rows.
    virtual void restoreToolbar() = 0;
    virtual bool currentFolderIsStarredFolder() const = 0;
    // Whether rows are checked in the table shown.
    virtual bool hasMessagesToTriage() const = 0;
    // When the row selected for display is checked, the message leaves the
    // checked rows and that row is shown unchecked (the message screen lets
    // go of a message this way).
    virtual void removeMessageIfPresentInTriageList(const std::shared_ptr<ZPMessage>& message) = 0;

    // ---- what the tablet's card screens need of the list ----------------------
    virtual std::string currentFolderID() const = 0;
    // Messages join or leave the checked rows, as if their rows were tapped
    // (rows not shown included); the list's selection delegate is not told.
    virtual void addMessagesToSelectedListOfEditMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) = 0;
    virtual void removeMessagesFromSelectedListOfEditMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) = 0;
    // A row swiped open in the list, and closing it.
    virtual bool isMessageInSwipedState(const std::vector<std::shared_ptr<ZPMessage>>& messages) const = 0;
    virtual void restoreFromSwipedStateAnimated(bool animated) = 0;
    // The list's navigation (its rows and bars) takes touches or not.
    virtual void setNavigationInteractionEnabled(bool enabled) = 0;
    // Every checked row has gone: the list's triage selection delegate hears
    // it as from the list.
    virtual void didDeSelectAllCellsForTriaging() = 0;
};

}  // namespace pellam
