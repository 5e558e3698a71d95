/*
 * Assembles the whole page in one string and returns it, writing no file itself. contactSheetHtml
 * goes over the screens twice, first for the navigation links and then for the sections, and
 * passes each picture to appendPicture, which adds to the same string. Names, captions and the
 * other texts taken from the screens go through escapeHtml once, at the point where they are
 * joined to the markup.
 */
#include "ContactSheet.h"

namespace pellam::screens {

// Reads the input once and never looks at its own output, so the ampersand of an entity just
// written is not escaped again. Text that is already escaped would be, so pass raw text only.
// Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Thumbnails share one height, so a row of four reads as the device's
// shapes side by side; the pictures themselves stay full size behind the
// links.
constexpr const char* kStyle =
    R"(body { font: 14px sans-serif; margin: 16px; background: #f4f4f6; color: #222; }
h2 { font-size: 16px; margin: 24px 0 8px; }
nav a { margin-right: 8px; }
.shots { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-end; }
figure { margin: 0; }
figure img { height: 240px; width: auto; border: 1px solid #ccc; background: #fff; display: block; }
figcaption { margin-top: 4px; }
.note { color: #666; }
.fault { color: #b00; font-weight: bold; }
.missing { height: 240px; width: 135px; border: 1px dashed #b00; display: flex; align-items: center;
  justify-content: center; color: #b00; }
)";

void appendPicture(std::string& html, const SheetPicture& picture) {
    html += "<figure>";
    if (picture.written) {
        const std::string png = escapeHtml(picture.png);
        html += "<a href=\"" + png + "\"><img src=\"" + png + "\" loading=\"lazy\" alt=\"" +
                escapeHtml(picture.caption) + "\"></a>";
    } else {
        // The box is as high as a thumbnail, so the captions in the row stay level.
        html += "<div class=\"missing\">no picture</div>";
    }
    html += "<figcaption>" + escapeHtml(picture.caption);
    // Fault and note are independent: a picture can carry both, and an empty one leaves no span
    // behind.
    if (!picture.fault.empty()) html += " <span class=\"fault\">" + escapeHtml(picture.fault) + "</span>";
    if (!picture.note.empty()) html += " <span class=\"note\">(" + escapeHtml(picture.note) + ")</span>";
    html += " <a href=\"" + escapeHtml(picture.json) + "\">tree</a></figcaption></figure>\n";
}

}  // namespace

std::string contactSheetHtml(const std::vector<SheetScreen>& screens) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Pellam screens</title>\n<style>\n";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Pellam screens</h1>\n<nav>";
    for (const SheetScreen& screen : screens) {
        const std::string name = escapeHtml(screen.name);
        html += "<a href=\"#" + name + "\">" + name + "</a> ";
    }
    html += "</nav>\n";
    // The id must be the same escaped name that the navigation link uses after its #, or the link
    // leads nowhere; names should be unique too, as a browser jumps to the first match.
    for (const SheetScreen& screen : screens) {
        const std::string name = escapeHtml(screen.name);
        html += "<section id=\"" + name + "\">\n<h2>" + name + "</h2>\n<div class=\"shots\">\n";
        for (const SheetPicture& picture : screen.pictures) appendPicture(html, picture);
        html += "</div>\n</section>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace pellam::screens
