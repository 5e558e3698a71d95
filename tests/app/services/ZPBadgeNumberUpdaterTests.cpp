/*
 * Checks how the icon badge follows a folder's unread count, both when set directly and when
 * queued for the main loop. The fixture keeps the last number announced by the badge notification
 * in announced_, so a test can compare the stored badge with what observers were told. The badge
 * is reached through static calls and is not tied to a fixture, so each test sets a starting
 * number first.
 */
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>

#include "DataModel/RecordsTestSupport.h"
#include "app/services/ZPBadgeNumberUpdater.h"
#include "platform/foundation/NotificationCenter.h"

namespace pellam::app {
namespace {

class ZPBadgeNumberUpdaterTest : public test::RecordsTest {
  protected:
    ZPBadgeNumberUpdaterTest() {
        // The callback captures this, so the destructor has to remove the observer, or a later
        // change would write into a destroyed fixture.
        token_ = NotificationCenter::defaultCenter().addObserver(
            kZPApplicationBadgeNumberDidChangeNotification, nullptr,
            [this](const Notification& n) { announced_ = std::any_cast<long>(n.userInfo); });
    }
    ~ZPBadgeNumberUpdaterTest() override { NotificationCenter::defaultCenter().removeObserver(token_); }

    std::shared_ptr<ZPFolder> folderWithUnread(const std::string& fid, std::int64_t unread) {
        auto account = test::makeAccount(mainContext(), "alex@pellam.test");
        auto folder = test::makeFolder(account, fid);
        folder->setUnread(unread);
        return folder;
    }

    NotificationCenter::Token token_;
    std::optional<long> announced_;
};

TEST_F(ZPBadgeNumberUpdaterTest, OnlyTheInboxSetsTheBadgeToItsUnreadCount) {
    struct Case {
        const char* fid;
        std::int64_t unread;
        long badge;  // the badge afterwards, starting from 7
    };
    const Case cases[] = {{"Inbox", 12, 12}, {"Inbox", 0, 0}, {"Sent", 3, 7}, {"inbox", 4, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fid);
        ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(7);
        // Setting the 7 may itself be announced, so the record is cleared between that and the
        // call under test.
        announced_.reset();
        ZPBadgeNumberUpdater::updateBadgeNumberForFolder(folderWithUnread(c.fid, c.unread), false);
        EXPECT_EQ(ZPBadgeNumberUpdater::applicationIconBadgeNumber(), c.badge);
        // 7 also means "unchanged" here, so an Inbox row with 7 unread would wrongly expect
        // silence.
        if (c.badge != 7)
            EXPECT_EQ(announced_, c.badge);
        else
            EXPECT_FALSE(announced_);
    }
    // The last row left the badge at 7, and a null folder must leave it there.
    ZPBadgeNumberUpdater::updateBadgeNumberForFolder(nullptr, false);
    EXPECT_EQ(ZPBadgeNumberUpdater::applicationIconBadgeNumber(), 7);
}

TEST_F(ZPBadgeNumberUpdaterTest, AQueuedUpdateReadsTheFolderNowAndSetsTheBadgeOnTheMainQueue) {
    ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(0);
    auto inbox = folderWithUnread("Inbox", 5);
    ZPBadgeNumberUpdater::updateBadgeNumberForFolder(inbox, true);
    inbox->setUnread(9);  // read before queueing: this change does not count
    EXPECT_EQ(ZPBadgeNumberUpdater::applicationIconBadgeNumber(), 0);
    EXPECT_TRUE(runMainUntil([] { return ZPBadgeNumberUpdater::applicationIconBadgeNumber() == 5; }));
    EXPECT_EQ(announced_, 5);
}

}  // namespace
}  // namespace pellam::app
