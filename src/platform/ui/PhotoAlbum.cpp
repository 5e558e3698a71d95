/*
 * Keeps the one installed album behind a function-local static, gives PhotoAlbum its default way
 * of naming a saved picture's folder, and implements the recording album. There, image saves and
 * byte saves both become a Save record and go through one private method, which takes the mutex,
 * logs the request, decides between refusal and a numbered URL, and queues the answer on the main
 * queue. Look-ups take the same mutex and search the URLs those saves produced, so a picture is
 * found only after a save that was not refused.
 */
#include "platform/ui/PhotoAlbum.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/foundation/Encoding.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

std::shared_ptr<PhotoAlbum>& currentAlbum() {
    static std::shared_ptr<PhotoAlbum> album;
    return album;
}

}  // namespace

std::shared_ptr<PhotoAlbum> PhotoAlbum::current() {
    PELLAM_UI_CHECK_MAIN("the photo album");
    return currentAlbum();
}

void PhotoAlbum::setCurrent(std::shared_ptr<PhotoAlbum> album) {
    PELLAM_UI_CHECK_MAIN("the photo album");
    currentAlbum() = std::move(album);
}

std::string PhotoAlbum::savedFolderName(const std::string& url) const {
    PELLAM_UI_CHECK_MAIN("the photo album");
    // "file:///a/b" or "file://localhost/a/b": the path from its first slash.
    constexpr std::string_view kScheme = "file://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return {};
    const auto path = std::string_view(url).substr(kScheme.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    const auto decoded = percentDecode(path.substr(slash));
    if (!decoded) return {};
    return std::filesystem::path(*decoded).parent_path().string();
}

void RecordingPhotoAlbum::saveImage(ImagePtr image, ImageOrientation orientation, std::string name,
                                    SaveDone done) {
    save(Save{std::move(image), {}, orientation, std::move(name)}, std::move(done));
}

void RecordingPhotoAlbum::saveImageData(Bytes data, ImageOrientation orientation, std::string name,
                                        SaveDone done) {
    save(Save{nullptr, std::move(data), orientation, std::move(name)}, std::move(done));
}

void RecordingPhotoAlbum::save(Save save, SaveDone done) {
    // Asked from any thread, as the desktop album is (a viewer saves from a
    // worker); one save at a time writes the record.
    std::lock_guard lock(mutex_);
    // Copied out first, because the record is moved into the list on the next line while the URL
    // below still needs the name.
    const std::string name = save.name;
    saves.push_back(std::move(save));
    std::optional<Result<std::string>> answer;
    if (refusal) {
        answer.emplace(*refusal);
    } else {
        // Numbered, so two saves under one name are two pictures, as in the
        // real album.
        std::string url = "file:///album/" + std::to_string(saves.size()) + "/" + name;
        savedURLs.push_back(url);
        answer.emplace(std::move(url));
    }
    // Queued rather than called here, where mutex_ is still held: a completion that asked for
    // another save would lock it twice.
    dispatch::Queue::main()->async([done = std::move(done), answer = std::move(*answer)]() mutable {
        if (done) done(std::move(answer));
    });
}

void RecordingPhotoAlbum::assetForURL(std::string url, LookupDone done) {
    std::lock_guard lock(mutex_);
    lookedUp.push_back(url);
    AlbumAsset asset;
    if (std::find(savedURLs.begin(), savedURLs.end(), url) != savedURLs.end()) {
        asset.exists = true;
        asset.fileName = url.substr(url.rfind('/') + 1);
    }
    dispatch::Queue::main()->async([done = std::move(done), asset = std::move(asset)] {
        if (done) done(asset);
    });
}

}  // namespace pellam::ui
