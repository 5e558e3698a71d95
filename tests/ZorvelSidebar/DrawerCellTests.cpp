// The drawer's row cells: what a loaded cell shows, how every accessory kind
// replaces the one before it on a reused cell, the pills' words and their
// fallback to the arrow, the badge padding, the one connection of the action
// button, the rows' own skins and layout, and the product-row record tree.
// Text is measured by the fixed fake (half the point size a character).
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarCell.h"
#include "ZorvelSidebar/ZorvelSidebarFooterCell.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Window.h"

namespace pellam::sidebar::test {
namespace {

namespace fs = std::filesystem;

// Every key the cells show, with pixels behind it, so a shown image is one
// the skin really loaded.
const std::vector<std::string> kCellKeys = {kSidebarAccessorySubNavigateKey,
                                            kSidebarAccessoryExternalKey,
                                            kSidebarAccessoryOpenKey,
                                            kSidebarAccessoryFreeKey,
                                            kSidebarRowDropShadowKey,
                                            kSidebarRowActionButtonKey,
                                            kSidebarRowActionButtonHighlightedKey,
                                            kSidebarRowKey,
                                            kSidebarRowHighlightedKey,
                                            kSidebarRowSelectedKey,
                                            kSidebarRowSelectedHighlightedKey,
                                            kSidebarProductNavigationIconPlaceholderKey,
                                            kSidebarToolsBadgingKey};

// The image name the default skin gives a key.
std::string resourceFor(const std::string& key) {
    // find() leaves the table as it is when a key is absent, where operator[] would add an empty
    // entry or need a mutable table. An absent key comes back as an empty string, which SetUp
    // treats as a failure before a test body runs.
    const ZSSkinTable& table = ZSImageAsset::sharedManager().defaultAssetTable();
    auto found = table.find(key);
    return found == table.end() ? "" : found->second;
}

// Fixture for the cell tests. The skin table, the sidebar manager, the text measurer and the
// language are process-wide, so SetUp puts them in a known state and TearDown puts them back. A
// test may therefore change the badge style or the selected-row effect without undoing it itself.
class DrawerCellTest : public SkinTest {
  protected:
    void SetUp() override {
        SkinTest::SetUp();
        // The manager is reset here as well as in TearDown, so a badge style or selection effect
        // left by some other fixture in the same process does not reach these cells.
        ZorvelSidebar::resetSharedManager();
        // At half the point size a character, a four-letter word in the 13 pt pill font is 4 x 6.5
        // = 26 pt wide, whatever fonts the machine has. The pill frames expected below rest on
        // that number.
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ZorvelSidebarLocalization::sharedManager().setLanguageKey("en");
        std::set<std::string> names;
        for (const std::string& key : kCellKeys) {
            // A key without an image must stop the test here. Otherwise its expected name would be
            // empty, and a comparison with a view that shows no image could pass for the wrong
            // reason.
            ASSERT_FALSE(resourceFor(key).empty()) << key << " has no image in the default skin";
            names.insert(resourceFor(key));
        }
        // The names are gathered in a set, so an image shared by two keys is registered once. This
        // has to come before a cell is loaded, because the tests compare the images that the
        // cell's skins found.
        useImages(names);
    }
    void TearDown() override {
        // The pill words go back to their default before the shared state is reset, so no later
        // test reads a localization object that belonged to this one.
        ZSSetPillLocalization(nullptr);
        ZorvelSidebarLocalization::sharedManager().setLanguageKey(std::nullopt);
        ZorvelSidebar::resetSharedManager();
        ui::TextMeasurer::setCurrent(nullptr);
        SkinTest::TearDown();
    }
};

// The same look through each of the four classes.
struct CellKind {
    const char* name;
    std::function<std::shared_ptr<ZorvelSidebarCell>()> load;
    // Empty for the base cell alone. The first test also uses its presence to choose the expected
    // default height.
    std::optional<std::string> reuseIdentifier;
    double defaultHeight;
};

// Each entry holds a loader rather than a cell, so a test gets a fresh cell and nothing it sets
// carries over. The derived pointers convert to the base type, which lets one loop body check the
// four classes.
std::vector<CellKind> cellKinds() {
    return {
        {"base", [] { return ZorvelSidebarCell::loadFromLayoutResource(); }, std::nullopt,
         ZorvelSidebarCell::defaultCellHeight()},
        {"product", [] { return ZorvelSidebarProductNavigationCell::loadFromLayoutResource(); },
         "ProductNavigationCellIdentifier", ZorvelSidebarProductNavigationCell::defaultCellHeight()},
        {"portfolio", [] { return ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource(); },
         "PortfolioNavigationCellIdentifier", ZorvelSidebarPortfolioNavigationCell::defaultCellHeight()},
        {"footer", [] { return ZorvelSidebarFooterCell::loadFromLayoutResource(); }, "FooterCellIdentifier",
         ZorvelSidebarFooterCell::defaultCellHeight()},
    };
}

TEST_F(DrawerCellTest, aLoadedCellShowsNoAccessoryAndHasItsShadowAndActionButtonInPlace) {
    for (const CellKind& kind : cellKinds()) {
        SCOPED_TRACE(kind.name);
        auto cell = kind.load();
        EXPECT_EQ(cell->reuseIdentifier(), kind.reuseIdentifier);
        // The base class has no row of its own and reports a height of 0, while the three kinds
        // with a reuse identifier report 44.
        EXPECT_EQ(kind.defaultHeight, kind.reuseIdentifier ? 44.0 : 0.0);

        EXPECT_EQ(cell->sidebarCellAccessoryType(), 0);
        EXPECT_TRUE(cell->accessoryImage().isHidden());
        EXPECT_TRUE(cell->rightAccessoryView().isHidden());
        EXPECT_TRUE(cell->accessoryViewInfo().isHidden());
        EXPECT_EQ(cell->accessoryViewInfo().font(), (ui::Font{"Helvetica", 13}));

        EXPECT_EQ(cell->shadowImage().superview(), cell.get());
        // One point high at y 43, the shadow fills the last point of a 44 pt row: 43 + 1 = 44.
        EXPECT_EQ(cell->shadowImage().frame(), (ui::Rect{0, 43, 320, 1}));
        EXPECT_EQ(imageName(cell->shadowImage().image()), resourceFor(kSidebarRowDropShadowKey));

        ZSButtonSkin& button = cell->actionButton();
        EXPECT_EQ(button.superview(), &cell->rightAccessoryView());
        // Bounds rather than frame, because the button's centre is given in the coordinates of the
        // view that holds it. The container's own place in the row must not enter the sum.
        const ui::Rect container = cell->rightAccessoryView().bounds();
        EXPECT_EQ(button.frame().size, (ui::Size{27, 27}));
        EXPECT_EQ(button.center(), (ui::Point{container.size.width / 2, container.size.height / 2}));
        EXPECT_EQ(button.controlStates(),
                  (std::map<std::string, std::string>{{"0", kSidebarRowActionButtonKey},
                                                      {"1", kSidebarRowActionButtonHighlightedKey}}));
        // Loading twice over (a table that wakes a cell again) still leaves
        // one shadow in the row.
        cell->awakeFromNib();
        int shadows = 0;
        // Views are compared by address, so this counts how often this very shadow view is in the
        // row. Each match adds 1, and a second waking that added it again would give 2.
        for (const ui::ViewPtr& view : cell->subviews()) shadows += view.get() == &cell->shadowImage();
        EXPECT_EQ(shadows, 1);
    }
}

// What a kind shows at the right edge of a 320 pt row with the English words
// (the pill is 55 pt: the fake measures OPEN and FREE at 26 pt, +20 < 55).
struct Shown {
    bool accessoryHidden;
    std::optional<std::string> key;  // the accessory image's skin key
    std::optional<ui::Rect> frame;   // the accessory image's frame
    bool rightAccessoryHidden;
    std::optional<std::string> pill;  // the pill's word, when it shows
};

// Gives the expected look for a kind. The right accessory's frame is passed in because kind 3 puts
// its image exactly there, and that frame comes from the cell's layout rather than from a constant
// here.
Shown shownFor(ZorvelSidebarCellAccessoryType kind, const ui::Rect& rightAccessoryFrame) {
    // The pill starts at 320 - 55 - 59 = 206 and ends at 261. The arrows end at the same place,
    // 242 + 19 = 261, so both leave 59 pt free at the right edge.
    const ui::Rect pill{320 - 55 - 59, 10, 55, 27};
    switch (kind) {
        case 0:
            return {true, std::nullopt, std::nullopt, true, std::nullopt};
        case 1:
            return {false, kSidebarAccessorySubNavigateKey, ui::Rect{242, 15, 19, 14}, true, std::nullopt};
        case 2:
            return {false, kSidebarAccessoryExternalKey, ui::Rect{242, 15, 19, 14}, true, std::nullopt};
        case 3:
            // Kind 3 shows the image view and the button's container together. There is no key
            // because the cell picks no image for this kind; the caller sets one afterwards.
            return {false, std::nullopt, rightAccessoryFrame, false, std::nullopt};
        case 4:
            return {false, kSidebarAccessoryOpenKey, pill, true, "OPEN"};
        case 5:
            return {false, kSidebarAccessoryFreeKey, pill, true, "FREE"};
        default:
            // A kind the cell does not know shows nothing at all.
            return {true, std::nullopt, std::nullopt, true, std::nullopt};
    }
}

// Runs the 8 x 8 ordered pairs of kinds on one cell, including a kind followed by itself. Whatever
// a kind switches on must be switched off or replaced by the next, so a new kind belongs both in
// this list and in shownFor.
TEST_F(DrawerCellTest, everyKindAppliedToAReusedCellShowsOnlyItselfWhateverCameBefore) {
    auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
    // Read before a kind is applied, so the expected frame is the one from the layout and not one
    // that an accessory might have moved.
    const ui::Rect rightFrame = cell->rightAccessoryView().frame();
    const std::vector<ZorvelSidebarCellAccessoryType> kinds = {0, 1, 2, 3, 4, 5, 7, -1};
    const auto hostIcon = ui::Image::imageNamed("sdbr-icn-empty");
    for (ZorvelSidebarCellAccessoryType before : kinds) {
        for (ZorvelSidebarCellAccessoryType kind : kinds) {
            SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(kind));
            cell->prepareForReuse();
            cell->setSidebarCellAccessoryType(before);
            // The drawer puts the host's icon in the action-button row.
            if (before == 3) cell->accessoryImage().setImage(hostIcon);

            cell->prepareForReuse();
            cell->setSidebarCellAccessoryType(kind);
            const Shown want = shownFor(kind, rightFrame);
            EXPECT_EQ(cell->sidebarCellAccessoryType(), kind);
            EXPECT_EQ(cell->accessoryImage().isHidden(), want.accessoryHidden);
            EXPECT_EQ(cell->rightAccessoryView().isHidden(), want.rightAccessoryHidden);
            // The label shows exactly when a word is expected, so the arrows and the action button
            // must hide a word left by an earlier pill.
            EXPECT_EQ(cell->accessoryViewInfo().isHidden(), !want.pill);
            if (want.frame) {
                EXPECT_EQ(cell->accessoryImage().frame(), *want.frame);
            }
            if (want.key) {
                EXPECT_EQ(cell->accessoryImage().skinName(), want.key);
                EXPECT_EQ(imageName(cell->accessoryImage().image()), resourceFor(*want.key));
            } else if (!want.accessoryHidden) {
                // Of the kinds listed, 3 is the one that gets here: its image view shows but has
                // no key. An image still present would be the icon of the row shown before.
                EXPECT_EQ(cell->accessoryImage().image(), nullptr)
                    << "the action row's image is the drawer's";
            }
            if (want.pill) {
                const ui::Label& info = cell->accessoryViewInfo();
                EXPECT_EQ(info.text(), *want.pill);
                // The label has the same frame as the pill's drawing, so its centred text lies in
                // the middle of the pill.
                EXPECT_EQ(info.frame(), *want.frame);
                EXPECT_EQ(info.textAlignment(), ui::TextAlignment::Center);
                EXPECT_EQ(info.textColor(), ui::Color::white());
            }
        }
    }
}

// A resources folder with one English table of the test's own.
class PillWordsTest : public DrawerCellTest {
  protected:
    void SetUp() override {
        DrawerCellTest::SetUp();
        // The process id and the test's name keep the folders of tests running side by side apart.
        // The folder itself is first made by useWords.
        root_ = fs::temp_directory_path() / ("sidebar-pills-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The order matters. The pill code is given a plain pointer to localization_, so that pointer
    // is cleared before the object goes, and the files are removed after the object that was built
    // on them.
    void TearDown() override {
        ZSSetPillLocalization(nullptr);
        localization_.reset();
        fs::remove_all(root_);
        DrawerCellTest::TearDown();
    }
    // Writes the two words as the English table, builds a localization on that folder and makes it
    // the source of the pill words. Call it before a pill kind is set on a cell. It can be called
    // again within a test: the file is overwritten and a new object reads it.
    void useWords(const std::string& open, const std::string& free) {
        const fs::path folder = root_ / "strings" / "en.lproj";
        fs::create_directories(folder);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the localization is built on the folder.
        std::ofstream(folder / "ZorvelSidebarLocalizable.json")
            << nlohmann::json{{"Open", open}, {"Free", free}}.dump();
        localization_ = std::make_unique<ZorvelSidebarLocalization>(root_.string());
        localization_->setLanguageKey("en");
        ZSSetPillLocalization(localization_.get());
    }

    fs::path root_;
    // Owned by the fixture because ZSSetPillLocalization gets a bare pointer. It must live for as
    // long as cells may ask for pill words.
    std::unique_ptr<ZorvelSidebarLocalization> localization_;
};

// One pair of words as written in the table and as the pills should show them. The last two fields
// stay empty when pills is false, since no word is compared then.
struct WordsCase {
    const char* what;
    std::string open;
    std::string free;
    bool pills;  // false: both pill kinds show the external arrow
    std::string openWord;
    std::string freeWord;
};

// The length that counts is that of the upper-cased word in characters, with eight as the most
// that fits. Kostenlos has nine, and Anschluß grows from eight to nine as ANSCHLUSS. One long word
// is enough to turn both kinds into the arrow, even though the other would fit.
TEST_F(PillWordsTest, aWordOfNineUpperCasedCharactersTurnsBothPillsIntoTheExternalArrow) {
    const std::vector<WordsCase> cases = {
        {"German", "Öffnen", "Gratis", true, "ÖFFNEN", "GRATIS"},
        // Eight characters in more bytes than that still fit.
        {"eight characters", "Übertrag", "Gratis", true, "ÜBERTRAG", "GRATIS"},
        {"FREE has nine", "Open", "Kostenlos", false, "", ""},
        {"OPEN has nine", "Anschauen", "Free", false, "", ""},
        // Eight characters as written, nine once "ß" is upper-cased.
        {"nine once upper-cased", "Open", "Anschluß", false, "", ""},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.what);
        useWords(c.open, c.free);
        auto cell = ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource();
        // Taken once per cell, because a kind changes the width of the name but not its left edge.
        const double nameX = cell->productName().frame().origin.x;
        for (ZorvelSidebarCellAccessoryType kind : {4, 5}) {
            SCOPED_TRACE(kind);
            cell->setSidebarCellAccessoryType(kind);
            if (c.pills) {
                EXPECT_EQ(cell->sidebarCellAccessoryType(), kind);
                EXPECT_FALSE(cell->accessoryViewInfo().isHidden());
                EXPECT_EQ(cell->accessoryViewInfo().text(), kind == 4 ? c.openWord : c.freeWord);
                EXPECT_EQ(cell->accessoryImage().skinName(),
                          std::string(kind == 4 ? kSidebarAccessoryOpenKey : kSidebarAccessoryFreeKey));
            } else {
                // The cell reports the kind it ended up with, not the one it was asked for. Code
                // that reads the type back after setting 4 or 5 must be ready to find 2.
                EXPECT_EQ(cell->sidebarCellAccessoryType(), 2);
                EXPECT_TRUE(cell->accessoryViewInfo().isHidden());
                EXPECT_EQ(cell->accessoryImage().skinName(), std::string(kSidebarAccessoryExternalKey));
                EXPECT_EQ(cell->accessoryImage().frame(), (ui::Rect{242, 15, 19, 14}));
            }
            // The name ends 12 pt before whatever shows in the pill's place.
            EXPECT_EQ(cell->productName().frame().size.width,
                      cell->accessoryImage().frame().origin.x - 12 - nameX);
        }
    }
}

struct PaddingCase {
    int style;
    ZorvelSidebarCellAccessoryType kind;
    bool longWords;  // the pill falls back to the arrow
    std::int32_t padding;
};

// Style 0 gives 10 for the kinds tried. Style 1 gives 95 when something shows at the right edge
// and 59 when nothing does, so the unknown kind 7 counts as nothing. A pill that falls back to the
// arrow still takes 95.
TEST_F(PillWordsTest, badgePaddingFollowsTheAlignStyleAndTheKindTheRowEndsWith) {
    const std::vector<PaddingCase> cases = {
        {0, 0, false, 10},
        {0, 1, false, 10},
        {0, 4, false, 10},
        {1, 0, false, 59},
        {1, 1, false, 95},
        {1, 3, false, 95},
        {1, 5, false, 95},
        {1, 4, true, 95},
        {1, 7, false, 59},
        // Another style leaves the padding the badge had.
        {2, 0, false, 33},
        {2, 3, false, 33},
    };
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " kind " + std::to_string(c.kind));
        // Lengthening just the FREE word is enough for the case with kind 4, since a long word in
        // either place turns both pills into the arrow.
        useWords("Open", c.longWords ? "Kostenlos" : "Free");
        ZorvelSidebar::sharedManager().setBadgeAlignStyle(c.style);
        auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
        // 33 is a marker that neither style 0 nor style 1 produces. It has to be set before the
        // kind, because setting the kind is what works out the padding; a 33 afterwards means it
        // was left alone.
        cell->badgeView().setBadgePadding(33);
        cell->setSidebarCellAccessoryType(c.kind);
        EXPECT_EQ(cell->badgeView().badgePadding(), c.padding);
    }
}

TEST_F(DrawerCellTest, theActionButtonHasOneConnectionAndActsOnTheKeyOfTheRowItShowsNow) {
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
    window->addSubview(cell);

    std::vector<std::string> acted;
    // Fills the one cell as for a new row: clear it, then give it a handler, perhaps a key, and
    // the action-button kind. prepareForReuse must come first, or it would wipe what has just been
    // set.
    auto fill = [&](std::optional<std::string> key) {
        cell->prepareForReuse();
        // The handler asks the cell for its key at the moment of the tap instead of capturing one
        // here, so it reports whichever row the cell stands for by then.
        cell->setActionHandler(
            [&acted](ZorvelSidebarCell& c) { acted.push_back(c.rowKey().value_or("no key")); });
        if (key) cell->setRowKey(*key);
        cell->setSidebarCellAccessoryType(3);
    };
    // Three fills and then one tap. If each fill connected the button again, the tap would be
    // recorded three times, and a key kept from an earlier fill would show up as Inbox or Trash.
    for (const char* key : {"Inbox", "Trash", "%40B%40Bulk"}) fill(std::string(key));
    driver_->tap(cell->actionButton());
    EXPECT_EQ(acted, (std::vector<std::string>{"%40B%40Bulk"}));
    EXPECT_EQ(cell->actionButton().actionsForTarget(cell.get(), ui::ControlEventTouchUpInside).size(), 1u);

    // A reused row the drawer gave no key acts on none, not on the last row's.
    acted.clear();
    // Without a key the handler writes its fallback text. Seeing %40B%40Bulk here would mean that
    // prepareForReuse had kept the old key.
    fill(std::nullopt);
    driver_->tap(cell->actionButton());
    EXPECT_EQ(acted, (std::vector<std::string>{"no key"}));
}

// The rows' own skins, and what selection and highlight do to them.
struct RowSkins {
    const char* name;
    std::function<std::shared_ptr<ZorvelSidebarCell>()> load;
    std::function<ZSImageSkin&(ZorvelSidebarCell&)> background;
    std::function<ZSImageSkin*(ZorvelSidebarCell&)> selectedView;  // null where the row has none
};

// The accessors cast down without a check, so each one may be given only a cell made by the loader
// in the same entry. The footer's returns null because that row has no marker, and callers must
// test for it.
std::vector<RowSkins> rowSkins() {
    return {
        {"product", [] { return ZorvelSidebarProductNavigationCell::loadFromLayoutResource(); },
         [](ZorvelSidebarCell& c) -> ZSImageSkin& {
             return static_cast<ZorvelSidebarProductNavigationCell&>(c).backgroundImage();
         },
         [](ZorvelSidebarCell& c) -> ZSImageSkin* {
             return &static_cast<ZorvelSidebarProductNavigationCell&>(c).selectedView();
         }},
        {"portfolio", [] { return ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource(); },
         [](ZorvelSidebarCell& c) -> ZSImageSkin& {
             return static_cast<ZorvelSidebarPortfolioNavigationCell&>(c).backgroundImage();
         },
         [](ZorvelSidebarCell& c) -> ZSImageSkin* {
             return &static_cast<ZorvelSidebarPortfolioNavigationCell&>(c).selectedView();
         }},
        {"footer", [] { return ZorvelSidebarFooterCell::loadFromLayoutResource(); },
         [](ZorvelSidebarCell& c) -> ZSImageSkin& {
             return static_cast<ZorvelSidebarFooterCell&>(c).backgroundImage();
         },
         [](ZorvelSidebarCell&) -> ZSImageSkin* { return nullptr; }},
    };
}

TEST_F(DrawerCellTest, selectionAndHighlightOnlyLightTheRowsBackground) {
    for (const RowSkins& row : rowSkins()) {
        SCOPED_TRACE(row.name);
        auto cell = row.load();
        ZSImageSkin& background = row.background(*cell);
        EXPECT_EQ(background.skinName(), std::string(kSidebarRowKey));
        EXPECT_EQ(background.highlightedSkinName(), std::string(kSidebarRowHighlightedKey));
        EXPECT_EQ(imageName(background.displayedImage()), resourceFor(kSidebarRowKey));

        struct Step {
            const char* what;
            std::function<void()> apply;
            bool lit;
        };
        // The steps run in order on one cell, and each lit step is followed by the one that undoes
        // it. A background that stayed lit would therefore fail at the next step.
        for (const Step& step : std::vector<Step>{
                 {"highlighted", [&] { cell->setHighlighted(true, false); }, true},
                 {"unhighlighted", [&] { cell->setHighlighted(false, false); }, false},
                 {"selected", [&] { cell->setSelected(true, true); }, true},
                 {"deselected", [&] { cell->setSelected(false, false); }, false},
             }) {
            SCOPED_TRACE(step.what);
            step.apply();
            EXPECT_EQ(background.isHighlighted(), step.lit);
            EXPECT_EQ(imageName(background.displayedImage()),
                      resourceFor(step.lit ? kSidebarRowHighlightedKey : kSidebarRowKey));
            // The marker is the drawer's to show.
            if (ZSImageSkin* marker = row.selectedView(*cell)) {
                EXPECT_TRUE(marker->isHidden());
            }
        }
    }
}

TEST_F(DrawerCellTest, theSelectedRowMarkerTakesTheSkinOfTheRowSelectedEffect) {
    struct EffectCase {
        int effect;
        std::optional<std::string> key;
    };
    for (const EffectCase& c : std::vector<EffectCase>{{0, kSidebarRowSelectedKey},
                                                       {1, kSidebarRowHighlightedKey},
                                                       {2, kSidebarRowSelectedHighlightedKey},
                                                       {7, std::nullopt},
                                                       {-1, std::nullopt}}) {
        // The effect is set before the cell is loaded, and nothing but loading happens before the
        // marker is checked, so the marker's skin must be in place by the time the loader returns.
        ZorvelSidebar::sharedManager().setRowSelectedEffect(c.effect);
        for (const RowSkins& row : rowSkins()) {
            auto cell = row.load();
            ZSImageSkin* marker = row.selectedView(*cell);
            if (!marker) continue;
            SCOPED_TRACE(std::string(row.name) + " effect " + std::to_string(c.effect));
            EXPECT_TRUE(marker->isHidden());
            // Effects 7 and -1 are outside the known 0 to 2. They leave the marker with neither a
            // key nor an image, rather than falling back to one of the known skins.
            EXPECT_EQ(marker->skinName(), c.key);
            EXPECT_EQ(imageName(marker->image()), c.key ? resourceFor(*c.key) : "");
        }
    }
}

TEST_F(DrawerCellTest, aProductRowHasThePlaceholderIconAndAStretchableBadgeBackground) {
    auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
    EXPECT_EQ(imageName(cell->icon().image()), resourceFor(kSidebarProductNavigationIconPlaceholderKey));
    const ui::ImagePtr& badge = cell->badgeView().badgeBackground().image();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->name, resourceFor(kSidebarToolsBadgingKey));
    // Cap insets keep the ends of the image at their drawn size while the part between them
    // stretches, so the badge can widen without distorting its ends.
    EXPECT_EQ(badge->capInsets, (ui::EdgeInsets{0, 9, 0, 11}));
}

TEST_F(DrawerCellTest, aProductRowPlacesItsTitleByItsIconUnlessTheHostPlacesIt) {
    struct TitleCase {
        const char* what;
        bool icon;
        bool hostPlaces;
        ui::Rect title;
        bool iconHidden;
    };
    // An x of 99 matches neither 55 nor 15, so it shows whether layout moved the title. The
    // expected frames differ from this one in x alone: y, width and height stay as given.
    const ui::Rect given{99, 7, 150, 30};
    for (const TitleCase& c : std::vector<TitleCase>{
             {"icon", true, false, {55, 7, 150, 30}, false},
             {"no icon", false, false, {15, 7, 150, 30}, true},
             {"host places, icon", true, true, given, false},
             {"host places, no icon", false, true, given, false},
         }) {
        SCOPED_TRACE(c.what);
        auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
        // With this set, layout leaves both views alone: the title keeps its frame, and the icon
        // view stays visible even when it has no image.
        cell->setHostPlacesTitle(c.hostPlaces);
        if (!c.icon) cell->icon().setImage(nullptr);
        cell->rowName().setFrame(given);
        // layoutIfNeeded does nothing unless a layout is pending, so the change of icon and frame
        // has to be followed by this call.
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->rowName().frame(), c.title);
        EXPECT_EQ(cell->icon().isHidden(), c.iconHidden);
    }

    // A reused row that loses its icon moves its title back.
    auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
    // This first pass places the title for a row with an icon. The second, after the icon is gone,
    // must bring it back to x 15 rather than leave it indented.
    cell->layoutIfNeeded();
    cell->icon().setImage(nullptr);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->rowName().frame().origin.x, 15);
    EXPECT_TRUE(cell->icon().isHidden());
}

TEST_F(DrawerCellTest, anAppsRowNameEndsTwelvePointsBeforeItsPillOrIs160Wide) {
    auto cell = ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource();
    // A 314 pt row puts the 55 pt pill at x 200.
    cell->setFrame({0, 0, 314, 44});
    // The widths below depend on this start: with the pill at x 200, the name gets 200 - 12 - 60 =
    // 128. If the layout moved the name, the test should stop here instead of reporting six wrong
    // widths.
    ASSERT_EQ(cell->productName().frame().origin.x, 60);
    struct NameCase {
        ZorvelSidebarCellAccessoryType kind;
        double width;
    };
    // Pills and other kinds are mixed so that a name narrowed to 128 has to widen to 160 again on
    // the same cell. Kind 2 set directly gives the fixed 160, not a width worked out from the
    // arrow's position.
    for (const NameCase& c :
         std::vector<NameCase>{{4, 128}, {1, 160}, {5, 128}, {3, 160}, {0, 160}, {2, 160}}) {
        SCOPED_TRACE(c.kind);
        cell->setSidebarCellAccessoryType(c.kind);
        EXPECT_EQ(cell->productName().frame(), (ui::Rect{60, 11, c.width, 22}));
    }
}

TEST(ProductNavigationData, nestedProductsBecomeATreeOfRows) {
    // The JSON library turns a braced list of pairs that start with a string into an object, and
    // other lists into an array. So the products of Sent are an object here, while those of
    // Folders and Inbox are arrays.
    const nlohmann::json entry = {
        {"name", "Folders"},
        {"products",
         {{{"name", "Inbox"}, {"badgeCount", 3}, {"products", {{{"name", "Receipts"}}}}},
          {{"name", "Sent"}, {"products", {{"name", "not a list"}}}},
          "not an entry",
          5}}};
    auto root = ZorvelSidebarProductNavigationData::initWithData(entry);
    EXPECT_EQ(root->rowName, "Folders");
    // Four items go in and two rows come out: the string and the number are skipped without
    // disturbing the entries before them.
    ASSERT_EQ(root->subNavigationData.size(), 2u);

    // The children are held through a more general type, so the cast also checks that nested
    // entries become product records. It gives null for another type, and the assertion stops the
    // test before that is used.
    auto inbox = std::dynamic_pointer_cast<ZorvelSidebarProductNavigationData>(root->subNavigationData[0]);
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->rowName, "Inbox");
    EXPECT_EQ(inbox->badgeCount, 3);
    ASSERT_EQ(inbox->subNavigationData.size(), 1u);
    auto receipts =
        std::dynamic_pointer_cast<ZorvelSidebarProductNavigationData>(inbox->subNavigationData[0]);
    ASSERT_NE(receipts, nullptr);
    EXPECT_EQ(receipts->rowName, "Receipts");
    EXPECT_TRUE(receipts->subNavigationData.empty());

    auto sent = std::dynamic_pointer_cast<ZorvelSidebarProductNavigationData>(root->subNavigationData[1]);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->rowName, "Sent");
    // Products that are not a list give a row without children; the row itself is kept.
    EXPECT_TRUE(sent->subNavigationData.empty());

    auto titled = ZorvelSidebarProductNavigationData::initWithTitle("Drafts");
    EXPECT_EQ(titled->rowName, "Drafts");
    EXPECT_TRUE(titled->subNavigationData.empty());
    // A row made from a title alone has no badge count, which is not the same as a count of zero.
    EXPECT_FALSE(titled->badgeCount);
    EXPECT_FALSE(titled->iconName);
}

}  // namespace
}  // namespace pellam::sidebar::test
