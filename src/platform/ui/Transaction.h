// Transactions of layer changes: whether a layer of its own animates its
// changes implicitly, with what duration and curve, and a completion for the
// animations a transaction started. Without an explicit transaction the
// defaults hold (actions on, 0.25 s, the default curve) unless changed, and
// then until the end of the frame.
#pragma once

#include <functional>

#include "platform/ui/Animation.h"

namespace pellam::ui {

class Transaction {
  public:
    static void begin();
    // Closes the innermost transaction; its completion runs once every
    // animation added inside it has stopped (with the next tick when none).
    static void commit();

    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static TimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(TimingFunction timing);
    static void setCompletionBlock(std::function<void()> completion);

    // Settings made with no transaction open hold until the end of the frame;
    // the frame pass ends them here.
    static void endFrame();

    // For Layer: an animation being added joins the open transactions, whose
    // completions wait for it.
    static void join(LayerAnimation& animation);
};

}  // namespace pellam::ui
