// The SQLite event buffer: rows across restarts, taken rows kept until the
// service has them, the order of concurrent adds, the row cap and trimming,
// the size limits and a buffer that is not open.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "mobile_instrumentation/InstrumentationTestSupport.h"
#include "mobile_instrumentation/ZI13NSQLiteBuffer.h"
#include "support/LogCapture.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testservice::QueryFault;

// A record telling itself apart by its page parameter "n", at `seconds`.
ZI13NEventPtr numbered(const std::string& n, std::uint32_t seconds = 1700000000) {
    // The space id 77, level 3, 250 milliseconds and session context set here are the values
    // RowsAndTheirContentSurviveARestart compares after reopening the store, so a change here
    // needs the same change there.
    ZI13NULTContext ult;
    ult.addPageParamKey("n", n);
    auto event = std::make_shared<ZI13NEventInternal>(77, kZI13NEventTypeEvent, std::move(ult), 3,
                                                      ZI13NEventTime{seconds, 250});
    event->setSessionContext(ZI13NSessionContext{4, "1700000000123"});
    return event;
}

// Keeps the batch's order, so comparing the result also checks the order of the rows. Page
// parameters without "n" give "?", which shows up as a plain mismatch.
std::vector<std::string> namesOf(const ZI13NBatch& batch) {
    std::vector<std::string> names;
    for (const auto& e : batch) names.push_back(e->ult().pageParams().value("n", "?"));
    return names;
}

class SQLiteBufferTest : public test::InstrumentationTest {
  protected:
    // Each call makes a new buffer from the test's configuration, so a second call in one test
    // stands for a restart and finds the rows the earlier buffer left. A failed connection is
    // recorded but the buffer is still returned.
    std::unique_ptr<ZI13NSQLiteBuffer> started(const json& extra = json::object()) {
        auto buffer = std::make_unique<ZI13NSQLiteBuffer>(config(extra));
        buffer->startup();
        EXPECT_TRUE(buffer->connected());
        return buffer;
    }
    static void addAll(ZI13NSQLiteBuffer& buffer, const std::vector<std::string>& names) {
        for (const auto& n : names) buffer.add(numbered(n));
        // Counts and flushes are only meaningful once the adds have reached the table, hence the
        // wait. A failed ASSERT leaves this helper only, and the calling test runs on.
        ASSERT_TRUE(buffer.waitForInserts(20s));
    }
    static ZI13NBatch takeAll(ZI13NSQLiteBuffer& buffer) {
        ZI13NBatch batch;
        // The cap of 2^30 is far above what these tests store, so the batch gets each row that is
        // not already in flight.
        buffer.prepareToFlush(batch, 1u << 30);
        return batch;
    }
};

TEST_F(SQLiteBufferTest, RowsAndTheirContentSurviveARestart) {
    {
        auto buffer = started();
        addAll(*buffer, {"a", "b", "c"});
        // The first buffer is closed and destroyed before the second opens, so what the second
        // reads can only come from the store.
        buffer->cleanup();
    }
    auto buffer = started();
    EXPECT_EQ(buffer->getNumEventRows(), 3);
    const auto batch = takeAll(*buffer);
    EXPECT_EQ(namesOf(batch), (std::vector<std::string>{"a", "b", "c"}));
    const auto& first = *batch.front();
    EXPECT_EQ(first.spaceid(), 77u);
    EXPECT_EQ(first.eventType(), kZI13NEventTypeEvent);
    EXPECT_EQ(first.logLevel(), 3);
    EXPECT_EQ(first.timestamp(), 1700000000u);
    EXPECT_EQ(first.timestamp_milliseconds(), 250u);
    ASSERT_TRUE(first.sessionContext());
    EXPECT_EQ(first.sessionContext()->numSessionsAllTime, 4u);
    EXPECT_EQ(first.sessionContext()->currentSessionID, "1700000000123");
    // numbered() sets neither field, and an unset field has to come back as null after the round
    // trip.
    EXPECT_TRUE(first.ult().linkViews().is_null());
    EXPECT_TRUE(first.ult().clickInfo().is_null());
}

TEST_F(SQLiteBufferTest, TakenRowsStayUntilTheServiceHasThem) {
    auto buffer = started();
    addAll(*buffer, {"a", "b", "c"});
    auto first = takeAll(*buffer);
    ASSERT_EQ(namesOf(first), (std::vector<std::string>{"a", "b", "c"}));
    // Taking rows does not lower the count: all three are in the batch and still in the table.
    EXPECT_EQ(buffer->numberEvents(), 3u);
    // In flight: a second flush must not send them again.
    addAll(*buffer, {"d"});
    EXPECT_EQ(namesOf(takeAll(*buffer)), std::vector<std::string>{"d"});

    // The upload failed: the rows are there for the next flush, in order.
    EXPECT_EQ(buffer->giveBack(std::move(first)), 0u);
    auto again = takeAll(*buffer);
    EXPECT_EQ(namesOf(again), (std::vector<std::string>{"a", "b", "c"}));

    // Four rows are stored at this point, and reporting a, b and c as uploaded removes three of
    // them, which leaves d.
    buffer->uploaded(again);
    EXPECT_EQ(buffer->numberEvents(), 1u);
    buffer->cleanup();
    auto restarted = started();
    // The batch that held d was dropped without uploaded() or giveBack(). The new buffer offers d
    // again, so being in flight does not outlast the buffer that handed the row out.
    EXPECT_EQ(namesOf(takeAll(*restarted)), std::vector<std::string>{"d"});
}

TEST_F(SQLiteBufferTest, AnUploadThatFailsLosesNothingThroughTheFacade) {
    ZI13N zi(environment());
    zi.startWithBufferType(kZI13NEventBufferTypeSQLite, config());
    auto buffer = std::dynamic_pointer_cast<ZI13NSQLiteBuffer>(zi.buffer());
    ASSERT_TRUE(buffer);
    zi.logEvent("first");
    zi.logEvent("second");
    ASSERT_TRUE(buffer->waitForInserts(20s));
    // The later checks compare with this count, so they do not depend on exactly how many rows the
    // facade has stored.
    const auto rows = buffer->numberEvents();

    // The fault covers as many replies as one upload has attempts. The first flush uses them all
    // up and fails, and the second meets a working service.
    zql_.injectFault(QueryFault::httpStatus(503, kZI13NUploadAttempts));
    setOnline(zi, true);
    zi.flush();
    ASSERT_TRUE(zi.waitUntilIdle(30s));
    EXPECT_TRUE(deliveredNamed("first").empty());
    EXPECT_EQ(buffer->numberEvents(), rows);

    zi.flush();
    ASSERT_TRUE(zi.waitUntilIdle(30s));
    // Exactly one delivery shows that the retry neither lost the event nor sent it twice.
    EXPECT_EQ(deliveredNamed("first").size(), 1u);
    EXPECT_EQ(deliveredNamed("second").size(), 1u);
    EXPECT_EQ(buffer->numberEvents(), 0u);
    zi.shutdown();
}

TEST_F(SQLiteBufferTest, RowsKeepTheOrderOfEachThreadsAdds) {
    // The test adds 4 * 100 = 400 rows, well over the default cap of 64, so the cap is raised out
    // of the way.
    auto buffer = started({{"max_datbase_num_rows", "100000"}});
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The three-digit padding makes text order equal to number order for the sort check
            // below: "2-009" sorts before "2-010", while "2-9" would sort after "2-10".
            for (int i = 0; i < kEach; ++i) buffer->add(numbered(fmt::format("{}-{:03}", t, i)));
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(buffer->waitForInserts(30s));
    std::map<char, std::vector<std::string>> byThread;
    // The first character is the thread number, which works while there are at most ten threads.
    // How the threads' rows interleave is left open; only the order within a thread is checked.
    for (const auto& name : namesOf(takeAll(*buffer))) byThread[name[0]].push_back(name);
    ASSERT_EQ(byThread.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [thread, names] : byThread) {
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kEach)) << thread;
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << thread;
    }
}

TEST_F(SQLiteBufferTest, TheRowCapComesFromTheConfiguration) {
    // A missing, zero or negative setting falls back to 64, and a positive one is taken whether it
    // is written as text or as a number.
    const std::pair<json, std::int32_t> cases[] = {
        {json::object(), 64},
        {{{"max_datbase_num_rows", "0"}}, 64},
        {{{"max_datbase_num_rows", "-5"}}, 64},
        {{{"max_datbase_num_rows", "10"}}, 10},
        {{{"max_datbase_num_rows", 12}}, 12},
    };
    // The cap is known from construction on; none of these buffers is started.
    for (const auto& [extra, cap] : cases)
        EXPECT_EQ(ZI13NSQLiteBuffer(config(extra)).maxNumRows(), cap) << extra;
}

TEST_F(SQLiteBufferTest, AFullBufferAsksForAFlushAndTrimsItsOldestRows) {
    auto buffer = started();
    // Time stamps out of insertion order, so that "oldest" means the time
    // stamp and not the row id: row i has the time stamp 1000 + (i * 13) % 70.
    for (int i = 0; i < 63; ++i) buffer->add(numbered(std::to_string(i), 1000 + (i * 13) % 70));
    ASSERT_TRUE(buffer->waitForInserts(20s));
    EXPECT_FALSE(buffer->needsToFlush());
    buffer->add(numbered("63", 1000 + (63 * 13) % 70));
    ASSERT_TRUE(buffer->waitForInserts(20s));
    // Reaching the cap of 64 is enough to ask for a flush; it need not be exceeded.
    EXPECT_TRUE(buffer->needsToFlush());
    for (int i = 64; i < 70; ++i) buffer->add(numbered(std::to_string(i), 1000 + (i * 13) % 70));
    ASSERT_TRUE(buffer->waitForInserts(20s));

    buffer->trimWriteCache();
    EXPECT_EQ(buffer->getNumEventRows(), 64);
    const auto left = takeAll(*buffer);
    EXPECT_EQ(left.size(), 64u);
    // Trimming 70 rows to 64 drops the six lowest stamps, 1000 to 1005, which belong to rows 0,
    // 27, 54, 11, 38 and 65. Trimming by row id would drop rows 0 to 5 and leave row 27 with stamp
    // 1001.
    for (const auto& e : left) EXPECT_GE(e->timestamp(), 1006u) << e->ult().pageParams();
}

TEST_F(SQLiteBufferTest, EventSizeLimitsAndTheFlushPayloadCap) {
    test::LogCapture log;
    auto buffer = started({{"max_datbase_num_rows", "1000"}});
    // The size limit is inclusive: 4096 is stored, while 4097 is dropped and logged.
    buffer->add(test::eventOfSize(4096));
    buffer->add(test::eventOfSize(4097));
    ASSERT_TRUE(buffer->waitForInserts(20s));
    EXPECT_EQ(buffer->getNumEventRows(), 1);
    EXPECT_EQ(log.countContaining("beyond upper bound of: 4096"), 1u) << log.text();
    ZI13NBatch one;
    buffer->prepareToFlush(one, 100000);
    buffer->uploaded(one);

    struct Case {
        std::vector<int> sizes;
        std::uint32_t cap;
        std::size_t taken;
    };
    const Case cases[] = {
        // 4000, 8000, then 12000 crosses the cap: that row still goes.
        {{4000, 4000, 4000, 4000}, 10000, 3},
        {{4001, 10}, 3000, 1},  // one row above the cap goes alone
        {{100, 100}, 100000, 2},
    };
    for (const auto& c : cases) {
        for (int size : c.sizes) buffer->add(test::eventOfSize(size));
        ASSERT_TRUE(buffer->waitForInserts(20s));
        ZI13NBatch batch;
        buffer->prepareToFlush(batch, c.cap);
        EXPECT_EQ(batch.size(), c.taken) << c.cap;
        buffer->uploaded(batch);
        // Takes and clears what the cap left behind, so the next case starts with an empty table.
        // In the last case nothing is left and the batch is empty.
        buffer->uploaded(takeAll(*buffer));
        EXPECT_EQ(buffer->getNumEventRows(), 0);
    }
}

TEST_F(SQLiteBufferTest, EventsForABufferThatIsNotOpenAreDroppedWithALine) {
    test::LogCapture log;
    {
        ZI13NSQLiteBuffer buffer(config());
        // An event added before startup is not held back for later: the table is still empty once
        // the buffer opens.
        buffer.add(numbered("before start"));
        ASSERT_TRUE(buffer.waitForInserts(20s));
        buffer.startup();
        EXPECT_EQ(buffer.getNumEventRows(), 0);
        buffer.cleanup();
        buffer.add(numbered("after cleanup"));
        ASSERT_TRUE(buffer.waitForInserts(20s));
        EXPECT_EQ(buffer.getNumEventRows(), 0);
    }
    EXPECT_EQ(log.countContaining("the event store is not open"), 2u) << log.text();
    // Opening the store anew confirms that the event added after cleanup did not reach it either.
    EXPECT_EQ(started()->getNumEventRows(), 0);
}

}  // namespace
}  // namespace pellam::instrumentation
