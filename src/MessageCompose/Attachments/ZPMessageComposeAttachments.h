// The compose screen's side of its attachments: the collection the savers
// take, the strip that shows it, and the ids of new pictures whose data is
// still being prepared (Send waits while there are any). The screen hands
// pictures in through these calls and hears of each change through
// `onChange` (to lay itself out again and re-evaluate Send).
//
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MessageCompose/Attachments/ZPMessageComposeAttachmentView.h"
#include "MessageCompose/Attachments/ZPMessageComposeViewAttachmentCollection.h"

namespace pellam {
class ZPMessage;
}

namespace pellam::messagecompose {

// Whose attachments a compose screen opens with: the message's own (a draft
// gone on with), or another message's (the message forwarded).
enum class ZPAttachmentOwnership { Own, CarriedFromAnother };

class ZPMessageComposeAttachments : public MessageComposeAttachmentViewDelegate {
  public:
    explicit ZPMessageComposeAttachments(std::shared_ptr<ZPMessageComposeAttachmentView> strip);
    ~ZPMessageComposeAttachments() override;
    ZPMessageComposeAttachments(const ZPMessageComposeAttachments&) = delete;
    ZPMessageComposeAttachments& operator=(const ZPMessageComposeAttachments&) = delete;

    // A new picture's id: a new UUID, "_", and the time as seconds since
    // 1 January 2001 with six decimals (what the order goes by).
    static std::string newLocalTransientID(std::chrono::system_clock::time_point now);

    // A picked picture whose data is still to come: its spinner box, and its
    // id joins the pending ones. Returns the id.
    std::string addPendingPicture(const ui::ImagePtr& image);
    // The picture's data: PNG for a ".png" name, otherwise JPEG of quality
    // 1.0 under a ".jpg" name; stored under the id, which is no longer
    // pending, and the picture takes its spinner box's place. A picture
    // that gives no data (none, or one that does not encode) fails as
    // pictureFailed does: false then, and when the id was not pending.
    bool setImageDataForAttachment(const ui::ImagePtr& image, const std::string& localTransientID,
                                   const std::string& filename);
    // A picked picture whose data could not be prepared: its id is no longer
    // pending (so Send is evaluated again and can come back), and its box
    // becomes the error tile, which has a remove button. Nothing goes into
    // the collection. False when the id was not pending (its tile was
    // removed meanwhile), which changes nothing.
    bool pictureFailed(const std::string& localTransientID);
    // The attachments of a draft or of the message being forwarded, in
    // their order, as entries without data that carry their part ids and
    // name the kept file they come from, each with its tile. A record
    // without a compose id is given one (saved in the main context). A
    // draft's own attachments keep their compose ids; those carried from
    // another message get new ones. On the main context's queue, which is
    // the main thread's.
    void setupAttachments(const std::shared_ptr<ZPMessage>& message, ZPAttachmentOwnership ownership);

    // Removing a tile (by its button or by the screen) drops its entry and
    // its pending id alike, so a picture that never got its data cannot hold
    // Send back once its tile is gone.
    void didRemoveAttachmentThumbnailWithLocalTransientID(const std::string& localTransientID) override;

    // The attachments carried from a stored message whose kept file has
    // gone from this device (another program, or the cache's clean-up,
    // removed it): their ids and names, in the strip's order. A message
    // holding one cannot be saved until its tile is removed.
    std::vector<std::pair<std::string, std::string>> carriedFilesGone() const;

    bool hasPendingAttachments() const { return !pendingAttachmentThumbnails_.empty(); }
    const std::set<std::string>& pendingAttachmentThumbnails() const { return pendingAttachmentThumbnails_; }
    const std::shared_ptr<ZPMessageComposeViewAttachmentCollection>& collection() const {
        return collection_;
    }
    ZPMessageComposeAttachmentView& strip() const { return *strip_; }

    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  private:
    void changed();

    std::shared_ptr<ZPMessageComposeAttachmentView> strip_;
    std::shared_ptr<ZPMessageComposeViewAttachmentCollection> collection_;
    std::set<std::string> pendingAttachmentThumbnails_;
    std::function<void()> onChange_;
};

}  // namespace pellam::messagecompose
