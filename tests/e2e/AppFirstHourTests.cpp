// A user's first hour with the application, in a real window: the first
// start and sign-in, the drawer and its counts, refreshing and reading far
// down a big folder, triage by swipe, edit mode and the move picker.
#include <algorithm>
#include <set>

#include "DataModel/ZPFolder.h"
#include "e2e/AppScenario.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace pellam::test {
namespace {

using AppFirstHourTest = AppScenarioTest;

TEST_F(AppFirstHourTest, TheFirstStartSignsInAfterAWrongPasswordAndFillsTheInbox) {
    startSignedOut();
    EXPECT_TRUE(splashAtLaunch_) << "no splash while the application started";
    EXPECT_TRUE(screen()) << "no sign-in screen";

    ASSERT_TRUE(signInThroughTheScreen("not-the-password"));
    EXPECT_EQ(alertMessage(), localized("kZPLoginErrorMessageInvalidCredentials"));
    checkpoint("a wrong password is refused");
    tapAlertButton(0);
    EXPECT_FALSE(delegate_->currentAccount());
    EXPECT_TRUE(screen()) << "the sign-in screen went after a refusal";

    ASSERT_TRUE(signInThroughTheScreen(kPassword));
    ASSERT_TRUE(waitForInbox());
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *alertMessage();
    checkpoint("the Inbox after the sign-in", Compare::ScreenStoreAndService);
    EXPECT_FALSE(rowsOnScreen().empty());
    EXPECT_FALSE(list().isActivityIndicatorShown()) << "the spinner kept turning";
    ASSERT_TRUE(waitUntil([&] {
        return ui::Application::sharedApplication().applicationIconBadgeNumber() ==
               static_cast<int>(serviceUnread(kInboxFolderID));
    })) << "the badge shows "
        << ui::Application::sharedApplication().applicationIconBadgeNumber() << ", the Inbox has "
        << serviceUnread(kInboxFolderID) << " unread";
    EXPECT_GT(serviceUnread(kInboxFolderID), 0u) << "the demo Inbox should have unread mail";
}

}  // namespace
}  // namespace pellam::test
