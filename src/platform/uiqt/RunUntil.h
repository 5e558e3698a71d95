// Runs the Qt event loop until a condition holds or a time limit passes: a
// real loop that waits between turns, so that what happens at the end of a
// turn (a window host asking for its frames, the main queue's blocks) does
// happen, which a loop of processEvents calls never reaches. The condition
// is looked at every few milliseconds. For tools that drive a real window
// and for tests; main thread only.
#pragma once

#include <chrono>
#include <functional>

namespace pellam::uiqt {

// True when `done` held before the limit passed.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace pellam::uiqt
