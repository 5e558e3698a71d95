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

ZPPdfPages::ZPPdfPages(dispatch::QueuePtr queue, std::shared_ptr<Document> document,
                       std::vector<ui::Size> sizes)
    : queue_(std::move(queue)), document_(std::move(document)), pageSizes_(std::move(sizes)) {}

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
        std::vector<ui::Size> sizes;
        sizes.reserve(static_cast<std::size_t>(document->pdf->pageCount()));
        for (int page = 0; page < document->pdf->pageCount(); ++page) {
            const ui::Size size = document->pdf->pageSize(page);
            sizes.push_back(size.width > 0 && size.height > 0 ? size : kSheet);
        }
        dispatch::Queue::main()->async([queue, document = std::move(document), sizes = std::move(sizes),
                                        done]() mutable {
            std::shared_ptr<ZPPdfPages> pages(new ZPPdfPages(queue, std::move(document), std::move(sizes)));
            done(std::move(pages));
        });
    });
}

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
        dispatch::Queue::main()->async([ticket, image = std::move(image), done] {
            if (!ticket->isCancelled()) done(image);
        });
    });
    return ticket;
}

}  // namespace pellam::messageview
