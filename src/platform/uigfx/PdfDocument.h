// PDF attachments shown as pictures of their pages: the file's pages drawn
// into bitmaps by Qt's PDF module, never handed to a viewer that could run
// its script or plugins. The bytes come from strangers, so every failure is
// a value and no page may ask for more pixels than a cap allows.
//
// One queue only (checked): the main queue or the serial queue that opens
// the document, which then uses and destroys it there. The document is a Qt
// object of the thread that opens it and draws one page at a time; a viewer
// opens and draws on a queue of its own, so that no page of a long file
// stops the main thread.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace pellam::ui {

inline constexpr const char* kPdfDocumentErrorDomain = "PdfDocument";
enum PdfDocumentErrorCode : long {
    // Empty bytes, bytes of another kind, a damaged file, or one without pages.
    PdfDocumentErrorNotAPdf = 1,
    // The file needs a password to be read (we never ask for one).
    PdfDocumentErrorPasswordRequired = 2,
    // No such page, a size that leaves no pixel, or a page the library could
    // not draw.
    PdfDocumentErrorPageNotRendered = 3,
};

// What one page's image may take (4 bytes a pixel) unless the caller says
// otherwise: a full-screen page on a tablet at scale 2 fits many times over,
// a page a file claims is kilometres wide does not.
inline constexpr std::size_t kPdfDocumentMaxPagePixelBytes = std::size_t{64} << 20;

class PdfDocument {
  public:
    // The document in these bytes (copied: the caller's buffer may go).
    static Result<std::unique_ptr<PdfDocument>> documentWithData(const Bytes& data);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pageCount() const;
    // The page's size in points as the file gives it; zero for no such page.
    Size pageSize(int page) const;
    // Page `page` (from 0) drawn `width` points wide, as tall as its shape
    // asks, at `scale` pixels a point, on white paper. A page whose pixels
    // would take more than `maxPixelBytes` is drawn with fewer pixels at the
    // same size in points (a lower scale); one that would then be less than a
    // pixel wide or high fails. The image has no name: a name is what the
    // bundle's images are looked up by. Its pixels' memory goes back to the
    // system when the last copy of them goes, on whichever thread.
    Result<ImagePtr> imageOfPage(int page, double width, double scale,
                                 std::size_t maxPixelBytes = kPdfDocumentMaxPagePixelBytes) const;

  private:
    struct Impl;
    PdfDocument(std::unique_ptr<Impl> impl, dispatch::QueueAffinity affinity);
    std::unique_ptr<Impl> impl_;
    // The queue that opened the document.
    dispatch::QueueAffinity affinity_;
};

}  // namespace pellam::ui
