/*
 * Chooses and builds the compose screen for a new message, an answer, a forward or a kept draft,
 * and connects two outside sources to it. The factories only return a controller, and presenting
 * it is left to the caller. The routes set by installComposeShell build their screen themselves,
 * fill it in and then present it in a navigation container. Until that function has run, mail
 * links and the platform's mail composer are not routed here.
 */
#include "app/ZPComposeScreens.h"

#include <utility>

#include "DataModel/ZPMessage.h"
#include "MessageCompose/Reply/ZPReplyComposition.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageCompose/ZPPrepopulatedMessageComposeViewController.h"
#include "MessageCompose/ZPReplyMessageViewController.h"
#include "MessageView/ZPWebViewManager.h"
#include "app/ZPViewControllerPresenter.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PlatformServices.h"
#include "platform/uigfx/HtmlText.h"

namespace pellam::app {

using messagecompose::ZPForwardMessageViewController;
using messagecompose::ZPMessageComposeViewController;
using messagecompose::ZPPrepopulatedMessageComposeViewController;
using messagecompose::ZPReplyMessageViewController;

namespace {

// The empty second argument is the callback for the screen's closing: nothing here waits for that.
void present(ui::ViewControllerPtr controller) {
    ZPViewControllerPresenter::presentWithNavigationContainerForViewController(std::move(controller), {});
}

}  // namespace

// Answering or forwarding without a message falls through to the blank compose screen, so the
// result is a usable screen for every kind.
ui::ViewControllerPtr makeComposeScreen(ZPComposeKind kind, const std::shared_ptr<ZPMessage>& message) {
    switch (kind) {
        case ZPComposeKind::Reply:
            if (message) return ZPReplyMessageViewController::initReplyWithRepliedMessage(message);
            break;
        case ZPComposeKind::ReplyAll:
            if (message) return ZPReplyMessageViewController::initReplyAllWithRepliedMessage(message);
            break;
        case ZPComposeKind::Forward:
            if (message) return ZPForwardMessageViewController::initWithForwardedMessage(message);
            break;
        case ZPComposeKind::New:
            break;
    }
    return std::make_shared<ZPMessageComposeViewController>();
}

// Unlike makeComposeScreen, the New kind keeps the message: the plain compose screen is opened on
// the draft. Reply and ReplyAll share one initialiser, which gets only the draft and not which of
// the two it was.
ui::ViewControllerPtr makeDraftComposeScreen(ZPComposeKind kind, const std::shared_ptr<ZPMessage>& draft) {
    if (!draft) return std::make_shared<ZPMessageComposeViewController>();
    switch (kind) {
        case ZPComposeKind::Forward:
            return ZPForwardMessageViewController::initWithDraftMessage(draft);
        case ZPComposeKind::Reply:
        case ZPComposeKind::ReplyAll:
            return ZPReplyMessageViewController::initWithDraftMessage(draft);
        case ZPComposeKind::New:
            break;
    }
    return std::make_shared<ZPMessageComposeViewController>(draft);
}

ui::ViewControllerPtr makeDraftComposeScreen(const std::shared_ptr<ZPMessage>& draft) {
    // The null test comes first because the kind is read from the draft itself; without one, New
    // leads to the blank screen.
    return makeDraftComposeScreen(
        draft ? messagecompose::composeKindOfDraft(draft->msgType()) : ZPComposeKind::New, draft);
}

void installComposeShell() {
    PELLAM_UI_CHECK_MAIN("the compose screens' shell");
    ZPMessageComposeViewController::setShell(
        {.logComposeAction = {}, .logScreenView = {}, .sendDeviceEvent = {}});

    // A mail link in a body: its addresses, subject and body.
    messageview::ZPWebViewManager::setComposer([](const messageview::MailtoLink& link) {
        auto compose = std::make_shared<ZPMessageComposeViewController>();
        compose->setupComposeWithMailto(link.to, link.cc, link.bcc, link.subject, link.body);
        present(compose);
    });

    // The platform's mail composer (sharing the app, a page shared by mail):
    // the prepopulated screen with the offered texts.
    ui::MailComposer::setRoute([](const ui::MailComposer::Draft& draft) {
        auto compose = std::make_shared<ZPPrepopulatedMessageComposeViewController>();
        // Empty texts are not set at all. An HTML body is turned into plain text first, while a
        // body not marked as HTML goes in unchanged.
        if (!draft.subject.empty()) compose->setPrepopulatedSubject(draft.subject);
        if (!draft.messageBody.empty())
            compose->setPrepopulatedBody(draft.isHTML ? ui::htmlToPlainText(draft.messageBody)
                                                      : draft.messageBody);
        // Passes on only the recipients; subject and body are left empty here because the two
        // setters above carry them.
        compose->setupComposeWithMailto(draft.toRecipients, draft.ccRecipients, draft.bccRecipients, {}, {});
        present(compose);
    });
}

}  // namespace pellam::app
