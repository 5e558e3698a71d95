// An image as the model sees it: the name it was loaded by, its size in
// points and its scale, the cap insets of a stretchable image, and the pixels
// behind it. The pixels belong to the image library (QImage there); views and
// layers only carry this reference, which is what tests ask about ("which
// image does this view show").
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/ui/Geometry.h"

namespace pellam::ui {

// The pixels of an image, held by the image library's own type. The model
// never looks inside.
class ImageBitmap {
  public:
    virtual ~ImageBitmap() = default;
};

// How the pixels must be turned to stand upright (the platform's values):
// Left is rotated 90 degrees counter-clockwise, Right 90 degrees clockwise;
// the mirrored ones are mirrored left to right first.
enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

struct Image;
using ImagePtr = std::shared_ptr<const Image>;

struct Image {
    std::string name;
    Size size;
    double scale = 1;
    // Stretchable images keep their caps; zero insets stretch the whole image.
    EdgeInsets capInsets;
    std::shared_ptr<const ImageBitmap> bitmap;

    friend bool operator==(const Image&, const Image&) = default;

    // The image of that name from the installed image source: a file of the
    // bundle's images in the variant that suits the device, or, when none
    // exists, a placeholder of no size that keeps the name (so the screen
    // still says what it meant to show). Null for an empty name.
    static ImagePtr imageNamed(const std::string& name);

    // The same pixels and name, stretching between the caps.
    static ImagePtr resizableImage(const ImagePtr& image, const EdgeInsets& capInsets);
    // The older form: a one-point stretchable column and row after the left
    // and top caps; zero caps stretch the whole way.
    static ImagePtr stretchableImage(const ImagePtr& image, double leftCapWidth, double topCapHeight);
};

// Finds images by name. The image library installs one that reads the
// bundle; the default gives placeholders.
class ImageSource {
  public:
    virtual ~ImageSource() = default;
    virtual ImagePtr imageNamed(const std::string& name) const = 0;
    // The image that data from outside (a download) decodes to: null when
    // it is no image, or when its pixels would take more than
    // `maxPixelBytes` (4 bytes a pixel), which is checked before any pixel
    // is decoded. The default source decodes nothing.
    virtual ImagePtr imageWithData(const Bytes& data, std::size_t maxPixelBytes) const;

    // Main thread only.
    static const ImageSource& current();
    static void setCurrent(std::shared_ptr<const ImageSource> source);
};

// What decides which file an image name is read from.
struct ImageTraits {
    bool tablet = false;
    // The 568-point phone, whose launch-style images have a "-568h" variant.
    bool tallPhone = false;
    double scale = 2;

    // The device's and the main screen's now. Main thread only.
    static ImageTraits current();
};

struct ImageVariant {
    std::string fileName;  // without the extension unless the name had one
    double scale = 1;
    friend bool operator==(const ImageVariant&, const ImageVariant&) = default;
};

// The files to try for a name, best first: the device's own variant ("~ipad"
// or "~iPad" on a tablet, "~iphone" on a phone) before the shared one, the
// "-568h" variant first on the tall phone, and at each of those the screen's
// scale before the other ("@2x" goes before the device suffix). A name that
// already carries a device suffix or "@2x" keeps it.
std::vector<ImageVariant> imageVariantCandidates(const std::string& name, const ImageTraits& traits);

}  // namespace pellam::ui
