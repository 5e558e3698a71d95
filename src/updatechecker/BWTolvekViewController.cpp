/*
 * Shows the releases the manager knows as a table: a header with icon, version and store button, a
 * web cell per listed release, and a footer button that brings up older versions. Changes in the
 * manager arrive through observations that act while the screen is in a window; viewWillAppear
 * redraws to catch up on the rest. redrawTableView rebuilds the rows, and a page that reports its
 * size causes a reload, new row heights and a new footer height. The observations capture the
 * controller, so they must end in viewDidUnload or the destructor.
 */
#include "updatechecker/BWTolvekViewController.h"

#include <cmath>

#include <QPainter>

#include "Common/TextUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/uigfx/ImageContext.h"
#include "platform/uigfx/ImageOps.h"
#include "updatechecker/BWTolvekManager.h"
#include "updatechecker/BWTolvekSettingsViewController.h"
#include "updatechecker/TolvekImageAdditions.h"

namespace pellam::updatechecker {

namespace {

constexpr const char* kTextShadow = "text-shadow:rgba(255,255,255,0.6) 1px 1px 0px;";

using ui::isPad;

std::string escaped(const std::string& text) {
    return htmlEscapedString(text);
}

}  // namespace

// Shared ownership is required: viewWillAppear, viewWillDisappear and onAction call
// shared_from_this(), which needs the controller to be owned by a shared_ptr.
std::shared_ptr<BWTolvekViewController> BWTolvekManager::tolvekViewController(bool modal) {
    return std::make_shared<BWTolvekViewController>(*this, modal);
}

BWTolvekViewController::BWTolvekViewController(BWTolvekManager& manager, bool modal)
    : ui::TableViewController(ui::TableViewStyle::Plain), manager_(manager), modal_(modal) {
    setTitle(BWTolvekLocalize(kTolvekUpdateScreenTitleKey));
    if (manager_.shouldShowUserSettings()) {
        settingsItem_ = ui::BarButtonItem::withImage(
            TolvekImageAdditions::imageNamed("gear.png", kTolvekBundleName), ui::BarButtonItemStyle::Bordered,
            [this](ui::BarButtonItem&) { openSettings(); });
        navigationItem().setRightBarButtonItem(settingsItem_);
    }
}

BWTolvekViewController::BWTolvekViewController()
    : BWTolvekViewController(BWTolvekManager::sharedTolvekManager(), false) {}

// The observers and the button point back to this object, so they are detached before the members
// go. A token of 0 means no observer is registered, as after viewDidUnload.
BWTolvekViewController::~BWTolvekViewController() {
    stopObservingCells();
    managerObservations_.clear();
    if (becomeActiveToken_) NotificationCenter::defaultCenter().removeObserver(becomeActiveToken_);
    if (storeButton_) storeButton_->setButtonDelegate(nullptr);
}

// ---- the store button -------------------------------------------------------------

void BWTolvekViewController::setAppStoreButtonState(int state, bool animated) {
    // Recorded even if the button has not been made yet or the value is unknown, since
    // storeButtonFired and appDidBecomeActive_ decide by it.
    buttonState_ = state;
    struct Look {
        const char* key;
        std::vector<ui::Color> colors;
        bool enabled;
    };
    std::optional<Look> look;
    switch (state) {
        case kTolvekButtonOffline:
            look = Look{"TolvekButtonOffline", RVStoreButton::appStoreGrayColor(), false};
            break;
        case kTolvekButtonCheck:
            look = Look{"TolvekButtonCheck", RVStoreButton::appStoreGreenColor(), true};
            break;
        case kTolvekButtonSearching:
            look = Look{"TolvekButtonSearching", RVStoreButton::appStoreGrayColor(), false};
            break;
        case kTolvekButtonUpdate:
            look = Look{"TolvekButtonUpdate", RVStoreButton::appStoreBlueColor(), true};
            break;
        case kTolvekButtonInstalling:
            look = Look{"TolvekButtonInstalling", RVStoreButton::appStoreGrayColor(), false};
            break;
        default:
            break;
    }
    if (!look || !storeButton_) return;
    storeButton_->setButtonData(
        RVStoreButtonData::dataWithLabel(BWTolvekLocalize(look->key), look->colors, look->enabled), animated);
}

// The store environment comes before the update flag: there the button stays offline and disabled
// even if a newer release is known.
void BWTolvekViewController::restoreStoreButtonStateAnimated_(bool animated) {
    if (manager_.isAppStoreEnvironment())
        setAppStoreButtonState(kTolvekButtonOffline, animated);
    else
        setAppStoreButtonState(manager_.isUpdateAvailable() ? kTolvekButtonUpdate : kTolvekButtonCheck,
                               animated);
}

// Only the two enabled looks have an action. The outcome of a check is not handled here: it comes
// back through the checkInProgress and updateAvailable observations.
void BWTolvekViewController::storeButtonFired(RVStoreButton&) {
    switch (buttonState_) {
        case kTolvekButtonUpdate:
            // Where the install is refused (always, for over-the-air
            // builds), the manager opens the release page instead.
            if (manager_.installUpdateOrShowUpdateView())
                setAppStoreButtonState(kTolvekButtonInstalling, true);
            break;
        case kTolvekButtonCheck:
            manager_.checkForUpdateShowFeedback(true);
            break;
        default:
            break;
    }
}

// Coming back to the foreground while still in the installing state means the running app was not
// replaced, so the button offers the update again. During a check it is left alone, since the
// checkInProgress observation resets it at the end.
void BWTolvekViewController::appDidBecomeActive_() {
    if (buttonState_ == kTolvekButtonInstalling)
        setAppStoreButtonState(kTolvekButtonUpdate, true);
    else if (!manager_.isCheckInProgress())
        restoreStoreButtonStateAnimated_(true);
}

// ---- the view -------------------------------------------------------------------------

void BWTolvekViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    becomeActiveToken_ = NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidBecomeActiveNotification, nullptr,
        [this](const Notification&) { appDidBecomeActive_(); });
    // Clearing managerObservations_ ends these observations. A change that arrives off screen is
    // dropped here; redrawTableView, called from viewWillAppear, reads the button state, header
    // and rows afresh.
    managerObservations_.push_back(
        manager_.observeValueForKeyPath<bool>("checkInProgress", [this](const ui::KeyValueChange<bool>&) {
            if (!onScreen()) return;
            if (manager_.isCheckInProgress())
                setAppStoreButtonState(kTolvekButtonSearching, true);
            else
                restoreStoreButtonStateAnimated_(true);
        }));
    managerObservations_.push_back(
        manager_.observeValueForKeyPath<bool>("updateAvailable", [this](const ui::KeyValueChange<bool>&) {
            if (onScreen()) restoreStoreButtonStateAnimated_(true);
        }));
    managerObservations_.push_back(manager_.observeValueForKeyPath<std::vector<BWApp>>(
        "apps", [this](const ui::KeyValueChange<std::vector<BWApp>>&) {
            if (onScreen()) redrawTableView();
        }));

    ui::TableView& table = tableView();
    const double width = table.bounds().size.width;
    table.setBackgroundColor(pageGrey());
    table.setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    // Shows when the table is pulled down; behind the header and the rows.
    band_ = std::make_shared<ui::View>(ui::Rect{0, -510, width, 600});
    // The band reaches from -510 to 90, so it covers a long pull and runs on 90 points below the
    // table's top edge.
    band_->setAutoresizingMask(ui::FlexibleWidth);
    band_->setBackgroundColor(bandGrey());
    band_->setUserInteractionEnabled(false);
    table.insertSubviewAtIndex(band_, 0);

    header_ = std::make_shared<RVAppStoreHeader>(ui::Rect{0, 0, width, kHeaderHeight});
    updateAppStoreHeader_();
    header_->setIconImage(applicationIcon());
    table.setTableHeaderView(header_);

    if (modal_) {
        navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(
            ui::BarButtonSystemItem::Done, [this](ui::BarButtonItem&) { onAction(); }));
    }

    storeButton_ = std::make_shared<RVStoreButton>(ui::Point{5, 40});
    storeButton_->setAutoresizingMask(ui::FlexibleLeftMargin);
    storeButton_->setButtonDelegate(this);
    // The button joins the header before alignToSuperview, which needs a superview to work from.
    // The check state set below is a starting value that viewWillAppear replaces with the real
    // one.
    header_->addSubview(storeButton_);
    storeButton_->setButtonData(
        RVStoreButtonData::dataWithLabel("", RVStoreButton::appStoreGrayColor(), false));
    setAppStoreButtonState(kTolvekButtonCheck);
    storeButton_->alignToSuperview();
}

void BWTolvekViewController::viewDidUnload() {
    header_.reset();
    if (popover_) popover_->dismissPopoverAnimated(false);
    popover_.reset();
    if (becomeActiveToken_) NotificationCenter::defaultCenter().removeObserver(becomeActiveToken_);
    // Set to 0 so that the destructor does not remove the observer a second time; viewDidLoad
    // registers a new one if the view is loaded again.
    becomeActiveToken_ = 0;
    managerObservations_.clear();
}

void BWTolvekViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (manager_.isAppStoreEnvironment()) setAppStoreButtonState(kTolvekButtonOffline);
    manager_.setCurrentTolvekViewController(
        std::static_pointer_cast<BWTolvekViewController>(shared_from_this()));
    auto& application = ui::Application::sharedApplication();
    // Saved before the style is changed below; viewWillDisappear and onAction put it back.
    savedStatusBarStyle_ = application.statusBarStyle();
    const ui::NavigationController* nav = navigationController();
    const bool darkBar = nav && const_cast<ui::NavigationController*>(nav)->navigationBar().barStyle() !=
                                    ui::BarStyle::Default;
    application.setStatusBarStyle(darkBar ? ui::StatusBarStyle::BlackOpaque : ui::StatusBarStyle::Default);
    redrawTableView();
}

void BWTolvekViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    // The manager may hold the last reference to the screen.
    const auto keep = shared_from_this();
    manager_.setCurrentTolvekViewController(nullptr);
    if (popover_) popover_->dismissPopoverAnimated(true);
    ui::Application::sharedApplication().setStatusBarStyle(savedStatusBarStyle_);
}

void BWTolvekViewController::viewDidLayoutSubviews() {
    ui::TableViewController::viewDidLayoutSubviews();
    // The table puts its header and rows in as it lays out: the band stays
    // behind them.
    if (band_ && band_->superview() == &tableView() && tableView().subviews().front() != band_)
        tableView().sendSubviewToBack(band_.get());
    // The footer fills what the rows leave of the view at its size now.
    realignPreviousVersionButton();
}

bool BWTolvekViewController::onScreen() {
    // isViewLoaded comes first, since asking for view() may itself load the view.
    return isViewLoaded() && view()->window() != nullptr;
}

unsigned BWTolvekViewController::supportedInterfaceOrientations() {
    return isPad() ? ui::InterfaceOrientationMaskAll : ui::InterfaceOrientationMaskAllButUpsideDown;
}

// ---- the header -------------------------------------------------------------------------

void BWTolvekViewController::updateAppStoreHeader_() {
    if (!header_) return;
    const BWApp& app = manager_.app();
    header_->setHeaderLabel(app.name);
    header_->setMiddleHeaderLabel(app.versionString());
    std::string sub = app.dateString();
    // The separator goes in when both parts exist: date D and size S give "D - S", a size without
    // a date gives "S", and size 0 leaves the date alone.
    if (app.size) {
        if (!sub.empty()) sub += " - ";
        sub += app.sizeInMB();
    }
    header_->setSubHeaderLabel(sub);
}

// Draws the icon, then the gloss at half opacity over its full area. Without the gloss picture the
// icon is redrawn plain; the result is null if the context gives no image.
ui::ImagePtr BWTolvekViewController::addGlossToImage_(const ui::Image& image) {
    ui::ImageContext context(image.size, false, ui::Screen::mainScreen().scale());
    const QRectF whole(0, 0, image.size.width, image.size.height);
    ui::drawImage(context.painter(), image, whole);
    if (const auto gloss = TolvekImageAdditions::imageNamed("IconGradient.png", kTolvekBundleName)) {
        context.painter().setOpacity(0.5);
        ui::drawImage(context.painter(), *gloss, whole);
    }
    auto glossed = context.image();
    if (!glossed) return nullptr;
    ui::Image named = *glossed;
    named.name = image.name;
    return std::make_shared<ui::Image>(std::move(named));
}

// Gathers candidate names from the first source that yields some: CFBundleIconFiles, then the same
// list under CFBundlePrimaryIcon in CFBundleIcons, then CFBundleIconFile, then Icon.png. So names
// holds at least one entry, which names.back() below relies on.
ui::ImagePtr BWTolvekViewController::applicationIcon() {
    const auto info = Bundle::main().propertyList("Info");
    const nlohmann::json none = nlohmann::json::object();
    const nlohmann::json& plist = info && info->is_object() ? *info : none;
    std::vector<std::string> names;
    auto take = [&names](const nlohmann::json& list) {
        if (!list.is_array()) return false;
        for (const auto& name : list)
            if (name.is_string()) names.push_back(name.get<std::string>());
        return !names.empty();
    };
    if (!take(plist.value("CFBundleIconFiles", nlohmann::json()))) {
        const auto icons = plist.value("CFBundleIcons", nlohmann::json::object());
        const auto primary = icons.is_object() ? icons.value("CFBundlePrimaryIcon", nlohmann::json::object())
                                               : nlohmann::json::object();
        if (!primary.is_object() || !take(primary.value("CFBundleIconFiles", nlohmann::json()))) {
            const auto single = plist.value("CFBundleIconFile", nlohmann::json());
            names.push_back(single.is_string() ? single.get<std::string>() : "Icon.png");
        }
    }
    // The icon drawn 57 points high at this screen's scale, else the last.
    const double wanted = 57 * ui::Screen::mainScreen().scale();
    ui::ImagePtr icon;
    for (const std::string& name : names) {
        auto image = ui::Image::imageNamed(name);
        // Compared in pixels: at scale 2 the target is 57 * 2 = 114, met by a 57-point image at
        // scale 2 or a 114-point image at scale 1. Rounding keeps tiny floating-point differences
        // from losing a match.
        if (image && image->bitmap && std::lround(image->size.height * image->scale) == std::lround(wanted)) {
            icon = image;
            break;
        }
    }
    if (!icon) icon = ui::Image::imageNamed(names.back());
    if (!icon || !icon->bitmap) return nullptr;
    const bool prerendered = plist.value("UIPrerenderedIcon", false);
    return prerendered ? icon : addGlossToImage_(*icon);
}

// ---- the rows ------------------------------------------------------------------------------

std::string BWTolvekViewController::webContentForApp(const BWApp& app) const {
    // Three page shapes come out. The newest release shows its notes without version or date, as
    // the header has them; without notes it gets a centred placeholder and no installed badge. An
    // older release shows version, date and its notes, which may be empty.
    const bool newest = app == manager_.app();
    std::string badge;
    if (app.version == manager_.currentAppVersion()) {
        badge = std::string("<span style=\"float:") + (newest ? "left" : "right") + ";" + kTextShadow +
                "\"><b>" + escaped(BWTolvekLocalize(kTolvekInstalledKey)) + "</b></span>";
    }
    if (!newest) {
        return std::string("<p><b style=\"") + kTextShadow + "\">" + escaped(app.versionString()) + "</b>" +
               badge + "<br/><small>" + escaped(app.dateString()) + "</small></p><p>" +
               app.notesOrEmptyString() + "</p>";
    }
    if (app.notes && !app.notes->empty()) return "<p>&nbsp;" + badge + "</p>" + *app.notes;
    return std::string("<div style=\"min-height:200px;vertical-align:middle;text-align:center;") +
           kTextShadow + "\">" + escaped(BWTolvekLocalize(kTolvekNoReleaseNotesAvailableKey)) + "</div>";
}

void BWTolvekViewController::configureWebCellForApp(RVWebTableViewCell& cell, const BWApp& app) {
    cell.setWebViewContent(webContentForApp(app));
    cell.setBackgroundColor(pageGrey());
    cell.setCellBackgroundColor(pageGrey());
    cell.addWebView();
    cell.textLabel().setText("");
    observeCell(cell);
}

// When a page reports its size, the reload lets rowHeight pick it up, and the footer is then
// measured against the new rows. The observations sit in one pool and not with their cells, so
// after stopObservingCells a kept cell must be observed again.
void BWTolvekViewController::observeCell(RVWebTableViewCell& cell) {
    cellObservations_.push_back(
        cell.observeValueForKeyPath<ui::Size>("webViewSize", [this](const ui::KeyValueChange<ui::Size>&) {
            if (!onScreen()) return;
            tableView().reloadData();
            // The rows come back at once: a row's page out of the window
            // would stop being laid out.
            tableView().layoutIfNeeded();
            realignPreviousVersionButton();
        }));
}

void BWTolvekViewController::addCell(const BWApp& app) {
    // A row that shows the same notes as before keeps its cell and page:
    // each appearance redraws the table, and the notes need not load again.
    const std::string content = webContentForApp(app);
    for (auto it = previousCells_.begin(); it != previousCells_.end(); ++it) {
        if ((*it)->webViewContent() != content) continue;
        auto cell = std::move(*it);
        // Taken out of the list at once, so two releases with the same page text get a cell each.
        // erase invalidates the iterator, and the return below leaves the loop before it is used
        // again.
        previousCells_.erase(it);
        observeCell(*cell);
        cells_.push_back(std::move(cell));
        return;
    }
    const double width = isViewLoaded() ? tableView().bounds().size.width : 320;
    auto cell = std::make_shared<RVWebTableViewCell>(std::nullopt, ui::Rect{0, 0, width, 44});
    configureWebCellForApp(*cell, app);
    cells_.push_back(std::move(cell));
}

void BWTolvekViewController::stopObservingCells() {
    cellObservations_.clear();
}

// Order matters: observations end before the cells move, the old cells go to previousCells_ so
// that addCell can take matching ones back, and those left over are dropped after the loop.
void BWTolvekViewController::redrawTableView() {
    restoreStoreButtonStateAnimated_(false);
    updateAppStoreHeader_();
    stopObservingCells();
    previousCells_ = std::move(cells_);
    cells_.clear();
    // The releases newer than the running build, or the running build's
    // alone when it is the newest; all of them once asked for.
    const std::vector<BWApp> apps = manager_.apps();
    const std::string current = manager_.currentAppVersion();
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // Depends on the manager listing releases newest first. With 3.0, 2.0, 1.0 in the list and
        // 2.0 running, the loop adds 3.0 and stops; with 3.0 running it adds that one and stops.
        // If the running version is not listed, the whole list is added.
        if (!showAllVersions_ && apps[i].version == current) {
            if (i == 0) addCell(apps[i]);
            break;
        }
        addCell(apps[i]);
    }
    previousCells_.clear();
    tableView().reloadData();
    showHidePreviousVersionsButton();
}

void BWTolvekViewController::showPreviousVersionAction() {
    showAllVersions_ = true;
    const std::vector<BWApp> apps = manager_.apps();
    const std::string current = manager_.currentAppVersion();
    bool reached = false;
    for (const BWApp& app : apps) {
        if (!reached) {
            if (app.version != current) continue;
            reached = true;
            // When the newest release is the running one, its row is there already and would
            // appear twice.
            if (!(app == manager_.app())) addCell(app);
            continue;
        }
        addCell(app);
    }
    tableView().reloadData();
    showHidePreviousVersionsButton();
}

int BWTolvekViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(cells_.size());
}

ui::TableViewCellPtr BWTolvekViewController::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // Cells come from cells_ and not from the table's reuse queue, so a loaded page stays with its
    // release while the table scrolls.
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(cells_.size())) return cells_[indexPath.row];
    LOG_WARN("Warning: cells_ and indexPath do not match? forgot calling redrawTableView?");
    return std::make_shared<ui::TableViewCell>();
}

// Height 0 means the page has not been measured yet; 250 for the first row or 44 for another holds
// the place until webViewSize changes. Asking for a height also sets the table's background:
// previousVersionsGrey for a measured row while older versions are on offer, pageGrey when there
// is no height.
double BWTolvekViewController::rowHeight(int row) {
    ui::TableView& table = tableView();
    if (row >= 0 && row < static_cast<int>(cells_.size())) {
        const double height = cells_[row]->webViewSize().height;
        if (height != 0) {
            if (manager_.apps().size() >= 2 && !showAllVersions_)
                table.setBackgroundColor(previousVersionsGrey());
            return height;
        }
    }
    table.setBackgroundColor(pageGrey());
    return row == 0 ? 250 : 44;
}

std::optional<double> BWTolvekViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                      ui::IndexPath indexPath) {
    return rowHeight(indexPath.row);
}

// Runs after each change of the rows and builds a new footer while older versions are on offer.
// Otherwise footer_ becomes null, which makes realignPreviousVersionButton do nothing.
void BWTolvekViewController::showHidePreviousVersionsButton() {
    ui::TableView& table = tableView();
    if (manager_.apps().size() >= 2 && !showAllVersions_) {
        const double width = table.bounds().size.width;
        footer_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kFooterHeight});
        footer_->setAutoresizingMask(ui::FlexibleWidth);
        footer_->setBackgroundColor(pageGrey());
        previousButton_ = std::make_shared<ui::Button>(ui::Rect{0, 6, width, 44});
        previousButton_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        previousButton_->setBackgroundColor(previousVersionsGrey());
        previousButton_->titleLabel().setFont(ui::Font::boldSystemFontOfSize(14));
        previousButton_->setTitle(BWTolvekLocalize(kTolvekShowPreviousVersionsKey), ui::ControlStateNormal);
        previousButton_->setTitleColor(ui::Color::black(), ui::ControlStateNormal);
        previousButton_->setTitleColor(ui::Color::white(), ui::ControlStateHighlighted);
        previousButton_->setBackgroundImage(
            TolvekImageAdditions::imageNamed("buttonHighlight.png", kTolvekBundleName),
            ui::ControlStateHighlighted);
        previousButton_->layer().setShadowColor(ui::Color::black());
        previousButton_->layer().setShadowRadius(2);
        previousButton_->addTarget(this, "showPreviousVersionAction", ui::ControlEventTouchUpInside,
                                   [this](ui::Control&) { showPreviousVersionAction(); });
        footer_->addSubview(previousButton_);
        table.setTableFooterView(footer_);
        realignPreviousVersionButton();
    } else {
        table.setTableFooterView(nullptr);
        footer_.reset();
        previousButton_.reset();
        table.setBackgroundColor(pageGrey());
    }
}

// Stretches the footer over the space the rows leave. In a view 480 high with 300 of content, the
// 180 left is more than 100 and becomes the height; with 400 of content, 80 is too little and
// kFooterHeight is used. Rounding down after each row counts: 100.6 and 50.6 give 100, then 150,
// not 151.
void BWTolvekViewController::realignPreviousVersionButton() {
    if (!footer_) return;
    ui::TableView& table = tableView();
    // Whole points, as the rows are laid out.
    double content = 0;
    for (int row = 0; row < static_cast<int>(cells_.size()); ++row)
        content = std::floor(content + rowHeight(row));
    content = std::floor(content + (header_ ? header_->frame().size.height : 0));
    const double viewHeight = std::floor(view()->frame().size.height);
    const double height = viewHeight - content > 100 ? viewHeight - content : kFooterHeight;
    ui::Rect frame = footer_->frame();
    // Ends the chain: viewDidLayoutSubviews calls this method, and setting an unchanged footer on
    // each pass could ask for yet another layout.
    if (frame.size.height == height) return;
    frame.size.height = height;
    footer_->setFrame(frame);
    table.setTableFooterView(footer_);
}

// ---- settings and closing ------------------------------------------------------------------

void BWTolvekViewController::openSettings() {
    if (isPad()) {
        // Kept between openings, so a second tap on the gear finds the visible popover and closes
        // it. viewDidUnload drops it, and the next tap builds a new one.
        if (!popover_) {
            settings_ = std::make_shared<BWTolvekSettingsViewController>(manager_);
            popover_ = std::make_shared<ui::PopoverController>(settings_);
        }
        if (popover_->isPopoverVisible()) {
            popover_->dismissPopoverAnimated(true);
            return;
        }
        popover_->setPopoverContentSize(kSettingsPopoverSize);
        if (settingsItem_)
            popover_->presentPopoverFromBarButtonItem(*settingsItem_, ui::PopoverArrowDirectionUp, true);
        return;
    }
    // On a phone the settings come up as a sheet of their own whose Done
    // button closes them (a page curl here would leave no way back).
    settings_ = std::make_shared<BWTolvekSettingsViewController>(manager_);
    auto nav = std::make_shared<ui::NavigationController>(settings_);
    // The button belongs to the settings controller's own navigation item, so a strong reference
    // in its handler would keep the controller alive for good.
    std::weak_ptr<BWTolvekSettingsViewController> weak = settings_;
    settings_->navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto settings = weak.lock()) settings->dismissSettings();
        }));
    nav->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    presentViewController(nav, true);
}

void BWTolvekViewController::onAction() {
    // Closing may release the last other reference to the screen, and savedStatusBarStyle_ is
    // still read at the end.
    const auto keep = shared_from_this();
    ui::NavigationController* nav = navigationController();
    if (modal_) {
        ui::ViewController* shown = nav ? static_cast<ui::ViewController*>(nav) : this;
        ui::ViewController* presenter = shown->presentingViewController();
        if (!presenter) presenter = shown->parentViewController();
        // Without a presenter, or with modalAnimated_ off, the view is taken out of its superview
        // instead of being dismissed.
        if (!presenter || !modalAnimated_) {
            if (shown->isViewLoaded()) shown->view()->removeFromSuperview();
        } else {
            presenter->dismissViewControllerAnimated(true);
        }
    } else if (nav) {
        nav->popViewControllerAnimated(true);
    }
    ui::Application::sharedApplication().setStatusBarStyle(savedStatusBarStyle_);
}

}  // namespace pellam::updatechecker
