// What every web-view benchmark process does before it makes its
// application object: the software renderer on the offscreen platform,
// quiet logs, the main thread bound and the web engine prepared as the
// client prepares it (started only by a web view).
#pragma once

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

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

// Runs the event loop until `done` or `seconds` have passed; false when
// the time ran out. Sleeps between events (a timer wakes it to look
// again): a loop that polls would take a processor from the engine it
// measures.
inline bool waitForEvents(const std::function<bool()>& done, double seconds) {
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace pellam::bench
