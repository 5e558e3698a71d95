// The attachment fetcher's two direct downloads into compose files.
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/AttachmentDownload.h"
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::mailprocessing {

namespace {

// Runs `work` on the default global queue inside the shared context; when
// there is no store to work in, `cannot` runs there instead, so a caller
// waiting for its callback hears of it.
void inSharedContext(std::function<void(const ContextPtr&)> work, std::function<void()> cannot) {
    // Exactly one of the two functions runs for each call, and the caller does not wait for
    // either.
    dispatch::Queue::global()->async([work = std::move(work), cannot = std::move(cannot)] {
        auto context = sharedBackgroundContext();
        if (!context) {
            LOG_ERROR("No store context to fetch attachments in");
            cannot();
            return;
        }
        // Waiting here keeps the local context and the captured work alive until the block has
        // ended.
        context->performAndWait([&] { work(context); });
    });
}

// Reports a failure with neither name nor data. The check is needed because calling an empty
// std::function throws.
void failed(const ZPAttachmentFetchCallback& callback, const std::optional<std::string>& composeId,
            const std::optional<std::string>& partId) {
    if (callback) callback(false, composeId, partId, std::nullopt, std::nullopt);
}

// Must run inside the attachment's context, since it reads the record's fields before and after
// the transfer.
void download(const std::shared_ptr<ZPAttachment>& attachment, const std::optional<std::string>& composeId,
              const std::optional<std::string>& partId, const ZPAttachmentFetchCallback& callback) {
    const std::string url =
        net::ServiceHosts::current().mailWebBaseURL() + attachment->downloadUri().value_or("");
    // The announced size sets the limit: 1,600,000 bytes allow 1,600,000 + 100,000 + 65,536 =
    // 1,765,536, and a size of 0 allows 64 MiB.
    auto downloaded = downloadAttachmentData(url, attachmentDownloadCap(attachment->size()));
    // The callback comes before the local file is written, so it should use the data it is handed;
    // a write that fails afterwards is only logged.
    if (callback)
        callback(downloaded.has_value(), composeId, partId, attachment->name(),
                 downloaded ? std::optional<Bytes>(downloaded->data) : std::nullopt);
    if (!downloaded) return;
    if (auto cached = attachment->cacheDataLocally(downloaded->data); !cached)
        LOG_ERROR("Cannot keep the downloaded attachment: {}", cached.error().description);
}

}  // namespace

void ZPAttachmentFetcher::fetchAttachmentDataForMessage(const std::shared_ptr<ZPMessage>& message,
                                                        ZPAttachmentFetchCallback callback) {
    if (!message) return;
    // Only the object id goes to the other queue. The record belongs to the caller's context, so
    // the block looks it up again in the shared one.
    const store::ObjectID id = message->objectID();
    inSharedContext(
        [id, callback](const ContextPtr& context) {
            auto record = recordCast<ZPMessage>(context->existingObjectWithID(id));
            // A message that is gone, or a record of another type, gives one failed callback for
            // the whole message, with no ids.
            if (!record) {
                LOG_ERROR("No message {} to fetch the attachments of", id.description());
                failed(callback, std::nullopt, std::nullopt);
                return;
            }
            for (const auto& attachment : record->attachments()) {
                const auto composeId = attachment->composeId();
                // The compose id names the local file, so without one there is nowhere to read
                // from or write to. An empty id is reported as no id, and the loop goes on with
                // the next attachment.
                if (!composeId || composeId->empty()) {
                    if (callback)
                        callback(false, std::nullopt, attachment->partId(), attachment->name(), std::nullopt);
                    continue;
                }
                if (attachment->localCacheExists()) {
                    // A file that exists but cannot be read falls through to the download below.
                    if (auto data = attachment->dataCachedLocally()) {
                        if (callback)
                            callback(true, composeId, attachment->partId(), attachment->name(), data);
                        continue;
                    }
                }
                // This queues a block of its own, which needs the shared context that the loop
                // still occupies. With a first attachment to download and a second one cached, the
                // second is reported first, so callers match results by compose id or part id, not
                // by order.
                fetchDataForAttachment(attachment, composeId, attachment->partId(), callback);
            }
        },
        [callback] { failed(callback, std::nullopt, std::nullopt); });
}

void ZPAttachmentFetcher::fetchDataForAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                 const std::optional<std::string>& composeId,
                                                 const std::optional<std::string>& partId,
                                                 ZPAttachmentFetchCallback callback) {
    if (!attachment) return;
    // As for a whole message, only the id is carried over. The compose id and part id are the
    // caller's values and come back unchanged in the callback, on success and on failure; the name
    // is read from the record.
    const store::ObjectID id = attachment->objectID();
    inSharedContext(
        [id, composeId, partId, callback](const ContextPtr& context) {
            auto record = recordCast<ZPAttachment>(context->existingObjectWithID(id));
            if (!record) {
                LOG_ERROR("No attachment {} to fetch", id.description());
                return failed(callback, composeId, partId);
            }
            download(record, composeId, partId, callback);
        },
        [composeId, partId, callback] { failed(callback, composeId, partId); });
}

}  // namespace pellam::mailprocessing
