// The web bridge: its URLs turned into the facade's screen views, clicks
// and events, the space-id check, the 204 answer and the switch that keeps
// it off.
#include <gtest/gtest.h>

#include "mobile_instrumentation/InstrumentationTestSupport.h"
#include "mobile_instrumentation/ZI13NBridge.h"
#include "platform/foundation/Encoding.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;

// Feeds the web bridge URLs built from JSON and reads the outcome from the facade's in-memory
// buffer. The fixture starts a facade with the bridge switched on and notes how many events the
// start itself left, so that a test can look at only what its URLs added. Some tests call the
// bridge directly for its true or false; others go through the scheme handler, whose answer is the
// same whether or not the URL was logged. This set of space ids is handed to both, and a URL
// naming another id, or none, is refused.
const std::set<std::uint32_t> kAllowed = {954006543, 42};

// "zi13n://log<path>?" + two prefix characters and the JSON, escaped.
std::string bridgeURL(const std::string& path, const json& object, const std::string& scheme = "zi13n") {
    return scheme + "://log" + path + "?" + percentEncode("j=" + object.dump());
}

class BridgeTest : public test::InstrumentationTest {
  protected:
    void SetUp() override {
        InstrumentationTest::SetUp();
        zi_ = std::make_unique<ZI13N>(environment());
        // Type 0 gives the memory buffer that held() casts to, and "allowrapid" lets
        // createIfAllowed return a handler.
        zi_->startWithBufferType(0, config({{"allowrapid", "1"}}));
        // Taken after the start, which has already logged the splash screen view.
        before_ = held().size();
    }
    void TearDown() override {
        // The facade was built from the base fixture's environment, so it goes before that fixture
        // is torn down.
        zi_.reset();
        InstrumentationTest::TearDown();
    }
    // Returned by value, so later log calls do not lengthen a batch a test already holds. Only
    // valid while the facade runs with a memory buffer; otherwise the cast gives null.
    ZI13NBatch held() { return std::dynamic_pointer_cast<ZI13NMemoryBuffer>(zi_->buffer())->eventBuffer(); }
    // What the facade took since the fixture started it.
    ZI13NBatch logged() {
        // before_ is an offset from the front, so this holds only while nothing has been flushed
        // or trimmed from the buffer.
        auto all = held();
        return ZI13NBatch(all.begin() + static_cast<std::ptrdiff_t>(before_), all.end());
    }

    std::unique_ptr<ZI13N> zi_;
    std::size_t before_ = 0;
};

TEST_F(BridgeTest, PathsBecomeScreenViewsClicksAndEvents) {
    const json modules = json::array(
        {{{"nm", "top"},
          {"l", json::array({{{"k", {{"pos", 1}}}, {"l", "Home"}}, {{"k", {{"pos", 2}}}, {"l", "Mail"}}})}},
         {{"nm", "foot"}, {"l", json::array({{{"k", {{"pos", 3}}}, {"l", "Help"}}})}}});
    // Two modules of two links and one become one flat list in the same order. For "Help", "pos" 3
    // is copied out of "k", "sec" is the module's "nm" and "slk" is the link's own "l".
    const json expectedLinks = json::array({{{"pos", 1}, {"sec", "top"}, {"slk", "Home"}},
                                            {{"pos", 2}, {"sec", "top"}, {"slk", "Mail"}},
                                            {{"pos", 3}, {"sec", "foot"}, {"slk", "Help"}}});
    struct Case {
        const char* what;
        std::string url;
        int type;
        std::uint32_t spaceid;
        // Null means the event has no link views at all, which differs from an empty array.
        json links;
        json clickInfo;
        std::string eventName;
    };
    const Case cases[] = {
        {"/p is a screen view with its modules' links",
         bridgeURL("/p", {{"spid", 954006543}, {"pp", {{"sec", "news"}}}, {"mods", modules}}),
         kZI13NEventTypePageView, 954006543, expectedLinks, nullptr, ""},
        {"/b is the same screen view, a numeric text as space id",
         bridgeURL("/b", {{"spid", "42"}, {"pp", {{"sec", "news"}}}, {"mods", modules}}),
         kZI13NEventTypePageView, 42, expectedLinks, nullptr, ""},
        {"/p without modules has no link views", bridgeURL("/p", {{"spid", 42}, {"pp", {{"sec", "news"}}}}),
         kZI13NEventTypePageView, 42, nullptr, nullptr, ""},
        {"/c is a click with its info",
         bridgeURL("/c", {{"spid", 42}, {"pp", {{"sec", "news"}}}, {"ci", {{"slk", "Archive"}}}}),
         kZI13NEventTypeClick,
         42,
         nullptr,
         {{"slk", "Archive"}},
         ""},
        {"another path is the plain event, whatever the JSON says",
         bridgeURL("/x", {{"spid", 42}, {"pp", {{"sec", "news"}}}}), kZI13NEventTypeEvent,
         kZI13NBridgeEventSpaceid, nullptr, nullptr, "js event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one facade, so each counts from what the earlier ones left.
        const auto count = held().size();
        EXPECT_TRUE(ZI13NBridge::invokeZI13NWithURL(*zi_, c.url, kAllowed));
        const auto all = held();
        // Fatal, because without a new event back() would be an earlier case's and the checks
        // below would judge the wrong one.
        ASSERT_EQ(all.size(), count + 1);
        const auto& event = *all.back();
        EXPECT_EQ(event.eventType(), c.type);
        EXPECT_EQ(event.spaceid(), c.spaceid);
        EXPECT_EQ(event.ult().linkViews(), c.links);
        EXPECT_EQ(event.ult().clickInfo(), c.clickInfo);
        // An empty name marks the cases whose page parameters come from the URL. The plain event
        // ignores the URL's "pp" and "spid", so "sec" must be missing there.
        if (c.eventName.empty()) {
            EXPECT_EQ(event.ult().pageParams().value("sec", ""), "news");
        } else {
            EXPECT_EQ(event.ult().pageParams().value("_E", ""), c.eventName);
            EXPECT_FALSE(event.ult().pageParams().contains("sec"));
        }
    }
}

TEST_F(BridgeTest, NothingIsLoggedWithoutAQueryOrForAnotherSpaceid) {
    // In order: no query, an empty query, a space id outside the set, no space id, text that is
    // not JSON after the two prefix characters, and a broken escape.
    const std::string refused[] = {
        "zi13n://log/p",
        "zi13n://log/p?",
        bridgeURL("/p", {{"spid", 7}, {"pp", {{"sec", "news"}}}}),
        bridgeURL("/c", {{"pp", {{"sec", "news"}}}}),
        "zi13n://log/c?xxnot%20json",
        "zi13n://log/p?%zz",
    };
    for (const auto& url : refused) EXPECT_FALSE(ZI13NBridge::invokeZI13NWithURL(*zi_, url, kAllowed)) << url;
    EXPECT_TRUE(logged().empty());
}

TEST_F(BridgeTest, TheHandlerAnswersEveryLoadWithAnEmpty204) {
    auto handler = ZI13NURLSchemeHandler::createIfAllowed(*zi_, kAllowed);
    ASSERT_TRUE(handler);
    for (const auto& url :
         {bridgeURL("/p", {{"spid", 42}}), bridgeURL("/p", {{"spid", 7}}), std::string("zi13n://log/p")}) {
        const auto response = handler->startLoading(url);
        EXPECT_EQ(response.status, 204) << url;
        EXPECT_EQ(response.body, "") << url;
    }
    // Of the three loads only the one with space id 42 is logged; 7 is not in the set and the last
    // has no query.
    EXPECT_EQ(logged().size(), 1u);
    // The scheme is the handler's in any case; the bridge's own test is exact.
    const std::string capitals = bridgeURL("/p", {{"spid", 42}}, "ZI13N");
    EXPECT_TRUE(ZI13NURLSchemeHandler::canInitWithRequest(capitals));
    EXPECT_FALSE(ZI13NBridge::isZI13N(capitals));
    // The empty braces make a null JSON value, so this test looks at the scheme and not at the
    // content.
    EXPECT_TRUE(ZI13NBridge::isZI13N(bridgeURL("/p", {})));
    EXPECT_FALSE(ZI13NURLSchemeHandler::canInitWithRequest("https://log/p?j={}"));
}

TEST_F(BridgeTest, TheBridgeIsOffUnlessAllowrapidIsOne) {
    const std::pair<json, bool> cases[] = {
        {json::object(), false},          {{{"allowrapid", "0"}}, false}, {{{"allowrapid", ""}}, false},
        {{{"allowrapid", "yes"}}, false}, {{{"allowrapid", "1"}}, true},  {{{"allowrapid", 1}}, true},
    };
    // Both the text "1" and the number 1 switch the bridge on; a missing, empty, "0" or "yes"
    // value leaves it off.
    for (const auto& [extra, on] : cases) {
        ZI13N zi(environment());
        zi.startWithBufferType(0, config(extra));
        EXPECT_EQ(ZI13NURLSchemeHandler::createIfAllowed(zi, kAllowed) != nullptr, on) << extra;
        zi.shutdown();
    }
}

}  // namespace
}  // namespace pellam::instrumentation
