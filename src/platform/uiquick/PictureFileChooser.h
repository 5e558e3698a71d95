// The photo library on the desktop: a file chooser on the pictures folder
// that leaves the rest of the app usable while it shows (the phone's picker
// is a sheet over the app, not a modal loop). It offers the picture formats
// this Qt reads among PNG, JPEG and HEIC, reads the chosen file off the main
// thread, and answers the image picker on the main queue with the picture,
// its file URL and its name. A chosen file that cannot be read, is no
// picture, or would decode to more pixels than the limit is a failure the
// person is told of; closing the chooser is a cancel.
//
// Needs a QApplication (the chooser is a widget). Main thread only, but for
// readPicture, which any thread may run.
#pragma once

#include <cstddef>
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
    // `maxPixelBytes`: the most a picture's pixels may take decoded (4 bytes
    // a pixel); the image reader's allocation limit when 0.
    explicit PictureFileChooser(QString folder = {}, std::size_t maxPixelBytes = 0);
    ~PictureFileChooser() override;
    PictureFileChooser(const PictureFileChooser&) = delete;
    PictureFileChooser& operator=(const PictureFileChooser&) = delete;

    void choosePicture(std::function<void(ui::ImageChoice)> done) override;

    // The chooser on screen, or null: what a test drives.
    QFileDialog* dialog() const { return dialog_; }
    // The file name patterns offered, e.g. "*.png".
    static QStringList pictureNameFilters();
    // The picture in that file, with its orientation applied, or why there
    // is none. The header's size is checked against `maxPixelBytes` before
    // a pixel is decoded.
    static ui::ImageChoice readPicture(const QString& path, std::size_t maxPixelBytes);
    // The image reader's allocation limit in bytes.
    static std::size_t defaultMaxPixelBytes();

  private:
    QString folder_;
    std::size_t maxPixelBytes_;
    QPointer<QFileDialog> dialog_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::uiquick
