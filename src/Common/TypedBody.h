// The one HTML form a body the user typed is sent and kept in, and the way
// back. What the user typed is text: "&", "<" and ">" become their
// entities, then each line feed becomes "<br/>". The message's HTML part
// and a kept draft's body are that form; its plain-text part and a
// reopened draft's text are what was typed, exactly (spaces included).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam {

// Typed text → the body's HTML form.
std::string typedBodyHTML(std::string_view typed);

// The typed text back from a body in that form; none when the body holds
// anything the form never writes (other markup, other entities): a body
// from elsewhere, to be read some other way.
std::optional<std::string> typedTextOfBodyHTML(std::string_view html);

}  // namespace pellam
