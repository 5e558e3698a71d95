// A view that shows an image, or its highlighted image while highlighted,
// placed by a content mode. The image becomes the layer's contents with the
// matching gravity, so the renderer draws it the way layers draw contents.
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pellam::ui {

// The platform's content modes, in its order.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

ContentsGravity gravityForContentMode(ContentMode mode);

class ImageView : public View {
  public:
    // The frame is the image's size at the origin, as on the platform.
    explicit ImageView(ImagePtr image = nullptr, ImagePtr highlightedImage = nullptr);
    explicit ImageView(const Rect& frame);

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // The image on screen now: the highlighted one while highlighted, when
    // there is one.
    const ImagePtr& displayedImage() const;

    // The image's size.
    Size sizeThatFits(Size size) const override;

    void dumpProperties(nlohmann::json& entry) const override;

  private:
    void show();

    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace pellam::ui
