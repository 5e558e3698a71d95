/*
 * Fits, rounds, mirrors and loads images: the arithmetic of points, pixels and scales is done here
 * and the drawing is left to the ui image functions. An image to be resized is first relabelled to
 * the wanted scale, then redrawn at a size in points. Nothing is kept between calls, so they may
 * come in any order.
 */
#include "updatechecker/TolvekImageAdditions.h"

#include <cmath>

#include <QImage>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::updatechecker {

namespace {

// Keeps the result positive, since atScale divides by it.
double screenScale() {
    const double scale = ui::Screen::mainScreen().scale();
    return scale > 0 ? scale : 1;
}

// The same pixels, said to be at `scale`.
ui::Image atScale(const ui::Image& image, double scale) {
    // The pixels stay and the points give way: 100 points at scale 1 become 50 at scale 2.
    ui::Image copy = image;
    copy.scale = scale;
    copy.size = {image.size.width * image.scale / scale, image.size.height * image.scale / scale};
    return copy;
}

}  // namespace

bool TolvekImageAdditions::hasAlpha(const ui::Image& image) {
    return ui::hasAlphaChannel(image);
}

ui::ImagePtr TolvekImageAdditions::imageWithAlpha(const ui::ImagePtr& image) {
    return ui::imageWithAlphaChannel(image);
}

ui::ImagePtr TolvekImageAdditions::roundedCornerImage(const ui::Image& image, int cornerSize,
                                                      int borderSize) {
    return ui::roundedCornerImage(image, std::max(0, cornerSize), std::max(0, borderSize));
}

ui::Size TolvekImageAdditions::fittingSize(const ui::Image& image, ui::Size target, bool honorScaleFactor) {
    const double s = honorScaleFactor && image.scale > 0 ? image.scale : 1;
    const double sw = image.size.width * s;
    const double sh = image.size.height * s;
    // A zero side would divide by zero below; the empty size makes imageToFitSize return null.
    if (sw <= 0 || sh <= 0 || target.width <= 0 || target.height <= 0) return {};
    const double r = sw / sh;
    // An image narrower in shape than the target fills its height, else its width: 200 by 100 into
    // 50 by 50 has r 2 against 1 and gives 50 by 25.
    if (r <= target.width / target.height) return {std::round(target.height * r), target.height};
    return {target.width, std::round(target.width / r)};
}

ui::ImagePtr TolvekImageAdditions::imageToFitSize(const ui::Image& image, ui::Size target,
                                                  bool honorScaleFactor) {
    const ui::Size size = fittingSize(image, target, honorScaleFactor);
    // Rounding can end here too: 1000 by 1 into 50 by 50 gives a height of 0.
    if (size.width <= 0 || size.height <= 0) return nullptr;
    const double scale = honorScaleFactor ? screenScale() : 1;
    return ui::scaledImage(atScale(image, scale), size, ui::InterpolationQuality::High);
}

ui::ImagePtr TolvekImageAdditions::reflectedImageWithHeight(const ui::Image& image, unsigned height,
                                                            double fromAlpha, double toAlpha) {
    if (height == 0) return nullptr;
    // The strip is as wide as the image in whole points, drawn at the
    // screen's scale like the icon above it.
    const double scale = screenScale();
    const ui::Size whole{std::floor(image.size.width), image.size.height};
    // A width of 40.5 points is redrawn 40 wide even when the scale already matches.
    const bool asIs = image.scale == scale && whole.width == image.size.width;
    const auto atScreen = asIs
                              ? std::make_shared<ui::Image>(image)
                              : ui::scaledImage(atScale(image, scale), whole, ui::InterpolationQuality::High);
    if (!atScreen) return nullptr;
    return ui::reflectedImage(*atScreen, height, fromAlpha, toAlpha);
}

ui::ImagePtr TolvekImageAdditions::imageWithContentsOfResolutionIndependentFile(
    const std::filesystem::path& path) {
    // Either file keeps the name asked for.
    auto load = [&path](const std::filesystem::path& file, double scale) -> ui::ImagePtr {
        QImage pixels;
        if (!pixels.load(QString::fromStdString(file.string()))) return nullptr;
        return ui::imageFromQImage(std::move(pixels), scale, path.filename().string());
    };
    // Rounded, so a scale of 1.5 looks for the doubled file as well, while 3 does not.
    if (std::lround(screenScale()) == 2) {
        const auto doubled = path.parent_path() / (path.stem().string() + "@2x" + path.extension().string());
        // With an error code, a failed lookup reads as no file instead of throwing.
        std::error_code ec;
        if (std::filesystem::exists(doubled, ec)) {
            // A doubled file that does not load falls through to the plain one.
            if (auto image = load(doubled, 2)) return image;
        }
    }
    return load(path, 1);
}

ui::ImagePtr TolvekImageAdditions::imageNamed(const std::string& name, const std::string& bundle) {
    return imageWithContentsOfResolutionIndependentFile(Bundle::main().resourcesPath() / bundle / name);
}

}  // namespace pellam::updatechecker
