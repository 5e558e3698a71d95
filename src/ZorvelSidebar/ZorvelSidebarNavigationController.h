// The host's handle on the drawer: what the identity row shows, the
// footer's logo, related apps, the sheets' extra items, reloads and the end
// of a pull to refresh. It keeps the values; every change is handed to the
// drawer table through the facade's drawer hooks, so the handle works (and
// keeps its values) before the drawer is attached. Main thread only.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar {

class ZorvelSidebar;
class ZSDrawerHooks;

// The bundle image the footer shows while the host set no logo.
inline constexpr const char* kZorvelSidebarDefaultLogo = "Zorvel-Logo.png";

class ZorvelSidebarNavigationController {
  public:
    explicit ZorvelSidebarNavigationController(ZorvelSidebar& sidebar) : sidebar_(sidebar) {}
    ZorvelSidebarNavigationController(const ZorvelSidebarNavigationController&) = delete;
    ZorvelSidebarNavigationController& operator=(const ZorvelSidebarNavigationController&) = delete;

    // ---- the identity row ------------------------------------------------------------
    const std::optional<std::string>& userName() const { return userName_; }
    // None: the identity row's own font.
    const std::optional<ui::Font>& userNameFont() const { return userNameFont_; }
    const ui::ImagePtr& userImage() const { return userImage_; }
    const std::optional<std::string>& identityBarSubtitle() const { return identityBarSubtitle_; }
    const std::optional<ui::Font>& identityBarSubtitleFont() const { return identityBarSubtitleFont_; }
    bool isSignedIn() const { return signedIn_; }

    // Each refreshes the identity row once.
    void setUserName(std::optional<std::string> name, std::optional<ui::Font> font,
                     ui::ImagePtr profileImage);
    void setUserName(std::optional<std::string> name, ui::ImagePtr profileImage);
    // Nothing happens for the image already set.
    void setUserImage(ui::ImagePtr image);
    void setIdentityBarSubtitle(std::optional<std::string> subtitle,
                                std::optional<ui::Font> font = std::nullopt);
    void setSignedIn(bool signedIn);

    // ---- the search field ------------------------------------------------------------------
    const std::optional<std::string>& searchBoxPlaceholder() const { return searchBoxPlaceholder_; }
    void setSearchBoxPlaceholder(std::optional<std::string> text) { searchBoxPlaceholder_ = std::move(text); }
    // The drawer's search, not a value of the handle.
    bool isSearchActive() const;
    void setSearchActive(bool active);

    // ---- the footer's logo -------------------------------------------------------------------
    // The bundle logo while none is set (also after setting none).
    ui::ImagePtr appLogo() const;
    // Rebuilds the footer unless it is the logo already set.
    void setAppLogo(ui::ImagePtr logo);

    // ---- what the host asks of the drawer ------------------------------------------------------
    // The section list position of the first entry of a section type;
    // kZSNotFound when there is none.
    unsigned sectionIndexForSidebarSection(int sectionType) const;
    // Marks the selected row for the controller, then pushes it on the
    // drawer's navigation controller, always animated.
    void pushViewControllerOnSidebar(const ui::ViewControllerPtr& controller, bool animated);
    // A screen of the host's own rows from its product delegate and data
    // source, titled, pushed on the drawer's navigation stack, animated.
    void pushViewControllerWithDelegate(std::shared_ptr<ZorvelSidebarProductNavigationDelegate> delegate,
                                        std::shared_ptr<ZorvelSidebarProductNavigationDataSource> dataSource,
                                        std::optional<std::string> navBarTitle);
    // Null before the drawer is attached.
    std::shared_ptr<ui::TableView> sidebarNavTableView() const;
    // Reloads the host's own sections, without animation.
    void reloadProductNavigationData();
    // One record per entry (entries that are not objects are skipped).
    void setRelatedApps(const nlohmann::json& apps);
    void stopPullToRefresh();
    // Appends to the drawer's identity or terms sheet items, in call order.
    void addIdentityActionSheetButton(std::string title, std::function<void()> action);
    void addTermsActionSheetButton(std::string title, std::function<void()> action);
    // The drawer's default header for a table section, for hosts that wrap
    // it; null before the drawer is attached.
    ui::ViewPtr defaultViewForHeaderWithSidebarSectionIndex(unsigned tableSection) const;

  private:
    ZSDrawerHooks* drawer() const;

    ZorvelSidebar& sidebar_;
    std::optional<std::string> userName_;
    std::optional<ui::Font> userNameFont_;
    ui::ImagePtr userImage_;
    std::optional<std::string> identityBarSubtitle_;
    std::optional<ui::Font> identityBarSubtitleFont_;
    bool signedIn_ = false;
    std::optional<std::string> searchBoxPlaceholder_;
    ui::ImagePtr appLogo_;
};

}  // namespace pellam::sidebar
