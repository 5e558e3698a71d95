/*
 * Looks up images by name through one shared source, makes stretchable copies of images, and works
 * out which file names a name could stand for. Lookups go to the source held by installedSource(),
 * which starts as a maker of placeholders and is replaced through setCurrent. The list of file
 * names is separate from that: imageVariantCandidates depends on its arguments alone and opens no
 * file, while ImageTraits::current() reads the device and screen to supply those arguments.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

class PlaceholderImageSource : public ImageSource {
  public:
    ImagePtr imageNamed(const std::string& name) const override {
        return std::make_shared<Image>(Image{name, {}, 1, {}, nullptr});
    }
};

// Returns a reference to the pointer itself, so setCurrent can replace the source in place. The
// placeholder source is made on the first call.
std::shared_ptr<const ImageSource>& installedSource() {
    static std::shared_ptr<const ImageSource> source = std::make_shared<PlaceholderImageSource>();
    return source;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ImagePtr ImageSource::imageWithData(const Bytes&, std::size_t) const {
    return nullptr;
}

// The reference does not keep the source alive: once setCurrent replaces it, it lasts only as long
// as someone else shares it.
const ImageSource& ImageSource::current() {
    PELLAM_UI_CHECK_MAIN("the image source");
    return *installedSource();
}

void ImageSource::setCurrent(std::shared_ptr<const ImageSource> source) {
    PELLAM_UI_CHECK_MAIN("the image source");
    // Null puts the placeholders back, so current() has an object to dereference.
    installedSource() = source ? std::move(source) : std::make_shared<PlaceholderImageSource>();
}

ImagePtr Image::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return ImageSource::current().imageNamed(name);
}

ImagePtr Image::resizableImage(const ImagePtr& image, const EdgeInsets& capInsets) {
    if (!image) return nullptr;
    // Images are shared as const, so the caps go on a copy. The copy shares the bitmap pointer; no
    // pixels are duplicated.
    auto copy = std::make_shared<Image>(*image);
    copy->capInsets = capInsets;
    return copy;
}

ImagePtr Image::stretchableImage(const ImagePtr& image, double leftCapWidth, double topCapHeight) {
    if (!image) return nullptr;
    EdgeInsets caps;
    // The stretching part is the one point after each cap; the caps on the
    // far side take the rest.
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        // An image 21 points wide with a left cap of 10 gets a right cap of 10, leaving one point
        // to stretch. A cap as wide as the image or wider would make this negative, so it stops at
        // 0.
        caps.right = std::max(0.0, image->size.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, image->size.height - topCapHeight - 1);
    }
    return resizableImage(image, caps);
}

ImageTraits ImageTraits::current() {
    const Screen& screen = Screen::mainScreen();
    const Rect bounds = screen.bounds();
    const bool tablet = Device::currentDevice().idiom() == UserInterfaceIdiom::Pad;
    // The longer side is compared, so the answer is the same whichever way round the bounds are
    // given.
    return {tablet, !tablet && std::max(bounds.width(), bounds.height()) == 568, screen.scale()};
}

std::vector<ImageVariant> imageVariantCandidates(const std::string& name, const ImageTraits& traits) {
    std::string base = name;
    std::string extension;
    // The endings come off from the outside in: extension, device suffix, then "@2x". Each test
    // relies on the one before having cleared the end of the name.
    for (const char* ext : {".png", ".jpg", ".jpeg", ".svg"}) {
        if (endsWith(base, ext)) {
            extension = ext;
            base.resize(base.size() - extension.size());
            break;
        }
    }
    std::vector<std::string> devices;
    for (const char* given : {"~ipad", "~iPad", "~iphone"}) {
        if (endsWith(base, given)) {
            devices = {given};
            base.resize(base.size() - devices.front().size());
            break;
        }
    }
    if (devices.empty()) {
        devices = traits.tablet ? std::vector<std::string>{"~ipad", "~iPad", ""}
                                : std::vector<std::string>{"~iphone", ""};
    }
    std::vector<double> scales = traits.scale >= 2 ? std::vector<double>{2, 1} : std::vector<double>{1, 2};
    if (endsWith(base, "@2x")) {
        base.resize(base.size() - 3);
        // The loop below puts "@2x" back for scale 2, so the name keeps it exactly once.
        scales = {2};
    }
    std::vector<std::string> heights{""};
    if (traits.tallPhone && !traits.tablet && !endsWith(base, "-568h")) heights = {"-568h", ""};

    std::vector<ImageVariant> out;
    for (const auto& device : devices) {
        for (const auto& height : heights) {
            for (double scale : scales) {
                // For "icon.png" on the tall phone at scale 2 the list begins
                // icon-568h@2x~iphone.png, icon-568h~iphone.png, icon@2x~iphone.png,
                // icon~iphone.png, then repeats those four without "~iphone".
                out.push_back({base + height + (scale == 2 ? "@2x" : "") + device + extension, scale});
            }
        }
    }
    return out;
}

}  // namespace pellam::ui
