// The saved-photos album: where a picture the user keeps (an attachment's,
// a camera's) is written, and where it is found again by the URL the save
// gave. The platform's album answers later, so this one does too: every
// answer comes on the main queue, never inside the call.
//
// The application installs the desktop's album (a folder in the pictures
// folder); tests install a recording one. Installing and reading the current
// album belong to the main thread; saves and look-ups may be asked from any
// thread, and their answers still come on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/ui/Image.h"

namespace pellam::ui {

// What a look-up finds: whether the album holds a picture at that URL, and
// the picture's file name when it does.
struct AlbumAsset {
    bool exists = false;
    std::string fileName;
    friend bool operator==(const AlbumAsset&, const AlbumAsset&) = default;
};

class PhotoAlbum {
  public:
    static constexpr const char* kErrorDomain = "pellam.photoalbum";
    enum ErrorCode : long {
        NotAnImage = 1,   // the bytes or the image hold no picture
        WriteFailed = 2,  // the album's folder or file could not be written
        NoAlbum = 3,      // no album is installed
        Refused = 4,      // the album refused the save (a test's album)
    };

    // With the saved picture's file URL, or why nothing was saved.
    using SaveDone = std::function<void(Result<std::string>)>;
    using LookupDone = std::function<void(AlbumAsset)>;

    virtual ~PhotoAlbum() = default;

    // Saves the picture turned by `orientation`. `name` suggests the file's
    // name (an attachment's name, say); the album picks the name it writes
    // and never replaces a picture it already holds.
    virtual void saveImage(ImagePtr image, ImageOrientation orientation, std::string name, SaveDone done) = 0;
    // The same for encoded bytes (PNG, JPEG ...): a tag of their own that
    // says how they stand is honoured, and `orientation` turns them further.
    virtual void saveImageData(Bytes data, ImageOrientation orientation, std::string name, SaveDone done) = 0;
    // Whether the URL names a picture of this album, and its file name.
    virtual void assetForURL(std::string url, LookupDone done) = 0;
    // The folder a picture this album saved at `url` went into, named as a
    // person finds it (the desktop's album says "Pictures/Pellam" for its
    // folder in the pictures folder); by default the folder's path. Empty
    // for a URL that names no local file. Main thread.
    virtual std::string savedFolderName(const std::string& url) const;

    // The album screens save to; null until one is installed. Main thread.
    static std::shared_ptr<PhotoAlbum> current();
    static void setCurrent(std::shared_ptr<PhotoAlbum> album);
};

// An album for tests: remembers every save asked of it and answers with a
// made-up URL that its look-up then finds, or, when `refusal` is set,
// answers every save with that error and keeps nothing.
class RecordingPhotoAlbum : public PhotoAlbum {
  public:
    struct Save {
        ImagePtr image;  // null for a save of bytes
        Bytes data;      // empty for a save of an image
        ImageOrientation orientation = ImageOrientation::Up;
        std::string name;
    };

    void saveImage(ImagePtr image, ImageOrientation orientation, std::string name, SaveDone done) override;
    void saveImageData(Bytes data, ImageOrientation orientation, std::string name, SaveDone done) override;
    void assetForURL(std::string url, LookupDone done) override;

    // Written as saves and look-ups are asked, from any thread; read them
    // (and set `refusal`) on the main thread, where the answers come.
    std::vector<Save> saves;             // every save asked, refused or not
    std::vector<std::string> savedURLs;  // the URLs of the saves kept
    std::vector<std::string> lookedUp;   // every URL asked about
    std::optional<Error> refusal;

  private:
    void save(Save save, SaveDone done);
    std::mutex mutex_;
};

}  // namespace pellam::ui
