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

// The text set on one line at the reference size with design metrics.
class OneLine {
  public:
    OneLine(const QString& text, const Font& font)
        : layout_(text, qFontFor(atReference(font)), fontDevice()) {
        QTextOption option;
        option.setUseDesignMetrics(true);
        option.setWrapMode(QTextOption::NoWrap);
        layout_.setTextOption(option);
        layout_.beginLayout();
        line_ = layout_.createLine();
        line_.setLineWidth(1e9);
        layout_.endLayout();
    }
    double width() const { return line_.naturalTextWidth(); }
    double xAt(int utf16Index) const { return line_.cursorToX(utf16Index); }

  private:
    QTextLayout layout_;
    QTextLine line_;
};

double referenceWidth(const std::string& text, const Font& font) {
    return OneLine(QString::fromStdString(text), font).width();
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

std::vector<double> QtTextMeasurer::caretOffsets(const std::string& text, const Font& font) const {
    const auto at = utf8::boundaries(text);
    std::vector<double> x;
    x.reserve(at.size());
    if (text.empty()) return {0};
    const OneLine line(QString::fromStdString(text), font);
    const double k = font.pointSize / kReferenceSize;
    int utf16 = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        x.push_back(i == 0 ? 0 : line.xAt(utf16) * k);
        if (i + 1 < at.size()) {
            // Code points past the basic plane take two UTF-16 units.
            const auto lead = static_cast<unsigned char>(text[at[i]]);
            utf16 += lead >= 0xF0 ? 2 : 1;
        }
    }
    return x;
}

FontMetrics QtTextMeasurer::metrics(const Font& font) const {
    const QFontMetricsF m(qFontFor(atReference(font)), fontDevice());
    const double k = font.pointSize / kReferenceSize;
    return {m.ascent() * k, m.descent() * k, m.lineSpacing() * k};
}

}  // namespace pellam::ui
