// One turn of the ui, as the platform does at the end of each loop turn and
// display frame: display links, animation reports and endings due at the clock's now, then
// layout of every view waiting for it, then the end of the frame's implicit
// transaction. The application runs it from the window's frame hook; the
// test driver runs it whenever it drains or advances.
#pragma once

namespace pellam::ui {

void runFramePass();
// Whether another frame has work: something animates where it shows or
// will end, a display link runs, a completion waits or a view waits for
// layout. The renderer asks for frames only while it does.
bool needsFrame();

}  // namespace pellam::ui
