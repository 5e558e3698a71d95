/*
 * Works out new ranges and strings for text editing without keeping any state: callers pass in the
 * text and selection and store the result themselves. Incoming offsets are first snapped to the
 * start of a UTF-8 character, and movement then goes through previousBoundary and nextBoundary, so
 * no result splits a character. A character here is one code point, so a letter followed by a
 * combining mark counts as two.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>
#include <cctype>

namespace pellam::ui::editing {

namespace {

// Bytes after the first of a UTF-8 character have the top bits 10: 0xA9 passes, while the lead
// byte 0xC3 does not.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t snappedOffset(const std::string& text, std::size_t offset) {
    // An offset past the end becomes the end, which is itself a boundary and is never read as a
    // byte. In the bytes 61 C3 A9, offset 2 moves back to 1 and offset 3 stays.
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && isContinuation(text[offset])) --offset;
    return offset;
}

}  // namespace

std::size_t previousBoundary(const std::string& text, std::size_t offset) {
    offset = snappedOffset(text, offset);
    if (offset == 0) return 0;
    std::size_t i = offset - 1;
    while (i > 0 && isContinuation(text[i])) --i;
    return i;
}

std::size_t nextBoundary(const std::string& text, std::size_t offset) {
    offset = snappedOffset(text, offset);
    if (offset >= text.size()) return text.size();
    std::size_t i = offset + 1;
    while (i < text.size() && isContinuation(text[i])) ++i;
    return i;
}

TextRange snapped(const std::string& text, TextRange range) {
    const std::size_t start = snappedOffset(text, range.location);
    // The end is counted from the location as given, not from the snapped start. For the bytes C3
    // A9, the range {1, 1} becomes {0, 2} and keeps the whole character.
    const std::size_t end =
        snappedOffset(text, std::max(start, std::min(text.size(), range.location + range.length)));
    return {start, std::max(start, end) - start};
}

std::string acceptedText(const std::string& text, bool multiline, std::string_view lineBreak) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            // The CR has already produced the break, so the LF right after it adds nothing: CR LF
            // gives one break, LF CR gives two.
            const bool crlf = c == '\n' && i > 0 && text[i - 1] == '\r';
            if ((c == '\n' || c == '\r') && !crlf) {
                if (multiline) {
                    out += '\n';
                } else {
                    out += lineBreak;
                }
            }
            if (c == '\t') out += multiline ? '\t' : ' ';
            ++i;
            continue;
        }
        std::size_t extra = 0;
        if (c >= 0x80) {
            // No character starts with 0x80 to 0xC1 or above 0xF4 in valid UTF-8. One bad byte
            // refuses the whole text, not just that character.
            if (c < 0xC2 || c > 0xF4) return {};
            extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        }
        for (std::size_t k = 1; k <= extra; ++k)
            if (i + k >= text.size() || !isContinuation(text[i + k])) return {};
        out.append(text, i, extra + 1);
        i += extra + 1;
    }
    return out;
}

TextRange backwardDeletion(const std::string& text, TextRange selection) {
    selection = snapped(text, selection);
    if (selection.length > 0) return selection;
    const std::size_t start = previousBoundary(text, selection.location);
    return {start, selection.location - start};
}

TextRange forwardDeletion(const std::string& text, TextRange selection) {
    selection = snapped(text, selection);
    if (selection.length > 0) return selection;
    return {selection.location, nextBoundary(text, selection.location) - selection.location};
}

TextRange caretMovedLeft(const std::string& text, TextRange selection) {
    selection = snapped(text, selection);
    return {selection.length ? selection.location : previousBoundary(text, selection.location), 0};
}

TextRange caretMovedRight(const std::string& text, TextRange selection) {
    selection = snapped(text, selection);
    return {selection.length ? selection.end() : nextBoundary(text, selection.location), 0};
}

TextRange extended(const std::string& text, TextRange selection, std::size_t anchor, bool left) {
    selection = snapped(text, selection);
    anchor = snappedOffset(text, anchor);
    std::size_t active = selection.location;
    // The moving end is the one that is not the anchor. With anchor 2 and selection {2, 3} it is
    // 5, and a step left over ASCII gives {2, 2}. From a bare caret at 2 it gives {1, 1}, with the
    // anchor now at the right.
    if (selection.length > 0 && selection.location == anchor) active = selection.end();
    active = left ? previousBoundary(text, active) : nextBoundary(text, active);
    return {std::min(anchor, active), std::max(anchor, active) - std::min(anchor, active)};
}

namespace {

enum class CharClass { Word, Space, Break, Other };

CharClass classOf(const std::string& text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Looking at the lead byte is enough, so the offset must be a character start inside the text.
    // Testing for non-ASCII first keeps the locale out of it for those bytes.
    if (c >= 0x80 || std::isalnum(c) || c == '_') return CharClass::Word;
    if (c == ' ' || c == '\t') return CharClass::Space;
    if (c == '\n' || c == '\r') return CharClass::Break;
    return CharClass::Other;
}

}  // namespace

TextRange wordAt(const std::string& text, std::size_t offset) {
    offset = snappedOffset(text, offset);
    if (text.empty()) return {};
    std::size_t at = offset;
    if (at >= text.size() || classOf(text, at) == CharClass::Break) {
        // On an empty line, or with no text before, there is nothing to select and the caret
        // stays. Otherwise the word before the break is meant: in "ab", LF, "cd", offset 2 gives
        // {0, 2}.
        if (at == 0 || classOf(text, previousBoundary(text, at)) == CharClass::Break) return {offset, 0};
        at = previousBoundary(text, at);
    }
    const CharClass kind = classOf(text, at);
    if (kind == CharClass::Other) return {at, nextBoundary(text, at) - at};
    std::size_t start = at;
    while (start > 0) {
        const std::size_t before = previousBoundary(text, start);
        if (classOf(text, before) != kind) break;
        start = before;
    }
    std::size_t end = at;
    while (end < text.size() && classOf(text, end) == kind) end = nextBoundary(text, end);
    return {start, end - start};
}

std::string withMarkedText(const std::string& text, TextRange selection, const std::string& marked,
                           TextRange* markedRange) {
    selection = snapped(text, selection);
    // Set before the early return, so a caller gets an empty range at the selection's start when
    // nothing is marked.
    if (markedRange) *markedRange = {selection.location, marked.size()};
    // Without marked text the selected characters stay in the result. With "XY" marked over {1, 3}
    // of "hello" it is "hXYo", marked at {1, 2}.
    if (marked.empty()) return text;
    std::string out = text.substr(0, selection.location);
    out += marked;
    out.append(text, selection.end());
    return out;
}

}  // namespace pellam::ui::editing
