// The browser's toolbar draws its buttons with images of the skin: the
// shipped fonts have no arrow or reload glyphs, and titles made of them
// show as empty boxes. Each image key must name a drawing that ships, and
// each button must show it.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DrawerViewsTestSupport.h"
#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/RecordingWebEngine.h"

namespace pellam::sidebar::test {
namespace {

class BrowserToolbarTest : public DrawerViewsTest {
  public:
    BrowserToolbarTest() { ui::RecordingWebEngine::install(); }
    ~BrowserToolbarTest() override {
        ui::WebView::setEngineFactory({});
        ui::ImageSource::setCurrent(nullptr);
    }
};

TEST_F(BrowserToolbarTest, EveryButtonShowsAShippedDrawingOfTheSkin) {
    const auto skin = Bundle::main().propertyList(kSidebarDefaultSkinResource);
    ASSERT_TRUE(skin.ok());
    const std::vector<const char*> keys{kZSBrowserBackImage, kZSBrowserForwardImage, kZSBrowserReloadImage,
                                        kZSBrowserStopImage, kZSBrowserActionImage};
    std::set<std::string> drawings;
    for (const char* key : keys) {
        ASSERT_TRUE((*skin)[key].is_string()) << key;
        const std::string drawing = (*skin)[key].get<std::string>();
        EXPECT_TRUE(Bundle::main().imagePath(drawing)) << key << ": " << drawing;
        drawings.insert(drawing);
    }
    ui::ImageSource::setCurrent(std::make_shared<NamedImageSource>(drawings));

    const auto browser = ZorvelWebViewController::create();
    const std::pair<const char*, const std::shared_ptr<ui::Button>&> buttons[] = {
        {kZSBrowserBackImage, browser->backButton()},
        {kZSBrowserForwardImage, browser->forwardButton()},
        {kZSBrowserReloadImage, browser->refreshButton()},
        {kZSBrowserStopImage, browser->stopButton()},
    };
    for (const auto& [key, button] : buttons) {
        ASSERT_TRUE(button) << key;
        EXPECT_EQ(imageName(button->imageForState(ui::ControlStateNormal)), (*skin)[key].get<std::string>())
            << key;
        EXPECT_EQ(button->titleForState(ui::ControlStateNormal), std::nullopt) << key;
    }
    // The share item is no "+": the platform has no system share item.
    ASSERT_TRUE(browser->actionButton());
    EXPECT_EQ(imageName(browser->actionButton()->image()), (*skin)[kZSBrowserActionImage].get<std::string>());
    EXPECT_EQ(browser->actionButton()->systemItem(), std::nullopt);
}

}  // namespace
}  // namespace pellam::sidebar::test
