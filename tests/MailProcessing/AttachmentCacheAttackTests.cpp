// Throwaway: random sequences of asks, faults, releases and resets against the
// attachment cache, checked against the service's bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "DataModel/RecordsEnvironment.h"
#include "MailProcessing/AttachmentDownload.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPAttachmentFilesystemCache;
using testservice::Fault;
namespace fs = std::filesystem;

// The fallback serves only when the variable is unset. A value that does not start with a number
// reads as 0, so ATTACK_RUNS=abc means no runs at all rather than the default 5.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

class AttachmentCacheAttack : public OutboxServiceTest {
  protected:
    // Held replies are let go first, since a download still waiting for one would keep the cache
    // from going idle. Both steps come before the base class takes its environment down, while the
    // service can still answer.
    void TearDown() override {
        service_->releaseHeld();
        EXPECT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(120)));
        OutboxServiceTest::TearDown();
    }
    // One instance serves the whole process, so downloads and files outlive a test unless they are
    // cleared. That is why each random run ends by emptying the cache.
    ZPAttachmentFilesystemCache* cache_ = &ZPAttachmentFilesystemCache::sharedInstance();
};

// What one request to the cache expects and what came back. The test thread fills in the request
// before the cache gets the callback; the callback then writes the count and the data.
struct Ask {
    int address = 0;  // index into the run's addresses
    bool thumb = false;
    bool fullscreen = false;
    int resetsBefore = 0;
    std::atomic<int> calls{0};
    std::optional<Bytes> data;  // guarded by the run's mutex
    std::string where;
};

TEST_F(AttachmentCacheAttack, RandomSequences) {
    const int runs = envInt("ATTACK_RUNS", 5);
    const int steps = envInt("ATTACK_STEPS", 200);
    const unsigned seed0 = static_cast<unsigned>(envInt("ATTACK_SEED", 1));
    const bool quiet = envInt("ATTACK_QUIET", 0) != 0;
    std::size_t totalSteps = 0, totalAsks = 0, totalWithData = 0, totalResets = 0, totalFaults = 0;
    int worstDownloads = 0, worstThumbs = 0;
    for (int run = 0; run < runs; ++run) {
        // Gives each run its own seed, so a failing run can be found again from the trace:
        // ATTACK_SEED 3 and run 7 give 3007. Timing still varies between repeats, as replies come
        // from other threads.
        const unsigned seed = seed0 * 1000 + static_cast<unsigned>(run);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Gives 0 to n - 1, and n must be above zero. The remainder is taken unsigned so that it
        // cannot turn out negative.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        service_->clearFaults();
        service_->clearRecords();
        // Addresses: each with data of a random size and several records.
        struct Address {
            // What the service serves for one address, the records that point to it, and when it
            // was last asked for. Entry i of announced belongs to entry i of records.
            std::string bytes, downloadUri, thumbnailUrl;
            std::vector<std::shared_ptr<ZPAttachment>> records;
            std::vector<std::optional<std::int64_t>> announced;
            int asksSinceReset = 0;
            bool urlAskedSinceReset = false;
            int lastAskStep = -1, lastUrlStep = -1;
        };
        int lastReset = -1;
        // Two to seven addresses, few enough that the steps keep hitting the same ones and their
        // requests overlap.
        std::vector<Address> addresses(static_cast<std::size_t>(2 + pick(6)));
        auto main = stack_->zorvel_managedObjectContext();
        for (auto& a : addresses) {
            const std::size_t sizes[] = {1, 10, 1000, 64 * 1024, 70'000, 200'000, 900'000};
            std::size_t size = sizes[pick(7)];
            // About one address in three gets a size from 1 to 300,000 instead of one from the
            // list.
            if (pick(3) == 0) size = 1 + static_cast<std::size_t>(pick(300'000));
            a.bytes.resize(size);
            // Random content makes the addresses differ from each other, so data delivered for the
            // wrong one is noticed.
            for (auto& c : a.bytes) c = static_cast<char>(rng());
            const auto served = deliverServiceAttachment("f.bin", "image", "png", a.bytes);
            a.downloadUri = served.downloadUri;
            a.thumbnailUrl = served.thumbnailUrl;
            const int n = 1 + pick(3);
            // One to three records share both addresses, so requests through different records can
            // meet on the same download.
            for (int i = 0; i < n; ++i) {
                auto r = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
                r->setDownloadUri(a.downloadUri);
                r->setThumbnailUrl(a.thumbnailUrl);
                r->setMimeType("application/octet-stream");
                std::optional<std::int64_t> announced;
                // The announced size may be absent, exact, too small, too large, or not positive.
                // For 1000 bytes that is none, 1000, 501, 3000, and 0 or -5.
                switch (pick(5)) {
                    case 0:
                        break;
                    case 1:
                        announced = static_cast<std::int64_t>(size);
                        break;
                    case 2:
                        announced = static_cast<std::int64_t>(size / 2 + 1);
                        break;
                    case 3:
                        announced = static_cast<std::int64_t>(size) * 3;
                        break;
                    case 4:
                        announced = pick(2) ? 0 : -5;
                        break;
                }
                r->setSize(announced);
                a.records.push_back(r);
                // Kept beside the record because the clean pass works out from it how much this
                // record may download.
                a.announced.push_back(announced);
            }
        }
        ASSERT_TRUE(main->save());

        std::mutex mutex;
        std::vector<std::unique_ptr<Ask>> asks;
        bool paddedArmed = false;
        int resets = 0;
        // Each Ask is allocated on its own, so its address stays the same while the vector grows.
        // Callbacks hold that bare pointer until the download ends.
        auto newAsk = [&](int address, bool thumb, bool fullscreen) {
            asks.push_back(std::make_unique<Ask>());
            Ask* ask = asks.back().get();
            ask->address = address;
            ask->thumb = thumb;
            ask->fullscreen = fullscreen;
            ask->resetsBefore = resets;
            return ask;
        };
        // The callback refers to the run's mutex and to an Ask owned by the run, so the run may
        // not end before the cache is idle. The lock is needed because answers can arrive on other
        // threads.
        auto callbackFor = [&](Ask* ask) {
            return [&mutex, ask](const std::optional<Bytes>& d) {
                std::lock_guard lock(mutex);
                ++ask->calls;
                ask->data = d;
            };
        };
        for (int step = 0; step < steps; ++step) {
            ++totalSteps;
            const int ai = pick(static_cast<int>(addresses.size()));
            auto& a = addresses[static_cast<std::size_t>(ai)];
            auto& rec = a.records[static_cast<std::size_t>(pick(static_cast<int>(a.records.size())))];
            // Shares of a hundred: 15 ask for a URL, 20 load, 10 store, 20 load a thumbnail, 20
            // inject a fault, 7 release held replies, 3 reset and 5 sleep. In a quiet run nine in
            // ten draws from 65 up are drawn again below 65, which cuts the last four from 35 to
            // about 3.5.
            int op = pick(100);
            // Quiet runs: few faults and resets, mostly asks.
            if (quiet && op >= 65 && pick(10) != 0) op = pick(65);
            // These step numbers serve only the failure message about a file nobody asked for.
            if (op < 15)
                a.lastUrlStep = step;
            else if (op < 65)
                a.lastAskStep = step;
            if (op < 15) {
                // This request has no callback to count, but it may still bring a file to disk, so
                // it is noted separately for the check after the run.
                a.urlAskedSinceReset = true;
                cache_->urlOfAttachment(rec);
            } else if (op < 35) {
                ++a.asksSinceReset;
                Ask* ask = newAsk(ai, false, false);
                cache_->loadAttachmentData(rec, callbackFor(ask));
            } else if (op < 45) {
                ++a.asksSinceReset;
                Ask* ask = newAsk(ai, false, false);
                cache_->storeAttachment(rec, callbackFor(ask));
            } else if (op < 65) {
                ++a.asksSinceReset;
                const bool full = pick(2);
                Ask* ask = newAsk(ai, true, full);
                cache_->loadThumbnailDataForImageAttachment(rec, full, callbackFor(ask));
            } else if (op < 85) {
                ++totalFaults;
                // Two faults in three go to downloads, the rest to thumbnails.
                const std::string name = pick(3) ? "download" : "thumbnail";
                switch (pick(6)) {
                    case 0:
                        service_->injectFault(name, Fault::httpStatus(pick(2) ? 500 : 404, 1 + pick(2)));
                        break;
                    case 1:
                        service_->injectFault(name, Fault::dropConnection(1 + pick(2)));
                        break;
                    case 2:
                        service_->injectFault(name, Fault::truncatedBody(1 + pick(2)));
                        break;
                    case 3:
                        service_->injectFault(name, Fault::held(1 + pick(3)));
                        break;
                    case 4:
                        // Stays set for the rest of the run, since a padded reply may already be
                        // in a file. From here on longer data is accepted, but only if the surplus
                        // is padding.
                        paddedArmed = true;
                        service_->injectFault(name,
                                              Fault::padded(pick(2) ? 1 + pick(5000) : 1 + pick(2'000'000)));
                        break;
                    case 5:
                        service_->injectFault(name, Fault::delayed(std::chrono::milliseconds(pick(300))));
                        break;
                    case 6:
                        service_->injectFault(name, Fault::httpStatus(401));
                        break;
                }
            } else if (op < 92) {
                service_->releaseHeld();
            } else if (op < 95) {
                ++totalResets;
                ++resets;
                lastReset = step;
                // What the app's reset does to the cache, inside the queue's fence.
                cache_->attachmentFilesystemCacheQueue()->barrierSync([&] {
                    // Forgetting the downloads and deleting the files happen in one barrier block,
                    // so no other block of this queue can run between them and see one without the
                    // other.
                    cache_->forgetDownloads();
                    std::error_code ec;
                    fs::remove_all(ZPAttachment::attachmentCacheDirectoryPath(), ec);
                });
                // From here an address without a new request may have no file. One found at the
                // end was written by a download from before the reset.
                for (auto& x : addresses) {
                    x.asksSinceReset = 0;
                    x.urlAskedSinceReset = false;
                }
            } else {
                // Up to 29 milliseconds, so that some downloads finish between steps and others
                // are still running.
                std::this_thread::sleep_for(std::chrono::milliseconds(pick(30)));
            }
        }
        // Without the release the wait below could run into its limit. After the wait no callback
        // is outstanding, and the results can be judged.
        service_->releaseHeld();
        service_->clearFaults();
        ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(120))) << "never idle";
        cache_->attachmentFilesystemCacheQueue()->sync([] {});
        worstDownloads = std::max(worstDownloads, service_->maxConcurrency("download"));
        worstThumbs = std::max(worstThumbs, service_->maxConcurrency("thumbnail"));
        // The limit of four holds for each kind by itself, so four downloads and four thumbnails
        // at once are allowed.
        EXPECT_LE(service_->maxConcurrency("download"), 4);
        EXPECT_LE(service_->maxConcurrency("thumbnail"), 4);
        {
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < asks.size(); ++i) {
                const Ask& ask = *asks[i];
                ++totalAsks;
                // Exactly one answer per request, whatever faults or resets came in between: 0
                // means a caller was forgotten, 2 that it was told twice.
                EXPECT_EQ(ask.calls.load(), 1) << "ask " << i << (ask.thumb ? " thumb" : " file");
                // An answer without data is legitimate here, because the download may have failed
                // or been too large for the record.
                if (!ask.data) continue;
                ++totalWithData;
                const std::string& bytes = addresses[static_cast<std::size_t>(ask.address)].bytes;
                const std::string got(ask.data->begin(), ask.data->end());
                // Also catches truncated data: if it is shorter than the original, the prefix is
                // shorter too and the comparison fails.
                EXPECT_EQ(got.substr(0, bytes.size()), bytes) << "ask " << i << " got other bytes";
                if (got.size() != bytes.size()) {
                    EXPECT_TRUE(paddedArmed)
                        << "ask " << i << " got " << got.size() << " of " << bytes.size();
                    // Everything past the original must be the padding letter. With 10 bytes and 3
                    // of padding, the search starts at index 10 and must find nothing but x up to
                    // 12.
                    EXPECT_EQ(got.find_first_not_of('x', bytes.size()), std::string::npos);
                }
            }
        }
        // Files on disk.
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            auto& a = addresses[i];
            // Any record would do, since all records of an address carry the same download and
            // thumbnail addresses.
            const auto& r = a.records.front();
            std::vector<fs::path> files = {cache_->filePathForAttachment(r),
                                           cache_->thumbnailFilePathForAttachment(r, false),
                                           cache_->thumbnailFilePathForAttachment(r, true)};
            for (std::size_t fi = 0; fi < files.size(); ++fi) {
                const auto& f = files[fi];
                // A missing file is fine, as a request may have failed or a reset removed it. Only
                // a file that exists has to be right.
                if (!fs::exists(f)) continue;
                auto data = readFile(f);
                ASSERT_TRUE(data);
                const std::string got(data->begin(), data->end());
                // A file cut short fails here as well, so a broken transfer must not leave a
                // partial file under the final name.
                EXPECT_EQ(got.substr(0, a.bytes.size()), a.bytes) << "file of address " << i;
                if (got.size() != a.bytes.size()) EXPECT_TRUE(paddedArmed);
                if (a.asksSinceReset == 0 && !a.urlAskedSinceReset)
                    ADD_FAILURE() << "address " << i << " has a file (kind " << fi
                                  << ") without an ask since the reset at step " << lastReset
                                  << "; its last ask at step " << a.lastAskStep << " last url at "
                                  << a.lastUrlStep << " size " << got.size();
            }
        }
        // A clean pass: with no faults, every record's file comes whole
        // unless it is bigger than the record allows and not cached.
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            auto& a = addresses[i];
            for (std::size_t k = 0; k < a.records.size(); ++k) {
                // Asked before the load, which may itself put the file in the cache. A cached file
                // is handed out even when it is larger than this record could download.
                const bool cached = cache_->attachmentCached(a.records[k]);
                std::promise<std::optional<Bytes>> done;
                cache_->loadAttachmentData(a.records[k],
                                           [&](const std::optional<Bytes>& d) { done.set_value(d); });
                // The future may be taken after the load has started: the promise holds a value
                // set earlier until it is fetched.
                auto f = done.get_future();
                ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
                const auto got = f.get();
                // The cap depends on the record, not the address. One record can be refused a file
                // that another record of the same address is allowed to fetch, after which it
                // counts as cached for both.
                const bool fits = a.bytes.size() <= mailprocessing::attachmentDownloadCap(a.announced[k]);
                if (cached || fits) {
                    EXPECT_TRUE(got) << "clean pass: address " << i << " record " << k;
                } else {
                    EXPECT_FALSE(got) << "clean pass: oversize address " << i << " record " << k;
                }
            }
        }
        // The cache must be idle before it is emptied, or a late download could put a file back
        // into the next run.
        ASSERT_TRUE(cache_->waitUntilIdle(std::chrono::seconds(60)));
        // The next run starts from an empty cache.
        cache_->attachmentFilesystemCacheQueue()->barrierSync([&] {
            cache_->forgetDownloads();
            std::error_code ec;
            fs::remove_all(ZPAttachment::attachmentCacheDirectoryPath(), ec);
        });
    }
    std::printf(
        "ATTACK-B steps %zu asks %zu withData %zu resets %zu faults %zu maxInFlight download %d thumb %d\n",
        totalSteps, totalAsks, totalWithData, totalResets, totalFaults, worstDownloads, worstThumbs);
}

}  // namespace
}  // namespace pellam::test

namespace pellam::test {
namespace {
// A reset while a download is on its way: a new request for the same address must still be
// answered with data, although the cache has forgotten the first download.
TEST_F(AttachmentCacheAttack, OneAddressTwiceOnTheWireAfterAReset) {
    const auto served = deliverServiceAttachment("f.bin", "image", "png", std::string(5000, 'q'));
    auto main = stack_->zorvel_managedObjectContext();
    auto r = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
    r->setDownloadUri(served.downloadUri);
    ASSERT_TRUE(main->save());
    service_->injectFault("download", Fault::held());
    // No callback, so the only answer observed is that of the later load.
    cache_->storeAttachment(r, nullptr);
    // The reset must come after the request has reached the service. Otherwise the first download
    // might not be under way yet, and the case would not arise.
    ASSERT_TRUE(service_->waitForRequests("download", 1, std::chrono::seconds(30)));
    cache_->attachmentFilesystemCacheQueue()->barrierSync([&] {
        cache_->forgetDownloads();
        std::error_code ec;
        fs::remove_all(ZPAttachment::attachmentCacheDirectoryPath(), ec);
    });
    std::promise<std::optional<Bytes>> done;
    cache_->loadAttachmentData(r, [&](const std::optional<Bytes>& d) { done.set_value(d); });
    auto f = done.get_future();
    // A timeout is the expected result. An answer within these five seconds would have to come
    // without a finished download, as the file was deleted and the reply is held.
    EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::timeout)
        << "answered while the old download is still held";
    // The number of downloads is printed and not checked, so the test accepts a second download of
    // the same address as well as a shared one.
    std::printf("ATTACK-B after reset: %zu downloads of one address, max at once %d\n",
                service_->requestCount("download"), service_->maxConcurrency("download"));
    service_->releaseHeld();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Being answered is not enough: the load must bring data once the replies are released.
    EXPECT_TRUE(f.get());
}
}  // namespace
}  // namespace pellam::test
