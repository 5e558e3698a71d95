// Images with pixels: the QImage behind a model image, images from files of
// the bundle and from data, and the image source that finds a name's best
// variant for the device.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QImage>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Types.h"
#include "platform/ui/Image.h"

namespace pellam::ui {

class QtImageBitmap : public ImageBitmap {
  public:
    explicit QtImageBitmap(QImage image) : image_(std::move(image)) {}
    // Pixels drawn or decoded by `make` when first asked for, on whichever
    // thread asks first (the renderer's, say): an image the screens set up
    // but never draw (a pressed state, a view out of sight) costs nothing.
    explicit QtImageBitmap(std::function<QImage()> make) : make_(std::move(make)) {}
    const QImage& image() const {
        std::call_once(made_, [this] {
            if (make_) image_ = std::exchange(make_, nullptr)();
        });
        return image_;
    }

  private:
    mutable std::once_flag made_;
    mutable std::function<QImage()> make_;
    mutable QImage image_;
};

// A model image of these pixels at `scale` (pixels per point).
ImagePtr imageFromQImage(QImage pixels, double scale = 1, std::string name = {});
// The pixels behind an image; a null QImage for a placeholder.
QImage qImageOf(const Image& image);

// The image the data decodes to (PNG, JPEG, GIF ...), null when it does not.
ImagePtr imageWithData(const Bytes& data, double scale = 1);
// The same for data from outside: null as well when the pixels the header
// announces would take more than `maxPixelBytes` (4 bytes a pixel), found
// out before any pixel is decoded.
ImagePtr imageWithDataWithin(const Bytes& data, std::size_t maxPixelBytes);
Bytes pngRepresentation(const Image& image);
// Quality from 0 (smallest) to 1 (best).
Bytes jpegRepresentation(const Image& image, double quality);

// Reads images from the bundle's images folder, choosing the variant for
// the traits (the device's and main screen's at each look-up when none are
// given), and keeps what it read (images are looked up by name over and
// over). Names are file names in that folder, never paths.
class BundleImageSource : public ImageSource {
  public:
    explicit BundleImageSource(const Bundle& bundle, std::optional<ImageTraits> traits = std::nullopt);
    ImagePtr imageNamed(const std::string& name) const override;
    ImagePtr imageWithData(const Bytes& data, std::size_t maxPixelBytes) const override;

  private:
    const Bundle& bundle_;
    std::optional<ImageTraits> traits_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, ImagePtr> cache_;  // guarded by mutex_
};

}  // namespace pellam::ui
