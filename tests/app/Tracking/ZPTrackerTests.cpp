// The tracker: its start-up reaching the query double with the application's
// configuration, what each log call hands the instrumentation, the message
// list's space, the switch that turns it off, and the vendor's set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "app/Tracking/ZPTracker.h"
#include "mobile_instrumentation/InstrumentationTestSupport.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/foundation/UserDefaults.h"

namespace pellam::app {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace zi = instrumentation;

// The overrides return the two public fields, so a test holding the shared pointer changes what
// the tracker sees between calls without handing it the list again.
class FakeMessageList : public ZPTrackerMessageListState {
  public:
    bool isInSearchTable() const override { return searching; }
    std::optional<std::string> currentFolderID() const override { return folderID; }
    bool searching = false;
    // No value stands for no folder at all, and an empty string for a folder without an id; the
    // message list cases try both and expect space 0 from each.
    std::optional<std::string> folderID;
};

class ZPTrackerTest : public test::InstrumentationTest {
  protected:
    // The environment carries a raw pointer to defaults_, so defaults_ has to be made before this
    // is called and must outlive the TavrelReporting built from it.
    zi::TavrelEnvironment tavrelEnvironment() {
        zi::TavrelEnvironment env;
        env.userDefaults = defaults_.get();
        env.poolUDID = [] { return std::string("pool"); };
        return env;
    }

    // What the instrumentation buffered, oldest first, less the start-up
    // screen view, so each case sees only its own records.
    std::vector<json> bufferedSinceStart() {
        // This copies the buffer and leaves it as it is, so the result grows over a test. Callers
        // take the size before a call and look only at what lies beyond it afterwards.
        std::vector<json> out;
        // With a buffer of another kind the result is empty rather than a crash, and the size
        // checks in the tests then fail.
        auto buffer = std::dynamic_pointer_cast<zi::ZI13NMemoryBuffer>(zi_->buffer());
        if (!buffer) return out;
        for (const auto& e : buffer->eventBuffer()) {
            json record = e->proxyForJson();
            // Events carry no "_sn", so value() falls back to an empty string for them and they
            // are kept; only the splash screen view matches.
            if (record["pp"].value("_sn", "") == "Pellam_SplashScreen") continue;
            // Only screen views ("pv"), events ("ev") and clicks ("cl") count. A record of another
            // type would otherwise shift the sizes and indexes the tests compare.
            if (record["t"] != "pv" && record["t"] != "ev" && record["t"] != "cl") continue;
            out.push_back(record);
        }
        return out;
    }

    // Everything lives in the test's own home, so it is made after the
    // fixture has set that home up.
    void SetUp() override {
        InstrumentationTest::SetUp();
        defaults_ = std::make_unique<UserDefaults>(home_->path() / "tavrel-defaults.json");
        // The order follows the raw pointers: tavrel_ points at defaults_, and the tracker made
        // last points at zi_ and tavrel_.
        tavrel_ = std::make_unique<zi::TavrelReporting>(tavrelEnvironment());
        zi_ = std::make_unique<zi::ZI13N>(environment());
        tracker_ = std::make_unique<ZPTracker>(ZPTracker::Environment{zi_.get(), tavrel_.get()});
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, so that nothing is destroyed while something
        // else still points at it. The base goes last because the defaults file lies in its home.
        tracker_.reset();
        zi_.reset();
        tavrel_.reset();
        defaults_.reset();
        InstrumentationTest::TearDown();
    }

    // Declared in the order they are made, so that even without TearDown the members would be
    // destroyed users first.
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<zi::TavrelReporting> tavrel_;
    std::unique_ptr<zi::ZI13N> zi_;
    std::unique_ptr<ZPTracker> tracker_;
};

TEST_F(ZPTrackerTest, StartUpEventsReachTheQueryDoubleWithTheApplicationsConfiguration) {
    // The tracker was given its instance on creation but answers null until startSession, which is
    // how a caller can tell that tracking has not begun.
    EXPECT_EQ(tracker_->trackerZI13N(), nullptr);
    tracker_->startSession();
    ASSERT_EQ(tracker_->trackerZI13N(), zi_.get());
    EXPECT_TRUE(zi_->startCalled());
    EXPECT_EQ(zi_->appSpaceid(), kZPSpaceIDApplication);

    setOnline(*zi_, true);
    tracker_->logEventWithAction("airplaneMode", "netState", kZPSpaceIDApplication);
    tracker_->logEvent("applicationStateForcedKilled", kZPSpaceIDApplication);
    tracker_->flushNow();
    // Delivery is asynchronous and the three records need not share a request, so the test polls
    // until each name has arrived.
    ASSERT_TRUE(test::waitUntil([&] {
        return !deliveredNamed("Pellam_SplashScreen").empty() && !deliveredNamed("netState").empty() &&
               !deliveredNamed("applicationStateForcedKilled").empty();
    }));
    // The wait above ends at the first copy of each record. Waiting for idle as well lets a second
    // copy arrive, so that the checks for exactly one mean something.
    ASSERT_TRUE(zi_->waitUntilIdle(20s));

    const auto splash = deliveredNamed("Pellam_SplashScreen");
    // Asserted rather than expected, because the lines below index the first element.
    ASSERT_EQ(splash.size(), 1u);
    EXPECT_EQ(splash[0]["t"], "pv");
    EXPECT_EQ(splash[0]["s"], kZPSpaceIDApplication);
    const auto net = deliveredNamed("netState");
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0]["s"], kZPSpaceIDApplication);
    // The action is stored as the value under the event's own name: action "airplaneMode" of event
    // "netState" becomes "netState": "airplaneMode".
    EXPECT_EQ(net[0]["pp"]["netState"], "airplaneMode");

    const auto requests = zql_.requests();
    ASSERT_FALSE(requests.empty());
    // The batch parameters in "bp" travel with each request, so all requests are checked and not
    // just the first.
    for (const auto& r : requests) {
        // "usehttps" is on: usage never leaves in the clear.
        EXPECT_EQ(r.scheme, "https");
        EXPECT_EQ(r.query.at("zhlEnv"), "prod");
        const json& bp = r.payload["bp"];
        EXPECT_EQ(bp["prop"], kZPOneTrackPropertyId);
        EXPECT_EQ(bp["_zwa"], "434399151");
        EXPECT_EQ(bp["_an"], "Pellam");
        // The version is compared with the tracker's own configuration instead of a literal, so a
        // new release does not break this test.
        EXPECT_EQ(bp["_av"], ZPTracker::instrumentationConfiguration()["appver"]);
    }
}

TEST_F(ZPTrackerTest, EachLogCallRecordsItsKindInItsSpace) {
    struct Expected {
        const char* type;
        ZPSpaceID space;
        // The least the record must hold, and also the full set of allowed keys that do not start
        // with "_".
        json pageParams;
    };
    struct Case {
        const char* what;
        std::function<void(ZPTracker&)> log;
        std::vector<Expected> records;
    };
    // The cases run in this order on one tracker in one session, so whatever a case changes on the
    // tracker is still in force for the next.
    const Case cases[] = {
        {"an event with an action is named by the action",
         [](ZPTracker& t) { t.logEventWithAction("sidebarOpened", "SBState", kZPSpaceIDSideBar); },
         {{"ev", kZPSpaceIDSideBar, {{"SBState", "sidebarOpened"}, {"_E", "SBState"}}}}},
        {"a plain event carries its parameters",
         [](ZPTracker& t) {
             // The nested braces make a one-pair object, {"n": 1}, and not an array.
             t.logEvent("signatureBody", kZPSpaceIDSettings, json{{"n", 1}});
         },
         {{"ev", kZPSpaceIDSettings, {{"n", 1}, {"_E", "signatureBody"}}}}},
        {"the application's space has no page name: a click and no screen view",
         [](ZPTracker& t) { t.logScreenViewWithSpaceID(kZPSpaceIDApplication); },
         {{"cl", kZPSpaceIDApplication, json::object()}}},
        {"a named space gives a click, then its screen view in the application's space",
         [](ZPTracker& t) {
             // The caller's parameters have to turn up in both records, the click and the screen
             // view that follows it.
             t.logScreenViewWithSpaceID(kZPSpaceIDInbox, json{{"k", "v"}});
         },
         {{"cl", kZPSpaceIDInbox, {{"k", "v"}}},
          {"pv", kZPSpaceIDApplication, {{"k", "v"}, {"_sn", "Inbox"}}}}},
        {"a space the table does not know gives the click only",
         [](ZPTracker& t) { t.logScreenViewWithSpaceID(12345); },
         {{"cl", 12345, json::object()}}},
        {"compose actions go to the compose space until a screen sets its own",
         [](ZPTracker& t) { t.logComposeAction("sendMail"); },
         {{"ev", kZPSpaceIDCompose, {{"_E", "sendMail"}}}}},
        {"a screen's own compose space",
         [](ZPTracker& t) {
             t.setCurrentComposeSpaceId(kZPSpaceIDMessageViewCompose);
             t.logComposeAction("cancel");
             // Puts back the default that the case before this one relies on, so that a case added
             // below does not inherit this screen's space.
             t.setCurrentComposeSpaceId(kZPSpaceIDCompose);
         },
         {{"ev", kZPSpaceIDMessageViewCompose, {{"_E", "cancel"}}}}},
    };
    tracker_->startSession();
    bufferedSinceStart();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = bufferedSinceStart().size();
        c.log(*tracker_);
        const auto all = bufferedSinceStart();
        // Also guards the indexing below. The sizes are unsigned, so a buffer that had shrunk
        // would give a huge difference and fail here too.
        ASSERT_EQ(all.size() - before, c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            // New records start at index before: if that is 3, a case with two records finds its
            // click at 3 and its screen view at 4.
            const json& got = all[before + i];
            const auto& want = c.records[i];
            EXPECT_EQ(got["t"], want.type);
            EXPECT_EQ(got["s"], want.space);
            // Only the caller's parameters and the record's name: the
            // instrumentation's own "_" keys besides the name are its business.
            for (const auto& [key, value] : want.pageParams.items()) EXPECT_EQ(got["pp"][key], value) << key;
            for (const auto& [key, value] : got["pp"].items())
                if (!key.starts_with("_")) {
                    // The loop above finds missing or wrong parameters, this one finds surplus
                    // ones. For the sidebar event "SBState" is looked up here, while "_E" is
                    // skipped.
                    EXPECT_TRUE(want.pageParams.contains(key)) << "extra " << key;
                }
        }
    }
}

TEST_F(ZPTrackerTest, SwitchedOffNothingReachesTheInstrumentation) {
    tracker_->startSession();
    const auto before = bufferedSinceStart().size();
    tracker_->setTrackingEnabled(false);
    auto list = std::make_shared<FakeMessageList>();
    // The list has a real folder, so the message list calls below have a space to log to and only
    // the switch can keep them quiet.
    list->folderID = "Inbox";
    tracker_->setMessageListState(list);
    tracker_->logEventWithAction("airplaneMode", "netState", kZPSpaceIDApplication);
    tracker_->logEvent("search", kZPSpaceIDMessageView);
    tracker_->logScreenViewWithSpaceID(kZPSpaceIDInbox);
    tracker_->logMessageListPageView();
    tracker_->logMessageListEventWithAction("MessageListDelete", "Delete");
    tracker_->logMessageListAction("pullRefresh");
    tracker_->logComposeAction("sendMail");
    EXPECT_EQ(bufferedSinceStart().size(), before);

    tracker_->setTrackingEnabled(true);
    tracker_->logMessageListAction("pullRefresh");
    // One record more, not eight: the seven calls made while tracking was off were dropped, not
    // held back for later.
    EXPECT_EQ(bufferedSinceStart().size(), before + 1);
}

TEST_F(ZPTrackerTest, FolderIdsMapToSpacesAndSidebarEvents) {
    struct Case {
        const char* folderID;
        ZPSpaceID space;
        const char* sidebarEvent;
    };
    const Case cases[] = {
        {"Inbox", kZPSpaceIDInbox, "sidebarInbox"},
        {"zp__Outbox", kZPSpaceIDOutbox, "sidebarOutbox"},
        {"Draft", kZPSpaceIDDraft, "sidebarDraft"},
        {"Sent", kZPSpaceIDSent, "sidebarSent"},
        {"%40B%40Bulk", kZPSpaceIDSpam, "sidebarSpam"},
        {"Trash", kZPSpaceIDTrash, "sidebarTrash"},
        {"Starred", kZPSpaceIDCustomFolder, "sidebarCustomFolder"},
        {"zp__Starred", kZPSpaceIDCustomFolder, "sidebarCustomFolder"},
        {"Receipts", kZPSpaceIDCustomFolder, "sidebarCustomFolder"},
        // Folder ids are matched exactly: the service's case is the id.
        {"inbox", kZPSpaceIDCustomFolder, "sidebarCustomFolder"},
        {"", kZPSpaceIDCustomFolder, "sidebarCustomFolder"},
    };
    // No session is started here, as both lookups work without one. An id outside the table, even
    // an empty one, counts as a custom folder.
    for (const auto& c : cases) {
        EXPECT_EQ(tracker_->currentSpaceIDForFolderID(c.folderID), c.space) << c.folderID;
        EXPECT_EQ(tracker_->sidebarActionForFolderID(c.folderID), c.sidebarEvent) << c.folderID;
    }
}

TEST_F(ZPTrackerTest, TheMessageListsSpaceFollowsItsFolderAndSearch) {
    struct Case {
        const char* what;
        bool searching;
        std::optional<std::string> folderID;
        ZPSpaceID space;
    };
    // An empty id gives 0 here, although currentSpaceIDForFolderID alone would answer with the
    // custom folder's space. The message list's lookup therefore has to check for it before it
    // maps the id.
    const Case cases[] = {
        {"a system folder", false, "Sent", kZPSpaceIDSent},
        {"a custom folder", false, "Receipts", kZPSpaceIDCustomFolder},
        {"search results win over the folder", true, "Inbox", kZPSpaceIDSearchResults},
        {"no folder (signed out, contacts shown)", false, std::nullopt, 0},
        {"a folder without an id", false, "", 0},
    };
    EXPECT_EQ(tracker_->currentSpaceIDForMessageList(), 0u) << "no list yet";
    auto list = std::make_shared<FakeMessageList>();
    tracker_->setMessageListState(list);
    tracker_->startSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same list object is changed in place, so the tracker has to ask it anew at each
        // call; a space remembered from the case before would fail.
        list->searching = c.searching;
        list->folderID = c.folderID;
        EXPECT_EQ(tracker_->currentSpaceIDForMessageList(), c.space);
        const auto before = bufferedSinceStart().size();
        tracker_->logMessageListEventWithAction("SwipeDelete", "Delete");
        const auto after = bufferedSinceStart();
        // Space 0 does not suppress the event: the last two cases still expect one record, with
        // "s" set to 0.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back()["s"], c.space);
        EXPECT_EQ(after.back()["pp"]["Delete"], "SwipeDelete");
    }
    list.reset();
    EXPECT_EQ(tracker_->currentSpaceIDForMessageList(), 0u) << "the list went away";
}

TEST_F(ZPTrackerTest, CreationSwitchesOnTheVendorsReportingForThisApplication) {
    // No session is started in this test; creating the tracker in SetUp is enough to set the
    // application id and the identifier switches.
    EXPECT_EQ(tavrel_->preferences().getTavrelAppId(), kZPTavrelAppId);
    const auto& ids = tavrel_->identifiers();
    EXPECT_TRUE(ids.willSendPoolUDID());
    EXPECT_TRUE(ids.willSendSHA1HashedRawMAC());
    EXPECT_TRUE(ids.willSendSHA1HashedMAC());
    EXPECT_TRUE(ids.willSendAdvertisingIdentifier());
    EXPECT_TRUE(ids.willSendMD5HashedMAC());
    EXPECT_TRUE(ids.willSendMD5HashedRawMAC());
}

// Each vendor setting is a flushed rewrite of the defaults file on the way to
// the first frame: a tracker made where they are set already writes none,
// and one switched off since is switched on again.
TEST_F(ZPTrackerTest, LaterCreationsWriteOnlyTheVendorSettingsThatChanged) {
    // The inode number serves as the sign of a write, which holds as long as a rewrite replaces
    // the file instead of changing it in place. 0 means there is no file.
    const auto inodeOfDefaults = [&] {
        struct stat status {};
        return ::stat(defaults_->file().c_str(), &status) == 0 ? status.st_ino : ino_t{0};
    };
    const ino_t written = inodeOfDefaults();
    // Without a file both readings would be 0 and the comparison below would pass without showing
    // anything.
    ASSERT_NE(written, ino_t{0});
    ZPTracker second(ZPTracker::Environment{zi_.get(), tavrel_.get()});
    EXPECT_EQ(inodeOfDefaults(), written) << "settings as they were were written again";

    // Changed behind the trackers' backs, so the third creation finds exactly one setting that
    // differs and has to turn it on again.
    tavrel_->identifiers().sendAdvertisingIdentifier(false);
    ZPTracker third(ZPTracker::Environment{zi_.get(), tavrel_.get()});
    EXPECT_TRUE(tavrel_->identifiers().willSendAdvertisingIdentifier());
}

}  // namespace
}  // namespace pellam::app
