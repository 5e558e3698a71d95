/*
 * Drives the mail application as a user would, in a real Qt window against a test service, and
 * reads back what the screen, the store and the service hold. A test starts the application first,
 * since that makes the delegate and the window the other helpers work on. Gestures and typing
 * mostly go through the test driver, and waitUntil then turns the loop, moving the application's
 * clock along, until the expected state comes or the time is up. Store reads use a fresh context
 * and mailbox reads go through withMailbox, so what they return does not come from the list's own
 * objects. checkpoint brings the sides together: it takes a picture and compares the rows on
 * screen with the store's and, where asked, the service's.
 */
#include "e2e/AppScenario.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "Contacts/ZPContactsListViewController.h"
#include "Contacts/ZPContactsTableViewDataSource.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarFooterView.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::test {

namespace {

// Looks at the view's own flags alone and not at its ancestors'; visit makes up for that by never
// going below a view that fails this. An alpha under 0.01 counts as hidden.
bool shows(const ui::View& view) {
    return !view.isHidden() && view.alpha() >= 0.01;
}

// Visible views from `view` down, front-most last as the tree orders them.
void visit(ui::View& view, const std::function<void(ui::View&)>& f) {
    // Returning here cuts off the whole subtree, so a label whose own flags say visible is not
    // reported when a view above it is hidden.
    if (!shows(view)) return;
    f(view);
    for (const auto& sub : view.subviews()) visit(*sub, f);
}

// No value means the view is of a kind that carries no text, which is not the same as an empty
// text: a search for "" matches an empty label but not a plain container.
std::optional<std::string> textOf(const ui::View& view) {
    if (const auto* label = dynamic_cast<const ui::Label*>(&view)) return label->text();
    if (const auto* button = dynamic_cast<const ui::Button*>(&view)) return button->currentTitle();
    if (const auto* field = dynamic_cast<const ui::TextField*>(&view)) return field->text();
    return std::nullopt;
}

// Whether any of the view's ancestors up to its window clips it away or
// places it off the window: a row scrolled out of sight still "shows" by
// its own flags.
bool onWindow(const ui::View& view) {
    // A view that is in no window cannot be seen. For the others the bounds are converted to the
    // window's coordinates, which takes in every scroll offset on the way. Any overlap is enough,
    // but a shared edge is not: in a window 320 wide, a frame starting at x = 320 is off it.
    const ui::View* window = view.window();
    if (!window) return false;
    const ui::Rect frame = view.convertRectToView(view.bounds(), window);
    const ui::Rect screen = window->bounds();
    return frame.origin.x < screen.origin.x + screen.size.width &&
           frame.origin.x + frame.size.width > screen.origin.x &&
           frame.origin.y < screen.origin.y + screen.size.height &&
           frame.origin.y + frame.size.height > screen.origin.y;
}

// The application's windows that show, front-most first.
std::vector<ui::Window*> windowsFrontFirst() {
    std::vector<ui::Window*> out;
    for (auto* window : ui::Application::sharedApplication().windows())
        if (!window->isHidden()) out.push_back(window);
    // The sort is stable, so windows of the same level keep the order the application lists them
    // in: levels 0, 2, 0 become 2, 0, 0 with the two zeros as they were.
    std::stable_sort(out.begin(), out.end(), [](const ui::Window* a, const ui::Window* b) {
        return a->windowLevel() > b->windowLevel();
    });
    return out;
}

// A picture whose every pixel is one colour shows nothing of the screen.
bool blank(const QImage& image) {
    // No picture at all counts as blank too, so a screenshot that failed does not pass for a drawn
    // window.
    if (image.isNull() || image.width() == 0 || image.height() == 0) return true;
    // In this format each pixel is one 32-bit QRgb, which the cast of the scan line below depends
    // on. An image of another depth would be read wrongly.
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (line[x] != first) return false;
    }
    return true;
}

}  // namespace

AppScenarioTest::AppScenarioTest() = default;
AppScenarioTest::~AppScenarioTest() = default;

// The host is built on the delegate's window, so it goes before the base class takes its own
// things down. The engine factory is cleared after that, and only if this test installed the
// recorder, so that the next test does not inherit it.
void AppScenarioTest::TearDown() {
    host_.reset();
    LoginScreenTest::TearDown();
    if (recordingWebEngine_) ui::WebView::setEngineFactory({});
    recordingWebEngine_ = false;
}

// ---- the application ---------------------------------------------------------

void AppScenarioTest::startSignedOut(ui::UserInterfaceIdiom idiom) {
    // The idiom, the screen size, the observer and the realScreens_ flag are all set before
    // showSignIn brings the application up. The observer notes whether the splash was there at the
    // launch itself, which cannot be asked afterwards.
    ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
    ui::Screen::mainScreen().setSize(std::nullopt);
    launchObserver_ = [this] { splashAtLaunch_ = delegate_->splash() != nullptr; };
    realScreens_ = true;
    showSignIn(idiom);
    // Must hold before the next line, as the host is made from this window.
    ASSERT_TRUE(delegate_->window());
    host_ = std::make_unique<uiquick::QuickWindowHost>(delegate_->window(), 1);
    host_->quickWindow().show();
    // The X server maps the window in its own time; a picture taken before
    // that would be of nothing.
    ASSERT_TRUE(waitUntil([&] { return host_->quickWindow().isExposed(); }))
        << "the window did not come on the display";
    checkpoint("the sign-in screen");
}

::testing::AssertionResult AppScenarioTest::signInThroughTheScreen(const std::string& password) {
    // Asked first, so that a missing screen is reported as such before anything is typed into it.
    if (!screen()) return ::testing::AssertionFailure() << "no sign-in screen shows";
    enter(kEmail, password);
    return tapSignInAndWait();
}

::testing::AssertionResult AppScenarioTest::waitForInbox() {
    // This wait has to come before the next one: list() goes through the coordinator, which exists
    // only once the main screens do. The sign-in screen must also be gone, hence the check that
    // nothing is presented.
    if (!waitUntil(
            [&] { return delegate_->currentAccount() && !presented() && delegate_->mainUICoordinator(); }))
        return ::testing::AssertionFailure() << "the main screens did not come after the sign-in";
    // At least one row is required, so an account with an empty Inbox would run into the time
    // limit here.
    if (!waitUntil(
            [&] { return list().currentFolderID() == kInboxFolderID && list().fetchedObjectsCount() > 0; }))
        return ::testing::AssertionFailure() << "the Inbox did not fill";
    return waitForList();
}

// A failed step returns from here and skips the later ones. Callers need ASSERT_NO_FATAL_FAILURE
// to stop as well.
void AppScenarioTest::startAndSignIn(ui::UserInterfaceIdiom idiom) {
    ASSERT_NO_FATAL_FAILURE(startSignedOut(idiom));
    ASSERT_TRUE(signInThroughTheScreen(kPassword));
    ASSERT_TRUE(waitForInbox());
}

::testing::AssertionResult AppScenarioTest::showFolder(const std::string& name, const std::string& fid) {
    // Counted before the folder is tapped. Taken later, the count could already include the check
    // this waits for, and the wait would then look for one more that never comes.
    const std::size_t checks = service_->requestCount("CheckMail");
    if (auto opened = openDrawer(); !opened) return opened;
    if (auto tapped = tapDrawerFolder(name); !tapped) return tapped;
    if (!waitUntil([&] { return list().currentFolderID() == fid; }))
        return ::testing::AssertionFailure() << "the list did not switch to " << fid;
    if (!waitUntil(
            [&] { return !sidebar::ZorvelSidebar::sharedManager().uncoveredSidebar(nullptr, nullptr); }))
        return ::testing::AssertionFailure() << "the drawer stayed open";
    // Three things together: a new request has reached the service, the list no longer counts
    // itself as checking, and the spinner is gone. The request alone would only show that the
    // check began. The failure text gives the last two, so a hang tells which of them stayed.
    if (!waitUntil(
            [&] {
                return service_->requestCount("CheckMail") > checks && !list().checkMailInProgress() &&
                       !list().isActivityIndicatorShown();
            },
            kSpinnerLimit))
        return ::testing::AssertionFailure()
               << "hang: the check of " << fid << " did not end (spinner "
               << list().isActivityIndicatorShown() << ", check " << list().checkMailInProgress() << ")";
    return waitForList();
}

// The reference stays good after the local pointer goes, because the delegate holds the
// coordinator. restart() replaces the delegate, so neither this reference nor the one from list()
// should be kept across it.
app::ZPMainUICoordinatorBase& AppScenarioTest::coordinator() {
    auto coordinator =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    EXPECT_TRUE(coordinator) << "no main screens";
    return *coordinator;
}

ZPMessageListViewController& AppScenarioTest::list() {
    return *coordinator().messageListViewController();
}

::testing::AssertionResult AppScenarioTest::waitForList() {
    // A list that has not begun to check passes at once. Callers that expect a new check therefore
    // wait for the service's request count to rise first, as showFolder and pullToRefresh do.
    if (!waitUntil([&] { return !list().checkMailInProgress(); }))
        return ::testing::AssertionFailure() << "the list's check for mail did not end";
    settleEngine();
    driver_->drain();
    return ::testing::AssertionSuccess();
}

// `done` is asked again on every turn, after the application has moved on, so it may run many
// times, and what it captures by reference keeps the values of the last turn. The result is false
// when the limit passes first.
bool AppScenarioTest::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto last = std::chrono::steady_clock::now();
    auto drawn = last;
    return runUntil(
        [&] {
            // Time passes as it does on screen, at its own pace (a frame at
            // most per turn): what animates moves on and what waits for a
            // moment comes, and a reply the service holds back takes as
            // long for the application as it does for the test.
            const auto now = std::chrono::steady_clock::now();
            // The time since the last turn, cut to one frame in the call below. A turn that took
            // as long as three frames moves the application by one, so after a slow stretch its
            // clock lags behind real time but never jumps over a step of an animation.
            const double elapsed = std::chrono::duration<double>(now - last).count();
            last = now;
            driver_->advance(std::min(elapsed, ui::TestDriver::kFrameInterval));
            // The real window hears the X server (exposure, focus) and draws
            // as the application's loop would let it, once a frame: a
            // display paces frames so, a virtual one does not.
            if (std::chrono::duration<double>(now - drawn).count() >= ui::TestDriver::kFrameInterval) {
                // `drawn` is kept apart from `last`: `last` moves on every turn, `drawn` only when
                // a whole frame has gone by, and so Qt's events are handled at most once a frame
                // however fast the turns are.
                drawn = now;
                QCoreApplication::processEvents();
            }
            return done();
        },
        limit);
}

// ---- the user's hands ---------------------------------------------------------

ui::View* AppScenarioTest::viewShowing(const std::string& text) {
    // The windows are taken front to back and the search ends at the first that has a reachable
    // match, so a text in an alert's window wins over the same text in the window behind.
    for (auto* window : windowsFrontFirst()) {
        // Of the views showing the text, the one a touch at its centre
        // reaches (itself, or what holds it, such as its row or button): a
        // label under a sheet or a closed drawer shows by its own flags but
        // not to the user.
        ui::View* reachable = nullptr;
        visit(*window, [&](ui::View& view) {
            // The text must match in full: "Reply" does not find "Reply All".
            if (textOf(view) != text || !onWindow(view)) return;
            const ui::Rect b = view.bounds();
            const ui::Point centre = view.convertPointToView(
                {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window);
            ui::View* hit = window->hitTest(centre, nullptr);
            // The first loop climbs from the view and accepts a hit on the view itself or on
            // something that holds it, such as the button around a label. The second climbs from
            // the hit and accepts a hit on something inside the view. A sheet lying over the view
            // is neither, so the view is passed over. With several matches the last one visited,
            // the front-most, is kept.
            for (ui::View* v = &view; v && hit; v = v->superview())
                if (v == hit) reachable = &view;
            for (ui::View* v = hit; v; v = v->superview())
                if (v == &view) reachable = &view;
        });
        if (reachable) return reachable;
    }
    return nullptr;
}

bool AppScenarioTest::tapText(const std::string& text) {
    // Set within the wait, so the view tapped is the one found on the very last turn and not one
    // from before the screen changed. Waiting also lets a caller name a text that has yet to
    // appear.
    ui::View* target = nullptr;
    if (!waitUntil([&] { return (target = viewShowing(text)) != nullptr; })) return false;
    driver_->tap(*target);
    driver_->drain();
    return true;
}

::testing::AssertionResult AppScenarioTest::openDrawer() {
    auto& top = *coordinator().topNavigationController();
    // Taps the button whether or not the drawer is open already, which is why tapDrawerRow and
    // tapFooterTerms ask uncoveredSidebar before they call this.
    const auto& item = top.revealSidebarButton();
    if (!item || !item->customView())
        return ::testing::AssertionFailure() << "the list's bar has no drawer button";
    driver_->tap(*item->customView());
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    if (!waitUntil([&] { return facade.uncoveredSidebar(nullptr, nullptr); }))
        return ::testing::AssertionFailure() << "the drawer did not open";
    driver_->drain();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppScenarioTest::tapDrawerFolder(const std::string& name) {
    // Matches the start of a row's text, because a row may carry a count after the name: "Inbox"
    // finds "Inbox (3)". It would find "Inbox old" as well, and the first match wins. Only rows in
    // sight are looked at; nothing is scrolled.
    auto table = sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().sidebarNavTableView();
    if (!table) return ::testing::AssertionFailure() << "the drawer has no table";
    for (auto* cell : table->visibleCells()) {
        bool named = false;
        visit(*cell, [&](ui::View& view) {
            if (auto text = textOf(view); text && text->rfind(name, 0) == 0) named = true;
        });
        if (!named) continue;
        driver_->tap(*cell);
        driver_->drain();
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the drawer shows no row named " << name;
}

ZPContactsListViewController* AppScenarioTest::contactsPicker(
    messagecompose::ZPMessageComposeViewController& c) {
    // Null covers each way the picker can be absent: nothing presented, something other than a
    // navigation controller, or another screen on top of it. The cast passes a null pointer
    // through.
    auto* navigation = dynamic_cast<ui::NavigationController*>(c.presentedViewController());
    return navigation ? dynamic_cast<ZPContactsListViewController*>(navigation->topViewController())
                      : nullptr;
}

::testing::AssertionResult AppScenarioTest::tapContactRow(messagecompose::ZPMessageComposeViewController& c,
                                                          const std::string& name,
                                                          const std::function<bool()>& shown) {
    // Up to three taps, since one may be lost while the list is still busy. List and row are
    // looked up anew before each tap, as the list may have been rebuilt since the last.
    for (int taps = 0; taps < 3; ++taps) {
        ZPContactsListViewController* list = nullptr;
        std::optional<ui::IndexPath> row;
        // The list is ready once it has its data, has finished appearing and has no overlay lying
        // over its rows. Before that a tap would land on the overlay or on a screen still moving.
        if (!waitUntil([&] {
                list = contactsPicker(c);
                if (!list || !list->dataSource() ||
                    list->appearState() != ui::ViewController::AppearState::Appeared || list->overlayView())
                    return false;
                // Both loops also stop on `row`, so the first contact of that name is taken: the
                // second entry of the first section gives {0, 1}.
                const auto& sections = list->dataSource()->contactsBySection();
                for (std::size_t s = 0; s < sections.size() && !row; ++s)
                    for (std::size_t r = 0; r < sections[s].size() && !row; ++r)
                        if (sections[s][r].contact->compositeName() == name)
                            row = ui::IndexPath{static_cast<int>(s), static_cast<int>(r)};
                return row.has_value();
            }))
            return ::testing::AssertionFailure() << "the contacts list never showed " << name;
        // Brought to the top first, because a row out of sight has no cell to tap.
        list->tableView().scrollToRowAtIndexPath(*row, ui::TableViewScrollPosition::Top, false);
        driver_->drain();
        auto* cell = list->tableView().cellForRowAtIndexPath(*row);
        if (!cell) return ::testing::AssertionFailure() << "no row shows " << name;
        driver_->tap(*cell);
        driver_->drain();
        // On a loaded machine what the tap shows can come a turn or two later.
        if (waitUntil(shown, std::chrono::seconds(10))) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "three taps on " << name << " showed nothing";
}

::testing::AssertionResult AppScenarioTest::tapDrawerRow(const std::string& title) {
    if (!sidebar::ZorvelSidebar::sharedManager().uncoveredSidebar(nullptr, nullptr))
        if (auto opened = openDrawer(); !opened) return opened;
    auto table = sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().sidebarNavTableView();
    if (!table) return ::testing::AssertionFailure() << "the drawer has no table";
    // Shown: neither the label nor a view holding it is hidden.
    const std::function<bool(ui::View&)> shows = [&](ui::View& view) {
        // Only isHidden counts in this local check, not the alpha the file's own `shows` also
        // looks at. The title must match in full, unlike the name in tapDrawerFolder.
        if (view.isHidden()) return false;
        if (textOf(view) == title) return true;
        for (const auto& sub : view.subviews())
            if (shows(*sub)) return true;
        return false;
    };
    for (int drag = 0; drag < 12; ++drag) {
        // The origin of the table's bounds is its scroll offset, so cell frames can be compared
        // with it directly. At offset 200 and height 400 the table shows 200 to 600: a row from
        // 580 to 624 is cut off, is not tapped, and comes whole into sight after a further drag.
        const ui::Rect seen = table->bounds();
        for (auto* cell : table->visibleCells()) {
            const ui::Rect frame = cell->frame();
            const bool whole = frame.origin.y >= seen.origin.y &&
                               frame.origin.y + frame.size.height <= seen.origin.y + seen.size.height;
            if (!whole || !shows(*cell)) continue;
            driver_->tap(*cell);
            driver_->drain();
            return ::testing::AssertionSuccess();
        }
        // The finger goes from 70% to 30% of the height, so a table 400 high is dragged by 160.
        // That is less than one screenful, which leaves part of the rows in view from one look to
        // the next.
        const double x = seen.size.width / 2;
        driver_->pan(*table, {x, seen.origin.y + seen.size.height * 0.7},
                     {x, seen.origin.y + seen.size.height * 0.3}, 0.6);
        // The finger lifts with some speed: the drawer glides on and
        // settles before the user aims at a row.
        if (!waitUntil([&] {
                driver_->advance(0.25);
                return !table->isDecelerating() && !table->isDragging();
            }))
            return ::testing::AssertionFailure() << "the drawer did not come to rest";
    }
    return ::testing::AssertionFailure() << "the drawer shows no row " << title;
}

::testing::AssertionResult AppScenarioTest::pullToRefresh() {
    // Taken before the gesture, so that the check the pull sets off is sure to raise the count.
    const auto before = service_->requestCount("CheckMail");
    pull();
    if (!waitUntil([&] { return service_->requestCount("CheckMail") > before; }))
        return ::testing::AssertionFailure() << "the pull checked no mail";
    return waitForList();
}

// Makes the gesture and nothing more. Whether a check for mail followed is for the caller to find
// out, as pullToRefresh does.
void AppScenarioTest::pull() {
    ui::TableView& table = list().tableView();
    const double x = table.bounds().size.width / 2;
    // From the top: a pull starts only where the rows cannot scroll further up.
    table.setContentOffset({0, -table.contentInset().top}, false);
    driver_->drain();
    driver_->pan(table, {x, 100}, {x, 400}, 0.4);
    driver_->drain();
}

// Gives the row's full text with its count, so a test can compare "Inbox (3)" as a whole. The name
// must be the entire text or be followed by " (", which keeps "Inbox" from finding "Inbox old". An
// empty string means no such row is in sight.
std::string AppScenarioTest::drawerRow(const std::string& name) {
    auto table = sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().sidebarNavTableView();
    if (!table) return "";
    for (auto* cell : table->visibleCells()) {
        std::string found;
        visit(*cell, [&](ui::View& view) {
            auto text = textOf(view);
            if (found.empty() && text && (*text == name || text->rfind(name + " (", 0) == 0)) found = *text;
        });
        if (!found.empty()) return found;
    }
    return "";
}

// In the table's own coordinates, where the scroll offset plays no part: a row at y = 88 that is
// 88 high has its centre at 132.
ui::Point AppScenarioTest::rowCentre(int row) {
    const ui::Rect r = list().tableView().rectForRowAtIndexPath({0, row});
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

::testing::AssertionResult AppScenarioTest::swipeOpen(int row) {
    // The finger goes leftwards along the middle of the row, from 20 points inside the right edge
    // to x = 40: on a table 320 wide, from 300 to 40. Nothing is scrolled, so the row has to be in
    // sight already.
    ui::TableView& table = list().tableView();
    const ui::Point c = rowCentre(row);
    const double width = table.bounds().size.width;
    driver_->pan(table, {width - 20, c.y}, {40, c.y}, 0.3);
    driver_->drain();
    if (!waitUntil([&] {
            return list().sideSwipeController().swipeManager().sideSwipeState() == ZPSideSwipeState::Open;
        }))
        return ::testing::AssertionFailure() << "the row's panel did not open";
    return ::testing::AssertionSuccess();
}

// A bar item is not a view itself, so its custom view takes the tap. A failed ASSERT returns from
// this function only, and a caller that does not check goes on.
void AppScenarioTest::tapBarItem(const ui::BarButtonItemPtr& item) {
    ASSERT_TRUE(item && item->customView()) << "no such item";
    driver_->tap(*item->customView());
    driver_->drain();
}

// Sends Ctrl+] or Ctrl+[ straight to the Qt window, press and release. The turn is known by the
// window's size changing, so a window as wide as it is high would never seem to turn.
void AppScenarioTest::turn(bool right) {
    const auto before = host_->quickWindow().size();
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, right ? Qt::Key_BracketRight : Qt::Key_BracketLeft, Qt::ControlModifier,
                        right ? "]" : "[");
        QCoreApplication::sendEvent(&host_->quickWindow(), &event);
    }
    EXPECT_TRUE(waitUntil([&] { return host_->quickWindow().size() != before; }))
        << "the window did not turn";
    driver_->drain();
}

// 120 is one notch of an ordinary wheel, as Qt counts in eighths of a degree and a notch is 15
// degrees. The minus sign scrolls towards what lies further down or, sideways, further right. No
// pixel distance and no scroll phase are given, as for a plain mouse.
void AppScenarioTest::turnWheel(ui::Point at, bool sideways) {
    const QPointF point(at.x, at.y);
    QQuickWindow& quick = host_->quickWindow();
    QWheelEvent event(point, quick.mapToGlobal(point), QPoint(), sideways ? QPoint(-120, 0) : QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&quick, &event);
    driver_->drain();
}

// Goes through the Qt window, unlike the driver's key() that typeAddresses uses, so the window's
// own handling of keys takes part.
void AppScenarioTest::pressReturn() {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(&host_->quickWindow(), &event);
    }
    driver_->drain();
}

// Follows the chain of presented screens to its end, since a presented screen can present another.
// Null means nothing is presented; the root itself is never the answer. Of a navigation
// controller, its top screen is given.
ui::ViewController* AppScenarioTest::front() {
    const auto& root = delegate_->window()->rootViewController();
    ui::ViewController* shown = root ? root->presentedViewController() : nullptr;
    while (shown && shown->presentedViewController()) shown = shown->presentedViewController();
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(shown))
        return navigation->topViewController();
    return shown;
}

// ---- the message screen ---------------------------------------------------------------

void AppScenarioTest::useRecordingWebEngine() {
    // Has to be called before the screens make their web views, so before the start. The flag
    // tells TearDown to take the recorder out again.
    ui::RecordingWebEngine::install();
    recordingWebEngine_ = true;
}

messageview::ZPMessageDetailViewController* AppScenarioTest::messageScreen() {
    // The cast is done here and not through coordinator(), which would record a failure: before
    // the sign-in, having no main screens is a normal answer.
    auto coordinatorShown =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    if (!coordinatorShown) return nullptr;
    // A tablet keeps two shared message screens, one of them for drafts, and both exist whether
    // they show or not. The one that shows is the one whose navigation controller is the detail
    // pane; when the pane holds something else, such as the cards, the answer is null.
    if (auto* pad = dynamic_cast<app::ZPMainUICoordinatorPad*>(coordinatorShown.get())) {
        const auto& pane = pad->iPadRootViewController()->detailViewController();
        for (const auto& screen :
             {pad->sharedMessageDetailViewController(), pad->sharedMessageDetailsDraftsViewController()})
            if (screen && pane && screen->navigationController() == pane.get()) return screen.get();
        return nullptr;
    }
    // On a phone the screen on top may just as well be the list; the cast then gives null.
    return dynamic_cast<messageview::ZPMessageDetailViewController*>(
        coordinatorShown->topNavigationController()->topViewController());
}

::testing::AssertionResult AppScenarioTest::openRow(int row) {
    ui::TableView& table = list().tableView();
    auto* cell = dynamic_cast<ZPMessageListCell*>(table.cellForRowAtIndexPath({0, row}));
    if (!cell || !cell->message()) return ::testing::AssertionFailure() << "no row " << row << " on screen";
    // Taken before the tap, so the wait can ask for this very object. A message screen still
    // showing an earlier message does not count as opened.
    const auto message = cell->message();
    driver_->tap(*cell);
    driver_->drain();
    if (!waitUntil([&] {
            auto* screen = messageScreen();
            return screen && screen->message() == message &&
                   screen->appearState() == ui::ViewController::AppearState::Appeared;
        }))
        return ::testing::AssertionFailure()
               << "the message of row " << row << " (" << cell->subject().text() << ") did not show";
    driver_->drain();
    return ::testing::AssertionSuccess();
}

// Returns a reference and so has no null to give; without a message screen it throws, and the test
// fails there. shownPage answers the same case with an empty string.
ui::RecordingWebEngine& AppScenarioTest::bodyEngine() {
    auto* screen = messageScreen();
    if (!screen) throw std::logic_error("no message screen shows");
    return ui::RecordingWebEngine::of(screen->messageBodyWebView().webView());
}

std::string AppScenarioTest::shownPage() {
    auto* screen = messageScreen();
    if (!screen) return "";
    // Each page the view was asked to load is kept in `loads`, so the last one is what shows now.
    // A screen that has loaded nothing yet gives an empty string.
    const auto& loads = ui::RecordingWebEngine::of(screen->messageBodyWebView().webView()).loads;
    return loads.empty() ? std::string() : loads.back().html;
}

// Plays the part of the web engine at the end of a load, with a page of the given height. A
// message screen must be showing, or bodyEngine throws.
void AppScenarioTest::finishBodyLoad(double height) {
    auto& engine = bodyEngine();
    const ui::Rect bounds = messageScreen()->messageBodyWebView().bounds();
    // The answer is laid ready before the load ends, because the layout that follows asks for it.
    // It is text, as a script's result would be: a height of 600 becomes "600.000000".
    engine.cannedAnswers[messageview::kZPRockBottomMeasure] = std::to_string(height);
    engine.finishLoad({bounds.size.width, height});
    // The measure is asked by the layout after the load, and asked again by
    // the layout its answer brings.
    for (int round = 0; round < 5 && engine.pendingAnswers() > 0; ++round) {
        engine.answerScripts();
        driver_->drain();
    }
    driver_->drain();
}

// Takes the body out of the store behind the application's back, through a context of its own. The
// request names no folder, so each stored message with that mid loses its body. The last drain
// gives the application a turn to notice the change.
void AppScenarioTest::forgetStoredBody(const std::string& mid) {
    inFreshContext([&](const ContextPtr& context) {
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
        auto fetched = context->fetch(request);
        ASSERT_TRUE(fetched && !fetched->empty()) << "no message " << mid << " in the store";
        for (const auto& object : *fetched) recordCast<ZPMessage>(object)->setBody(std::nullopt);
        ASSERT_TRUE(context->save());
    });
    driver_->drain();
}

void AppScenarioTest::restart() {
    // As the process ends: the window, the drawer's data, the delegate.
    host_.reset();
    // Shared instances outlive the delegate because the process really goes on. Each is reset by
    // hand, or the second launch would find the drawer's data and state left by the first.
    app::ZPSideBarDataSource::resetSharedInstance();
    // Done while delegate_ still points to the listener; after the reset below there would be
    // nothing left to unregister.
    if (delegate_) reachability_->unregisterReachabilityChangeListener(delegate_);
    ui::Application::sharedApplication().reset();
    sidebar::ZorvelSidebar::resetSharedManager();
    // The old list outlives its coordinator here (screens and pending
    // blocks still hold it), where a process that ends takes both: it must
    // call the coordinator that goes no more.
    if (auto old = ZPMessageListViewController::sharedInstance()) {
        old->setSelectionDelegate(nullptr);
        old->setLoadingDelegate(nullptr);
        old->setTriageSelectionDelegate(nullptr);
    }
    delegate_.reset();
    // Lets blocks still queued by the old screens run out now, before there is a new delegate for
    // them to meet.
    driver_->drain();
    // And starts again: the session is in the keychain.
    realScreens_ = true;
    // No sign-in screen is gone through this time, and waitForInbox checks that the kept session
    // was enough.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(delegate_->window());
    host_ = std::make_unique<uiquick::QuickWindowHost>(delegate_->window(), 1);
    host_->quickWindow().show();
    ASSERT_TRUE(waitUntil([&] { return host_->quickWindow().isExposed(); }))
        << "the window did not come on the display";
    ASSERT_TRUE(waitForInbox());
}

// ---- the compose screen ------------------------------------------------------------

std::shared_ptr<messagecompose::ZPMessageComposeViewController> AppScenarioTest::compose() {
    // Gives shared ownership, so a test can go on asking the screen after it has been dismissed.
    // The raw pointer from presentedScreen would not keep it alive.
    auto* top = presentedScreen<messagecompose::ZPMessageComposeViewController>();
    return top ? std::static_pointer_cast<messagecompose::ZPMessageComposeViewController>(
                     top->shared_from_this())
               : nullptr;
}

std::shared_ptr<messagecompose::ZPMessageComposeViewController> AppScenarioTest::waitForCompose() {
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> shown;
    // Being presented is not enough: the view must be loaded, be in a window and have finished
    // appearing, or taps would reach a screen still on its way in. isViewLoaded is asked ahead of
    // view() for that reason.
    const bool up = waitUntil([&] {
        shown = compose();
        return shown && shown->isViewLoaded() && shown->view()->window() &&
               shown->appearState() == ui::ViewController::AppearState::Appeared;
    });
    // Records the failure along with what was presented instead, then returns null, so callers
    // check the pointer before they use it.
    EXPECT_TRUE(up) << "no compose screen; presented: "
                    << (presented() ? presented()->className() : std::string("nothing"));
    driver_->drain();
    return up ? shown : nullptr;
}

::testing::AssertionResult AppScenarioTest::waitForComposeClosed() {
    if (!waitUntil([&] { return !compose(); }))
        return ::testing::AssertionFailure() << "the compose screen stayed";
    driver_->drain();
    return ::testing::AssertionSuccess();
}

// ---- what the screen, the store and the service hold --------------------------------

std::vector<AppScenarioTest::Row> AppScenarioTest::rowsOnScreen() {
    // The same rows without their places, for tests that care only about the order from top to
    // bottom.
    std::vector<Row> out;
    for (auto& [row, r] : placedRowsOnScreen()) out.push_back(std::move(r));
    return out;
}

// Pairs each row with its place in the table, because the first row in sight need not be row 0: a
// scrolled list may give 4, 5, 6. Places are taken from the index path's row alone.
std::vector<std::pair<int, AppScenarioTest::Row>> AppScenarioTest::placedRowsOnScreen() {
    std::vector<std::pair<int, Row>> rows;
    ui::TableView& table = list().tableView();
    for (auto* cell : table.visibleCells()) {
        auto* listCell = dynamic_cast<ZPMessageListCell*>(cell);
        auto path = table.indexPathForCell(*cell);
        // Leaves out cells of another kind, cells without a message, and cells that are kept by
        // the table but hidden or off the window.
        if (!listCell || !path || !listCell->message() || !shows(*cell) || !onWindow(*cell)) continue;
        rows.push_back({path->row, {listCell->message()->mid().value_or("?"), listCell->subject().text()}});
    }
    // Sorted by place, so the result does not depend on the order in which the table hands out its
    // cells.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

// Uses the list's own fetch request, so the filter and the order are the list's. That is what lets
// an index in this result serve as a row number in rowOf and checkpoint. The rows are copied out
// as strings and stay good after the context is gone.
std::vector<AppScenarioTest::Row> AppScenarioTest::storeRows(const std::string& fid) {
    return inFreshContext([&](const ContextPtr& context) {
        std::vector<Row> out;
        auto fetched =
            context->fetch(ZPMessageListViewController::fetchRequestForMessagesInFolderWithID(fid, kEmail));
        EXPECT_TRUE(fetched) << "the store's rows of " << fid;
        if (!fetched) return out;
        for (const auto& object : *fetched)
            out.push_back(
                {object->stringValue("mid").value_or("?"), object->stringValue("subject").value_or("")});
        return out;
    });
}

// An unknown folder gives no rows, just as an empty one does. checkpoint reads the order of
// forEach as newest first.
std::vector<AppScenarioTest::Row> AppScenarioTest::serviceRows(const std::string& fid) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<Row> out;
        auto* folder = mailbox.account(kEmail)->folder(fid);
        if (!folder) return out;
        folder->forEach([&](const testservice::Message& m) { out.push_back({m.mid, m.subject}); });
        return out;
    });
}

std::optional<bool> AppScenarioTest::serviceStarredBySubject(const std::string& fid,
                                                             const std::string& subject) {
    // No value means the folder or the message was not found, which a test can tell apart from a
    // message without a star. With several of one subject, the last one visited decides.
    return service_->withMailbox([&](testservice::Mailbox& mailbox) -> std::optional<bool> {
        std::optional<bool> flagged;
        if (auto* folder = mailbox.account(kEmail)->folder(fid))
            folder->forEach([&](const testservice::Message& m) {
                if (m.subject == subject) flagged = m.flagged;
            });
        return flagged;
    });
}

std::size_t AppScenarioTest::serviceUnread(const std::string& fid) {
    // 0 is also the answer for a folder the service does not have.
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        auto* folder = mailbox.account(kEmail)->folder(fid);
        return folder ? folder->unread() : std::size_t{0};
    });
}

// No value when the store has no such message. Attributes that are not set read as an empty folder
// and no star, so those two do not show whether the attribute was there.
std::optional<AppScenarioTest::StoredMessage> AppScenarioTest::storedMessage(const std::string& mid) {
    return inFreshContext([&](const ContextPtr& context) -> std::optional<StoredMessage> {
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
        auto fetched = context->fetch(request);
        if (!fetched || fetched->empty()) return std::nullopt;
        const auto& m = fetched->front();
        return StoredMessage{m->stringValue("fid").value_or(""), m->boolValue("flagged").value_or(false)};
    });
}

// Gives the number the folder's record holds and does not count messages. No value means that the
// account or the folder is not in the store, which differs from 0 unread.
std::optional<long long> AppScenarioTest::storeUnread(const std::string& fid) {
    return inFreshContext([&](const ContextPtr& context) -> std::optional<long long> {
        auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, context);
        auto folder = account ? account->zp_folderWithID(fid) : nullptr;
        if (!folder) return std::nullopt;
        return folder->unread();
    });
}

// The account's changes still to push: a record the service has settled
// leaves the account's set.
store::FetchRequest AppScenarioTest::pendingRequest() {
    store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
    request.predicate =
        store::Predicate::parse("account.email = %@", {store::Value(std::string(kEmail))}).value();
    return request;
}

std::size_t AppScenarioTest::pendingChanges() {
    return inFreshContext([&](const ContextPtr& context) -> std::size_t {
        // The IDs are enough for counting, so the records themselves are not loaded.
        auto ids = context->fetchObjectIDs(pendingRequest());
        return ids ? ids->size() : 0;
    });
}

::testing::AssertionResult AppScenarioTest::allPushed() {
    // Each round waits up to ten seconds for the changes to drain, then pulls to refresh so that
    // the application gets another occasion to push. A pull that fails ends the loop with its own
    // message. Six rounds at most, so a change that never settles cannot hang the test.
    for (int pull = 0; pull <= 5; ++pull) {
        if (waitUntil([&] { return pendingChanges() == 0; }, std::chrono::seconds(10)))
            return ::testing::AssertionSuccess();
        if (auto pulled = pullToRefresh(); !pulled) return pulled;
    }
    // Lists each record left over with its folders and the kinds of change it carries, so that the
    // log alone shows what was stuck. A ttl of -1 stands for one that is not set.
    auto failure = ::testing::AssertionFailure()
                   << pendingChanges() << " changes still wait for the service:";
    inFreshContext([&](const ContextPtr& context) {
        if (auto records = context->fetch(pendingRequest()))
            for (const auto& r : *records)
                failure << " [" << r->stringValue("mid").value_or("?") << " in "
                        << r->stringValue("fid").value_or("?") << " from "
                        << r->stringValue("srcFid").value_or("-")
                        << (r->boolValue("moved").value_or(false) ? " moved" : "")
                        << (r->boolValue("readModified").value_or(false) ? " read" : "")
                        << (r->boolValue("flagModified").value_or(false) ? " star" : "")
                        << (r->boolValue("locallyDeleted").value_or(false) ? " deleted" : "") << " ttl "
                        << r->integerValue("ttl").value_or(-1) << "]";
    });
    return failure;
}

// Wider than showsText: there is no hit test here, so a text covered by a sheet is listed as well,
// as long as it lies on the window.
std::vector<std::string> AppScenarioTest::textsOnScreen() {
    std::vector<std::string> out;
    for (auto* window : windowsFrontFirst())
        visit(*window, [&](ui::View& view) {
            if (auto text = textOf(view); text && !text->empty() && onWindow(view)) out.push_back(*text);
        });
    return out;
}

// Looks once and does not wait. After a step whose effect takes time, use waitUntil around it, or
// tapText, which waits by itself.
bool AppScenarioTest::showsText(const std::string& text) {
    return viewShowing(text) != nullptr;
}

// Failures from here on name the step. The checks of the window come first and are made for every
// screen; those of the list follow only when an account is signed in and a folder is open.
void AppScenarioTest::checkpoint(const std::string& step, Compare compare) {
    SCOPED_TRACE("step: " + step);
    // Counts on through the whole test, also when no pictures are kept, so the number in a file
    // name tells which checkpoint of the test it belongs to.
    ++checkpoints_;
    // The user looks once what the step set moving has come to rest.
    driver_->advance(kSettleSeconds);
    QCoreApplication::processEvents();
    ASSERT_TRUE(host_) << "no window shows the application";
    EXPECT_TRUE(host_->quickWindow().isExposed()) << "the window is not on the display";
    const QImage picture = host_->screenshot();
    EXPECT_FALSE(blank(picture)) << "the window drew nothing";
    // The tree as a reviewer reads it; kept beside the picture when asked.
    nlohmann::json tree = nlohmann::json::array();
    for (auto* window : windowsFrontFirst()) tree.push_back(ui::TestDriver::dump(*window));
    EXPECT_FALSE(tree.empty());
    // A variable that is set but empty counts as not set. Otherwise the files go to a folder for
    // the suite and the test: the second checkpoint writes 2.png and 2.json there.
    if (const char* keep = std::getenv("PELLAM_E2E_PICTURES"); keep && *keep) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path folder =
            std::filesystem::path(keep) / info->test_suite_name() / info->name();
        std::filesystem::create_directories(folder);
        const std::string stem = std::to_string(checkpoints_);
        picture.save(QString::fromStdString((folder / (stem + ".png")).string()));
        std::ofstream(folder / (stem + ".json")) << tree.dump(1) << "\n";
    }

    auto coordinatorShown =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    // On the sign-in screen there is no list to compare, so the picture is the whole check.
    if (!coordinatorShown || !delegate_->currentAccount()) return;
    ZPMessageListViewController& shown = *coordinatorShown->messageListViewController();
    const std::string fid = shown.currentFolderID();
    if (fid.empty()) return;
    // Each cell shows the store's message at the cell's place.
    const auto stored = storeRows(fid);
    for (const auto& [place, row] : placedRowsOnScreen()) {
        // Fatal, because the next line uses the place as an index: with five rows stored, place 5
        // is already past the end.
        ASSERT_LT(static_cast<std::size_t>(place), stored.size())
            << "row " << place << " (" << row.subject << ") is past the store's " << stored.size() << " of "
            << fid;
        EXPECT_EQ(stored[static_cast<std::size_t>(place)], row) << "row " << place << " of " << fid;
    }
    // The loop above sees only the cells in sight; this takes in the rest of the list by its
    // count.
    EXPECT_EQ(shown.fetchedObjectsCount(), stored.size())
        << "the list counts other rows than the store holds";
    std::vector<std::string> mids;
    for (const auto& r : stored) mids.push_back(r.mid);
    // Sorting puts equal mids side by side, the only case adjacent_find sees: a, b, a becomes a,
    // a, b and is caught.
    std::sort(mids.begin(), mids.end());
    EXPECT_EQ(std::adjacent_find(mids.begin(), mids.end()), mids.end()) << "a message shows twice in " << fid;
    if (compare != Compare::ScreenStoreAndService) return;
    // What the store holds of the folder is the service's newest, in order.
    const auto onService = serviceRows(fid);
    // Must hold before the comparison below, which takes as many rows from the front of the
    // service's as the store has. The store may hold fewer: with 20 stored of 50, the first 20 are
    // compared.
    ASSERT_LE(stored.size(), onService.size())
        << "the store holds messages the service's " << fid << " has not";
    EXPECT_EQ(stored,
              std::vector<Row>(onService.begin(), onService.begin() + static_cast<long>(stored.size())));
}

// Subjects are numbered from 1: a count of 2 with the prefix "News" gives "News 1" and "News 2".
// With a positive firstReceived each is a second newer than the one before, so the last is on top
// of the list. Otherwise the time is left to the overload below.
std::vector<std::string> AppScenarioTest::deliverOnService(const std::string& fid, int count,
                                                           const std::string& subjectPrefix,
                                                           double firstReceived) {
    std::vector<testservice::Message> messages;
    for (int i = 0; i < count; ++i) {
        testservice::Message m;
        m.subject = subjectPrefix + " " + std::to_string(i + 1);
        m.from = {"sam@pellam.test", "Sam Reed"};
        m.body = "Body of " + m.subject;
        if (firstReceived > 0) m.received = firstReceived + i;
        messages.push_back(std::move(m));
    }
    return deliverOnService(fid, std::move(messages));
}

std::vector<std::string> AppScenarioTest::deliverOnService(const std::string& fid,
                                                           std::vector<testservice::Message> messages) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<std::string> made;
        auto* folder = mailbox.account(kEmail)->folder(fid);
        // Newer than everything the folder holds already, messages this
        // test delivered a moment ago included: a fast run must not deliver
        // "new" mail older than the last.
        double received =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
            24 * 3600;
        folder->forEach(
            [&](const testservice::Message& m) { received = std::max(received, m.received + 1); });
        for (auto& m : messages) {
            // Only gaps are filled: a time, a sender or an addressee set by the test is kept. A
            // message with its own time does not move the counter on.
            if (m.received <= 0) m.received = received++;
            if (m.from.email.empty()) m.from = {"sam@pellam.test", "Sam Reed"};
            if (m.to.empty()) m.to = {{kEmail, "Alex Doe"}};
            // The mids are returned in the order the messages were given, which tests use to tell
            // them apart. The message is moved from here, so it must not be read after this.
            made.push_back(mailbox.deliver(*folder, std::move(m)).mid);
        }
        return made;
    });
}

void AppScenarioTest::addServiceFolder(const std::string& fid, const std::string& name) {
    service_->withMailbox([&](testservice::Mailbox& mailbox) {
        mailbox.account(kEmail)->addFolder(fid, name, false);
        // The value is not read by anyone; the block merely gives withMailbox a result to hand
        // back.
        return 0;
    });
}

// ---- answering and what the service is asked to send ----------------------------------

std::shared_ptr<messagecompose::ZPMessageComposeViewController> AppScenarioTest::answerFromToolbar(
    const std::string& choice) {
    // The choice is matched as a full text on the screen, so "Reply" does not tap "Reply All".
    // Each missing step is recorded and the function goes on to return null, since ASSERT cannot
    // be used where a value is returned.
    auto* shown = messageScreen();
    EXPECT_TRUE(shown) << "no message screen to answer from";
    if (!shown) return nullptr;
    tapBarItem(shown->messageViewToolbarUtility().replyBarButtonItem());
    EXPECT_TRUE(waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }))
        << "no reply sheet";
    EXPECT_TRUE(tapText(choice)) << "the sheet offers no " << choice;
    driver_->drain();
    return waitForCompose();
}

void AppScenarioTest::typeAddresses(ZPMessageComposeTokenView& field,
                                    const std::vector<std::string>& addresses) {
    // One tap gives the field the focus for the whole list. Return after each address closes it
    // off, so the next one is typed as a new entry; a test that wants an address left open types
    // it itself.
    driver_->tap(field.inputTextField());
    driver_->drain();
    for (const auto& address : addresses) {
        ASSERT_TRUE(driver_->type(address)) << "the field took no typing";
        driver_->key(ui::KeyPress::Key::Return);
        driver_->drain();
    }
}

void AppScenarioTest::typeBody(messagecompose::ZPMessageComposeViewController& screen,
                               const std::string& text) {
    // Focused directly and not by a tap, which would also put the caret wherever the finger fell.
    screen.bodyFieldView().becomeFirstResponder();
    driver_->drain();
    auto& view = screen.bodyFieldView().bodyTextView();
    // An empty selection at the very end, so the typing follows whatever the body holds already
    // and replaces none of it.
    view.setSelectedRange({view.text().size(), 0});
    std::size_t from = 0;
    // `<=` lets the loop reach the empty piece after a final line feed. "a\n" types a, presses
    // Return, then finds from = 2 with nothing left and stops; "a\n\nb" presses Return twice
    // between the letters.
    while (from <= text.size()) {
        const auto feed = text.find('\n', from);
        const std::string line =
            text.substr(from, feed == std::string::npos ? std::string::npos : feed - from);
        if (!line.empty()) {
            ASSERT_TRUE(driver_->type(line));
        }
        if (feed == std::string::npos) break;
        driver_->key(ui::KeyPress::Key::Return);
        from = feed + 1;
    }
    driver_->drain();
}

void AppScenarioTest::tapSend(messagecompose::ZPMessageComposeViewController& screen) {
    // Fails here if Send is missing or off, so a tap without effect is not taken for a refused
    // send. It does not wait for the screen to close: the caller does, or looks for the alert.
    ASSERT_TRUE(screen.sendButton()) << "the screen has no Send";
    ASSERT_TRUE(screen.sendButton()->isEnabled()) << "Send is off";
    driver_->tap(*screen.sendButton());
    driver_->drain();
}

// Flattens the recorded JSON to plain fields. Keys that are missing become empty strings or lists,
// so a test can compare a field without asking first whether the application sent it.
AppScenarioTest::SentRequest AppScenarioTest::sentRequest(const testservice::RecordedRequest& request) {
    const auto emails = [](const nlohmann::json& list) {
        std::vector<std::string> out;
        if (list.is_array())
            for (const auto& r : list) out.push_back(r.value("email", ""));
        return out;
    };
    SentRequest r;
    r.action = request.name;
    const auto& p = request.params;
    if (!p.is_object()) return r;
    r.type = p.value("type", "");
    // operator[] on a constant JSON object must not be given a missing key, hence the question to
    // contains first. The empty object in its place lets the reads below fall back to their
    // defaults.
    const auto& m = p.contains("message") ? p["message"] : nlohmann::json::object();
    r.to = emails(m.value("to", nlohmann::json()));
    r.cc = emails(m.value("cc", nlohmann::json()));
    r.bcc = emails(m.value("bcc", nlohmann::json()));
    r.subject = m.value("subject", "");
    const auto& body = m.contains("simplebody") ? m["simplebody"] : nlohmann::json::object();
    r.text = body.value("text", "");
    r.html = body.value("html", "");
    if (body.contains("attachment"))
        for (const auto& a : body["attachment"]) r.attachments.push_back(a.value("attachment", ""));
    // These two stay without a value unless a string was sent, so a test can tell "not given" from
    // an empty id.
    if (p.contains("oFid") && p["oFid"].is_string()) r.oFid = p["oFid"].get<std::string>();
    if (p.contains("oMid") && p["oMid"].is_string()) r.oMid = p["oMid"].get<std::string>();
    return r;
}

// Other requests, such as checks for mail, are left out, and the rest keep the order of the
// service's record. A test can therefore note the size and later read the entry at that index.
std::vector<AppScenarioTest::SentRequest> AppScenarioTest::sentRequests() {
    std::vector<SentRequest> out;
    for (const auto& r : service_->requests())
        if (r.name == "SendMessage" || r.name == "Reply" || r.name == "Forward")
            out.push_back(sentRequest(r));
    return out;
}

std::size_t AppScenarioTest::serviceCount(const std::string& fid, const std::string& subject) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::size_t n = 0;
        if (auto* folder = mailbox.account(kEmail)->folder(fid))
            folder->forEach([&](const testservice::Message& m) {
                if (m.subject == subject) ++n;
            });
        return n;
    });
}

// Returns a copy that can be read at leisure. With no match it is a message with default fields,
// and with several it is the last one visited, so tests wait for serviceCount to be 1 first.
testservice::Message AppScenarioTest::serviceMessage(const std::string& fid, const std::string& subject) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        testservice::Message found;
        if (auto* folder = mailbox.account(kEmail)->folder(fid))
            folder->forEach([&](const testservice::Message& m) {
                if (m.subject == subject) found = m;
            });
        return found;
    });
}

// An empty string means no message is showing; "?" means one is, but has no mid.
std::string AppScenarioTest::shownMid() {
    auto* shown = messageScreen();
    return shown && shown->message() ? shown->message()->mid().value_or("?") : "";
}

int AppScenarioTest::rowOf(const std::string& mid) {
    // Searches the folder the list is showing now, so the result is good for openRow until the
    // list switches folder or new mail moves the rows. -1 means the message is not there.
    const auto rows = storeRows(list().currentFolderID());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].mid == mid) return static_cast<int>(i);
    return -1;
}

::testing::AssertionResult AppScenarioTest::backToTheList() {
    auto* shown = messageScreen();
    if (!shown) return ::testing::AssertionFailure() << "no message screen to leave";
    const auto& back = shown->navigationItem().leftBarButtonItem();
    if (!back || !back->customView()) return ::testing::AssertionFailure() << "no back button";
    driver_->tap(*back->customView());
    driver_->drain();
    // Compared by address with the list itself, so that any other screen left on top does not pass
    // for the list.
    if (!waitUntil([&] { return coordinator().topNavigationController()->topViewController() == &list(); }))
        return ::testing::AssertionFailure() << "the back button left the message screen on top";
    driver_->drain();
    return ::testing::AssertionSuccess();
}

// ---- the drawer's links ----------------------------------------------------------------

::testing::AssertionResult AppScenarioTest::chooseInSheet(const std::string& title) {
    // Waits for the sheet both to come and to go, so the next step does not tap into one that is
    // still closing. A choice that opens a further sheet would therefore be reported as staying.
    if (!waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }))
        return ::testing::AssertionFailure() << "no sheet showed";
    if (!tapText(title)) return ::testing::AssertionFailure() << "the sheet has no " << title;
    driver_->drain();
    if (!waitUntil([] { return ui::ActionSheet::visibleActionSheets().empty(); }))
        return ::testing::AssertionFailure() << "the sheet stayed";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppScenarioTest::tapFooterTerms() {
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    if (!facade.uncoveredSidebar(nullptr, nullptr))
        if (auto opened = openDrawer(); !opened) return opened;
    auto* drawer = facade.sidebarNavViewController().get();
    auto table = drawer->tableView();
    ui::Button& terms = drawer->mainFooterView()->actionSheetButton();
    // Scrolls as tapDrawerRow does, twelve drags at most. The button lies deeper in the footer
    // than a cell lies in the table, so its bounds are first converted to the table's coordinates
    // before they are held against the part in sight.
    for (int drag = 0; drag < 12; ++drag) {
        const ui::Rect seen = table->bounds();
        const ui::Rect at = terms.convertRectToView(terms.bounds(), table.get());
        if (at.origin.y >= seen.origin.y &&
            at.origin.y + at.size.height <= seen.origin.y + seen.size.height) {
            driver_->tap(terms);
            driver_->drain();
            return ::testing::AssertionSuccess();
        }
        const double x = seen.size.width / 2;
        driver_->pan(*table, {x, seen.origin.y + seen.size.height * 0.7},
                     {x, seen.origin.y + seen.size.height * 0.3}, 0.6);
        waitUntil([&] {
            driver_->advance(0.25);
            return !table->isDecelerating() && !table->isDragging();
        });
    }
    return ::testing::AssertionFailure() << "the footer never came into sight";
}

std::shared_ptr<sidebar::ZorvelWebViewController> AppScenarioTest::browserOn(const std::string& url) {
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    std::shared_ptr<sidebar::ZorvelWebViewController> browser;
    // Waits for the page's address and for the drawer to have closed over it. Null is returned
    // when the screen on top is no browser, or one on another address.
    waitUntil([&] {
        browser = std::dynamic_pointer_cast<sidebar::ZorvelWebViewController>(
            facade.slidingViewController()->topViewController());
        return browser && browser->loadURL() == url && !facade.uncoveredSidebar(nullptr, nullptr);
    });
    return browser && browser->loadURL() == url ? browser : nullptr;
}

// ---- the tablet's cards ------------------------------------------------------------------

app::ZPMainUICoordinatorPad& AppScenarioTest::padCoordinator() {
    // The cast is to a reference, so calling this on a phone throws std::bad_cast at once. The
    // helpers for the cards below all rest on it, directly or through cards().
    return dynamic_cast<app::ZPMainUICoordinatorPad&>(coordinator());
}

ZPCardSelectionsViewController& AppScenarioTest::cards() {
    return *padCoordinator().cardSelectionsViewController();
}

bool AppScenarioTest::cardsShown() {
    // Asks whether the detail pane holds the cards' own controller, which exists also while a
    // message has the pane.
    return padCoordinator().iPadRootViewController()->detailViewController() ==
           padCoordinator().cardSelectionsViewController();
}

bool AppScenarioTest::cardsSettled() {
    return waitUntil([&] { return !cards().isAddingCards(); });
}

ZPMessageListCell* AppScenarioTest::cellOf(const std::string& mid) {
    // Only rows in sight are searched, so null can also mean that the row has been scrolled away.
    for (const auto& [row, shown] : placedRowsOnScreen())
        if (shown.mid == mid)
            return dynamic_cast<ZPMessageListCell*>(list().tableView().cellForRowAtIndexPath({0, row}));
    return nullptr;
}

::testing::AssertionResult AppScenarioTest::toggleRow(const std::string& mid) {
    auto* cell = cellOf(mid);
    if (!cell) return ::testing::AssertionFailure() << "no row shows " << mid;
    // Taps the select button within the cell, because a tap on the cell itself would open the
    // message. The cards are then left to finish changing before the test reads them.
    driver_->tap(cell->selectButton());
    driver_->drain();
    if (!cardsSettled()) return ::testing::AssertionFailure() << "the cards never settled";
    return ::testing::AssertionSuccess();
}

std::vector<std::string> AppScenarioTest::cardsOnScreen() {
    std::vector<std::string> out;
    // One line for each card in the form cardLine builds, down to the comma after the last mid.
    // The count is the card's own and not the length of its messages, so a card whose two disagree
    // does not match the expected line.
    for (const auto& card : cards().cards()) {
        std::string line = card->name() + ":" + std::to_string(card->count()) + ":";
        for (const auto& m : card->messages()) line += m->mid().value_or("?") + ",";
        out.push_back(line);
    }
    return out;
}

// The expected form of a line from cardsOnScreen, so the two must change together: the name "Sam
// Reed" with mids a and b gives "Sam Reed:2:a,b,".
std::string AppScenarioTest::cardLine(const std::string& name, const std::vector<std::string>& newestFirst) {
    std::string line = name + ":" + std::to_string(newestFirst.size()) + ":";
    for (const auto& mid : newestFirst) line += mid + ",";
    return line;
}

void AppScenarioTest::acceptBulkWarning() {
    // The warning may or may not come, so half a second without one is no failure. Button 1 is
    // tried first, and button 0 only when the alert would not take that, as one with a single
    // button.
    if (waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; }, std::chrono::milliseconds(500))) {
        ASSERT_TRUE(driver_->tapAlertButton(1) || driver_->tapAlertButton(0));
    }
    driver_->drain();
}

bool AppScenarioTest::confirmationShows() {
    // The confirmation view exists all along; it counts as showing only while it sits in the
    // toolbar area.
    return cards().confirmationView()->superview() == &cards().toolbarArea();
}

bool AppScenarioTest::serviceRead(const std::string& mid) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        // Looks in the Inbox alone. False therefore means unread or not there any more, so a test
        // that moves messages has to check their place separately.
        const auto* m = mailbox.account(kEmail)->folder(kInboxFolderID)->find(mid);
        return m && m->read;
    });
}

}  // namespace pellam::test
