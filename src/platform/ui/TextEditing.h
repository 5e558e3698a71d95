// What the text field and the text view share of editing: offsets and
// ranges count UTF-8 bytes and always fall between whole characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellam::ui {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

namespace editing {

std::size_t previousBoundary(const std::string& text, std::size_t offset);
std::size_t nextBoundary(const std::string& text, std::size_t offset);
// `range` clamped to the text, with both ends moved back to character starts.
TextRange snapped(const std::string& text, TextRange range);

// What an editor takes of a typed or pasted text: control characters go,
// except that in many lines line feeds and tabs stay (a CR LF pair or a lone
// CR becomes a line feed), and in one line line breaks become `lineBreak`
// (a space unless given) and tabs spaces. Nothing at all when the text is
// not whole UTF-8.
std::string acceptedText(const std::string& text, bool multiline, std::string_view lineBreak = " ");

// What backspace and forward delete remove: the selection when there is
// one, else the character before (after) the caret; at the start (end) an
// empty range at the caret, which the delegate is still asked about.
TextRange backwardDeletion(const std::string& text, TextRange selection);
TextRange forwardDeletion(const std::string& text, TextRange selection);
// Where the caret goes on the left and right arrows: a selection collapses
// to its end on that side, a caret moves by one character.
TextRange caretMovedLeft(const std::string& text, TextRange selection);
TextRange caretMovedRight(const std::string& text, TextRange selection);

// Shift with an arrow: the end of the selection away from `anchor` (where
// the selection began) moves by one character, growing or shrinking it.
TextRange extended(const std::string& text, TextRange selection, std::size_t anchor, bool left);

// What a double click at `offset` selects: the word there (letters, digits,
// underscores and every character outside ASCII), or the run of spaces, or
// the one other character. The character after the offset decides, the one
// before at the end of the text or of a line.
TextRange wordAt(const std::string& text, std::size_t offset);

// The range between where a drag began and where the pointer is, either
// way round.
inline TextRange between(std::size_t a, std::size_t b) {
    return a < b ? TextRange{a, b - a} : TextRange{b, a - b};
}

// `text` with `marked` (text an input method is composing) shown in place
// of `selection`, and where the marked run lies in the result.
std::string withMarkedText(const std::string& text, TextRange selection, const std::string& marked,
                           TextRange* markedRange = nullptr);

}  // namespace editing
}  // namespace pellam::ui
