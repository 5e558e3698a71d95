// A table's row: a view with a content view that holds what the row shows,
// the built-in labels and image of its style, an accessory at the right, a
// separator line at the foot, background views for the normal and the
// selected look, and while the table edits, a control at the left and the
// delete confirmation at the right.
//
// A cell made with a reuse identifier goes back to its table when its row
// scrolls away and comes out again through dequeueReusableCellWithIdentifier,
// after prepareForReuse. Subclasses lay out in layoutSubviews (call the base
// first) and may show selection their own way by overriding setSelected and
// setHighlighted.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class TableView;
class TableViewCell;
using TableViewCellPtr = std::shared_ptr<TableViewCell>;

// The platform's values, in its order.
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

class TableViewCell : public View {
  public:
    static constexpr double kDefaultHeight = 44;
    // The room the editing control takes at the left while editing.
    static constexpr double kEditingIndent = 38;
    // The room an accessory takes at the right: its width and this margin.
    static constexpr double kAccessoryMargin = 10;
    // The colours of the selection styles.
    static Color selectionColor(TableViewCellSelectionStyle style);

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::optional<std::string> reuseIdentifier = std::nullopt);
    ~TableViewCell() override;

    std::string className() const override;

    TableViewCellStyle style() const { return style_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    // Called as the table hands the cell out again; the default ends any
    // selection, highlight and delete confirmation left from the last row.
    // Subclasses clear what they showed (call the base).
    virtual void prepareForReuse();

    // ---- what the row shows -------------------------------------------------------
    View& contentView() const { return *contentView_; }
    const ViewPtr& contentViewPtr() const { return contentView_; }
    // Every style has a text label and an image view; the value and subtitle
    // styles also have a detail label (null in the default style).
    Label& textLabel() const { return *textLabel_; }
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    ImageView& imageView() const { return *imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // A view of the screen's own in place of the accessory type's mark.
    const ViewPtr& accessoryView() const { return accessoryView_; }
    void setAccessoryView(ViewPtr view);
    // The view at the right now: the accessory view, or the mark the
    // accessory type draws (null for none).
    View* shownAccessory() const;

    // ---- selection ------------------------------------------------------------------
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);

    // Behind the content; the selected one shows over it while the cell is
    // selected or highlighted (with a selection style). Without one of its
    // own, a selected cell shows the style's colour.
    const ViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(ViewPtr view);
    const ViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(ViewPtr view);

    // ---- editing ----------------------------------------------------------------------
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool showingDeleteConfirmation() const { return confirming_; }
    // The control at the left while editing (a red minus or a green plus) and
    // the confirmation button; null while they do not show.
    Control* editingControl() const { return editingControl_.get(); }
    Button* deleteConfirmationButton() const { return confirmButton_.get(); }

    // The line at the foot of the row, as the table configures it.
    View& separatorView() const { return *separator_; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    friend class TableView;
    // Where the row sits in a grouped section, for its rounded background.
    enum class GroupPosition { Plain, Single, Top, Middle, Bottom };

    TableView* table() const;
    void showSelectionLook();
    static void highlightContent(View& view, bool on);
    void rebuildAccessoryMark();
    void layoutBuiltInViews(const Rect& content);
    void setEditingStyleFromTable(TableViewCellEditingStyle style) { editingStyle_ = style; }
    void setShowingDeleteConfirmation(bool showing);
    void configureSeparator(TableViewCellSeparatorStyle style, const Color& color, double left, double right);
    void setGroupPosition(GroupPosition position);
    void rebuildDefaultBackgrounds();
    // The width the table's section index takes at the row's right end:
    // the content and the accessory stay clear of it, the backgrounds do not.
    void setSectionIndexInset(double inset);

    TableViewCellStyle style_;
    std::optional<std::string> reuseIdentifier_;
    ViewPtr contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    ViewPtr accessoryView_;
    ViewPtr accessoryMark_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false;
    bool highlighted_ = false;
    ViewPtr backgroundView_;
    ViewPtr selectedBackgroundView_;
    // Made by the cell when the screen gave none: the plain colour of the
    // selection, or the rounded shapes of a grouped row.
    ViewPtr defaultBackground_;
    ViewPtr defaultSelectedBackground_;
    GroupPosition groupPosition_ = GroupPosition::Plain;
    bool editing_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    // The kind of control showing at the left.
    TableViewCellEditingStyle controlStyle_ = TableViewCellEditingStyle::None;
    bool confirming_ = false;
    std::shared_ptr<Control> editingControl_;
    std::shared_ptr<Button> confirmButton_;
    ViewPtr separator_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    double separatorLeft_ = 0;
    double separatorRight_ = 0;
    double sectionIndexInset_ = 0;
    // Whether a touch that began on the cell still counts as a tap on it.
    bool touchDown_ = false;
};

}  // namespace pellam::ui
