#include "MessageView/Attachments/ZPAttachmentContent.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <QColor>
#include <QRectF>

#include "Common/AttachmentLocalCache.h"
#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClientURL.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/WebView.h"
#include "platform/uigfx/ImageContext.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/PdfDocument.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/SafeImage.h"

namespace pellam::messageview {

namespace fs = std::filesystem;

namespace {

// A PDF's pages are drawn as wide as a tablet's screen is in points, one
// under the other on a grey ground, with a gap around each.
constexpr double kPdfPageWidth = 768;
constexpr double kPdfPageGap = 12;
constexpr int kPdfGroundGrey = 0x8e;
// Sharp on a screen of two pixels a point, as long as the picture stays
// under the caps; a long file is drawn with fewer pixels, never fewer than
// one a point, and what still does not fit is left out.
constexpr double kPdfScale = 2;
constexpr double kPdfLowestScale = 1;
constexpr double kPdfMaxPictureBytes = 128.0 * 1024 * 1024;  // 4 bytes a pixel
constexpr double kPdfMaxPictureHeight = 32000;               // pixels

Error contentError(long code, std::string description) {
    return Error{kZPAttachmentContentErrorDomain, code, std::move(description)};
}

std::string lowercased(std::string_view text) {
    std::string out(text);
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
    auto decoded = percentDecode(rest);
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
    const fs::path folder = fs::canonical(AttachmentLocalCache::attachmentCacheDirectoryPath(), ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(*path, ec);
    if (ec) return std::nullopt;
    const auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (inFolder != folder.end() || inFile == file.end()) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

// https on the mail web host, on its standard port: where the attachment
// store's downloads come from.
bool isMailWebURL(const std::string& url) {
    const auto parsed = net::parseHttpURL(url);
    if (!parsed || !parsed->isHttps()) return false;
    const std::string host = lowercased(net::ServiceHosts::current().mailWebHost);
    return !host.empty() && parsed->host == host && (parsed->port.empty() || parsed->port == "443");
}

void answerOnMain(const ZPAttachmentContentCallback& done, Result<ZPAttachmentContent> result) {
    dispatch::Queue::main()->async([done, result = std::move(result)]() mutable {
        if (done) done(std::move(result));
    });
}

bool isPdf(const std::string& mimeType, const Bytes& data) {
    const std::string type = lowercased(mimeType);
    if (type.rfind("application/pdf", 0) == 0 || type.rfind("application/x-pdf", 0) == 0) return true;
    static constexpr std::string_view kMagic = "%PDF";
    return data.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), data.begin());
}

// The scale at which a picture of the PDF's width and `height` points stays
// under both caps.
double scaleThatFits(double height) {
    const double width = kPdfPageWidth + 2 * kPdfPageGap;
    return std::min(std::sqrt(kPdfMaxPictureBytes / (4 * width * height)), kPdfMaxPictureHeight / height);
}

// The PDF's pages in one picture; an error when no page could be drawn.
Result<ui::ImagePtr> pictureOfPdf(const Bytes& data) {
    auto opened = ui::PdfDocument::documentWithData(data);
    if (!opened) return opened.error();
    const ui::PdfDocument& document = **opened;

    std::vector<double> heights;
    double total = kPdfPageGap;
    for (int page = 0; page < document.pageCount(); ++page) {
        const ui::Size size = document.pageSize(page);
        const double height = size.width > 0 ? kPdfPageWidth * size.height / size.width : 0;
        heights.push_back(height);
        total += height + kPdfPageGap;
    }
    double scale = std::min(kPdfScale, scaleThatFits(total));
    std::size_t count = heights.size();
    if (scale < kPdfLowestScale) {
        scale = kPdfLowestScale;
        double kept = kPdfPageGap;
        count = 0;
        while (count < heights.size() && scaleThatFits(kept + heights[count] + kPdfPageGap) >= scale)
            kept += heights[count++] + kPdfPageGap;
        if (count == 0) {
            count = 1;
            scale = scaleThatFits(kPdfPageGap + heights[0] + kPdfPageGap);
        }
        LOG_INFO("A PDF of {} pages is shown with its first {}", heights.size(), count);
    }
    double height = kPdfPageGap;
    for (std::size_t page = 0; page < count; ++page) height += heights[page] + kPdfPageGap;

    ui::ImageContext context({kPdfPageWidth + 2 * kPdfPageGap, height}, true, scale);
    QPainter& painter = context.painter();
    painter.fillRect(QRectF(0, 0, kPdfPageWidth + 2 * kPdfPageGap, height),
                     QColor(kPdfGroundGrey, kPdfGroundGrey, kPdfGroundGrey));
    double top = kPdfPageGap;
    int drawn = 0;
    for (std::size_t page = 0; page < count; ++page) {
        auto image = document.imageOfPage(static_cast<int>(page), kPdfPageWidth, scale);
        if (image) {
            ui::drawImage(painter, **image, QRectF(kPdfPageGap, top, kPdfPageWidth, heights[page]));
            ++drawn;
        } else {
            LOG_INFO("PDF page {} not drawn: {}", page, image.error().description);
        }
        top += heights[page] + kPdfPageGap;
    }
    if (drawn == 0)
        return Error{ui::kPdfDocumentErrorDomain, ui::PdfDocumentErrorPageNotRendered, "no page drawn"};
    auto picture = context.image();
    if (!picture)
        return Error{ui::kPdfDocumentErrorDomain, ui::PdfDocumentErrorPageNotRendered, "no picture"};
    return picture;
}

// Bytes read or downloaded, turned into what the page shows (on the main
// thread: a PDF's pages are drawn here).
void showBytes(Bytes data, const std::string& mimeType, const std::string& url,
               const ZPAttachmentContentCallback& done) {
    if (!isPdf(mimeType, data)) {
        if (done) done(ZPAttachmentContent{std::move(data), mimeType, url});
        return;
    }
    auto picture = pictureOfPdf(data);
    if (!picture) {
        LOG_INFO("PDF attachment cannot be shown: {}", picture.error().description);
        if (done)
            done(Error{ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType,
                       "The PDF cannot be shown."});
        return;
    }
    // Encoding a picture of many pages takes a while: not on the main thread.
    dispatch::Queue::global()->async([picture = std::move(picture).value(), url, done] {
        Bytes png = ui::pngRepresentation(*picture);
        if (png.empty()) {
            answerOnMain(done, Error{ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType,
                                     "The PDF cannot be shown."});
            return;
        }
        answerOnMain(done, ZPAttachmentContent{std::move(png), "image/png", url});
    });
}

void answerBytesOnMain(Bytes data, std::string mimeType, std::string url, ZPAttachmentContentCallback done) {
    dispatch::Queue::main()->async([data = std::move(data), mimeType = std::move(mimeType),
                                    url = std::move(url),
                                    done]() mutable { showBytes(std::move(data), mimeType, url, done); });
}

}  // namespace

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
    if (!attachment) {
        answerOnMain(done, contentError(ZPAttachmentContentErrorUnavailable, "No attachment to download."));
        return;
    }
    mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().loadAttachmentData(
        attachment, [url, mimeType, done = std::move(done)](const std::optional<Bytes>& data) {
            if (!data) {
                answerOnMain(done, contentError(ZPAttachmentContentErrorUnavailable,
                                                "The attachment could not be downloaded."));
                return;
            }
            answerBytesOnMain(*data, mimeType, url, done);
        });
}

void saveAttachmentImageToAlbum(Bytes shownBytes, std::string name, std::function<void(Result<void>)> done) {
    PELLAM_UI_CHECK_MAIN("saving an attachment to the photo album");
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
                album->assetForURL(*saved, [](ui::AlbumAsset asset) {
                    if (asset.exists)
                        LOG_INFO("Photo attachment successfully saved to photos gallery.");
                    else
                        LOG_ERROR("Failed to get image info, error: {}", "the saved picture was not found");
                });
                if (done) done(Result<void>());
            });
    });
}

}  // namespace pellam::messageview
