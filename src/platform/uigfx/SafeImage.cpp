#include "platform/uigfx/SafeImage.h"

#include <cmath>

#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::ui {

ImagePtr zp_safeImageWithData(const Bytes& data) {
    // Qt's reader refuses images whose pixels would need more memory than its
    // allocation limit, so a small file claiming a huge picture fails here
    // instead of exhausting memory.
    ImagePtr image = imageWithData(data);
    if (!image || image->size.width <= 0 || image->size.height <= 0) return nullptr;
    return image;
}

ImagePtr zorvel_imageResizedWithRatio(const ImagePtr& image, double ratio) {
    if (!image || !(ratio > 0) || !std::isfinite(ratio)) return nullptr;
    return scaledImage(*image, {image->size.width * ratio, image->size.height * ratio},
                       InterpolationQuality::High);
}

}  // namespace pellam::ui
