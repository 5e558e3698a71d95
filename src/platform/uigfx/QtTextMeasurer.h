// Text measuring on the shipped fonts: widths from QTextLayout with design
// metrics, vertical measures from QFontMetricsF, both on a 72-dpi device.
// The line breaking is the shared one of TextMeasurer. Install it with
// TextMeasurer::setCurrent once the fonts are loaded.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::ui {

class QtTextMeasurer : public TextMeasurer {
  public:
    // Widths measured once are kept, up to this many texts.
    static constexpr std::size_t kCachedWidths = 8192;

    double widthOfLine(const std::string& text, const Font& font) const override;
    FontMetrics metrics(const Font& font) const override;
    // From one layout of the whole text.
    std::vector<double> caretOffsets(const std::string& text, const Font& font) const override;

  private:
    // Laying a line out costs tens of microseconds and screens measure the
    // same texts on every layout; widths at the reference size depend only
    // on the face and the text, so one entry serves every size.
    mutable Mutex mutex_;
    mutable std::unordered_map<std::string, double> widths_ GUARDED_BY(mutex_);
};

}  // namespace pellam::ui
