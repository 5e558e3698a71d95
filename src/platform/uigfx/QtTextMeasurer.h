// Text measuring on the shipped fonts: widths from QTextLayout with design
// metrics, vertical measures from QFontMetricsF, both on a 72-dpi device.
// The line breaking is the shared one of TextMeasurer. Install it with
// TextMeasurer::setCurrent once the fonts are loaded.
#pragma once

#include "platform/ui/TextMeasurer.h"

namespace pellam::ui {

class QtTextMeasurer : public TextMeasurer {
  public:
    double widthOfLine(const std::string& text, const Font& font) const override;
    FontMetrics metrics(const Font& font) const override;
};

}  // namespace pellam::ui
