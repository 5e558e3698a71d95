// The image work of the update screen: the application icon fitted into a
// square, with rounded corners and a fading mirror image below it, and the
// checker's own images loaded from its resource bundle in the resolution
// that suits the screen. Kept apart from the shell's image operations of
// the same names. Main thread only (the screen's scale is read).
#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/Image.h"

namespace pellam::updatechecker {

struct TolvekImageAdditions {
    // Whether the bitmap stores alpha.
    static bool hasAlpha(const ui::Image& image);
    // The image itself when it has alpha, else its pixels with an alpha
    // channel, as many pixels as it has.
    static ui::ImagePtr imageWithAlpha(const ui::ImagePtr& image);
    // Transparent outside the rectangle inset by `borderSize` whose corners
    // are quarter circles of `cornerSize` (0: square corners).
    static ui::ImagePtr roundedCornerImage(const ui::Image& image, int cornerSize, int borderSize);
    // The size of the image's pixels (or points, without `honorScaleFactor`)
    // fitted into `target` with its aspect ratio, touching it on one axis,
    // the other side rounded to the nearest point.
    static ui::Size fittingSize(const ui::Image& image, ui::Size target, bool honorScaleFactor);
    // The image redrawn at that size: at the screen's scale when
    // `honorScaleFactor`, else at scale 1.
    static ui::ImagePtr imageToFitSize(const ui::Image& image, ui::Size target, bool honorScaleFactor);
    // `height` points of the image's bottom, upside down, as wide as the
    // image, at the screen's scale, opacity `fromAlpha` on its top row
    // falling to `toAlpha` on its bottom row. Null for height 0.
    static ui::ImagePtr reflectedImageWithHeight(const ui::Image& image, unsigned height, double fromAlpha,
                                                 double toAlpha);
    // The file at `path`, or on a screen of scale 2 its "@2x" neighbour
    // when there is one (then at scale 2). Null when neither loads.
    static ui::ImagePtr imageWithContentsOfResolutionIndependentFile(const std::filesystem::path& path);
    // `name` from the folder `bundle` of the main bundle's resources.
    static ui::ImagePtr imageNamed(const std::string& name, const std::string& bundle);
};

}  // namespace pellam::updatechecker
