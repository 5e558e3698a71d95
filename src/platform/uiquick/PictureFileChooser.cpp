#include "platform/uiquick/PictureFileChooser.h"

#include <memory>
#include <utility>

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::uiquick {

PictureFileChooser::PictureFileChooser(QString folder) : folder_(std::move(folder)) {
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

std::optional<ui::PickedImage> PictureFileChooser::readPicture(const QString& path) {
    QImageReader reader(path);
    // Photos carry their orientation apart from their pixels.
    reader.setAutoTransform(true);
    QImage pixels = reader.read();
    if (pixels.isNull()) {
        LOG_WARN("the chosen file is not a picture this app reads");
        return std::nullopt;
    }
    ui::PickedImage picked;
    picked.image = ui::imageFromQImage(std::move(pixels));
    picked.referenceURL = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString().toStdString();
    picked.name = QFileInfo(path).fileName().toStdString();
    return picked;
}

void PictureFileChooser::choosePicture(std::function<void(std::optional<ui::PickedImage>)> done) {
    PELLAM_UI_CHECK_MAIN("the picture chooser");
    // The image picker refuses a second present while one shows; this is
    // the same guard for a caller that goes around it.
    if (dialog_) {
        LOG_WARN("the picture chooser is showing already");
        if (done) done(std::nullopt);
        return;
    }
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose a Picture"), folder_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Ours, not the desktop's: the same everywhere, and never a modal loop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Pictures (%1)").arg(pictureNameFilters().join(' ')));
    // One answer, whichever way the chooser closes.
    auto answer = std::make_shared<std::function<void(std::optional<ui::PickedImage>)>>(std::move(done));
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, alive, dialog, answer](int result) {
        // Closed, it is gone for the next choice even before it is deleted.
        if (alive.lock() && dialog_ == dialog) dialog_ = nullptr;
        if (!*answer) return;
        auto respond = std::move(*answer);
        *answer = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty())
            respond(std::nullopt);
        else
            respond(readPicture(files.front()));
    });
    dialog_ = dialog;
    dialog->show();
}

}  // namespace pellam::uiquick
