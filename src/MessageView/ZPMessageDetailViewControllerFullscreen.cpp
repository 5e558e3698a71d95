// The message screen as the host of full-screen reading (tablets): the page
// view controller over the whole window, the pages it turns through the
// list's messages, and the way in and out.
#include <algorithm>

#include "Common/ZPStopWatch.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MessageList/ZPMessageListViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace pellam::messageview {

namespace {

// How long the way in and the way out take.
constexpr double kFullscreenFadeDuration = 0.5;
// How many messages each page turn looks ahead.
constexpr std::size_t kFullscreenLookAhead = 2;

using Direction = ui::PageViewControllerNavigationDirection;

void logFullscreenEvent(const std::string& event) {
    app::ZPTracker::sharedInstance().logEvent(event, app::kZPSpaceIDMessageView);
}

// Null for a controller that is not a full-screen page; the callers test for that before using the
// result.
ZPFullscreenMessageDetailViewController* pageOf(ui::ViewController& controller) {
    return dynamic_cast<ZPFullscreenMessageDetailViewController*>(&controller);
}

}  // namespace

// Replaces whatever paging the screen held with an empty one whose data source and delegate are
// this screen, set as plain pointers. The way out calls it again after each stay and clears both
// pointers on the old paging first, because that one can outlive its place here.
void ZPMessageDetailViewController::makeFullscreenPageViewController() {
    fullscreenPageViewController_ =
        std::make_shared<ui::PageViewController>(ui::PageViewControllerTransitionStyle::PageCurl,
                                                 ui::PageViewControllerNavigationOrientation::Horizontal);
    fullscreenPageViewController_->setDataSource(this);
    fullscreenPageViewController_->setDelegate(this);
}

// True from the making of the first page until the way out drops it. The view is asked for its
// superview only once it is known to be loaded, so the question itself does not touch an unloaded
// view.
bool ZPMessageDetailViewController::isInFullscreenDisplayMode() const {
    // Leaving drops the newest page at once; the pages fade out after.
    return fullscreenViewControllerStrongReference_ && fullscreenPageViewController_ &&
           fullscreenPageViewController_->isViewLoaded() &&
           fullscreenPageViewController_->view()->superview() != nullptr;
}

// ---- the way in -------------------------------------------------------------------------------

void ZPMessageDetailViewController::enterFullscreenDisplayMode() {
    PELLAM_UI_CHECK_MAIN("full-screen reading");
    ZPStopWatch stopWatch("Enter fullscreen display mode");
    // The paging is made on tablets only, so a phone stops here, as does a screen with no message
    // to start from.
    if (!fullscreenPageViewController_ || !message_) {
        LOG_INFO("no full-screen reading on this device");
        return;
    }
    // In full screen already, or still fading out of it.
    if (fullscreenPageViewController_->isViewLoaded() && fullscreenPageViewController_->view()->superview())
        return;
    // The test above looks at the superview and not at isInFullscreenDisplayMode(), which already
    // says no while the pages fade out. Entering then would reuse a paging that the end of the
    // fade takes off the window and replaces.
    auto& application = ui::Application::sharedApplication();
    ui::Window* window = application.keyWindow();
    if (!window || window->subviews().empty()) {
        LOG_WARN("no window to read full screen in");
        return;
    }
    // The pages go into the window's first subview, not the window itself, which is why a window
    // without subviews was turned away above.
    ui::View& host = *window->subviews().front();
    ui::Size size = window->bounds().size;
    // The swap takes the window's bounds to keep their portrait sides when the device is turned:
    // 768 by 1024 in landscape becomes 1024 wide and 768 high. It has to come before the status
    // bar is taken off, so that the bar shortens the side that is upright now.
    if (ui::isLandscape(application.statusBarOrientation())) std::swap(size.width, size.height);
    if (!application.isStatusBarHidden()) size.height -= ui::kStatusBarHeight;

    bool left = false;
    bool right = false;
    // The cue is worked out only while it has not been marked as shown, and each side gets one
    // only if the list has a message that way. At the first message only the right side can have
    // it; without a list neither side does.
    if (!app::ZPFeatureFlag::sharedInstance().featureCueShown(app::ZPFeatureFullScreenReading) &&
        messageListIterationDelegate_) {
        left = messageListIterationDelegate_->previousMessageFromMessage(message_, false) != nullptr;
        right = messageListIterationDelegate_->nextMessageFromMessage(message_, false) != nullptr;
    }
    // Bodies are asked for once per stay, so a new stay starts with an empty record and may ask
    // again for one that did not arrive.
    fullscreenBodiesFetched_.clear();
    const ui::ViewPtr pageView = fullscreenPageViewController_->view();
    // The frame must be set before the first page is made, as that page copies its frame from this
    // view.
    pageView->setFrame({{0, 0}, size});
    pageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Transparent before it is added, so the pages do not show at full strength ahead of the fade.
    pageView->setAlpha(0);
    host.addSubview(pageView);
    // Set without animation: the whole paging is still transparent, and the fade below is the only
    // movement wanted.
    setFullScreenPageViewControllersForMessage(message_, Direction::Forward, true, left, right, false);

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animateWithDuration(
        kFullscreenFadeDuration, 0, ui::AnimationOptionCurveEaseIn,
        [&] {
            view()->setAlpha(0);
            pageView->setAlpha(1);
        },
        [weak](bool) {
            // The screen's own view gets its alpha back once the pages cover it, so it is not left
            // transparent underneath. The weak pointer lets the screen go away during the fade.
            if (auto screen = weak.lock()) screen->view()->setAlpha(1);
        });
    stopWatch.tick();
}

// Makes a page for one message and remembers it as the newest, whether it is to be shown at once
// or handed to the paging as a neighbour. The screen holds the page strongly and the page gets the
// screen only as a weak delegate, so the two do not keep each other alive. Needs a screen owned by
// a shared pointer, for shared_from_this().
std::shared_ptr<ZPFullscreenMessageDetailViewController>
ZPMessageDetailViewController::fullscreenMessageDetailViewWithFrame(
    ui::Rect frame, const std::shared_ptr<ZPMessage>& message) {
    auto host = std::static_pointer_cast<ZPMessageDetailViewController>(shared_from_this());
    auto page = std::make_shared<ZPFullscreenMessageDetailViewController>(
        message, std::weak_ptr<FullscreenMessageDetailDelegate>(host));
    page->view()->setFrame(frame);
    fullscreenViewControllerStrongReference_ = page;
    return page;
}

void ZPMessageDetailViewController::setFullScreenPageViewControllersForMessage(
    const std::shared_ptr<ZPMessage>& message, Direction direction, bool showToolbar, bool showLeftFeatureCue,
    bool showRightFeatureCue, bool animated) {
    // Without a paging or a message the pages stay as they are; callers need not test for either.
    if (!fullscreenPageViewController_ || !message) return;
    auto& pages = *fullscreenPageViewController_;
    auto page = fullscreenMessageDetailViewWithFrame(pages.view()->frame(), message);
    // The page has to be handed over before the sizing, which passes over views that do not sit in
    // the paging's view.
    pages.setViewControllers({page}, direction, animated);
    sizeViewControllers(pages.viewControllers(), pages);
    if (showToolbar) page->showMessageToolbarThenFadeAway();
    page->showFeatureCueOnLeft(showLeftFeatureCue, showRightFeatureCue);
}

// Gives pages the size of the paging's bounds but keeps their origin: a page at (0, 0) of 768 by
// 1004 in bounds of 1024 by 748 stays at (0, 0) and becomes 1024 by 748. Null entries and pages
// whose view is not directly inside the paging's view are left alone.
void ZPMessageDetailViewController::sizeViewControllers(const std::vector<ui::ViewControllerPtr>& pages,
                                                        ui::PageViewController& pageViewController) {
    const ui::Rect bounds = pageViewController.view()->bounds();
    for (const auto& page : pages) {
        if (!page || page->view()->superview() != pageViewController.view().get()) continue;
        ui::Rect frame = page->view()->frame();
        frame.size = bounds.size;
        page->view()->setFrame(frame);
    }
}

// ---- the cue -----------------------------------------------------------------------------------

void ZPMessageDetailViewController::markFullscreenFeatureCueAsShown() {
    auto& flags = app::ZPFeatureFlag::sharedInstance();
    // Paging can call this for page after page, so a cue already marked costs no further save.
    if (flags.featureCueShown(app::ZPFeatureFullScreenReading)) return;
    flags.markFeatureCueAsShown(app::ZPFeatureFullScreenReading);
    // The flag is set at once, which stops the cue from being worked out again, while the
    // account's copy is written in a later turn of the main queue, so the page turn that led here
    // does not wait for the store. Without an account or a context only the flag above changes.
    dispatch::Queue::main()->async([] {
        auto account = ZPAccount::currentAccountForMainQueue();
        if (!account) return;
        account->setFeatureFlagCueShown(app::ZPFeatureFlag::sharedInstance().featureFlagCueShown());
        auto context = account->managedObjectContext();
        if (!context) return;
        if (auto saved = context->save(); !saved)
            LOG_ERROR("Unable to save after marking feature flag as shown: {}", saved.error().description);
    });
}

// ---- paging ------------------------------------------------------------------------------------

ui::ViewControllerPtr ZPMessageDetailViewController::viewControllerBeforeViewController(
    ui::PageViewController& pageViewController, ui::ViewController& shown) {
    return fullscreenPageNextTo(pageViewController, shown, false);
}

ui::ViewControllerPtr ZPMessageDetailViewController::viewControllerAfterViewController(
    ui::PageViewController& pageViewController, ui::ViewController& shown) {
    return fullscreenPageNextTo(pageViewController, shown, true);
}

// Finds the nearest message in the given direction that is not a draft and makes its page. With A,
// draft B, C and D, going forward from A first answers B and C; B is a draft, so the search goes
// on from B, is answered C and D, and returns a page for C. Null tells the paging that there is
// nothing to turn to.
ui::ViewControllerPtr ZPMessageDetailViewController::fullscreenPageNextTo(
    ui::PageViewController& pageViewController, ui::ViewController& shown, bool forward) {
    auto* page = pageOf(shown);
    if (!page) return nullptr;
    // Being asked for a neighbour of a page that carries the cue is what marks the cue as shown.
    if (page->featureCueShown()) markFullscreenFeatureCueAsShown();
    if (!messageListIterationDelegate_) return nullptr;
    auto& list = *messageListIterationDelegate_;
    std::shared_ptr<ZPMessage> from = page->message();
    // Each draft passed starts the search again from it; the list is finite,
    // and a list that answers the same message again ends it.
    for (std::size_t steps = 0; from && steps <= list.totalNumberOfMessages(); ++steps) {
        const auto answer = forward ? list.nextNMessagesFromMessage(from, kFullscreenLookAhead)
                                    : list.previousNMessagesFromMessage(from, kFullscreenLookAhead);
        if (!answer || answer->empty()) return nullptr;
        // The nearest message is the first of the answer going forward and the last going back.
        // The reference points into the answer, so it holds only for this round.
        const auto& candidate = forward ? answer->front() : answer->back();
        // The messages beyond the next page have their bodies fetched
        // ahead, once each, so that turning on finds them stored.
        for (const auto& further : *answer) {
            // Skipped are the candidate itself, messages whose body is stored already, and drafts,
            // which get no page here.
            if (!further || further == candidate || further->body() || messageIsDraft(*further)) continue;
            // A message without an id cannot be looked up in the record or asked for by id, so it
            // is passed over.
            const std::string mid = further->mid().value_or("");
            if (mid.empty() || std::find(fullscreenBodiesFetched_.begin(), fullscreenBodiesFetched_.end(),
                                         mid) != fullscreenBodiesFetched_.end())
                continue;
            // Recorded before the fetch is answered, and the answer is ignored, so a failed fetch
            // is not repeated during this stay.
            fullscreenBodiesFetched_.push_back(mid);
            const auto folder = further->folder();
            mailprocessing::ZPMailFetcher::fetchMessageForAccount(folder ? folder->account() : nullptr,
                                                                  folder, mid, [](bool) {});
        }
        // A list that hands back the message it was asked about would otherwise keep the loop on
        // the same spot until the step limit.
        if (!candidate || candidate == from) return nullptr;
        if (!messageIsDraft(*candidate)) {
            logFullscreenEvent(forward ? "readingModeSwipeNext" : "readingModeSwipePrev");
            return fullscreenMessageDetailViewWithFrame(pageViewController.view()->frame(), candidate);
        }
        // Copies the shared pointer, which keeps the draft alive for the next round after this
        // answer is gone.
        from = candidate;
    }
    return nullptr;
}

void ZPMessageDetailViewController::willTransitionToViewControllers(
    ui::PageViewController& pageViewController, const std::vector<ui::ViewControllerPtr>& pending) {
    // No touches while a page turns, so a second turn cannot start on top of the first;
    // didFinishAnimating() lifts this again.
    pageViewController.view()->setUserInteractionEnabled(false);
    // The bounds may have changed since the shown pages were last sized, so they are fitted again
    // before the turn.
    sizeViewControllers(pageViewController.viewControllers(), pageViewController);
    for (const auto& controller : pending)
        if (auto* page = controller ? pageOf(*controller) : nullptr) page->hideFeatureCues();
}

void ZPMessageDetailViewController::didFinishAnimating(ui::PageViewController& pageViewController, bool,
                                                       const std::vector<ui::ViewControllerPtr>&,
                                                       bool completed) {
    // Comes before the early returns, because a turn that was given up must also make the pages
    // respond to touch again.
    pageViewController.view()->setUserInteractionEnabled(true);
    // After a turn given up the old page is still showing, so the list's selection already fits
    // and is left alone.
    if (!completed || pageViewController.viewControllers().empty()) return;
    auto* page = pageOf(*pageViewController.viewControllers().front());
    if (!page) return;
    // The list behind the pages follows each completed turn, so its selected cell is the message
    // being read when full screen is left.
    if (auto* list = sharedList()) list->selectCellForMessage(page->message());
    scrollToMessage(page->message());
}

std::optional<ui::IndexPath> ZPMessageDetailViewController::indexPathForMessage(
    const std::shared_ptr<ZPMessage>& message) {
    // Empty both when there is no shared list and when the list has no place for the message;
    // scrollToMessage() then does not scroll.
    auto* list = sharedList();
    return list ? list->indexPathOfMessage(message) : std::nullopt;
}

void ZPMessageDetailViewController::scrollToMessage(const std::shared_ptr<ZPMessage>& message) {
    auto* list = sharedList();
    if (!list) return;
    if (const auto path = indexPathForMessage(message))
        list->scrollToIndexPath(*path, list->currentTableView());
}

// ---- a triage takes the page's message away ----------------------------------------------------

void ZPMessageDetailViewController::fullscreenTriageWillRemoveMessageFromView(
    const std::shared_ptr<ZPMessage>& message) {
    if (!isInFullscreenDisplayMode() || !message) return;
    // The page stays alive until its triage has been answered: should the
    // change not be stored, the pages come back to its message.
    fullscreenTriagedAwayFrom_ = fullscreenViewControllerStrongReference_;
    std::shared_ptr<ZPMessage> next;
    std::shared_ptr<ZPMessage> previous;
    if (messageListIterationDelegate_) {
        // The next message is preferred; the previous one is asked for only at the end of the
        // list.
        next = messageListIterationDelegate_->nextMessageFromMessage(message);
        if (!next) previous = messageListIterationDelegate_->previousMessageFromMessage(message);
    }
    if (next) {
        // The direction is kept so that a change that was not stored can turn the pages back the
        // opposite way.
        fullscreenTriagedAwayDirection_ = Direction::Forward;
        setFullScreenPageViewControllersForMessage(next, Direction::Forward, false, false, false, true);
    } else if (previous) {
        fullscreenTriagedAwayDirection_ = Direction::Reverse;
        setFullScreenPageViewControllersForMessage(previous, Direction::Reverse, false, false, false, true);
    } else {
        // Nothing is left on either side, so full screen ends with no message to load in the
        // screen below.
        fullscreenDidFinishWithMessage(nullptr);
    }
}

void ZPMessageDetailViewController::fullscreenTriageDidFinishRemovingMessage(
    const std::shared_ptr<ZPMessage>& message, bool saved) {
    // Taken out of the member before any test, so every answer, stored or not, lets go of the
    // page; the local pointer keeps it for the comparison below.
    const auto triaged = std::move(fullscreenTriagedAwayFrom_);
    fullscreenTriagedAwayFrom_.reset();
    if (saved || !message || !triaged || triaged->message() != message) return;
    // Not stored: the message is still in the list, and is shown again.
    if (isInFullscreenDisplayMode()) {
        // The opposite of the way taken: pages that went forward to the next message come back in
        // reverse.
        const Direction back =
            fullscreenTriagedAwayDirection_ == Direction::Forward ? Direction::Reverse : Direction::Forward;
        setFullScreenPageViewControllersForMessage(message, back, false, false, false, true);
    } else if (isViewLoaded()) {
        // Full screen has ended in the meantime, so the message returns to the ordinary screen,
        // without being marked as read by this.
        loadNewMessage(message, false);
    }
}

// ---- the way out --------------------------------------------------------------------------------

void ZPMessageDetailViewController::fullscreenDidFinishWithMessage(
    const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("full-screen reading");
    ZPStopWatch stopWatch("Exit fullscreen display mode");
    // Also turns away a second call during the fade, since the newest page is already dropped by
    // then.
    if (!isInFullscreenDisplayMode()) return;
    // A pointer of its own, captured by the completion block, keeps this paging alive until its
    // fade has ended, whatever the member holds by then.
    auto pages = fullscreenPageViewController_;
    const ui::ViewPtr pageView = pages->view();
    // Starts transparent so that the screen fades in while the pages fade out.
    view()->setAlpha(0);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animateWithDuration(
        kFullscreenFadeDuration, 0, ui::AnimationOptionCurveEaseIn,
        [&] {
            view()->setAlpha(1);
            pageView->setAlpha(0);
        },
        [weak, pages, pageView](bool) {
            pageView->removeFromSuperview();
            // A fresh paging for the next stay: the pages of this one go
            // with the old one.
            pages->setDataSource(nullptr);
            // Both pointers lead to this screen; once cleared, an old paging still held somewhere
            // cannot call a screen that has gone.
            pages->setDelegate(nullptr);
            auto screen = std::static_pointer_cast<ZPMessageDetailViewController>(weak.lock());
            // If the screen has gone the cast gives null and nothing is made; if it holds another
            // paging by now, that one is kept.
            if (screen && screen->fullscreenPageViewController_ == pages)
                screen->makeFullscreenPageViewController();
        });
    // The page marked its message read as it appeared; leaving leaves the
    // read state alone.
    loadNewMessage(message, false);
    // From here the screen counts as out of full screen, but entering again is refused until the
    // completion block has taken the old pages off the window.
    fullscreenViewControllerStrongReference_.reset();
    stopWatch.tick();
}

}  // namespace pellam::messageview
