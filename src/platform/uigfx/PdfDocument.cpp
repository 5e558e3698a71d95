#include "platform/uigfx/PdfDocument.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include "platform/foundation/Log.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::ui {

// The module reads the file lazily through the device, so the bytes and the
// buffer over them live as long as the document (and go after it: members
// are destroyed in reverse order).
struct PdfDocument::Impl {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QPdfDocument document;
};

namespace {
Error pdfError(long code, std::string description) {
    return Error{kPdfDocumentErrorDomain, code, std::move(description)};
}
}  // namespace

namespace {
// The queue the calling code runs on: a dispatch queue's block, or the main
// thread's loop. A thread no queue owns is taken for none but the main one,
// so that the check names it.
dispatch::QueuePtr callingQueue() {
    if (auto* queue = dispatch::Queue::current(); queue &&
                                                  queue->kind() != dispatch::Queue::Kind::Concurrent &&
                                                  queue->kind() != dispatch::Queue::Kind::Global)
        return queue->shared_from_this();
    return dispatch::Queue::main();
}
}  // namespace

namespace {
// The same pixels, whose memory goes back to the system as soon as the last
// copy of them goes, wherever that is. A page's picture is megabytes, drawn
// on whichever thread serves the document's queue and let go of on another
// (the main thread, the renderer's); memory freed in pieces that large
// otherwise stays with the allocator's area for the drawing thread, and a
// long file read end to end would leave a picture's worth behind on every
// thread that drew a page. The drawn image stays the pixels' only owner
// until then: no one else can read them when they are given back.
QImage givenBackWhenLetGo(QImage drawn) {
    auto* owner = new QImage(std::move(drawn));
    uchar* pixels = owner->bits();
    QImage shared(
        pixels, owner->width(), owner->height(), owner->bytesPerLine(), owner->format(),
        [](void* info) {
            auto* held = static_cast<QImage*>(info);
            const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            const auto start = reinterpret_cast<std::uintptr_t>(held->constBits());
            const auto first = (start + page - 1) / page * page;
            const auto end = (start + static_cast<std::uintptr_t>(held->sizeInBytes())) / page * page;
            // The whole pages inside the pixels only: the allocator's own
            // words around them stay as they are.
            if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
            delete held;
        },
        owner);
    if (!shared.isNull()) return shared;
    QImage same = std::move(*owner);
    delete owner;
    return same;
}
}  // namespace

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl, dispatch::QueueAffinity affinity)
    : impl_(std::move(impl)), affinity_(std::move(affinity)) {}

PdfDocument::~PdfDocument() {
    PELLAM_CHECK_ON_QUEUE(affinity_, "a PDF document");
}

Result<std::unique_ptr<PdfDocument>> PdfDocument::documentWithData(const Bytes& data) {
    const dispatch::QueueAffinity affinity(callingQueue());
    PELLAM_CHECK_ON_QUEUE(affinity, "a PDF document");
    if (data.empty()) return pdfError(PdfDocumentErrorNotAPdf, "The file is empty.");
    auto impl = std::make_unique<Impl>();
    impl->bytes = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    if (!impl->buffer.open(QIODevice::ReadOnly))
        return pdfError(PdfDocumentErrorNotAPdf, "The file cannot be read.");
    // A buffer is not sequential, so the whole file is there and the load
    // has finished, one way or the other, when this returns.
    impl->document.load(&impl->buffer);
    const QPdfDocument::Error error = impl->document.error();
    if (error == QPdfDocument::Error::IncorrectPassword ||
        error == QPdfDocument::Error::UnsupportedSecurityScheme)
        return pdfError(PdfDocumentErrorPasswordRequired, "The file is protected by a password.");
    if (impl->document.status() != QPdfDocument::Status::Ready || error != QPdfDocument::Error::None) {
        LOG_INFO("not a PDF that can be read ({} bytes, error {})", data.size(), static_cast<int>(error));
        return pdfError(PdfDocumentErrorNotAPdf, "The file is not a PDF document that can be read.");
    }
    if (impl->document.pageCount() <= 0) return pdfError(PdfDocumentErrorNotAPdf, "The file has no pages.");
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl), affinity));
}

int PdfDocument::pageCount() const {
    PELLAM_CHECK_ON_QUEUE(affinity_, "a PDF document");
    return impl_->document.pageCount();
}

Size PdfDocument::pageSize(int page) const {
    PELLAM_CHECK_ON_QUEUE(affinity_, "a PDF document");
    if (page < 0 || page >= impl_->document.pageCount()) return {};
    const QSizeF size = impl_->document.pagePointSize(page);
    if (!size.isValid()) return {};
    return Size{size.width(), size.height()};
}

Result<ImagePtr> PdfDocument::imageOfPage(int page, double width, double scale,
                                          std::size_t maxPixelBytes) const {
    PELLAM_CHECK_ON_QUEUE(affinity_, "a PDF document");
    const Size points = pageSize(page);
    if (!(points.width > 0) || !(points.height > 0))
        return pdfError(PdfDocumentErrorPageNotRendered,
                        "The document has no page " + std::to_string(page) + ".");
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(scale) || !(scale > 0))
        return pdfError(PdfDocumentErrorPageNotRendered, "A page cannot be drawn at that size.");
    const double height = width * points.height / points.width;
    double pixelsWide = std::round(width * scale);
    double pixelsHigh = std::round(height * scale);
    // In doubles: a page's claimed shape can overflow any integer here.
    const double bytes = pixelsWide * pixelsHigh * 4;
    if (!std::isfinite(bytes) || bytes > static_cast<double>(maxPixelBytes)) {
        const double shrink = std::sqrt(static_cast<double>(maxPixelBytes) / bytes);
        pixelsWide = std::floor(pixelsWide * shrink);
        pixelsHigh = std::floor(pixelsHigh * shrink);
        LOG_INFO("page {} drawn with fewer pixels: {} x {} points at scale {} would take {} bytes", page,
                 width, height, scale, bytes);
    }
    if (!(pixelsWide >= 1) || !(pixelsHigh >= 1) ||
        pixelsWide * pixelsHigh * 4 > static_cast<double>(maxPixelBytes))
        return pdfError(PdfDocumentErrorPageNotRendered, "The page's shape leaves no room for its pixels.");
    const QSize pixels(static_cast<int>(pixelsWide), static_cast<int>(pixelsHigh));
    QImage drawn = impl_->document.render(page, pixels);
    if (drawn.isNull() || drawn.size() != pixels)
        return pdfError(PdfDocumentErrorPageNotRendered, "The page could not be drawn.");
    // The module leaves what the page does not paint transparent; a page is
    // paper, and must not take the colour of whatever it is shown over. The
    // paper goes in behind, in the same pixels: a long file's pages are
    // drawn one after another, and a second copy of each would double what
    // a draw takes.
    {
        QPainter painter(&drawn);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(drawn.rect(), Qt::white);
    }
    return imageFromQImage(givenBackWhenLetGo(std::move(drawn)), pixelsWide / width);
}

}  // namespace pellam::ui
