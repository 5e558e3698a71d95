/*
 * Turns an attachment's address into bytes or opened PDF pages to show, and puts a shown picture
 * into the photo album. loadAttachmentContent picks the route by address: a file address is
 * resolved and read on the global queue, an https one on the mail web host goes to the shared
 * attachment cache, and the rest are refused. Bytes from both routes meet in answerBytesOnMain,
 * whose hop to the main queue leads to showBytes; errors found earlier go through answerOnMain.
 * Both post to the queue, so a load never answers before loadAttachmentContent has returned. No
 * state is kept here between calls: what a step needs travels in its closure.
 */
#include "MessageView/Attachments/ZPAttachmentContent.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "Common/AttachmentLocalCache.h"
#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/Attachments/ZPPdfPages.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClientURL.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/uigfx/PdfDocument.h"
#include "platform/uigfx/SafeImage.h"

namespace pellam::messageview {

namespace fs = std::filesystem;

namespace {

Error contentError(long code, std::string description) {
    return Error{kZPAttachmentContentErrorDomain, code, std::move(description)};
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    // Each byte passes through unsigned char because std::tolower is undefined for negative values
    // other than EOF, and a byte of a UTF-8 name can be negative as a plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isFileURL(const std::string& url) {
    return lowercased(std::string_view(url).substr(0, 5)) == "file:";
}

// The local path a "file" URL names, decoded once: "file:///a/b",
// "file://localhost/a/b" and "file:/a/b". None for another host's file, a
// path that is not absolute, or an escape that does not decode.
std::optional<fs::path> pathOfFileURL(const std::string& url) {
    // substr throws when the text is shorter than five characters, so isFileURL must have accepted
    // the address first, as it has on both ways into confinedCacheFile.
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return std::nullopt;
        const std::string host = lowercased(std::string_view(rest).substr(0, slash));
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.erase(0, slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Decoded only after the host is split off, so an escaped slash ("%2F") cannot be taken for
    // the one that ends the host.
    auto decoded = percentDecode(rest);
    // A "%00" decodes to a zero byte, where the system would end the file name, so the path opened
    // would differ from the path checked.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return fs::path(*decoded);
}

// The file a "file" URL names, with every link and ".." resolved, when it is
// a plain file inside the attachment cache folder; otherwise none, and
// nothing has been opened.
std::optional<fs::path> confinedCacheFile(const std::string& url) {
    auto path = pathOfFileURL(url);
    if (!path) return std::nullopt;
    std::error_code ec;
    // The folder is resolved as well as the file: if the folder's own path ran through a link, a
    // resolved file inside it would not match. canonical fails for what does not exist, so a
    // missing folder or file gives none.
    const fs::path folder = fs::canonical(AttachmentLocalCache::attachmentCacheDirectoryPath(), ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(*path, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with the folder "/c/att", the file
    // "/c/att2/x" differs at the second name, though its text begins the same. The folder must be
    // used up and the file have something left, which rules out the folder itself.
    const auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (inFolder != folder.end() || inFile == file.end()) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    // Callers get the resolved path, so what they open is what was compared, not the address as it
    // was written.
    return file;
}

// https on the mail web host, on its standard port: where the attachment
// store's downloads come from.
bool isMailWebURL(const std::string& url) {
    const auto parsed = net::parseHttpURL(url);
    if (!parsed || !parsed->isHttps()) return false;
    const std::string host = lowercased(net::ServiceHosts::current().mailWebHost);
    // The host must be equal as a whole, so a longer name that ends in the configured one is
    // refused. With no host configured nothing passes, and a port such as "8443" fails.
    return !host.empty() && parsed->host == host && (parsed->port.empty() || parsed->port == "443");
}

void answerOnMain(const ZPAttachmentContentCallback& done, Result<ZPAttachmentContent> result) {
    // Posts even when already on the main thread, so callers may finish their own work before the
    // answer runs. The lambda is mutable because a const capture would be copied instead of moved.
    dispatch::Queue::main()->async([done, result = std::move(result)]() mutable {
        if (done) done(std::move(result));
    });
}

bool isPdf(const std::string& mimeType, const Bytes& data) {
    const std::string type = lowercased(mimeType);
    // Matching the start lets a type with parameters through, such as "application/pdf; name=x".
    if (type.rfind("application/pdf", 0) == 0 || type.rfind("application/x-pdf", 0) == 0) return true;
    static constexpr std::string_view kMagic = "%PDF";
    // The bytes count as well as the label: a PDF sent as "image/png" is still opened as a PDF.
    // The size test keeps the comparison from reading past short data.
    return data.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), data.begin());
}

// Bytes read or downloaded, turned into what the page shows (on the main
// thread; a PDF is opened off it).
void showBytes(Bytes data, const std::string& mimeType, const std::string& url,
               const ZPAttachmentContentCallback& done) {
    if (!isPdf(mimeType, data)) {
        if (done) done(ZPAttachmentContent{std::move(data), mimeType, url, nullptr});
        return;
    }
    ZPPdfPages::open(std::move(data), [url, done](Result<std::shared_ptr<ZPPdfPages>> pages) {
        if (!pages) {
            LOG_INFO("PDF attachment cannot be shown: {}", pages.error().description);
            // Domain and code are compared together, since a code number means something only
            // within its domain.
            const bool locked = pages.error().domain == ui::kPdfDocumentErrorDomain &&
                                pages.error().code == ui::PdfDocumentErrorPasswordRequired;
            if (!done) return;
            if (locked)
                done(contentError(ZPAttachmentContentErrorPasswordProtected,
                                  "The PDF is protected by a password."));
            else
                done(Error{ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType,
                           "The PDF cannot be shown."});
            return;
        }
        if (done) done(ZPAttachmentContent{{}, "application/pdf", url, std::move(pages).value()});
    });
}

void answerBytesOnMain(Bytes data, std::string mimeType, std::string url, ZPAttachmentContentCallback done) {
    // showBytes calls back directly for anything but a PDF, so this hop is what puts that answer
    // on the main queue.
    dispatch::Queue::main()->async([data = std::move(data), mimeType = std::move(mimeType),
                                    url = std::move(url),
                                    done]() mutable { showBytes(std::move(data), mimeType, url, done); });
}

}  // namespace

// For a file address this touches the disk, and a file that does not exist yet is not allowed.
// loadAttachmentContent makes the same checks itself and does not depend on an earlier call here.
bool attachmentURLAllowed(const std::string& url) {
    if (isFileURL(url)) return confinedCacheFile(url).has_value();
    return isMailWebURL(url);
}

void loadAttachmentContent(const std::shared_ptr<ZPAttachment>& attachment, const std::string& url,
                           const std::string& mimeType, ZPAttachmentContentCallback done) {
    PELLAM_UI_CHECK_MAIN("an attachment page's content");
    if (isFileURL(url)) {
        dispatch::Queue::global()->async([url, mimeType, done = std::move(done)] {
            // Checked where it is read: whatever the address says, only a
            // file of the cache folder is opened.
            const auto file = confinedCacheFile(url);
            if (!file) {
                LOG_ERROR("Attachment file refused: not a file of the attachment cache");
                answerOnMain(done, contentError(ZPAttachmentContentErrorNotAllowed,
                                                "The attachment is not a file of the attachment cache."));
                return;
            }
            auto data = readFile(*file);
            if (!data) {
                LOG_ERROR("Cannot read attachment file: {}", data.error().description);
                answerOnMain(done, contentError(ZPAttachmentContentErrorUnavailable,
                                                "The attachment cannot be read."));
                return;
            }
            answerBytesOnMain(std::move(data).value(), mimeType, url, done);
        });
        return;
    }
    if (!isMailWebURL(url)) {
        LOG_ERROR("Attachment address refused: neither a cached file nor the mail web host");
        answerOnMain(done, contentError(ZPAttachmentContentErrorNotAllowed,
                                        "The attachment's address is not the mail service's."));
        return;
    }
    // Only the download needs the attachment; a cached file has been dealt with above, even with a
    // null one.
    if (!attachment) {
        answerOnMain(done, contentError(ZPAttachmentContentErrorUnavailable, "No attachment to download."));
        return;
    }
    // The cache is given the attachment, not the address: `url` decided whether to go on and is
    // then only reported with the content.
    mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().loadAttachmentData(
        attachment, [url, mimeType, done = std::move(done)](const std::optional<Bytes>& data) {
            if (!data) {
                answerOnMain(done, contentError(ZPAttachmentContentErrorUnavailable,
                                                "The attachment could not be downloaded."));
                return;
            }
            // The callback sees the data by const reference, so the bytes are copied before they
            // travel to the main queue.
            answerBytesOnMain(*data, mimeType, url, done);
        });
}

void saveAttachmentImageToAlbum(Bytes shownBytes, std::string name,
                                std::function<void(Result<std::string>)> done) {
    PELLAM_UI_CHECK_MAIN("saving an attachment to the photo album");
    // Logs and then answers through the main queue, so it serves both the check made here and the
    // decoding on the global queue.
    const auto fail = [done](ui::PhotoAlbum::ErrorCode code, std::string description) {
        Error error{ui::PhotoAlbum::kErrorDomain, code, std::move(description)};
        LOG_ERROR("Failed to save image to photos gallery, error: {}", error.description);
        dispatch::Queue::main()->async([done, error] {
            if (done) done(error);
        });
    };
    auto album = ui::PhotoAlbum::current();
    if (!album) {
        fail(ui::PhotoAlbum::NoAlbum, "There is no photo album.");
        return;
    }
    dispatch::Queue::global()->async([album, bytes = std::move(shownBytes), name = std::move(name), done,
                                      fail]() mutable {
        // Decoded with the pixel cap first: bytes from a stranger that would
        // take all memory, or are no picture at all, never reach the album.
        if (!ui::zp_safeImageWithData(bytes)) {
            fail(ui::PhotoAlbum::NotAnImage, "The attachment is no picture that can be saved.");
            return;
        }
        // The bytes go as they are: the album turns them by their own tag.
        album->saveImageData(
            std::move(bytes), ui::ImageOrientation::Up, std::move(name),
            [album, done](Result<std::string> saved) {
                if (!saved) {
                    LOG_ERROR("Failed to save image to photos gallery, error: {}", saved.error().description);
                    if (done) done(saved.error());
                    return;
                }
                // This lookup only feeds the log: the caller is told of the save whether or not
                // the asset is found.
                album->assetForURL(*saved, [](ui::AlbumAsset asset) {
                    if (asset.exists)
                        LOG_INFO("Photo attachment successfully saved to photos gallery.");
                    else
                        LOG_ERROR("Failed to get image info, error: {}", "the saved picture was not found");
                });
                if (done) done(album->savedFolderName(*saved));
            });
    });
}

void showPhotoSavedSign(const std::string& folder) {
    PELLAM_UI_CHECK_MAIN("the photo saved sign");
    // Over the application's screens (the slide show's, or whatever is in
    // front once the single viewer has closed), not over a sheet's or an
    // alert's window, which may be on its way out.
    ui::Window* front = nullptr;
    // There is no break, so the last visible window of normal level in the list wins.
    for (ui::Window* window : ui::Application::sharedApplication().windows())
        if (!window->isHidden() && window->windowLevel() == ui::kWindowLevelNormal) front = window;
    if (!front) return;
    std::string text = Bundle::main().localizedString(kSavePhotoSavedKey);
    // Only the first "%@" is replaced, and the folder's name goes in as plain text, so a "%" in it
    // is not read as a format. A text without the mark is shown unchanged.
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, folder);
    app::ZPActivityIndicatorOverlay::create()->showFadingOverlayWithText(text, *front);
}

}  // namespace pellam::messageview
