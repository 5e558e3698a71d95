/*
 * Builds and lays out one table row: a content view with an image and labels, and around it an
 * accessory, an editing control, a Delete button, a separator and backgrounds. Setters store
 * state, add or drop subviews at once and mark the layout stale; layoutSubviews then places the
 * parts from that state. What a selected or highlighted row looks like is decided in one place,
 * showSelectionLook, which works from the stored flags and can be called again at any time.
 * Touches on the row and its controls are passed to the table, found through the superview, which
 * decides what they mean.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <numbers>

#include "platform/ui/TableView.h"

namespace pellam::ui {

namespace {

constexpr double kCellMargin = 10;
// Has to stay below kGroupOverhang: a corner of radius 8 pushed 12 past the row's edge lies wholly
// outside the clip, so a middle row shows straight sides.
constexpr double kGroupedCornerRadius = 8;
// How far a grouped row's rounded background reaches past an edge that
// continues into the next row, so that only the section's ends look round.
constexpr double kGroupOverhang = 12;
const Color kAccessoryGray = Color::rgba8(128, 128, 128);
const Color kCheckmarkBlue = Color::rgba8(50, 79, 133);
const Color kDetailBlue = Color::rgba8(56, 84, 135);
const Color kGroupBorder = Color::rgba8(171, 171, 171);

// A stroke of a mark: a thin rounded bar from `a` to `b` in the mark's
// bounds, drawn as a view turned to the stroke's angle, so the marks are
// shapes of our own and scale like any view.
ViewPtr stroke(Point a, Point b, double width, const Color& color) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // The extra width puts the centres of the two round ends exactly on a and b. From (2, 7.5) to
    // (5.5, 11.5) at width 2.5 the distance is about 5.32 and the bar about 7.82 long.
    const double length = std::hypot(dx, dy) + width;
    auto bar = std::make_shared<View>(Rect{0, 0, length, width});
    bar->setBackgroundColor(color);
    bar->layer().setCornerRadius(width / 2);
    bar->setCenter({(a.x + b.x) / 2, (a.y + b.y) / 2});
    bar->setTransform(AffineTransform::makeRotation(std::atan2(dy, dx)));
    bar->setUserInteractionEnabled(false);
    return bar;
}

ViewPtr chevron(const Rect& frame, const Color& color, double width) {
    auto mark = std::make_shared<View>(frame);
    const double w = frame.size.width;
    const double h = frame.size.height;
    // Keeps the round stroke ends half a point inside the frame. A 9 by 13 mark of width 3 has an
    // inset of 2, so its strokes run from (2, 2) and (2, 11) and meet at (7, 6.5).
    const double inset = width / 2 + 0.5;
    mark->addSubview(stroke({inset, inset}, {w - inset, h / 2}, width, color));
    mark->addSubview(stroke({inset, h - inset}, {w - inset, h / 2}, width, color));
    mark->setUserInteractionEnabled(false);
    return mark;
}

ViewPtr checkmark() {
    auto mark = std::make_shared<View>(Rect{0, 0, 14, 14});
    mark->addSubview(stroke({2, 7.5}, {5.5, 11.5}, 2.5, kCheckmarkBlue));
    mark->addSubview(stroke({5.5, 11.5}, {12.5, 2}, 2.5, kCheckmarkBlue));
    mark->setUserInteractionEnabled(false);
    return mark;
}

// The round blue button with a white chevron; a control, so that a tap on it
// is the accessory's and not the row's.
class DetailDisclosureButton : public Control {
  public:
    DetailDisclosureButton() : Control(Rect{0, 0, 29, 29}) {
        auto circle = std::make_shared<View>(Rect{2.5, 2.5, 24, 24});
        circle->setBackgroundColor(Color::rgba8(36, 112, 216));
        circle->layer().setCornerRadius(12);
        circle->layer().setBorderWidth(2);
        circle->layer().setBorderColor(Color::white());
        // The drawn parts take no touches, so a touch on the circle lands on the control itself
        // and its target fires.
        circle->setUserInteractionEnabled(false);
        addSubview(circle);
        addSubview(chevron({12, 9.5, 6.5, 10}, Color::white(), 2.5));
    }
    std::string className() const override { return "DetailDisclosureButton"; }
};

// The red minus (delete) or green plus (insert) at the left of an editing row.
class EditingControl : public Control {
  public:
    explicit EditingControl(TableViewCellEditingStyle style) : Control(Rect{0, 0, 29, 29}) {
        const bool insert = style == TableViewCellEditingStyle::Insert;
        auto circle = std::make_shared<View>(Rect{3.5, 3.5, 22, 22});
        circle->setBackgroundColor(insert ? Color::rgba8(52, 170, 62) : Color::rgba8(218, 38, 38));
        circle->layer().setCornerRadius(11);
        circle->layer().setBorderWidth(2);
        circle->layer().setBorderColor(Color::white());
        circle->setUserInteractionEnabled(false);
        addSubview(circle);
        // Centred on (14.5, 14.5), the middle of the 29 point control (8.5 + 6 across, 13.25 +
        // 1.25 down), so the bar stays centred when showConfirming turns it. The plus's upright
        // has the same centre with its sides swapped.
        bar_ = std::make_shared<View>(Rect{8.5, 13.25, 12, 2.5});
        bar_->setBackgroundColor(Color::white());
        bar_->setUserInteractionEnabled(false);
        addSubview(bar_);
        if (insert) {
            auto upright = std::make_shared<View>(Rect{13.25, 8.5, 2.5, 12});
            upright->setBackgroundColor(Color::white());
            upright->setUserInteractionEnabled(false);
            addSubview(upright);
        }
    }
    std::string className() const override { return "EditingControl"; }
    // The minus turns upright while the row asks for confirmation.
    void showConfirming(bool confirming, bool animated) {
        // Sets one of two absolute transforms instead of adding a quarter turn, so repeated calls
        // with the same value leave the bar where it is.
        auto turn = [this, confirming] {
            bar_->setTransform(confirming ? AffineTransform::makeRotation(std::numbers::pi / 2)
                                          : AffineTransform::identity());
        };
        if (animated) {
            View::animateWithDuration(0.2, turn);
        } else {
            turn();
        }
    }

  private:
    ViewPtr bar_;
};

std::shared_ptr<Label> makeLabel(Font font, Color color) {
    auto label = std::make_shared<Label>();
    label->setFont(std::move(font));
    label->setTextColor(color);
    // White text for a lit row, switched on by highlightContent; the clear background lets the
    // selection colour show behind the letters.
    label->setHighlightedTextColor(Color::white());
    label->setBackgroundColor(Color::clear());
    return label;
}

bool hasText(const Label* label) {
    return label && !label->text().empty();
}

}  // namespace

Color TableViewCell::selectionColor(TableViewCellSelectionStyle style) {
    switch (style) {
        case TableViewCellSelectionStyle::None:
            return Color::clear();
        case TableViewCellSelectionStyle::Blue:
            return Color::rgba8(22, 110, 230);
        case TableViewCellSelectionStyle::Gray:
            return Color::rgba8(204, 204, 204);
    }
    // Reached only by a value outside the enumerators; it then looks like None.
    return Color::clear();
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::optional<std::string> reuseIdentifier)
    : View(Rect{0, 0, 320, kDefaultHeight}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setBackgroundColor(Color::clear());
    addSubview(contentView_);

    // Each style makes a text label, but Default makes no detail label, so detailTextLabel_ is
    // null there and has to be checked outside code that is bound to another style.
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(20), Color::black());
            break;
        case TableViewCellStyle::Value1:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(17), Color::black());
            detailTextLabel_ = makeLabel(Font::systemFontOfSize(17), kDetailBlue);
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(12), kDetailBlue);
            textLabel_->setTextAlignment(TextAlignment::Right);
            detailTextLabel_ = makeLabel(Font::boldSystemFontOfSize(15), Color::black());
            break;
        case TableViewCellStyle::Subtitle:
            textLabel_ = makeLabel(Font::boldSystemFontOfSize(18), Color::black());
            // Grey, but still 4.5:1 on a white row.
            detailTextLabel_ = makeLabel(Font::systemFontOfSize(14), Color::gray(0.45));
            break;
    }
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_) contentView_->addSubview(detailTextLabel_);

    // A child of the cell and not of the content view, so the line keeps its own insets when the
    // content is narrowed by an accessory or shifted by editing.
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(TableView::defaultSeparatorColor());
    separator_->setUserInteractionEnabled(false);
    addSubview(separator_);
    setNeedsLayout();
}

TableViewCell::~TableViewCell() = default;

std::string TableViewCell::className() const {
    return "TableViewCell";
}

TableView* TableViewCell::table() const {
    // Null while the cell is in no view or its direct parent is not a table, which is why each
    // caller checks before passing on a touch or tap.
    return dynamic_cast<TableView*>(superview());
}

void TableViewCell::prepareForReuse() {
    // Clears only what a finished row could leave behind: lit state, the Delete button, a pending
    // touch and a changed alpha. Texts, image, accessory and selection style keep the former row's
    // values, so a data source has to set each of them for the new row, including the ones it
    // wants empty. The calls are unanimated so that no fade carries over into the next row.
    setHighlighted(false, false);
    setSelected(false, false);
    setShowingDeleteConfirmation(false);
    touchDown_ = false;
    setAlpha(1);
}

// ---- accessories -----------------------------------------------------------------

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (accessoryType_ == type) return;
    accessoryType_ = type;
    rebuildAccessoryMark();
}

void TableViewCell::setAccessoryView(ViewPtr view) {
    if (accessoryView_ == view) return;
    // The old view leaves before the member is replaced, as the member is what the cell finds it
    // by. The accessory type is kept meanwhile, so setting a null view brings the drawn mark back
    // through rebuildAccessoryMark.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    rebuildAccessoryMark();
}

View* TableViewCell::shownAccessory() const {
    if (accessoryView_) return accessoryView_.get();
    return accessoryMark_.get();
}

void TableViewCell::rebuildAccessoryMark() {
    // The mark is rebuilt from scratch from accessoryType_, and is left out altogether while the
    // screen's own accessory view is set, so at most one of the two is in the cell.
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    accessoryMark_.reset();
    if (!accessoryView_) {
        switch (accessoryType_) {
            case TableViewCellAccessoryType::None:
                break;
            case TableViewCellAccessoryType::DisclosureIndicator:
                accessoryMark_ = chevron({0, 0, 9, 13}, kAccessoryGray, 3);
                break;
            case TableViewCellAccessoryType::Checkmark:
                accessoryMark_ = checkmark();
                break;
            case TableViewCellAccessoryType::DetailDisclosureButton: {
                auto button = std::make_shared<DetailDisclosureButton>();
                // The row's own tap must not fire as well: the control takes
                // the touch, and the table hears of the accessory.
                button->addTarget(this, "accessoryTapped", ControlEventTouchUpInside, [this](Control&) {
                    if (auto* t = table()) t->accessoryTappedInCell(*this);
                });
                accessoryMark_ = button;
                break;
            }
        }
        if (accessoryMark_) addSubview(accessoryMark_);
    }
    // A new mark starts in its resting colour; this paints it white if the row is lit at the
    // moment.
    showSelectionLook();
    setNeedsLayout();
}

// ---- selection -------------------------------------------------------------------

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    if (selectionStyle_ == style) return;
    selectionStyle_ = style;
    defaultSelectedBackground_.reset();
    showSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool animated) {
    // The flag is stored before any animation, so selected_ is right at once and the end of the
    // fade can decide from it.
    selected_ = selected;
    if (!animated) {
        showSelectionLook();
        return;
    }
    // The look fades out over the platform's deselection time; a fade in is
    // at once, as a tap shows it.
    if (!selected && !highlighted_) {
        View* look =
            selectedBackgroundView_ ? selectedBackgroundView_.get() : defaultSelectedBackground_.get();
        // A fade needs a look that is in the cell and visible. With selection style None, or a row
        // that was not lit, there is none and the plain path below does the work.
        if (look && look->superview() && !look->isHidden()) {
            View::animateWithDuration(
                0.3, [look] { look->setAlpha(0); },
                [self = std::weak_ptr<View>(shared_from_this())](bool) {
                    // Reads the flags again instead of removing the look outright: a row selected
                    // or highlighted again during the fade keeps its look, at full alpha. The weak
                    // pointer lets the cell go during the animation, in which case nothing is
                    // done.
                    if (auto cell = std::static_pointer_cast<TableViewCell>(self.lock()))
                        cell->showSelectionLook();
                });
            // The text goes back to its normal colour as the fade starts, or it would be white on
            // a background turning white.
            highlightContent(*contentView_, false);
            return;
        }
    }
    showSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    showSelectionLook();
}

void TableViewCell::setBackgroundView(ViewPtr view) {
    if (backgroundView_ == view) return;
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    rebuildDefaultBackgrounds();
}

void TableViewCell::setSelectedBackgroundView(ViewPtr view) {
    if (selectedBackgroundView_ == view) return;
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    showSelectionLook();
}

void TableViewCell::setGroupPosition(GroupPosition position) {
    if (groupPosition_ == position) return;
    groupPosition_ = position;
    rebuildDefaultBackgrounds();
}

// A grouped row's shape: a rounded rectangle clipped to the row, reaching past
// the edges that continue into a neighbour so only the section's first and
// last rows show round corners.
static ViewPtr groupedShape(const Rect& bounds, bool top, bool bottom, const Color& fill, bool border) {
    // Two views are needed: the outer one cuts at the row's edges, the inner one carries the
    // corners and border. For a middle row 44 high the inner one starts at -12 and is 68 high, so
    // its round ends and its top and bottom borders are cut off; for a top row it starts at 0 and
    // is 56 high, leaving the upper corners in view.
    auto clip = std::make_shared<View>(bounds);
    clip->setClipsToBounds(true);
    // Both views stretch with their parent, so the overhang set up here stays the same when the
    // row changes height.
    clip->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    clip->setUserInteractionEnabled(false);
    const double above = top ? 0 : kGroupOverhang;
    const double below = bottom ? 0 : kGroupOverhang;
    auto shape =
        std::make_shared<View>(Rect{0, -above, bounds.size.width, bounds.size.height + above + below});
    shape->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    shape->setBackgroundColor(fill);
    shape->layer().setCornerRadius(kGroupedCornerRadius);
    if (border) {
        shape->layer().setBorderWidth(1);
        shape->layer().setBorderColor(kGroupBorder);
    }
    clip->addSubview(shape);
    return clip;
}

void TableViewCell::rebuildDefaultBackgrounds() {
    // Both default backgrounds are thrown away because their corners depend on the group position.
    // The resting one is made again here when needed; the selected one is made by
    // showSelectionLook when the row is next lit, or at the end of this method if it is lit now.
    if (defaultBackground_) defaultBackground_->removeFromSuperview();
    defaultBackground_.reset();
    if (defaultSelectedBackground_) defaultSelectedBackground_->removeFromSuperview();
    defaultSelectedBackground_.reset();
    if (groupPosition_ != GroupPosition::Plain && !backgroundView_) {
        const bool top = groupPosition_ == GroupPosition::Top || groupPosition_ == GroupPosition::Single;
        const bool bottom =
            groupPosition_ == GroupPosition::Bottom || groupPosition_ == GroupPosition::Single;
        defaultBackground_ = groupedShape(bounds(), top, bottom, Color::white(), true);
    }
    if (backgroundView_ || defaultBackground_) {
        // The screen's own background wins over the grouped shape. Index 0 puts it behind
        // everything else in the cell, so a selection look inserted just below the content view
        // still covers it.
        View* back = backgroundView_ ? backgroundView_.get() : defaultBackground_.get();
        back->setFrame(bounds());
        insertSubviewAtIndex(backgroundView_ ? backgroundView_ : defaultBackground_, 0);
    }
    // A grouped row draws its own rounded face; the cell's square colour
    // would show past the corners.
    if (groupPosition_ != GroupPosition::Plain) setBackgroundColor(Color::clear());
    showSelectionLook();
    setNeedsLayout();
}

void TableViewCell::showSelectionLook() {
    // Selected and highlighted count alike, so a row stays lit until both are off. Style None
    // turns off the look and the white text together, even when the screen has set a selected
    // background of its own.
    const bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    ViewPtr look = selectedBackgroundView_;
    if (!look && on) {
        // Made on first use and then kept, so a row that is never lit has no such view. Its colour
        // and corners are fixed here, which is why a change of style or group position drops it.
        if (!defaultSelectedBackground_) {
            const Color color = selectionColor(selectionStyle_);
            if (groupPosition_ != GroupPosition::Plain) {
                const bool top =
                    groupPosition_ == GroupPosition::Top || groupPosition_ == GroupPosition::Single;
                const bool bottom =
                    groupPosition_ == GroupPosition::Bottom || groupPosition_ == GroupPosition::Single;
                defaultSelectedBackground_ = groupedShape(bounds(), top, bottom, color, false);
            } else {
                defaultSelectedBackground_ = std::make_shared<View>(bounds());
                defaultSelectedBackground_->setBackgroundColor(color);
                defaultSelectedBackground_->setUserInteractionEnabled(false);
            }
        }
        look = defaultSelectedBackground_;
    }
    // Covers two cases: the row is no longer lit, so look is null, or the screen's own view has
    // taken over. The default view leaves the cell but is kept for the next time.
    if (defaultSelectedBackground_ && look != defaultSelectedBackground_) {
        defaultSelectedBackground_->removeFromSuperview();
    }
    if (look) {
        if (on) {
            // Undoes what a fade or a resize did to a look that is being shown again: alpha may be
            // part way to 0 and the frame may be from another row height.
            look->setAlpha(1);
            look->setHidden(false);
            look->setFrame(bounds());
            if (look->superview() != this) {
                // Over the background, under the content.
                insertSubviewBelowSubview(look, contentView_.get());
            }
        } else if (look->superview() == this) {
            look->removeFromSuperview();
        }
    }
    highlightContent(*contentView_, on);
    // The drawn marks turn white on the selection colour too.
    if (accessoryMark_ && !dynamic_cast<Control*>(accessoryMark_.get())) {
        const Color mark = on                                                        ? Color::white()
                           : accessoryType_ == TableViewCellAccessoryType::Checkmark ? kCheckmarkBlue
                                                                                     : kAccessoryGray;
        for (const auto& strokeView : accessoryMark_->subviews()) strokeView->setBackgroundColor(mark);
    }
}

// Every label and image in the content shows its highlighted look while the
// row is lit, the screen's own as well as the built-in ones, so text stays
// readable on the selection colour.
void TableViewCell::highlightContent(View& view, bool on) {
    // Walks down through plain containers and stops at labels, image views and controls. A label
    // inside a button therefore keeps its own colours. The walk starts at the content view, so
    // accessories added straight to the cell are not reached.
    for (const auto& sub : view.subviews()) {
        if (auto* label = dynamic_cast<Label*>(sub.get())) {
            label->setHighlighted(on);
        } else if (auto* image = dynamic_cast<ImageView*>(sub.get())) {
            image->setHighlighted(on);
        } else if (!dynamic_cast<Control*>(sub.get())) {
            highlightContent(*sub, on);
        }
    }
}

// ---- editing ---------------------------------------------------------------------

void TableViewCell::setEditing(bool editing, bool animated) {
    const TableViewCellEditingStyle shown = editing ? editingStyle_ : TableViewCellEditingStyle::None;
    // Compares the style on show as well as the flag: a row already editing whose editing style
    // has changed from Delete to Insert passes this test and gets a new control.
    if (editing_ == editing && controlStyle_ == shown) return;
    editing_ = editing;
    controlStyle_ = shown;
    // Before the control is replaced, so the Delete button never outlives editing mode.
    if (!editing) setShowingDeleteConfirmation(false);
    if (editingControl_) editingControl_->removeFromSuperview();
    editingControl_.reset();
    if (editing && editingStyle_ != TableViewCellEditingStyle::None) {
        editingControl_ = std::make_shared<EditingControl>(editingStyle_);
        editingControl_->addTarget(this, "editingControlTapped", ControlEventTouchUpInside, [this](Control&) {
            if (auto* t = table()) t->editingControlTappedInCell(*this);
        });
        addSubview(editingControl_);
    }
    setNeedsLayout();
    if (animated) {
        // Laying out inside the block is what animates: the frames set there move from their old
        // values. Without it the pending layout would come later and the content would jump.
        View::animateWithDuration(0.3, [this] { layoutIfNeeded(); });
    }
}

void TableViewCell::setShowingDeleteConfirmation(bool showing) {
    if (confirming_ == showing) return;
    confirming_ = showing;
    // The editing control can be absent, as a row may ask for confirmation outside editing mode;
    // the cast then gives null and only the Delete button appears.
    if (auto* control = dynamic_cast<EditingControl*>(editingControl_.get())) {
        control->showConfirming(showing, true);
    }
    if (confirmButton_) confirmButton_->removeFromSuperview();
    confirmButton_.reset();
    if (showing) {
        // Made for each confirmation and dropped after it; layoutSubviews takes its presence as
        // the sign to reserve room at the right. It only reports the tap, and the row stays until
        // the table acts on it.
        confirmButton_ = std::make_shared<Button>();
        confirmButton_->setTitle("Delete", ControlStateNormal);
        confirmButton_->setTitleColor(Color::white(), ControlStateNormal);
        confirmButton_->titleLabel().setFont(Font::boldSystemFontOfSize(15));
        confirmButton_->setBackgroundColor(Color::rgba8(204, 24, 24));
        confirmButton_->layer().setCornerRadius(6);
        confirmButton_->addTarget(this, "confirmDelete", ControlEventTouchUpInside, [this](Control&) {
            if (auto* t = table()) t->deleteConfirmedInCell(*this);
        });
        addSubview(confirmButton_);
    }
    setNeedsLayout();
}

void TableViewCell::configureSeparator(TableViewCellSeparatorStyle style, const Color& color, double left,
                                       double right) {
    separatorStyle_ = style;
    separator_->setBackgroundColor(color);
    separatorLeft_ = left;
    separatorRight_ = right;
    setNeedsLayout();
}

// ---- layout ----------------------------------------------------------------------

void TableViewCell::setSectionIndexInset(double inset) {
    if (sectionIndexInset_ == inset) return;
    // Moves the accessory, the Delete button and the content's right edge, but not backgrounds or
    // separator, which use the full width. With an inset of 20 a chevron 9 wide in a 320 wide row
    // starts at 281 instead of 301.
    sectionIndexInset_ = inset;
    setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    double left = 0;
    // left and right close in on what remains for the content: the editing control takes from the
    // left, the index strip and then the Delete button or accessory from the right. The max calls
    // keep the width from going negative in a very narrow cell.
    double right = std::max(0.0, b.size.width - sectionIndexInset_);
    if (editingControl_) {
        editingControl_->setCenter({kEditingIndent / 2 + 2, b.size.height / 2});
        left = kEditingIndent;
    }
    if (confirmButton_) {
        const Size size{64, 30};
        // Takes the accessory's place instead of standing beside it. In a 320 wide row without an
        // index inset the button runs from 246 to 310 and the content ends at 246.
        right -= size.width + kCellMargin;
        confirmButton_->setFrame({right, (b.size.height - size.height) / 2, size.width, size.height});
    } else if (View* accessory = shownAccessory(); accessory && !editing_) {
        const Size size = accessory->bounds().size;
        right -= size.width + kCellMargin;
        accessory->setFrame({right, (b.size.height - size.height) / 2, size.width, size.height});
        accessory->setHidden(false);
    }
    // An editing row shows no accessory and reserves no room for one, so its content reaches
    // further right.
    if (View* accessory = shownAccessory()) accessory->setHidden(editing_);
    const Rect content{left, 0, std::max(0.0, right - left), b.size.height};
    contentView_->setFrame(content);
    // After the content view has its frame, because its bounds are what the labels are fitted to;
    // they start at 0, so the editing indent moves image and text together.
    layoutBuiltInViews(contentView_->bounds());

    for (View* back : {backgroundView_.get(), defaultBackground_.get()}) {
        if (back && back->superview() == this) back->setFrame(b);
    }
    View* look = selectedBackgroundView_ ? selectedBackgroundView_.get() : defaultSelectedBackground_.get();
    if (look && look->superview() == this) look->setFrame(b);

    const bool lastInGroup =
        groupPosition_ == GroupPosition::Bottom || groupPosition_ == GroupPosition::Single;
    // The last row of a group has the rounded border as its lower edge, and a straight line there
    // would run across the corners.
    separator_->setHidden(separatorStyle_ == TableViewCellSeparatorStyle::None || lastInGroup);
    separator_->setFrame({separatorLeft_, b.size.height - 1,
                          std::max(0.0, b.size.width - separatorLeft_ - separatorRight_), 1});
    // Accessories, controls and the Delete button are added after the separator and would
    // otherwise lie over it.
    bringSubviewToFront(separator_.get());
}

void TableViewCell::layoutBuiltInViews(const Rect& content) {
    const double h = content.size.height;
    double x = kCellMargin;
    // Without an image the text starts at the margin. With one 30 wide it starts at 10 + 30 + 10 =
    // 50, and a content width of 301 leaves 301 - 50 - 10 = 241 for the text.
    const Size imageSize = imageView_->image() ? imageView_->sizeThatFits({}) : Size{};
    imageView_->setHidden(!imageView_->image());
    if (imageView_->image()) {
        imageView_->setFrame({x, (h - imageSize.height) / 2, imageSize.width, imageSize.height});
        x += imageSize.width + kCellMargin;
    }
    const double width = std::max(0.0, content.size.width - x - kCellMargin);
    Label* detail = detailTextLabel_.get();
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, width, h});
            break;
        case TableViewCellStyle::Subtitle: {
            // The two lines are centred as one block. At the built-in sizes they are 22 and 18
            // high, so in a 44 high row the title starts at 2 and the detail at 24; with an empty
            // detail the title alone is centred, at 11.
            const double textH = textLabel_->font().pointSize + 4;
            const double detailH = hasText(detail) ? detail->font().pointSize + 4 : 0;
            const double top = (h - textH - detailH) / 2;
            textLabel_->setFrame({x, top, width, textH});
            detail->setFrame({x, top + textH, width, detailH});
            break;
        }
        case TableViewCellStyle::Value1: {
            // The detail gets its natural width first and the title what is left, so a long title
            // gives way. With 281 to share from x = 10 and a detail 60 wide, the title gets 211
            // and the detail runs from 231 to 291.
            const double detailW = hasText(detail) ? std::min(width, detail->sizeThatFits({}).width) : 0;
            const double textW = std::max(0.0, width - detailW - (detailW > 0 ? kCellMargin : 0));
            textLabel_->setFrame({x, 0, textW, h});
            detail->setFrame({x + width - detailW, 0, detailW, h});
            break;
        }
        case TableViewCellStyle::Value2: {
            // A fixed column, so the details line up from row to row whatever their titles. From x
            // = 10 the title ends at 77 and the detail starts at 83.
            const double column = std::min(67.0, width);
            textLabel_->setFrame({x, 0, column, h});
            const double dx = x + column + 6;
            detail->setFrame({dx, 0, std::max(0.0, x + width - dx), h});
            break;
        }
    }
}

// ---- touches ---------------------------------------------------------------------

void TableViewCell::touchesBegan(const TouchSet&, const Event&) {
    // Remembered so that touchesEnded reports a tap only for a touch that began on this cell and
    // was neither cancelled nor cut off by prepareForReuse.
    touchDown_ = true;
    if (auto* t = table()) t->touchBeganInCell(*this);
}

void TableViewCell::touchesEnded(const TouchSet&, const Event&) {
    if (!touchDown_) return;
    // Cleared before the table is told, as its handler may recycle this cell or change its state.
    touchDown_ = false;
    if (auto* t = table()) t->tapEndedInCell(*this);
}

void TableViewCell::touchesCancelled(const TouchSet&, const Event&) {
    touchDown_ = false;
    // The table hears nothing of a cancelled touch from here, so the cell takes its own highlight
    // off; a selected row stays lit.
    setHighlighted(false, false);
}

void TableViewCell::dumpProperties(nlohmann::json& entry) const {
    View::dumpProperties(entry);
    // Absent keys mean no identifier or a false flag, while selected and accessoryType are always
    // written. The type goes out as its number, so reordering the enumerators changes the dump.
    if (reuseIdentifier_) entry["reuseIdentifier"] = *reuseIdentifier_;
    entry["selected"] = selected_;
    if (highlighted_) entry["highlighted"] = true;
    entry["accessoryType"] = static_cast<int>(accessoryType_);
    if (editing_) entry["editing"] = true;
    if (confirming_) entry["showingDeleteConfirmation"] = true;
}

}  // namespace pellam::ui
