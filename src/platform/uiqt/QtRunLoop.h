// The main queue served by the Qt event loop: the application's loop. Blocks
// queued on the main queue, from any thread, run on the main thread in the
// order they were queued, as events of the Qt loop; at the end of each loop
// turn (before the loop waits for more events) every main-queue store
// context processes its pending changes, as the platform does. An exception
// out of that processing (an observer's, say) goes to the application's
// uncaught-exception handler; the main queue reports its blocks' own. When
// the Qt application quits, the application object hears that it will
// terminate; the application's exit requests end the Qt loop with their
// status.
//
// One at a time, made on the main thread after the Qt application object
// and destroyed before it; while it lives it is the main queue's loop, and
// when it goes the plain loop (and with it tests' drain) is back.
#pragma once

#include <memory>

#include "platform/dispatch/Dispatch.h"

namespace pellam::uiqt {

class QtRunLoop {
  public:
    QtRunLoop();
    ~QtRunLoop();
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellam::uiqt
