/*
 * Turns a finished tap into a changed value for two controls, an on/off switch and a row of page
 * dots. When a touch ends inside, the tracking handler goes through the public setter and then
 * sends value-changed, while the setters themselves send no event. The setters for values and
 * colours mark the content dirty so that it is drawn again. The page setters also keep the current
 * page between 0 and the last page.
 */
#include "platform/ui/Switch.h"

#include <algorithm>

namespace pellam::ui {

Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, kSize}) {}

void Switch::setOn(bool on, bool) {
    if (on_ == on) return;
    on_ = on;
    markDirty(DirtyContent);
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    markDirty(DirtyContent);
}

Size Switch::sizeThatFits(Size) const {
    return kSize;
}

void Switch::endTrackingWithTouch(const Touch* touch, const Event*) {
    if (!touch || !isTouchInside()) return;
    setOn(!on_, true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::dumpProperties(nlohmann::json& entry) const {
    Control::dumpProperties(entry);
    entry["on"] = on_;
}

void PageControl::setNumberOfPages(int pages) {
    numberOfPages_ = std::max(0, pages);
    // Going from 5 pages to 3 with page 4 current gives clamp(4, 0, 2) = 2. The inner max keeps
    // the upper bound at 0 when there are no pages.
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, numberOfPages_ - 1));
    updateHidden();
    markDirty(DirtyContent);
}

void PageControl::setCurrentPage(int page) {
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    markDirty(DirtyContent);
}

void PageControl::setHidesForSinglePage(bool hides) {
    hidesForSinglePage_ = hides;
    updateHidden();
}

void PageControl::updateHidden() {
    if (hidesForSinglePage_) setHidden(numberOfPages_ <= 1);
}

void PageControl::setPageIndicatorTintColor(std::optional<Color> color) {
    tint_ = color;
    markDirty(DirtyContent);
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<Color> color) {
    currentTint_ = color;
    markDirty(DirtyContent);
}

Size PageControl::sizeForNumberOfPages(int pages) {
    return {kDotSpacing * std::max(0, pages), kHeight};
}

Size PageControl::sizeThatFits(Size) const {
    return sizeForNumberOfPages(numberOfPages_);
}

void PageControl::endTrackingWithTouch(const Touch* touch, const Event*) {
    if (!touch || !isTouchInside()) return;
    const int before = currentPage_;
    // Beside the lit dot, not beside the middle: with the first page lit, a
    // tap just right of it (still left of the middle) means the next page.
    const double litDot = bounds().midX() + kDotSpacing * (currentPage_ - (numberOfPages_ - 1) / 2.0);
    // With 3 pages and page 0 lit, the lit dot is 16 left of the middle, so a tap 10 left of the
    // middle goes forward.
    const bool forward = touch->locationInView(this).x >= litDot;
    setCurrentPage(currentPage_ + (forward ? 1 : -1));
    if (currentPage_ != before) sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::dumpProperties(nlohmann::json& entry) const {
    Control::dumpProperties(entry);
    entry["pages"] = numberOfPages_;
    entry["currentPage"] = currentPage_;
}

}  // namespace pellam::ui
