/*
 * Drives the shared attachment cache against the test service: downloads, thumbnails, failures,
 * size limits and resets. Each test seeds a file on the service, makes a record pointing at it in
 * the main context, asks the cache, and waits on a promise that the cache's callback fulfils.
 * Request counts on the service show whether an answer came from disk, from a shared download or
 * from a new one. Tests that depend on timing hold either the cache's queue or the service's
 * reply, so that the order of events is fixed and not left to chance.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <future>

#include "DataModel/RecordsEnvironment.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPAttachmentDataCallback;
using mailprocessing::ZPAttachmentFilesystemCache;
using testservice::Fault;

// Changes the height asked for in list thumbnails: 288 where the default environment gives 160.
class PadEnvironment : public RecordsEnvironment {
  public:
    bool isPadIdiom() override { return true; }
};

// The cache under test is one instance for the whole process, so work or settings left over from
// one test would reach the next.
class AttachmentFilesystemCacheTest : public OutboxServiceTest {
  protected:
    void SetUp() override {
        OutboxServiceTest::SetUp();
        seedServiceAttachment(testservice::tinyPng());
    }

    void TearDown() override {
        // Queued work has to end before the base class takes down the service and the stores it
        // uses.
        ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(30)));
        // Drops a PadEnvironment a test may have installed, which would otherwise change the
        // thumbnail sizes of later tests.
        setRecordsEnvironment(nullptr);
        OutboxServiceTest::TearDown();
    }

    // A message in the service's Inbox with one image attachment of `data`.
    void seedServiceAttachment(const std::string& data) {
        // A further call points both address members at the new file. Records made earlier keep
        // the addresses they were given, so a test can hold records of several files.
        const auto served = deliverServiceAttachment("photo.bin", "image", "png", data);
        downloadUri_ = served.downloadUri;
        thumbnailUrl_ = served.thumbnailUrl;
    }

    // The attachment as the message screen holds it: in the main context.
    std::shared_ptr<ZPAttachment> record(std::optional<std::string> composeId = std::nullopt) {
        auto main = stack_->zorvel_managedObjectContext();
        auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
        a->setDownloadUri(downloadUri_);
        a->setThumbnailUrl(thumbnailUrl_);
        // Differs from the image/png the service sends, so that a type replaced after a download
        // can be told from one left alone.
        a->setMimeType("application/octet-stream");
        a->setComposeId(std::move(composeId));
        EXPECT_TRUE(main->save());
        return a;
    }

    std::optional<Bytes> thumbnail(const std::shared_ptr<ZPAttachment>& a, bool fullscreen) {
        std::promise<std::optional<Bytes>> done;
        // The callback writes to a promise on this stack frame, which is why the wait below
        // precedes the return. Taking the future after the ask is fine: a value already set is
        // kept for it.
        cache_->loadThumbnailDataForImageAttachment(
            a, fullscreen, [&](const std::optional<Bytes>& d) { done.set_value(d); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    std::optional<std::string> storedMimeType(const store::ObjectID& id) {
        // Read through a fresh context, so the answer is what was saved and not what the main
        // context holds in memory.
        return inFreshContext(
            [&](const ContextPtr& c) { return zorvel_safeObjectWithID<ZPAttachment>(c, id)->mimeType(); });
    }

    std::filesystem::path cacheFile(const std::string& address) {
        // A cached file is named by the MD5 of its full address, so a thumbnail in two sizes, or
        // two files, have separate names.
        return ZPAttachment::attachmentCacheDirectoryPath() / md5Hex(address);
    }

    static std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

    ZPAttachmentFilesystemCache* cache_ = &ZPAttachmentFilesystemCache::sharedInstance();
    std::string downloadUri_, thumbnailUrl_;
};

// Asking for the address has a side effect: while no file is cached it returns the server's
// address and queues the download, and once that has ended the same call returns the file's
// address.
TEST_F(AttachmentFilesystemCacheTest, FirstAskGivesTheServerAddressThenTheCachedFile) {
    auto a = record();
    // The record holds just the path. The host is put in front both for the answer and for the
    // text that names the cache file.
    const std::string server = "https://" + service_->clientConfiguration().mailHost + downloadUri_;
    EXPECT_EQ(cache_->urlOfAttachment(a), server);
    ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(30)));

    const auto file = cacheFile(server);
    EXPECT_EQ(cache_->urlOfAttachment(a), "file://" + file.string());
    auto data = readFile(file);
    ASSERT_TRUE(data);
    EXPECT_EQ(text(*data), testservice::tinyPng());
    EXPECT_EQ(storedMimeType(a->objectID()), "image/png") << "the server's type replaces the stored one";
    // Still one request: the second ask was met from disk.
    EXPECT_EQ(service_->requestCount("download"), 1u);
}

TEST_F(AttachmentFilesystemCacheTest, AFailedDownloadCachesNothingAndKeepsTheRecord) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases are functions run inside the loop, so each fault is set right before the download
    // it is meant for.
    const Case cases[] = {
        {"HTTP error page", [&] { service_->injectFault("download", Fault::httpStatus(500)); }},
        {"not found", [&] { downloadUri_ = "/zp/download?aid=nothing"; }},
        {"dropped connection", [&] { service_->injectFault("download", Fault::dropConnection()); }},
        {"empty body", [&] { seedServiceAttachment(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before record(), because two of the cases work by changing the address the
        // record copies.
        c.arrange();
        auto a = record();
        std::promise<std::optional<Bytes>> done;
        cache_->storeAttachment(a, [&](const std::optional<Bytes>& d) { done.set_value(d); });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(future.get());
        // Checked on disk as well as through attachmentCached(), so an error page or partial file
        // left behind would show.
        EXPECT_FALSE(std::filesystem::exists(cache_->filePathForAttachment(a)));
        EXPECT_FALSE(cache_->attachmentCached(a));
        EXPECT_EQ(storedMimeType(a->objectID()), "application/octet-stream");
        // Puts the service and the address members back in order, since the next case may change
        // just one of them.
        service_->clearFaults();
        seedServiceAttachment(testservice::tinyPng());
    }
}

// What a page asks for: the file a download queued earlier (the one asking
// for the address starts) has written by then, else a download of its own;
// a failed one gives nothing and caches nothing.
TEST_F(AttachmentFilesystemCacheTest, ThePageGetsTheQueuedDownloadsFileOrADownloadOfItsOwn) {
    const auto load = [&](const std::shared_ptr<ZPAttachment>& a) {
        std::promise<std::optional<Bytes>> done;
        cache_->loadAttachmentData(a, [&](const std::optional<Bytes>& d) { done.set_value(d); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    };
    auto a = record();
    // This call queues the download; load() then lines up behind it and finds the file written.
    ASSERT_TRUE(cache_->urlOfAttachment(a)->starts_with("https://"));
    auto data = load(a);
    ASSERT_TRUE(data);
    EXPECT_EQ(text(*data), testservice::tinyPng());
    EXPECT_EQ(service_->requestCount("download"), 1u) << "served from the file the first download wrote";

    // Asked twice while the first download is held: one download serves.
    std::filesystem::remove(cache_->filePathForAttachment(a));
    // The service takes the request but keeps its reply back until releaseHeld(), which leaves the
    // download under way for as long as the test needs.
    service_->injectFault("download", Fault::held());
    ASSERT_TRUE(cache_->urlOfAttachment(a)->starts_with("https://"));
    // Counts run from the start of the test, so 2 means the first download plus the held one.
    // Without this wait the next ask might come before the download had begun.
    ASSERT_TRUE(service_->waitForRequests("download", 2, std::chrono::seconds(30)));
    ASSERT_TRUE(cache_->urlOfAttachment(a)->starts_with("https://"));
    service_->releaseHeld();
    ASSERT_TRUE(load(a));
    EXPECT_EQ(service_->requestCount("download"), 2u)
        << "a second download for an address already on its way";

    std::filesystem::remove(cache_->filePathForAttachment(a));
    // The fault is used up by one request, which is why the second load below succeeds without
    // clearing it.
    service_->injectFault("download", Fault::httpStatus(500));
    EXPECT_FALSE(load(a));
    EXPECT_FALSE(cache_->attachmentCached(a));
    EXPECT_EQ(service_->requestCount("download"), 3u);
    EXPECT_EQ(text(load(a).value_or(Bytes{})), testservice::tinyPng()) << "tried again on the next ask";
}

// Asks that waited behind a download which failed share its failure, where
// each trying again would keep an opened file waiting a time-out apiece; an
// ask made after the failure tries again.
TEST_F(AttachmentFilesystemCacheTest, AsksQueuedBehindAFailedDownloadShareItsFailure) {
    using Load = std::function<void(const std::shared_ptr<ZPAttachment>&, ZPAttachmentDataCallback)>;
    // The same scenario runs for files and for thumbnails; `request` names the service's counter
    // and fault point that belong to `load`.
    struct Case {
        const char* kind;
        const char* request;
        Load load;
    };
    const Case cases[] = {
        {"file", "download",
         [&](const auto& a, auto done) { cache_->loadAttachmentData(a, std::move(done)); }},
        {"thumbnail", "thumbnail",
         [&](const auto& a, auto done) {
             cache_->loadThumbnailDataForImageAttachment(a, false, std::move(done));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto a = record();
        const auto before = service_->requestCount(c.request);
        // The queue held while three asks line up, as a tap's do.
        std::promise<void> release;
        // A shared future can be copied, so the queued block owns its own handle and can itself be
        // copied by the queue.
        auto held = release.get_future().share();
        cache_->attachmentFilesystemCacheQueue()->async([held] { held.wait(); });
        std::atomic<int> answers{0}, withData{0};
        std::promise<void> allAnswered;
        for (int i = 0; i < 3; ++i)
            c.load(a, [&](const std::optional<Bytes>& d) {
                // Counted before `answers`: the third answer wakes the test, which then reads
                // withData and must find it complete.
                if (d) ++withData;
                if (++answers == 3) allAnswered.set_value();
            });
        // Set while the queue is still held, so the first of the three asks meets it. As it fails
        // just one request, an ask that tried again would get data and raise withData.
        service_->injectFault(c.request, Fault::httpStatus(500));
        release.set_value();
        ASSERT_EQ(allAnswered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(withData, 0) << "an ask behind the failure downloaded again";
        // One request for three asks; the later ask below adds the second.
        EXPECT_EQ(service_->requestCount(c.request), before + 1);

        std::promise<std::optional<Bytes>> again;
        c.load(a, [&](const std::optional<Bytes>& d) { again.set_value(d); });
        auto later = again.get_future();
        ASSERT_EQ(later.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(text(later.get().value_or(Bytes{})), testservice::tinyPng()) << "not tried again later";
        // This new request shows that the failure was shared with the waiting asks and not
        // remembered for later ones.
        EXPECT_EQ(service_->requestCount(c.request), before + 2);
    }
}

// A file that trickles in (or never comes) does not hold the thumbnails and
// files asked for after it: they arrive while it is still on its way.
TEST_F(AttachmentFilesystemCacheTest, ASlowDownloadHoldsNoOtherAsk) {
    auto slow = record();
    // Saved now, because seeding the second file overwrites downloadUri_.
    const std::string slowUri = downloadUri_;
    // Content unlike the first file's, so that mixed-up answers would be noticed.
    seedServiceAttachment(std::string(3000, 'p'));
    auto other = record();
    service_->injectFault("download", Fault::held());
    std::promise<std::optional<Bytes>> slowDone;
    cache_->loadAttachmentData(slow, [&](const std::optional<Bytes>& d) { slowDone.set_value(d); });
    // The held fault goes to the first download that arrives. Waiting here makes sure that is the
    // slow one before the other file is asked for.
    ASSERT_TRUE(service_->waitForRequests("download", 1, std::chrono::seconds(30)));

    std::promise<std::optional<Bytes>> otherDone;
    cache_->loadAttachmentData(other, [&](const std::optional<Bytes>& d) { otherDone.set_value(d); });
    auto otherData = otherDone.get_future();
    ASSERT_EQ(otherData.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the next file waited for the held one";
    EXPECT_EQ(text(otherData.get().value_or(Bytes{})), std::string(3000, 'p'));
    EXPECT_EQ(thumbnail(other, false).has_value(), true) << "a thumbnail waited for the held file";

    auto slowData = slowDone.get_future();
    // A wait of zero just looks: time-out means the slow file is still unanswered, so the two
    // answers above really overtook it.
    EXPECT_EQ(slowData.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    service_->releaseHeld();
    ASSERT_EQ(slowData.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(text(slowData.get().value_or(Bytes{})), testservice::tinyPng());
    // The late file is still stored under its own address, although others were stored meanwhile.
    EXPECT_EQ(
        cache_->urlOfAttachment(slow),
        "file://" + cacheFile("https://" + service_->clientConfiguration().mailHost + slowUri).string());
}

// A file is taken up to the size its message announced and a little more;
// past that the download is cut off and nothing is kept. A record that
// announces nothing is held to the most a mail's file can be.
TEST_F(AttachmentFilesystemCacheTest, AFileBiggerThanItsMessageSaidIsRefused) {
    const std::string data(200'000, 'f');
    seedServiceAttachment(data);
    struct Case {
        const char* what;
        std::optional<std::int64_t> announced;
        int extra;
        bool kept;
    };
    // With 200,000 bytes announced, 204,000 arriving are kept and 1,200,000 are refused. The 1 KB
    // case sends the plain 200,000 bytes against an announced 1,000, so it is refused without
    // padding. With no size announced, 200,000 is well within the general limit.
    const Case cases[] = {
        {"as announced", 200'000, 0, true},
        {"a little more than announced", 200'000, 4'000, true},
        {"a megabyte more than announced", 200'000, 1'000'000, false},
        {"announced as 1 KB", 1'000, 0, false},
        {"nothing announced", std::nullopt, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = record();
        a->setSize(c.announced);
        ASSERT_TRUE(a->managedObjectContext()->save());
        // The records of all cases share one address and so one cache file. Without the removal a
        // file kept by an earlier case could answer for the next.
        std::filesystem::remove(cache_->filePathForAttachment(a));
        if (c.extra > 0) service_->injectFault("download", Fault::padded(c.extra));
        std::promise<std::optional<Bytes>> done;
        cache_->storeAttachment(a, [&](const std::optional<Bytes>& d) { done.set_value(d); });
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto got = future.get();
        EXPECT_EQ(got.has_value(), c.kept);
        EXPECT_EQ(cache_->attachmentCached(a), c.kept);
        // The padding is part of what is kept: 204,000 bytes in the second case, not cut back to
        // the announced size.
        if (got) EXPECT_EQ(got->size(), data.size() + static_cast<std::size_t>(c.extra));
        service_->clearFaults();
    }
}

// A thumbnail asked for before a reset is answered with nothing, though its
// download was still to be queued when the reset came: a former user's
// picture is neither fetched, nor handed on, nor written into the wiped
// cache (whose folder is back as soon as anything asks). The reset is what
// the app's does to this cache, inside the queue's fence.
TEST_F(AttachmentFilesystemCacheTest, AThumbnailAskedBeforeAResetIsNotFetchedAfterIt) {
    // Both sizes are tried because each has its own address and its own cache file.
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "fullscreen" : "list");
        auto a = record();
        // The service's count is not reset between rounds, so the test compares with the value at
        // the start of this one.
        const auto before = service_->requestCount("thumbnail");
        // The queue held while the ask and then the reset line up behind it.
        std::promise<void> release;
        auto held = release.get_future().share();
        cache_->attachmentFilesystemCacheQueue()->async([held] { held.wait(); });
        std::promise<std::optional<Bytes>> answered;
        cache_->loadThumbnailDataForImageAttachment(
            a, fullscreen, [&](const std::optional<Bytes>& d) { answered.set_value(d); });
        // Queued after the ask and before the release, which fixes the order: ask, then reset. The
        // other way round, the ask would be a new one that may rightly be fetched.
        cache_->attachmentFilesystemCacheQueue()->barrierAsync([this] {
            cache_->forgetDownloads();
            std::error_code ec;
            std::filesystem::remove_all(ZPAttachment::attachmentCacheDirectoryPath(), ec);
            // Called for its effect of making the folder again, so that a late write would have a
            // place to land and be seen by the check below.
            ZPAttachment::attachmentCacheDirectoryPath();
        });
        release.set_value();
        auto answer = answered.get_future();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(answer.get()) << "a former user's picture was handed on";
        // The answer may come before all queued work has ended; a stray write or request would
        // show only after this wait.
        ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(30)));
        EXPECT_FALSE(cache_->attachmentThumbnailCached(a, fullscreen)) << "written after the reset";
        EXPECT_EQ(service_->requestCount("thumbnail"), before) << "fetched after the reset";
    }
}

// A download a reset forgot is still on its way: the file asked for again
// after the reset is fetched once that one has ended, not beside it, and
// the file asked for next takes the free place meanwhile.
TEST_F(AttachmentFilesystemCacheTest, AFileAskedForAgainAfterAResetIsNotFetchedTwiceAtOnce) {
    std::vector<std::shared_ptr<ZPAttachment>> records;
    std::vector<std::string> uris;
    // Each file's content is its role in the test, so the data received tells which file was
    // served.
    for (const char* data : {"again", "held 1", "held 2", "next"}) {
        seedServiceAttachment(data);
        records.push_back(record());
        uris.push_back(downloadUri_);
    }
    const auto& again = records[0];
    const auto& next = records[3];
    // Three of the four places taken by downloads the service holds.
    service_->injectFault("download", Fault::held(3));
    // No callback is passed: these downloads matter just for the places they take up.
    for (int i = 0; i < 3; ++i) cache_->storeAttachment(records[static_cast<std::size_t>(i)], nullptr);
    // All three have to be on their way before the reset; one still in the queue would be dropped
    // by it and take no place.
    ASSERT_TRUE(service_->waitForRequests("download", 3, std::chrono::seconds(30)));
    // Synchronous, so that the reset is complete before the two asks below are made.
    cache_->attachmentFilesystemCacheQueue()->barrierSync([this] {
        cache_->forgetDownloads();
        std::error_code ec;
        std::filesystem::remove_all(ZPAttachment::attachmentCacheDirectoryPath(), ec);
    });

    std::promise<std::optional<Bytes>> againDone, nextDone;
    cache_->loadAttachmentData(again, [&](const std::optional<Bytes>& d) { againDone.set_value(d); });
    cache_->loadAttachmentData(next, [&](const std::optional<Bytes>& d) { nextDone.set_value(d); });
    ASSERT_TRUE(service_->waitForRequests("download", 4, std::chrono::seconds(30)));
    // Index 3 is the fourth request. Were `again` fetched beside its forgotten download, its
    // address would stand here instead.
    const auto fourth = service_->requests("download")[3].target;
    // Compared from "aid=" on, the part that tells the files apart.
    EXPECT_NE(fourth.find(uris[3].substr(uris[3].find("aid="))), std::string::npos)
        << "the last place went to " << fourth;
    auto nextData = nextDone.get_future();
    ASSERT_EQ(nextData.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(text(nextData.get().value_or(Bytes{})), "next");

    // Ends the three forgotten downloads, and with them the reason `again` had to wait.
    service_->releaseHeld();
    auto againData = againDone.get_future();
    ASSERT_EQ(againData.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(text(againData.get().value_or(Bytes{})), "again");
    ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(30)));
    // Three held downloads, `next`, and `again` fetched a second time make five.
    EXPECT_EQ(service_->requestCount("download"), 5u);
    EXPECT_TRUE(cache_->attachmentCached(again));
}

TEST_F(AttachmentFilesystemCacheTest, ThumbnailsAreFetchedOverHttpsAndCachedUnderTheirOwnAddress) {
    struct Case {
        bool pad, fullscreen;
        const char* size;
    };
    // The list size is 160 high, or 288 on a pad, with a width of 4096; fullscreen asks for 4096
    // high and 1000 wide. The suffix is appended to the record's thumbnail address and is part of
    // the text that names the file.
    const Case cases[] = {
        {false, false, "&h=160&w=4096"},
        {true, false, "&h=288&w=4096"},
        {false, true, "&h=4096&w=1000"},
    };
    ASSERT_EQ(thumbnailUrl_.rfind("http://", 0), 0u) << "the service hands out plain http links";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A null environment brings back the default, so the pad setting of the second case does
        // not carry over to the third.
        setRecordsEnvironment(c.pad ? std::make_shared<PadEnvironment>() : nullptr);
        auto a = record();
        const auto before = service_->requestCount("thumbnail");
        auto data = thumbnail(a, c.fullscreen);
        ASSERT_TRUE(data);
        EXPECT_EQ(text(*data), testservice::tinyPng());
        EXPECT_EQ(service_->requestCount("thumbnail"), before + 1);
        // The newest request is the one this round made, as the count above has just confirmed.
        EXPECT_NE(service_->requests("thumbnail").back().target.find(c.size), std::string::npos);
        // Named by the http text, though fetched over https (the service
        // serves only TLS).
        const auto file = cacheFile(thumbnailUrl_ + c.size);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_TRUE(cache_->attachmentThumbnailCached(a, c.fullscreen));

        // Served from disk now, at once.
        auto again = thumbnail(a, c.fullscreen);
        EXPECT_EQ(again, data);
        EXPECT_EQ(service_->requestCount("thumbnail"), before + 1);
        std::filesystem::remove(file);
    }
}

// Tiles of one picture asking at once share one download.
TEST_F(AttachmentFilesystemCacheTest, ThumbnailsAskedTogetherAreFetchedOnce) {
    auto a = record();
    const auto before = service_->requestCount("thumbnail");
    std::promise<void> bothDone;
    std::atomic<int> answers{0};
    std::atomic<int> withData{0};
    for (int i = 0; i < 2; ++i)
        cache_->loadThumbnailDataForImageAttachment(a, false, [&](const std::optional<Bytes>& d) {
            // Raised before `answers`, since the second answer wakes the test that reads it.
            if (d && text(*d) == testservice::tinyPng()) ++withData;
            if (++answers == 2) bothDone.set_value();
        });
    ASSERT_EQ(bothDone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(withData, 2);
    EXPECT_EQ(service_->requestCount("thumbnail"), before + 1);
}

TEST_F(AttachmentFilesystemCacheTest, AThumbnailErrorIsNotCached) {
    // Fails one request, so the later ask in this test reaches the picture without the fault being
    // cleared.
    service_->injectFault("thumbnail", Fault::httpStatus(404));
    auto a = record();
    EXPECT_FALSE(thumbnail(a, false));
    EXPECT_FALSE(cache_->attachmentThumbnailCached(a, false));
    EXPECT_TRUE(thumbnail(a, false)) << "tried again on the next request";
}

TEST_F(AttachmentFilesystemCacheTest, AnAttachmentBeingComposedIsNeverDownloaded) {
    // record() also sets working service addresses, so the zero counts below show that the local
    // file was preferred, not that there was nothing to fetch.
    auto a = record("photo_1700000000.5");
    ASSERT_TRUE(a->cacheDataLocally(Bytes{1, 2, 3}));
    EXPECT_EQ(cache_->urlOfAttachment(a), "file://" + a->fileURLOfLocalCache()->string());
    // The thumbnail is the local file's own bytes, not a scaled picture.
    EXPECT_EQ(thumbnail(a, false), (Bytes{1, 2, 3}));
    // A download queued by mistake would reach the service later than the answers above, so the
    // counts are read once the queue is idle.
    ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(service_->requestCount("download"), 0u);
    EXPECT_EQ(service_->requestCount("thumbnail"), 0u);
}

// Without an address there is no url to give, yet the thumbnail callback still comes, with
// nothing, so that its caller is not left waiting.
TEST_F(AttachmentFilesystemCacheTest, NoAddressNoAnswer) {
    auto a = record();
    a->setDownloadUri(std::nullopt);
    a->setThumbnailUrl("");
    EXPECT_EQ(cache_->urlOfAttachment(a), std::nullopt);
    EXPECT_FALSE(thumbnail(a, false));
}

}  // namespace
}  // namespace pellam::test
