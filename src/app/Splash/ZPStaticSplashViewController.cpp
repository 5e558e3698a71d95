/*
 * Chooses the launch image for the device, cuts its top strip and shows it with a spinner.
 * viewDidLoad passes the choice from launchImageFor to launchPicture, which returns an image whose
 * pixels a block makes on demand. That block tries readKept first; failing that, it draws through
 * cutImage and hands the result to keep on a background queue. Both ways use the one path from
 * keptPicturePath.
 */
#include "app/Splash/ZPStaticSplashViewController.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <QImage>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::app {

ZPStaticSplashViewController::LaunchImage ZPStaticSplashViewController::launchImageFor(
    ui::UserInterfaceIdiom idiom, ui::InterfaceOrientation orientation, double screenHeight) {
    // A pad goes by orientation alone and loses nothing at the top; any other device goes by
    // height alone.
    if (idiom == ui::UserInterfaceIdiom::Pad) {
        const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                              orientation == ui::InterfaceOrientation::PortraitUpsideDown;
        return {portrait ? "Default-Portrait" : "Default-Landscape", 0};
    }
    // Only a height of exactly 568 takes the tall picture; 480 and 667 both get Default.
    return {screenHeight == 568 ? "Default-568h" : "Default", ui::kStatusBarHeight};
}

ui::ImagePtr ZPStaticSplashViewController::cutImage(const ui::ImagePtr& image, double topCut) {
    if (!image || !image->bitmap || image->size.width <= 0 || image->size.height <= topCut) return nullptr;
    // Size and topCut are in points, the crop in pixels: 320 by 568 at scale 2 with a cut of 20
    // gives a rectangle at y 40, 640 wide and 1096 high.
    const double scale = image->scale;
    return ui::croppedImage(*image, ui::Rect{0, topCut * scale, image->size.width * scale,
                                             (image->size.height - topCut) * scale});
}

namespace {

// A kept picture: this header, then its rows of premultiplied ARGB32 pixels
// as they are in memory. Reading it back is a copy, where drawing the
// picture, or decoding it from a compressed file, takes several times as
// long at a screen's size.
struct KeptHeader {
    // Copied to and from the file as raw memory, 8 + 4 + 4 = 16 bytes, so changing a field changes
    // the file's layout.
    char magic[8];
    std::uint32_t width;
    std::uint32_t height;
};
constexpr char kKeptMagic[8] = {'P', 'E', 'L', 'P', 'I', 'X', '0', '1'};

// Gives a null QImage when the file is missing or does not match, which tells launchPicture to
// draw instead.
QImage readKept(const std::filesystem::path& file, QSize size) {
    const auto bytes = readFile(file);
    if (!bytes) return {};
    const auto length = static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
    KeptHeader header{};
    // Checked before anything is copied, so the header and the rows lie inside the buffer: 640 by
    // 1096 needs 16 + 2805760 bytes.
    if (bytes->size() != sizeof header + length) return {};
    std::memcpy(&header, bytes->data(), sizeof header);
    if (std::memcmp(header.magic, kKeptMagic, sizeof kKeptMagic) != 0 ||
        header.width != static_cast<std::uint32_t>(size.width()) ||
        header.height != static_cast<std::uint32_t>(size.height()))
        return {};
    QImage pixels(size, QImage::Format_ARGB32_Premultiplied);
    // The file holds rows packed at four bytes a pixel; going through scanLine leaves the row
    // spacing in memory to QImage.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(pixels.scanLine(y),
                    bytes->data() + sizeof header + static_cast<std::size_t>(y) * size.width() * 4,
                    static_cast<std::size_t>(size.width()) * 4);
    return pixels;
}

void keep(const std::filesystem::path& file, QImage pixels) {
    // The parameter shares its pixels with the picture being shown; a conversion that changes them
    // detaches this copy first.
    pixels.convertTo(QImage::Format_ARGB32_Premultiplied);
    KeptHeader header{};
    std::memcpy(header.magic, kKeptMagic, sizeof kKeptMagic);
    header.width = static_cast<std::uint32_t>(pixels.width());
    header.height = static_cast<std::uint32_t>(pixels.height());
    Bytes bytes(sizeof header + static_cast<std::size_t>(pixels.width()) * pixels.height() * 4);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(bytes.data() + sizeof header + static_cast<std::size_t>(y) * pixels.width() * 4,
                    pixels.constScanLine(y), static_cast<std::size_t>(pixels.width()) * 4);
    // A failure here or in the write costs only another drawing at a later start. Writing
    // atomically keeps readKept from meeting a half-written file.
    if (!ensureOwnerOnlyFolder(file.parent_path())) return;
    if (auto written = writeFileAtomically(file, bytes); !written)
        LOG_WARN("the launch picture could not be kept: {}", written.error().description);
}

}  // namespace

std::filesystem::path ZPStaticSplashViewController::keptPicturePath(const LaunchImage& choice, double scale) {
    // The hash of this string ends the file name, so a change in any part leads to a new path and
    // the old copy is no longer looked up.
    std::string identity = choice.name + "|" + std::to_string(choice.topCut) + "|" + std::to_string(scale) +
                           "|" + Bundle::buildVersion() + "|" + Bundle::commitHash();
    // The drawing itself, where it is a file of ours: an edited picture in
    // the same build is another picture.
    std::error_code error;
    if (const auto drawing = Bundle::main().imagePath(choice.name + ".svg")) {
        const auto size = std::filesystem::file_size(*drawing, error);
        const auto changed = std::filesystem::last_write_time(*drawing, error);
        identity += "|" + std::to_string(error ? 0 : size) + "|" +
                    std::to_string(error ? 0 : changed.time_since_epoch().count());
    }
    char name[64];
    // At scale 2 the picture Default becomes Default-2x-, 16 hex digits, then .pixels.
    std::snprintf(name, sizeof name, "-%gx-%016zx.pixels", scale, std::hash<std::string>{}(identity));
    return AppHome::caches() / "LaunchPictures" / (choice.name + name);
}

ui::ImagePtr ZPStaticSplashViewController::launchPicture(const LaunchImage& choice) {
    // The drawing's pixels are made only if the kept copy cannot serve.
    const ui::ImagePtr drawing = ui::Image::imageNamed(choice.name);
    // The same test as in cutImage, made early so that a missing image is null at once and not an
    // empty bitmap later.
    if (!drawing || !drawing->bitmap || drawing->size.width <= 0 || drawing->size.height <= choice.topCut)
        return nullptr;
    const double scale = drawing->scale;
    const ui::Size size{drawing->size.width, drawing->size.height - choice.topCut};
    // Whole pixels, because the kept header and the drawn result must both match this size
    // exactly: 548 points at scale 1.5 give 822.
    const QSize pixels(static_cast<int>(std::lround(size.width * scale)),
                       static_cast<int>(std::lround(size.height * scale)));
    // The block holds its own copies, the drawing included, because it may run after this method
    // has returned.
    auto bitmap = std::make_shared<ui::QtImageBitmap>([drawing, topCut = choice.topCut, pixels,
                                                       kept = keptPicturePath(choice, scale)]() -> QImage {
        if (QImage read = readKept(kept, pixels); !read.isNull()) return read;
        const auto cut = cutImage(drawing, topCut);
        QImage drawn = cut ? ui::qImageOf(*cut) : QImage();
        // A failed cut leaves a 0 by 0 QImage, which fails here too, so a picture of the wrong
        // size is neither shown nor kept.
        if (drawn.size() != pixels) return {};
        // Kept off the thread that draws: the picture is wanted now, the
        // copy only at the next start.
        dispatch::Queue::global(dispatch::Priority::Background)->async([kept, drawn] { keep(kept, drawn); });
        return drawn;
    });
    return std::make_shared<ui::Image>(ui::Image{choice.name, size, scale, {}, std::move(bitmap)});
}

void ZPStaticSplashViewController::viewDidLoad() {
    const LaunchImage choice = launchImageFor(ui::Device::currentDevice().idiom(),
                                              ui::Application::sharedApplication().statusBarOrientation(),
                                              ui::Screen::mainScreen().bounds().height());
    const auto& root = view();
    root->setBackgroundColor(ui::Color::white());
    root->layer().setContents(launchPicture(choice));
    root->layer().setContentsGravity(ui::ContentsGravity::ResizeAspectFill);

    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activityIndicator_->setColor(ui::Color::gray(0.5));
    const ui::Rect bounds = root->bounds();
    const ui::Size size = activityIndicator_->frame().size;
    // A 320 by 568 view with a 20 point spinner gives x 150 and y 426, the spinner's top edge.
    activityIndicator_->setFrame(
        ui::Rect{(bounds.width() - size.width) / 2, bounds.height() * 0.75, size.width, size.height});
    activityIndicator_->startAnimating();
    root->addSubview(activityIndicator_);
}

// The spinner sits centred in the lower part of the picture, below the
// name, whatever size the screen gives the view.
void ZPStaticSplashViewController::viewWillLayoutSubviews() {
    // Needs the spinner made in viewDidLoad. Only the spinner is placed again; the picture chosen
    // at load stays.
    const ui::Rect bounds = view()->bounds();
    const ui::Size size = activityIndicator_->frame().size;
    activityIndicator_->setFrame(
        ui::Rect{(bounds.width() - size.width) / 2, bounds.height() * 0.75, size.width, size.height});
}

}  // namespace pellam::app
