// An on/off switch. A tap that ends inside flips it and sends
// value-changed once; setting it from code sends nothing.
#pragma once

#include <optional>

#include "platform/ui/Control.h"

namespace pellam::ui {

class Switch : public Control {
  public:
    static constexpr Size kSize{51, 31};

    // The switch keeps its own size, whatever the frame asks.
    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);

    Size sizeThatFits(Size size) const override;
    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

  private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

// A row of dots, one per page, the current one lit. A tap right of the lit
// dot goes one page on, left of it one back, and sends value-changed.
class PageControl : public Control {
  public:
    // Dots are this far apart, centre to centre, and the control this tall.
    static constexpr double kDotSpacing = 16;
    static constexpr double kHeight = 36;

    using Control::Control;

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    // Held within the pages.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides);
    std::optional<Color> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::optional<Color> color);
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> color);

    static Size sizeForNumberOfPages(int pages);
    Size sizeThatFits(Size size) const override;
    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

  private:
    void updateHidden();

    int numberOfPages_ = 0;
    int currentPage_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> tint_;
    std::optional<Color> currentTint_;
};

}  // namespace pellam::ui
