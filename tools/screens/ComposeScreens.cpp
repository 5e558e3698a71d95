// The compose screens as the app opens them, presented over the Inbox's list
// in their navigation container (a page sheet on tablets): a new message
// being written (lozenges in To, a subject, typed text above the
// signature), a reply with the original shown under its show/hide button, a
// kept draft reopened, the sheet cancel brings up, the sheet that offers to
// scale a large picture down before sending, and the two alerts Send can
// raise (an address that is not one, no subject). Sheets and alerts show in
// windows of their own; as the other screens with them do, the picture
// brings their views over the screen, where the tree dump shows them too.
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "DataModel/ZPRecipientInfo.h"
#include "MessageCompose/Body/ComposeBodyMarkup.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageCompose/ZPReplyMessageViewController.h"
#include "ScreenStore.h"
#include "app/Common/ZPNavigationController.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/ZPComposeScreens.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/Transaction.h"

// Last: Qt's keyword macros would clash with names in the headers above.
#include <QCoreApplication>
#include <QImage>

#include "platform/uigfx/QtImage.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using messagecompose::ZPMessageComposeViewController;

constexpr const char* kOriginalBody =
    "<p>Hi Alex,</p>"
    "<p>Are you free for lunch on <b>Thursday</b>? The new place by the station has a table for four at "
    "one, and Sam said he would come along if the meeting ends in time.</p>"
    "<p>The menu is <a href='https://example.test/menu'>on their site</a>.</p>"
    "<p>Priya</p>";

// ---- the store ---------------------------------------------------------------------------

struct ComposeWorld : ScreenStore {
    ComposeWorld() : ScreenStore("compose") { seed(); }

    void seed() {
        auto context = stack->zorvel_managedObjectContext();
        auto account = insertAccount();
        account->setEnableSig(true);
        const auto person = [&](const char* email, const char* name) {
            return ZPRecipient::zp_createRecipientWithEmail(email, std::string(name), context);
        };

        original = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        original->setMid("lunch");
        original->setFid(std::string(kInboxFolderID));
        original->setSubject(std::string("Lunch on Thursday?"));
        original->setSnippet(std::string("Are you free for lunch on Thursday?"));
        original->setReceived(1.75e9);
        original->setRetrieved(true);
        original->setIsRead(true);
        original->setBody(std::string(kOriginalBody));
        original->setBodyContentType(std::string("text/html"));
        original->setSender(person("priya.raman@corvid.example", "Priya Raman"));
        original->addToObject(person(kScreensEmail, "Alex Doe"));
        original->setFolder(account->zp_folderWithID(kInboxFolderID));

        draft = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        draft->setMid("budget");
        draft->setFid(std::string(kDraftFolderID));
        draft->setSubject(std::string("Budget for the trip"));
        draft->setReceived(1.75e9 - 3600);
        draft->setRetrieved(true);
        draft->setIsRead(true);
        draft->setDraft(true);
        draft->setMsgType(kZPMessageTypeNew);
        draft->setBody(compose::composeBodyHTML(
            "Hi Ann,\n\nThe budget is in the sheet I sent on Monday. Could you check the train fares "
            "before Friday?\n\nAlex"));
        draft->setSender(person(kScreensEmail, "Alex Doe"));
        draft->addToObject(person("ann.lee@pellam.test", "Ann Lee"));
        draft->setFolder(account->zp_folderWithID(kDraftFolderID));

        for (const char* fid : {kInboxFolderID, kDraftFolderID}) {
            account->zp_folderWithID(fid)->setTotal(1);
            account->zp_folderWithID(fid)->setUnread(0);
        }
        if (auto saved = context->save(); !saved)
            screenFault("the compose screens' store: %s\n", saved.error().description.c_str());
    }

    std::shared_ptr<ZPMessage> original, draft;
};

ComposeWorld& world() {
    // Kept for the life of the process: the engine's queues may still name
    // the store while the tool ends.
    static ComposeWorld* w = new ComposeWorld();
    w->install();
    return *w;
}

// ---- showing a compose screen --------------------------------------------------------------

// The list under the compose screen lives until the next compose screen
// replaces it; never destroyed, since the reply's web view must not go after
// the application's Qt objects at exit.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();

// The Inbox's list on the window, and `compose` presented over it as the
// app presents it.
void present(Window& window, UserInterfaceIdiom idiom,
             const std::shared_ptr<ZPMessageComposeViewController>& compose) {
    discardAlertsAndActionSheets();
    // The last picture's host made the web items of its screen, and the
    // engine finishes setting each one up in an event of its own: that runs
    // before the screen (and with it the item's message channel) goes.
    QCoreApplication::processEvents();
    if (shown) {
        shown->clearUIStateForLogout();
        settleEngine();
        shown.reset();
    }
    ComposeWorld& w = world();
    settleEngine();
    dispatch::drainMainQueue();
    shown = showCoordinator(window, idiom, w.records->account->zp_folderWithID(kInboxFolderID));
    drainAll(window);
    runAnimations(window, true);
    // As the app's presenter does it, from the screen at the window's root
    // (the tool sets up no drawer to present from).
    auto container = std::make_shared<app::ZPNavigationController>(compose);
    if (idiom == UserInterfaceIdiom::Pad)
        container->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    if (auto root = window.rootViewController()) root->presentViewController(container, true);
    drainAll(window);
    runAnimations(window, true);
    if (!compose->isViewLoaded()) screenFault("the compose screen did not come up\n");
}

// The field lets go of the keys, as when the user taps elsewhere: the tool
// draws no keyboard, and the picture shows no caret.
void endEditing(ZPMessageComposeViewController& compose) {
    if (auto* window = dynamic_cast<Window*>(compose.view()->window())) {
        if (auto* responder = window->firstResponder()) responder->resignFirstResponder();
    }
}

// Text typed into the body at the caret, as the user types it.
void typeIntoBody(Window& window, ZPMessageComposeViewController& compose, const std::string& text) {
    compose.bodyFieldView().becomeFirstResponder();
    compose.bodyFieldView().bodyTextView().insertText(text);
    drainAll(window);
}

// A new message being written: three people in To, a subject and the
// user's text above the signature.
std::shared_ptr<ZPMessageComposeViewController> writeNewMessage(Window& window, UserInterfaceIdiom idiom) {
    auto compose = std::make_shared<ZPMessageComposeViewController>();
    present(window, idiom, compose);
    // Written into To as the user writes them, the field focused.
    compose->fillInTokenView(compose->toTokenView(),
                             {{std::string("Ann Lee"), "ann.lee@pellam.test"},
                              {std::string("Cyprian Okafor"), "cy.okafor@pellam.test"},
                              {std::nullopt, "dee@pellam.test"}});
    // The field lays its rows out and settles its focus before the user
    // moves on, as it has a turn of the loop to do in the app.
    drainAll(window);
    compose->setMessageSubject("The figures for Thursday");
    typeIntoBody(
        window, *compose,
        "Hi all,\n\nThe totals for the last quarter are in the sheet. Could we go through the second "
        "table together before the meeting?");
    endEditing(*compose);
    drainAll(window);
    runAnimations(window, true);
    return compose;
}

// Brings what the alert or sheet window holds over `window`.
void bringOver(Window& window, const std::shared_ptr<AlertBase>& shownAlert, const char* what) {
    View* alertWindow = shownAlert ? shownAlert->window() : nullptr;
    if (!alertWindow) {
        screenFault("the %s did not show\n", what);
        return;
    }
    const auto views = alertWindow->subviews();
    for (const auto& v : views) window.addSubview(v);
}

// `act` without animation, so the sheet or alert it shows is the settled one.
void withoutAnimation(const std::function<void()>& act) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    act();
    Transaction::commit();
}

void finish(Window& window) {
    drainAll(window);
    stopAnimations(window);
}

// ---- the screens ----------------------------------------------------------------------------

void buildNew(Window& window, UserInterfaceIdiom idiom) {
    writeNewMessage(window, idiom);
    finish(window);
}

void buildReplyWithOriginal(Window& window, UserInterfaceIdiom idiom) {
    auto compose =
        messagecompose::ZPReplyMessageViewController::initReplyWithRepliedMessage(world().original);
    present(window, idiom, compose);
    typeIntoBody(window, *compose, "Thursday works for me. See you there at one.");
    endEditing(*compose);
    compose->bodyFieldView().showOriginalButtonTapped();
    runAnimations(window, true);
    finish(window);
}

void buildDraft(Window& window, UserInterfaceIdiom idiom) {
    auto compose =
        std::dynamic_pointer_cast<ZPMessageComposeViewController>(app::makeDraftComposeScreen(world().draft));
    present(window, idiom, compose);
    endEditing(*compose);
    runAnimations(window, true);
    finish(window);
}

void buildCancelSheet(Window& window, UserInterfaceIdiom idiom) {
    auto compose = writeNewMessage(window, idiom);
    withoutAnimation([&] { compose->cancel(); });
    drainAll(window);
    bringOver(window, compose->draftActionSheet(), "draft sheet");
    finish(window);
}

// A photo of the camera's size, noisy enough that its JPEG passes the size
// from which the screen offers to scale pictures down.
ImagePtr largePhoto() {
    QImage pixels(2400, 1800, QImage::Format_RGB32);
    std::mt19937 noise(7);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int base = 90 + (y * 120) / pixels.height();
            row[x] = qRgb(base + static_cast<int>(noise() % 40), 130 + static_cast<int>(noise() % 40),
                          200 - base / 2 + static_cast<int>(noise() % 40));
        }
    }
    return imageFromQImage(pixels);
}

void buildResizeSheet(Window& window, UserInterfaceIdiom idiom) {
    auto compose = writeNewMessage(window, idiom);
    auto& attachments = compose->attachments();
    const auto photo = largePhoto();
    const std::string id = attachments.addPendingPicture(photo);
    attachments.setImageDataForAttachment(photo, id, "harbour.jpg");
    drainAll(window);
    if (!attachments.collection()->shouldResizeAttachments())
        screenFault("the photo is too small for the resize sheet\n");
    withoutAnimation([&] { compose->send(); });
    drainAll(window);
    bringOver(window, compose->resizeImageActionSheet(), "resize sheet");
    finish(window);
}

void buildAddressAlert(Window& window, UserInterfaceIdiom idiom) {
    auto compose = std::make_shared<ZPMessageComposeViewController>();
    present(window, idiom, compose);
    compose->fillInTokenView(compose->toTokenView(), {{std::string("Ann Lee"), "ann.lee@pellam.test"}});
    compose->toTokenView().inputTextField().setText("bo@pellam");
    compose->setMessageSubject("The figures for Thursday");
    drainAll(window);
    withoutAnimation([&] { compose->send(); });
    drainAll(window);
    bringOver(window, compose->visibleAlert(), "address alert");
    finish(window);
}

// A reply to all whose fields hold addresses no server delivers to: each
// keeps its place, in its own look.
std::shared_ptr<ZPMessageComposeViewController> writeWithUndeliverable(Window& window,
                                                                       UserInterfaceIdiom idiom) {
    auto compose = std::make_shared<ZPMessageComposeViewController>();
    present(window, idiom, compose);
    compose->fillInTokenView(compose->toTokenView(), {{std::string("Pat O'Brien"), "o'brien@example.ie"},
                                                      {std::string("Jo Park"), "jo@@example.test"}});
    compose->fillInTokenView(
        compose->ccTokenView(),
        {{std::nullopt, "dee@pellam"}, {std::string("Cyprian Okafor"), "cy.okafor@pellam.test"}});
    drainAll(window);
    compose->setMessageSubject("Re: Minutes");
    typeIntoBody(window, *compose, "Thanks, all noted.");
    endEditing(*compose);
    drainAll(window);
    runAnimations(window, true);
    return compose;
}

void buildUndeliverable(Window& window, UserInterfaceIdiom idiom) {
    writeWithUndeliverable(window, idiom);
    finish(window);
}

void buildUndeliverableReason(Window& window, UserInterfaceIdiom idiom) {
    auto compose = writeWithUndeliverable(window, idiom);
    withoutAnimation(
        [&] { compose->toTokenView().lozengeClicked(*compose->toTokenView().lozenges().at(1)); });
    drainAll(window);
    bringOver(window, AlertView::visibleAlert(), "reason alert");
    finish(window);
}

void buildSubjectAlert(Window& window, UserInterfaceIdiom idiom) {
    auto compose = std::make_shared<ZPMessageComposeViewController>();
    present(window, idiom, compose);
    compose->fillInTokenView(compose->toTokenView(), {{std::string("Ann Lee"), "ann.lee@pellam.test"}});
    drainAll(window);
    typeIntoBody(window, *compose, "The sheet is attached.");
    endEditing(*compose);
    drainAll(window);
    withoutAnimation([&] { compose->send(); });
    drainAll(window);
    bringOver(window, compose->visibleAlert(), "subject alert");
    finish(window);
}

}  // namespace

PELLAM_APP_SCREEN("compose-new", buildNew);
PELLAM_APP_SCREEN("compose-reply-original", buildReplyWithOriginal);
PELLAM_APP_SCREEN("compose-draft", buildDraft);
PELLAM_APP_SCREEN("compose-cancel-sheet", buildCancelSheet);
PELLAM_APP_SCREEN("compose-resize-sheet", buildResizeSheet);
PELLAM_APP_SCREEN("compose-alert-address", buildAddressAlert);
PELLAM_APP_SCREEN("compose-alert-subject", buildSubjectAlert);
PELLAM_APP_SCREEN("compose-undeliverable", buildUndeliverable);
PELLAM_APP_SCREEN("compose-undeliverable-reason", buildUndeliverableReason);

}  // namespace pellam::screens
