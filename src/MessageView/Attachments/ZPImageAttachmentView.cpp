#include "MessageView/Attachments/ZPImageAttachmentView.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "app/Common/TextAdditions.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/SafeImage.h"

namespace pellam::messageview {

namespace {

constexpr double kThumbnailHeightPad = 144;
constexpr double kThumbnailHeightPhone = 80;
constexpr double kGrowDuration = 0.3;

using ui::isPad;

ui::Color tileBackgroundColor() {
    return ui::Color::rgba8(160, 170, 176);
}

// Full screen's backing behind the size text: as dark as the message
// screen's strip, so the text reads the same on either over any picture,
// and only around the text, as a strip across a picture the width of the
// page would hide its top. Margins and corner by idiom, so that on a phone
// (3 points from the edge) it stays on the picture.
const ui::Color kSizeBackingColor{0, 0, 0, 0.72};

ui::Size sizeBackingPadding() {
    return isPad() ? ui::Size{5, 2} : ui::Size{2, 1};
}

std::uint32_t imageByteCount(std::int64_t size) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// The bounds. A picture's ratio is the sender's to choose, and unbounded a
// 1 x 100,000 one made a tile a fraction of a point wide, which no finger
// can tap, and a 100,000 x 1 one a strip millions of points long. At 0.55 a
// phone's 80-point tile is still 44 points wide, the smallest comfortable
// tap target (a tablet's 144-point one 79); at 4 a phone's tile is at most
// 320 wide, one screen's width (a tablet's 576 of its 768), so the strip
// still shows a neighbour and scrolls as expected.
ui::Size ZPImageAttachmentView::displaySize(ui::Size imageSize, ui::Size desiredSize, bool forFullscreen) {
    const bool drawable = imageSize.width > 0 && imageSize.height > 0;
    const double ratio =
        std::clamp(drawable ? imageSize.width / imageSize.height : 1.0, kMinAspectRatio, kMaxAspectRatio);
    if (forFullscreen && drawable && imageSize.width < desiredSize.width) {
        // Its own size, but no longer on its long side than the bounds allow.
        return {std::min(imageSize.width, imageSize.height * ratio),
                std::min(imageSize.height, imageSize.width / ratio)};
    }
    if (desiredSize.width < 0) return {desiredSize.height * ratio, desiredSize.height};
    return {desiredSize.width, desiredSize.width / ratio};
}

ZPImageAttachmentView::ZPImageAttachmentView(const ui::Rect& frame)
    : ui::View(frame), attachmentStore_(&mailprocessing::ZPAttachmentFilesystemCache::sharedInstance()) {
    PELLAM_UI_CHECK_MAIN("an image tile");
    setBackgroundColor(tileBackgroundColor());
    const ui::Rect bounds{{0, 0}, frame.size};

    activityIndicatorView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activityIndicatorView_->setCenter({bounds.size.width / 2, bounds.size.height / 2});

    thumbnailImageView_ = std::make_shared<ui::ImageView>(bounds);
    thumbnailImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);

    fileSizeLabel_ = std::make_shared<ui::Label>(ui::Rect{});
    fileSizeLabel_->setFont(ui::Font{"HelveticaNeue-Bold", isPad() ? 14.0 : 10.0});
    fileSizeLabel_->setTextColor(ui::Color::white());
    fileSizeLabel_->setBackgroundColor(ui::Color::clear());
    fileSizeLabel_->setAlpha(0.7);
    setNeedsLayout();
}

void ZPImageAttachmentView::loadImageAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                std::function<void()> callback) {
    loadImageAttachment(attachment, {-1, isPad() ? kThumbnailHeightPad : kThumbnailHeightPhone}, false,
                        std::move(callback));
}

void ZPImageAttachmentView::loadImageAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                ui::Size desiredSize, bool forFullscreen,
                                                std::function<void()> callback) {
    PELLAM_UI_CHECK_MAIN("an image tile");
    attachment_ = attachment;
    sizeInBytes_ = attachment ? attachment->size().value_or(0) : 0;
    const std::uint64_t load = ++loads_;
    hasThumbnailData_ = false;
    setNeedsLayout();
    const std::int64_t sizeInBytes = sizeInBytes_;
    const std::weak_ptr<ui::View> weakTile = weak_from_this();
    attachmentStore_->loadThumbnailDataForImageAttachment(
        attachment, forFullscreen,
        [weakTile, load, desiredSize, forFullscreen, sizeInBytes,
         callback = std::move(callback)](const std::optional<Bytes>& data) {
            // Decoded where the answer comes (the cache's queue for a
            // download), so the main thread only places the picture.
            ui::ImagePtr image = data ? ui::zp_safeImageWithData(*data) : nullptr;
            const bool decoded = image != nullptr;
            dispatch::Queue::main()->async([weakTile, load, desiredSize, forFullscreen, sizeInBytes, callback,
                                            image = std::move(image), decoded]() mutable {
                const auto tile = std::static_pointer_cast<ZPImageAttachmentView>(weakTile.lock());
                // Gone, or asked for another attachment since: nothing to do.
                if (!tile || tile->loads_ != load) return;
                if (!decoded) image = ui::Image::imageNamed(kZPAttachmentFallbackImageName);
                const ui::Size size =
                    displaySize(image ? image->size : ui::Size{}, desiredSize, forFullscreen);
                tile->showThumbnail(std::move(image), size, forFullscreen, sizeInBytes, callback);
            });
        });
}

void ZPImageAttachmentView::showThumbnail(ui::ImagePtr image, ui::Size displaySize, bool forFullscreen,
                                          std::int64_t sizeInBytes, const std::function<void()>& callback) {
    PELLAM_UI_CHECK_MAIN("an image tile");
    hasThumbnailData_ = true;
    thumbnailImageView_->setFrame({{0, 0}, displaySize});
    thumbnailImageView_->setImage(std::move(image));
    if (overlayLayer_) {
        overlayLayer_->removeFromSuperlayer();
        overlayLayer_.reset();
    }
    if (forFullscreen && !fileSizeBackingView_) {
        fileSizeBackingView_ = std::make_shared<ui::View>(ui::Rect{});
        fileSizeBackingView_->setBackgroundColor(kSizeBackingColor);
        fileSizeBackingView_->layer().setCornerRadius(isPad() ? 4 : 3);
        fileSizeBackingView_->setUserInteractionEnabled(false);
    } else if (!forFullscreen && fileSizeBackingView_) {
        fileSizeBackingView_->removeFromSuperview();
        fileSizeBackingView_.reset();
    }
    if (!forFullscreen) {
        const ui::ImagePtr strip = ui::Image::imageNamed(kZPAttachmentPhotosOverlayImageName);
        overlayLayer_ = std::make_shared<ui::Layer>();
        overlayLayer_->setFrame({0, 0, displaySize.width, strip ? strip->size.height : 0});
        overlayLayer_->setBackgroundColor(ui::Color::colorWithPatternImage(strip));
        // Turned over as the tile's pictures have always been laid out; the
        // strip's picture is an even band, the same either way up.
        overlayLayer_->setTransform(ui::AffineTransform::makeScale(1, -1));
        thumbnailImageView_->layer().addSublayer(overlayLayer_);
    }
    fileSizeLabel_->setText(
        app::zorvel_stringWithFileSizeRoundedToOneDecimalPlace(imageByteCount(sizeInBytes)));

    const ui::Point origin = frame().origin;
    ui::View::animateWithDuration(kGrowDuration, [&] {
        setFrame({origin, thumbnailImageView_->frame().size});
    });
    setNeedsLayout();
    if (callback) callback();
}

void ZPImageAttachmentView::layoutSubviews() {
    const ui::Size size = bounds().size;
    if (!hasThumbnailData_) {
        thumbnailImageView_->removeFromSuperview();
        fileSizeLabel_->removeFromSuperview();
        activityIndicatorView_->setCenter({size.width / 2, size.height / 2});
        addSubview(activityIndicatorView_);
        activityIndicatorView_->startAnimating();
        return;
    }
    activityIndicatorView_->stopAnimating();
    activityIndicatorView_->removeFromSuperview();
    fileSizeLabel_->sizeToFit();
    thumbnailImageView_->setFrame({{0, 0}, size});
    const bool pad = isPad();
    const double margin = pad ? 10 : 3;
    const ui::Size label = fileSizeLabel_->frame().size;
    fileSizeLabel_->setFrame({size.width - margin - label.width, pad ? 7.0 : 3.0, label.width, label.height});
    if (overlayLayer_) {
        ui::Rect strip = overlayLayer_->bounds();
        strip.size.width = size.width;
        overlayLayer_->setBounds(strip);
        overlayLayer_->setPosition({size.width / 2, strip.size.height / 2});
    }
    if (fileSizeBackingView_) {
        const ui::Size pad = sizeBackingPadding();
        const ui::Rect text = fileSizeLabel_->frame();
        fileSizeBackingView_->setFrame({text.origin.x - pad.width, text.origin.y - pad.height,
                                        text.size.width + 2 * pad.width, text.size.height + 2 * pad.height});
        thumbnailImageView_->addSubview(fileSizeBackingView_);
    }
    thumbnailImageView_->addSubview(fileSizeLabel_);
    addSubview(thumbnailImageView_);
}

void ZPImageAttachmentView::touchesBegan(const ui::TouchSet&, const ui::Event& event) {
    touches_.began(*this, event);
}

void ZPImageAttachmentView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    if (touches_.ended(*this, touches, event, false))
        openTappedAttachment(attachment_, *attachmentStore_, fileExtensionMimeTypeMap_);
}

void ZPImageAttachmentView::touchesCancelled(const ui::TouchSet&, const ui::Event& event) {
    touches_.cancelled(*this, event);
}

}  // namespace pellam::messageview
