/*
 * Tells whether a content type is plain text and wraps such a text in a small HTML page.
 */
#include "MessageView/PlainTextBody.h"

#include "Common/TextUtilities.h"
#include "platform/foundation/Encoding.h"

namespace pellam::messageview {

bool isPlainTextContentType(const std::optional<std::string>& contentType) {
    if (!contentType) return false;
    std::string_view type = *contentType;
    // With no ";" find gives npos and the whole type stays; "Text/Plain ; charset=utf-8" is cut to
    // "Text/Plain ".
    type = type.substr(0, type.find(';'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(type.front())) type.remove_prefix(1);
    while (!type.empty() && blank(type.back())) type.remove_suffix(1);
    return asciiLowercase(type) == "text/plain";
}

std::string plainTextPage(std::string_view text, std::string_view plainTextCSS) {
    std::string page = "<html><head><style>";
    page += plainTextCSS;
    // Put after the given style, so it wins over an equal rule there.
    page += " body {white-space:pre-wrap;}</style><body>";
    page += htmlEscape(text);
    page += "</body></html>";
    return page;
}

}  // namespace pellam::messageview
