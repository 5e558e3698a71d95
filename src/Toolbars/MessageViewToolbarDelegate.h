// The message screens towards their bottom toolbar and the reply options
// sheet the toolbar opens.
#pragma once

#include <memory>

#include "platform/ui/BarButtonItem.h"

namespace pellam {

class ZPMessage;

// Whoever answers the choice made in the reply options sheet.
class MessageReplyToolbarDelegate {
  public:
    virtual ~MessageReplyToolbarDelegate() = default;
    virtual void reply() = 0;
    virtual void replyAll() = 0;
    virtual void forward() = 0;
};

// The message screen towards its toolbar. Each button hands on the item
// that was tapped, for what is shown from it (the move picker's popover).
class MessageViewToolbarDelegate : public MessageReplyToolbarDelegate {
  public:
    // The message on screen (null when none is).
    virtual std::shared_ptr<ZPMessage> currentMessage() = 0;
    virtual void fullScreen(ui::BarButtonItem* sender) = 0;
    virtual void compose(ui::BarButtonItem* sender) = 0;
    virtual void moveToFolder(ui::BarButtonItem* sender) = 0;
    virtual void trashMessage(ui::BarButtonItem* sender) = 0;
    virtual void spamMessage(ui::BarButtonItem* sender) = 0;
    virtual void unspamMessage(ui::BarButtonItem* sender) = 0;
};

}  // namespace pellam
