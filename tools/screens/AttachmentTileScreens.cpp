// The attachment tiles on the message screen: a message whose pictures'
// thumbnails are in (a landscape photo, a portrait one and a panorama) with
// file tiles of every icon type, an empty name and a size of 0 beside them;
// the same pictures while their thumbnails are still on the way; and
// pictures whose thumbnails do not decode (the fallback picture).
//
// Thumbnails are written into the attachment cache's folder as the cache
// would have stored them, so nothing is fetched. For the loading picture
// the cache's queue is held after the screen has settled and the strip is
// made again, so its thumbnails wait, as a user on a slow connection sees
// them; the hold lets go when the next of these screens is built, and after
// 20 s at the most.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "ScreenStore.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/NavigationController.h"

// Last: Qt's keyword macros would clash with names in the headers above.
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using namespace pellam::ui;
using messageview::ZPMessageDetailViewController;

struct TileSeed {
    const char* name;
    const char* mimeType;
    std::int64_t size;
    // For pictures: the thumbnail's pixels (0 x 0: bytes that do not decode).
    int width = 0, height = 0;
};

struct MessageSeed {
    const char* key;
    const char* subject;
    std::vector<TileSeed> tiles;
};

const std::vector<MessageSeed>& seeds() {
    static const std::vector<MessageSeed> all{
        {"tiles-loaded",
         "Harbour walk, pictures and the papers",
         {{"harbour.jpg", "image/jpeg", 1843200, 640, 480},
          {"lighthouse.jpg", "image/jpeg", 1320000, 480, 640},
          {"REPORT.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", 31744},
          {"budget-2027-with-the-northern-region-and-every-branch.xlsx", "application/vnd.ms-excel", 48128},
          {"talk.pptx", "application/vnd.ms-powerpoint", 2411724},
          {"scan.pdf", "application/pdf", 96256},
          {"archive.zip", "application/zip", 0},
          {"", "application/octet-stream", 2048},
          {"panorama.jpg", "image/jpeg", 2650112, 1500, 500}}},
        {"tiles-loading",
         "Harbour walk, pictures on the way",
         {{"harbour.jpg", "image/jpeg", 1843200, 640, 480},
          {"lighthouse.jpg", "image/jpeg", 1320000, 480, 640},
          {"scan.pdf", "application/pdf", 96256}}},
        {"tiles-fallback",
         "Harbour walk, pictures that do not open",
         {{"harbour.jpg", "image/jpeg", 1843200},
          {"broken.png", "image/png", 0},
          {"notes.txt", "text/plain", 900}}},
    };
    return all;
}

// A harbour at dusk: a sky, the sea and a hill, at any size.
Bytes picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height * 0.6);
    sky.setColorAt(0, QColor(48, 76, 140));
    sky.setColorAt(1, QColor(240, 170, 120));
    p.fillRect(0, 0, width, height, sky);
    QLinearGradient sea(0, height * 0.6, 0, height);
    sea.setColorAt(0, QColor(40, 90, 120));
    sea.setColorAt(1, QColor(18, 40, 62));
    p.fillRect(QRectF(0, height * 0.6, width, height * 0.4), sea);
    QPainterPath hill;
    hill.moveTo(0, height * 0.62);
    hill.cubicTo(width * 0.2, height * 0.35, width * 0.45, height * 0.4, width * 0.6, height * 0.62);
    hill.closeSubpath();
    p.fillPath(hill, QColor(34, 62, 44));
    p.setBrush(QColor(255, 226, 160));
    p.setPen(Qt::NoPen);
    const double sun = std::min(width, height) * 0.08;
    p.drawEllipse(QPointF(width * 0.78, height * 0.45), sun, sun);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.begin(), bytes.end());
}

struct TileWorld : ScreenStore {
    TileWorld() : ScreenStore("attachment-tiles") {
        auto context = stack->zorvel_managedObjectContext();
        auto account = insertAccount();
        auto inbox = account->zp_folderWithID(kInboxFolderID);
        double received = 1795000000;
        int aid = 0;
        for (const MessageSeed& s : seeds()) {
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            m->setMid(std::string(s.key));
            m->setFid(std::string(kInboxFolderID));
            m->setSubject(std::string(s.subject));
            m->setSnippet(std::string("The pictures from Sunday and the papers for Thursday."));
            m->setReceived(received -= 3600);
            m->setRetrieved(true);
            m->setIsRead(true);
            m->setBody(
                std::string("Hi Alex,\n\nthe pictures from Sunday, and the papers for Thursday.\n\nNoor"));
            m->setBodyContentType(std::string("text/plain"));
            m->setSender(ZPRecipient::zp_createRecipientWithEmail("noor@harbour.example",
                                                                  std::string("Noor Haddad"), context));
            m->addToObject(
                ZPRecipient::zp_createRecipientWithEmail(kScreensEmail, std::string("Alex Doe"), context));
            m->setAttachment(true);
            int part = 1;
            for (const TileSeed& t : s.tiles) {
                auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
                a->setName(std::string(t.name));
                a->setMimeType(std::string(t.mimeType));
                a->setSize(t.size);
                a->setPartId(std::to_string(++part));
                const std::string id = std::to_string(++aid);
                a->setDownloadUri("/zp/download?aid=" + id);
                if (std::string(t.mimeType).rfind("image/", 0) == 0)
                    a->setThumbnailUrl("http://mail.pellam.test/zp/thumbnail?aid=" + id);
                m->addAttachmentsObject(a);
            }
            m->setFolder(inbox);
        }
        // The list's title counts the folder's messages.
        inbox->setTotal(static_cast<std::int64_t>(seeds().size()));
        inbox->setUnread(0);
        if (auto saved = context->save(); !saved)
            screenFault("the attachment tiles' store: %s\n", saved.error().description.c_str());
    }

    std::shared_ptr<ZPMessage> message(const char* key) {
        return records->account->zp_folderWithID(kInboxFolderID)->zp_messageWithID(key);
    }

    // The thumbnails of the message's pictures as the cache stores them, for
    // the idiom now on; none for `loading`.
    void storeThumbnails(const char* key, bool loading) {
        auto& cache = mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
        for (const auto& a : message(key)->attachments()) {
            if (!a->thumbnailUrl()) continue;
            const fs::path file = cache.thumbnailFilePathForAttachment(a, false);
            std::error_code ec;
            fs::remove(file, ec);
            if (loading) continue;
            const TileSeed* seed = nullptr;
            for (const MessageSeed& s : seeds())
                if (std::string(s.key) == key)
                    for (const TileSeed& t : s.tiles)
                        if (a->name() == std::string(t.name)) seed = &t;
            if (!seed) continue;
            fs::create_directories(file.parent_path(), ec);
            const std::string junk = "<html>this is no picture</html>";
            const Bytes data =
                seed->width > 0 ? picture(seed->width, seed->height) : Bytes(junk.begin(), junk.end());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
    }
};

TileWorld& world() {
    // Kept for the life of the process: the engine's queues may still name
    // the store while the tool ends.
    static TileWorld* w = new TileWorld();
    w->install();
    return *w;
}

// The cache's queue held: what is queued behind the hold waits until it is
// let go, or 20 s have passed.
class HeldCacheQueue {
  public:
    void hold() {
        {
            std::lock_guard lock(mutex_);
            if (held_) return;
            held_ = true;
        }
        mailprocessing::ZPAttachmentFilesystemCache::queue()->async([this] {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
            held_ = false;
        });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

HeldCacheQueue& heldCacheQueue() {
    static auto* held = new HeldCacheQueue();
    return *held;
}

// Never destroyed: its screens hold web views, which must not go after the
// application's Qt objects at exit.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();

BuildScreen tiles(const char* key, bool loading) {
    return [key, loading](Window& window, UserInterfaceIdiom idiom) {
        heldCacheQueue().release();
        discardAlertsAndActionSheets();
        if (shown) {
            shown->clearUIStateForLogout();
            settleEngine();
            shown.reset();
        }
        TileWorld& w = world();
        settleEngine();
        dispatch::drainMainQueue();
        w.storeThumbnails(key, loading);

        const auto message = w.message(key);
        shown = showCoordinator(window, idiom, message->folder());
        drainAll(window);
        runAnimations(window);
        shown->showMessageDetailViewWithMessage(message);
        runAnimations(window);

        ZPMessageDetailViewController* screen = nullptr;
        if (auto* pad = dynamic_cast<app::ZPMainUICoordinatorPad*>(shown.get())) {
            screen = pad->sharedMessageDetailViewController().get();
        } else {
            screen = dynamic_cast<ZPMessageDetailViewController*>(
                shown->topNavigationController()->topViewController());
        }
        if (!screen || screen->message() != message) {
            screenFault("the message \"%s\" did not open\n", key);
            return;
        }
        if (loading) {
            heldCacheQueue().hold();
            screen->loadAttachments();
            dispatch::drainMainQueue();
            window.layoutIfNeeded();
        } else {
            drainAll(window);
        }
        stopAnimations(window);
    };
}

}  // namespace

PELLAM_APP_SCREEN("attachment-tiles-loaded", tiles("tiles-loaded", false));
PELLAM_APP_SCREEN("attachment-tiles-loading", tiles("tiles-loading", true));
PELLAM_APP_SCREEN("attachment-tiles-fallback", tiles("tiles-fallback", false));

}  // namespace pellam::screens
