// The compose screen's attachment strip: a row of thumbnails under the body,
// scrolled sideways, ordered by the time in each local transient id. A new
// picture shows as a grey box with a spinner while its data is prepared,
// then as its picture; a picture of a reopened draft or forward as the image
// tile with its thumbnail from the attachment cache (or the fallback
// picture); any other file as the file tile. Every thumbnail but the spinner
// box carries a remove button that knows its id. Marks at either edge show
// that there is more to scroll that way.
//
// Main thread only; held by std::shared_ptr, as every view.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/Attachments/ZPAttachmentView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace pellam {
class ZPAttachment;
}

namespace pellam::messagecompose {

// The strip's thumbnails stand this far below its top.
inline constexpr double kComposeAttachmentViewTop = 5;
// How long the strip takes to close the gap a removed thumbnail leaves.
inline constexpr double kComposeAttachmentRemovalDuration = 0.5;
inline constexpr double kComposeAttachmentRemoveButtonSide = 20;
inline constexpr const char* kComposeRemoveAttachmentImageName = "icn-compose-remove-attachments";
inline constexpr const char* kComposeAttachmentsMoreLeftImageName = "icn-compose-attachments-more-left";
inline constexpr const char* kComposeAttachmentsMoreRightImageName = "icn-compose-attachments-more-right";
// A failed picture's tile is tagged so (besides the pop-in tag of new ones
// while they appear) on its warning mark, for what looks for it.
inline constexpr int kComposeFailedAttachmentMarkTag = 7106;

class MessageComposeAttachmentViewDelegate {
  public:
    virtual ~MessageComposeAttachmentViewDelegate() = default;
    virtual void didRemoveAttachmentThumbnailWithLocalTransientID(const std::string& localTransientID) = 0;
};

class ZPMessageComposeAttachmentView : public ui::View, public ui::ScrollViewDelegate {
  public:
    explicit ZPMessageComposeAttachmentView(const ui::Rect& frame = {});
    ~ZPMessageComposeAttachmentView() override;
    std::string className() const override { return "ZPMessageComposeAttachmentView"; }

    // A grey box with a spinner, of the picture's thumbnail size (a square
    // without a picture); no remove button.
    void addPendingAttachmentViewWithImage(const ui::ImagePtr& image, const std::string& localTransientID);
    // The picture itself, drawn from a copy twice the thumbnail's size; it
    // takes the place of the id's spinner box.
    void addImageAttachment(const ui::ImagePtr& image, const std::string& localTransientID);
    // A picture that is already stored (a reopened draft's, a forwarded
    // message's): the image tile, which fetches its thumbnail from the
    // attachment cache and shows the fallback picture for what does not
    // decode. It gets its remove button once the thumbnail is in.
    void addStoredImageAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                  const std::string& localTransientID);
    // A picture whose data could not be prepared: a box of the spinner
    // box's size with a warning mark instead of the spinner, and a remove
    // button, so the person can take it away. It takes the place of the
    // id's spinner box.
    void addFailedAttachmentWithLocalTransientID(const std::string& localTransientID);
    // The file tile, with the name and no size.
    void addAttachmentName(const std::string& name, const std::string& localTransientID);

    // Takes the id's thumbnail away, tells the delegate and closes the gap
    // (animated). An empty id, or one with no thumbnail, does nothing.
    void removeAttachmentWithLocalTransientID(const std::string& localTransientID);
    // A remove button's action.
    void removeAttachment(const ui::Button& button);

    std::size_t numberOfThumbnails() const { return attachmentViewsByLocalID_.size(); }
    const std::map<std::string, ui::ViewPtr>& attachmentViewsByLocalID() const {
        return attachmentViewsByLocalID_;
    }
    // Height by idiom (144 on a tablet, else 80), width by the picture's
    // ratio; a square without a picture of some size.
    static ui::Size thumbnailSizeOfImage(const ui::Image* image);
    static double thumbnailHeight();
    // The thumbnails in the order of the times in their ids.
    std::vector<ui::ViewPtr> sortedListOfAttachments() const;
    void layoutAttachments();
    void updateScrollViewBoundaries();

    static void setAssociatedLocalTransientIDForButton(const std::string& localTransientID,
                                                       ui::Button& button);
    static std::optional<std::string> associatedLocalTransientIDForButton(const ui::Button& button);

    void layoutSubviews() override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    MessageComposeAttachmentViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MessageComposeAttachmentViewDelegate* delegate) { delegate_ = delegate; }
    ui::ScrollView& scrollView() const { return *scrollView_; }
    ui::ImageView& scrollViewBoundaryLeft() const { return *scrollViewBoundaryLeft_; }
    ui::ImageView& scrollViewBoundaryRight() const { return *scrollViewBoundaryRight_; }
    bool isRemovingAttachment() const { return removingAttachment_; }

  private:
    void addRemoveButtonToAttachmentView(ui::View& view, const std::string& localTransientID);
    void addAttachmentViewWithLocalTransientID(const ui::ViewPtr& view, const std::string& localTransientID);

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> scrollViewBoundaryLeft_;
    std::shared_ptr<ui::ImageView> scrollViewBoundaryRight_;
    std::map<std::string, ui::ViewPtr> attachmentViewsByLocalID_;
    bool removingAttachment_ = false;
    MessageComposeAttachmentViewDelegate* delegate_ = nullptr;
};

}  // namespace pellam::messagecompose
