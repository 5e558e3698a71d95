#include "platform/uiqt/QtMessageLog.h"

#include <string_view>

#include <QString>
#include <QtGlobal>

#include "platform/foundation/Log.h"

namespace pellam::uiqt {

namespace {

spdlog::level::level_enum levelOf(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return spdlog::level::debug;
        case QtInfoMsg:
            return spdlog::level::info;
        case QtWarningMsg:
            return spdlog::level::warn;
        case QtCriticalMsg:
        case QtFatalMsg:
            return spdlog::level::err;
    }
    return spdlog::level::warn;
}

void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = context.category ? context.category : "default";
    const spdlog::source_loc where{context.file ? context.file : "", context.line,
                                   context.function ? context.function : ""};
    if (std::string_view(category) == "default")
        log::logger().log(where, levelOf(type), "Qt: {}", message.toStdString());
    else
        log::logger().log(where, levelOf(type), "Qt {}: {}", category, message.toStdString());
    // Qt ends the process after a fatal message: the line is written now,
    // not left to the worker that writes the main thread's lines.
    if (type == QtFatalMsg) log::logger().flush();
}

}  // namespace

void routeQtMessagesToLog() {
    qInstallMessageHandler(logQtMessage);
}

}  // namespace pellam::uiqt
