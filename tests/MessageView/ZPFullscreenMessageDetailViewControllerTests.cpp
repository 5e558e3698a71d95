// Full-screen reading on a tablet, hosted by the message screen, with the
// real list and engine against the loopback service and the recording web
// engine: the toolbar's three states on the virtual clock, which taps reach
// it, paging past drafts and fetching bodies ahead, a triage that takes the
// page's message away, the cue saved to the account, leaving, and what is
// freed when full screen ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPMailTriager.h"
#include "MessageList/MessageListTestSupport.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Fullscreen/ZPFullscreenMessageDetailViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/ZPFeatureFlag.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::test {
namespace {

using messageview::ZPFullscreenMessageDetailViewController;
using messageview::ZPFullscreenToolbarState;
using messageview::ZPMessageDetailViewController;
using Page = ZPFullscreenMessageDetailViewController;
using State = ZPFullscreenToolbarState;

// Each test builds its scene in the same order: seed messages, show a folder, then enter(), which
// pushes a message screen and opens full screen from it. The helpers below reach the current page
// through screen_, so they work only between enter() and the end of full screen.
class FullscreenTest : public MessageListTest {
  protected:
    void SetUp() override {
        MessageListTest::SetUp();
        ui::RecordingWebEngine::install();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        environment_->pad = true;
        // The feature flags live in a shared instance that outlasts a test, so both values are set
        // here and cleared again in TearDown. Starting with no cue shown is what lets the cue test
        // see its arrows on the first entry.
        app::ZPFeatureFlag::sharedInstance().setFeatureFlags(1);
        app::ZPFeatureFlag::sharedInstance().setFeatureFlagCueShown(0);
        // A tablet's window.
        window_ = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {768, 1024}});
        // The list has to sit inside a navigation controller, because enter() pushes the message
        // screen through it and the freeing test pops back to the list.
        window_->setRootViewController(std::make_shared<ui::NavigationController>(list_));
        window_->makeKeyAndVisible();
        driver_->drain();
    }

    void TearDown() override {
        // The screen goes first and its pending work is settled while the tablet idiom, the flags
        // and the recording engine are still in place. Only then are the shared settings put back
        // for the next test.
        screen_.reset();
        settleUi();
        app::ZPFeatureFlag::sharedInstance().setFeatureFlags(0);
        app::ZPFeatureFlag::sharedInstance().setFeatureFlagCueShown(0);
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
        ui::WebView::setEngineFactory({});
        MessageListTest::TearDown();
    }

    // The seeded messages in the list's order.
    ZPMessageList inListOrder(const ZPMessageList& seeded) {
        // The outer loop follows the fetched rows, so the result takes the list's order, whatever
        // order the messages were seeded in. It holds the seeded pointers themselves, which lets
        // tests compare them with shown(). A message the list does not hold is left out, hence the
        // size checks in some tests.
        ZPMessageList rows;
        for (const auto& object : list_->fetchedResultsController()->fetchedObjects())
            for (const auto& m : seeded)
                if (m->mid() == object->stringValue("mid")) rows.push_back(m);
        return rows;
    }

    // The message screen for `message`, and full screen entered from its
    // toolbar's button.
    Page& enter(const std::shared_ptr<ZPMessage>& message) {
        // Every call makes a new message screen and pushes it on top of any earlier one. The
        // returned reference is the page in front at that moment; after a turn or a triage that
        // moves on, call page() again. When animations run on the clock, the way in is still under
        // way on return, so such tests advance 0.6 s first.
        screen_ = std::make_shared<ZPMessageDetailViewController>(message, list_);
        list_->navigationController()->pushViewController(screen_, false);
        driver_->drain();
        screen_->fullScreen(nullptr);
        driver_->drain();
        EXPECT_TRUE(screen_->isInFullscreenDisplayMode());
        return page();
    }

    // The front controller is looked up afresh at each call, so this follows a turn. The cast to a
    // reference throws if that controller is not a full-screen page.
    Page& page() {
        auto& pages = *screen_->fullscreenPageViewController();
        return dynamic_cast<Page&>(*pages.viewControllers().front());
    }
    std::shared_ptr<ZPMessage> shown() { return page().message(); }

    // The page the host would turn to, without turning.
    std::shared_ptr<ZPMessage> neighbour(bool forward) {
        // This puts the same question to the data source as a swipe would, and that has effects of
        // its own: the tests below rely on it to fetch a body ahead and to record the cue as
        // shown. The result is null when there is no page on that side.
        auto& pages = *screen_->fullscreenPageViewController();
        auto* source = pages.dataSource();
        auto next = forward ? source->viewControllerAfterViewController(pages, page())
                            : source->viewControllerBeforeViewController(pages, page());
        auto* found = dynamic_cast<Page*>(next.get());
        return found ? found->message() : nullptr;
    }

    // The test's own strong reference to the host; it must be dropped before the host can be seen
    // to go.
    std::shared_ptr<ZPMessageDetailViewController> screen_;
};

// ---- the toolbar ------------------------------------------------------------------------------

TEST_F(FullscreenTest, TheToolbarShowsForThreeSecondsFadesForHalfASecondAndIsHidden) {
    auto inbox = seed("Inbox", 2, {});
    show("Inbox");
    // With animations finished at once the fade would have no middle to look at, so here they run
    // on the virtual clock.
    driver_->setFinishesAnimationsAtOnce(false);
    auto& p = enter(inbox[0]);
    driver_->advance(0.6);  // the way in
    EXPECT_EQ(p.toolbarState(), State::Visible) << "the first page comes with its toolbar";
    EXPECT_TRUE(p.hideToolbarTimerPending());
    // The times add up from entry: 0.6 + 2.3 = 2.9 s, just short of the 3 s delay; 0.2 more is 3.1
    // s, inside the fade; 0.35 more is 3.45 s, still short of its end at 3.5 s; the last 0.2 makes
    // 3.65 s, past it.
    driver_->advance(2.3);
    EXPECT_EQ(p.toolbarState(), State::Visible) << "2.9 s in";
    driver_->advance(0.2);
    EXPECT_EQ(p.toolbarState(), State::Fading) << "3.1 s in";
    EXPECT_LT(p.messageToolbar().alpha(), 1.0);
    driver_->advance(0.35);
    EXPECT_EQ(p.toolbarState(), State::Fading) << "the fade takes half a second";
    driver_->advance(0.2);
    EXPECT_EQ(p.toolbarState(), State::Hidden);
    EXPECT_TRUE(p.messageToolbar().isHidden());
    EXPECT_EQ(p.messageToolbar().alpha(), 1.0) << "hidden, at full alpha for the next show";

    // A show during the fade keeps the toolbar.
    p.showMessageToolbarThenFadeAway();
    // 3.2 s falls between the fade's start at 3.0 s and its end at 3.5 s, so the next show
    // interrupts a fade in progress.
    driver_->advance(3.2);
    ASSERT_EQ(p.toolbarState(), State::Fading);
    p.showMessageToolbar();
    // One more second runs well past the moment the interrupted fade would have ended, so a
    // leftover completion that still hid the toolbar would be caught here.
    driver_->advance(1.0);
    EXPECT_EQ(p.toolbarState(), State::Visible);
    EXPECT_EQ(p.messageToolbar().alpha(), 1.0);
}

// Reply, move and a drag keep the toolbar; closing the sheet, a triage
// ended or cancelled and the end of a scroll start the 3 seconds again.
TEST_F(FullscreenTest, ReplyMoveAndDragKeepTheToolbarAndWhatEndsThemStartsTheDelayAgain) {
    auto inbox = seed("Inbox", 2, {});
    show("Inbox");
    driver_->setFinishesAnimationsAtOnce(false);
    auto& p = enter(inbox[0]);
    auto& body = p.messageBodyWebView().webView().scrollView();
    // A long body, so that a drag can end within it, at rest.
    body.setContentSize({body.bounds().size.width, 5000});
    // Each case pairs an action that must stop the running countdown with the event that must
    // start a fresh one; the loop below applies the same timing to every pair.
    struct Case {
        const char* what;
        std::function<void()> keep;
        std::function<void()> restart;
    } cases[] = {
        {"reply, then the sheet closed", [&] { p.replyButtonTapped(); },
         [&] { EXPECT_TRUE(p.messageViewToolbarUtility().dismissActionSheetIfVisible()); }},
        {"move, then the picker cancelled", [&] { p.moveButtonTapped(); },
         [&] { p.didCancelTriagingOperation(ZPTriageOperation::Move, {}); }},
        {"move, then the triage ended", [&] { p.moveButtonTapped(); },
         [&] { p.didFinishTriagingOperation(ZPTriageOperation::Star, {inbox[0]}, true); }},
        {"a drag held, then let go",
         [&] {
             // The final false leaves the finger down after the 40-point drag, so the scroll is
             // still in the user's hand while the loop lets 10 s go by.
             driver_->pan(body, {300, 600}, {300, 560}, 0.5, false);
         },
         [&] {
             driver_->advance(0.3);  // held still: no fling
             // The touch ends at the point where the drag stopped, converted from the scroll view
             // to the window, since the driver works in window coordinates.
             driver_->touchUp(*window_, body.convertPointToView({300, 560}, window_.get()));
             // The bounce back ends the scroll.
             while (body.isDecelerating()) driver_->advance(0.05);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The countdown is already one second old when the action comes, so the action has to
        // cancel a pending timer and not merely avoid starting one.
        p.showMessageToolbarThenFadeAway();
        driver_->advance(1.0);
        c.keep();
        // Ten seconds is far beyond the 3.5 s that the delay and fade take together, so a timer
        // that survived the action would have hidden the toolbar by now.
        driver_->advance(10.0);
        EXPECT_EQ(p.toolbarState(), State::Visible) << "stays while it is in use";
        c.restart();
        driver_->drain();
        EXPECT_TRUE(p.hideToolbarTimerPending());
        // Counted from the restart, 2.9 s must not have hidden the toolbar yet, and 2.9 + 0.8 =
        // 3.7 s is past the 3 s delay and the half-second fade. An old countdown carried on would
        // have ended sooner.
        driver_->advance(2.9);
        EXPECT_NE(p.toolbarState(), State::Hidden);
        driver_->advance(0.8);
        EXPECT_EQ(p.toolbarState(), State::Hidden) << "3 s after, and the fade";
    }
}

// ---- taps --------------------------------------------------------------------------------------

TEST_F(FullscreenTest, TapsOnTheTaggedViewsAndTheBodyToggleTheToolbarAndNoneElseDoes) {
    auto inbox = seed("Inbox", 2, {});
    show("Inbox");
    auto& p = enter(inbox[0]);
    // Starting from a hidden toolbar means the first tap in each case has to bring it up and the
    // second has to hide it.
    p.hideMessageToolbar();
    driver_->drain();
    ASSERT_EQ(p.toolbarState(), State::Hidden);
    ASSERT_EQ(p.tapAreaLeft().tag(), Page::kTapThroughTag);
    const ui::Rect v = p.view()->frame();
    // The heights are measured from below the status bar and the loop adds its height before
    // tapping, so the header's 60 becomes 60 plus kStatusBarHeight in the window.
    struct Case {
        const char* what;
        ui::Point at;  // in the window
        bool toggles;
    } cases[] = {
        {"the left strip", {p.tapAreaLeft().frame().origin.x + 10, 500}, true},
        {"the right strip", {p.tapAreaRight().frame().origin.x + 10, 500}, true},
        {"the header", {v.size.width / 2, 60}, true},
        {"the page's own edge", {5, 500}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is compared with what it was before the tap, not with a fixed value. A tap
        // that toggles is followed by one that toggles back, so every case hands the toolbar on as
        // it found it.
        const State before = p.toolbarState();
        driver_->tap(*window_, {c.at.x, c.at.y + ui::kStatusBarHeight});
        driver_->drain();
        const bool toggled = p.toolbarState() != before;
        EXPECT_EQ(toggled, c.toggles);
        if (toggled) {
            driver_->tap(*window_, {c.at.x, c.at.y + ui::kStatusBarHeight});
            driver_->drain();
            EXPECT_EQ(p.toolbarState(), before) << "a second tap toggles back";
        }
    }

    // The toolbar's own buttons act, and the tap does not hide the toolbar.
    p.showMessageToolbar();
    driver_->drain();
    // The point is worked out before the tap, while the button is still in the window; afterwards
    // the page may be gone, and p with it.
    const ui::Point exit = p.exitButton().convertPointToView({22, 22}, window_.get());
    // Leaving lets the page go: nothing of it is read after the tap.
    const ui::View* exitButton = &p.exitButton();
    // The driver returns the view that took the touch. It is only compared by address and never
    // dereferenced, as the button may no longer exist.
    EXPECT_EQ(driver_->tap(*window_, exit), exitButton);
    driver_->drain();
    EXPECT_FALSE(screen_->isInFullscreenDisplayMode()) << "the exit button took the tap";
}

// The tap handler is called directly, so the check is on the handler's own refusal while the sheet
// is up, not on the sheet covering the page. The tap must neither toggle the toolbar nor close the
// sheet.
TEST_F(FullscreenTest, ATapDoesNothingWhileTheReplySheetIsUp) {
    auto inbox = seed("Inbox", 2, {});
    show("Inbox");
    auto& p = enter(inbox[0]);
    p.replyButtonTapped();
    driver_->drain();
    ASSERT_TRUE(p.messageViewToolbarUtility().actionSheetIsVisible());
    const State before = p.toolbarState();
    p.didTapOnFullscreenView();
    EXPECT_EQ(p.toolbarState(), before);
    EXPECT_TRUE(p.messageViewToolbarUtility().actionSheetIsVisible());
}

// The attachments come below the body: one section per picture, then the
// other files together; a tap on a tile opens it and leaves the toolbar.
TEST_F(FullscreenTest, TheAttachmentsAreTheBodysFooterAndTheirTilesKeepTheirTaps) {
    auto seeded = seed("Inbox", 1, {.read = true});
    show("Inbox");
    auto& m = seeded[0];
    auto context = mainContext();
    struct File {
        const char* name;
        const char* type;
    } files[] = {{"beach.jpg", "image/jpeg"},
                 {"REPORT.DOCX", "application/msword"},
                 {"sunset.png", "image/png"},
                 {"notes.zip", "application/zip"}};
    // Pictures and other files alternate on purpose, so the grouping cannot come from the order of
    // insertion: two pictures give sections 0 and 1, and the two other files share section 2,
    // three in all.
    for (const auto& f : files) {
        auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
        attachment->setName(std::string(f.name));
        attachment->setMimeType(std::string(f.type));
        attachment->setSize(1000);
        m->addAttachmentsObject(attachment);
    }
    // The attachments are saved before the page is opened, so that it finds them in the store from
    // the start.
    ASSERT_TRUE(context->save().ok());
    auto& p = enter(m);
    // The collection is null until the body has loaded, so the test waits for it before taking a
    // reference.
    ASSERT_TRUE(until([&] { return p.attachmentCollectionView() != nullptr; }))
        << "no footer once the body is in";
    auto& collection = *p.attachmentCollectionView();
    EXPECT_EQ(p.messageBodyWebView().footer().get(), &collection);
    EXPECT_EQ(p.imageAttachmentViews().size(), 2u);
    EXPECT_EQ(p.nonImageAttachmentViews().size(), 2u);
    EXPECT_EQ(collection.numberOfSections(), 3) << "a section per picture, then the rest";
    EXPECT_EQ(collection.numberOfItemsInSection(2), 2);
    for (const auto& tile : p.imageAttachmentViews()) EXPECT_EQ(tile->className(), "ZPImageAttachmentView");
    for (const auto& tile : p.nonImageAttachmentViews()) EXPECT_EQ(tile->className(), "ZPAttachmentView");
    // Each picture that comes in reloads the collection; every tile stays
    // in a cell of its own through the reloads.
    for (int reload = 0; reload < 3; ++reload) {
        collection.reloadData();
        // Cells are placed during layout, so layout is forced after each reload; otherwise the
        // check for a window could run before the tiles are back in their cells.
        p.view()->layoutIfNeeded();
        driver_->drain();
        for (const auto* tiles : {&p.imageAttachmentViews(), &p.nonImageAttachmentViews()})
            for (const auto& tile : *tiles) EXPECT_TRUE(tile->window()) << "reload " << reload;
    }
    EXPECT_GT(collection.frame().size.height, 0) << "as tall as its content";
    EXPECT_EQ(collection.frame().size.width, p.messageBodyWebView().frame().size.width);

    p.hideMessageToolbar();
    driver_->drain();
    ASSERT_EQ(p.toolbarState(), State::Hidden);
    auto& tile = *p.nonImageAttachmentViews().front();
    ASSERT_TRUE(tile.window()) << "the tile is on screen";
    // Scrolls the tile to about 300 points below the top of the body so that it can be tapped.
    // With the body at its top, a tile at 900 gives an offset of 600; one at 200 would give -100,
    // which the maximum turns into 0.
    p.messageBodyWebView().webView().scrollView().setContentOffset(
        {0, std::max(0.0, tile.convertPointToView({0, 0}, &p.messageBodyWebView()).y - 300)});
    driver_->drain();
    driver_->tap(*window_, tile.convertPointToView({40, 40}, window_.get()));
    driver_->drain();
    EXPECT_EQ(p.toolbarState(), State::Hidden) << "a tile's tap is the tile's";

    // Nor does a tile outside the collection (which keeps its taps to
    // itself anyway) reach the toolbar, nor a view inside a tile.
    auto loose = std::make_shared<messageview::ZPAttachmentView>(ui::Rect{{200, 400}, {144, 144}});
    // The tile is added straight to the page's view, so no collection view stands between its taps
    // and the page. The label is tried as well because there the touched view is not the tile
    // itself but a child of it.
    p.view()->addSubview(loose);
    for (ui::View* target : std::vector<ui::View*>{loose.get(), &loose->filenameLabel()}) {
        driver_->tap(*window_, target->convertPointToView({5, 5}, window_.get()));
        driver_->drain();
        EXPECT_EQ(p.toolbarState(), State::Hidden) << target->className();
    }
}

// ---- paging -----------------------------------------------------------------------------------

TEST_F(FullscreenTest, PagingSkipsDraftsBothWaysAndStopsAtTheEnds) {
    auto seeded = seed("Inbox", 5, {.read = true});
    show("Inbox");
    auto rows = inListOrder(seeded);
    ASSERT_EQ(rows.size(), 5u);
    // With drafts at 1 and 3 and the page on 2, both direct neighbours are drafts, so the answers
    // must be 4 going forward and 0 going back.
    rows[1]->setDraft(true);
    rows[3]->setDraft(true);
    ASSERT_TRUE(mainContext()->save().ok());
    settleUi();
    enter(rows[2]);
    EXPECT_EQ(neighbour(true), rows[4]) << "past the draft after";
    EXPECT_EQ(neighbour(false), rows[0]) << "past the draft before";

    // A real turn by the finger lands on the page and selects its row.
    auto& pages = *screen_->fullscreenPageViewController();
    // The finger travels 500 points leftwards on a 768-point page, enough for a full turn to the
    // next message. Unlike neighbour(), this goes through the whole turn, so the list's selection
    // can be checked too.
    driver_->pan(*pages.view(), {600, 500}, {100, 500}, 0.3);
    driver_->drain();
    EXPECT_EQ(shown(), rows[4]);
    EXPECT_TRUE(pages.view()->isUserInteractionEnabled());
    EXPECT_EQ(list_->selectedMessage(), rows[4]);
    EXPECT_EQ(neighbour(true), nullptr) << "the last message";
}

TEST_F(FullscreenTest, TurningFetchesTheBodiesOfTheMessagesBeyondTheNextPage) {
    auto seeded = seed("Inbox", 3, {});
    show("Inbox");
    auto rows = inListOrder(seeded);
    // Only the last message lacks its body. Asking for row 1 from row 0 should therefore cause one
    // request, for row 2, the message beyond the next page.
    rows[2]->setBody(std::nullopt);
    ASSERT_TRUE(mainContext()->save().ok());
    enter(rows[0]);
    // Counted after entering, so requests made by opening the first page do not blur the
    // comparison.
    const auto before = service_->requestCount("GetMessage");
    EXPECT_EQ(neighbour(true), rows[1]);
    ASSERT_TRUE(until([&] {
        for (const auto& r : service_->requests("GetMessage"))
            if (r.params.value("mid", "") == rows[2]->mid()) return true;
        return false;
    })) << "the body two ahead was not asked for";
    settleUi();
    EXPECT_EQ(service_->requestCount("GetMessage"), before + 1) << "only the message without a body";
    (void)neighbour(true);
    // The second question comes after the first fetch has settled, and the count must not rise
    // again.
    settleUi();
    EXPECT_EQ(service_->requestCount("GetMessage"), before + 1) << "asked once";
}

// ---- triage ---------------------------------------------------------------------------------

TEST_F(FullscreenTest, DeletingMovesForwardThenBackThenLeaves) {
    auto seeded = seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto rows = inListOrder(seeded);
    // Starting in the middle covers all three outcomes in one run: deleting row 1 goes forward to
    // row 2, deleting row 2 finds nothing after it and goes back to row 0, and deleting row 0
    // leaves nothing to show.
    auto& first = enter(rows[1]);
    first.deleteButtonTapped();
    settleUi();
    EXPECT_EQ(shown(), rows[2]) << "the next message";
    // The page is fetched anew for each delete, as the one used before belongs to a message that
    // is gone.
    page().deleteButtonTapped();
    settleUi();
    EXPECT_EQ(shown(), rows[0]) << "none after: the one before";
    page().deleteButtonTapped();
    settleUi();
    EXPECT_FALSE(screen_->isInFullscreenDisplayMode()) << "none left: full screen ends";
    // The qualified name is needed because the local variable rows hides the fixture's method of
    // the same name.
    EXPECT_EQ(MessageListTest::rows(), 0);
}

TEST_F(FullscreenTest, AFailedDeleteComesBackToTheMessage) {
    auto seeded = seed("Inbox", 2, {.read = true});
    show("Inbox");
    auto rows = inListOrder(seeded);
    auto& p = enter(rows[0]);
    // The triage callbacks are called by hand, so nothing is really deleted. The page moves on
    // when the triage is about to finish, before the outcome is known, and the false in the second
    // call is what has to bring it back.
    p.willFinishTriagingOperation(ZPTriageOperation::Delete, {rows[0]});
    driver_->drain();
    EXPECT_EQ(shown(), rows[1]);
    p.didFinishTriagingOperation(ZPTriageOperation::Delete, {rows[0]}, false);
    driver_->drain();
    EXPECT_EQ(shown(), rows[0]) << "not stored: back to it";
}

TEST_F(FullscreenTest, UnstarringMovesOnInTheStarredFolderAndStaysElsewhere) {
    auto seeded = seed("Inbox", 2, {.read = true, .flagged = true});
    show("Inbox");
    auto rows = inListOrder(seeded);
    auto& p = enter(rows[0]);
    p.starButtonTapped();
    settleUi();
    EXPECT_EQ(shown(), rows[0]) << "in the Inbox the page stays";
    EXPECT_FALSE(rows[0]->flagged().value_or(true));
    // The first full screen is ended before the folder changes, so the second half starts from a
    // new message screen.
    screen_->fullscreenDidFinishWithMessage(rows[0]);
    settleUi();

    auto context = mainContext();
    auto starred = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
    starred->setFid(std::string(kStarredFolderID));
    starred->setIsLocalFolder(true);
    account_->addFoldersObject(starred);
    // The first half took this star away, so it is set again; without it the Starred folder would
    // hold one message and there would be none to move on to.
    rows[0]->setFlagged(true);
    ASSERT_TRUE(context->save().ok());
    list_->setCurrentFolder(starred);
    settleUi();
    // The order is read again because the list now shows another folder with its own fetched rows.
    auto starredRows = inListOrder(seeded);
    ASSERT_EQ(starredRows.size(), 2u);
    auto& again = enter(starredRows[0]);
    again.starButtonTapped();
    settleUi();
    EXPECT_EQ(shown(), starredRows[1]) << "in Starred the unstarred message leaves";
}

// ---- the cue, the read state, leaving --------------------------------------------------------

TEST_F(FullscreenTest, TheCueShowsOnceAndIsSavedToTheAccountWhenTheUserTurns) {
    auto seeded = seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto rows = inListOrder(seeded);
    // The middle message has a neighbour on each side, so both arrows are due. On the first or
    // last message the test could not tell a missing arrow from a spent cue.
    auto& p = enter(rows[1]);
    EXPECT_FALSE(p.featureCueLeftImageView().isHidden()) << "a message before";
    EXPECT_FALSE(p.featureCueRightImageView().isHidden()) << "a message after";
    EXPECT_TRUE(p.featureCueShown());
    // Asking for the next page is what counts as turning here: it stores the cue both in the
    // shared flags and on the account.
    EXPECT_EQ(neighbour(true), rows[2]);
    settleUi();
    EXPECT_TRUE(app::ZPFeatureFlag::sharedInstance().featureCueShown(app::ZPFeatureFullScreenReading));
    EXPECT_EQ(account_->featureFlagCueShown().value_or(0), 1u) << "written to the account";
    EXPECT_FALSE(account_->hasChanges()) << "and saved";

    screen_->fullscreenDidFinishWithMessage(rows[1]);
    settleUi();
    // The same message is opened again, so its neighbours cannot explain the missing arrows; only
    // the stored cue can.
    auto& later = enter(rows[1]);
    EXPECT_TRUE(later.featureCueLeftImageView().isHidden()) << "shown once";
    EXPECT_TRUE(later.featureCueRightImageView().isHidden());
    EXPECT_FALSE(later.featureCueShown());
}

TEST_F(FullscreenTest, EachPageMarksItsMessageReadOnTheServiceAndLeavingMarksNothing) {
    auto seeded = seed("Inbox", 2, {});
    show("Inbox");
    auto rows = inListOrder(seeded);
    enter(rows[0]);
    // A missing read state counts as unread while waiting here. Further down the default is the
    // other way round, so that a missing value fails the check that the message is still unread.
    ASSERT_TRUE(until([&] { return rows[0]->isRead().value_or(false); })) << "read as it appears";
    EXPECT_FALSE(rows[1]->isRead().value_or(false)) << "the next page is not shown yet";
    // Leaving on the other message, which the user never saw full screen.
    screen_->fullscreenDidFinishWithMessage(rows[1]);
    settleUi();
    EXPECT_EQ(screen_->message(), rows[1]);
    EXPECT_FALSE(rows[1]->isRead().value_or(true)) << "leaving loads it without marking it read";
    auto& syncer = mailprocessing::ZPMailSyncer::sharedInstance();
    // Each pass starts a sync and runs an empty block on the syncer's queue before looking at the
    // service, repeating until the first message's state arrives. Waiting for that one gives the
    // last check its weight: a sync has gone through and still left the second message unread.
    ASSERT_TRUE(until([&] {
        syncer.syncAllLocallyModifiedMessagesForAccount(account_, [] {});
        syncer.queue()->sync([] {});
        const auto state = onService(rows[0]->mid().value_or(""));
        return state && state->read;
    })) << "the read state reaches the service";
    EXPECT_FALSE(onService(rows[1]->mid().value_or(""))->read);
}

// The toolbar's read and star buttons follow the message as the store holds
// it: the page's own mark, and a star stored from elsewhere. A tap does what
// its button shows.
TEST_F(FullscreenTest, TheReadAndStarButtonsFollowTheMessageAndATapActsOnWhatTheyShow) {
    auto seeded = seed("Inbox", 1, {});
    show("Inbox");
    auto& p = enter(seeded[0]);
    // Gives an empty string when the item, its button or its image is missing, so a toolbar that
    // is not ready fails the comparison instead of crashing the test.
    const auto imageOfItem = [](const ui::BarButtonItemPtr& item) {
        auto* button = item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
        const auto image = button ? button->imageForState(ui::ControlStateNormal) : nullptr;
        return image ? image->name : std::string();
    };
    ASSERT_TRUE(until([&] { return seeded[0]->isRead().value_or(false); })) << "read as it appears";
    ASSERT_TRUE(until([&] { return p.toolbarShowsRead(); })) << "the button follows the mark";
    // The icon names what a tap will do, not the present state: a read message offers to be marked
    // unread, and a starred one to be unstarred.
    EXPECT_EQ(imageOfItem(p.readToolbarButton()), "triageview-icn-markasunread");

    auto* read = dynamic_cast<ui::Button*>(p.readToolbarButton()->customView().get());
    read->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(until([&] { return !seeded[0]->isRead().value_or(true) && !p.toolbarShowsRead(); }))
        << "\"mark as unread\" marks it unread, and the icon follows";
    EXPECT_EQ(imageOfItem(p.readToolbarButton()), "triageview-icn-markasread");

    // The star is set through the triager and not through the page, so the button can only follow
    // by noticing the change to the message.
    mailprocessing::ZPMailTriager::changeMessagesFlagState({seeded[0]}, nullptr);
    ASSERT_TRUE(until([&] { return p.toolbarShowsFlagged(); }));
    EXPECT_EQ(imageOfItem(p.starToolbarButton()), "triageview-icn-markasunstar");
}

// A tap on "mark as read" marks the message read even when the record has
// turned read and the toolbar has not yet been built again.
TEST_F(FullscreenTest, ATapOnMarkAsReadMarksReadWhateverTheRecordSaysMeanwhile) {
    auto seeded = seed("Inbox", 1, {.read = true});
    show("Inbox");
    auto& p = enter(seeded[0]);
    settleUi();
    ASSERT_TRUE(p.toolbarShowsRead());
    // The record turns unread in this context, no save heard yet.
    seeded[0]->setIsRead(false);
    auto* read = dynamic_cast<ui::Button*>(p.readToolbarButton()->customView().get());
    read->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(until([&] { return !p.toolbarShowsRead(); }));
    settleUi();
    EXPECT_FALSE(seeded[0]->isRead().value_or(true)) << "the button said \"mark as unread\"";
}

TEST_F(FullscreenTest, LeavingFreesThePagesAndTheHostFreesItself) {
    auto seeded = seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto rows = inListOrder(seeded);
    driver_->setFinishesAnimationsAtOnce(false);
    enter(rows[0]);
    driver_->advance(0.6);
    // Weak references let the test watch the page and its paging controller without keeping them
    // alive.
    std::weak_ptr<ui::ViewController> first = page().shared_from_this();
    std::weak_ptr<ui::ViewController> pages = screen_->fullscreenPageViewController();
    auto& p = page();
    p.hideMessageToolbarWithDelay();  // a timer on its way holds nothing
    screen_->fullscreenDidFinishWithMessage(rows[0]);
    // Only 0.6 s have passed since the 3-second countdown began, so the timer is still pending
    // when the page must already be gone; a timer that owned the page would keep it alive here.
    driver_->advance(0.6);
    EXPECT_FALSE(screen_->isInFullscreenDisplayMode());
    EXPECT_TRUE(first.expired()) << "the pages went";
    EXPECT_TRUE(pages.expired()) << "and their paging";
    // This runs past the moment the countdown was due, so the timer comes up after its page has
    // been freed and must cope with that.
    driver_->advance(4.0);

    // In again, then the message screen goes while full screen is up.
    enter(rows[1]);
    driver_->advance(0.6);
    std::weak_ptr<ui::ViewController> page2 = page().shared_from_this();
    std::weak_ptr<ZPMessageDetailViewController> host = screen_;
    list_->navigationController()->popToRootViewControllerAnimated(false);
    // Popping to the root takes away the navigation controller's hold on the host and this takes
    // away the test's. If the host is still alive after that, something such as its own pages is
    // holding it.
    screen_.reset();
    driver_->advance(1.0);
    EXPECT_TRUE(host.expired()) << "the pages do not keep their host";
    EXPECT_TRUE(page2.expired());
}

// ---- the header --------------------------------------------------------------------------------

TEST_F(FullscreenTest, TheHeaderShowsTheNoSubjectTextAndGrowsByWhatASecondLineNeeds) {
    auto seeded = seed("Inbox", 1, {.read = true});
    show("Inbox");
    auto& m = seeded[0];
    m->setBodyContentType(std::string("text/plain"));
    const auto& measurer = ui::TextMeasurer::current();
    // The expected growth is computed from the measured line height, so it follows the font
    // metrics in use: a line of 36 points, for example, would give 2 * 36 - 37 = 35.
    const double line = measurer.metrics({"HelveticaNeue-Light", 30}).lineHeight;
    // An empty shown text means only the sizes are checked. The last subject has no space to break
    // at and is far too long for two lines, yet it must grow the header by no more than the
    // two-line case does.
    struct Case {
        const char* what;
        std::string subject;
        std::string shown;
        double extra;
    } cases[] = {
        {"empty", "", Bundle::main().localizedString("kMessageReceivedNoSubject"), 0},
        {"one line", "Lunch", "Lunch", 0},
        {"two lines", std::string(60, 'x') + " " + std::string(20, 'y'), "", 2 * line - 37},
        {"three lines' worth: two", std::string(200, 'z'), "", 2 * line - 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m->setSubject(c.subject);
        ASSERT_TRUE(mainContext()->save().ok());
        auto& p = enter(m);
        p.view()->layoutIfNeeded();
        if (!c.shown.empty()) {
            EXPECT_EQ(p.subjectLabel().text(), c.shown);
        }
        EXPECT_EQ(p.messageInfoContainer().frame().size.height, Page::kHeaderHeight + c.extra);
        // The border is one point high and sits at the bottom of the header, so it has to move
        // down by the same amount as the header grows.
        EXPECT_EQ(p.messageHeaderBottomBorderView().frame().origin.y, Page::kHeaderHeight - 1 + c.extra);
        const double bodyWidth = p.messageBodyWebView().frame().size.width;
        EXPECT_EQ(bodyWidth, 768 - 128) << "upright: 64 points a side";
        // A plain-text body starts at the header's edge: a negative margin
        // would push its text out of sight and scroll the page sideways.
        const auto& loads = ui::RecordingWebEngine::of(p.messageBodyWebView().webView()).loads;
        ASSERT_FALSE(loads.empty());
        // The last load is the one on display, so its margin is the one that counts.
        EXPECT_NE(loads.back().html.find("margin:0;"), std::string::npos);
        EXPECT_EQ(loads.back().html.find("margin:-"), std::string::npos);
        const auto date = p.dateAndTimeLabel().frame();
        EXPECT_EQ(date.origin.x + date.size.width, bodyWidth) << "the date flush right";
        // Full screen is left after each case so that the next subject is laid out by a fresh
        // page.
        screen_->fullscreenDidFinishWithMessage(m);
        settleUi();
    }
}

}  // namespace
}  // namespace pellam::test
