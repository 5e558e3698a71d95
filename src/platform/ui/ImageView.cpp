/*
 * Keeps a view's layer in step with its images, highlight and content mode. The setters for the
 * two images and the highlight store their value and call show(), which gives the layer whatever
 * displayedImage() picks. The content mode takes its own path and reaches the layer as a gravity.
 * None of these setters changes the view's frame.
 */
#include "platform/ui/ImageView.h"

namespace pellam::ui {

namespace {
const char* contentModeName(ContentMode m) {
    // Indexed by the enumeration's number, so the order must match ContentMode: Center is 4 and
    // finds "center". A new mode needs its name at the same place here.
    static const char* names[] = {"scaleToFill", "aspectFit",  "aspectFill", "redraw", "center",
                                  "top",         "bottom",     "left",       "right",  "topLeft",
                                  "topRight",    "bottomLeft", "bottomRight"};
    return names[static_cast<int>(m)];
}
}  // namespace

ContentsGravity gravityForContentMode(ContentMode mode) {
    switch (mode) {
        case ContentMode::ScaleAspectFit:
            return ContentsGravity::ResizeAspect;
        case ContentMode::ScaleAspectFill:
            return ContentsGravity::ResizeAspectFill;
        case ContentMode::Center:
            return ContentsGravity::Center;
        case ContentMode::Top:
            return ContentsGravity::Top;
        case ContentMode::Bottom:
            return ContentsGravity::Bottom;
        case ContentMode::Left:
            return ContentsGravity::Left;
        case ContentMode::Right:
            return ContentsGravity::Right;
        case ContentMode::TopLeft:
            return ContentsGravity::TopLeft;
        case ContentMode::TopRight:
            return ContentsGravity::TopRight;
        case ContentMode::BottomLeft:
            return ContentsGravity::BottomLeft;
        case ContentMode::BottomRight:
            return ContentsGravity::BottomRight;
        default:
            // ScaleToFill and Redraw both end here, as neither has a case of its own.
            return ContentsGravity::Resize;
    }
}

// The base class is initialised before the members, so the size is read from the image before the
// pointer is moved into image_.
ImageView::ImageView(ImagePtr image, ImagePtr highlightedImage)
    : View(Rect{{0, 0}, image ? image->size : Size{}}),
      image_(std::move(image)),
      highlightedImage_(std::move(highlightedImage)) {
    // Image views take no touches unless asked, as on the platform.
    setUserInteractionEnabled(false);
    show();
}

// Both images are still null here, so there is nothing to show yet.
ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

const ImagePtr& ImageView::displayedImage() const {
    // Being highlighted without a highlighted image falls back to the normal one. The result
    // refers to a member, so a later setter can change what it points to.
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

void ImageView::show() {
    layer().setContents(displayedImage());
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    show();
}

void ImageView::setHighlightedImage(ImagePtr image) {
    highlightedImage_ = std::move(image);
    show();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    show();
}

void ImageView::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    layer().setContentsGravity(gravityForContentMode(mode));
}

// The offered size is ignored, and so is the highlighted image, even while it is the one
// displayed.
Size ImageView::sizeThatFits(Size) const {
    return image_ ? image_->size : Size{};
}

void ImageView::dumpProperties(nlohmann::json& entry) const {
    // The image and content mode are written in every dump, with null for no image; the highlight
    // entries appear only when set.
    entry["image"] = image_ ? nlohmann::json(image_->name) : nlohmann::json(nullptr);
    if (highlightedImage_) entry["highlightedImage"] = highlightedImage_->name;
    if (highlighted_) entry["highlighted"] = true;
    entry["contentMode"] = contentModeName(contentMode_);
}

}  // namespace pellam::ui
