/*
 * Opens a PDF on a serial queue of its own and brings page counts, shapes and pictures back to the
 * main queue. Work on the queue holds the shared document rather than the pages object, so it can
 * outlive that object. Page shapes start as copies of the first page's and are replaced in one go
 * once the rest have been read. Observers hear of it only if some shape differs.
 */
#include "MessageView/Attachments/ZPPdfPages.h"

#include <string>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/PdfDocument.h"

namespace pellam::messageview {

namespace {

// An A4 sheet, for a page that gives no shape of its own.
constexpr ui::Size kSheet{595, 842};

constexpr const char* kQueueLabel = "com.pellam.attachments.pdfpages";

}  // namespace

// The document, on the pages' queue only.
struct ZPPdfPages::Document {
    std::unique_ptr<ui::PdfDocument> pdf;
};

namespace {
// Both sides must be above zero, as callers divide by the width: a page given as 612 by 0 becomes
// 595 by 842.
ui::Size shapeOf(const ui::PdfDocument& pdf, int page) {
    const ui::Size size = pdf.pageSize(page);
    return size.width > 0 && size.height > 0 ? size : kSheet;
}
}  // namespace

// The length of pageSizes_ is the page count from here on. With one page or none there is nothing
// more to read, so the shapes count as read at once.
ZPPdfPages::ZPPdfPages(dispatch::QueuePtr queue, std::shared_ptr<Document> document, int pageCount,
                       ui::Size firstPage)
    : queue_(std::move(queue)),
      document_(std::move(document)),
      pageSizes_(static_cast<std::size_t>(pageCount), firstPage),
      pageSizesRead_(pageCount <= 1) {}

// A shape reading turn may still hold the document and run after this task; it finds a null pdf
// and stops.
ZPPdfPages::~ZPPdfPages() {
    // Freed where it was made, after any draw still queued.
    queue_->async([document = std::move(document_)] { document->pdf.reset(); });
}

void ZPPdfPages::open(Bytes data, OpenCallback done) {
    PELLAM_UI_CHECK_MAIN("opening a PDF's pages");
    // One queue per document: a long file drawn in one viewer never holds
    // up another's.
    auto queue = dispatch::Queue::createSerial(kQueueLabel);
    queue->async([queue, data = std::move(data), done = std::move(done)]() mutable {
        auto opened = ui::PdfDocument::documentWithData(data);
        data = Bytes();
        if (!opened) {
            dispatch::Queue::main()->async([done, error = opened.error()] { done(error); });
            return;
        }
        auto document = std::make_shared<Document>();
        document->pdf = std::move(opened).value();
        const int count = document->pdf->pageCount();
        const ui::Size first = shapeOf(*document->pdf, 0);
        dispatch::Queue::main()->async([queue, document = std::move(document), count, first, done]() mutable {
            std::shared_ptr<ZPPdfPages> pages(new ZPPdfPages(queue, document, count, first));
            done(pages);
            // After the answer: the draws its viewer asked for at once come
            // first on the queue.
            if (!pages->pageSizesRead_)
                readPageSizes(queue, std::move(document), pages, std::vector<ui::Size>(1, first), 1);
        });
    });
}

// Each turn queues the next behind whatever draws were asked meanwhile. For 40 pages, with the
// first already known, the turns read indexes 1 to 16, 17 to 32 and 33 to 39.
void ZPPdfPages::readPageSizes(dispatch::QueuePtr queue, std::shared_ptr<Document> document,
                               std::weak_ptr<ZPPdfPages> pages, std::vector<ui::Size> sizes,
                               std::size_t from) {
    // A few dozen microseconds a page: a turn reads no more than a draw
    // asked meanwhile can wait for.
    constexpr std::size_t kPagesATurn = 16;
    queue->async([queue, document = std::move(document), pages = std::move(pages), sizes = std::move(sizes),
                  from]() mutable {
        // Only looked at, not locked: a lock here could make this queue the last owner and run the
        // destructor off the main thread.
        if (!document->pdf || pages.expired()) return;
        const auto count = static_cast<std::size_t>(document->pdf->pageCount());
        for (std::size_t page = from; page < count && page < from + kPagesATurn; ++page)
            sizes.push_back(shapeOf(*document->pdf, static_cast<int>(page)));
        if (sizes.size() < count) {
            // The count of shapes read is also the next page's index. Taken before the call, since
            // the vector is moved from in its arguments.
            const std::size_t next = sizes.size();
            readPageSizes(std::move(queue), std::move(document), std::move(pages), std::move(sizes), next);
            return;
        }
        dispatch::Queue::main()->async([pages = std::move(pages), sizes = std::move(sizes)]() mutable {
            if (auto shown = pages.lock()) shown->pageSizesWereRead(std::move(sizes));
        });
    });
}

void ZPPdfPages::pageSizesWereRead(std::vector<ui::Size> sizes) {
    PELLAM_UI_CHECK_MAIN("a PDF's pages");
    // Another length would change pageCount() under its viewers.
    if (sizes.size() != pageSizes_.size()) return;
    const bool changed = sizes != pageSizes_;
    pageSizes_ = std::move(sizes);
    pageSizesRead_ = true;
    if (!changed) return;
    // Copied: an observer may add another.
    const auto observers = sizeObservers_;
    // The owner is checked just before its call, as an earlier observer may have let it go.
    for (const auto& [owner, observer] : observers)
        if (!owner.expired()) observer();
    std::erase_if(sizeObservers_, [](const auto& entry) { return entry.first.expired(); });
}

void ZPPdfPages::whenPageSizesChange(std::weak_ptr<const void> owner, std::function<void()> changed) {
    PELLAM_UI_CHECK_MAIN("a PDF's pages");
    std::erase_if(sizeObservers_, [](const auto& entry) { return entry.first.expired(); });
    sizeObservers_.emplace_back(std::move(owner), std::move(changed));
}

// A page out of range gives an empty size, so callers that divide by it must check first.
ui::Size ZPPdfPages::pageSize(int page) const {
    if (page < 0 || page >= pageCount()) return {};
    return pageSizes_[static_cast<std::size_t>(page)];
}

ZPPdfPages::TicketPtr ZPPdfPages::drawPage(int page, double width, double scale, DrawCallback done) {
    PELLAM_UI_CHECK_MAIN("drawing a PDF's page");
    auto ticket = std::make_shared<Ticket>();
    queue_->async([document = document_, ticket, page, width, scale, done = std::move(done)] {
        if (ticket->isCancelled() || !document->pdf) return;
        auto image = document->pdf->imageOfPage(page, width, scale);
        if (!image) LOG_INFO("PDF page {} not drawn: {}", page, image.error().description);
        // Checked again on the main queue, so a cancel made there while the page was being drawn
        // still stops the answer.
        dispatch::Queue::main()->async([ticket, image = std::move(image), done] {
            if (!ticket->isCancelled()) done(image);
        });
    });
    return ticket;
}

void ZPPdfPages::release(std::vector<ui::ImagePtr> pictures) {
    PELLAM_UI_CHECK_MAIN("a PDF's pages");
    if (pictures.empty()) return;
    // The task has no body: its capture holds the pictures until the task itself is destroyed.
    queue_->async([pictures = std::move(pictures)] {});
}

}  // namespace pellam::messageview
