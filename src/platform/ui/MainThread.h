// Views, layers and animations belong to the main thread. Debug and test
// builds check every change against that and abort at the first one made
// elsewhere; release builds leave the check out.
#pragma once

#include "platform/dispatch/Dispatch.h"

namespace pellam::ui {

const dispatch::QueueAffinity& mainThreadAffinity();

}  // namespace pellam::ui

#define PELLAM_UI_CHECK_MAIN(what) PELLAM_CHECK_ON_QUEUE(::pellam::ui::mainThreadAffinity(), what)
