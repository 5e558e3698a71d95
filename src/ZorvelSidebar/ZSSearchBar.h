// The drawer's skinned search bar: a text field over a box, a magnifying
// glass, a highlight line and a Cancel button that slides in while the field
// is edited. The bar is the field's delegate and passes every question on to
// the facade's search delegate (yes where it has no answer). Built by
// loadFromLayoutResource() in place of the "ZSSearchBar" layout resource.
#pragma once

#include <memory>
#include <string>

#include "ZorvelSidebar/ZSButtonSkin.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

class ZorvelSidebar;

inline constexpr const char* kZSSearchBarNib = "ZSSearchBar";

// Skin keys of the bar's looks.
inline constexpr const char* kZSSearchBarBackgroundSkin = "Sidebar-Search-Bar";
inline constexpr const char* kZSSearchBoxSkin = "Sidebar-Search-Box";
inline constexpr const char* kZSSearchBoxFocusSkin = "Sidebar-Search-Box-Focus";
inline constexpr const char* kZSSearchIconLightSkin = "Sidebar-Search-Icon-Magnifying-Glass-Light";
inline constexpr const char* kZSSearchIconDarkSkin = "Sidebar-Search-Icon-Magnifying-Glass-Dark";
inline constexpr const char* kZSSearchHighlightSkin = "Sidebar-Search-Bar-Shiny-Line";

// The field's own class; it behaves as a plain text field.
class SidebarSearchTextField : public ui::TextField {
  public:
    using ui::TextField::TextField;
    std::string className() const override { return "SidebarSearchTextField"; }
};

// The frames that switch between the resting and the editing look.
struct ZSSearchBarFrames {
    ui::Rect field;
    ui::Rect box;
    ui::Rect cancel;
    friend bool operator==(const ZSSearchBarFrames&, const ZSSearchBarFrames&) = default;
};

// Editing: the field moves left to 44, the box narrows to 235 and the
// Cancel button sits 11 pt right of it. Resting: field at 55, box 258 wide,
// Cancel just past the bar's right edge (`barWidth`). Only these values
// change; every other coordinate keeps its current value.
ZSSearchBarFrames ZSSearchBarFramesForEditing(bool editing, const ZSSearchBarFrames& current,
                                              double barWidth);

class ZSSearchBar : public ui::View {
  public:
    static constexpr double kBarHeight = 44;

    // The bar as its layout resource gives it (320 x 44, resting look),
    // asking `sidebar`'s search delegate; `sidebar` outlives the bar.
    static std::shared_ptr<ZSSearchBar> loadFromLayoutResource(ZorvelSidebar& sidebar);
    ~ZSSearchBar() override;

    std::string className() const override { return kZSSearchBarNib; }

    SidebarSearchTextField& searchField() const { return *searchField_; }
    ZSButtonSkin& cancelButton() const { return *cancelButton_; }
    ZSImageSkin& backgroundImage() const { return *backgroundImage_; }
    ZSImageSkin& searchBoxCenter() const { return *searchBoxCenter_; }
    ZSImageSkin& magnifyingGlass() const { return *magnifyingGlass_; }
    ZSImageSkin& highlightBar() const { return *highlightBar_; }

    // Switches between the editing and the resting look; the resting look
    // also ends editing.
    void setTextFieldEditing(bool editing);

  private:
    class FieldDelegate;
    ZSSearchBar();
    void awakeFromNib();

    std::shared_ptr<SidebarSearchTextField> searchField_;
    std::shared_ptr<ZSButtonSkin> cancelButton_;
    std::shared_ptr<ZSImageSkin> backgroundImage_;
    std::shared_ptr<ZSImageSkin> searchBoxCenter_;
    std::shared_ptr<ZSImageSkin> magnifyingGlass_;
    std::shared_ptr<ZSImageSkin> highlightBar_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
};

}  // namespace pellam::sidebar
