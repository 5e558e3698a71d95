// Writing a message with the keyboard alone, in the real window, on a phone
// and a tablet: keys sent to the window as the keyboard sends them, one after
// another with no pause for the screen, as a person types. Tab walks the
// fields in the order they are read (To, Cc and Bcc when they show, the
// subject, the body), and what is typed while an alert is up waits for it:
// Return answers the alert and the rest reaches the field it was typed for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "MessageCompose/Token/ZPMessageComposeTokenView.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using Addresses = std::vector<std::string>;

class AppComposeKeysTest : public AppScenarioTest,
                           public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    void press(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, modifiers, text);
            QCoreApplication::sendEvent(&host_->quickWindow(), &event);
        }
        driver_->drain();
    }
    // Each character a key: "\t" Tab, "\n" Return, the rest as text. The
    // window gets them back to back; nothing waits for an animation.
    void typeKeys(const std::string& keys) {
        for (const QChar c : QString::fromStdString(keys)) {
            if (c == u'\t') {
                press(Qt::Key_Tab, "\t");
            } else if (c == u'\n') {
                press(Qt::Key_Return, "\r");
            } else {
                press(Qt::Key_unknown, QString(c));
            }
        }
    }

    std::shared_ptr<ZPMessageComposeViewController> openCompose() {
        useRecordingWebEngine();
        startAndSignIn(GetParam());
        if (::testing::Test::HasFatalFailure()) return nullptr;
        tapBarItem(list().navigationItem().rightBarButtonItem());
        auto c = waitForCompose();
        if (!c) return nullptr;
        // A phone's screen puts the keys in To as it appears; a tablet's
        // sheet waits for a click there.
        if (!c->toTokenView().isFirstResponder()) driver_->tap(c->toTokenView().inputTextField());
        driver_->drain();
        EXPECT_TRUE(c->toTokenView().isFirstResponder());
        return c;
    }

    static Addresses lozenges(ZPMessageComposeTokenView& field) {
        Addresses out;
        for (const auto& l : field.lozenges()) out.push_back(l->email());
        return out;
    }
};

TEST_P(AppComposeKeysTest, ToTabSubjectTabBodyReachTheServiceInTheirFields) {
    const auto c = openCompose();
    ASSERT_TRUE(c);
    typeKeys("kim@example.test\tPlans for Friday\tSee you at noon.");
    EXPECT_EQ(lozenges(c->toTokenView()), Addresses{"kim@example.test"});
    EXPECT_EQ(c->subjectForSaving(), "Plans for Friday");
    const std::string body = c->bodyFieldView().bodyText();
    EXPECT_EQ(body.rfind("See you at noon.", 0), 0u) << body;
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "an alert came up while typing";
    checkpoint("a message written with the keyboard");

    // Shift+Tab goes back the same way, past the folded Cc and Bcc.
    press(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_TRUE(c->subjectDisplayTextView().isFirstResponder());
    press(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_TRUE(c->toTokenView().isFirstResponder());
    EXPECT_EQ(c->subjectForSaving(), "Plans for Friday");
    // Unfolded, they join the order: To, Cc, Bcc, subject, body.
    driver_->tap(c->expandCcBccButton());
    driver_->drain();
    ASSERT_FALSE(c->bccTokenView().isHidden());
    driver_->tap(c->toTokenView().inputTextField());
    driver_->drain();
    typeKeys("\t");
    EXPECT_TRUE(c->ccTokenView().isFirstResponder());
    typeKeys("\tjo@example.test\t");
    EXPECT_EQ(lozenges(c->bccTokenView()), Addresses{"jo@example.test"});
    EXPECT_TRUE(c->subjectDisplayTextView().isFirstResponder());
    typeKeys("\t");
    EXPECT_TRUE(c->bodyFieldView().bodyTextView().isFirstResponder());
    EXPECT_EQ(c->bodyFieldView().bodyText(), body);

    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] { return !serviceMessage(kSentFolderID, "Plans for Friday").mid.empty(); }))
        << "the message never reached Sent";
    const auto sent = sentRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, Addresses{"kim@example.test"});
    EXPECT_TRUE(sent[0].cc.empty());
    EXPECT_EQ(sent[0].bcc, Addresses{"jo@example.test"});
    EXPECT_EQ(sent[0].subject, "Plans for Friday");
    EXPECT_EQ(sent[0].text, body);
}

TEST_P(AppComposeKeysTest, WhatIsTypedWhileAnAlertIsUpReachesItsFieldAfterIt) {
    const auto c = openCompose();
    ASSERT_TRUE(c);
    // A mistyped address ends with Tab: the field says it is no address,
    // and the person, looking at the keyboard, types on. Return answers the
    // alert; the subject and Tab typed around it are not lost.
    typeKeys("jo@@example.test\tPlans\n for Friday\tSee you.");
    ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlert(); }));
    driver_->drain();
    EXPECT_EQ(lozenges(c->toTokenView()), Addresses{"jo@@example.test"});
    EXPECT_FALSE(c->toTokenView().lozenges().front()->isDeliverable());
    EXPECT_EQ(c->subjectForSaving(), "Plans for Friday");
    const std::string body = c->bodyFieldView().bodyText();
    EXPECT_EQ(body.rfind("See you.", 0), 0u) << body;
    EXPECT_TRUE(c->bodyFieldView().bodyTextView().isFirstResponder());
    checkpoint("typed on through an alert");
}

// Cancel on a changed message asks what to keep; Return answers the sheet
// with the button that loses nothing (Keep Writing), and is used up: no line
// is broken in the body behind it. What is typed after Return, while the
// sheet is still going, reaches the body.
TEST_P(AppComposeKeysTest, ReturnOnTheCancelSheetKeepsWritingAndBreaksNoLine) {
    const auto c = openCompose();
    ASSERT_TRUE(c);
    typeKeys("kim@example.test\tPlans\tSee you.");
    const std::string before = c->bodyFieldView().bodyText();
    ASSERT_EQ(before.rfind("See you.", 0), 0u) << before;
    tapBarItem(c->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(c->draftActionSheet() && c->draftActionSheet()->isVisible())
        << "no sheet for a changed message";
    checkpoint("the cancel sheet");

    typeKeys("\n!");
    ASSERT_TRUE(waitUntil([&] { return ui::ActionSheet::visibleActionSheets().empty(); }))
        << "Return did not answer the sheet";
    driver_->drain();
    ASSERT_EQ(compose(), c) << "the compose screen closed";
    EXPECT_FALSE(c->draftActionSheet());
    const std::string after = c->bodyFieldView().bodyText();
    EXPECT_EQ(after.rfind("See you.!", 0), 0u) << after;
    EXPECT_EQ(after.size(), before.size() + 1) << "the Return reached the body";
    EXPECT_TRUE(c->bodyFieldView().bodyTextView().isFirstResponder());
    EXPECT_TRUE(sentRequests().empty());
    checkpoint("writing on after the sheet");
}

const auto kIdiomName = [](const ::testing::TestParamInfo<ui::UserInterfaceIdiom>& info) {
    return std::string(info.param == ui::UserInterfaceIdiom::Pad ? "Tablet" : "Phone");
};
INSTANTIATE_TEST_SUITE_P(Idioms, AppComposeKeysTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kIdiomName);

}  // namespace
}  // namespace pellam::test
