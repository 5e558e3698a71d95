// An image as the model sees it: the name it was loaded by, its size in
// points and its scale. Pixels and loading belong to the image library that
// plugs in later; views and layers only carry this reference, which is what
// tests ask about ("which image does this view show").
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace pellam::ui {

struct Image {
    std::string name;
    Size size;
    double scale = 1;
    // Stretchable images keep their caps; zero insets stretch the whole image.
    EdgeInsets capInsets;

    friend bool operator==(const Image&, const Image&) = default;
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace pellam::ui
