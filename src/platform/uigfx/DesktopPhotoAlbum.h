// The saved-photos album on the desktop: a folder of the application's in
// the user's pictures folder (the one the picture chooser opens on), made
// when the first picture is saved.
//
// A save writes a new file and never replaces one: the name comes from the
// name suggested, cut to a plain file name (a name from outside never
// reaches another folder), with a number added when the album holds that
// name already, also when two saves race for it. The pixels are turned
// upright before they are written, so every viewer shows them as meant,
// tag or no tag; photos (JPEG) stay JPEG, everything else becomes PNG,
// which keeps transparency. The file appears whole or not at all.
//
// The work runs on a global queue; answers come on the main queue.
#pragma once

#include <filesystem>
#include <string>

#include <QImage>

#include "platform/ui/PhotoAlbum.h"

namespace pellam::ui {

class DesktopPhotoAlbum : public PhotoAlbum {
  public:
    // The album in `folder`; by default the application's folder in the
    // pictures folder the desktop names (XDG), as it is at each save.
    explicit DesktopPhotoAlbum(std::filesystem::path folder = {});

    void saveImage(ImagePtr image, ImageOrientation orientation, std::string name, SaveDone done) override;
    void saveImageData(Bytes data, ImageOrientation orientation, std::string name, SaveDone done) override;
    void assetForURL(std::string url, LookupDone done) override;
    // From the pictures folder, that folder's own name first
    // ("Pictures/Pellam", "Bilder/Pellam"); elsewhere the whole path.
    std::string savedFolderName(const std::string& url) const override;

    // Where the pictures go now.
    std::filesystem::path folder() const;

    // The pixels turned upright.
    static QImage oriented(const QImage& pixels, ImageOrientation orientation);
    // The file name (without extension) a suggested name gives: its last
    // path component without its extension, without leading dots and
    // control characters, at most 100 bytes; "Photo" when nothing is left.
    static std::string baseNameFor(const std::string& suggested);

  private:
    std::filesystem::path folder_;
};

}  // namespace pellam::ui
