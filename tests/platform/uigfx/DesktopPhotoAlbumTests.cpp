/*
 * Runs the desktop photo album against a temporary home directory and checks the files it really
 * writes. A save goes to the dispatch pool and its answer comes back on the main thread, so the
 * fixture's helpers start the call and then turn the main loop until the answer is there or a time
 * limit passes. The returned URL is turned back into a path, and the file behind it is read again
 * for its name, format, size, pixels or permissions. The environment has to be set before an album
 * is made, which the fixture's constructor sees to. Small generators supply pictures, tagged JPEGs
 * and a PNG with no pixel data.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QUrl>

#include "platform/dispatch/Dispatch.h"
#include "platform/uigfx/DesktopPhotoAlbum.h"
#include "platform/uigfx/QtImage.h"
#include "support/ScopedEnv.h"

using namespace pellam;
using namespace pellam::ui;
namespace fs = std::filesystem;

namespace {

// Pure colours, so the red and blue channels alone tell them apart; the JPEG test measures only
// those two.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// A home of its own, whose desktop names "Bilder" as the pictures folder:
// the album never touches the real user's pictures.
class DesktopPhotoAlbumTest : public ::testing::Test {
  protected:
    // HOME and XDG_CONFIG_HOME are both redirected before the settings file is written. The stream
    // is a temporary, so the file is flushed and closed by the end of its statement, before a test
    // body can make an album.
    DesktopPhotoAlbumTest()
        : home_(makeHome()),
          homeEnv_("HOME", home_.string()),
          configEnv_("XDG_CONFIG_HOME", (home_ / ".config").string()) {
        fs::create_directories(home_ / ".config");
        std::ofstream(home_ / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    }
    ~DesktopPhotoAlbumTest() override {
        // The album's workers have finished with their pictures before the
        // next test (or the process's end) comes.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The limit keeps a worker that never finishes from hanging the whole run. HOME still
        // points at the temporary folder here, because the ScopedEnv members are destroyed only
        // after this body.
        while (!dispatch::poolIsIdle() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The overload with an error code does not report a failed removal by throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Static, since it runs while the first member is being initialised. mkdtemp writes the chosen
    // name over the X's in place, so it needs a writable, null-terminated buffer. ADD_FAILURE is
    // used because the ASSERT macros cannot stand in a function that returns a value.
    static fs::path makeHome() {
        std::string pattern = (fs::temp_directory_path() / "pellam-album-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        return fs::path(name.data());
    }

    fs::path albumFolder() const { return home_ / "Bilder" / "Pellam"; }

    // Saves and waits for the answer, which must come on the main thread.
    Result<std::string> save(PhotoAlbum& album, const ImagePtr& image, ImageOrientation orientation,
                             const std::string& name) {
        // Empty means not answered yet. The callback fills it while wait turns the loop on this
        // same thread, so no lock is needed.
        std::optional<Result<std::string>> answer;
        album.saveImage(image, orientation, name, [&](Result<std::string> result) {
            EXPECT_TRUE(dispatch::isMainThread());
            answer.emplace(std::move(result));
        });
        return wait(answer);
    }
    Result<std::string> saveData(PhotoAlbum& album, const Bytes& data, const std::string& name) {
        std::optional<Result<std::string>> answer;
        // Up adds no turn of its own; a test that wants another orientation has to call
        // saveImageData itself.
        album.saveImageData(data, ImageOrientation::Up, name,
                            [&](Result<std::string> result) { answer.emplace(std::move(result)); });
        return wait(answer);
    }
    AlbumAsset lookUp(PhotoAlbum& album, const std::string& url) {
        std::optional<AlbumAsset> found;
        album.assetForURL(url, [&](AlbumAsset asset) {
            EXPECT_TRUE(dispatch::isMainThread());
            found = asset;
        });
        EXPECT_TRUE(
            dispatch::PlainLoop::runUntil([&] { return found.has_value(); }, std::chrono::seconds(10)));
        // After a timeout this is the same value as for a picture not found; only the failed
        // expectation above tells the two apart.
        return found.value_or(AlbumAsset{});
    }

    static Result<std::string> wait(std::optional<Result<std::string>>& answer) {
        EXPECT_TRUE(
            dispatch::PlainLoop::runUntil([&] { return answer.has_value(); }, std::chrono::seconds(10)));
        // A timeout becomes an ordinary failed Result, so a caller's ASSERT on ok() stops the test
        // and prints "no answer" instead of reading an empty optional.
        if (!answer) return Error{"test", 0, "no answer"};
        return std::move(*answer);
    }

    // Goes through QUrl and not by cutting off the scheme, so escaped characters, such as the
    // space in "beach day.png", come back as they are on disk.
    static fs::path pathOf(const std::string& url) {
        return fs::path(QUrl(QString::fromStdString(url)).toLocalFile().toStdString());
    }

    // Every file under the home but the desktop's settings.
    std::set<fs::path> filesUnderHome() const {
        // A set, so that the order of the directory walk does not matter and the result compares
        // directly with the expected paths. Folders are not counted: an empty album folder still
        // gives an empty set.
        std::set<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(home_))
            if (entry.is_regular_file() && entry.path().filename() != "user-dirs.dirs")
                files.insert(entry.path());
        return files;
    }

    // Has to stay ahead of the two environment members: members are initialised in the order of
    // declaration, and both of those read home_.
    fs::path home_;

  private:
    test::ScopedEnv homeEnv_;
    test::ScopedEnv configEnv_;
};

// Red on the left, blue on the right; with an alpha channel, so it is kept
// as PNG and its pixels compare exactly.
ImagePtr redThenBlue() {
    QImage pixels(2, 1, QImage::Format_ARGB32);
    pixels.setPixelColor(0, 0, kRed);
    pixels.setPixelColor(1, 0, kBlue);
    return imageFromQImage(pixels);
}

Bytes encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(bytes.begin(), bytes.end());
}

// A camera's JPEG: an Exif segment right after the start marker whose one
// entry is the orientation (0: no segment at all).
Bytes withOrientationTag(Bytes jpeg, std::uint8_t orientation) {
    if (orientation == 0) return jpeg;
    // FF E1 marks the segment. Its length is big-endian and counts itself but not the marker: 2
    // for the length, 6 for "Exif" with its two zeros, 8 for the TIFF header and 18 for the
    // directory make 34. Another entry in the directory would have to raise it by 12.
    Bytes exif{0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0};
    // Big-endian TIFF header, the first directory at offset 8.
    exif.insert(exif.end(), {'M', 'M', 0, 42, 0, 0, 0, 8});
    // One entry: Orientation (0x0112), a SHORT, one value; no next directory.
    exif.insert(exif.end(), {0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0});
    // The first two bytes are the JPEG start marker; the segment goes between them and whatever
    // the encoder wrote next.
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    return jpeg;
}

// The signature and a well-formed header chunk: what a reader sizes a
// picture by, without a pixel behind it.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // Starts at the chunk's type and not its length, because the PNG checksum covers type and data
    // only. The length, 13, is two four-byte sizes and five more bytes, and is put in front
    // further down.
    Bytes chunk{'I', 'H', 'D', 'R'};
    // Most significant byte first: 100000 is 0x000186A0 and becomes 00 01 86 A0.
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> shift));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    const auto crc = static_cast<std::uint32_t>(::crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
    Bytes png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13};
    png.insert(png.end(), chunk.begin(), chunk.end());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
    return png;
}

TEST_F(DesktopPhotoAlbumTest, ItIsTheAppsFolderInTheDesktopsPicturesFolderMadeOnTheFirstSave) {
    DesktopPhotoAlbum album;
    EXPECT_EQ(album.folder(), albumFolder());
    // Making the album and asking for its folder must not create anything on disk; only the save
    // below does.
    EXPECT_FALSE(fs::exists(albumFolder()));
    const auto saved = save(album, redThenBlue(), ImageOrientation::Up, "beach.png");
    ASSERT_TRUE(saved.ok()) << saved.error().description;
    EXPECT_EQ(pathOf(*saved), albumFolder() / "beach.png");
    EXPECT_TRUE(fs::is_regular_file(albumFolder() / "beach.png"));
}

// The notice after a save names the folder the picture went into as a
// person finds it: from the pictures folder, by that folder's own name;
// anywhere else, by its whole path.
TEST_F(DesktopPhotoAlbumTest, TheFolderAPictureWentIntoIsNamedAsThePersonFindsIt) {
    // The folder beside "Bilder" is the case that a comparison of plain text would get wrong:
    // "Bilder alt" starts with "Bilder" but is not inside it, so its whole path is expected.
    struct Case {
        const char* what;
        fs::path folder;  // empty: the album's own
        std::string named;
    };
    const Case cases[] = {
        {"the album's folder in the pictures folder", {}, "Bilder/Pellam"},
        {"the pictures folder itself", home_ / "Bilder", "Bilder"},
        {"deeper in it", home_ / "Bilder" / "Trips" / "2024", "Bilder/Trips/2024"},
        {"a folder beside it whose name begins the same", home_ / "Bilder alt",
         (home_ / "Bilder alt").string()},
        {"outside it", home_ / "Saved pictures", (home_ / "Saved pictures").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case saves into a different folder, so "beach.png" is free every time and no number
        // is added to it.
        DesktopPhotoAlbum album(c.folder);
        const auto saved = save(album, redThenBlue(), ImageOrientation::Up, "beach.png");
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        EXPECT_EQ(album.savedFolderName(*saved), c.named);
    }
    EXPECT_EQ(DesktopPhotoAlbum().savedFolderName("https://example.test/beach.png"), "");
}

TEST_F(DesktopPhotoAlbumTest, SavesOfOneNameNeverReplaceEachOther) {
    DesktopPhotoAlbum album;
    const auto first = save(album, redThenBlue(), ImageOrientation::Up, "beach.png");
    const auto second = save(album, redThenBlue(), ImageOrientation::Up, "beach.png");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(pathOf(*first).filename(), "beach.png");
    EXPECT_EQ(pathOf(*second).filename(), "beach-2.png");

    // Many at once, racing for the same names on the pool's threads.
    constexpr int kRacing = 12;
    // Sized once and never grown: the callbacks hold references to its elements, which a
    // reallocation would leave dangling.
    std::vector<std::optional<Result<std::string>>> answers(kRacing);
    for (auto& answer : answers)
        album.saveImage(redThenBlue(), ImageOrientation::Up, "beach.png",
                        [&answer](Result<std::string> result) { answer.emplace(std::move(result)); });
    ASSERT_TRUE(dispatch::PlainLoop::runUntil(
        [&] {
            for (const auto& answer : answers)
                if (!answer) return false;
            return true;
        },
        std::chrono::seconds(20)));
    // Starts with the two earlier saves, so 14 different paths are expected. Had two saves been
    // given the same name, the set would come out smaller.
    std::set<fs::path> paths{pathOf(*first), pathOf(*second)};
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer->ok()) << answer->error().description;
        paths.insert(pathOf(answer->value()));
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kRacing + 2));
    // Every picture is there, whole, and no temporary file is left.
    EXPECT_EQ(filesUnderHome(), paths);
    // The names alone would also fit truncated files; decoding to 2 x 1 shows that the contents
    // arrived.
    for (const auto& path : paths)
        EXPECT_EQ(QImage(QString::fromStdString(path.string())).size(), QSize(2, 1));
}

TEST_F(DesktopPhotoAlbumTest, ThePixelsAreWrittenUpright) {
    struct Case {
        ImageOrientation orientation;
        QSize size;
        QColor first;  // the top left pixel
    };
    // With one red and one blue pixel, the size and the first pixel settle the whole result.
    // Quarter turns swap 2 x 1 to 1 x 2. Down turns the row round and UpMirrored flips it, so both
    // begin with blue; DownMirrored flips top to bottom, which leaves a single row as it was.
    const Case cases[] = {
        {ImageOrientation::Up, {2, 1}, kRed},
        {ImageOrientation::Down, {2, 1}, kBlue},
        // A quarter counter-clockwise brings the right pixel on top.
        {ImageOrientation::Left, {1, 2}, kBlue},
        {ImageOrientation::Right, {1, 2}, kRed},
        {ImageOrientation::UpMirrored, {2, 1}, kBlue},
        {ImageOrientation::DownMirrored, {2, 1}, kRed},
        {ImageOrientation::LeftMirrored, {1, 2}, kRed},
        {ImageOrientation::RightMirrored, {1, 2}, kBlue},
    };
    DesktopPhotoAlbum album;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        // The name has no extension and is the same for all cases, so the file has to be found
        // through the returned URL and not through a guessed name.
        const auto saved = save(album, redThenBlue(), c.orientation, "turned");
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        QImageReader reader(QString::fromStdString(pathOf(*saved).string()));
        EXPECT_EQ(reader.format(), "png");
        const QImage written = reader.read();
        EXPECT_EQ(written.size(), c.size);
        EXPECT_EQ(written.pixelColor(0, 0), c.first);
    }
}

TEST_F(DesktopPhotoAlbumTest, PhotosStayJpegAndOtherPicturesBecomePng) {
    QImage photo(8, 8, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    struct Case {
        Bytes data;
        const char* name;
        std::string fileName;
        QByteArray format;
    };
    // The extension follows the format that is written: "holiday.JPG" ends in a lower-case ".jpg",
    // and BMP data, being no JPEG, is stored as PNG under ".png".
    const Case cases[] = {
        {encoded(photo, "JPEG"), "holiday.JPG", "holiday.jpg", "jpeg"},
        // The name's extension does not decide: the bytes do.
        {encoded(photo, "PNG"), "drawing.jpg", "drawing.png", "png"},
        {encoded(photo, "BMP"), "scan.bmp", "scan.png", "png"},
    };
    DesktopPhotoAlbum album;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = saveData(album, c.data, c.name);
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        EXPECT_EQ(pathOf(*saved), albumFolder() / c.fileName);
        QImageReader reader(QString::fromStdString(pathOf(*saved).string()));
        EXPECT_EQ(reader.format(), c.format);
        EXPECT_EQ(reader.size(), QSize(8, 8));
    }
}

TEST_F(DesktopPhotoAlbumTest, ThePhotosOwnOrientationTagIsAppliedAndNoneIsWritten) {
    // Red on the left half, blue on the right: JPEG keeps halves this large
    // recognisable.
    QImage photo(16, 8, QImage::Format_RGB32);
    photo.fill(kRed);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) photo.setPixelColor(x, y, kBlue);
    struct Case {
        const char* what;
        std::uint8_t tag;
        ImageOrientation orientation;
        QSize size;
        QColor first;  // the top left pixel
    };
    // The tag is applied first and the caller's orientation on top of it. For tag 6 with Right,
    // the first quarter clockwise gives 8 x 16 with red above blue; the second gives 16 x 8 again
    // with blue on the left, so the top left pixel is blue.
    const Case cases[] = {
        {"no tag", 0, ImageOrientation::Up, {16, 8}, kRed},
        // A phone held upright: its tag (6) says to turn a quarter
        // clockwise, which brings the left half on top.
        {"tag", 6, ImageOrientation::Up, {8, 16}, kRed},
        {"tag and a further turn", 6, ImageOrientation::Right, {16, 8}, kBlue},
        {"no tag, a turn", 0, ImageOrientation::Left, {8, 16}, kBlue},
    };
    DesktopPhotoAlbum album;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = withOrientationTag(encoded(photo, "JPEG"), c.tag);
        std::optional<Result<std::string>> answer;
        album.saveImageData(data, c.orientation, "photo.jpg",
                            [&](Result<std::string> result) { answer.emplace(std::move(result)); });
        const auto saved = wait(answer);
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        // A viewer that honours tags and one that does not see the same.
        for (const bool honourTags : {true, false}) {
            QImageReader reader(QString::fromStdString(pathOf(*saved).string()));
            // If the tag had been copied into the file as well as applied, the honouring reader
            // would turn the picture a second time and the two passes would disagree.
            reader.setAutoTransform(honourTags);
            EXPECT_EQ(reader.format(), "jpeg");
            const QImage written = reader.read();
            ASSERT_EQ(written.size(), c.size) << honourTags;
            const QColor first = written.pixelColor(1, 1);
            // JPEG is lossy, so the colour only has to be near. The allowance of 60 is far below
            // the 510 that red and blue are apart when both channels are added up.
            EXPECT_LT(std::abs(first.red() - c.first.red()) + std::abs(first.blue() - c.first.blue()), 60)
                << honourTags << " " << first.name().toStdString();
        }
    }
}

TEST_F(DesktopPhotoAlbumTest, APictureHasThePermissionsOfAnyFileTheUserSaves) {
    DesktopPhotoAlbum album;
    for (const ::mode_t mask : {::mode_t{022}, ::mode_t{077}}) {
        SCOPED_TRACE(mask);
        // The mask belongs to the whole process, so it also governs the pool thread that writes
        // the file. It is put back before the first ASSERT, which could otherwise leave the test
        // with the changed mask still set for those that follow.
        const ::mode_t before = ::umask(mask);
        const auto saved = save(album, redThenBlue(), ImageOrientation::Up, "beach.png");
        ::umask(before);
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        struct ::stat info {};
        ASSERT_EQ(::stat(pathOf(*saved).c_str(), &info), 0);
        // 0666 without 022 is 0644, and without 077 it is 0600. A file simply left at 0600 would
        // pass the second mask but fail the first.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
}

TEST_F(DesktopPhotoAlbumTest, WhatIsNoPictureOrCannotBeWrittenIsAnErrorAndLeavesNothing) {
    DesktopPhotoAlbum album;
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        // A header announcing 100,000 x 100,000 pixels, and no pixel.
        {"pixel bomb", pngHeaderOnly(100000, 100000)},
    };
    // The last case would need ten thousand million pixels, about 40 GB at four bytes each, so it
    // has to be refused by its announced size and not by trying to decode it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto saved = saveData(album, c.data, "x.png");
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().domain, PhotoAlbum::kErrorDomain);
        EXPECT_EQ(saved.error().code, PhotoAlbum::NotAnImage);
    }
    const auto noPixels = save(album, std::make_shared<Image>(), ImageOrientation::Up, "x.png");
    ASSERT_FALSE(noPixels.ok());
    EXPECT_EQ(noPixels.error().code, PhotoAlbum::NotAnImage);
    // Has to come before the next step, which puts a file of its own under the home.
    EXPECT_TRUE(filesUnderHome().empty());

    // A file where the album's folder should be.
    fs::create_directories(home_ / "Bilder");
    // The path is taken by a regular file, so the folder cannot be created. The picture itself is
    // good, which is why the code is WriteFailed and not NotAnImage.
    std::ofstream(albumFolder()) << "not a folder";
    const auto blocked = save(album, redThenBlue(), ImageOrientation::Up, "x.png");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, PhotoAlbum::WriteFailed);
}

TEST_F(DesktopPhotoAlbumTest, AHostileNameStaysInsideTheAlbum) {
    const std::string outside = (home_ / "escaped").string();
    struct Case {
        std::string name;
        std::string fileName;
    };
    // The cases share one album and depend on their order: the absolute path also comes down to
    // "escaped.png", already taken by the first case, and so gets "-2"; ".." and "../.." have
    // nothing usable left and become "Photo.png" and "Photo-2.png". In the last case 99 letters
    // and a two-byte character make 101 bytes; a cut at 100 would split the character, so it is
    // dropped whole.
    const Case cases[] = {
        {"../../escaped.png", "escaped.png"},
        {outside + ".png", "escaped-2.png"},
        {"a/../../b.png", "b.png"},
        {"..\\..\\win.png", "win.png"},
        {"..", "Photo.png"},
        {"../..", "Photo-2.png"},
        {".bashrc", "bashrc.png"},
        {"...hidden.png", "hidden.png"},
        {"", "Photo-3.png"},
        {"line\nbreak\x7f.png", "linebreak.png"},
        {std::string(300, 'x') + ".png", std::string(100, 'x') + ".png"},
        // A long name is never cut inside a character.
        {std::string(99, 'x') + "\xc3\xa9" + ".png", std::string(99, 'x') + ".png"},
    };
    DesktopPhotoAlbum album;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = save(album, redThenBlue(), ImageOrientation::Up, c.name);
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        EXPECT_EQ(pathOf(*saved), albumFolder() / c.fileName);
    }
    // Compares the direct parent, so a picture in a subfolder of the album would fail as well as
    // one outside it.
    for (const auto& file : filesUnderHome()) EXPECT_EQ(file.parent_path(), albumFolder()) << file;
}

TEST_F(DesktopPhotoAlbumTest, ALookUpFindsOnlyTheAlbumsOwnPictures) {
    DesktopPhotoAlbum album;
    const auto saved = save(album, redThenBlue(), ImageOrientation::Up, "beach day.png");
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(lookUp(album, *saved), (AlbumAsset{true, "beach day.png"}));

    const auto outside = home_ / "elsewhere.png";
    // The file really exists, so a look-up that refuses it does so for where it lies and not
    // because nothing is there.
    std::ofstream(outside) << "x";
    fs::create_symlink(outside, albumFolder() / "link.png");
    fs::create_directory(albumFolder() / "folder.png");
    const auto url = [](const fs::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
    };
    // The path with the dots begins with the album's folder as text, yet it climbs from Pellam to
    // Bilder to the home and ends at the existing elsewhere.png. The link and the folder do lie in
    // the album, but neither is a regular file of its own.
    const std::string missing[] = {
        url(albumFolder() / "never-saved.png"),
        url(outside),
        url(albumFolder() / "link.png"),
        url(albumFolder() / ".." / "Pellam" / ".." / ".." / "elsewhere.png"),
        url(albumFolder() / "folder.png"),
        "https://example.invalid/beach.png",
        "not a url",
        "",
    };
    for (const auto& u : missing) EXPECT_EQ(lookUp(album, u), AlbumAsset{}) << u;

    // The file is what counts: gone from the folder, gone from the album.
    fs::remove(pathOf(*saved));
    // The same URL was found above, so an answer remembered from the save or from the first
    // look-up would fail here.
    EXPECT_EQ(lookUp(album, *saved), AlbumAsset{});
}

}  // namespace
