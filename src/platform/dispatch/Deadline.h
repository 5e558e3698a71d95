// One time budget shared by a chain of waits: each wait takes only what is
// left of it, so the chain as a whole ends when the budget does, however
// many steps it has and whichever of them stalls.
//
// The budget can name a point before its end (a share of it) where the
// waiting stops and the cutting starts, leaving the rest for what was cut
// to wind down.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace pellam::dispatch {

class Deadline {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Tests pass their own clock to see which step got how much.
    using Clock = std::function<TimePoint()>;

    explicit Deadline(std::chrono::milliseconds budget, double cutShare = 1.0, Clock clock = {})
        : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
          budget_(budget),
          end_(clock_() + budget),
          cut_(end_ - budget +
               std::chrono::duration_cast<std::chrono::milliseconds>(budget *
                                                                     std::clamp(cutShare, 0.0, 1.0))) {}

    std::chrono::milliseconds budget() const { return budget_; }
    // What is left until the end; never below zero.
    std::chrono::milliseconds left() const { return until(end_); }
    // What is left until the cut; never below zero.
    std::chrono::milliseconds leftBeforeCut() const { return until(cut_); }
    bool passed() const { return left().count() == 0; }

  private:
    std::chrono::milliseconds until(TimePoint point) const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(point - clock_());
        return std::max(left, std::chrono::milliseconds(0));
    }

    Clock clock_;
    std::chrono::milliseconds budget_;
    TimePoint end_;
    TimePoint cut_;
};

}  // namespace pellam::dispatch
