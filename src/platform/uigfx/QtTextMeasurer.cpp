#include "platform/uigfx/QtTextMeasurer.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include "platform/uigfx/Fonts.h"

namespace pellam::ui {

namespace {
// Measured at this size and scaled down: at small sizes the face's own
// pixel-grid advances creep in even unhinted (a bold "x" at 17 points comes
// out a whole point wide of its design width), and design widths are what
// every machine agrees on.
constexpr double kReferenceSize = 1000;

Font atReference(const Font& font) {
    return {font.name, kReferenceSize};
}

double referenceWidth(const std::string& text, const Font& font) {
    QTextLayout layout(QString::fromStdString(text), qFontFor(atReference(font)), fontDevice());
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    return line.naturalTextWidth();
}
}  // namespace

double QtTextMeasurer::widthOfLine(const std::string& text, const Font& font) const {
    if (text.empty()) return 0;
    std::string key = faceForFontName(font.name).bold ? "B:" : "R:";
    key += text;
    {
        MutexLock lock(mutex_);
        if (auto it = widths_.find(key); it != widths_.end())
            return it->second * font.pointSize / kReferenceSize;
    }
    const double width = referenceWidth(text, font);
    MutexLock lock(mutex_);
    if (widths_.size() >= kCachedWidths) widths_.clear();
    widths_.emplace(key, width);
    return width * font.pointSize / kReferenceSize;
}

FontMetrics QtTextMeasurer::metrics(const Font& font) const {
    const QFontMetricsF m(qFontFor(atReference(font)), fontDevice());
    const double k = font.pointSize / kReferenceSize;
    return {m.ascent() * k, m.descent() * k, m.lineSpacing() * k};
}

}  // namespace pellam::ui
