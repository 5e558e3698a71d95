// The fonts we ship and how the names screens ask for map onto them. The
// names are those of the phone platform's faces ("Helvetica",
// "HelveticaNeue-Bold", the system font ...); we draw and measure them with
// metric-compatible open faces from resources/fonts, loaded into the
// application's font database, so text lays out the same on every machine.
// Needs a QGuiApplication.
#pragma once

#include <filesystem>
#include <string>

#include <QFont>
#include <QPaintDevice>

#include "platform/ui/Font.h"

namespace pellam::ui {

// The shipped face a requested name maps to: its family and whether bold.
struct FontFace {
    std::string family;
    bool bold = false;
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The family every requested name maps to.
inline constexpr const char* kShippedFamily = "Liberation Sans";

FontFace faceForFontName(const std::string& name);

// Loads every font file in `folder` (the bundle's fonts by default) once;
// false, with a log line, when the shipped family is still missing after.
bool installShippedFonts();
bool installShippedFonts(const std::filesystem::path& folder);

// The Qt font for a requested font: the shipped face at the point size,
// unhinted and without falling back to other families, so widths are the
// face's design widths. Measure it on a 72-dpi device (fontDevice()) so a
// point is a pixel.
QFont qFontFor(const Font& font);
const QPaintDevice* fontDevice();

}  // namespace pellam::ui
