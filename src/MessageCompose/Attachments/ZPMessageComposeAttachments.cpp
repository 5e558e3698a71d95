#include "MessageCompose/Attachments/ZPMessageComposeAttachments.h"

#include <cstdio>
#include <utility>

#include "Common/AttachmentLocalCache.h"
#include "Common/TextUtilities.h"
#include "Common/ZPAttachmentUtilities.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::messagecompose {

namespace {

// 1 January 2001, 00:00 UTC, in seconds since 1970.
constexpr double kReferenceDateSince1970 = 978307200.0;

}  // namespace

ZPMessageComposeAttachments::ZPMessageComposeAttachments(
    std::shared_ptr<ZPMessageComposeAttachmentView> strip)
    : strip_(std::move(strip)), collection_(std::make_shared<ZPMessageComposeViewAttachmentCollection>()) {
    PELLAM_UI_CHECK_MAIN("the compose attachments");
    strip_->setDelegate(this);
}

ZPMessageComposeAttachments::~ZPMessageComposeAttachments() {
    if (strip_->delegate() == this) strip_->setDelegate(nullptr);
}

std::string ZPMessageComposeAttachments::newLocalTransientID(std::chrono::system_clock::time_point now) {
    const double since1970 = std::chrono::duration<double>(now.time_since_epoch()).count();
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%lf", since1970 - kReferenceDateSince1970);
    return zorvel_stringFromNewUUID() + "_" + seconds;
}

std::string ZPMessageComposeAttachments::addPendingPicture(const ui::ImagePtr& image) {
    PELLAM_UI_CHECK_MAIN("the compose attachments");
    std::string id = newLocalTransientID(std::chrono::system_clock::now());
    strip_->addPendingAttachmentViewWithImage(image, id);
    pendingAttachmentThumbnails_.insert(id);
    changed();
    return id;
}

bool ZPMessageComposeAttachments::setImageDataForAttachment(const ui::ImagePtr& image,
                                                            const std::string& localTransientID,
                                                            const std::string& filename) {
    PELLAM_UI_CHECK_MAIN("the compose attachments");
    // Gone meanwhile: its tile was removed, so the picture is not wanted.
    if (!pendingAttachmentThumbnails_.count(localTransientID)) return false;
    const bool png = ZPMessageComposeViewAttachmentCollection::isPNGFilename(filename);
    Bytes data =
        image ? (png ? ui::pngRepresentation(*image) : ui::jpegRepresentation(*image, 1.0)) : Bytes{};
    if (data.empty()) {
        LOG_WARN("the picture {} gave no data to attach", filename);
        pictureFailed(localTransientID);
        return false;
    }
    pendingAttachmentThumbnails_.erase(localTransientID);
    collection_->setValueForKey(
        ZPAttachmentInCompose::attachmentWithFilename(
            png ? filename : ZPMessageComposeViewAttachmentCollection::jpegFilename(filename), "",
            std::move(data)),
        localTransientID);
    strip_->addImageAttachment(image, localTransientID);
    changed();
    return true;
}

bool ZPMessageComposeAttachments::pictureFailed(const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachments");
    if (!pendingAttachmentThumbnails_.erase(localTransientID)) return false;
    strip_->addFailedAttachmentWithLocalTransientID(localTransientID);
    changed();
    return true;
}

void ZPMessageComposeAttachments::setupAttachments(const std::shared_ptr<ZPMessage>& message,
                                                   ZPAttachmentOwnership ownership) {
    PELLAM_UI_CHECK_MAIN("the compose attachments");
    if (!message) return;
    // A forward's copies get ids of their own, in the original's order: a
    // kept file is named by its compose id, and one id in two messages
    // would have the forward's save write over the original's file, and
    // its deletion take it away.
    auto stamp = std::chrono::system_clock::now();
    for (const auto& attachment : message->attachments()) {
        std::string stored = attachment->composeId().value_or("");
        if (stored.empty()) {
            stored = zorvel_stringFromNewUUID();
            mailprocessing::ZPMailUpdater::updateAttachmentObjectID(attachment->objectID(), stored);
            if (const auto saved = zorvel_managedObjectContext()->save(); !saved)
                LOG_ERROR("Failed to save data, error: {}", saved.error().description);
        }
        std::string id = stored;
        if (ownership == ZPAttachmentOwnership::CarriedFromAnother) {
            id = newLocalTransientID(stamp);
            // Ten times the id's printed resolution: a step of one could
            // print two ids with the same time, and their order is lost.
            stamp += std::chrono::microseconds(10);
        }
        std::string name = attachment->name().value_or("");
        if (name.empty()) name = Bundle::main().localizedString("kLoading");
        collection_->setValueForKey(
            ZPAttachmentInCompose::carriedAttachment(name, attachment->partId().value_or(""), stored), id);
        // Stored pictures never join the pending ones: their data is on the
        // service already, so they do not hold Send back.
        if (ZPAttachmentUtilities::isImageType(attachment->mimeType(), attachment->name())) {
            strip_->addStoredImageAttachment(attachment, id);
        } else {
            strip_->addAttachmentName(name, id);
        }
    }
    changed();
}

void ZPMessageComposeAttachments::didRemoveAttachmentThumbnailWithLocalTransientID(
    const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachments");
    collection_->removeObjectForKey(localTransientID);
    pendingAttachmentThumbnails_.erase(localTransientID);
    changed();
}

std::vector<std::pair<std::string, std::string>> ZPMessageComposeAttachments::carriedFilesGone() const {
    const auto& data = collection_->attachmentData();
    std::vector<std::string> ids;
    for (const auto& [id, item] : data) ids.push_back(id);
    std::vector<std::pair<std::string, std::string>> gone;
    for (const auto& id : mailprocessing::ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(ids)) {
        const ZPAttachmentInCompose& item = data.at(id);
        // A part the service holds goes by reference; only a carried file
        // without one needs its kept copy.
        if (!item.partID().empty() || item.sourceComposeID().empty()) continue;
        if (!AttachmentLocalCache::localCacheExists(item.sourceComposeID()))
            gone.emplace_back(id, item.filename());
    }
    return gone;
}

void ZPMessageComposeAttachments::changed() {
    if (onChange_) onChange_();
}

}  // namespace pellam::messagecompose
