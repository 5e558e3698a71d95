// What every drawer row that is not the identity or the search row shares at
// its right edge: one accessory of six kinds (nothing, a sub-navigate arrow,
// an external arrow, the host's action button, an OPEN pill for an installed
// app, a FREE pill for one only in the store), a one-point drop shadow along
// the bottom, and the padding of the row's badge. The tables fill the
// subclasses and set the kind; the cell turns the kind into images, frames
// and texts.
//
// A cell comes from its layout resource: loadFromLayoutResource() builds the
// cell with its views in a 320 x 44 pt row, then runs the load-time set-up
// (awakeFromNib) once.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZSBadgeView.h"
#include "ZorvelSidebar/ZSButtonSkin.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::sidebar {

class ZorvelSidebarLocalization;

// The accessory a row shows at its right edge.
using ZorvelSidebarCellAccessoryType = std::int32_t;
inline constexpr ZorvelSidebarCellAccessoryType ZorvelSidebarCellAccessoryNone = 0;
inline constexpr ZorvelSidebarCellAccessoryType ZorvelSidebarCellAccessorySubNavigate = 1;
inline constexpr ZorvelSidebarCellAccessoryType ZorvelSidebarCellAccessoryExternal = 2;
inline constexpr ZorvelSidebarCellAccessoryType ZorvelSidebarCellAccessoryActionButton = 3;
inline constexpr ZorvelSidebarCellAccessoryType ZorvelSidebarCellAccessoryOpen = 4;
inline constexpr ZorvelSidebarCellAccessoryType ZorvelSidebarCellAccessoryFree = 5;

// Image keys of the row's accessories and shadow.
inline constexpr const char* kSidebarAccessorySubNavigateKey = "Sidebar-Accessory-Sub-Navigate";
inline constexpr const char* kSidebarAccessoryExternalKey = "Sidebar-Accessory-External";
inline constexpr const char* kSidebarAccessoryOpenKey = "Sidebar-Accessory-Open";
inline constexpr const char* kSidebarAccessoryFreeKey = "Sidebar-Accessory-Free";
inline constexpr const char* kSidebarRowDropShadowKey = "Sidebar-Row-Drop-Shadow";
inline constexpr const char* kSidebarRowActionButtonKey = "Sidebar-Row-Action-Button";
inline constexpr const char* kSidebarRowActionButtonHighlightedKey = "Sidebar-Row-Action-Button-Highlighted";

// Image keys of the rows' backgrounds and of the selected-row marker.
inline constexpr const char* kSidebarRowKey = "Sidebar-Row";
inline constexpr const char* kSidebarRowHighlightedKey = "Sidebar-Row-Highlighted";
inline constexpr const char* kSidebarRowSelectedKey = "Sidebar-Row-Selected";
inline constexpr const char* kSidebarRowSelectedHighlightedKey = "Sidebar-Row-Selected-Highlighted";

// The pill words: string-table keys, looked up and upper-cased.
inline constexpr const char* kSidebarOpenIndicatorKey = "Open";
inline constexpr const char* kSidebarFreeIndicatorKey = "Free";

class ZorvelSidebarCell : public ui::TableViewCell {
  public:
    // Where an arrow sits in the 320 pt row.
    static constexpr ui::Rect kArrowFrame{242, 15, 19, 14};
    // The pill: its least width, the room around its word, its distance from
    // the row's right edge, its top and height; a word of this many
    // characters or more does not fit and the row shows the external arrow.
    static constexpr double kPillMinimumWidth = 55;
    static constexpr double kPillTextMargin = 20;
    static constexpr double kPillRightInset = 59;
    static constexpr double kPillTop = 10;
    static constexpr double kPillHeight = 27;
    static constexpr std::size_t kPillMaximumCharacters = 9;
    static constexpr double kPillFontSize = 13;
    // The action button's side.
    static constexpr double kActionButtonSide = 27;
    // Badge padding by badgeAlignStyle: left-aligned, and right-aligned for a
    // row with and without an accessory.
    static constexpr std::int32_t kBadgePaddingLeftAligned = 10;
    static constexpr std::int32_t kBadgePaddingRightWithAccessory = 95;
    static constexpr std::int32_t kBadgePaddingRightNoAccessory = 59;

    // The base cell's own row height: 0, each subclass answers its own.
    static double defaultCellHeight() { return 0.0; }

    // The views of the layout resource, in a 320 x 44 pt row, with the
    // accessories in front; no load-time set-up yet (the load-time views
    // exist but are not in the row). Use loadFromLayoutResource().
    explicit ZorvelSidebarCell(std::optional<std::string> reuseIdentifier = std::nullopt);
    ~ZorvelSidebarCell() override;

    // A loaded cell: the layout resource's views, then awakeFromNib.
    static std::shared_ptr<ZorvelSidebarCell> loadFromLayoutResource();

    std::string className() const override { return "ZorvelSidebarCell"; }

    // The load-time set-up: the shadow, the pill's label and the action
    // button are made (once per cell), then kind 0 is applied. Subclasses add
    // their skins after calling this.
    virtual void awakeFromNib();

    // Applies a kind: resets what an earlier kind showed, then shows this
    // one, and sets the badge padding. The stored kind can differ from the
    // one asked for: a pill whose word does not fit becomes the external
    // arrow (kind 2).
    virtual void setSidebarCellAccessoryType(ZorvelSidebarCellAccessoryType type);
    ZorvelSidebarCellAccessoryType sidebarCellAccessoryType() const { return sidebarCellAccessoryType_; }

    // ---- views ----------------------------------------------------------------------
    // The arrow or the pill's background; for kind 3 the drawer puts the
    // host's accessory icon in it.
    ZSImageSkin& accessoryImage() const { return *accessoryImage_; }
    // Holds the action button; shows only for kind 3.
    ui::View& rightAccessoryView() const { return *rightAccessoryView_; }
    // The drop shadow along the bottom edge; the drawer shows it on the last
    // row of a section. In the row from awakeFromNib on.
    ZSImageSkin& shadowImage() const { return *shadowImage_; }
    // Left for the tables: the cell never touches them.
    ui::Label& badgeCount() const { return *badgeCount_; }
    ui::ImageView& badgeImage() const { return *badgeImage_; }
    // The row's badge; the cell sets only its padding.
    ZSBadgeView& badgeView() const { return *badgeView_; }
    // The host's action button (kind 3), 27 x 27 pt in the middle of the
    // right accessory view, from awakeFromNib on.
    ZSButtonSkin& actionButton() const { return *actionButton_; }
    // The pill's word, in the row from awakeFromNib on.
    ui::Label& accessoryViewInfo() const { return *accessoryViewInfo_; }

    // ---- the action button's target -----------------------------------------------
    // The button is connected once, when the cell loads, to this slot, so a
    // reused cell never gathers a second connection: the table sets the
    // handler (again on every fill if it likes) and the row's key, and the
    // handler reads the key from the cell when the button is tapped. The key
    // names what the row stands for in a way that survives rows moving under
    // it (not an index path taken when the cell was filled); it is cleared
    // when the cell is reused.
    using ActionHandler = std::function<void(ZorvelSidebarCell& cell)>;
    void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }
    const ActionHandler& actionHandler() const { return actionHandler_; }
    const std::optional<std::string>& rowKey() const { return rowKey_; }
    void setRowKey(std::optional<std::string> key) { rowKey_ = std::move(key); }

    void prepareForReuse() override;

  protected:
    // What the drawer's rows are built from: a 320 x 44 row with an icon at
    // the left and a title after it.
    static constexpr ui::Rect kRowFrame{0, 0, 320, 44};
    static constexpr ui::Rect kRowIconFrame{15, 7, 30, 30};
    static constexpr ui::Rect kRowTitleFrame{55, 11, 180, 22};
    // A skin filling the row, and a row title in white on clear.
    static std::shared_ptr<ZSImageSkin> makeRowSkin();
    static std::shared_ptr<ui::Label> makeRowLabel(const ui::Rect& frame);
    // Puts the row's own views, in order, behind the accessories the base
    // cell already put in the row.
    void insertBehindAccessories(std::initializer_list<ui::ViewPtr> views);

  private:
    // Lays the pill out for its word (kind 4 "Open", 5 "Free").
    void setupPill(bool open);
    void setupOpenButton() { setupPill(true); }
    void setupFreeButton() { setupPill(false); }
    void actionButtonTapped();

    ZorvelSidebarCellAccessoryType sidebarCellAccessoryType_ = ZorvelSidebarCellAccessoryNone;
    std::shared_ptr<ZSImageSkin> accessoryImage_;
    ui::ViewPtr rightAccessoryView_;
    std::shared_ptr<ZSImageSkin> shadowImage_;
    std::shared_ptr<ui::Label> badgeCount_;
    std::shared_ptr<ui::ImageView> badgeImage_;
    std::shared_ptr<ZSBadgeView> badgeView_;
    std::shared_ptr<ZSButtonSkin> actionButton_;
    std::shared_ptr<ui::Label> accessoryViewInfo_;
    ActionHandler actionHandler_;
    std::optional<std::string> rowKey_;
    bool awoken_ = false;
};

// The skin of the selected-row marker for the facade's rowSelectedEffect:
// 0 "Sidebar-Row-Selected", 1 "Sidebar-Row-Highlighted",
// 2 "Sidebar-Row-Selected-Highlighted", any other none.
std::optional<std::string> ZSSelectedRowSkinName(int rowSelectedEffect);

// The upper-cased word of a pill in the language in force ("Open" -> "OPEN").
std::string ZSPillWord(const std::string& key);
// The texts the pill words come from: the component's shared table unless
// others are set here (null: the shared one again). Main thread only.
void ZSSetPillLocalization(ZorvelSidebarLocalization* localization);

}  // namespace pellam::sidebar
