/*
 * Runs a step with the shared animator finishing at once, then strips leftover animations from the
 * window's whole view tree.
 */
#include "Animations.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"

namespace pellam::screens {

void stopAnimations(ui::View& view) {
    view.layer().removeAllAnimations();
    for (const auto& child : view.subviews()) stopAnimations(*child);
}

void atOnce(ui::Window& window, const std::function<void()>& step) {
    ui::Animator& animator = ui::Animator::shared();
    const bool was = animator.finishesAtOnce();
    animator.setFinishesAtOnce(true);
    step();
    // Work from one pass can queue more for the next; what needs a fourth stays pending.
    for (int i = 0; i < 3; ++i) {
        dispatch::drainMainQueue();
        animator.tick();
        window.layoutIfNeeded();
    }
    stopAnimations(window);
    // A nested call read true, so the outer one keeps finishing at once.
    animator.setFinishesAtOnce(was);
}

}  // namespace pellam::screens
