/*
 * Keeps a running total of wrapped lines by holding each paragraph's byte length and line count in
 * two parallel vectors. reset fills them from the whole text; applyEdit finds the touched
 * paragraphs by adding up lengths, measures that stretch anew and splices it in. reset must come
 * first, as applyEdit starts from an existing first paragraph, and again whenever the font or
 * width changes.
 */
#include "MessageCompose/Body/ComposeBodyLineCount.h"

#include <algorithm>
#include <iterator>

#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::compose {

std::uint32_t ComposeBodyLineCount::measure(std::string_view paragraph) const {
    if (paragraph.empty()) return 1;
    const auto lines = ui::TextMeasurer::current().lines(std::string(paragraph), font_, width_,
                                                         ui::LineBreakMode::WordWrap, 0);
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, lines.size()));
}

void ComposeBodyLineCount::appendParagraphs(std::string_view region, std::vector<std::size_t>& lengths,
                                            std::vector<std::uint32_t>& counts) const {
    // A region ending in a line feed yields a last, empty paragraph, and an empty region yields
    // one: "a\n" gives lengths 1 and 0.
    for (std::size_t from = 0;;) {
        const std::size_t nl = region.find('\n', from);
        const std::string_view paragraph =
            region.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
        lengths.push_back(paragraph.size());
        counts.push_back(measure(paragraph));
        if (nl == std::string_view::npos) return;
        from = nl + 1;
    }
}

void ComposeBodyLineCount::reset(std::string_view text, const ui::Font& font, double width) {
    PELLAM_UI_CHECK_MAIN("the body's line count");
    // Font and width are set before the paragraphs are counted because measure reads them.
    font_ = font;
    width_ = width;
    size_ = text.size();
    lengths_.clear();
    counts_.clear();
    appendParagraphs(text, lengths_, counts_);
    lines_ = 0;
    for (const std::uint32_t count : counts_) lines_ += count;
}

bool ComposeBodyLineCount::applyEdit(std::string_view text, ui::TextRange replaced,
                                     std::size_t replacementSize) {
    PELLAM_UI_CHECK_MAIN("the body's line count");
    // Testing the range's end first keeps the subtraction from going below zero. Only sizes are
    // compared, not the text itself.
    if (replaced.end() > size_ || text.size() != size_ - replaced.length + replacementSize) return false;
    // The first paragraph the range touches, and the last: a range that
    // starts or ends at a paragraph's end (its line feed) touches it.
    std::size_t first = 0;
    std::size_t firstStart = 0;
    while (first + 1 < lengths_.size() && replaced.location > firstStart + lengths_[first]) {
        firstStart += lengths_[first] + 1;
        ++first;
    }
    std::size_t last = first;
    std::size_t lastEnd = firstStart + lengths_[first];
    // Deleting the first line feed of "ab\ncd\nef" (location 2, length 1) gives first 0 and, as 3
    // > 2, last 1 with lastEnd 5. newEnd is then 4, and "abcd" is measured as one paragraph.
    while (last + 1 < lengths_.size() && replaced.end() > lastEnd) {
        ++last;
        lastEnd += 1 + lengths_[last];
    }
    // In the new text the same stretch runs from the first paragraph's start
    // to the last one's end moved by the edit, and still holds whole
    // paragraphs only.
    const std::size_t newEnd = lastEnd - replaced.length + replacementSize;
    std::vector<std::size_t> lengths;
    std::vector<std::uint32_t> counts;
    appendParagraphs(text.substr(firstStart, newEnd - firstStart), lengths, counts);

    // The old counts are subtracted before the erase below takes them away.
    for (std::size_t i = first; i <= last; ++i) lines_ -= counts_[i];
    for (const std::uint32_t count : counts) lines_ += count;
    const auto at = static_cast<std::ptrdiff_t>(first);
    const auto past = static_cast<std::ptrdiff_t>(last + 1);
    lengths_.erase(lengths_.begin() + at, lengths_.begin() + past);
    counts_.erase(counts_.begin() + at, counts_.begin() + past);
    lengths_.insert(lengths_.begin() + at, lengths.begin(), lengths.end());
    counts_.insert(counts_.begin() + at, counts.begin(), counts.end());
    size_ = text.size();
    return true;
}

}  // namespace pellam::compose
