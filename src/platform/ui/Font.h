// A font as the code asked for it: the requested name and point size. Text
// measuring maps the name to a font we ship; views keep what was asked so
// tests can read it back.
#pragma once

#include <string>

namespace pellam::ui {

struct Font {
    std::string name;
    double pointSize = 0;

    friend bool operator==(const Font&, const Font&) = default;

    // The names the system font goes by until text measuring maps them.
    static Font systemFontOfSize(double size) { return {".SystemFont", size}; }
    static Font boldSystemFontOfSize(double size) { return {".SystemFont-Bold", size}; }
};

}  // namespace pellam::ui
