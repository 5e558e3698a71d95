/*
 * Lays out up to three stacked groups of recipients, each beside its title, and sets the view's
 * height from them. addLozenge sorts the lozenges into three lists, and layoutSubviews works the
 * rest out from those lists on each pass: titles back to their starting boxes, hidden, given one
 * shared width, then moved down as a running height grows from group to group. That order matters,
 * because a move adds to a title's current place and the first lozenge column follows the title's
 * final width. An empty group takes no room.
 */
#include "MessageView/ZPRecipientDetailsView.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::messageview {

namespace {

// In order: title x, title base y, font size, right margin. The running height is added to the
// negative base y: on a phone the To title below a From row lands at -21 + 14 + 28 = 21.
constexpr ZPRecipientDetailsView::Metrics kPhoneMetrics{8, -21, 13, 20};
constexpr ZPRecipientDetailsView::Metrics kPadMetrics{22, -19, 14, 40};

ui::Color labelTextColor() {
    return ui::Color::rgba8(136, 133, 139);
}

}  // namespace

ZPRecipientDetailsView::Metrics ZPRecipientDetailsView::metricsForCurrentDevice() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad ? kPadMetrics : kPhoneMetrics;
}

// The metrics are read once, before the body runs, because the titles are built from them; later
// passes reuse them.
ZPRecipientDetailsView::ZPRecipientDetailsView(const ui::Rect& frame)
    : ui::View(frame), metrics_(metricsForCurrentDevice()) {
    PELLAM_UI_CHECK_MAIN("the recipient rows");
    fromLabel_ = setupLabelWithName(Bundle::main().localizedString(kFromLabelTitleForLozenge));
    toLabel_ = setupLabelWithName(Bundle::main().localizedString(kToLabelTitleForLozenge));
    ccLabel_ = setupLabelWithName(Bundle::main().localizedString(kCCLabelTitleForLozenge));
}

std::shared_ptr<ui::Label> ZPRecipientDetailsView::setupLabelWithName(const std::string& name) {
    auto label =
        std::make_shared<ui::Label>(ui::Rect{metrics_.labelX, metrics_.labelBaseY, kLabelSize, kLabelSize});
    label->setText(name);
    label->setTextColor(labelTextColor());
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font{"HelveticaNeue", metrics_.fontSize});
    label->setTextAlignment(ui::TextAlignment::Right);
    label->setHidden(true);
    label->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(label);
    return label;
}

// A null lozenge is ignored. The tag is read only here, so changing it later moves the lozenge to
// no other group.
void ZPRecipientDetailsView::addLozenge(const LozengePtr& lozenge) {
    PELLAM_UI_CHECK_MAIN("the recipient rows");
    if (!lozenge) return;
    switch (lozenge->tag()) {
        case kZPRecipientLozengeTagFrom:
            fromLozenges_.push_back(lozenge);
            break;
        case kZPRecipientLozengeTagTo:
            toLozenges_.push_back(lozenge);
            break;
        case kZPRecipientLozengeTagCc:
            ccLozenges_.push_back(lozenge);
            break;
        // Such a lozenge is in no list, so removeAllLozenges leaves it in the view.
        default:
            break;
    }
    addSubview(lozenge);
}

void ZPRecipientDetailsView::removeAllLozenges() {
    PELLAM_UI_CHECK_MAIN("the recipient rows");
    ccLabel_->setHidden(true);
    for (auto* group : {&fromLozenges_, &toLozenges_, &ccLozenges_}) {
        for (const auto& lozenge : *group) lozenge->removeFromSuperview();
        group->clear();
    }
}

// Without this, resizeFrameForLabel would push the titles further down with each pass.
void ZPRecipientDetailsView::resetFrameForViews() {
    for (const auto& label : {fromLabel_, toLabel_, ccLabel_}) {
        label->setFrame({metrics_.labelX, metrics_.labelBaseY, kLabelSize, kLabelSize});
    }
}

void ZPRecipientDetailsView::setWidthForLabel(ui::Label& label) {
    const ui::Size text =
        ui::TextMeasurer::current().sizeOfText(label.text(), label.font(), {}, label.lineBreakMode(), 1);
    ui::Rect frame = label.frame();
    frame.size.width = text.width;
    label.setFrame(frame);
}

void ZPRecipientDetailsView::setWidthForLabels() {
    // The widest title of the groups that show sets all three, so that the
    // lozenges of every group start in one column.
    double widest = -1;
    const std::pair<ui::Label*, const std::vector<LozengePtr>*> groups[] = {
        {fromLabel_.get(), &fromLozenges_}, {toLabel_.get(), &toLozenges_}, {ccLabel_.get(), &ccLozenges_}};
    for (const auto& [label, lozenges] : groups) {
        if (lozenges->empty()) continue;
        setWidthForLabel(*label);
        widest = std::max(widest, label->frame().size.width);
    }
    // Still -1 when no group has lozenges; the titles then keep their kLabelSize width.
    if (widest < 0) return;
    // Text widths of 36, 20 and 22 make all three 36, and being right-aligned the titles then end
    // at the same x.
    for (const auto& [label, lozenges] : groups) {
        ui::Rect frame = label->frame();
        frame.size.width = widest;
        label->setFrame(frame);
    }
}

void ZPRecipientDetailsView::resizeFrameForLabel(ui::Label& label, double height) {
    ui::Rect frame = label.frame();
    frame.origin.y += height;
    label.setFrame(frame);
}

// On a phone with a From row, To gets 14, adds 28 to make 42, puts its title at y 21 and its first
// row at y 28, and returns 49. A second row makes that 79.
double ZPRecipientDetailsView::layoutGroup(ui::Label& label, const std::vector<LozengePtr>& lozenges,
                                           double height) const {
    if (lozenges.empty()) return height;
    label.setHidden(false);
    height += kGroupHeaderHeight;
    resizeFrameForLabel(label, height);
    const ui::Rect title = label.frame();
    const double rowStart = title.maxX() + kLozengeGap;
    const double limit = bounds().size.width - metrics_.rightMargin;
    int row = 0;
    double next = rowStart;
    for (const auto& lozenge : lozenges) {
        const ui::Size size = lozenge->frame().size;
        // The lozenge must end before the margin where it would actually
        // sit, title, gaps and all; one that does not goes to a new row. A
        // first lozenge too wide for any row still starts a row of its own.
        double x = next;
        // A lozenge ending exactly at the limit stays in its row. In a phone view 320 wide with
        // titles 30 wide, rows start at 8 + 30 + 4 = 42 and the limit is 300: a lozenge of 150
        // ends at 192, and a second would run from 196 to 346, so it opens row 1 at 42.
        if (next + size.width > limit) {
            ++row;
            x = rowStart;
        }
        // This steps by the lozenge's own height, the returned height by kRowHeight; the two agree
        // for lozenges 26 high, at 30 a row.
        const double y = title.minY() + kTopHeight + row * (size.height + kRowSpacing);
        lozenge->setFrame({x, y, size.width, size.height});
        next = x + size.width + kLozengeGap;
    }
    return height + row * (kRowHeight + kRowSpacing) + kTopHeight;
}

void ZPRecipientDetailsView::layoutSubviews() {
    PELLAM_UI_CHECK_MAIN("the recipient rows");
    resetFrameForViews();
    double height = kTopHeight;
    // Hidden first and shown again by group, so a group emptied since the last pass loses its
    // title.
    for (const auto& label : {fromLabel_, toLabel_, ccLabel_}) label->setHidden(true);
    setWidthForLabels();

    if (!fromLozenges_.empty()) {
        // One row, level with the top edge rather than below it.
        fromLabel_->setHidden(false);
        resizeFrameForLabel(*fromLabel_, height);
        const double x = fromLabel_->frame().maxX() + kLozengeGap;
        for (const auto& lozenge : fromLozenges_) {
            lozenge->setFrame({x, kFromRowY, lozenge->frame().size.width, lozenge->frame().size.height});
        }
        // The running height goes from 7 to 14 here. Without a sender it stays 7 and the To group
        // sits 7 higher.
        height += kTopHeight;
    }
    height = layoutGroup(*toLabel_, toLozenges_, height);
    height = layoutGroup(*ccLabel_, ccLozenges_, height);

    // Set once, at the end: a height that changed on the way would only ask
    // for another pass.
    ui::Rect own = frame();
    own.size.height = height;
    setFrame(own);
}

}  // namespace pellam::messageview
