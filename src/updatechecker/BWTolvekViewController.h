// The update screen: the application's releases shown like a store page. A
// header with the icon, name, version and date/size, a store-style button
// that checks for or installs an update, and one row per release with its
// notes. Older releases wait behind a button that shows the previous
// versions. The screen follows the manager's "checkInProgress",
// "updateAvailable" and "apps" and tells the manager while it is on screen
// (every check then asks the server, and no update alert comes up).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"
#include "updatechecker/BWApp.h"
#include "updatechecker/RVAppStoreHeader.h"
#include "updatechecker/RVStoreButton.h"
#include "updatechecker/RVWebTableViewCell.h"

namespace pellam::updatechecker {

class BWTolvekManager;
class BWTolvekSettingsViewController;

// The store button's states.
enum TolvekAppStoreButtonState : int {
    kTolvekButtonOffline = 0,  // offline, or a store build
    kTolvekButtonCheck = 1,
    kTolvekButtonSearching = 2,
    kTolvekButtonUpdate = 3,
    kTolvekButtonInstalling = 4,
};

inline constexpr const char* kTolvekUpdateScreenTitleKey = "TolvekUpdateScreenTitle";
inline constexpr const char* kTolvekInstalledKey = "TolvekInstalled";
inline constexpr const char* kTolvekNoReleaseNotesAvailableKey = "TolvekNoReleaseNotesAvailable";
inline constexpr const char* kTolvekShowPreviousVersionsKey = "TolvekShowPreviousVersions";

class BWTolvekViewController : public ui::TableViewController, public RVStoreButtonDelegate {
  public:
    static ui::Color pageGrey() { return ui::Color::rgba8(200, 202, 204); }
    static ui::Color bandGrey() { return ui::Color::rgba8(140, 141, 142); }
    static ui::Color previousVersionsGrey() { return ui::Color::rgba8(183, 183, 183); }
    static constexpr double kHeaderHeight = 90;
    static constexpr double kFooterHeight = 50;
    static constexpr ui::Size kSettingsPopoverSize{320, 440};

    // The manager outlives the screen (the shared one lives for the process).
    BWTolvekViewController(BWTolvekManager& manager, bool modal);
    // For the shared manager, not modal.
    BWTolvekViewController();
    ~BWTolvekViewController() override;
    std::string className() const override { return "BWTolvekViewController"; }

    BWTolvekManager& tolvekManager() const { return manager_; }
    bool isModal() const { return modal_; }
    void setModal(bool modal) { modal_ = modal; }
    // How a modal screen closes; YES unless set.
    bool modalAnimated() const { return modalAnimated_; }
    void setModalAnimated(bool animated) { modalAnimated_ = animated; }

    int appStoreButtonState() const { return buttonState_; }
    // A value above 4 is kept but changes nothing on the button.
    void setAppStoreButtonState(int state, bool animated = false);

    // ---- what the screen does ------------------------------------------------------
    void redrawTableView();
    void showPreviousVersionAction();
    void storeButtonFired(RVStoreButton& button) override;
    void openSettings();
    // The Done button.
    void onAction();
    void appDidBecomeActive_();
    void restoreStoreButtonStateAnimated_(bool animated);
    void updateAppStoreHeader_();
    void realignPreviousVersionButton();
    void showHidePreviousVersionsButton();
    // The HTML of a release's row: every feed field but the notes escaped,
    // the notes as the server wrote them (they show in a page that runs no
    // script and fetches nothing).
    std::string webContentForApp(const BWApp& app) const;
    void configureWebCellForApp(RVWebTableViewCell& cell, const BWApp& app);
    // The icon with the gloss drawn over it at half strength.
    static ui::ImagePtr addGlossToImage_(const ui::Image& image);
    // The application's icon, as the bundle's information names it.
    static ui::ImagePtr applicationIcon();

    // ---- what tests and the screens tool read --------------------------------------
    RVAppStoreHeader* appStoreHeader() const { return header_.get(); }
    RVStoreButton* storeButton() const { return storeButton_.get(); }
    const std::vector<std::shared_ptr<RVWebTableViewCell>>& cells() const { return cells_; }
    // The previous-versions button while it shows.
    ui::Button* previousVersionsButton() const { return previousButton_.get(); }
    bool showsAllVersions() const { return showAllVersions_; }
    ui::PopoverController* settingsPopover() const { return popover_.get(); }

    unsigned supportedInterfaceOrientations() override;

    // ---- table -----------------------------------------------------------------------
    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

  private:
    void addCell(const BWApp& app);
    void observeCell(RVWebTableViewCell& cell);
    void stopObservingCells();
    bool onScreen();
    double rowHeight(int row);

    BWTolvekManager& manager_;
    bool modal_ = false;
    bool modalAnimated_ = true;
    int buttonState_ = -1;
    std::shared_ptr<ui::View> band_;
    std::shared_ptr<RVAppStoreHeader> header_;
    std::shared_ptr<RVStoreButton> storeButton_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<BWTolvekSettingsViewController> settings_;
    ui::BarButtonItemPtr settingsItem_;
    std::vector<std::shared_ptr<RVWebTableViewCell>> cells_;
    // The cells of the last redraw while the next one takes what it can.
    std::vector<std::shared_ptr<RVWebTableViewCell>> previousCells_;
    std::vector<ui::KeyValueObservation> cellObservations_;
    std::shared_ptr<ui::View> footer_;
    std::shared_ptr<ui::Button> previousButton_;
    bool showAllVersions_ = false;
    ui::StatusBarStyle savedStatusBarStyle_ = ui::StatusBarStyle::Default;
    std::vector<ui::KeyValueObservation> managerObservations_;
    NotificationCenter::Token becomeActiveToken_ = 0;
};

}  // namespace pellam::updatechecker
