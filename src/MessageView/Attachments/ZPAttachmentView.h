// The file tile: the square that stands for an attachment that is no
// picture, under a message's body, in full-screen reading and in compose's
// attachment strip. A type icon fills it; its top carries the upper-cased
// extension and the size, the rest the file's name in the type's colour. A
// tap opens the attachment.
//
// The tiles' tap rule, shared with the image tile: every touch that ends is
// logged; only a touch sequence of exactly one finger opens the attachment,
// so a pinch or a two-finger drag over a tile opens nothing.
//
// Main thread only; held by std::shared_ptr, as every view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Common/ZPFileExtensionMimeTypeMap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam {
class ZPAttachment;
}

namespace pellam::mailprocessing {
class ZPAttachmentStore;
}

namespace pellam::messageview {

inline constexpr const char* kZPAttachmentTappedEvent = "attachmentTapped";

// The attachment strips (the message screen's, compose's): a tile's square
// and the room around and between tiles, phone / tablet.
inline constexpr double kNonImageAttachmentViewWidthPhone = 80;
inline constexpr double kNonImageAttachmentViewHeightPhone = 80;
inline constexpr double kNonImageAttachmentViewWidthPad = 144;
inline constexpr double kNonImageAttachmentViewHeightPad = 144;
inline constexpr double kAttachmentViewPaddingXPhone = 0;
inline constexpr double kAttachmentViewPaddingXPad = 0;
inline constexpr double kAttachmentViewPaddingBetweenPhone = 6;
inline constexpr double kAttachmentViewPaddingBetweenPad = 12;
inline constexpr double kAttachmentViewPaddingTopPhone = 0;
inline constexpr double kAttachmentViewPaddingTopPad = 0;

// Where the tiles' usage events go: the tracker's message-view space unless
// a test puts a recorder in its place (empty: the tracker again).
using ZPAttachmentTileEventLog = std::function<void(const std::string& event, std::uint32_t spaceID)>;
void setAttachmentTileEventLog(ZPAttachmentTileEventLog log);

// The fingers of one touch sequence on a tile: how many were down on it at
// once, so that the sequence's last lift can tell a tap from a pinch.
class ZPAttachmentTileTouches {
  public:
    void began(const ui::View& tile, const ui::Event& event);
    // Logs the end, and answers whether this end closes a sequence in which
    // exactly one finger touched the tile, that finger being `touches`' one.
    // `onTileItself`: the finger must have come down on the tile, not on a
    // view inside it.
    bool ended(const ui::View& tile, const ui::TouchSet& touches, const ui::Event& event, bool onTileItself);
    void cancelled(const ui::View& tile, const ui::Event& event);

  private:
    static std::size_t downOn(const ui::View& tile, const ui::Event& event);
    std::size_t mostAtOnce_ = 0;
};

// What a tap that `ZPAttachmentTileTouches::ended` allows does on either
// tile: the attachment opens, shown as the type its name and the sender's
// type give, from the address the store has for it. Nothing for no
// attachment.
void openTappedAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                          mailprocessing::ZPAttachmentStore& store,
                          const ZPFileExtensionMimeTypeMap& mimeTypes);

class ZPAttachmentView : public ui::View {
  public:
    // Lower-case extension to icon type, and icon type to the name's colour.
    static const std::map<std::string, std::string>& pathExtensionToIconTypeMap();
    static const std::map<std::string, ui::Color>& defaultFileTypeTextColorMap();

    // Built as the tile's layout has it, at `frame` (80 points square on a
    // phone, 144 on a tablet); the store is the shared attachment cache.
    explicit ZPAttachmentView(const ui::Rect& frame);
    std::string className() const override { return "ZPAttachmentView"; }

    // Keeps the attachment and shows its name and size.
    void setAttachment(const std::shared_ptr<ZPAttachment>& attachment);
    const std::shared_ptr<ZPAttachment>& attachment() const { return attachment_; }
    // Fills the tile; compose calls it with a name and a byte count of its
    // own. A size of 0 shows no size; an empty name shows the default name
    // and extension.
    void setupAttachmentViewWithFilename(const std::string& filename, std::int64_t fileSize);

    const std::map<std::string, ui::Color>& fileTypeTextColorMap() const { return fileTypeTextColorMap_; }
    void setFileTypeTextColorMap(std::map<std::string, ui::Color> map) {
        fileTypeTextColorMap_ = std::move(map);
    }
    mailprocessing::ZPAttachmentStore& attachmentStore() const { return *attachmentStore_; }
    void setAttachmentStore(mailprocessing::ZPAttachmentStore& store) { attachmentStore_ = &store; }
    const ZPFileExtensionMimeTypeMap& fileExtensionMimeTypeMap() const { return fileExtensionMimeTypeMap_; }

    ui::ImageView& backgroundImageView() const { return *backgroundImageView_; }
    ui::Label& filenameLabel() const { return *filenameLabel_; }
    ui::Label& fileTypeLabel() const { return *fileTypeLabel_; }
    ui::Label& fileSizeLabel() const { return *fileSizeLabel_; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  private:
    std::map<std::string, ui::Color> fileTypeTextColorMap_;
    mailprocessing::ZPAttachmentStore* attachmentStore_;
    ZPFileExtensionMimeTypeMap fileExtensionMimeTypeMap_;
    std::shared_ptr<ZPAttachment> attachment_;
    std::shared_ptr<ui::ImageView> backgroundImageView_;
    std::shared_ptr<ui::Label> filenameLabel_;
    std::shared_ptr<ui::Label> fileTypeLabel_;
    std::shared_ptr<ui::Label> fileSizeLabel_;
    ZPAttachmentTileTouches touches_;
};

}  // namespace pellam::messageview
