// What an attachment page shows, and where its bytes may come from.
//
// Attachments are files from strangers under names of their choosing, so a
// page never reads or fetches anything itself: it is handed bytes and the
// MIME type to show them with. Those bytes come from one of two places only:
// a file whose canonical path lies inside the attachment cache folder
// (downloads and local copies), or, for an address that is https on the
// configured mail web host, the shared attachment cache's download of it
// (made with the account's cookies). Any other address is refused before
// anything is read or fetched.
//
// A PDF is never given to the web view: it is opened here, off the main
// thread, and its pages are shown by a viewer of their own, each drawn from
// the file when it comes near the screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Types.h"

namespace pellam {
class ZPAttachment;
}

namespace pellam::messageview {

class ZPPdfPages;

inline constexpr const char* kZPAttachmentContentErrorDomain = "ZPAttachmentContent";
enum ZPAttachmentContentErrorCode : long {
    // The address is not a file inside the cache folder nor https on the
    // mail web host.
    ZPAttachmentContentErrorNotAllowed = 1,
    // The file could not be read, or the download failed (nothing is cached).
    ZPAttachmentContentErrorUnavailable = 2,
    // A PDF locked with a password (the viewer never asks for one).
    ZPAttachmentContentErrorPasswordProtected = 3,
};
// What the page says of a PDF locked with a password.
inline constexpr const char* kPdfProtectedByPasswordKey = "kPdfProtectedByPassword";

struct ZPAttachmentContent {
    Bytes data;            // what the web view loads
    std::string mimeType;  // what it loads them as
    std::string baseURL;   // the address the bytes came from; reported only
    // A PDF's pages, opened (then `data` is empty and `mimeType` is
    // "application/pdf"): shown by a ZPPdfPagesView, never a web view.
    std::shared_ptr<ZPPdfPages> pdfPages;
};

using ZPAttachmentContentCallback = std::function<void(Result<ZPAttachmentContent>)>;

// Reads (off the main thread) or downloads the content at `url`, as given by
// the attachment store for `attachment`, to be shown as `mimeType`. The
// answer comes on the main queue. A PDF locked with a password fails with
// ZPAttachmentContentErrorPasswordProtected, so the page can say so; any
// other PDF that cannot be opened fails with the ui layer's "cannot show"
// code (ui::kWebKitErrorCannotShowMIMEType), so the page shows the
// unsupported-type text as for any type it cannot show.
void loadAttachmentContent(const std::shared_ptr<ZPAttachment>& attachment, const std::string& url,
                           const std::string& mimeType, ZPAttachmentContentCallback done);

// Whether `url` may be read or fetched for an attachment at all (the same
// rule as above, with symlinks and ".." resolved). Any thread.
bool attachmentURLAllowed(const std::string& url);

// Saves the bytes a page showed to the photo album, after decoding them with
// the pixel-capped decoder (bytes that do not decode save nothing and fail).
// `name` suggests the file's name. The answer, on the main queue, is the
// folder the picture went into as the album names it ("Pictures/Pellam").
void saveAttachmentImageToAlbum(Bytes shownBytes, std::string name,
                                std::function<void(Result<std::string>)> done);
// The word that a picture was saved in `folder`: the format
// "kSavePhotoSaved" with the folder's name, over the application's window,
// fading after a second (the viewer may have closed by then). On the main
// thread.
inline constexpr const char* kSavePhotoSavedKey = "kSavePhotoSaved";
void showPhotoSavedSign(const std::string& folder);

}  // namespace pellam::messageview
