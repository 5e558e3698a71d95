// Image operations the screens share: resizing with the orientation a
// camera picture was taken in undone, aspect fit and fill, crops, square
// thumbnails with a transparent border and rounded corners, and the alpha
// channel those need.
//
// The drawing follows the phone platform's bitmap contexts, whose origin is
// the bottom-left corner with y going up: the orientation transforms are
// written for that space, and the painter (origin top-left, y down) is
// flipped to it before they apply. Sizes are in points of the image as it
// shows (a picture taken sideways is as tall as it shows); results are
// whole pixels at scale 1. No operation changes its source.
#pragma once

#include <stdexcept>

#include <QImage>
#include <QTransform>

#include "platform/ui/Image.h"
#include "platform/uigfx/ImageOps.h"

namespace pellam::app {

// How the pixels are turned relative to the upright picture, numbered as the
// phone platform numbers them (the album's too).
using ImageOrientation = ui::ImageOrientation;

// View content modes the resize accepts.
inline constexpr int kContentModeScaleAspectFit = 1;
inline constexpr int kContentModeScaleAspectFill = 2;

// An image with the orientation its pixels were taken in.
struct OrientedImage {
    ui::ImagePtr image;
    ImageOrientation orientation = ImageOrientation::Up;

    // The size as the picture shows: width and height swap for the four
    // sideways orientations.
    ui::Size size() const;
};

struct UIImageResize {
    // The bitmap inside the rectangle (pixels), orientation not applied.
    static ui::ImagePtr croppedImage(const ui::Image& image, const ui::Rect& bounds);
    // Redrawn upright at `newSize`.
    static ui::ImagePtr resizedImage(const OrientedImage& image, ui::Size newSize,
                                     ui::InterpolationQuality quality);
    // Redrawn into a new bitmap of the size made whole, through `transform`
    // (in the bottom-left space), into the transposed rectangle when asked.
    static ui::ImagePtr resizedImageTransform(const ui::Image& image, ui::Size newSize,
                                              const QTransform& transform, bool drawTransposed,
                                              ui::InterpolationQuality quality);
    static QTransform transformForOrientation(ImageOrientation orientation, ui::Size newSize);
    // Aspect fit (1) takes the smaller of the two ratios, aspect fill (2)
    // the larger; any other mode throws std::invalid_argument.
    static ui::ImagePtr resizedImageWithContentMode(const OrientedImage& image, int contentMode,
                                                    ui::Size bounds, ui::InterpolationQuality quality);
    // Aspect fill into side x side, the centred square, an optional
    // transparent border, rounded corners inside it.
    static ui::ImagePtr thumbnailImage(const OrientedImage& image, int thumbnailSize, unsigned borderSize,
                                       unsigned cornerRadius, ui::InterpolationQuality quality);
};

struct UIImageAlpha {
    static bool hasAlpha(const ui::Image& image);
    // The image itself when it has alpha, else its pixels with an alpha
    // channel (premultiplied).
    static ui::ImagePtr imageWithAlpha(const ui::ImagePtr& image);
    static ui::ImagePtr transparentBorderImage(const ui::Image& image, unsigned borderSize);
    // Grey, no alpha: black, with the rectangle inside the border white.
    static QImage newBorderMask(unsigned borderSize, QSize size);
};

struct UIImageRoundedCorner {
    // Transparent outside the rectangle inset by `borderSize` with corner
    // ovals of `cornerSize`; a corner size of 0 leaves the plain rectangle.
    static ui::ImagePtr roundedCornerImage(const ui::Image& image, int cornerSize, int borderSize);
};

}  // namespace pellam::app
