// A message list screen goes when its last owner lets it go, whether or not
// it was searched in: the shell makes a new one at each sign-in and each
// idiom change, and one kept alive (by its search bar or by the shared list
// the cells ask for) keeps its fetched rows and observers with it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MessageList/MessageListTestSupport.h"
#include "MessageList/ZPMessageListViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"

namespace pellam {
namespace {

using test::MessageListTest;

TEST_F(MessageListTest, AListScreenLetGoIsGone) {
    struct Case {
        const char* what;
        bool searched;
    };
    const Case cases[] = {{"shown", false}, {"searched in", true}};
    // Rows, so that the bar is not under the empty folder's view.
    seed("Inbox", 3, {.read = true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::weak_ptr<ZPMessageListViewController>> made;
        for (int i = 0; i < 3; ++i) {
            auto screen = std::make_shared<ZPMessageListViewController>();
            screen->setAutoFetchMessagesBehindTheScenes(false);
            screen->setShell({.reloadSidebar = {},
                              .openDraftInCompose = {},
                              .checkReachability = [](std::function<void(bool)> answer) { answer(false); }});
            window_->setRootViewController(std::make_shared<ui::NavigationController>(screen));
            driver_->drain();
            screen->setCurrentFolder(folder("Inbox"));
            settleUi();
            ASSERT_EQ(ZPMessageListViewController::sharedInstance().get(), screen.get());
            if (c.searched) {
                ASSERT_TRUE(screen->searchBar());
                screen->tableView().setContentOffset({0, 0});
                driver_->drain();
                driver_->tap(screen->searchBar()->searchField());
                driver_->drain();
                ASSERT_TRUE(driver_->type("lunch"));
                ASSERT_TRUE(driver_->key(ui::KeyPress::Key::Return));
                settleUi();
            }
            made.push_back(screen);
        }
        // The window lets the last one go as well.
        window_->setRootViewController(std::make_shared<ui::NavigationController>(list_));
        settleUi();
        for (std::size_t i = 0; i < made.size(); ++i)
            EXPECT_TRUE(made[i].expired()) << "screen " << i << " outlived its owners";
    }
}

}  // namespace
}  // namespace pellam
