// The screens tool's contrast check: whether the text of every label and
// the image of every image-button a user can see stand out from what is
// really drawn behind them, by the WCAG contrast ratio of relative
// luminances: 4.5:1 for text, 3:1 for icons.
//
// What is behind an element is read from a second picture of the same
// window with the element's own pixels taken out (a label's text and shadow
// made clear, a button's image view hidden), so a gradient, an image or a
// row's colour counts as it is drawn. Elements whose frames meet are taken
// out in different pictures, so each element's footprint (the pixels it
// changes) is its own. Measured over that footprint:
// - text: the median of the contrast between the text colour as drawn at
//   each pixel (the label's colour at the opacity it is drawn with, over
//   that pixel's background) and the background pixel: what most of the
//   text stands on decides, not a few pixels of a busier background nor
//   the anti-aliased edges;
// - icons: the contrast between the icon's own pixel and the background at
//   the same pixel, at its 90th percentile: the icon's solid strokes, since
//   most of a thin icon's footprint is anti-aliased edge.
// An element that changes no pixel is covered, clipped or off the picture,
// and is left out; text drawn in exactly its background's colour changes
// no pixel either, and is told from covered text by a third picture with
// the text in a probe colour (black or white, whichever is farther).
//
// A button's image counts as an icon up to a bar button's 44 points a side;
// a larger one is the button's face (a row's bar), not a symbol, and the
// text on it is measured against it.
//
// Also left out, as nobody is asked to read them: hidden views, views at an
// opacity below 0.01, empty texts, disabled buttons' titles and images, and
// what lies under a view drawn above it that takes the touches there and
// covers it (the dimmed screen behind an alert, the list under a sheet).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "platform/ui/View.h"

namespace pellam::screens {

// WCAG 2's relative luminance of an sRGB colour (alpha ignored), 0 to 1,
// and the contrast ratio of two colours, 1 to 21.
double relativeLuminance(QRgb colour);
double contrastRatio(QRgb a, QRgb b);

enum class ContrastKind { Text, Icon };
double requiredContrast(ContrastKind kind);

struct ContrastElement {
    ContrastKind kind = ContrastKind::Text;
    ui::View* view = nullptr;  // the label, or the button's image view
    std::string className;     // of the label, or of the button
    std::string content;       // the text, or the image's name
    ui::Rect frame;            // in the window's coordinates, points
    QRgb textColour = 0;       // text: the colour drawn, its alpha the opacity it is drawn at
};

// The labels and image-buttons of the tree under `root` that a user sees,
// in drawing order.
std::vector<ContrastElement> contrastElements(ui::View& root);

// The elements in groups whose frames do not meet, in drawing order.
std::vector<std::vector<const ContrastElement*>> separateElements(
    const std::vector<ContrastElement>& elements);

// Takes the elements' own pixels out of the window while it lives: the
// labels' text and shadow clear (or, for a probe, the text in black or
// white, whichever is farther from its colour), the buttons' image views
// hidden. Gives every value back when it ends.
class ElementsTakenOut {
  public:
    enum class Text { Clear, Probe };
    ElementsTakenOut(const std::vector<const ContrastElement*>& elements, Text text);
    ~ElementsTakenOut();
    ElementsTakenOut(const ElementsTakenOut&) = delete;
    ElementsTakenOut& operator=(const ElementsTakenOut&) = delete;

  private:
    struct Saved;
    std::vector<Saved> saved_;
};

struct ContrastMeasure {
    double ratio = 0;
    QRgb foreground = 0;  // the colours the ratio was taken from
    QRgb background = 0;
};

// Whether the element changes no pixel between the two pictures.
bool changesNoPixel(const ContrastElement& element, const QImage& with, const QImage& without, double scale);

// `with` and `without` are the window's pictures with and without the
// element's own pixels, `scale` pixels to the point; `probe` the one with
// its text in the probe colour (needed only for text that changes no
// pixel). Nothing when the element shows no pixel (covered, clipped or off
// the picture).
std::optional<ContrastMeasure> measureContrast(const ContrastElement& element, const QImage& with,
                                               const QImage& without, double scale,
                                               const QImage* probe = nullptr);

// Every element of the tree under `root` measured, `picture` drawing the
// window as it is now (at `scale` pixels to the point): one picture for
// each group of elements taken out, and a probe for a group whose text
// changed nothing.
struct MeasuredElement {
    ContrastElement element;
    ContrastMeasure measure;
};
std::vector<MeasuredElement> measureElements(ui::View& root, const std::function<QImage()>& picture,
                                             double scale);

// "Label "Select All"", "Button icn-backarrow": how a report names it.
std::string describeElement(const ContrastElement& element);

// The recorded reasons for elements that may fall short: one a line,
//   <screen> | <text or image name> | <reason>
// where the screen is a catalogue name or * for any; blank lines and lines
// starting with # are skipped. A line without its three parts, or with an
// empty one, is an error (its line number in `error`).
struct ContrastAllowance {
    std::string screen;
    std::string content;
    std::string reason;
};
std::optional<std::vector<ContrastAllowance>> parseContrastAllowances(const std::string& text,
                                                                      std::string& error);
const ContrastAllowance* findAllowance(const std::vector<ContrastAllowance>& allowances,
                                       const std::string& screen, const std::string& content);

}  // namespace pellam::screens
