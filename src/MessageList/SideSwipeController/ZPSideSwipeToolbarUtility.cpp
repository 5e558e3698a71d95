/*
 * Makes the swipe panel's buttons once and arranges them in a new toolbar for each folder and
 * message. A tap goes straight to the matching method of the parent controller, which also places
 * the finished toolbar in the row. Since the same button objects are used in toolbar after
 * toolbar, whether they are enabled carries over from the last build, and each build has to set it
 * again for the buttons it governs.
 */
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"

namespace pellam {

namespace {

// The tap area is sized from the image: one 30 wide gives a button 40 wide on a tablet (30 / 2 +
// 25) and 35 on a phone (30 + 5). With no image the size counts as zero, which leaves a button
// with no height.
std::shared_ptr<ui::Button> buttonWithImage(const char* imageName, std::function<void()> action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    const ui::ImagePtr image = ui::Image::imageNamed(imageName);
    button->setImage(image, ui::ControlStateNormal);
    const ui::Size size = image ? image->size : ui::Size{};
    // A tablet's row is wider than the buttons need: they sit further apart.
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    const double width = pad ? size.width / 2 + 25.0 : size.width + 5.0;
    button->setFrame({{0, 0}, {width, size.height}});
    button->addTarget(nullptr, imageName, ui::ControlEventTouchUpInside,
                      [action = std::move(action)](ui::Control&) { action(); });
    button->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    return button;
}

// A background image is the bar's whole look: one of no pixels leaves it
// see-through, so the panel's pattern shows.
ui::ImagePtr clearImage() {
    // Built at the first call and then shared by each toolbar, so it must not be changed
    // afterwards.
    static const ui::ImagePtr image = [] {
        auto clear = std::make_shared<ui::Image>();
        clear->size = {1, 1};
        return clear;
    }();
    return image;
}

ui::BarButtonItemPtr itemFor(const std::shared_ptr<ui::Button>& button) {
    return ui::BarButtonItem::withCustomView(button);
}

}  // namespace

// The actions capture this object's address, so it must not be copied or moved while its buttons
// are in use; the controller holds it through a unique pointer. The parent is only called on a
// tap, so it may still be under construction here.
ZPSideSwipeToolbarUtility::ZPSideSwipeToolbarUtility(ZPSideSwipeController& parent) : parent_(parent) {
    spamButton_ = buttonWithImage("generic-icn-mark-as-spam", [this] { parent_.spamMessage(); });
    unspamButton_ = buttonWithImage("generic-icn-mark-as-unspam", [this] { parent_.unspamMessage(); });
    markReadButton_ = buttonWithImage("generic-icn-mark-as-read", [this] { parent_.markMessageUnread(); });
    markUnreadButton_ =
        buttonWithImage("generic-icn-mark-as-unread", [this] { parent_.markMessageUnread(); });
    moveToFolderButton_ = buttonWithImage("generic-icn-move-to-folder", [this] { parent_.moveToFolder(); });
    trashButton_ = buttonWithImage("generic-icn-delete", [this] { parent_.trashMessage(); });
    starButton_ = buttonWithImage("generic-icn-mark-as-star", [this] { parent_.starMessage(); });
    unstarButton_ = buttonWithImage("generic-icn-mark-as-unstar", [this] { parent_.starMessage(); });
}

ui::ToolbarPtr ZPSideSwipeToolbarUtility::sideSwipeButtonsForFolder(
    const std::string& folderID, const std::shared_ptr<ZPMessage>& message) {
    // No message, or a flag with no value, counts as not starred and not read, which brings up the
    // star and mark-read buttons.
    const bool flagged = message && message->flagged().value_or(false);
    const bool read = message && message->isRead().value_or(false);
    // Spam or unspam follows from the folder alone, not from the message.
    const bool spamFolder = folderID == kSpamFolderID;
    std::vector<ui::BarButtonItemPtr> items{
        ui::BarButtonItem::flexibleSpace(),
        itemFor(flagged ? unstarButton_ : starButton_),
        itemFor(read ? markUnreadButton_ : markReadButton_),
        itemFor(spamFolder ? unspamButton_ : spamButton_),
        itemFor(moveToFolderButton_),
        itemFor(trashButton_),
        ui::BarButtonItem::flexibleSpace(),
    };

    auto toolbar = std::make_shared<ui::Toolbar>();
    toolbar->setBarStyle(ui::BarStyle::Default);
    toolbar->setBackgroundImage(clearImage(), ui::ToolbarPosition::Any, ui::BarMetrics::Default);
    toolbar->sizeToFit();
    const ui::Size fitted = toolbar->frame().size;
    // A fitted height of 44, for example, becomes 38. That height lasts, while the controller
    // later replaces the width and the position to suit the row.
    toolbar->setFrame({{0, 18.0}, {fitted.width, fitted.height - 6.0}});
    toolbar->setItems(std::move(items), true);
    toolbar->setAutoresizingMask(ui::FlexibleWidth);

    // Trash, mark read and unstar stay as they are: an unsent message can
    // still be thrown away, and a mark the user can see can be taken off.
    bool enabled = true;
    if (folderID == kOutboxFolderID) {
        enabled = false;
    } else if (folderID == kDraftFolderID) {
        // These two are switched on explicitly because an earlier build for the Outbox may have
        // left them off. The early return keeps the loop below from enabling spam, unspam and move
        // again.
        starButton_->setEnabled(true);
        markUnreadButton_->setEnabled(true);
        spamButton_->setEnabled(false);
        unspamButton_->setEnabled(false);
        moveToFolderButton_->setEnabled(false);
        return toolbar;
    }
    // Reached for the Outbox, which turns these five off, and for ordinary folders, which must
    // turn them back on after an Outbox or Drafts build.
    for (const auto& button :
         {spamButton_, unspamButton_, markUnreadButton_, moveToFolderButton_, starButton_})
        button->setEnabled(enabled);
    return toolbar;
}

}  // namespace pellam
