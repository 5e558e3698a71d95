// A PDF attachment's pages, drawn one at a time on a queue of its own.
//
// The document is opened, drawn from and freed on that serial queue only:
// opening a long file and drawing a page take time that grows with the
// file, and none of it may stop the main thread. What the screens need at
// once (how many pages, and the first page's shape, which every page is
// given until its own is known) is read when the document opens; the other
// pages' shapes are read after, a few at a time between the draws asked
// meanwhile, so that the first page shows as soon in a long file as in a
// short one. A page's picture is drawn when a viewer asks for it, at the
// width and scale it asks, and the viewer keeps it only while the page is
// near what the user sees.
//
// Made and used on the main thread; answers come on the main queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace pellam::ui {
class PdfDocument;
}

namespace pellam::messageview {

class ZPPdfPages {
  public:
    using OpenCallback = std::function<void(Result<std::shared_ptr<ZPPdfPages>>)>;
    using DrawCallback = std::function<void(Result<ui::ImagePtr>)>;

    // A draw asked for; cancel() before it starts and it is never drawn, and
    // its answer never comes.
    class Ticket {
      public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

      private:
        std::atomic<bool> cancelled_ = false;
    };
    using TicketPtr = std::shared_ptr<Ticket>;

    // Opens the bytes off the main thread. The error is the PDF reader's
    // (not a PDF, locked, no page) when they cannot be shown.
    static void open(Bytes data, OpenCallback done);

    ~ZPPdfPages();
    ZPPdfPages(const ZPPdfPages&) = delete;
    ZPPdfPages& operator=(const ZPPdfPages&) = delete;

    int pageCount() const { return static_cast<int>(pageSizes_.size()); }
    // The page's shape in points as the file gives it (a page that gives
    // none has the shape of an A4 sheet); the first page's until every
    // page's has been read.
    ui::Size pageSize(int page) const;
    // Whether every page's own shape has been read.
    bool pageSizesRead() const { return pageSizesRead_; }
    // `changed` is called (on the main queue, while `owner` lives) when the
    // pages' shapes have been read and some page's differs from the first
    // page's, which it was given until then.
    void whenPageSizesChange(std::weak_ptr<const void> owner, std::function<void()> changed);

    // Page `page` drawn `width` points wide at `scale` pixels a point.
    // Draws are done in the order they are asked.
    TicketPtr drawPage(int page, double width, double scale, DrawCallback done);
    // Pictures a viewer has stopped showing, let go of on the pages' queue:
    // a page's picture is megabytes, and giving them back to the system
    // takes time the main thread need not spend.
    void release(std::vector<ui::ImagePtr> pictures);

  private:
    struct Document;
    ZPPdfPages(dispatch::QueuePtr queue, std::shared_ptr<Document> document, int pageCount,
               ui::Size firstPage);
    // Reads the shapes of the pages from `from` on, a few a turn of the
    // queue, and hands them all to the pages on the main queue.
    static void readPageSizes(dispatch::QueuePtr queue, std::shared_ptr<Document> document,
                              std::weak_ptr<ZPPdfPages> pages, std::vector<ui::Size> sizes, std::size_t from);
    void pageSizesWereRead(std::vector<ui::Size> sizes);

    dispatch::QueuePtr queue_;
    // Touched on queue_ only; freed there when the pages go.
    std::shared_ptr<Document> document_;
    std::vector<ui::Size> pageSizes_;
    bool pageSizesRead_ = false;
    std::vector<std::pair<std::weak_ptr<const void>, std::function<void()>>> sizeObservers_;
};

}  // namespace pellam::messageview
