// Images made from data that arrives from outside (profile pictures,
// attachments), and the ratio resize compose uses to make large pictures
// smaller.
#pragma once

#include "platform/foundation/Types.h"
#include "platform/ui/Image.h"

namespace pellam::ui {

// An image only when the data is not empty, decodes, and gives a width and
// a height that are both above zero; otherwise null.
ImagePtr zp_safeImageWithData(const Bytes& data);

// The image redrawn at its width and height times `ratio` with high
// interpolation quality; null for a null image, and for a ratio that leaves
// no pixel (zero, negative or not a number).
ImagePtr zorvel_imageResizedWithRatio(const ImagePtr& image, double ratio);

}  // namespace pellam::ui
