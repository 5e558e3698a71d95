// What every web-view benchmark process does before it makes its
// application object: the software renderer on the offscreen platform,
// quiet logs, the main thread bound and the web engine prepared as the
// client prepares it (started only by a web view).
#pragma once

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "platform/dispatch/Dispatch.h"
#include "platform/uiweb/WebEngine.h"

namespace pellam::bench {

inline void prepareWebBenchProcess() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QSG_RENDER_LOOP", "basic", 1);
    spdlog::set_level(spdlog::level::warn);
    dispatch::bindMainThread();
    uiweb::prepareWebEngine();
}

}  // namespace pellam::bench
