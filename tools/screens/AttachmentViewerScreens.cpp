// The single attachment viewer: a picture loaded (its save button on), a
// PDF shown as its pages (no save button), a long PDF at its first page and
// at its hundredth, a damaged PDF at the page it cannot show, and the alerts
// of an attachment that could not be opened and of a PDF locked with a
// password. The files are made here and put in the attachment cache of the
// tool's home, where the viewer reads them.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Common/AttachmentLocalCache.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Color.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/ViewController.h"

// Qt after the app's headers: its "slots" keyword is a member's name there.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "Catalogue.h"

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using namespace pellam::ui;
using messageview::ZPSingleAttachmentViewController;

fs::path cacheFile(const std::string& name) {
    return AttachmentLocalCache::attachmentCacheDirectoryPath() / name;
}

// A photo-like picture: a dusk sky over hills, with a sun.
std::string writePicture() {
    const fs::path path = cacheFile("hills.jpg");
    QImage picture(1200, 800, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x2b, 0x3a, 0x7a));
    sky.setColorAt(0.6, QColor(0xe8, 0x8f, 0x6a));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xff, 0xd8, 0x7a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(820, 430), 90, 90);
    painter.setBrush(QColor(0x3c, 0x5a, 0x3a));
    painter.drawEllipse(QPointF(300, 900), 700, 330);
    painter.setBrush(QColor(0x2a, 0x44, 0x2c));
    painter.drawEllipse(QPointF(1000, 950), 650, 330);
    painter.end();
    picture.save(QString::fromStdString(path.string()), "JPEG", 90);
    return "file://" + path.string();
}

// A letter of `pages` pages: a heading, lines of text drawn as bars, and a
// table.
QByteArray minutes(int pages) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.fillRect(QRectF(56, 56, 300, 22), QColor(0x6a, 0x00, 0x8a));
        for (int line = 0; line < 22; ++line)
            painter.fillRect(QRectF(56, 110 + line * 22, line % 5 == 4 ? 260 : 480, 9),
                             QColor(0x55, 0x55, 0x60));
        painter.setPen(QColor(0x88, 0x88, 0x90));
        for (int row = 0; row <= 5; ++row)
            painter.drawLine(QPointF(56, 620 + row * 30), QPointF(539, 620 + row * 30));
        for (int column = 0; column <= 3; ++column)
            painter.drawLine(QPointF(56 + column * 161, 620), QPointF(56 + column * 161, 770));
    }
    painter.end();
    return data;
}

std::string writeFile(const std::string& name, const QByteArray& data) {
    const fs::path path = cacheFile(name);
    QFile file(QString::fromStdString(path.string()));
    file.open(QIODevice::WriteOnly);
    file.write(data);
    file.close();
    return "file://" + path.string();
}

// A two-page letter.
std::string writePdf() {
    return writeFile("minutes.pdf", minutes(2));
}

// The letter damaged: its page tree counts three pages and holds two, so
// the third cannot be drawn.
std::string writePdfWithALostPage() {
    QByteArray data = minutes(2);
    // The same length: the offsets the file gives stay right.
    data.replace("/Count 2", "/Count 3");
    return writeFile("minutes-damaged.pdf", data);
}

// The letter locked with a password (the standard security handler, keys no
// empty password opens).
std::string writeLockedPdf() {
    QByteArray data = minutes(1);
    const QByteArray key = "<" + QByteArray(64, 'a') + ">";
    // The trailer follows the table of offsets: what goes into it moves no
    // object.
    const auto trailer = data.indexOf("<<", data.lastIndexOf("trailer"));
    data.insert(trailer + 2,
                "/Encrypt << /Filter /Standard /V 1 /R 2 /O " + key + " /U " + key + " /P -4 >> ");
    return writeFile("payslip.pdf", data);
}

// A long report: 200 A4 pages, each with its number in large type over
// lines of text drawn as bars.
std::string writeLongPdf() {
    const fs::path path = cacheFile("annual-report.pdf");
    QFile file(QString::fromStdString(path.string()));
    file.open(QIODevice::WriteOnly);
    QPdfWriter writer(&file);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font("Liberation Sans");
    font.setPixelSize(64);
    font.setBold(true);
    painter.setFont(font);
    for (int page = 1; page <= 200; ++page) {
        if (page > 1) writer.newPage();
        painter.setPen(QColor(0x6a, 0x00, 0x8a));
        painter.drawText(QRectF(56, 56, 480, 90), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Page %1").arg(page));
        for (int line = 0; line < 26; ++line)
            painter.fillRect(QRectF(56, 190 + line * 22, (line + page) % 5 == 4 ? 260 : 480, 9),
                             QColor(0x55, 0x55, 0x60));
    }
    painter.end();
    file.close();
    return "file://" + path.string();
}

void waitForPdfPages(ZPSingleAttachmentViewController& viewer);

std::shared_ptr<ZPSingleAttachmentViewController> present(Window& window, const std::string& url,
                                                          const std::string& mimeType) {
    window.setBackgroundColor(Color::white());
    auto root = std::make_shared<ViewController>();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto viewer = ZPSingleAttachmentViewController::inAppWebViewControllerWithURL(url, mimeType);
    viewer->setTitle(fs::path(url).filename().string());
    viewer->setErrorMessage(Bundle::main().localizedString(messageview::kErrorOpenAttachmentKey));
    root->presentViewController(viewer, false);
    window.layoutIfNeeded();
    // The bytes are read (a PDF opened) before the page loads them, and a
    // refusal ends in the alert: the shot waits for either.
    QDeadlineTimer deadline(30000);
    while (!viewer->shownContent() && !viewer->pdfView() && !viewer->failureAlert() &&
           !deadline.hasExpired()) {
        dispatch::drainMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window.layoutIfNeeded();
    waitForPdfPages(*viewer);
    return viewer;
}

// The pages in sight drawn.
void waitForPdfPages(ZPSingleAttachmentViewController& viewer) {
    const auto& pages = viewer.pdfView();
    if (!pages) return;
    QDeadlineTimer deadline(30000);
    do {
        dispatch::drainMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pages->layoutIfNeeded();
    } while ((pages->drawsPending() > 0 || pages->picturesKept() == 0) && !deadline.hasExpired());
}

void buildPicture(Window& window, UserInterfaceIdiom) {
    present(window, writePicture(), "image/jpeg");
}

void buildPdf(Window& window, UserInterfaceIdiom) {
    present(window, writePdf(), "application/pdf");
}

// The long report at its first page, and scrolled to its hundredth.
BuildScreen longPdfAt(int page) {
    return [page](Window& window, UserInterfaceIdiom) {
        auto viewer = present(window, writeLongPdf(), "application/pdf");
        if (!viewer->pdfView()) return;
        viewer->pdfView()->scrollToPage(page - 1);
        waitForPdfPages(*viewer);
        window.layoutIfNeeded();
    };
}

// The damaged letter scrolled to its last page, which says it cannot be
// shown.
void buildPdfWithALostPage(Window& window, UserInterfaceIdiom) {
    auto viewer = present(window, writePdfWithALostPage(), "application/pdf");
    if (!viewer->pdfView()) return;
    viewer->pdfView()->scrollToPage(2);
    waitForPdfPages(*viewer);
    window.layoutIfNeeded();
}

// The alert the viewer shows over itself, brought into the shot's window.
void showAlertOf(Window& window, ZPSingleAttachmentViewController& viewer) {
    const auto& alert = viewer.failureAlert();
    if (!alert || !alert->window()) return;
    // What the alert window holds, brought over the viewer's window (the
    // tool draws the one window).
    dispatch::Clock::advance(std::chrono::seconds(1));
    runFramePass();
    const auto views = alert->window()->subviews();
    for (const auto& view : views) window.addSubview(view);
    window.layoutIfNeeded();
}

// An address the viewer may not read: its alert over the viewer.
void buildFailure(Window& window, UserInterfaceIdiom) {
    discardAlertsAndActionSheets();
    showAlertOf(window, *present(window, "file:///etc/hostname", "text/plain"));
}

// A PDF locked with a password: the alert says so.
void buildLockedPdf(Window& window, UserInterfaceIdiom) {
    discardAlertsAndActionSheets();
    showAlertOf(window, *present(window, writeLockedPdf(), "application/pdf"));
}

}  // namespace

PELLAM_APP_SCREEN("attachment-viewer-image", buildPicture);
PELLAM_APP_SCREEN("attachment-viewer-pdf", buildPdf);
PELLAM_APP_SCREEN("attachment-viewer-pdf-long-page1", longPdfAt(1));
PELLAM_APP_SCREEN("attachment-viewer-pdf-long-page100", longPdfAt(100));
PELLAM_APP_SCREEN("attachment-viewer-pdf-lost-page", buildPdfWithALostPage);
PELLAM_APP_SCREEN("attachment-viewer-pdf-locked", buildLockedPdf);
PELLAM_APP_SCREEN("attachment-viewer-failure", buildFailure);

}  // namespace pellam::screens
