/*
 * Registers the font files with Qt and turns a requested font into a QFont of the one shipped
 * family. Installation has to come before text is measured or drawn, because qFontFor() only names
 * the family and font merging is switched off. Widths come out in points when the QFont is
 * measured on fontDevice().
 */
#include "platform/uigfx/Fonts.h"

#include <mutex>

#include <QFontDatabase>
#include <QImage>
#include <QString>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::ui {

namespace {
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

FontFace faceForFontName(const std::string& name) {
    // Every sans name the screens use is the one family; the weights we have
    // are regular and bold, so medium reads as bold and light as regular.
    const bool bold = endsWith(name, "-Bold") || endsWith(name, "-Medium") || endsWith(name, "-BoldMT") ||
                      endsWith(name, "-Heavy") || endsWith(name, "-Black");
    return {kShippedFamily, bold};
}

bool installShippedFonts() {
    return installShippedFonts(Bundle::main().resourcesPath() / "fonts");
}

// Returns true as soon as the database holds the family, so the folder is read again only after a
// failed attempt. The lock keeps two threads from loading the same files together.
bool installShippedFonts(const std::filesystem::path& folder) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (QFontDatabase::families().contains(QString::fromUtf8(kShippedFamily))) return true;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop, and the check after
    // it reports the failure.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto ext = entry.path().extension().string();
        if (ext != ".ttf" && ext != ".otf") continue;
        if (QFontDatabase::addApplicationFont(QString::fromStdString(entry.path().string())) < 0) {
            LOG_ERROR("could not load the font {}", entry.path().string());
        }
    }
    if (!QFontDatabase::families().contains(QString::fromUtf8(kShippedFamily))) {
        LOG_ERROR("the shipped fonts are missing from {} (the build copies them there)", folder.string());
        return false;
    }
    return true;
}

QFont qFontFor(const Font& font) {
    const FontFace face = faceForFontName(font.name);
    QFont q(QString::fromStdString(face.family));
    q.setWeight(face.bold ? QFont::Bold : QFont::Normal);
    // Qt refuses a point size that is not positive, so zero or less becomes 12.
    q.setPointSizeF(font.pointSize > 0 ? font.pointSize : 12);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    q.setKerning(true);
    return q;
}

const QPaintDevice* fontDevice() {
    // 72 dots per inch: Qt's points are then our points.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 72 / 0.0254 m = 2834.6, rounded to 2835.
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

}  // namespace pellam::ui
