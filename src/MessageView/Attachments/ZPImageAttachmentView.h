// The image tile: a picture attachment's thumbnail with its size laid over a
// dark strip along the top (in full screen, a dark rounded backing behind
// the size text alone), and a spinner until the thumbnail is in. The
// thumbnail comes from the shared attachment cache; the tile then grows (in
// 0.3 s) to the thumbnail's display size. Bytes that do not decode, or would
// decode to more pixels than the safe decoder allows, show the fallback
// picture. A tap opens the attachment, by the file tile's rule.
//
// Main thread only; held by std::shared_ptr, as every view. The cache
// answers on its own queue: the answer comes back to the main queue and
// finds the tile through a weak pointer, so a tile gone meanwhile is not
// touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/ZPFileExtensionMimeTypeMap.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace pellam::messageview {

inline constexpr const char* kZPAttachmentFallbackImageName = "icn-messageview-attchments-fallback";
inline constexpr const char* kZPAttachmentPhotosOverlayImageName = "icn-messageview-photos-overlay";

class ZPImageAttachmentView : public ui::View {
  public:
    // The widest and the narrowest a thumbnail is shown, as width over
    // height: a picture beyond them is shown at the bound (see the .cpp).
    static constexpr double kMaxAspectRatio = 4.0;
    static constexpr double kMinAspectRatio = 0.55;

    // The size a picture of `imageSize` is shown at. For full screen, a
    // picture narrower than the desired width keeps its own size. Otherwise a
    // negative desired width asks for the desired height and the width that
    // goes with it, any other the desired width and the height that goes with
    // it; the ratio kept between the bounds above.
    static ui::Size displaySize(ui::Size imageSize, ui::Size desiredSize, bool forFullscreen);

    explicit ZPImageAttachmentView(const ui::Rect& frame);
    std::string className() const override { return "ZPImageAttachmentView"; }

    // The strip's thumbnail: as tall as the tile's idiom (144 on a tablet,
    // 80 on a phone), as wide as the picture's ratio makes it.
    void loadImageAttachment(const std::shared_ptr<ZPAttachment>& attachment, std::function<void()> callback);
    // `callback` runs on the main queue once the thumbnail is in place; not
    // at all when the tile went first.
    void loadImageAttachment(const std::shared_ptr<ZPAttachment>& attachment, ui::Size desiredSize,
                             bool forFullscreen, std::function<void()> callback);

    void layoutSubviews() override;

    const std::shared_ptr<ZPAttachment>& attachment() const { return attachment_; }
    bool hasThumbnailData() const { return hasThumbnailData_; }
    mailprocessing::ZPAttachmentStore& attachmentStore() const { return *attachmentStore_; }
    void setAttachmentStore(mailprocessing::ZPAttachmentStore& store) { attachmentStore_ = &store; }
    const ZPFileExtensionMimeTypeMap& fileExtensionMimeTypeMap() const { return fileExtensionMimeTypeMap_; }
    ui::ImageView& thumbnailImageView() const { return *thumbnailImageView_; }
    ui::Label& fileSizeLabel() const { return *fileSizeLabel_; }
    ui::ActivityIndicatorView& activityIndicatorView() const { return *activityIndicatorView_; }
    // The strip over the thumbnail's top; null for full screen and before the
    // thumbnail is in.
    const ui::LayerPtr& overlayLayer() const { return overlayLayer_; }
    // Full screen's dark backing behind the size text, under it in the
    // thumbnail view; null elsewhere and before the thumbnail is in.
    const ui::ViewPtr& fileSizeBackingView() const { return fileSizeBackingView_; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  private:
    void showThumbnail(ui::ImagePtr image, ui::Size displaySize, bool forFullscreen, std::int64_t sizeInBytes,
                       const std::function<void()>& callback);

    mailprocessing::ZPAttachmentStore* attachmentStore_;
    ZPFileExtensionMimeTypeMap fileExtensionMimeTypeMap_;
    std::shared_ptr<ZPAttachment> attachment_;
    std::int64_t sizeInBytes_ = 0;
    bool hasThumbnailData_ = false;
    // Counts the loads asked for: only the latest one's answer is shown.
    std::uint64_t loads_ = 0;
    std::shared_ptr<ui::ImageView> thumbnailImageView_;
    std::shared_ptr<ui::Label> fileSizeLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicatorView_;
    ui::LayerPtr overlayLayer_;
    ui::ViewPtr fileSizeBackingView_;
    ZPAttachmentTileTouches touches_;
};

}  // namespace pellam::messageview
