// Waiting for the engine to finish what it has been given: its queues, the
// work those hand to the shared pool and the main queue, and the sends and
// saves still open. For the code that drives the engine from outside and
// must see its work done before it looks (tests, benchmarks, the screens
// tool); the application itself never waits for it.
#pragma once

#include <chrono>

namespace pellam::mailprocessing {

// Runs the main queue on the calling (main) thread meanwhile. False when
// work was still queued after `limit`.
bool settleEngine(std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace pellam::mailprocessing
