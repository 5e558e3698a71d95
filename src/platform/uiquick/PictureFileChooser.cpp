#include "platform/uiquick/PictureFileChooser.h"

#include <cstdint>
#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::uiquick {

PictureFileChooser::PictureFileChooser(QString folder, std::size_t maxPixelBytes)
    : folder_(std::move(folder)), maxPixelBytes_(maxPixelBytes ? maxPixelBytes : defaultMaxPixelBytes()) {
    if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

PictureFileChooser::~PictureFileChooser() {
    alive_.reset();
    // Its answer goes with it: closed, it answers nothing.
    if (dialog_) dialog_->reject();
}

QStringList PictureFileChooser::pictureNameFilters() {
    const auto readable = QImageReader::supportedImageFormats();
    QStringList patterns;
    for (const char* format : {"png", "jpg", "jpeg", "heic", "heif"})
        if (readable.contains(format)) patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return patterns;
}

std::size_t PictureFileChooser::defaultMaxPixelBytes() {
    const int megabytes = QImageReader::allocationLimit();
    // 0 means no limit in Qt; a picture for a mail still gets one.
    return static_cast<std::size_t>(megabytes > 0 ? megabytes : 256) * 1024 * 1024;
}

ui::ImageChoice PictureFileChooser::readPicture(const QString& path, std::size_t maxPixelBytes) {
    const QFileInfo info(path);
    const std::string name = info.fileName().toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN("the chosen file cannot be read");
        return ui::ImageChoice::failed(ui::ImagePickerFailureReason::Unreadable, name);
    }
    QImageReader reader(&file);
    // Photos carry their orientation apart from their pixels.
    reader.setAutoTransform(true);
    // A few bytes can announce a picture of gigabytes: the header decides
    // before anything is decoded.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        LOG_WARN("the chosen file is not a picture this app reads");
        return ui::ImageChoice::failed(ui::ImagePickerFailureReason::NotAPicture, name);
    }
    const auto pixelBytes =
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4;
    if (pixelBytes > maxPixelBytes) {
        LOG_WARN("the chosen picture is too large ({} x {})", size.width(), size.height());
        return ui::ImageChoice::failed(ui::ImagePickerFailureReason::TooLarge, name);
    }
    QImage pixels = reader.read();
    if (pixels.isNull()) {
        // The reader's own allocation limit stays in force as well, for a
        // header that understates what decoding takes.
        LOG_WARN("the chosen file did not decode: {}", reader.errorString().toStdString());
        return ui::ImageChoice::failed(ui::ImagePickerFailureReason::NotAPicture, name);
    }
    ui::PickedImage picked;
    picked.image = ui::imageFromQImage(std::move(pixels));
    picked.referenceURL = QUrl::fromLocalFile(info.absoluteFilePath()).toString().toStdString();
    picked.name = name;
    return ui::ImageChoice::picture(std::move(picked));
}

void PictureFileChooser::choosePicture(std::function<void(ui::ImageChoice)> done) {
    PELLAM_UI_CHECK_MAIN("the picture chooser");
    // The image picker refuses a second present while one shows; this is
    // the same guard for a caller that goes around it.
    if (dialog_) {
        LOG_WARN("the picture chooser is showing already");
        if (done) done(ui::ImageChoice::cancelled());
        return;
    }
    // A Pictures folder the desktop has not made yet would open the dialog
    // in its parent with "Pictures" typed as a file name: the home instead.
    const QString start = QDir(folder_).exists() ? folder_ : QDir::homePath();
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose a Picture"), start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Ours, not the desktop's: the same everywhere, and never a modal loop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Pictures (%1)").arg(pictureNameFilters().join(' ')));
    // One answer, whichever way the chooser closes.
    auto answer = std::make_shared<std::function<void(ui::ImageChoice)>>(std::move(done));
    std::weak_ptr<bool> alive = alive_;
    const std::size_t limit = maxPixelBytes_;
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [this, alive, dialog, answer, limit](int result) {
                         // Closed, it is gone for the next choice even before it is deleted.
                         if (alive.lock() && dialog_ == dialog) dialog_ = nullptr;
                         if (!*answer) return;
                         auto respond = std::move(*answer);
                         *answer = nullptr;
                         const QStringList files = dialog->selectedFiles();
                         if (result != QDialog::Accepted || files.isEmpty()) {
                             respond(ui::ImageChoice::cancelled());
                             return;
                         }
                         // A photo takes a while to decode: off the main thread, so the app
                         // stays usable, with the answer back on the main queue.
                         dispatch::Queue::global(dispatch::Priority::Default)
                             ->async([path = files.front(), limit, respond = std::move(respond)]() mutable {
                                 auto choice = std::make_shared<ui::ImageChoice>(readPicture(path, limit));
                                 dispatch::Queue::main()->async(
                                     [choice, respond = std::move(respond)] { respond(std::move(*choice)); });
                             });
                     });
    dialog_ = dialog;
    dialog->show();
}

}  // namespace pellam::uiquick
