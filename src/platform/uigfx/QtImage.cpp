#include "platform/uigfx/QtImage.h"

#include <cstdint>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include "platform/foundation/Log.h"

namespace pellam::ui {

ImagePtr imageFromQImage(QImage pixels, double scale, std::string name) {
    if (pixels.isNull()) return nullptr;
    if (scale <= 0) scale = 1;
    const Size size{pixels.width() / scale, pixels.height() / scale};
    return std::make_shared<Image>(
        Image{std::move(name), size, scale, {}, std::make_shared<QtImageBitmap>(std::move(pixels))});
}

QImage qImageOf(const Image& image) {
    if (const auto* bitmap = dynamic_cast<const QtImageBitmap*>(image.bitmap.get())) return bitmap->image();
    return {};
}

ImagePtr imageWithData(const Bytes& data, double scale) {
    if (data.empty()) return nullptr;
    QImage decoded;
    decoded.loadFromData(data.data(), static_cast<int>(data.size()));
    return imageFromQImage(std::move(decoded), scale);
}

ImagePtr imageWithDataWithin(const Bytes& data, std::size_t maxPixelBytes) {
    if (data.empty()) return nullptr;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A few bytes can announce a picture of gigabytes: the header's size
    // decides before anything is decoded.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) return nullptr;
    const auto pixelBytes =
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4;
    if (pixelBytes > maxPixelBytes) return nullptr;
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.size() != size) return nullptr;
    return imageFromQImage(std::move(decoded));
}

namespace {
Bytes encode(const Image& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!qImageOf(image).save(&buffer, format, quality)) return {};
    return Bytes(bytes.begin(), bytes.end());
}

// The size in pixels of the file drawn at `scale`, read from its header
// alone (a drawing's width and height, a bitmap's header); none when the
// header does not say it plainly.
std::optional<QSize> pixelSizeOf(const std::filesystem::path& file, double scale) {
    const QString path = QString::fromStdString(file.string());
    if (file.extension() != ".svg") {
        QImageReader reader(path);
        const QSize size = reader.size();
        if (!reader.canRead() || !size.isValid() || size.isEmpty()) return std::nullopt;
        return size;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    QXmlStreamReader xml(&in);
    while (!xml.atEnd() && !xml.isStartElement()) xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("svg")) return std::nullopt;
    // Whole numbers of user units only: the size the drawing's renderer
    // reports for them, without the renderer.
    bool wide = false, high = false;
    const int width = xml.attributes().value("width").toInt(&wide);
    const int height = xml.attributes().value("height").toInt(&high);
    if (!wide || !high || width <= 0 || height <= 0) return std::nullopt;
    return QSize(width, height) * scale;
}

QImage readFile(const std::filesystem::path& file, double scale) {
    const QString path = QString::fromStdString(file.string());
    if (file.extension() == ".svg") {
        // Drawings are sized in points; draw them at the variant's scale.
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) return {};
        const QSize size = (renderer.defaultSize() * scale);
        QImage pixels(size, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter painter(&pixels);
        renderer.render(&painter);
        return pixels;
    }
    QImageReader reader(path);
    return reader.read();
}
}  // namespace

Bytes pngRepresentation(const Image& image) {
    return encode(image, "PNG", -1);
}

Bytes jpegRepresentation(const Image& image, double quality) {
    return encode(image, "JPEG", static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100));
}

BundleImageSource::BundleImageSource(const Bundle& bundle, std::optional<ImageTraits> traits)
    : bundle_(bundle), traits_(traits) {}

ImagePtr BundleImageSource::imageWithData(const Bytes& data, std::size_t maxPixelBytes) const {
    return imageWithDataWithin(data, maxPixelBytes);
}

ImagePtr BundleImageSource::imageNamed(const std::string& name) const {
    const ImageTraits traits = traits_ ? *traits_ : ImageTraits::current();
    // The same name may read another file once the device changes.
    std::string key = name;
    key += traits.tablet ? "|pad" : "|phone";
    key += traits.tallPhone ? "|tall|" : "|";
    key += std::to_string(traits.scale);
    {
        const std::lock_guard lock(mutex_);
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    ImagePtr found;
    for (const auto& variant : imageVariantCandidates(name, traits)) {
        const auto file = bundle_.imagePath(variant.fileName);
        if (!file) continue;
        // A drawing has no pixels of its own: it is drawn at the screen's
        // scale, whichever variant name it was found by.
        const double scale = file->extension() == ".svg" ? traits.scale : variant.scale;
        // Drawn or decoded when first drawn: many images a screen sets up are
        // for states or views that may never show.
        if (const auto pixels = pixelSizeOf(*file, scale)) {
            auto bitmap = std::make_shared<QtImageBitmap>([file = *file, scale, size = *pixels] {
                QImage read = readFile(file, scale);
                if (read.size() != size) {
                    LOG_WARN("the image file {} does not decode as its header says", file.string());
                    return QImage();
                }
                return read;
            });
            found = std::make_shared<Image>(Image{
                name, {pixels->width() / scale, pixels->height() / scale}, scale, {}, std::move(bitmap)});
            break;
        }
        QImage pixels = readFile(*file, scale);
        if (pixels.isNull()) {
            LOG_WARN("the image file {} does not decode", file->string());
            continue;
        }
        found = imageFromQImage(std::move(pixels), scale, name);
        break;
    }
    if (!found) {
        LOG_WARN("no image named \"{}\"; a placeholder keeps the name", name);
        found = std::make_shared<Image>(Image{name, {}, 1, {}, nullptr});
    }
    const std::lock_guard lock(mutex_);
    cache_[key] = found;
    return found;
}

}  // namespace pellam::ui
