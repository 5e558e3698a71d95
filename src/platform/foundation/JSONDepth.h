// How deeply a JSON text nests, found without building it. Reading JSON
// does not recurse, but copying, comparing, writing out and walking a value
// do, once per level: a reply of a few hundred thousand opening brackets
// would take a thread's whole stack. Text from outside (a service's reply,
// a file another run wrote) is measured before it is parsed.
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

}  // namespace pellam
