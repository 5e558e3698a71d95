/*
 * Runs attachment fetches against the test mail service and checks what their callbacks report:
 * bytes from a local cache file, bytes downloaded from the service, or a failure. Records are
 * built and saved inside performAndWait on the shared context, then handed to collect(), which
 * starts the fetch and blocks until enough compose ids have answered. The tests then compare the
 * outcomes with the download requests the service counted and with the files left in the cache.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFetcher.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPAttachmentFetcher;

// The defaults describe a failure without data. Reading an id that did not answer through
// operator[] inserts such an entry, so the tests assert the size of the map first.
struct Outcome {
    bool success = false;
    std::optional<std::string> partId, filename;
    std::optional<Bytes> data;
};

class AttachmentFetcherDownloadTest : public OutboxServiceTest {
  protected:
    std::string serviceDownloadUri() {
        return deliverServiceAttachment("report.pdf", "application", "pdf", "%PDF service bytes").downloadUri;
    }

    // Callbacks by compose id ("" for none), waited for until `n` came.
    std::map<std::string, Outcome> collect(
        const std::function<void(mailprocessing::ZPAttachmentFetchCallback)>& start, std::size_t n) {
        // The callback reaches these locals by reference, so `n` has to cover every callback the
        // fetch makes: one that came after the return would touch destroyed objects. Two callbacks
        // with the same compose id fill one entry and count once.
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, Outcome> outcomes;
        start([&](bool success, const std::optional<std::string>& composeId,
                  const std::optional<std::string>& partId, const std::optional<std::string>& filename,
                  const std::optional<Bytes>& data) {
            std::lock_guard lock(mutex);
            outcomes[composeId.value_or("")] = {success, partId, filename, data};
            // Notified with the mutex still held, so the waiting thread cannot return and destroy
            // the condition variable during this call.
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        // The predicate is tested before the first wait, so callbacks that ran inside start()
        // count too. After a time-out the partial map is still returned.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes.size() >= n; }));
        return outcomes;
    }

    static Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }
};

TEST_F(AttachmentFetcherDownloadTest, EachAttachmentComesFromItsFileOrTheServiceOrFails) {
    const std::string uri = serviceDownloadUri();
    std::shared_ptr<ZPMessage> message;
    std::shared_ptr<ZPAttachment> kept;
    context_->performAndWait([&] {
        message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context_);
        auto add = [&](std::optional<std::string> composeId, std::string name, std::string downloadUri) {
            auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context_);
            a->setComposeId(std::move(composeId));
            a->setName(std::move(name));
            // Derived from the name so that a callback's part id tells which record it came from,
            // here "p-no compose id" for the first one.
            a->setPartId("p-" + a->name().value_or(""));
            a->setDownloadUri(std::move(downloadUri));
            message->addAttachmentsObject(a);
            return a;
        };
        // The address is a working one, so the failure expected below comes from the lacking
        // compose id.
        add(std::nullopt, "no compose id", uri);
        kept = add("kept_1", "kept.txt", uri);
        // This record has both a local file and a working address. The file's bytes differ from
        // the service's, so the outcome shows which source was used.
        ASSERT_TRUE(kept->cacheDataLocally(bytes("local bytes")));
        add("fresh_2", "report.pdf", uri);
        add("missing_3", "gone.pdf", "/zp/download?aid=nothing");
        ASSERT_TRUE(context_->save());
    });

    auto outcomes = collect(
        [&](auto callback) { ZPAttachmentFetcher::fetchAttachmentDataForMessage(message, callback); }, 4);
    ASSERT_EQ(outcomes.size(), 4u);

    EXPECT_FALSE(outcomes[""].success);
    EXPECT_EQ(outcomes[""].partId, "p-no compose id");

    EXPECT_TRUE(outcomes["kept_1"].success);
    EXPECT_EQ(outcomes["kept_1"].data, bytes("local bytes"));

    EXPECT_TRUE(outcomes["fresh_2"].success);
    EXPECT_EQ(outcomes["fresh_2"].data, bytes("%PDF service bytes"));
    EXPECT_EQ(outcomes["fresh_2"].filename, "report.pdf");

    EXPECT_FALSE(outcomes["missing_3"].success) << "an error page is no attachment";
    EXPECT_FALSE(outcomes["missing_3"].data);

    // The two requests are those of fresh_2 and missing_3; the record without a compose id causes
    // none.
    EXPECT_EQ(service_->requestCount("download"), 2u) << "the kept file is not fetched again";
    // The fetcher writes a download to its file just after the callback:
    // wait for the file rather than race the writer.
    auto cachedCopy = [&](const std::string& composeId) {
        // Stays empty while the record has no local file, and an empty optional equals no Bytes,
        // so the polling below goes on until the whole content is there.
        std::optional<Bytes> data;
        context_->performAndWait([&] {
            for (const auto& a : message->attachments())
                if (a->composeId() == composeId && a->localCacheExists()) data = a->dataCachedLocally();
        });
        return data;
    };
    EXPECT_TRUE(dispatch::PlainLoop::runUntil(
        [&] { return cachedCopy("fresh_2") == bytes("%PDF service bytes"); }, std::chrono::seconds(30)));
    EXPECT_FALSE(cachedCopy("missing_3")) << "a failed download left a file";
}

// A record that left the store meanwhile has nothing to fetch: its caller
// hears so, rather than waiting for a callback that never comes.
TEST_F(AttachmentFetcherDownloadTest, ARecordThatIsGoneFailsItsFetch) {
    std::shared_ptr<ZPMessage> message;
    std::shared_ptr<ZPAttachment> attachment;
    context_->performAndWait([&] {
        message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context_);
        attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context_);
        attachment->setComposeId(std::string("gone_1"));
        attachment->setDownloadUri(std::string("/zp/download?aid=nothing"));
        message->addAttachmentsObject(attachment);
        // Saved once so that the records really exist in the store, then deleted and saved again
        // so that the pointers held here outlive their rows.
        ASSERT_TRUE(context_->save());
        context_->deleteObject(message);
        context_->deleteObject(attachment);
        ASSERT_TRUE(context_->save());
    });

    // The whole message answers with a single callback. Its compose id is not checked, hence the
    // look at begin() instead of a key.
    auto ofMessage = collect(
        [&](auto callback) { ZPAttachmentFetcher::fetchAttachmentDataForMessage(message, callback); }, 1);
    ASSERT_EQ(ofMessage.size(), 1u);
    EXPECT_FALSE(ofMessage.begin()->second.success);

    auto ofAttachment = collect(
        [&](auto callback) {
            ZPAttachmentFetcher::fetchDataForAttachment(attachment, std::string("gone_1"), std::nullopt,
                                                        callback);
        },
        1);
    ASSERT_EQ(ofAttachment.size(), 1u);
    EXPECT_FALSE(ofAttachment["gone_1"].success);
    // Zero requests tells a fetch refused up front from one that failed on the service's error
    // page, since the address used here would fail as well.
    EXPECT_EQ(service_->requestCount("download"), 0u) << "a record that is gone was fetched";
}

}  // namespace
}  // namespace pellam::test
