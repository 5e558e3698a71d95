// Compose with the addresses and drafts people really have, in the real
// window on a phone against the loopback service: a reply to an address
// with an apostrophe reaches the service with it; a reply-all whose Cc
// holds an address no server delivers to keeps it in view, Send names it,
// and once removed the rest goes; a list pasted from a mail client becomes
// named lozenges and, with an address typed without Return, is all in the
// draft Cancel → Save keeps; a draft the service's web pages kept with no
// text opens empty and keeps its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using Addresses = std::vector<std::string>;

constexpr const char* kSam = "sam@pellam.test";
constexpr const char* kKimAddress = "kim@example.test";

// Keeps the field's own order, so the comparisons below check the order of recipients as well as
// who they are. Text still being typed is not a lozenge yet and does not appear here.
Addresses emailsOf(const ZPMessageComposeTokenView& field) {
    Addresses out;
    for (const auto& lozenge : field.lozenges()) out.push_back(lozenge->email());
    return out;
}
// A lozenge without a name gives "", so the result stays in step with emailsOf, entry for entry.
Addresses namesOf(const ZPMessageComposeTokenView& field) {
    Addresses out;
    for (const auto& lozenge : field.lozenges()) out.push_back(lozenge->recipientInfo().name.value_or(""));
    return out;
}

class AppRealAddressesTest : public AppScenarioTest {
  protected:
    // The recording engine goes in before the launch, so the web views of the screens are made
    // with it and finishBodyLoad can steer them. An ASSERT that fails in here leaves only this
    // function, so each test wraps the call in ASSERT_NO_FATAL_FAILURE.
    void start() {
        useRecordingWebEngine();
        ASSERT_NO_FATAL_FAILURE(startAndSignIn(ui::UserInterfaceIdiom::Phone));
    }
    // The Drafts list's row of that subject, tapped: a phone's opens compose.
    std::shared_ptr<ZPMessageComposeViewController> reopenDraft(const std::string& subject) {
        // The place in the store's rows serves as the row in the table, because storeRows fetches
        // with the list's own request. -1 means not found; were two drafts to share a subject, the
        // later row would win, since the loop runs to its end.
        int row = -1;
        const auto rows = storeRows(kDraftFolderID);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].subject == subject) row = static_cast<int>(i);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The null
        // returned further down is what stops the test, through its ASSERT_TRUE.
        EXPECT_GE(row, 0) << "the Drafts list has no " << subject;
        auto* cell = row < 0 ? nullptr : list().tableView().cellForRowAtIndexPath({0, row});
        EXPECT_TRUE(cell) << "no row " << row << " on screen";
        if (!cell) return nullptr;
        driver_->tap(*cell);
        driver_->drain();
        return waitForCompose();
    }
    // The sends the service has had, once there are `count`.
    std::optional<SentRequest> nthSend(std::size_t count) {
        // `count` starts at 1: nthSend(1) waits for one send and reads index 0. Further sends do
        // not disturb it, as the wait asks for at least that many.
        if (!waitUntil([&] { return sentRequests().size() >= count; })) return std::nullopt;
        return sentRequests().at(count - 1);
    }
};

TEST_F(AppRealAddressesTest, ARealAddressIsAnsweredAndARefusedOneStaysInViewUntilRemoved) {
    testservice::Message tea;
    tea.from = {"o'brien@example.ie", "Pat O'Brien"};
    tea.to = {{kEmail, "Alex Doe"}};
    tea.subject = "Tea at four";
    tea.body = "Shall we?";
    testservice::Message minutes;
    minutes.from = {kSam, "Sam Reed"};
    minutes.to = {{kEmail, "Alex Doe"}, {kKimAddress, "Kim Lee"}};
    minutes.cc = {{"jo@@example.test", "Jo Park"}};
    minutes.subject = "Minutes";
    minutes.body = "Attached below.";
    // Delivered before the sign-in, so the first fill of the Inbox can bring them. The mids come
    // back in the order given: mids[0] is the tea, mids[1] the minutes.
    const auto mids = deliverOnService(kInboxFolderID, {tea, minutes});
    ASSERT_NO_FATAL_FAILURE(start());

    // A reply: the apostrophe is no reason to leave the sender out.
    ASSERT_TRUE(openRow(rowOf(mids[0])));
    finishBodyLoad();
    auto c = answerFromToolbar("Reply");
    ASSERT_TRUE(c);
    EXPECT_EQ(emailsOf(c->toTokenView()), Addresses{"o'brien@example.ie"});
    EXPECT_TRUE(c->undeliverableAddresses().empty());
    ASSERT_NO_FATAL_FAILURE(typeBody(*c, "Yes, at four."));
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    // The test lets go of its own hold on the screen, which would otherwise keep it alive after it
    // has closed.
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    auto sent = nthSend(1);
    ASSERT_TRUE(sent) << "the reply never reached the service";
    EXPECT_EQ(sent->action, "Reply");
    EXPECT_EQ(sent->to, Addresses{"o'brien@example.ie"});
    EXPECT_EQ(sent->oMid, std::optional<std::string>(mids[0]));
    // The request and the copy filed in Sent are two separate things to see, so the copy gets a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return serviceCount(kSentFolderID, "Re: Tea at four") == 1; }));

    // A reply to all whose Cc no server delivers to: the address stays in
    // view, marked, and Send names it instead of leaving it out.
    ASSERT_TRUE(backToTheList());
    ASSERT_TRUE(openRow(rowOf(mids[1])));
    finishBodyLoad();
    c = answerFromToolbar("Reply All");
    ASSERT_TRUE(c);
    // The sender comes first, then the others of the To line. The account's own address, which the
    // message was also sent to, is left out: Alex and Kim in To, with Sam as the sender, give Sam
    // and Kim.
    EXPECT_EQ(emailsOf(c->toTokenView()), (Addresses{kSam, kKimAddress}));
    EXPECT_EQ(emailsOf(c->ccTokenView()), Addresses{"jo@@example.test"});
    EXPECT_FALSE(c->ccTokenView().isHidden()) << "the refused address is out of sight";
    ASSERT_EQ(c->ccTokenView().lozenges().size(), 1u);
    // A reference into the field's lozenge, good only while the field holds it. It is not used
    // again after Remove has taken the lozenge away.
    auto& refused = *c->ccTokenView().lozenges()[0];
    EXPECT_FALSE(refused.isDeliverable());
    EXPECT_TRUE(showsText("Jo Park"));
    checkpoint("a reply to all with an address that cannot be delivered to");

    // The reply about tea is already counted, so with that one send this is 1. It must still be 1
    // after the refused Send, and the send that goes through is then asked for as number 2.
    const std::size_t before = sentRequests().size();
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_TRUE(alert) << "Send said nothing";
    EXPECT_EQ(alert->title(), localized("kUndeliverableRecipientsTitle"));
    // The address is looked for with its quotation marks, as the alert's sentence sets it off, and
    // the rest of the wording is left open.
    EXPECT_NE(alert->message().find("\"jo@@example.test\""), std::string::npos) << alert->message();
    ASSERT_TRUE(tapText(localized("kOK")));
    driver_->drain();
    EXPECT_TRUE(compose()) << "the screen closed on a refused send";
    EXPECT_EQ(sentRequests().size(), before);

    // Its reason on a tap, and Remove.
    driver_->tap(refused);
    driver_->drain();
    ASSERT_TRUE(ui::AlertView::visibleAlert()) << "no reason on a tap";
    EXPECT_EQ(ui::AlertView::visibleAlert()->title(), "jo@@example.test");
    ASSERT_TRUE(tapText(localized("kAddressRemoveButtonTitle")));
    driver_->drain();
    EXPECT_TRUE(c->ccTokenView().lozenges().empty());
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    sent = nthSend(before + 1);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->to, (Addresses{kSam, kKimAddress}));
    // With its single lozenge removed, Cc goes out empty, while To is just as it was before the
    // refusal.
    EXPECT_TRUE(sent->cc.empty());
}

TEST_F(AppRealAddressesTest, APastedListAndAnAddressTypedWithoutReturnAreKeptWithTheDraft) {
    ASSERT_NO_FATAL_FAILURE(start());
    tapBarItem(list().navigationItem().rightBarButtonItem());
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    driver_->tap(c->toTokenView().inputTextField());
    driver_->drain();
    // Three forms in one paste: a name with angle brackets, a bare address, and a quoted name with
    // a comma in it. Commas and semicolons both separate, but the comma within the quotes must
    // not, or "Lee, C" would break into two entries.
    ASSERT_TRUE(driver_->paste("Ann Lee <ann@example.com>, bob@example.com; \"Lee, C\" <c@example.com>"));
    driver_->drain();
    EXPECT_EQ(emailsOf(c->toTokenView()), (Addresses{"ann@example.com", "bob@example.com", "c@example.com"}));
    // The bare address has no name of its own, so the address stands as its name.
    EXPECT_EQ(namesOf(c->toTokenView()), (Addresses{"Ann Lee", "bob@example.com", "Lee, C"}));
    EXPECT_TRUE(showsText("Ann Lee"));
    EXPECT_TRUE(showsText("Lee, C"));

    driver_->tap(c->subjectView());
    driver_->drain();
    ASSERT_TRUE(driver_->type("Seating plan"));
    // The last thing done: an address typed into Cc, no Return, no comma.
    driver_->tap(c->expandCcBccButton());
    driver_->drain();
    driver_->tap(c->ccTokenView().inputTextField());
    driver_->drain();
    ASSERT_TRUE(driver_->type("dan@example.com"));
    driver_->drain();
    // With no Return there is no lozenge, so the address exists only as the field's text. Saving
    // has to pick it up from there, which the check of kept.cc below proves.
    EXPECT_TRUE(c->ccTokenView().lozenges().empty());
    checkpoint("a pasted list and an address being typed");

    tapBarItem(c->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(c->draftActionSheet() && c->draftActionSheet()->isVisible()) << "no sheet";
    ASSERT_TRUE(tapText(localized("kSaveButtonTitle")));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    // Waits for both sides: the service's copy is read just below, and the store's rows are what
    // reopenDraft searches.
    ASSERT_TRUE(waitUntil([&] {
        return serviceCount(kDraftFolderID, "Seating plan") == 1 && !storeRows(kDraftFolderID).empty();
    })) << "the draft never reached the service";
    const auto kept = serviceMessage(kDraftFolderID, "Seating plan");
    ASSERT_EQ(kept.to.size(), 3u);
    EXPECT_EQ(kept.to[0].name, "Ann Lee");
    EXPECT_EQ(kept.to[2].name, "Lee, C");
    ASSERT_EQ(kept.cc.size(), 1u) << "the address being typed was left out";
    EXPECT_EQ(kept.cc[0].email, "dan@example.com");

    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));
    c = reopenDraft("Seating plan");
    ASSERT_TRUE(c);
    EXPECT_EQ(emailsOf(c->toTokenView()), (Addresses{"ann@example.com", "bob@example.com", "c@example.com"}));
    EXPECT_EQ(namesOf(c->toTokenView()), (Addresses{"Ann Lee", "bob@example.com", "Lee, C"}));
    EXPECT_EQ(emailsOf(c->ccTokenView()), Addresses{"dan@example.com"});
    checkpoint("the draft reopened");
}

TEST_F(AppRealAddressesTest, AWebDraftWithNoTextOpensEmptyAndKeepsItsPicture) {
    const std::string picture = testservice::tinyPng();
    testservice::Message empty;
    empty.from = {kEmail, "Alex Doe"};
    empty.to = {{kKimAddress, "Kim Lee"}};
    empty.subject = "Empty web draft";
    empty.body = "<div></div>";
    empty.contentType = "text/html";
    // A copy of the first draft, so sender, addressee and content type are the same and the two
    // differ in subject, body and attachment only.
    testservice::Message pictured = empty;
    pictured.subject = "Picture web draft";
    pictured.body = "<div><img src=\"cid:beach@pellam\"></div>";
    pictured.attachments = {{"", "", "beach.png", "image", "png", picture}};
    deliverOnService(kDraftFolderID, {empty, pictured});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));

    auto c = reopenDraft("Empty web draft");
    ASSERT_TRUE(c);
    // The body `<div></div>` holds markup but no words, so the field must come up as an empty
    // string and not show the tags.
    EXPECT_EQ(c->bodyFieldView().bodyText(), "") << "the markup came back as text";
    tapBarItem(c->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(tapText(localized("kDoNotSaveButtonTitle")));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());

    c = reopenDraft("Picture web draft");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bodyFieldView().bodyText(), "");
    EXPECT_EQ(c->attachmentView().numberOfThumbnails(), 1u) << "the picture is not an attachment";
    checkpoint("a web draft with only a picture");
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    // The first send of this test, as the empty draft was closed without sending.
    const auto sent = nthSend(1);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, "");
    EXPECT_EQ(sent->html, "") << "markup was sent as text";
    ASSERT_TRUE(waitUntil([&] { return serviceCount(kSentFolderID, "Picture web draft") == 1; }));
    const auto copy = serviceMessage(kSentFolderID, "Picture web draft");
    ASSERT_EQ(copy.attachments.size(), 1u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the raw bytes of the picture when
    // they differ.
    EXPECT_TRUE(copy.attachments[0].data == picture);
}

}  // namespace
}  // namespace pellam::test
