// The launch picture: drawn and cut when first shown, its pixels kept under
// the caches as they are, and read from there by the next start instead of
// being drawn again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QColor>
#include <QImage>

#include "app/Splash/ZPStaticSplashViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/uigfx/QtImage.h"
#include "support/TempHome.h"

namespace pellam::app {
namespace {

namespace fs = std::filesystem;
using Splash = ZPStaticSplashViewController;

constexpr std::size_t kHeaderSize = 16;

class LaunchPictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ImageSource::setCurrent(
            std::make_shared<ui::BundleImageSource>(Bundle::main(), ui::ImageTraits{false, true, 2}));
    }
    void TearDown() override {
        waitFor([] { return dispatch::poolIsIdle(); });
        ui::ImageSource::setCurrent(nullptr);
    }
    static bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // A kept copy whole: its header and every pixel of the picture.
    bool keptWhole() const {
        std::error_code error;
        return fs::file_size(kept, error) == kHeaderSize + 640 * 1096 * 4 && !error;
    }
    // The picture drawn from the drawing, as the first start draws it.
    static QImage drawing() {
        const auto cut = Splash::cutImage(ui::Image::imageNamed("Default-568h"), 20);
        return cut ? ui::qImageOf(*cut) : QImage();
    }

    test::TempHome home;
    const Splash::LaunchImage choice{"Default-568h", 20};
    const fs::path kept = Splash::keptPicturePath(choice, 2);
};

TEST_F(LaunchPictureTest, TheFirstDrawKeepsThePixelsAndTheNextStartReadsThem) {
    const auto first = Splash::launchPicture(choice);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size, (ui::Size{320, 548}));
    EXPECT_EQ(first->scale, 2);
    EXPECT_FALSE(fs::exists(kept)) << "kept before it was ever drawn";
    const QImage drawn = ui::qImageOf(*first);
    EXPECT_EQ(drawn, drawing());
    ASSERT_TRUE(waitFor([&] { return keptWhole(); }));

    // The next start shows what was kept: the kept pixels, marked here.
    auto bytes = readFile(kept);
    ASSERT_TRUE(bytes);
    for (std::size_t i = kHeaderSize; i < bytes->size(); i += 4) {
        const std::uint32_t blue = 0xff0000ff;
        std::memcpy(bytes->data() + i, &blue, 4);
    }
    ASSERT_TRUE(writeFileAtomically(kept, *bytes));
    const auto next = Splash::launchPicture(choice);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ui::qImageOf(*next).pixelColor(10, 10), QColor(Qt::blue));
}

// A kept copy that does not fit the picture is drawn again over, never
// shown, whatever is wrong with it.
TEST_F(LaunchPictureTest, AKeptCopyThatDoesNotFitIsDrawnAgainAndReplaced) {
    const QImage expected = drawing();
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(expected.size(), QSize(640, 1096));
    const struct {
        const char* what;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"cut short", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"another size", [](Bytes& b) { b[8] = 100; }},
        {"another kind of file", [](Bytes& b) { b[0] = 'X'; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(kept);
        ASSERT_FALSE(ui::qImageOf(*Splash::launchPicture(choice)).isNull());
        ASSERT_TRUE(waitFor([&] { return keptWhole(); }));
        auto bytes = readFile(kept);
        ASSERT_TRUE(bytes);
        for (std::size_t i = kHeaderSize; i < bytes->size(); ++i) (*bytes)[i] = 0x7f;
        c.spoil(*bytes);
        ASSERT_TRUE(writeFileAtomically(kept, *bytes));

        EXPECT_EQ(ui::qImageOf(*Splash::launchPicture(choice)), expected);
        EXPECT_TRUE(waitFor([&] {
            const auto again = readFile(kept);
            return again && again->size() == kHeaderSize + 640 * 1096 * 4 && (*again)[kHeaderSize] != 0x7f;
        })) << "the spoilt copy stayed";
    }
}

}  // namespace
}  // namespace pellam::app
