#include "platform/foundation/JSONDepth.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellam {

namespace {

using nlohmann::json;

// A heap block of `bytes` as glibc's allocator hands it out: an 8-byte
// header, rounded up to 16, never under 32. Other allocators of the kind
// take about as much.
constexpr std::size_t heapBlock(std::size_t bytes) {
    return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

// What each part of a value costs once built. A value is 16 bytes where its
// parent holds it; an object or array keeps its container on the heap, a
// string its std::string, and that its characters when they are too many
// to keep inline. An object's member is a node of a balanced tree: its
// links, its key and its value.
constexpr std::size_t kSlot = sizeof(json);
constexpr std::size_t kObject = heapBlock(sizeof(json::object_t));
constexpr std::size_t kMember = heapBlock(4 * sizeof(void*) + sizeof(json::object_t::value_type));
constexpr std::size_t kString = heapBlock(sizeof(json::string_t));
// An array's container, and the header and rounding of its storage.
constexpr std::size_t kArray = heapBlock(sizeof(json::array_t)) + 16;
// An array's storage doubles as it grows, so it holds up to twice its
// elements.
constexpr std::size_t kElement = 2 * kSlot;

// The characters of a string or key beyond what std::string keeps inline.
std::size_t characters(const std::string& text) {
    static const std::size_t inlineCapacity = std::string().capacity();
    return text.size() > inlineCapacity ? heapBlock(text.size() + 1) : 0;
}

// What reading takes besides the value, however small the text: the
// reader's buffers and stacks.
constexpr std::size_t kReading = 1024;
// The reader keeps each string or number twice as it reads it (its value,
// and its text for errors), each in a buffer that doubles as it grows and
// so is held three times over while it moves; then the value's copy.
constexpr std::size_t kTextCopies = 7;
// The reader's text for errors also gathers everything from the last
// string or number on: every bracket, comma, colon, space, `true`, `false`
// and `null`. A text of nothing but `[{},{},...]`, `[null,null,...]` or
// spaces is held whole, and three times over while its buffer moves.
constexpr std::size_t kRunCopies = 3;

// The longest run of text outside strings and numbers: what the reader
// gathers between two of them (an estimate from above: the characters of a
// number after its first count too).
std::size_t longestRunBetweenTokens(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // To the closing quote: the first one after an even number of
            // backslashes. The string's bytes are skipped in bulk, as most
            // of a reply's bytes are in its strings.
            for (;;) {
                const auto close = text.find('"', i + 1);
                if (close == std::string_view::npos) return longest;
                std::size_t backslashes = 0;
                while (text[close - 1 - backslashes] == '\\') ++backslashes;
                i = close;
                if (backslashes % 2 == 0) break;
            }
            run = 0;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    return longest;
}
// A value is freed through a stack of the children still to free, which
// grows to the sum of the widths of the containers on a path (a slot each,
// in storage that doubles, held twice over while it moves).
constexpr std::size_t kFreeingSlot = 3 * kSlot;

// Counts levels and cost as the reader goes and stops it at the first level
// too deep or the first byte over the cost allowed; the reader keeps its own
// place without recursing.
class Measurer {
  public:
    Measurer(std::size_t maxDepth, std::size_t maxBuiltBytes, std::size_t longestRun)
        : maxDepth_(maxDepth), maxBytes_(maxBuiltBytes), reading_(kReading + kRunCopies * longestRun) {}

    // Whether the text may be read at all: the reader's own buffers may
    // already pass the cost allowed.
    bool start() { return add(0, 0); }

    JSONMeasure result() const {
        JSONMeasure out;
        out.withinDepth = !tooDeep_;
        out.withinCost = !tooCostly_;
        out.builtBytes = total();
        return out;
    }

    bool null() { return value(0); }
    bool boolean(bool) { return value(0); }
    bool number_integer(json::number_integer_t) { return value(0); }
    bool number_unsigned(json::number_unsigned_t) { return value(0); }
    bool number_float(json::number_float_t, const std::string& text) { return value(0, text.size()); }
    bool string(std::string& text) { return value(kString + characters(text), text.size()); }
    bool binary(json::binary_t&) { return value(0); }
    bool key(std::string& text) {
        widen();
        return add(kMember + characters(text), text.size());
    }
    bool start_object(std::size_t) { return value(kObject) && enter(false); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return value(kArray) && enter(true); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  private:
    // The bytes held at the worst moment: the value built, plus the most of
    // what reading or freeing it holds besides. While it is read, that is
    // the largest array's old storage as it moves to its new, and the
    // buffers of the longest string; while it is freed, the stack of the
    // children still to free, no longer than the widest container of each
    // level laid end to end.
    std::size_t total() const {
        return built_ + reading_ + kTextCopies * longestText_ + kFreeingSlot * widths_;
    }

    // A value in an array takes a place in its storage; one in an object is
    // held in the member's node, counted with its key.
    bool value(std::size_t cost, std::size_t textBytes = 0) {
        if (!open_.empty() && open_.back().first) {
            cost += kElement;
            widen();
        }
        return add(cost, textBytes);
    }

    // One more element or member in the innermost container.
    void widen() {
        const std::size_t level = open_.size() - 1;
        if (++open_.back().second <= widest_[level]) return;
        widest_[level] = open_.back().second;
        ++widths_;
    }

    bool add(std::size_t cost, std::size_t textBytes) {
        built_ += cost;
        longestText_ = std::max(longestText_, textBytes);
        if (total() <= maxBytes_) return true;
        tooCostly_ = true;
        return false;
    }

    bool enter(bool isArray) {
        if (open_.size() >= maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        open_.emplace_back(isArray, 0);
        if (widest_.size() < open_.size()) widest_.push_back(0);
        return true;
    }

    bool leave() {
        open_.pop_back();
        return true;
    }

    std::size_t maxDepth_, maxBytes_, reading_;
    // For each open level: whether it is an array, and how many elements or
    // members it holds so far.
    std::vector<std::pair<bool, std::size_t>> open_;
    // For each level, the most elements or members a container there holds;
    // and their sum.
    std::vector<std::size_t> widest_;
    std::size_t widths_ = 0;
    std::size_t built_ = 0, longestText_ = 0;
    bool tooDeep_ = false, tooCostly_ = false;
};

}  // namespace

JSONMeasure measureJSON(std::string_view text, std::size_t maxDepth, std::size_t maxBuiltBytes) {
    // The run is found first: a text whose runs alone pass the cost is
    // refused without the reader's gathering them.
    Measurer measurer(maxDepth, maxBuiltBytes, longestRunBetweenTokens(text));
    if (measurer.start()) json::sax_parse(text, &measurer);
    return measurer.result();
}

bool jsonNestsWithin(std::string_view text, std::size_t maxDepth) {
    return measureJSON(text, maxDepth, std::numeric_limits<std::size_t>::max()).withinDepth;
}

}  // namespace pellam
