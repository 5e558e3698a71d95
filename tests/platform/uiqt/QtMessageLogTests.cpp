// Qt's messages reach the process's logger at their own level, with their
// category: information goes where information goes (the file), and only
// warnings and errors reach the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QtGlobal>

#include "platform/uiqt/QtMessageLog.h"
#include "support/LogCapture.h"

namespace pellam::uiqt {
namespace {

Q_LOGGING_CATEGORY(testCategory, "pellam.test.qt")

TEST(QtMessageLog, QtsMessagesGoToTheLogAtTheirOwnLevel) {
    test::LogCapture log;
    routeQtMessagesToLog();
    qInfo("a note");
    qWarning("a warning");
    qCritical("a failure");
    qCInfo(testCategory, "a category's note");
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"info Qt: a note", "warning Qt: a warning", "error Qt: a failure",
                                        "info Qt pellam.test.qt: a category's note"}));
}

}  // namespace
}  // namespace pellam::uiqt
