// The attachment slide show of a message with a picture, a PDF and a zip
// file, opened at each of them: a picture shown (share button on), a PDF's
// page (no share) and the page that names a type the web view cannot show.
// The attachments' bytes are kept on the device as a draft's are, so the
// slide show reads them from the attachment cache folder and fetches
// nothing.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "ScreenStore.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/NavigationController.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using messageview::ZPAttachmentSlideShowViewController;

Bytes bytesOf(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

// A landscape photo stand-in: sky, sea and a sun.
Bytes picture() {
    QImage image(900, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 380);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(190, 220, 245));
    painter.fillRect(0, 0, 900, 380, sky);
    painter.fillRect(0, 380, 900, 220, QColor(30, 90, 140));
    painter.setBrush(QColor(250, 210, 80));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(620, 120, 140, 140);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytesOf(png);
}

// A one-page report.
Bytes pdf() {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont heading("Liberation Sans", 28, QFont::Bold);
    painter.setFont(heading);
    painter.drawText(60, 100, "Quarterly report");
    painter.setFont(QFont("Liberation Sans", 14));
    for (int line = 0; line < 12; ++line)
        painter.drawText(60, 160 + line * 28,
                         QString("Line %1 of the figures for the quarter.").arg(line + 1));
    painter.end();
    return bytesOf(data);
}

struct SlideShowWorld : ScreenStore {
    SlideShowWorld() : ScreenStore("slideshow") {
        auto context = stack->zorvel_managedObjectContext();
        auto account = insertAccount();
        message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        message->setMid("slides");
        message->setFid(kInboxFolderID);
        message->setSubject("Pictures and the report from the trip");
        message->setRetrieved(true);
        message->setAttachment(true);
        struct File {
            const char* name;
            const char* mimeType;
            Bytes bytes;
        };
        const std::vector<File> files{{"beach.png", "image/png", picture()},
                                      {"report.pdf", "application/pdf", pdf()},
                                      {"photos.zip", "application/zip", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}}};
        int part = 1;
        for (const File& f : files) {
            auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
            attachment->setName(std::string(f.name));
            attachment->setMimeType(std::string(f.mimeType));
            attachment->setPartId(std::to_string(++part));
            attachment->setSize(static_cast<std::int64_t>(f.bytes.size()));
            attachment->setComposeId("slides-" + std::to_string(part));
            if (auto kept = attachment->cacheDataLocally(f.bytes); !kept)
                screenFault("the slide show's %s: %s\n", f.name, kept.error().description.c_str());
            message->addAttachmentsObject(attachment);
        }
        message->setFolder(account->zp_folderWithID(kInboxFolderID));
        if (auto saved = context->save(); !saved)
            screenFault("the slide show's store: %s\n", saved.error().description.c_str());
    }

    std::shared_ptr<ZPMessage> message;
};

SlideShowWorld& world() {
    // Kept for the life of the process, as every screen world is.
    static SlideShowWorld* w = new SlideShowWorld();
    w->install();
    return *w;
}

// The slide show stays on screen until the next one replaces it.
std::shared_ptr<ZPAttachmentSlideShowViewController>& shown =
    *new std::shared_ptr<ZPAttachmentSlideShowViewController>();

BuildScreen openedAt(std::uint32_t index) {
    return [index](Window& window, UserInterfaceIdiom) {
        discardAlertsAndActionSheets();
        SlideShowWorld& w = world();
        window.setBackgroundColor(Color::black());
        shown = std::make_shared<ZPAttachmentSlideShowViewController>(w.message->attachments(), index);
        window.setRootViewController(std::make_shared<NavigationController>(shown));
        window.makeKeyAndVisible();
        window.layoutIfNeeded();
        // The page's bytes are read off the main thread; the shot waits for
        // them to reach its web view (the web views' own wait does the rest),
        // or for a PDF's pages in sight to be drawn.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto& page = shown->slideShowItemSlots().at(index);
        const auto ready = [&page] {
            if (!page) return true;
            if (const auto pdf = page->pdfView()) return pdf->drawsPending() == 0 && pdf->picturesKept() > 0;
            return page->webView()->content().has_value();
        };
        while (!ready() && std::chrono::steady_clock::now() < deadline) {
            drainAll(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        drainAll(window);
    };
}

}  // namespace

PELLAM_APP_SCREEN("slideshow-image", openedAt(0));
PELLAM_APP_SCREEN("slideshow-pdf", openedAt(1));
PELLAM_APP_SCREEN("slideshow-unsupported", openedAt(2));

}  // namespace pellam::screens
