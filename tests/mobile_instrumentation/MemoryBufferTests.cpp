// The memory buffer: its caps, batching by payload cap, trimming, and
// undelivered batches coming back to the head.
#include <gtest/gtest.h>

#include "mobile_instrumentation/InstrumentationTestSupport.h"
#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "support/LogCapture.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;
using test::eventOfSize;

std::vector<int> sizesOf(const ZI13NBatch& batch) {
    std::vector<int> sizes;
    for (const auto& e : batch) sizes.push_back(e->sizeInBytes());
    return sizes;
}

TEST(MemoryBufferTest, CapsComeFromTheConfigurationWithTheirDefaults) {
    struct Case {
        json config;
        std::int32_t bufferCap, eventCap;
    };
    // Text and numbers are both accepted. An absent, empty, zero or negative setting falls back to
    // its default, each cap on its own: "1000" with "-3" gives 1000 and 16384.
    const Case cases[] = {
        {json::object(), 524288, 16384},
        {{{"max_inmemory_buffer_size", ""}, {"max_event_size", ""}}, 524288, 16384},
        {{{"max_inmemory_buffer_size", "0"}, {"max_event_size", 0}}, 524288, 16384},
        {{{"max_inmemory_buffer_size", "1000"}, {"max_event_size", "-3"}}, 1000, 16384},
        {{{"max_inmemory_buffer_size", 2000}, {"max_event_size", "300"}}, 2000, 300},
    };
    for (const auto& c : cases) {
        ZI13NMemoryBuffer buffer(c.config);
        EXPECT_EQ(buffer.maxBufferSizeInBytes(), c.bufferCap) << c.config;
        EXPECT_EQ(buffer.maxEventSizeInBytes(), c.eventCap) << c.config;
    }
}

TEST(MemoryBufferTest, AnEventOverTheEventCapIsDroppedWithALine) {
    ZI13NMemoryBuffer buffer(json::object());
    test::LogCapture log;
    // The event cap is inclusive: 16384 is kept, and one byte more is dropped with a log line. The
    // null event is ignored, adding neither an entry nor a second such line.
    buffer.add(eventOfSize(16384));
    buffer.add(eventOfSize(16385));
    buffer.add(nullptr);
    EXPECT_EQ(sizesOf(buffer.eventBuffer()), std::vector<int>{16384});
    EXPECT_EQ(buffer.bytesUsed(), 16384);
    EXPECT_EQ(log.countContaining("beyond upper bound of: 16384"), 1u);
}

TEST(MemoryBufferTest, BatchesStayBelowThePayloadCap) {
    struct Case {
        std::vector<int> sizes;
        std::uint32_t cap;
        std::vector<int> batch;  // what one flush takes
    };
    // A batch grows from the head while its sum stays below the cap. With a cap of 16384, two
    // events of 6000 make 12000 and a third would make 18000, so it stays behind. 8000 and 8384
    // make exactly 16384, so only the first leaves, and the 10 after it isn't pulled forward to
    // fill the gap.
    const Case cases[] = {
        {{6000, 6000, 6000}, 16384, {6000, 6000}},         // off Wi-Fi
        {{6000, 6000, 6000}, 131072, {6000, 6000, 6000}},  // on Wi-Fi
        {{8000, 8384, 10}, 16384, {8000}},                 // reaching the cap exactly stops
        {{16384, 10, 10}, 16384, {16384}},                 // a head at the cap goes alone
        {{16000, 400}, 131072, {16000, 400}},
        {{}, 16384, {}},
    };
    for (const auto& c : cases) {
        ZI13NMemoryBuffer buffer(json::object());
        for (int size : c.sizes) buffer.add(eventOfSize(size));
        ZI13NBatch batch;
        buffer.prepareToFlush(batch, c.cap);
        EXPECT_EQ(sizesOf(batch), c.batch) << c.cap;
        // What the flush didn't take must still be in the buffer.
        EXPECT_EQ(buffer.numberEvents(), c.sizes.size() - c.batch.size());
    }
}

TEST(MemoryBufferTest, AHeadEventOverTheCellularCapDoesNotBlockEveryLaterFlush) {
    // Accepted by the event cap of a configuration that allows it, but over
    // the cellular payload cap: it must leave on its own.
    ZI13NMemoryBuffer buffer(json{{"max_event_size", 40000}});
    buffer.add(eventOfSize(20000));
    buffer.add(eventOfSize(100));
    ZI13NBatch first, second;
    // The head is taken whatever its size, so 20000 leaves alone despite the cap of 16384. Were it
    // refused, it would stay at the head and the 100 behind it could never go.
    buffer.prepareToFlush(first, 16384);
    buffer.prepareToFlush(second, 16384);
    EXPECT_EQ(sizesOf(first), std::vector<int>{20000});
    EXPECT_EQ(sizesOf(second), std::vector<int>{100});
    EXPECT_EQ(buffer.bytesUsed(), 0);
}

TEST(MemoryBufferTest, AFullBufferTrimsItsOldestEventsBelowTheCap) {
    ZI13NMemoryBuffer buffer(json{{"max_inmemory_buffer_size", 1000}});
    // These make 900, still under the cap of 1000.
    for (int size : {300, 300, 300}) buffer.add(eventOfSize(size));
    EXPECT_FALSE(buffer.needsToFlush());
    buffer.add(eventOfSize(100));  // brings it to the cap
    EXPECT_TRUE(buffer.needsToFlush());
    // Dropping the oldest 300 brings 1000 down to 700, which is below the cap, so trimming stops
    // after one event.
    buffer.trimWriteCache();
    EXPECT_EQ(sizesOf(buffer.eventBuffer()), (std::vector<int>{300, 300, 100}));
    EXPECT_EQ(buffer.bytesUsed(), 700);
    EXPECT_FALSE(buffer.needsToFlush());
}

TEST(MemoryBufferTest, AnUndeliveredBatchComesBackAheadOfNewerEventsWithinTheCap) {
    ZI13NMemoryBuffer buffer(json{{"max_inmemory_buffer_size", 1000}});
    const auto a = eventOfSize(200), b = eventOfSize(300);
    buffer.add(a);
    buffer.add(b);
    ZI13NBatch taken;
    buffer.prepareToFlush(taken, 16384);
    buffer.add(eventOfSize(400));
    // The 200 and 300 return in front of the 400 added meanwhile. The total of 900 fits under
    // 1000, so nothing is dropped and the result is 0.
    EXPECT_EQ(buffer.giveBack(taken), 0u);
    EXPECT_EQ(sizesOf(buffer.eventBuffer()), (std::vector<int>{200, 300, 400}));
    // Compares pointers: the very same event object comes back, not a copy of equal size.
    EXPECT_EQ(buffer.eventBuffer().front(), a);
    EXPECT_EQ(buffer.bytesUsed(), 900);

    // Past the cap the oldest go first.
    ZI13NBatch again;
    // 200 and 300 make 500; the 400 would bring it to 900, over the 600 allowed, so it stays.
    buffer.prepareToFlush(again, 600);  // takes 200 and 300
    buffer.add(eventOfSize(500));
    test::LogCapture log;
    // The buffer holds 400 and 500, and the returned 500 would make 1400. Dropping the 200 leaves
    // 1200, still too much; dropping the 300 leaves 900. Both returned events are therefore lost,
    // and the result counts them.
    EXPECT_EQ(buffer.giveBack(again), 2u);
    EXPECT_EQ(sizesOf(buffer.eventBuffer()), (std::vector<int>{400, 500}));
    EXPECT_EQ(buffer.bytesUsed(), 900);
    EXPECT_EQ(log.countContaining("2 usage events dropped"), 1u);
}

}  // namespace
}  // namespace pellam::instrumentation
