// A callback once a frame while it runs, from the frame pass, at the clock's
// time: what moves by physics rather than by a layer animation (a scroll
// view decelerating) computes where it is from that time. While a link runs
// the application keeps asking for frames; in tests the driver's advance
// fires it once a frame.
#pragma once

#include <functional>

#include "platform/dispatch/Dispatch.h"

namespace pellam::ui {

class DisplayLink {
  public:
    using Callback = std::function<void(dispatch::TimePoint now)>;
    explicit DisplayLink(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void start();
    void stop();
    bool isRunning() const { return running_; }

    // For the frame pass.
    static void fireAll();
    static bool anyRunning();

  private:
    Callback callback_;
    bool running_ = false;
};

}  // namespace pellam::ui
