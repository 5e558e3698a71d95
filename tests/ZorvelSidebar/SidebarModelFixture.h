// What the sidebar's model tests share: an image source that has pixels only
// for the names a test gives it (every other name gets the ui's placeholder,
// which a skin must not take for a loaded image), the skin change as the
// facade makes it, and a facade to hand to host operations.
#pragma once

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "platform/ui/TestDriver.h"

namespace pellam::sidebar::test {

class NamedImageSource : public ui::ImageSource {
  public:
    explicit NamedImageSource(std::set<std::string> names) : names_(std::move(names)) {}
    ui::ImagePtr imageNamed(const std::string& name) const override;

  private:
    std::set<std::string> names_;
};

// Installs a NamedImageSource and a test driver, and leaves the shared
// skin as it found it (no current skin, the placeholder source).
class SkinTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Images with pixels for exactly these names from now on.
    void useImages(std::set<std::string> names);
    // What the facade's skin change does: replace the current skin, then
    // announce it on the main queue; drains so the announcement arrives.
    void changeSkin(const ZSSkinTable& table);

    std::unique_ptr<ui::TestDriver> driver_;
};

// The name a view shows, "" for none.
std::string imageName(const ui::ImagePtr& image);

// The facade that host operations receive: the process's one, whose address
// the tests check was passed on.
ZorvelSidebar& sidebarFacade();

}  // namespace pellam::sidebar::test
