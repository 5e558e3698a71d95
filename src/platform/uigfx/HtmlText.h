// The text a reader sees in an HTML body, read by Qt's rich-text document
// rather than a web page: no script runs and nothing is fetched. Every
// resource the markup names (pictures, background pictures, style sheets) is
// answered with nothing, so a remote address is never contacted and a local
// file never read. Line breaks of "<br/>", paragraphs, list items and
// headings come out as "\n"; entities are decoded; line and paragraph
// separators become "\n" and non-breaking spaces " "; pictures and other
// embedded objects leave no character behind. Blanks are collapsed as a
// browser would.
//
// Any thread: each call reads into a document of its own. The process must
// have its QGuiApplication, though: Qt's HTML reader asks it which thread is
// the GUI thread and resolves fonts through it, and without one it crashes.
// A call without one is a programming error and throws std::logic_error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellam::ui {

// The plain text of `html` (UTF-8 in, UTF-8 out). When `refusedResources` is
// given, the address of every resource the document asked for is appended to
// it, in the order asked; each was answered with nothing.
std::string htmlToPlainText(std::string_view html, std::vector<std::string>* refusedResources = nullptr);

}  // namespace pellam::ui
