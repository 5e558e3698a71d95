/*
 * Holds the installed handlers for mail, tweets and picture choosing in function-local statics,
 * and passes each present call on to the one that is set. The composers behave alike: with no
 * route they log and return false, otherwise the route gets the content and a completion that can
 * be called. The image picker also keeps a showing flag from the moment it asks the chooser until
 * the answer arrives, and turns that answer into one delegate call. Setting a handler and
 * presenting are checked to be on the main thread, which is what guards the statics.
 */
#include "platform/ui/PlatformServices.h"

#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// Set by the shell and by tests on the main thread.
MailComposer::Route& mailRoute() {
    static MailComposer::Route route;
    return route;
}

TweetComposer::Route& tweetRoute() {
    static TweetComposer::Route route;
    return route;
}

std::shared_ptr<ImageChooser>& imageChooser() {
    static std::shared_ptr<ImageChooser> chooser;
    return chooser;
}

}  // namespace

bool canOpenURL(const std::string& url) {
    return Application::sharedApplication().canOpenURL(url);
}

void MailComposer::setRoute(Route route) {
    PELLAM_UI_CHECK_MAIN("the mail composer");
    mailRoute() = std::move(route);
}

void MailComposer::setRoute(std::function<void(const Draft&)> route) {
    // An empty function must not reach the wrapper below: the lambda around it would make a
    // non-empty Route, and canSendMail would answer true with nothing to show a draft.
    if (!route) {
        setRoute(nullptr);
        return;
    }
    // The completion is dropped here, so a done given to present is not called under such a route.
    setRoute(Route([route = std::move(route)](const Draft& draft, Completion) { route(draft); }));
}

void MailComposer::setRoute(std::nullptr_t) {
    setRoute(Route{});
}

bool MailComposer::canSendMail() {
    return static_cast<bool>(mailRoute());
}

bool MailComposer::present(const Draft& draft, Completion done) {
    PELLAM_UI_CHECK_MAIN("the mail composer");
    if (!mailRoute()) {
        LOG_WARN("no compose screen to show a draft in");
        return false;
    }
    if (!done) done = [](Result) {};
    // A copy: the route may set another while it runs.
    const Route route = mailRoute();
    route(draft, std::move(done));
    return true;
}

void TweetComposer::setRoute(Route route) {
    PELLAM_UI_CHECK_MAIN("the tweet composer");
    tweetRoute() = std::move(route);
}

bool TweetComposer::canSendTweet() {
    return static_cast<bool>(tweetRoute());
}

bool TweetComposer::present(const std::string& initialText, Completion done) {
    PELLAM_UI_CHECK_MAIN("the tweet composer");
    if (!tweetRoute()) {
        LOG_WARN("no tweet composer here");
        return false;
    }
    if (!done) done = [](Result) {};
    // Copied for the same reason as the mail route: replacing the stored function while it runs
    // would destroy it under its own call.
    const Route route = tweetRoute();
    route(initialText, std::move(done));
    return true;
}

void ImagePickerController::setChooser(std::shared_ptr<ImageChooser> chooser) {
    PELLAM_UI_CHECK_MAIN("the image picker");
    imageChooser() = std::move(chooser);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    // The photo library and the saved photos are not told apart; both depend only on a chooser
    // being set.
    return type != ImagePickerSourceType::Camera && imageChooser() != nullptr;
}

bool ImagePickerController::present() {
    PELLAM_UI_CHECK_MAIN("the image picker");
    if (showing_) {
        LOG_WARN("the image picker is showing already");
        return false;
    }
    // The cancel reaches the delegate before present returns, and the result is still true,
    // because the request was answered. False is kept for a second present while one is showing.
    if (!isSourceTypeAvailable(sourceType_)) {
        if (delegate_) delegate_->imagePickerControllerDidCancel(*this);
        return true;
    }
    // Set before the chooser is asked, so a present made while it opens is refused.
    showing_ = true;
    // The picker stays until the chooser answers, even if its owner lets
    // it go first; the answer then goes to whatever delegate it has left.
    imageChooser()->choosePicture([self = shared_from_this()](ImageChoice choice) {
        // Cleared before the delegate is told, so the delegate can present the picker again from
        // inside its callback.
        self->showing_ = false;
        if (!self->delegate_) return;
        // A picture wins over a failure if a choice carries both; a choice with neither is a
        // cancel.
        if (choice.picked)
            self->delegate_->didFinishPickingImage(*self, *choice.picked);
        else if (choice.failure)
            self->delegate_->imagePickerControllerDidFail(*self, *choice.failure);
        else
            self->delegate_->imagePickerControllerDidCancel(*self);
    });
    return true;
}

}  // namespace pellam::ui
