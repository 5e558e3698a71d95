// The update settings: which sections show for the host's settings, and
// what a tap on each kind of row changes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UpdateScreenTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "updatechecker/BWTolvekSettingsViewController.h"

namespace pellam::updatechecker::test {
namespace {

using Section = BWTolvekSettingsViewController::Section;

// The helpers find rows by section and row index. With the host's default settings the sections
// are 0 user data, 1 usage time and 2 interval. A test that changes the host's flags moves these
// numbers.
class SettingsTest : public UpdateScreenTest {
  protected:
    // Needs makeManager() first, because the controller is built on *manager. The layout pass
    // creates the cells that cell() then looks up.
    std::shared_ptr<BWTolvekSettingsViewController> show() {
        auto settings = std::make_shared<BWTolvekSettingsViewController>(*manager);
        window->setRootViewController(settings);
        settings->tableView().layoutIfNeeded();
        return settings;
    }
    static ui::TableViewCell& cell(BWTolvekSettingsViewController& settings, int section, int row) {
        auto* cell = settings.tableView().cellForRowAtIndexPath({section, row});
        EXPECT_NE(cell, nullptr);
        return *cell;
    }
    // The interval section comes last whatever else shows, so its index is taken from the section
    // count: 2 with both switch sections, 0 when it stands alone.
    static std::vector<bool> checkmarks(BWTolvekSettingsViewController& settings) {
        const int last = settings.tableView().numberOfSections() - 1;
        std::vector<bool> marks;
        for (int row = 0; row < 3; ++row)
            marks.push_back(cell(settings, last, row).accessoryType() ==
                            ui::TableViewCellAccessoryType::Checkmark);
        return marks;
    }
    // A section without a footer, or with an empty one, gives "", which is what a lone interval
    // section is expected to give. Otherwise the text must sit in a label that is the footer's
    // first subview, since the cast is not checked.
    static std::string footerText(BWTolvekSettingsViewController& settings, int section) {
        auto* footer = settings.tableView().footerViewForSection(section);
        if (!footer || footer->subviews().empty()) return "";
        return static_cast<ui::Label&>(*footer->subviews().front()).text();
    }
};

// The last case leaves both send flags on and still expects the interval section alone: without
// the host's permission to decide, neither switch is offered.
TEST_F(SettingsTest, TheSectionsFollowWhatTheHostLetsTheUserDecide) {
    struct Case {
        bool allow, sendUser, sendUsage;
        std::vector<Section> sections;
        std::string firstFooter;
    };
    for (const Case& c : {
             Case{true,
                  true,
                  true,
                  {Section::UserData, Section::UsageTime, Section::Interval},
                  "Sends the app version, the system version, the device type and your language."},
             Case{true,
                  false,
                  true,
                  {Section::UsageTime, Section::Interval},
                  "Sends how long you have used this version, counted in whole minutes."},
             Case{true,
                  true,
                  false,
                  {Section::UserData, Section::Interval},
                  "Sends the app version, the system version, the device type and your language."},
             Case{false, true, true, {Section::Interval}, ""},
         }) {
        SCOPED_TRACE(testing::Message() << c.allow << c.sendUser << c.sendUsage);
        makeManager();
        // The flags are set before show() so that the controller is built from them.
        manager->setAllowUserToDisableSendData(c.allow);
        manager->setSendUserData(c.sendUser);
        manager->setSendUsageTime(c.sendUsage);
        auto settings = show();
        EXPECT_EQ(settings->sections(), c.sections);
        auto& table = settings->tableView();
        ASSERT_EQ(table.numberOfSections(), static_cast<int>(c.sections.size()));
        const int last = table.numberOfSections() - 1;
        EXPECT_EQ(table.numberOfRowsInSection(last), 3);
        EXPECT_EQ(cell(*settings, last, 1).textLabel().text(), "Daily");
        EXPECT_EQ(table.rectForFooterInSection(last).size.height, 0);
        EXPECT_EQ(footerText(*settings, 0), c.firstFooter);
        // When the interval section stands alone, last is 0 and section 0 has neither a tall
        // footer nor a switch, so these checks would not apply.
        if (last > 0) {
            EXPECT_EQ(table.rectForFooterInSection(0).size.height, 66);
            EXPECT_NE(dynamic_cast<ui::Switch*>(cell(*settings, 0, 0).accessoryView().get()), nullptr);
        }
        // Takes this case's controller off the window before the next round calls makeManager()
        // again.
        window->setRootViewController(nullptr);
    }
}

// Runs as one sequence on one screen, so each step starts from the choices the steps before it
// left.
TEST_F(SettingsTest, OnlyIntervalRowsSetTheIntervalAndSwitchesSetTheirChoice) {
    makeManager();
    auto settings = show();
    EXPECT_EQ(checkmarks(*settings), (std::vector<bool>{true, false, false}));

    // The row number is the stored value: row 1 gives setting 1, both in the manager and in the
    // user defaults, and the checkmark moves from row 0 to row 1.
    driver.tap(cell(*settings, 2, 1));
    EXPECT_EQ(manager->updateSetting(), 1);
    EXPECT_EQ(UserDefaults::standard().integerForKey(kTolvekAutoUpdateSettingKey), 1);
    EXPECT_EQ(checkmarks(*settings), (std::vector<bool>{false, true, false}));

    // The body of a switch row is no choice of interval (rows 0 and 1 of
    // their sections would have meant "on startup" and "daily").
    driver.tap(cell(*settings, 0, 0).textLabel());
    // Had this row 0 tap been taken for an interval choice, the setting would have gone from 1
    // back to 0.
    driver.tap(cell(*settings, 1, 0).textLabel());
    EXPECT_EQ(manager->updateSetting(), 1);
    EXPECT_EQ(checkmarks(*settings), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(manager->doesUserAllowsSendUserData());

    auto& userSwitch = static_cast<ui::Switch&>(*cell(*settings, 0, 0).accessoryView());
    EXPECT_FALSE(userSwitch.isOn()) << "nothing goes out until the user says so";
    driver.tap(userSwitch);
    EXPECT_TRUE(manager->doesUserAllowsSendUserData());
    EXPECT_FALSE(manager->doesUserAllowsSendUsageTime());
    // The usage switch was still off after the user data switch went on, so the two choices are
    // shown to be independent.
    driver.tap(*cell(*settings, 1, 0).accessoryView());
    EXPECT_TRUE(manager->doesUserAllowsSendUsageTime());

    // The interval rows still answer after the switches have been used, and the old checkmark is
    // cleared.
    driver.tap(cell(*settings, 2, 2));
    EXPECT_EQ(manager->updateSetting(), 2);
    EXPECT_EQ(checkmarks(*settings), (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace pellam::updatechecker::test
