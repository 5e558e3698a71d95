#include "platform/uigfx/DesktopPhotoAlbum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QStandardPaths>
#include <QString>
#include <QTransform>
#include <QUrl>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::ui {

namespace {

namespace fs = std::filesystem;

// Pictures that would take more memory than this once decoded are refused
// before a pixel is decoded: a few bytes from outside can announce a
// picture of gigabytes.
constexpr std::uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;
// How many numbered names a save tries before it gives up.
constexpr int kMaxNameTries = 10000;
constexpr int kMaxTemporaryTries = 100;
constexpr std::size_t kMaxBaseNameBytes = 100;

Error albumError(long code, std::string description) {
    return Error{PhotoAlbum::kErrorDomain, code, std::move(description)};
}

Error writeError(const std::string& what, int errnum) {
    return albumError(PhotoAlbum::WriteFailed, what + ": " + std::strerror(errnum));
}

fs::path defaultFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) return {};
    return fs::path(pictures.toStdString()) / Bundle::displayName();
}

void answer(PhotoAlbum::SaveDone done, Result<std::string> result) {
    dispatch::Queue::main()->async([done = std::move(done), result = std::move(result)]() mutable {
        if (done) done(std::move(result));
    });
}

struct Encoded {
    Bytes bytes;
    const char* extension;
};

Result<Encoded> encode(const QImage& pixels, bool photo) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // A photo stays a photo; anything else keeps every pixel (and its
    // transparency) as PNG.
    const bool ok = photo ? pixels.save(&buffer, "JPEG", 100) : pixels.save(&buffer, "PNG");
    if (!ok) return albumError(PhotoAlbum::NotAnImage, "the picture could not be encoded");
    return Encoded{Bytes(out.begin(), out.end()), photo ? ".jpg" : ".png"};
}

// Writes the bytes under the first free name of "<base><ext>", "<base>-2<ext>"
// ...: into a temporary file first, which then takes the name only if no
// file holds it (the system checks and renames in one step, so two saves
// racing for a name never replace each other's picture).
Result<fs::path> writeUnique(const fs::path& folder, const std::string& base, const char* extension,
                             const Bytes& bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return albumError(PhotoAlbum::WriteFailed, "the album folder cannot be made: " + ec.message());

    // The picture is the user's like any other they save: its permissions
    // follow their umask (a mkstemp file would stay readable by its owner
    // alone), so the temporary file is made here under a random name.
    int fd = -1;
    fs::path temporary;
    std::random_device random;
    for (int attempt = 0; attempt < kMaxTemporaryTries && fd < 0; ++attempt) {
        temporary = folder / ("." + base + "." + std::to_string(random()) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return writeError("the album file cannot be made", errno);
    }
    if (fd < 0) return writeError("the album file cannot be made", EEXIST);
    auto fail = [&](const std::string& what, int errnum) -> Result<fs::path> {
        ::unlink(temporary.c_str());
        return writeError(what, errnum);
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int errnum = n < 0 ? errno : EIO;
            ::close(fd);
            return fail("the picture cannot be written", errnum);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int errnum = errno;
        ::close(fd);
        return fail("the picture cannot be written", errnum);
    }
    ::close(fd);

    for (int number = 1; number <= kMaxNameTries; ++number) {
        const std::string name =
            base + (number > 1 ? "-" + std::to_string(number) : std::string()) + extension;
        auto target = childPath(folder, name);
        if (!target) return fail("not a file name", EINVAL);
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0)
            return *target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return fail("the picture cannot be named", errno);
        // A file system that cannot rename without replacing: a hard link
        // takes the name only when it is free as well.
        if (::link(temporary.c_str(), target->c_str()) == 0) {
            ::unlink(temporary.c_str());
            return *target;
        }
        if (errno == EEXIST) continue;
        return fail("the picture cannot be named", errno);
    }
    return fail("the album has no free name for the picture", EEXIST);
}

void saveOnQueue(fs::path folder, std::string name, PhotoAlbum::SaveDone done,
                 std::function<Result<std::pair<QImage, bool>>()> decode, ImageOrientation orientation) {
    if (folder.empty()) {
        answer(std::move(done), albumError(PhotoAlbum::WriteFailed, "there is no pictures folder"));
        return;
    }
    dispatch::Queue::global(dispatch::Priority::Default)
        ->async([folder = std::move(folder), name = std::move(name), done = std::move(done),
                 decode = std::move(decode), orientation]() mutable {
            // Every picture this block made is gone before the caller hears
            // the answer: nothing of Qt's is still in use here once the
            // main thread has it (and may be ending the process).
            const auto saved = [&]() -> Result<std::string> {
                auto decoded = decode();
                decode = nullptr;
                if (!decoded) return decoded.error();
                const QImage upright = DesktopPhotoAlbum::oriented(decoded->first, orientation);
                auto encoded = encode(upright, decoded->second);
                if (!encoded) return encoded.error();
                auto written = writeUnique(folder, DesktopPhotoAlbum::baseNameFor(name), encoded->extension,
                                           encoded->bytes);
                if (!written) {
                    LOG_WARN("the album could not keep a picture: {}", written.error().description);
                    return written.error();
                }
                return QUrl::fromLocalFile(QString::fromStdString(written->string()))
                    .toString(QUrl::FullyEncoded)
                    .toStdString();
            }();
            if (!saved) return answer(std::move(done), saved.error());
            answer(std::move(done), *saved);
        });
}

}  // namespace

DesktopPhotoAlbum::DesktopPhotoAlbum(std::filesystem::path folder) : folder_(std::move(folder)) {}

fs::path DesktopPhotoAlbum::folder() const {
    return folder_.empty() ? defaultFolder() : folder_;
}

QImage DesktopPhotoAlbum::oriented(const QImage& pixels, ImageOrientation orientation) {
    // Qt turns by whole quarters without resampling; a positive angle turns
    // clockwise on screen.
    auto turned = [](const QImage& image, int degrees) {
        return image.transformed(QTransform().rotate(degrees));
    };
    switch (orientation) {
        case ImageOrientation::Up:
            return pixels;
        case ImageOrientation::Down:
            return pixels.mirrored(true, true);
        case ImageOrientation::Left:
            return turned(pixels, -90);
        case ImageOrientation::Right:
            return turned(pixels, 90);
        case ImageOrientation::UpMirrored:
            return pixels.mirrored(true, false);
        case ImageOrientation::DownMirrored:
            return pixels.mirrored(false, true);
        case ImageOrientation::LeftMirrored:
            return turned(pixels.mirrored(true, false), -90);
        case ImageOrientation::RightMirrored:
            return turned(pixels.mirrored(true, false), 90);
    }
    return pixels;
}

std::string DesktopPhotoAlbum::baseNameFor(const std::string& suggested) {
    // Only the last component of whatever path it is, so no folder of it
    // counts.
    std::string name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    // The extension is the album's to choose, by what it writes.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    std::string clean;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    // No hidden file, no "." or "..".
    const auto first = clean.find_first_not_of(". ");
    clean = first == std::string::npos ? std::string() : clean.substr(first);
    if (clean.size() > kMaxBaseNameBytes) {
        std::size_t cut = kMaxBaseNameBytes;
        // Never inside a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
        clean.resize(cut);
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    return clean.empty() ? "Photo" : clean;
}

void DesktopPhotoAlbum::saveImage(ImagePtr image, ImageOrientation orientation, std::string name,
                                  SaveDone done) {
    auto decode = [image = std::move(image)]() -> Result<std::pair<QImage, bool>> {
        const QImage pixels = image ? qImageOf(*image) : QImage();
        if (pixels.isNull()) return albumError(NotAnImage, "the image has no pixels");
        // Without the file it came from, a picture that needs no
        // transparency is taken for a photo.
        return std::pair{pixels, !pixels.hasAlphaChannel()};
    };
    saveOnQueue(folder(), std::move(name), std::move(done), std::move(decode), orientation);
}

void DesktopPhotoAlbum::saveImageData(Bytes data, ImageOrientation orientation, std::string name,
                                      SaveDone done) {
    auto decode = [data = std::move(data)]() -> Result<std::pair<QImage, bool>> {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<qsizetype>(data.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The tag the data carries says how it stands; the pixels written
        // carry none.
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (data.empty() || !reader.canRead() || !size.isValid() || size.isEmpty())
            return albumError(NotAnImage, "the data is no picture");
        if (static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4 >
            kMaxPixelBytes)
            return albumError(NotAnImage, "the picture is too large");
        const bool photo = reader.format() == "jpeg";
        QImage pixels = reader.read();
        if (pixels.isNull()) return albumError(NotAnImage, "the data is no picture");
        return std::pair{std::move(pixels), photo};
    };
    saveOnQueue(folder(), std::move(name), std::move(done), std::move(decode), orientation);
}

std::string DesktopPhotoAlbum::savedFolderName(const std::string& url) const {
    PELLAM_UI_CHECK_MAIN("the photo album");
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile()) return {};
    const fs::path folder = fs::path(parsed.toLocalFile().toStdString()).parent_path().lexically_normal();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty()) {
        const fs::path base = fs::path(pictures.toStdString()).lexically_normal();
        const fs::path inside = folder.lexically_relative(base);
        if (!inside.empty() && *inside.begin() != "..") {
            const fs::path shown = base.filename().empty() ? base.parent_path().filename() : base.filename();
            return (inside == "." ? shown : shown / inside).string();
        }
    }
    return folder.string();
}

void DesktopPhotoAlbum::assetForURL(std::string url, LookupDone done) {
    dispatch::Queue::global(dispatch::Priority::Default)
        ->async([folder = folder(), url = std::move(url), done = std::move(done)]() mutable {
            AlbumAsset asset;
            const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
            if (parsed.isValid() && parsed.isLocalFile() && !folder.empty()) {
                std::error_code ec;
                const fs::path file = fs::canonical(fs::path(parsed.toLocalFile().toStdString()), ec);
                std::error_code folderEc;
                const fs::path album = fs::canonical(folder, folderEc);
                // Only the album's own pictures: a file elsewhere, or a
                // link that leads out of the album, is none of its assets.
                if (!ec && !folderEc && file.parent_path() == album && fs::is_regular_file(file, ec)) {
                    asset.exists = true;
                    asset.fileName = file.filename().string();
                }
            }
            dispatch::Queue::main()->async([done = std::move(done), asset = std::move(asset)] {
                if (done) done(asset);
            });
        });
}

}  // namespace pellam::ui
