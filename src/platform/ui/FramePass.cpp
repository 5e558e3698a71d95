/*
 * Display links and animation reports run before layout, so a view they leave waiting is laid out
 * in the same pass, before the transaction ends.
 */
#include "platform/ui/FramePass.h"

#include "platform/ui/Animation.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

namespace pellam::ui {

void runFramePass() {
    PELLAM_UI_CHECK_MAIN("the frame pass");
    DisplayLink::fireAll();
    Animator::shared().tick();
    View::layoutPendingViews();
    Transaction::endFrame();
}

bool needsFrame() {
    return Animator::shared().needsFrames() || View::hasPendingLayout() || DisplayLink::anyRunning();
}

}  // namespace pellam::ui
