/*
 * Asks the condition once before any loop, then runs a nested QEventLoop that a 5 ms poll or a
 * single-shot deadline quits, and asks again for the result.
 */
#include "platform/uiqt/RunUntil.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace pellam::uiqt {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { loop.quit(); });
    deadline.start(static_cast<int>(limit.count()));
    loop.exec();
    return done();
}

}  // namespace pellam::uiqt
