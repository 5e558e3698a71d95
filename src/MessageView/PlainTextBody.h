// A plain-text body as the body view shows it: its text, never its markup,
// with its line breaks and runs of blanks where they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam::messageview {

// Whether a stored content type names plain text: "text/plain" in any
// letter case, with or without parameters ("text/plain; charset=utf-8").
// None or an empty type is not plain text.
bool isPlainTextContentType(const std::optional<std::string>& contentType);

// The plain-text page: the style given (the screen's font and margins) plus
// the rule that keeps the text's line breaks and blanks, and the text with
// "&", "<" and ">" escaped, so a "<script>" or "<b>" in it shows as written.
std::string plainTextPage(std::string_view text, std::string_view plainTextCSS);

}  // namespace pellam::messageview
