// Skins: key look-up through the current then the default skin, and skinned
// views that follow skin changes delivered on the main queue.
#include <atomic>
#include <future>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSButtonSkin.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "ZorvelSidebar/ZSSkinChangeListener.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

using ui::ControlStateHighlighted;
using ui::ControlStateNormal;

// A current of nullopt means no current skin is set, while a table that lacks the key falls
// through to the default. The errors are the expected messages in order, without the log's level
// prefix.
struct LookUpCase {
    const char* what;
    std::optional<ZSSkinTable> current;
    const char* key;
    const char* expected;  // "" for no image
    std::vector<std::string> errors;
};

class SkinLookUpTest : public SkinTest, public ::testing::WithParamInterface<LookUpCase> {};

TEST_P(SkinLookUpTest, resolvesThroughTheCurrentThenTheDefaultSkin) {
    const auto& c = GetParam();
    // "row" and "custom-row" load; "gone" and "also-gone" name files that do not.
    useImages({"row", "custom-row", "header"});
    ZSImageAsset assets(
        {{"Sidebar-Row", "row"}, {"Sidebar-Section-Header", "header"}, {"Sidebar-Broken", "gone"}});
    assets.setAssetTable(c.current);

    pellam::test::LogCapture log;
    EXPECT_EQ(imageName(assets.imageWithKey(c.key)), c.expected);
    std::vector<std::string> errors;
    for (const auto& line : log.lines()) {
        // Searching backwards from position 0 tests whether the line begins with the prefix.
        // "error " has six characters, so substr(6) leaves the bare message.
        if (line.rfind("error ", 0) == 0) errors.push_back(line.substr(6));
    }
    // The whole list must match, so a stray error fails too. A key that is merely absent from the
    // current skin and found in the default logs nothing.
    EXPECT_EQ(errors, c.errors);
}

// A name whose file cannot be loaded counts as no image and costs one error. In the current skin
// the default can still step in, so one line is logged. In the default nothing is left to try, so
// the load error is followed by a second one for the key itself.
INSTANTIATE_TEST_SUITE_P(
    Skins, SkinLookUpTest,
    ::testing::Values(
        LookUpCase{"no current skin", std::nullopt, "Sidebar-Row", "row", {}},
        LookUpCase{
            "current skin wins", ZSSkinTable{{"Sidebar-Row", "custom-row"}}, "Sidebar-Row", "custom-row", {}},
        LookUpCase{"only in the default",
                   ZSSkinTable{{"Sidebar-Row", "custom-row"}},
                   "Sidebar-Section-Header",
                   "header",
                   {}},
        LookUpCase{"current names a missing file",
                   ZSSkinTable{{"Sidebar-Row", "also-gone"}},
                   "Sidebar-Row",
                   "row",
                   {"ZSidebar Error: Can't load asset Sidebar-Row with resource name also-gone from table "
                    "SidebarConfig."}},
        LookUpCase{"in neither table",
                   ZSSkinTable{{"Sidebar-Row", "custom-row"}},
                   "Sidebar-Nowhere",
                   "",
                   {"ZSidebar Error: The key: Sidebar-Nowhere doesn't exist in default asset table "
                    "SidebarDefaultSkin.plist."}},
        LookUpCase{"default names a missing file",
                   std::nullopt,
                   "Sidebar-Broken",
                   "",
                   {"ZSidebar Error: Can't load asset Sidebar-Broken with resource name gone from table "
                    "SidebarDefaultSkin.",
                    "ZSidebar Error: The key: Sidebar-Broken doesn't exist in default asset table "
                    "SidebarDefaultSkin.plist."}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "no current skin" becomes
        // no_current_skin. Names that differ only in punctuation would clash.
        std::string name = info.param.what;
        for (char& ch : name) {
            // isalnum is undefined for negative values other than EOF, which a plain char can
            // hold, hence the cast.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Uses the shared manager's default table and the main bundle, with no fixture to replace them. A
// key newly drawn by the sidebar must be added to this list by hand, or a missing image goes
// unnoticed here.
TEST(SkinResources, theDefaultSkinNamesAnImageForEveryKeyTheSidebarDraws) {
    const std::vector<std::string> keys = {"Sidebar-Accessory-External",
                                           "Sidebar-Accessory-Free",
                                           "Sidebar-Accessory-Open",
                                           "Sidebar-Accessory-Sub-Navigate",
                                           "Sidebar-Background",
                                           "Sidebar-Identity-Bar",
                                           "Sidebar-Identity-Bar-Highlighted",
                                           "Sidebar-Identity-Icon-Anonymous-Signed-In",
                                           "Sidebar-Identity-Icon-Anonymous-Signed-Out",
                                           "Sidebar-Identity-Icon-Frame",
                                           "Sidebar-Identity-Icon-Frame-Highlighted",
                                           "Sidebar-Inline-Browser-3-White-Bars",
                                           "Sidebar-Inline-Browser-3-White-Bars-Highlighted",
                                           "Sidebar-Inline-Browser-Bar",
                                           "Sidebar-Portfolio-Navigation-Icon-Mail",
                                           "Sidebar-Portfolio-Navigation-Icon-More-Apps",
                                           "Sidebar-Portfolio-Navigation-Icon-More-Sites",
                                           "Sidebar-Product-Navigation-Icon-Placeholder",
                                           "Sidebar-Product-Navigation-Placeholder",
                                           "Sidebar-Pull-To-Refresh-Down-Arrow",
                                           "Sidebar-Pull-To-Refresh-Error",
                                           "Sidebar-Pull-To-Refresh-Up-Arrow",
                                           "Sidebar-Row",
                                           "Sidebar-Row-Action-Button",
                                           "Sidebar-Row-Action-Button-Highlighted",
                                           "Sidebar-Row-Drop-Shadow",
                                           "Sidebar-Row-Highlighted",
                                           "Sidebar-Row-Selected",
                                           "Sidebar-Row-Selected-Highlighted",
                                           "Sidebar-Search-Bar",
                                           "Sidebar-Search-Bar-Shiny-Line",
                                           "Sidebar-Search-Bar_Shadow",
                                           "Sidebar-Search-Box",
                                           "Sidebar-Search-Box-Focus",
                                           "Sidebar-Search-Icon-Magnifying-Glass-Dark",
                                           "Sidebar-Search-Icon-Magnifying-Glass-Light",
                                           "Sidebar-Section-Footer",
                                           "Sidebar-Section-Header",
                                           "Sidebar-Section-Header-Thin",
                                           "Sidebar-Tools-Badging",
                                           "Sidebar-Tools-Icon-Help",
                                           "Sidebar-Tools-Icon-Rate-This-App",
                                           "Sidebar-Tools-Icon-Send-Feedback",
                                           "Sidebar-Tools-Icon-Settings",
                                           "Sidebar-Tools-Icon-Share-This-App"};
    const auto& table = ZSImageAsset::sharedManager().defaultAssetTable();
    for (const auto& key : keys) {
        auto found = table.find(key);
        // Fatal, because the next line reads through the iterator and must not do so at the end of
        // the table.
        ASSERT_NE(found, table.end()) << key;
        EXPECT_TRUE(Bundle::main().imagePath(found->second)) << key << " -> " << found->second;
    }
}

class SkinnedViewTest : public SkinTest {
  protected:
    void SetUp() override {
        SkinTest::SetUp();
        const auto& defaults = ZSImageAsset::sharedManager().defaultAssetTable();
        // A set, because several skin keys may name the same image. The names given here belong to
        // the tests' own skins; the loop adds the default skin's, which the views fall back to.
        std::set<std::string> names = {"blue-row", "blue-row-lit", "green-row", "green-row-lit", "outside"};
        for (const auto& [key, name] : defaults) names.insert(name);
        useImages(names);
    }
    static std::string defaultName(const std::string& key) {
        // Throws on an unknown key, so a mistyped key fails the test instead of being compared as
        // an empty name.
        return ZSImageAsset::sharedManager().defaultAssetTable().at(key);
    }
};

TEST_F(SkinnedViewTest, anImageSkinFollowsEverySkinChangeNotOnlyTheFirst) {
    auto skinned = std::make_shared<ZSImageSkin>("Sidebar-Row");
    auto& view = *skinned;
    view.setHighlightedSkinName("Sidebar-Row-Highlighted");
    EXPECT_EQ(imageName(view.image()), defaultName("Sidebar-Row"));

    struct Step {
        ZSSkinTable skin;
        std::string image;
        std::string highlighted;
    };
    // The second step tells a lasting listener from one that hears a single change, which would
    // still show blue-row. The last skin is empty, so both keys resolve through the default again.
    const std::vector<Step> steps = {
        {{{"Sidebar-Row", "blue-row"}, {"Sidebar-Row-Highlighted", "blue-row-lit"}},
         "blue-row",
         "blue-row-lit"},
        {{{"Sidebar-Row", "green-row"}, {"Sidebar-Row-Highlighted", "green-row-lit"}},
         "green-row",
         "green-row-lit"},
        {{}, defaultName("Sidebar-Row"), defaultName("Sidebar-Row-Highlighted")},
    };
    for (const auto& step : steps) {
        // The checks follow at once with no wait, so they rely on changeSkin having delivered the
        // change by the time it returns.
        changeSkin(step.skin);
        EXPECT_EQ(imageName(view.image()), step.image);
        EXPECT_EQ(imageName(view.highlightedImage()), step.highlighted);
    }
}

TEST_F(SkinnedViewTest, anImageFromOutsideEndsSkinTracking) {
    auto skinned = std::make_shared<ZSImageSkin>("Sidebar-Row");
    auto& view = *skinned;
    view.setImage(ui::Image::imageNamed("outside"));
    // The image now belongs to the caller, so the view drops its listener. Were it kept, the
    // change below would replace the image with blue-row.
    EXPECT_EQ(view.listener(), nullptr);
    changeSkin({{"Sidebar-Row", "blue-row"}});
    EXPECT_EQ(imageName(view.image()), "outside");
}

TEST_F(SkinnedViewTest, aButtonSkinFollowsEveryChangeAndKeepsAnImageTheNewSkinLacks) {
    useImages({"blue-row", "blue-row-lit", "green-row", "green-row-lit", "own-badge"});
    // Own-Badge is in this skin but not in those of the loop below, so the button gets its image
    // once and then has to hold on to it.
    changeSkin({{"Sidebar-Row", "blue-row"},
                {"Sidebar-Row-Highlighted", "blue-row-lit"},
                {"Own-Badge", "own-badge"}});
    auto skinned = std::make_shared<ZSButtonSkin>();
    auto& button = *skinned;
    button.setSkinNameForState("Sidebar-Row", ControlStateNormal);
    button.setSkinNameForState("Sidebar-Row-Highlighted", ControlStateHighlighted);
    button.setSkinNameForState("Own-Badge", ui::ControlStateSelected);
    // The map is keyed by the state's value as decimal text: normal is 0, highlighted 1 and
    // selected 4.
    EXPECT_EQ(button.controlStates(),
              (std::map<std::string, std::string>{
                  {"0", "Sidebar-Row"}, {"1", "Sidebar-Row-Highlighted"}, {"4", "Own-Badge"}}));

    // Green comes first because the button already shows blue; starting with blue would pass even
    // if the first change were ignored.
    for (const char* colour : {"green", "blue"}) {
        const std::string row = std::string(colour) + "-row";
        changeSkin({{"Sidebar-Row", row}, {"Sidebar-Row-Highlighted", row + "-lit"}});
        EXPECT_EQ(imageName(button.imageForState(ControlStateNormal)), row);
        EXPECT_EQ(imageName(button.imageForState(ControlStateHighlighted)), row + "-lit");
        // Neither skin has this key any more: the button keeps what it had.
        EXPECT_EQ(imageName(button.imageForState(ui::ControlStateSelected)), "own-badge");
    }
}

TEST_F(SkinnedViewTest, aSkinChangePostedOffTheMainThreadIsHandledOnTheMainQueue) {
    // Declared before the listener, so the listener is destroyed first and its handler does not
    // outlive what it captures. Atomic because a handler run on the wrong thread would write them
    // there.
    std::atomic<int> calls{0};
    std::atomic<bool> offMain{false};
    ZSSkinChangeListener listener;
    ASSERT_TRUE(listener.beginListeningWithHandler([&] {
        if (!dispatch::isMainThread()) offMain = true;
        ++calls;
    }));
    std::atomic<bool> posted{false};
    dispatch::Queue::global()->async([&] {
        NotificationCenter::defaultCenter().post(kZorvelSidebarSkinChangeNotification);
        posted = true;
    });
    // Runs the main queue on this thread until the handler has been called and the poster has set
    // its flag. Waiting for both matters, since the posted block holds references to locals of
    // this test. Ten seconds bounds the wait if the call never comes.
    ASSERT_TRUE(
        dispatch::PlainLoop::runUntil([&] { return posted && calls == 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(offMain);
}

TEST_F(SkinnedViewTest, aListenerThatStoppedOrWentAwayIsNotCalled) {
    int stoppedCalls = 0;
    ZSSkinChangeListener stopped;
    stopped.beginListeningWithHandler([&] { ++stoppedCalls; });
    stopped.stopListening();

    // A delivery already on its way to the main queue when the listener goes.
    int goneCalls = 0;
    auto gone = std::make_unique<ZSSkinChangeListener>();
    gone->beginListeningWithHandler([&] { ++goneCalls; });
    std::promise<void> posted;
    dispatch::Queue::global()->async([&] {
        NotificationCenter::defaultCenter().post(kZorvelSidebarSkinChangeNotification);
        posted.set_value();
    });
    // Blocks this thread without running the main queue, unlike runUntil in the test above, so the
    // delivery is still waiting when the listener is destroyed on the next line.
    ASSERT_EQ(posted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    gone.reset();

    // A second change gives both listeners another chance to be called. Neither count may move,
    // for the queued delivery or for this one.
    changeSkin({});
    EXPECT_EQ(stoppedCalls, 0);
    EXPECT_EQ(goneCalls, 0);
    // A null handler is refused with false, so nothing starts listening.
    EXPECT_FALSE(stopped.beginListeningWithHandler(nullptr));
}

}  // namespace
}  // namespace pellam::sidebar::test
