/*
 * Finds the PDF page views in a window that are not hidden, then alternates layout and event
 * processing until none has draws pending or 30 seconds pass.
 */
#include "PdfPages.h"

#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::screens {

namespace {
void collect(ui::View& view, std::vector<messageview::ZPPdfPagesView*>& found) {
    if (auto* pages = dynamic_cast<messageview::ZPPdfPagesView*>(&view); pages && !pages->isHidden())
        found.push_back(pages);
    for (const ui::ViewPtr& sub : view.subviews()) collect(*sub, found);
}
}  // namespace

bool waitForPdfPages(ui::Window& window) {
    std::vector<messageview::ZPPdfPagesView*> views;
    collect(window, views);
    QDeadlineTimer deadline(30000);
    // With no page views the first pass returns true at once. The deadline is read after the
    // drawing test, so draws that finish in the last round still count.
    for (;;) {
        bool drawn = true;
        for (auto* pages : views) {
            pages->layoutIfNeeded();
            if (pages->drawsPending() > 0) drawn = false;
        }
        if (drawn) return true;
        if (deadline.hasExpired()) return false;
        dispatch::drainMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace pellam::screens
