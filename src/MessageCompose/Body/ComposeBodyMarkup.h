// The one form a compose body is sent and kept in, and the way back.
//
// What the user typed is text: "&", "<" and ">" become their entities, then
// each line feed becomes "<br/>". That form is the message's HTML part and
// the draft's stored body alike (the draft is not escaped a second time), so
// "a<b" reaches the recipient as "a<b" and a typed "<b>x</b>" reopens as
// typed, not as a bold "x". Reopening reads the stored form back to the
// typed text (reopenedBodyText).
//
// The quoted original of a reply or forward is a stranger's mail: a
// plain-text one is shown as its text (escaped, line breaks kept), anything
// else as the HTML it is, in a mail web view that runs none of its script.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam::compose {

// Typed text → the body's HTML form.
std::string composeBodyHTML(std::string_view typed);

// A stored body (a kept draft's) → the text to edit again: our own form
// exactly as it was typed; any other body the text a reader sees in it,
// read without a web page (no script, nothing fetched; that needs the
// process's QGuiApplication).
// A body that has markup in it but no text (an empty element, only a
// picture) comes back empty; the draft's pictures are its attachments,
// which the screen shows and keeps as such.
std::string reopenedBodyText(std::string_view storedHTML);

// The page that shows a quoted original, by its content type (the message
// screen's test of plain text).
std::string quotedOriginalPage(std::string_view body, const std::optional<std::string>& contentType);

}  // namespace pellam::compose
