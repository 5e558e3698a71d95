// Opens an attachment the user tapped: with the slide-show feature on and
// the attachment among its message's attachments, a pager over all of them
// opened at the tapped one; otherwise the single-attachment viewer. Both are
// presented through the message screen's shell (the sidebar's modal
// presentation). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pellam {
class ZPAttachment;
}

namespace pellam::messageview {

class ZPAttachmentOpener {
  public:
    // `mimeType` is the type to show it with, `url` the attachment store's
    // address of its content (none when it has no download address). A null
    // attachment opens nothing.
    static void openAttachment(const std::shared_ptr<ZPAttachment>& attachment, const std::string& mimeType,
                               const std::optional<std::string>& url);
};

}  // namespace pellam::messageview
