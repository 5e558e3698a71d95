// How many lines a body's text is set in, kept up to date edit by edit.
//
// The body field grows with its text, so every keystroke asks how tall the
// text is. Measuring the whole text again for that would make a keystroke
// in a long body cost as much as setting the body anew. Lines break at line
// feeds and each paragraph wraps on its own, so an edit changes only the
// paragraphs it touches: those are measured again, the rest keep their
// count. The count matches the text view's own line breaking (the shared
// text measurer, wrapping by words), a paragraph that is empty taking one
// line.
//
// Main thread only (it measures with the views' text measurer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/TextEditing.h"

namespace pellam::compose {

class ComposeBodyLineCount {
  public:
    // Measures all of `text` for lines of `width` points in `font`.
    void reset(std::string_view text, const ui::Font& font, double width);

    // `text` is the whole text after the range `replaced` of the text
    // before (byte offsets) was replaced by `replacementSize` bytes: only
    // the paragraphs the range touched, and those the replacement made,
    // are measured. False, changing nothing, when the edit does not fit the
    // text counted (the caller then resets).
    bool applyEdit(std::string_view text, ui::TextRange replaced, std::size_t replacementSize);

    std::size_t lineCount() const { return lines_; }
    std::size_t textSize() const { return size_; }
    double width() const { return width_; }
    const ui::Font& font() const { return font_; }

  private:
    std::uint32_t measure(std::string_view paragraph) const;
    // Counts the paragraphs of `region` (which holds no text of other
    // paragraphs) into `lengths` and `counts`.
    void appendParagraphs(std::string_view region, std::vector<std::size_t>& lengths,
                          std::vector<std::uint32_t>& counts) const;

    ui::Font font_;
    double width_ = 0;
    std::size_t size_ = 0;   // bytes of the text counted
    std::size_t lines_ = 0;  // the sum of counts_
    // Each paragraph's length in bytes (without its line feed) and the
    // lines it wraps to. There is always one paragraph, maybe empty.
    std::vector<std::size_t> lengths_;
    std::vector<std::uint32_t> counts_;
};

}  // namespace pellam::compose
