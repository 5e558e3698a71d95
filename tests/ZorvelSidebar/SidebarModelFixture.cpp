/*
 * Gives tests images that count as loaded only for chosen names, and swaps the process-wide skin
 * and image source around each test. SetUp must run before changeSkin, which drains the driver
 * made there.
 */
#include "SidebarModelFixture.h"

#include "ZorvelSidebar/ZorvelSidebar.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

namespace pellam::sidebar::test {

namespace {

class TestBitmap : public ui::ImageBitmap {};

}  // namespace

ui::ImagePtr NamedImageSource::imageNamed(const std::string& name) const {
    // An unlisted name still gets a non-null image carrying that name, but with no size or bitmap.
    auto image = std::make_shared<ui::Image>(ui::Image{name, {}, 1, {}, nullptr});
    if (names_.count(name)) {
        image->size = {10, 10};
        image->bitmap = std::make_shared<TestBitmap>();
    }
    return image;
}

void SkinTest::SetUp() {
    driver_ = std::make_unique<ui::TestDriver>();
    ZSImageAsset::sharedManager().setAssetTable(std::nullopt);
}

void SkinTest::TearDown() {
    ZSImageAsset::sharedManager().setAssetTable(std::nullopt);
    // SetUp resets only the asset table, so a source left installed here would reach the next
    // test.
    ui::ImageSource::setCurrent(nullptr);
    driver_.reset();
}

void SkinTest::useImages(std::set<std::string> names) {
    ui::ImageSource::setCurrent(std::make_shared<NamedImageSource>(std::move(names)));
}

void SkinTest::changeSkin(const ZSSkinTable& table) {
    ZSImageAsset::sharedManager().setAssetTable(table);
    // The block runs later, during the drain, so it holds its own copy of the table.
    dispatch::Queue::main()->async([table] {
        NotificationCenter::defaultCenter().post(kZorvelSidebarSkinChangeNotification, nullptr, table);
    });
    driver_->drain();
}

std::string imageName(const ui::ImagePtr& image) {
    return image ? image->name : "";
}

ZorvelSidebar& sidebarFacade() {
    return ZorvelSidebar::sharedManager();
}

}  // namespace pellam::sidebar::test
