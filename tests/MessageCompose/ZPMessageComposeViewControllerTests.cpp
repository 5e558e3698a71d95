// The compose screen's own state, presented as the app presents it (in a
// navigation container over the window's root) with the real store, engine
// and savers against the loopback service: when Send is on, what counts as
// a change and what cancel does then, the subject editor, the Cc/Bcc
// control and the type-ahead container, turns of the device with the
// resize sheet up, the prepopulated screen and its signature, mail links in
// the fields, and the spaces the screen's events go to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DataModel/ZPRecipient.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageCompose/ZPPrepopulatedMessageComposeViewController.h"
#include "MessageCompose/ZPReplyMessageViewController.h"
#include "MessageList/MessageListTestSupport.h"
#include "MessageView/MailtoLink.h"
#include "app/Common/ZPNavigationController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RecordingWebEngine.h"

namespace pellam::test {
namespace {

using messagecompose::kResizeBeforeDraftActionSheetTag;
using messagecompose::kResizeBeforeSendActionSheetTag;
using messagecompose::kSubjectLabelTagPlaceholder;
using messagecompose::kSubjectLabelTagSubject;
using messagecompose::kZPSpaceIDCompose;
using messagecompose::kZPSpaceIDReplyForward;
using messagecompose::ZPForwardMessageViewController;
using messagecompose::ZPMessageComposeViewController;
using messagecompose::ZPPrepopulatedMessageComposeViewController;
using messagecompose::ZPReplyMessageViewController;
using Screen = ZPMessageComposeViewController;

// Collects the addresses in lozenge order, so a comparison against a list checks the order as well
// as the content. Text that is typed but not yet turned into a lozenge does not show up here;
// typed() is the helper for that.
std::vector<std::string> emails(const ZPMessageComposeTokenView& field) {
    std::vector<std::string> out;
    for (const auto& lozenge : field.lozenges()) out.push_back(lozenge->email());
    return out;
}

// What the user sees typed in a field, without the field's invisible lead.
std::string typed(const ZPMessageComposeTokenView& field) {
    // Works on a copy of the field's text, so erasing the lead here leaves the field itself as it
    // was.
    std::string text = field.inputTextField().text();
    const std::string lead = kTokenViewPlaceholder;
    // The search starts again at the front after each erase, so repeated leads go too. The loop
    // ends because each round shortens the text, which relies on the lead having at least one
    // character.
    for (auto at = text.find(lead); at != std::string::npos; at = text.find(lead))
        text.erase(at, lead.size());
    return text;
}

// The session's user is the fixture's account, so saved mail has a sender.
class ComposeEnvironment : public SignedIn {
  public:
    // Read back by currentUserID() on each call, so it has to be filled in before a saver asks who
    // the sender is; SetUp does this before the environment is installed.
    std::string userID;
    std::optional<std::string> currentUserID() override { return userID; }
};

// Shared fixture: it puts a screen up over the window's root, drives it through driver_, and
// records what the screen logs. Tests that loop over cases dismiss the presented container
// themselves at the end of a round, because the next call to present() uses the same root
// controller.
class ComposeScreenTest : public MessageListTest {
  protected:
    // The base class goes first because account_ comes from it. The environment, the web engine
    // and the shell hooks are process-wide settings, so they are put in place here, before a test
    // makes its first screen; a screen already logs its view while being constructed.
    void SetUp() override {
        MessageListTest::SetUp();
        auto environment = std::make_shared<ComposeEnvironment>();
        environment->account = account_;
        environment->userID = kEmail;
        environment_ = environment;
        setRecordsEnvironment(environment_);
        ui::RecordingWebEngine::install();
        // The two logging hooks capture this fixture and append to its vectors, so they must not
        // outlive it; TearDown replaces them with an empty shell. Device events are accepted and
        // dropped.
        Screen::setShell(
            {.logComposeAction = [this](const std::string& event,
                                        std::uint32_t space) { actions_.emplace_back(event, space); },
             .logScreenView = [this](std::uint32_t space) { screenViews_.push_back(space); },
             .sendDeviceEvent = [](const std::string&) {}});
    }

    // Undoes SetUp in reverse. Questions still up go first, then the presented screen, and only
    // after that the hooks and the base fixture they depend on. A failed ASSERT leaves a test
    // early with its screen still up, so the dismissal has to happen here as well as in the tests.
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        if (const auto& root = window_->rootViewController(); root && root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        // Lets the work queued by the dismissal run while the shell and the web engine factory are
        // still in place; the screen going away may still use them.
        driver_->drain();
        Screen::setShell({});
        ui::WebView::setEngineFactory({});
        MessageListTest::TearDown();
    }

    // In a navigation container over the window's root, as the app shows it.
    template <typename T>
    std::shared_ptr<T> present(std::shared_ptr<T> screen) {
        // The root holds on to the container and the container to the screen, so the screen stays
        // up even if the caller drops the returned pointer. Draining before returning means
        // callers see a loaded and laid out view. Whatever must be set before the view loads has
        // to be set before this call.
        auto container = std::make_shared<app::ZPNavigationController>(screen);
        window_->rootViewController()->presentViewController(container, false);
        driver_->drain();
        return screen;
    }
    std::shared_ptr<Screen> open() { return present(std::make_shared<Screen>()); }

    // Asks whether the root presents something at all, not which screen it is. Something presented
    // by the compose screen itself, such as the contacts list, makes no difference to the answer.
    bool shown() { return window_->rootViewController()->presentedViewController() != nullptr; }

    // Reads the bar item and not the button drawn for it, so it gives the state the screen has
    // decided on. It expects a right item to be there, which holds once the screen has been
    // presented.
    static bool sendEnabled(Screen& screen) {
        return screen.navigationItem().rightBarButtonItem()->isEnabled();
    }
    // The left item wraps a custom view, and the button has to be fetched from inside it to be
    // tapped. The cast is to a reference, so a view of another kind throws std::bad_cast and fails
    // the test at once instead of handing back a null.
    static ui::Button& cancelButton(Screen& screen) {
        return dynamic_cast<ui::Button&>(*screen.navigationItem().leftBarButtonItem()->customView());
    }

    // Taps a button of a sheet on screen as the user would.
    bool tapSheetButton(ui::AlertBase& sheet, int index) {
        // Time moves on first so that a sheet just asked for has come up before its button is
        // looked up. The result is true only if the tap landed on that very button, so a covered
        // button or a missing index gives false. It takes the common base class, so it serves
        // alerts as well as action sheets.
        driver_->advance(1);
        ui::Button* button = sheet.buttonForIndex(index);
        return button && driver_->tap(*button) == button;
    }

    // Saves at once, so the signature is stored before a screen is made. The ASSERT returns from
    // this helper only: on a failed save the failure is recorded, but the calling test carries on.
    void setSignature(bool enabled, const std::string& signature) {
        account_->setEnableSig(enabled);
        account_->setSignature(signature);
        ASSERT_TRUE(mainContext()->save().ok());
    }

    // Stored messages of a folder, as the store file holds them.
    std::vector<std::string> storedSubjects(const std::string& fid) {
        // Reads through a fresh context, so changes that sit unsaved in the main context do not
        // count as stored. The account is looked up again by its object ID because a record
        // belongs to the context it was fetched in. A missing account or folder gives an empty
        // list, just like an empty folder, and a message without a subject is listed as an empty
        // string.
        return inFreshContext([&](const ContextPtr& c) {
            std::vector<std::string> out;
            auto account = recordCast<ZPAccount>(c->existingObjectWithID(account_->objectID()));
            if (auto folder = account ? account->zp_folderWithID(fid) : nullptr)
                for (const auto& m : folder->messages()) out.push_back(m->subject().value_or(""));
            return out;
        });
    }

    // A stored draft to Ann, kept from a new message.
    std::shared_ptr<ZPMessage> keptDraft() {
        auto context = mainContext();
        auto draft = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        draft->setMid("draft-1");
        draft->setFid("Draft");
        draft->setDraft(true);
        // The type carries both bits: what kind of message it started as, and that it was kept as
        // a draft. The separate draft flag and the folder ID above are set to agree with it.
        draft->setMsgType(kZPMessageTypeNew | kZPMessageTypeDraftSave);
        draft->setSubject("Plans");
        draft->setBody(std::string("Hello"));
        draft->setRetrieved(true);
        draft->addToObject(ZPRecipient::zp_createRecipientWithEmail("ann@example.com", "Ann", context));
        // Setting the folder ID alone does not put the message in the folder's list, which is what
        // storedSubjects() walks, so it is added to the folder explicitly. The save that follows
        // makes the draft visible to other contexts.
        folder("Draft")->addMessagesObject(draft);
        EXPECT_TRUE(context->save().ok());
        return draft;
    }

    // Each event name with the space it was logged to, in the order logged. The shell hook appends
    // here, so a test that compares several screens clears it between them.
    std::vector<std::pair<std::string, std::uint32_t>> actions_;
    std::vector<std::uint32_t> screenViews_;
};

// ---- Send's state -------------------------------------------------------------------------------

TEST_F(ComposeScreenTest, AMessageToAContactAndTheContactsListsPicksGoToTheirField) {
    // Made for a contact before its view loads: the contact's To lozenge,
    // in the space of a message to a contact.
    auto toContact = std::make_shared<Screen>();
    toContact->setupComposeForContact(std::make_shared<const ZPContact>(ZPContact(
        std::nullopt, true, true, "Kim", "Lee", "Kim Lee", {}, {ZPContactEmailAddress("kim@example.test")})));
    // The space is already settled by the setup call; no view has been loaded at this point.
    EXPECT_EQ(toContact->composeSpaceID(), messagecompose::kZPSpaceIDComposeToContact);
    present(toContact);
    ASSERT_EQ(toContact->toTokenView().lozenges().size(), 1u);
    EXPECT_EQ(toContact->toTokenView().lozenges().front()->email(), "kim@example.test");
    EXPECT_EQ(toContact->toTokenView().lozenges().front()->recipientInfo().name,
              std::optional<std::string>("Kim Lee"));
    // The first screen has to be gone before open() presents another one on the same root
    // controller.
    window_->rootViewController()->dismissViewControllerAnimated(false);
    driver_->drain();

    // The Cc field's contacts button: the list in pick mode for that field,
    // whose pick lands there and nowhere else.
    auto screen = open();
    // Cc starts out folded away, so it must be unfolded before it can take a tap. The tap on its
    // text field then gives it the focus, and only after that is its contacts button tapped.
    driver_->tap(screen->expandCcBccButton());
    driver_->tap(screen->ccTokenView().inputTextField());
    driver_->drain();
    driver_->tap(screen->ccTokenView().contactsButton());
    driver_->drain();
    // The list is presented by the compose screen and not by the window's root, and inside a
    // navigation container of its own, hence the two steps to reach it.
    auto* container = dynamic_cast<ui::NavigationController*>(screen->presentedViewController());
    ASSERT_TRUE(container);
    auto* list = dynamic_cast<ZPContactsListViewController*>(container->topViewController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isPickMode());
    // The pick is handed to the screen directly, with the field it is meant for, instead of
    // tapping a row. That keeps the check on where the lozenge lands, independent of what the list
    // happens to show.
    screen->createLozengeForTokenView(
        screen->ccTokenView(),
        std::make_shared<const ZPContact>(ZPContact(std::nullopt, true, true, "Jo", "", "Jo", {},
                                                    {ZPContactEmailAddress("jo@example.test")})));
    EXPECT_EQ(emails(screen->ccTokenView()), std::vector<std::string>{"jo@example.test"});
    EXPECT_TRUE(screen->toTokenView().lozenges().empty());
    // A field of another screen takes nothing here.
    auto stranger = std::make_shared<ZPMessageComposeTokenView>();
    screen->createLozengeForTokenView(
        *stranger, std::make_shared<const ZPContact>(ZPContact(std::nullopt, true, true, "X", "", "X", {},
                                                               {ZPContactEmailAddress("x@example.test")})));
    EXPECT_TRUE(stranger->lozenges().empty());
    // Still one: the pick refused for the foreign field was not diverted into the Cc field either.
    EXPECT_EQ(emails(screen->ccTokenView()).size(), 1u);
}

TEST_F(ComposeScreenTest, SendIsOnExactlyWithSomeoneToSendToNothingPendingAndTheDraftRead) {
    struct Case {
        const char* what;
        // Runs on a screen that is already up and has nobody to send to, so the expected state is
        // the result of this step alone.
        std::function<void(Screen&)> act;
        bool enabled;
    };
    const Case cases[] = {
        {"nobody", [](Screen&) {}, false},
        {"To", [](Screen& s) { s.toTokenView().addLozengeWithEmail("ann@example.com"); }, true},
        {"Cc only", [](Screen& s) { s.ccTokenView().addLozengeWithEmail("ann@example.com"); }, true},
        {"Bcc only", [](Screen& s) { s.bccTokenView().addLozengeWithEmail("ann@example.com"); }, true},
        {"a recipient removed again",
         [](Screen& s) {
             s.toTokenView().addLozengeWithEmail("ann@example.com");
             // Removes the lozenge that was just added, so the field is empty again. Send has to
             // go back off, which shows that it follows the present recipients and does not stay
             // on once it has been on.
             s.toTokenView().deleteLozenge(*s.toTokenView().lozenges().front());
         },
         false},
        {"text typed but no lozenge yet",
         [](Screen& s) { s.toTokenView().inputTextField().setText("ann@example.com"); }, false},
        {"a picture still being prepared",
         [](Screen& s) {
             s.toTokenView().addLozengeWithEmail("ann@example.com");
             // There is a recipient here, so the picture still in preparation is the one thing
             // that holds Send back. The next case takes the same two steps and then removes the
             // tile, which turns Send on again.
             s.attachments().addPendingPicture(nullptr);
         },
         false},
        {"the pending picture's tile removed",
         [](Screen& s) {
             s.toTokenView().addLozengeWithEmail("ann@example.com");
             // The returned ID is the link between the pending picture and its tile: removing the
             // tile by that ID must also end the wait for the picture, or Send would stay off for
             // good.
             const auto id = s.attachments().addPendingPicture(nullptr);
             s.attachmentView().removeAttachmentWithLocalTransientID(id);
         },
         true},
        {"a draft's body still being read",
         [](Screen& s) {
             s.toTokenView().addLozengeWithEmail("ann@example.com");
             // The flag is set by hand to stand in the middle of a read, and the button state is
             // then worked out again explicitly, since no read is finishing here that would prompt
             // it.
             s.setCurrentMessageLoaded(false);
             s.evaluateSendButtonState();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open();
        EXPECT_FALSE(sendEnabled(*screen)) << "off until there is someone to send to";
        c.act(*screen);
        driver_->drain();
        EXPECT_EQ(sendEnabled(*screen), c.enabled);
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

TEST_F(ComposeScreenTest, AKeptDraftTurnsSendOnOnceItsFieldsAreRead) {
    auto draft = keptDraft();
    // Making the screen for a draft reads nothing yet; the fields are filled when presenting loads
    // the view. That is why the loaded flag is checked on both sides of present().
    auto screen = std::make_shared<Screen>(draft);
    EXPECT_FALSE(screen->currentMessageLoaded());
    present(screen);
    EXPECT_TRUE(screen->currentMessageLoaded());
    EXPECT_EQ(emails(screen->toTokenView()), std::vector<std::string>{"ann@example.com"});
    EXPECT_EQ(screen->subjectLabel().text(), "Plans");
    EXPECT_EQ(screen->subjectLabel().tag(), kSubjectLabelTagSubject);
    EXPECT_EQ(screen->bodyFieldView().bodyText(), "Hello");
    EXPECT_TRUE(sendEnabled(*screen));
    // The field is as high as its lozenge row, and the subject row starts
    // under it, leaving the Cc/Bcc control free to tap.
    auto& to = screen->toTokenView();
    EXPECT_GE(to.frame().height(), to.lozenges().front()->frame().maxY());
    // The one point between the two rows is the separator line. The same offset is expected
    // between the other rows of the form.
    EXPECT_EQ(screen->subjectView().frame().minY(), to.frame().maxY() + 1);
    // tap() returns the view that was hit, so this fails if the To field or its lozenge row
    // reaches over the control, even when the frames look right.
    EXPECT_EQ(driver_->tap(screen->expandCcBccButton()), &screen->expandCcBccButton());
}

// ---- changes and cancel ---------------------------------------------------------------------------

// Cancel closes at once what holds no change of the user's; anything else
// asks first, and a second tap while it asks only closes the question.
TEST_F(ComposeScreenTest, CancelAsksExactlyWhenTheUserChangedSomething) {
    // With a signature switched on, each screen opens with body text the user did not write. The
    // untouched case then shows that this text is not taken for a change.
    setSignature(true, "Sent from Pellam");
    struct Case {
        const char* what;
        std::function<void(Screen&)> act;
        bool dirty;
    };
    const Case cases[] = {
        {"untouched, the signature only", [](Screen&) {}, false},
        {"a subject typed and deleted",
         [this](Screen& s) {
             driver_->tap(s.subjectLabel());
             driver_->type("Hi");
             driver_->key(ui::KeyPress::Key::Backspace);
             driver_->key(ui::KeyPress::Key::Backspace);
             // Checked while the editor is still open: with both letters deleted, the title and
             // the label's tag fall back at once. Return then closes the editor and the label
             // shows its placeholder text again. The tag tells that text from a real subject, and
             // the subject to save is empty even though the label displays words.
             EXPECT_EQ(s.title(), localized("kNewEmailTitle"));
             EXPECT_EQ(s.subjectLabel().tag(), kSubjectLabelTagPlaceholder);
             driver_->key(ui::KeyPress::Key::Return);
             EXPECT_EQ(s.subjectLabel().text(), localized("kSubjectField"));
             EXPECT_EQ(s.subjectLabel().tag(), kSubjectLabelTagPlaceholder);
             EXPECT_EQ(s.subjectForSaving(), "");
         },
         false},
        {"a subject",
         [this](Screen& s) {
             driver_->tap(s.subjectLabel());
             driver_->type("Hi");
         },
         true},
        {"a lozenge", [](Screen& s) { s.ccTokenView().addLozengeWithEmail("a@example.com"); }, true},
        {"an edit of the body",
         [this](Screen& s) {
             s.bodyFieldView().becomeFirstResponder();
             // Lets the focus settle in the body before typing, because the driver types into
             // whatever holds the focus.
             driver_->drain();
             driver_->type("x");
         },
         true},
        {"an attachment",
         [](Screen& s) {
             // Puts a finished attachment straight into the collection. No picker is involved, and
             // nothing is pending, so the attachment by itself has to make the message count as
             // changed.
             s.attachments().collection()->setValueForKey(
                 ZPAttachmentInCompose::attachmentWithFilename("a.txt", "", Bytes{'a'}), "a");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open();
        // The baseline before the change: three line breaks leave room to write above the
        // signature. If the signature were missing, the untouched case would prove nothing.
        ASSERT_EQ(screen->bodyFieldView().bodyText(), "\n\n\nSent from Pellam");
        c.act(*screen);
        driver_->drain();
        EXPECT_EQ(screen->isComposedMessageDirty(), c.dirty);
        driver_->tap(cancelButton(*screen));
        driver_->drain();
        if (!c.dirty) {
            // Cancel has already dismissed the screen in this branch, so the round ends here
            // without the dismissal that the changed cases need at the end of the loop.
            EXPECT_FALSE(shown()) << "closed without asking";
            EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty());
            continue;
        }
        // Holding the sheet by shared pointer keeps it readable after it has closed, which the
        // checks after the second tap depend on.
        const auto sheet = screen->draftActionSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->tag(), messagecompose::kDraftActionSheetTag);
        // The order matters beyond this test: others pick an answer by index, 0 to discard and 1
        // to save.
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), localized("kDoNotSaveButtonTitle"));
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), localized("kSaveButtonTitle"));
        EXPECT_EQ(sheet->buttonTitleAtIndex(2), localized("kKeepWritingButtonTitle"));
        // The second tap reaches the button while the sheet is up (the bar
        // stays above a tablet's box).
        cancelButton(*screen).sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        // Gives the sheet time to go away before its visibility is read.
        driver_->advance(1);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty());
        EXPECT_TRUE(shown()) << "the screen stays";
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

TEST_F(ComposeScreenTest, DontSaveClosesAndStoresNothing) {
    auto screen = open();
    screen->toTokenView().addLozengeWithEmail("ann@example.com");
    driver_->tap(screen->subjectLabel());
    driver_->type("Never kept");
    driver_->tap(cancelButton(*screen));
    const auto sheet = screen->draftActionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    ASSERT_TRUE(tapSheetButton(*sheet, 0));
    driver_->advance(1);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(screen->isSaving());
    // The checks below are for things that must not happen, so they mean something only once work
    // still under way has had its chance to finish. They then cover both ends: nothing in the
    // drafts or outbox folder of the store, and no request to the service.
    settleUi();
    EXPECT_TRUE(storedSubjects("Draft").empty());
    EXPECT_TRUE(storedSubjects("zp__Outbox").empty());
    EXPECT_EQ(service_->requestCount("SaveMessage"), 0u);
    EXPECT_EQ(service_->requestCount("SendMessage"), 0u);
}

// ---- the subject ----------------------------------------------------------------------------------

TEST_F(ComposeScreenTest, TheSubjectIsOneLineAndReturnGoesOnToTheBody) {
    auto screen = open();
    auto& label = screen->subjectLabel();
    auto& editor = screen->subjectDisplayTextView();
    EXPECT_EQ(label.text(), localized("kSubjectField"));
    EXPECT_EQ(label.tag(), kSubjectLabelTagPlaceholder);
    // The label and the editor share one place and take turns: the label shows while the subject
    // is at rest, the editor while it has the focus. The tap and the Return below each swap them.
    EXPECT_TRUE(editor.isHidden());

    driver_->tap(label);
    EXPECT_TRUE(label.isHidden());
    EXPECT_FALSE(editor.isHidden());
    EXPECT_TRUE(editor.isFirstResponder());

    // Each line break in the pasted text becomes a space, so the three lines turn into one
    // subject. The title and the label's tag follow while the editor is still open, and the row
    // keeps the height of a single line.
    driver_->paste("Lunch\non\nFriday");
    EXPECT_EQ(editor.text(), "Lunch on Friday");
    EXPECT_EQ(screen->title(), "Lunch on Friday");
    EXPECT_EQ(label.tag(), kSubjectLabelTagSubject);
    EXPECT_EQ(screen->subjectView().frame().height(), Screen::heightForSubjectView());

    driver_->key(ui::KeyPress::Key::Return);
    EXPECT_EQ(editor.text(), "Lunch on Friday") << "return is not typed";
    EXPECT_TRUE(screen->bodyFieldView().bodyTextView().isFirstResponder());
    EXPECT_FALSE(label.isHidden());
    EXPECT_TRUE(editor.isHidden());
    EXPECT_EQ(label.text(), "Lunch on Friday");
    EXPECT_EQ(label.tag(), kSubjectLabelTagSubject);
    EXPECT_EQ(screen->subjectView().frame().height(), Screen::heightForSubjectView());
    EXPECT_EQ(screen->subjectForSaving(), "Lunch on Friday");

    // Back into it: the editor holds the subject to go on with.
    driver_->tap(label);
    // The editor takes up the committed subject again, so a second visit goes on from the earlier
    // text and does not start empty.
    EXPECT_EQ(editor.text(), "Lunch on Friday");
    EXPECT_TRUE(editor.isFirstResponder());
}

// The body's first character stands under the subject's, and its lines
// break short of the right edge by as much; the subject's editor starts its
// text where the label shows it.
TEST_F(ComposeScreenTest, TheBodysTextLinesUpWithTheFieldsAbove) {
    auto screen = open();
    auto& body = screen->bodyFieldView().bodyTextView();
    ASSERT_TRUE(body.becomeFirstResponder());
    // With the caret before the first character, its left edge marks where the text begins. Both
    // positions are converted to the screen's own view, because the body and the subject sit in
    // different parents and their raw coordinates cannot be compared.
    body.setSelectedRange({0, 0});
    driver_->drain();
    const ui::View& view = *screen->view();
    const double caretX = body.convertRectToView(body.caretRect(), &view).minX();
    ui::Label& subject = screen->subjectLabel();
    const double subjectX =
        subject.convertRectToView(subject.textRectForBounds(subject.bounds()), &view).minX();
    EXPECT_EQ(caretX, subjectX);
    // The text is inset by the same amount on both sides. For example, a body 320 wide whose text
    // starts at 15 must break its lines at 290.
    EXPECT_EQ(body.textWidth(), body.bounds().width() - 2 * subjectX);

    // The subject's editor, open over its label, starts its text there too.
    driver_->tap(subject);
    auto& editor = screen->subjectDisplayTextView();
    ASSERT_TRUE(editor.isFirstResponder());
    editor.setSelectedRange({0, 0});
    driver_->drain();
    EXPECT_EQ(editor.convertRectToView(editor.caretRect(), &view).minX(), subjectX);
}

// ---- Cc and Bcc -----------------------------------------------------------------------------------

TEST_F(ComposeScreenTest, CcAndBccHideBehindTheControlUnlessTheyHoldSomeone) {
    auto screen = open();
    auto& cc = screen->ccTokenView();
    auto& bcc = screen->bccTokenView();
    auto& control = screen->expandCcBccButton();
    EXPECT_TRUE(cc.isHidden());
    EXPECT_TRUE(bcc.isHidden());
    EXPECT_TRUE(control.isEnabled());
    EXPECT_EQ(screen->subjectView().frame().minY(), screen->toTokenView().frame().maxY() + 1)
        << "the subject right under To and its line";

    driver_->tap(control);
    driver_->drain();
    EXPECT_FALSE(cc.isHidden());
    EXPECT_FALSE(bcc.isHidden());
    // Unfolding puts both fields between To and the subject, each row one point below the one
    // before it, so the subject now hangs under Bcc and no longer under To.
    EXPECT_EQ(cc.frame().minY(), screen->toTokenView().frame().maxY() + 1);
    EXPECT_EQ(screen->subjectView().frame().minY(), bcc.frame().maxY() + 1);

    cc.addLozengeWithEmail("cat@example.com");
    // This second tap folds the fields, but only Bcc is empty and goes. The control stays enabled
    // because it still has Bcc to bring back.
    driver_->tap(control);
    driver_->drain();
    EXPECT_FALSE(cc.isHidden()) << "a field with someone in it stays";
    EXPECT_TRUE(bcc.isHidden());
    EXPECT_TRUE(control.isEnabled());

    // The title area toggles too.
    driver_->tap(screen->expandCcBccHelperLabel());
    driver_->drain();
    EXPECT_FALSE(bcc.isHidden());
    bcc.addLozengeWithEmail("dan@example.com");
    driver_->drain();
    // With a recipient in both fields a fold could hide neither, so the control is disabled. The
    // helper label is a second way to the same toggle, so the tap on it has to leave both fields
    // in place too.
    EXPECT_FALSE(control.isEnabled()) << "nothing left to hide";
    driver_->tap(screen->expandCcBccHelperLabel());
    driver_->drain();
    EXPECT_FALSE(cc.isHidden());
    EXPECT_FALSE(bcc.isHidden());
}

TEST_F(ComposeScreenTest, AFieldThatHidesHandsItsFocusUp) {
    struct Case {
        const char* what;
        bool ccHoldsSomeone;
        // Fields are named by accessor and not by reference, because each case opens a screen of
        // its own and the table is built before those screens exist.
        ZPMessageComposeTokenView& (Screen::*focused)() const;
        ZPMessageComposeTokenView& (Screen::*expected)() const;
    };
    const Case cases[] = {
        {"Bcc to Cc, which stays", true, &Screen::bccTokenView, &Screen::ccTokenView},
        {"Bcc to To when Cc hides too", false, &Screen::bccTokenView, &Screen::toTokenView},
        {"Cc to To", false, &Screen::ccTokenView, &Screen::toTokenView},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open();
        driver_->tap(screen->expandCcBccButton());
        if (c.ccHoldsSomeone) screen->ccTokenView().addLozengeWithEmail("cat@example.com");
        ((*screen).*c.focused)().becomeFirstResponder();
        driver_->drain();
        // Guards the case itself: if the field had not had the focus before the fold, the check
        // after it would say nothing about handing it on.
        ASSERT_TRUE(((*screen).*c.focused)().isFirstResponder());
        driver_->tap(screen->expandCcBccHelperLabel());
        driver_->drain();
        EXPECT_TRUE(((*screen).*c.focused)().isHidden());
        EXPECT_TRUE(((*screen).*c.expected)().isFirstResponder());
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

// ---- the type-ahead container ------------------------------------------------------------------------

TEST_F(ComposeScreenTest, TypingAnAddressCoversTheLowerFieldsUntilTheTextIsGone) {
    struct Case {
        const char* what;
        ZPMessageComposeTokenView& (Screen::*field)() const;
    };
    for (const Case& c : {Case{"To", &Screen::toTokenView}, Case{"Cc", &Screen::ccTokenView}}) {
        SCOPED_TRACE(c.what);
        auto screen = open();
        // Gives the attachment strip a tile so that it is visible to begin with. An empty strip
        // could not show that typing hides it and that clearing the text brings it back.
        screen->attachments().addPendingPicture(nullptr);
        // Needed for the Cc case, as a folded field cannot take the focus. It is done for To as
        // well, so both cases run on the same layout.
        driver_->tap(screen->expandCcBccButton());
        auto& field = ((*screen).*c.field)();
        field.becomeFirstResponder();
        driver_->drain();
        auto& container = screen->contactTypeAheadContainer();
        EXPECT_TRUE(container.isHidden());
        EXPECT_FALSE(screen->attachmentView().isHidden()) << "a strip with a tile shows";

        driver_->type("an");
        EXPECT_FALSE(container.isHidden());
        // The container hangs under the field being typed in, so for Cc it starts further down
        // than for To. Scrolling and the Cc/Bcc control are off while it is up, which keeps the
        // field above it where it is.
        EXPECT_EQ(container.frame().minY(), field.frame().maxY() + 1) << "right under the field's line";
        EXPECT_TRUE(screen->subjectView().isHidden());
        EXPECT_TRUE(screen->attachmentView().isHidden());
        EXPECT_TRUE(screen->bodyFieldView().isHidden());
        EXPECT_FALSE(screen->mainScrollView().isScrollEnabled());
        EXPECT_FALSE(screen->expandCcBccButton().isUserInteractionEnabled());

        // From "an" the first Backspace leaves "a" and the container stays up; the second empties
        // the field and puts back everything that was hidden or switched off.
        driver_->key(ui::KeyPress::Key::Backspace);
        EXPECT_FALSE(container.isHidden()) << "one letter is still text";
        driver_->key(ui::KeyPress::Key::Backspace);
        EXPECT_TRUE(container.isHidden());
        EXPECT_FALSE(screen->subjectView().isHidden());
        EXPECT_FALSE(screen->attachmentView().isHidden());
        EXPECT_FALSE(screen->bodyFieldView().isHidden());
        EXPECT_TRUE(screen->mainScrollView().isScrollEnabled());
        EXPECT_TRUE(screen->expandCcBccButton().isUserInteractionEnabled());
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

// ---- turns ----------------------------------------------------------------------------------------

TEST_F(ComposeScreenTest, OnAPhoneSendIsSizedForTheOrientation) {
    struct Case {
        ui::DeviceOrientation orientation;
        double fontSize;
        double height;
    };
    auto screen = open();
    // One screen goes through all three turns, with portrait between the two landscapes. The
    // larger size therefore has to be restored after the smaller one, and then reduced again for
    // the other landscape side.
    for (const Case& c :
         {Case{ui::DeviceOrientation::LandscapeLeft, 10, 32}, Case{ui::DeviceOrientation::Portrait, 13, 44},
          Case{ui::DeviceOrientation::LandscapeRight, 10, 32}}) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        driver_->rotate(c.orientation);
        driver_->advance(1);
        // Fetched again after each turn, so the check holds whether the screen resizes its button
        // or puts a new one in its place.
        ui::Button* send = screen->sendButton();
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->titleLabel().font(), ui::Font::boldSystemFontOfSize(c.fontSize));
        EXPECT_EQ(send->frame().height(), c.height);
    }
}

// A resize question up across a turn comes back as the same question: the
// one before keeping keeps, it never sends.
TEST_F(ComposeScreenTest, TheResizeSheetKeepsItsTagAcrossATurn) {
    struct Case {
        const char* what;
        bool keep;
        int tag;
    };
    for (const Case& c : {Case{"keep", true, kResizeBeforeDraftActionSheetTag},
                          Case{"send", false, kResizeBeforeSendActionSheetTag}}) {
        SCOPED_TRACE(c.what);
        // The service goes on counting through both rounds, so each round compares with the counts
        // at its own start and not with zero.
        const auto saves = service_->requestCount("SaveMessage");
        const auto sends = service_->requestCount("SendMessage");
        auto screen = open();
        // A subject of its own for each round lets the stored draft be counted by name, so a draft
        // kept in the first round cannot be mistaken for one from the second.
        const std::string subject = std::string("Big picture, ") + c.what;
        screen->toTokenView().addLozengeWithEmail("ann@example.com");
        driver_->tap(screen->subjectLabel());
        driver_->type(subject);
        // One mebibyte of zero bytes under a picture's file name is enough to bring up the resize
        // question on both paths; the content never has to be a real image, since the answer given
        // below is to leave it at its actual size.
        screen->attachments().collection()->setValueForKey(
            ZPAttachmentInCompose::attachmentWithFilename("big.jpg", "", Bytes(1024 * 1024, 0)), "big");
        if (c.keep) {
            // The keeping path goes through Cancel and the Save button at index 1; the other goes
            // straight to Send. Both lead to the same resize question, and the tag is what tells
            // afterwards which of the two is to be carried on.
            driver_->tap(cancelButton(*screen));
            ASSERT_TRUE(screen->draftActionSheet());
            ASSERT_TRUE(tapSheetButton(*screen->draftActionSheet(), 1));
        } else {
            ASSERT_TRUE(sendEnabled(*screen));
            driver_->tap(*screen->sendButton());
        }
        driver_->advance(1);
        ASSERT_TRUE(screen->resizeImageActionSheet());
        EXPECT_EQ(screen->resizeImageActionSheet()->tag(), c.tag);

        driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
        driver_->advance(1);
        // Asked for again after the turn, as the sheet may be a new object by now. The count of
        // visible sheets below makes sure the earlier one did not stay up next to it.
        const auto sheet = screen->resizeImageActionSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->tag(), c.tag);
        EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);

        ASSERT_TRUE(tapSheetButton(*sheet, 2));  // actual size
        ASSERT_TRUE(until([&] { return !shown(); }));
        // Waits for whichever request comes first, not just the expected one, so a wrong choice
        // shows up in the checks below and not as a timeout. Settling afterwards gives the other
        // request time to arrive, should both be made.
        ASSERT_TRUE(until([&] {
            return service_->requestCount("SaveMessage") > saves ||
                   service_->requestCount("SendMessage") > sends;
        }));
        settleUi();
        EXPECT_EQ(service_->requestCount("SaveMessage") > saves, c.keep);
        EXPECT_EQ(service_->requestCount("SendMessage") > sends, !c.keep);
        const auto drafts = storedSubjects("Draft");
        EXPECT_EQ(std::count(drafts.begin(), drafts.end(), subject), c.keep ? 1 : 0);
        // The orientation belongs to the device and not to the screen, so it is put back for the
        // next round, whose turn to landscape would otherwise change nothing.
        driver_->rotate(ui::DeviceOrientation::Portrait);
        driver_->advance(1);
    }
}

// ---- the prepopulated screen ------------------------------------------------------------------------

TEST_F(ComposeScreenTest, APrepopulatedBodyTakesTheSignaturesPlace) {
    struct Case {
        const char* what;
        bool signature;
        std::optional<std::string> subject, body;
        std::string expectedBody;
    };
    const Case cases[] = {
        {"subject and body", true, "Try Pellam", "Get it at pellam.test", "Get it at pellam.test"},
        {"a subject only keeps the signature", true, "Try Pellam", std::nullopt, "\n\n\nCheers, Alex"},
        {"a body without a signature", false, std::nullopt, "Get it", "Get it"},
        {"nothing given, no signature", false, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the screen is made, since the signature goes into the body when the screen
        // opens. Each round sets it anew, so the cases do not depend on their order.
        setSignature(c.signature, "Cheers, Alex");
        auto screen = std::make_shared<ZPPrepopulatedMessageComposeViewController>();
        // Both values are given before presenting, because the screen puts them into its fields
        // while its view loads.
        screen->setPrepopulatedSubject(c.subject);
        screen->setPrepopulatedBody(c.body);
        present(screen);
        EXPECT_EQ(screen->bodyFieldView().bodyText(), c.expectedBody);
        EXPECT_FALSE(screen->bodyFieldView().isDirty()) << "not the user's edit";
        EXPECT_EQ(screen->title(), c.subject.value_or(localized("kNewEmailTitle")));
        EXPECT_EQ(screen->subjectLabel().text(), c.subject.value_or(localized("kSubjectField")));
        EXPECT_EQ(screen->subjectLabel().tag(),
                  c.subject ? kSubjectLabelTagSubject : kSubjectLabelTagPlaceholder);
        // A given subject counts as a change, a given body does not. So Cancel would ask in the
        // first two cases, while the screen with only a body closes without a question.
        EXPECT_EQ(screen->isComposedMessageDirty(), c.subject.has_value());
        EXPECT_TRUE(screen->toTokenView().lozenges().empty());
        EXPECT_EQ(screen->messageTypeForSaving(), kZPMessageTypeNew);
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

// ---- mail links ---------------------------------------------------------------------------------------

TEST_F(ComposeScreenTest, AMailLinkFillsEveryField) {
    struct Case {
        const char* url;
        std::vector<std::string> to, cc, bcc;
        std::vector<std::string> undeliverable;
        std::string subject, body;
    };
    // Escapes are decoded after the link is split: %40 becomes the @ of an address, and %26
    // becomes an ampersand inside the body instead of starting a new field. %C3%A9 gives the two
    // UTF-8 bytes of one accented letter, and %0D%0A ends up as a single line feed in the body.
    const Case cases[] = {
        {"mailto:ann@example.com?subject=Time:%2010am", {"ann@example.com"}, {}, {}, {}, "Time: 10am", ""},
        {"mailto:ann%40example.com?subject=caf%C3%A9&body=a%26b%0Ac",
         {"ann@example.com"},
         {},
         {},
         {},
         "caf\xC3\xA9",
         "a&b\nc"},
        {"mailto:ann@example.com,bob@pellam.agency",
         {"ann@example.com", "bob@pellam.agency"},
         {},
         {},
         {},
         "",
         ""},
        {"mailto:ann@example.com?cc=cat@example.com&bcc=dan@example.com,eve@example.com",
         {"ann@example.com"},
         {"cat@example.com"},
         {"dan@example.com", "eve@example.com"},
         {},
         "",
         ""},
        // An address the field refuses stays in its place, marked.
        {"mailto:not-an-address,ann@example.com?body=one%0D%0Atwo",
         {"not-an-address", "ann@example.com"},
         {},
         {},
         {"not-an-address"},
         "",
         "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto link = messageview::MailtoLink::parse(c.url);
        ASSERT_TRUE(link);
        auto screen = std::make_shared<Screen>();
        screen->setupComposeWithMailto(link->to, link->cc, link->bcc, link->subject, link->body);
        present(screen);
        EXPECT_EQ(emails(screen->toTokenView()), c.to);
        EXPECT_EQ(emails(screen->ccTokenView()), c.cc);
        EXPECT_EQ(emails(screen->bccTokenView()), c.bcc);
        // No address is left behind as loose text: each one became a lozenge, including those the
        // field refuses.
        EXPECT_EQ(typed(screen->toTokenView()), "");
        EXPECT_EQ(screen->undeliverableAddresses(), c.undeliverable);
        EXPECT_EQ(screen->subjectForSaving(), c.subject);
        EXPECT_EQ(screen->title(), c.subject.empty() ? localized("kNewEmailTitle") : c.subject);
        EXPECT_EQ(screen->bodyFieldView().bodyText(), c.body);
        // A field that received someone must be unfolded when the screen opens. An empty one may
        // be hidden, so only the two together count as a failure.
        EXPECT_FALSE(screen->ccTokenView().isHidden() && !c.cc.empty());
        EXPECT_FALSE(screen->bccTokenView().isHidden() && !c.bcc.empty());
        EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the lozenge tells, not an alert";
        ui::discardAlertsAndActionSheets();
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

// An address the validator refuses, whichever way it came into a field,
// stays there as an undeliverable lozenge, in its place among the others:
// nothing is dropped, the screen opens without an alert, Send is refused
// with an alert naming every such address and stores nothing, and Keep
// keeps them as they stand.
TEST_F(ComposeScreenTest, NoRefusedAddressIsDroppedFromAnyPathAndSendNamesIt) {
    // Recipients are created in the main context, the same one that holds the messages they are
    // attached to below.
    const auto recipient = [&](const std::string& email, const std::string& name) {
        return ZPRecipient::zp_createRecipientWithEmail(email, name, mainContext());
    };
    auto original = seed("Inbox", 1, {})[0];
    original->setSubject(std::string("Plans"));
    original->setSender(recipient("bo@-host.example", "Bo"));
    // The user's own address is among the To recipients on purpose: a reply to all has to leave it
    // out, so that case expects only Bo and Ann in To.
    original->setTo({recipient(kEmail, "Me"), recipient("ann@example.com", "Ann")});
    original->setCc({recipient("jo@@example.com", "Jo"), recipient("cy@example.com", "Cy")});
    auto draft = keptDraft();
    draft->addToObject(recipient("broken@", "broken@"));
    draft->addBccObject(recipient("x y@example.com", ""));
    ASSERT_TRUE(mainContext()->save().ok());

    using Fields = std::vector<std::vector<std::string>>;  // To, Cc, Bcc
    struct Case {
        const char* what;
        // Called inside the loop and not while the table is built, so the earlier screens are gone
        // before the next one is made.
        std::function<std::shared_ptr<Screen>()> make;
        Fields lozenges;
        // Expected in field order, To then Cc then Bcc, and within a field in lozenge order. The
        // mail link case, for example, lists one refused address from each field in turn.
        std::vector<std::string> undeliverable;
    };
    const Case cases[] = {
        {"a mail link",
         [] {
             auto screen = std::make_shared<Screen>();
             screen->setupComposeWithMailto({"not-an-address", "ann@example.com"}, {"cat@"},
                                            {"dan", "dan@example.com"}, "", "");
             return screen;
         },
         {{"not-an-address", "ann@example.com"}, {"cat@"}, {"dan", "dan@example.com"}},
         {"not-an-address", "cat@", "dan"}},
        {"a contact",
         [] {
             auto screen = std::make_shared<Screen>();
             screen->setupComposeForContact(
                 std::make_shared<const ZPContact>(ZPContact(std::nullopt, true, true, "Kim", "", "Kim", {},
                                                             {ZPContactEmailAddress("kim@example..test")})));
             return screen;
         },
         {{"kim@example..test"}, {}, {}},
         {"kim@example..test"}},
        {"a reply",
         [&] { return ZPReplyMessageViewController::initReplyWithRepliedMessage(original); },
         {{"bo@-host.example"}, {}, {}},
         {"bo@-host.example"}},
        {"a reply to all",
         [&] { return ZPReplyMessageViewController::initReplyAllWithRepliedMessage(original); },
         {{"bo@-host.example", "ann@example.com"}, {"jo@@example.com", "cy@example.com"}, {}},
         {"bo@-host.example", "jo@@example.com"}},
        {"a kept draft",
         [&] { return std::make_shared<Screen>(draft); },
         {{"ann@example.com", "broken@"}, {}, {"x y@example.com"}},
         {"broken@", "x y@example.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = present(c.make());
        const Fields inFields = {emails(screen->toTokenView()), emails(screen->ccTokenView()),
                                 emails(screen->bccTokenView())};
        EXPECT_EQ(inFields, c.lozenges);
        EXPECT_EQ(screen->undeliverableAddresses(), c.undeliverable);
        for (auto* field : {&screen->toTokenView(), &screen->ccTokenView(), &screen->bccTokenView()}) {
            EXPECT_EQ(typed(*field), "");
            if (!field->lozenges().empty())
                EXPECT_FALSE(field->isHidden()) << "a field holding one is folded";
            for (const auto& lozenge : field->lozenges()) {
                // Looks the address up in the case's list, which lets the same checks run on good
                // and bad lozenges alike: a good one must not carry the mark, just as a bad one
                // must.
                const bool refused =
                    std::count(c.undeliverable.begin(), c.undeliverable.end(), lozenge->email()) > 0;
                EXPECT_EQ(lozenge->isDeliverable(), !refused) << lozenge->email();
                // Its own look: the mark and the pale red pill.
                EXPECT_EQ(lozenge->accessoryView() != nullptr, refused) << lozenge->email();
                // A lozenge with no background image counts as not having the undeliverable look;
                // the pointer is tested first so that its name is not read through a null.
                EXPECT_EQ(lozenge->currentBackgroundImage() && lozenge->currentBackgroundImage()->name ==
                                                                   kLozengeUndeliverableBackgroundImageName,
                          refused);
            }
        }
        EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the lozenge tells, not an alert";

        // Send is on even when the sole recipient is undeliverable, as in the contact case.
        // Refusing is the job of send() itself, which can then say which addresses are at fault.
        ASSERT_TRUE(sendEnabled(*screen));
        screen->send();
        driver_->drain();
        const auto alert = ui::AlertView::visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), localized("kUndeliverableRecipientsTitle"));
        for (const auto& address : c.undeliverable)
            EXPECT_NE(alert->message().find("\"" + address + "\""), std::string::npos) << alert->message();
        ASSERT_TRUE(tapSheetButton(*alert, 0));
        EXPECT_TRUE(shown());
        EXPECT_FALSE(screen->isSaving());
        // Time for a send that should not have started to reach the store, before the outbox is
        // checked to be empty.
        settleUi();
        EXPECT_TRUE(storedSubjects("zp__Outbox").empty()) << "sent without a recipient";
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

// ---- events -------------------------------------------------------------------------------------------

TEST_F(ComposeScreenTest, EachScreenLogsItsViewAtCreationAndItsEventsInItsSpace) {
    auto original = seed("Inbox", 1, {})[0];
    auto draft = keptDraft();
    struct Case {
        const char* what;
        std::function<std::shared_ptr<Screen>()> make;
        std::uint32_t space;
    };
    const Case cases[] = {
        {"new", [] { return std::make_shared<Screen>(); }, kZPSpaceIDCompose},
        {"kept draft", [&] { return std::make_shared<Screen>(draft); }, kZPSpaceIDCompose},
        {"prepopulated", [] { return std::make_shared<ZPPrepopulatedMessageComposeViewController>(); },
         kZPSpaceIDCompose},
        {"reply", [&] { return ZPReplyMessageViewController::initReplyWithRepliedMessage(original); },
         kZPSpaceIDReplyForward},
        {"reply all", [&] { return ZPReplyMessageViewController::initReplyAllWithRepliedMessage(original); },
         kZPSpaceIDReplyForward},
        {"forward", [&] { return ZPForwardMessageViewController::initWithForwardedMessage(original); },
         kZPSpaceIDReplyForward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Making the previous screen and using it filled both lists, so they are cleared to leave
        // only what this screen logs.
        actions_.clear();
        screenViews_.clear();
        auto screen = c.make();
        // The view is logged by the constructor and goes to the compose space even for a reply or
        // a forward; only the later events go to the screen's own space. The count is checked
        // again after presenting, which must not log a second view.
        EXPECT_EQ(screenViews_, std::vector<std::uint32_t>{kZPSpaceIDCompose}) << "one view, at creation";
        EXPECT_EQ(screen->composeSpaceID(), c.space);
        present(screen);
        // The three steps each produce one of the events looked for below. Unfolding comes first
        // because Bcc cannot take the focus while it is hidden.
        driver_->tap(screen->expandCcBccButton());
        driver_->tap(screen->subjectLabel());
        screen->bccTokenView().becomeFirstResponder();
        driver_->drain();
        EXPECT_EQ(screenViews_.size(), 1u);
        ASSERT_FALSE(actions_.empty());
        for (const auto& [event, space] : actions_) EXPECT_EQ(space, c.space) << event;
        std::vector<std::string> events;
        for (const auto& action : actions_) events.push_back(action.first);
        // Other events may be logged in between, and the order is left open; these three must be
        // among them. The space, by contrast, was checked above for everything that was logged.
        for (const char* expected : {"TOButtonTapped", "subjectTapped", "BCCFieldEntered"})
            EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end()) << expected;
        ui::discardAlertsAndActionSheets();
        window_->rootViewController()->dismissViewControllerAnimated(false);
        driver_->drain();
    }
}

}  // namespace
}  // namespace pellam::test
