// The photo library on the desktop: a file chooser on the pictures folder
// that leaves the rest of the app usable while it shows (the phone's picker
// is a sheet over the app, not a modal loop). It offers the picture formats
// this Qt reads among PNG, JPEG and HEIC, reads the chosen file, and answers
// the image picker with the picture, its file URL and its name; closing the
// chooser, or a file that does not read as a picture, answers nothing.
//
// Needs a QApplication (the chooser is a widget). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "platform/ui/PlatformServices.h"

class QFileDialog;

namespace pellam::uiquick {

class PictureFileChooser : public ui::ImageChooser {
  public:
    // `folder`: where the chooser opens; the pictures folder when empty.
    explicit PictureFileChooser(QString folder = {});
    ~PictureFileChooser() override;
    PictureFileChooser(const PictureFileChooser&) = delete;
    PictureFileChooser& operator=(const PictureFileChooser&) = delete;

    void choosePicture(std::function<void(std::optional<ui::PickedImage>)> done) override;

    // The chooser on screen, or null: what a test drives.
    QFileDialog* dialog() const { return dialog_; }
    // The file name patterns offered, e.g. "*.png".
    static QStringList pictureNameFilters();
    // The picture in that file, or nothing when it does not read as one.
    static std::optional<ui::PickedImage> readPicture(const QString& path);

  private:
    QString folder_;
    QPointer<QFileDialog> dialog_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::uiquick
