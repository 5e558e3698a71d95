// An item of a navigation bar or a toolbar: a custom view, a system item
// (Cancel, Done, Edit, Add, flexible or fixed space), or a title or an image
// with a style. The bar that shows an item makes its view; a tap on that
// view sends the item's action. Items are not views, so one item can move
// between bars, as on the platform.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pellam::ui {

// The platform's values.
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
};

class BarButtonItem;
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
  public:
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem() = default;
    BarButtonItem(const BarButtonItem&) = delete;
    BarButtonItem& operator=(const BarButtonItem&) = delete;

    static BarButtonItemPtr withCustomView(ViewPtr view);
    static BarButtonItemPtr withSystemItem(BarButtonSystemItem item, Action action = {});
    static BarButtonItemPtr withTitle(std::string title, BarButtonItemStyle style, Action action = {});
    static BarButtonItemPtr withImage(ImagePtr image, BarButtonItemStyle style, Action action = {});
    // The one flexible space every bar may share.
    static const BarButtonItemPtr& flexibleSpace();
    // A fixed space; a negative width pulls its neighbours closer (or an
    // end item towards the bar's edge).
    static BarButtonItemPtr fixedSpace(double width);

    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
    bool isFixedSpace() const { return systemItem_ == BarButtonSystemItem::FixedSpace; }
    bool isSpace() const { return isFlexibleSpace() || isFixedSpace(); }

    // The title shown: the one set, or the system item's.
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> title);
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    // A fixed space's width, or the least width of a titled item (0: its
    // title's).
    double width() const { return width_; }
    void setWidth(double width);
    const ViewPtr& customView() const { return customView_; }
    void setCustomView(ViewPtr view);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // What a tap on the item's view does: the action, when enabled.
    void sendAction();

    // The view a bar shows the item with: the custom view, or a button made
    // once for the item (null for a space). The bar calls this.
    ViewPtr viewForBar();
    // The tint of the bar that shows the item, or nothing for a bar without
    // one. On a tinted bar a bordered item fills its frame with the tint a
    // shade darker, as the platform draws it, and titles itself in white or
    // near-black, whichever reads on that fill (the bar may have a light
    // image of its own); on a bar without a tint it is a light wash over
    // the bar, titled in white. The bar calls this.
    void setBarTint(std::optional<Color> tint);

    // What a dump shows of the item.
    nlohmann::json describe() const;

  private:
    void changed();
    std::optional<BarButtonSystemItem> systemItem_;
    std::optional<Color> barTint_;
    std::optional<std::string> title_;
    ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    double width_ = 0;
    ViewPtr customView_;
    ViewPtr button_;
    int tag_ = 0;
    bool enabled_ = true;
    Action action_;
};

}  // namespace pellam::ui
