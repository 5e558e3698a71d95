// How deeply a JSON text nests, and what it would take in memory once read,
// found without building it. Reading JSON does not recurse, but copying,
// comparing, writing out and walking a value do, once per level: a reply of
// a few hundred thousand opening brackets would take a thread's whole stack.
// And a value costs far more than its text: each `{}` of a reply is an
// object with a map on the heap, some thirty times its three bytes. Text
// from outside (a service's reply, a file another run wrote) is measured
// before it is parsed.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellam {

// Deeper than anything a service of ours sends, far shallower than a stack
// runs out at.
inline constexpr std::size_t kMaxJSONDepth = 64;

// Whether no array or object of the text lies deeper than `maxDepth` levels
// (the outermost is level 1). Text that is not JSON is measured up to where
// it stops being JSON, so the parse that follows reports its fault.
bool jsonNestsWithin(std::string_view text, std::size_t maxDepth = kMaxJSONDepth);

// What a text would take once read into a nlohmann::json.
struct JSONMeasure {
    bool withinDepth = true;
    // Whether the cost stayed within the `maxBuiltBytes` asked for.
    bool withinCost = true;
    // The most the value holds at once, in bytes, from its reading to its
    // freeing: what it allocates (each heap block with its allocator's
    // header and rounding), the spare room of its arrays, the reader's
    // buffers (for the longest string, and for what lies between strings
    // and numbers) and the stack its freeing goes through. An estimate from
    // above, never below; counted up to where the measure stopped (a limit
    // passed, or the text not JSON).
    std::size_t builtBytes = 0;
};

// Measures the text, stopping at the first level deeper than `maxDepth` or
// as soon as its cost passes `maxBuiltBytes`.
JSONMeasure measureJSON(std::string_view text, std::size_t maxDepth, std::size_t maxBuiltBytes);

}  // namespace pellam
