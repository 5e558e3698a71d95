/*
 * Stores the identity row's values and the footer logo for the host, and passes requests on to the
 * drawer through a hooks pointer that may be null. Setters write their fields before asking for a
 * refresh, so a drawer reading them back sees the new values, and without a drawer the values
 * simply wait. Requests that store nothing here, such as pushes, reloads, related apps, sheet
 * items and the search state, have no effect without hooks and are not replayed later. Queries
 * answer false, null or kZSNotFound in that case.
 */
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"

#include "ZorvelSidebar/ZSSectionData.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarViewController.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

// The pointer is borrowed from the facade, so each method looks it up again instead of keeping it.
// The thread check sits here and covers the methods that come through this call.
ZSDrawerHooks* ZorvelSidebarNavigationController::drawer() const {
    PELLAM_UI_CHECK_MAIN("the drawer handle");
    return sidebar_.drawerHooks().get();
}

void ZorvelSidebarNavigationController::setUserName(std::optional<std::string> name,
                                                    std::optional<ui::Font> font, ui::ImagePtr profileImage) {
    // All three values are replaced together, so passing none for one of them clears what was set
    // before.
    userName_ = std::move(name);
    // The image alone would refresh the row; one refresh for the three.
    userImage_ = std::move(profileImage);
    userNameFont_ = std::move(font);
    if (ZSDrawerHooks* d = drawer()) d->updateIdentityRow();
}

void ZorvelSidebarNavigationController::setUserName(std::optional<std::string> name,
                                                    ui::ImagePtr profileImage) {
    // Passing no font also drops a font set by an earlier three-argument call; the row goes back
    // to its own.
    setUserName(std::move(name), std::nullopt, std::move(profileImage));
}

void ZorvelSidebarNavigationController::setUserImage(ui::ImagePtr image) {
    // Skips the refresh for an unchanged image. setUserName has no such test and asks for a
    // refresh each time.
    if (image == userImage_) return;
    userImage_ = std::move(image);
    if (ZSDrawerHooks* d = drawer()) d->updateIdentityRow();
}

void ZorvelSidebarNavigationController::setIdentityBarSubtitle(std::optional<std::string> subtitle,
                                                               std::optional<ui::Font> font) {
    identityBarSubtitle_ = std::move(subtitle);
    // The font defaults to none, so setting a subtitle without one clears the earlier font.
    identityBarSubtitleFont_ = std::move(font);
    if (ZSDrawerHooks* d = drawer()) d->updateIdentityRow();
}

void ZorvelSidebarNavigationController::setSignedIn(bool signedIn) {
    signedIn_ = signedIn;
    if (ZSDrawerHooks* d = drawer()) d->updateIdentityRow();
}

bool ZorvelSidebarNavigationController::isSearchActive() const {
    ZSDrawerHooks* d = drawer();
    return d && d->isSearchActive();
}

void ZorvelSidebarNavigationController::setSearchActive(bool active) {
    // The state lives in the drawer: a request made before it is attached is not remembered and
    // has to be made again.
    if (ZSDrawerHooks* d = drawer()) d->setSearchActive(active);
}

ui::ImagePtr ZorvelSidebarNavigationController::appLogo() const {
    // The default is looked up on each call and not stored in appLogo_. setAppLogo therefore
    // compares with what the host set: passing null while none is set changes nothing, while
    // passing the bundle logo explicitly counts as a change.
    return appLogo_ ? appLogo_ : ui::Image::imageNamed(kZorvelSidebarDefaultLogo);
}

void ZorvelSidebarNavigationController::setAppLogo(ui::ImagePtr logo) {
    if (logo == appLogo_) return;
    appLogo_ = std::move(logo);
    if (ZSDrawerHooks* d = drawer()) d->updateMainFooterView();
}

unsigned ZorvelSidebarNavigationController::sectionIndexForSidebarSection(int sectionType) const {
    ZSDrawerHooks* d = drawer();
    return d ? d->sectionWithSectionType(sectionType) : kZSNotFound;
}

void ZorvelSidebarNavigationController::pushViewControllerOnSidebar(const ui::ViewControllerPtr& controller,
                                                                    bool /*animated*/) {
    ZSDrawerHooks* d = drawer();
    if (!d || !controller) return;
    // The row is marked before the push, and this happens even if there is no navigation
    // controller to push on.
    d->populateSelectedCellIndexPath(controller);
    if (auto navigation = d->drawerNavigationController()) navigation->pushViewController(controller, true);
}

void ZorvelSidebarNavigationController::pushViewControllerWithDelegate(
    std::shared_ptr<ZorvelSidebarProductNavigationDelegate> delegate,
    std::shared_ptr<ZorvelSidebarProductNavigationDataSource> dataSource,
    std::optional<std::string> navBarTitle) {
    ZSDrawerHooks* d = drawer();
    if (!d) return;
    auto navigation = d->drawerNavigationController();
    // The screen is built once there is a stack to take it, and it gets its title before the push.
    if (!navigation) return;
    auto screen = std::make_shared<ZorvelSidebarViewController>(std::move(delegate), std::move(dataSource));
    screen->setTitle(std::move(navBarTitle));
    navigation->pushViewController(screen, true);
}

std::shared_ptr<ui::TableView> ZorvelSidebarNavigationController::sidebarNavTableView() const {
    ZSDrawerHooks* d = drawer();
    return d ? d->sidebarTableView() : nullptr;
}

void ZorvelSidebarNavigationController::reloadProductNavigationData() {
    if (ZSDrawerHooks* d = drawer())
        d->reloadDataForSidebarSections(ZorvelSidebarSectionTypeProduct, ui::TableViewRowAnimation::None);
}

void ZorvelSidebarNavigationController::setRelatedApps(const nlohmann::json& apps) {
    // A value that is not an array gives an empty list, which is still handed to the drawer rather
    // than ignored. An array of an object, a string and another object gives two records, in that
    // order.
    std::vector<std::shared_ptr<ZorvelPortfolioData>> records;
    if (apps.is_array()) {
        // A record takes its icon from the bundle image its "icon" names.
        for (const nlohmann::json& entry : apps) {
            if (entry.is_object()) records.push_back(std::make_shared<ZorvelPortfolioData>(entry));
        }
    }
    if (ZSDrawerHooks* d = drawer()) d->setRelatedPortfolio(std::move(records));
}

void ZorvelSidebarNavigationController::stopPullToRefresh() {
    if (ZSDrawerHooks* d = drawer()) d->refreshDidFinish();
}

void ZorvelSidebarNavigationController::addIdentityActionSheetButton(std::string title,
                                                                     std::function<void()> action) {
    // The title and action move into the drawer's item and no copy stays here, so items added
    // before the drawer is attached are lost. The terms items below work the same way.
    if (ZSDrawerHooks* d = drawer()) d->addIdentityActionSheetButton({std::move(title), std::move(action)});
}

void ZorvelSidebarNavigationController::addTermsActionSheetButton(std::string title,
                                                                  std::function<void()> action) {
    if (ZSDrawerHooks* d = drawer()) d->addTermsActionSheetButton({std::move(title), std::move(action)});
}

ui::ViewPtr ZorvelSidebarNavigationController::defaultViewForHeaderWithSidebarSectionIndex(
    unsigned tableSection) const {
    ZSDrawerHooks* d = drawer();
    return d ? d->defaultViewForHeaderWithSidebarSectionIndex(tableSection) : nullptr;
}

}  // namespace pellam::sidebar
