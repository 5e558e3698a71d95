// A user's day with mail in the real window of a phone, reading and
// answering: the newest message opened and read, the Inbox paged to both
// ends, a message trashed from its toolbar, one whose body comes after it
// was opened; then a reply that goes where the sender asked, a reply to
// everyone and a forward with two files, each checked as the service
// received it and kept once in Sent. Each story is one test in a fresh
// world; the checkpoints hold the screen to the store and the store to the
// service. No web engine runs: the bodies and the quoted originals are
// recorded, and the test plays the page's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/TypedBody.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPMessage.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "e2e/AppScenario.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Encoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RecordingWebEngine.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using messageview::ZPMessageDetailViewController;
using Addresses = std::vector<std::string>;

// Other files tell the rest of the user's day under the same suite, and a
// suite has one fixture class: the scenario harness itself.
using AppUsersDayTest = AppScenarioTest;

constexpr const char* kSam = "sam@pellam.test";
constexpr const char* kKim = "kim@example.test";
constexpr const char* kJo = "jo.park@example.test";
constexpr const char* kDesk = "desk@example.test";

// The lozenges of the recipients block: tag (sender, To, Cc) and address, in order.
std::vector<std::pair<int, std::string>> lozengesOf(ZPMessageDetailViewController& screen) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& view : screen.recipientDetailsView().subviews())
        if (auto* lozenge = dynamic_cast<ZPMessageComposeLozengeView*>(view.get()))
            out.emplace_back(lozenge->tag(), lozenge->email());
    return out;
}

bool toolbarShows(ZPMessageDetailViewController* screen) {
    auto* navigation = screen ? screen->navigationController() : nullptr;
    return navigation && !navigation->isToolbarHidden();
}

Addresses emailsOf(const std::optional<std::vector<ZPRecipientInfo>>& tokens) {
    Addresses out;
    if (tokens)
        for (const auto& t : *tokens) out.push_back(t.email);
    return out;
}

// A message's files by name, with their bytes (the service keeps no order
// for files that carry no time of their own).
std::map<std::string, std::string> filesOf(const testservice::Message& m) {
    std::map<std::string, std::string> out;
    for (const auto& a : m.attachments) out[a.name] = a.data;
    return out;
}

// The strip's picture tiles of stored files: how many, and how many have
// their thumbnail from the service.
std::pair<int, int> pictureTiles(const messagecompose::ZPMessageComposeAttachmentView& strip) {
    int tiles = 0, drawn = 0;
    for (const auto& [id, holder] : strip.attachmentViewsByLocalID())
        for (const auto& sub : holder->subviews())
            if (auto* tile = dynamic_cast<messageview::ZPImageAttachmentView*>(sub.get())) {
                ++tiles;
                drawn += tile->hasThumbnailData() ? 1 : 0;
            }
    return {tiles, drawn};
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST_F(AppUsersDayTest, Reading) {
    // Waiting when the day starts, above the demo mailbox's three: a
    // message about the ferry and, newest, an unread one from Sam to the
    // user and Kim, Jo in copy, someone in blind copy.
    testservice::Message ferry;
    ferry.subject = "Ferry times";
    ferry.body = "The first boat leaves at seven.";
    testservice::Message plans;
    plans.from = {kSam, "Sam Reed"};
    plans.to = {{kEmail, "Alex Doe"}, {kKim, "Kim Lee"}};
    plans.cc = {{kJo, "Jo Park"}};
    plans.bcc = {{"hidden@example.test", "Hidden"}};
    plans.subject = "Plans for Friday";
    plans.body = "Dinner at eight.\nBring the map.";
    const auto delivered = deliverOnService(kInboxFolderID, {ferry, plans});
    const std::string ferryMid = delivered[0], plansMid = delivered[1];

    const auto pageShows = [&](const std::string& text) {
        return shownPage().find(text) != std::string::npos;
    };
    const auto storedRead = [&](const std::string& mid) {
        return inFreshContext([&](const ContextPtr& context) -> std::optional<bool> {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
            auto fetched = context->fetch(request);
            if (!fetched || fetched->empty()) return std::nullopt;
            return recordCast<ZPMessage>(fetched->front())->isRead().value_or(false);
        });
    };
    const auto storedBody = [&](const std::string& mid) {
        return inFreshContext([&](const ContextPtr& context) -> std::optional<std::string> {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
            auto fetched = context->fetch(request);
            if (!fetched || fetched->empty()) return std::nullopt;
            return recordCast<ZPMessage>(fetched->front())->body();
        });
    };
    const auto serviceInbox = [&](const std::string& mid) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            const auto* m = mailbox.account(kEmail)->folder(kInboxFolderID)->find(mid);
            return m ? std::optional<testservice::Message>(*m) : std::nullopt;
        });
    };

    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    checkpoint("the Inbox", Compare::ScreenStoreAndService);
    const std::size_t unreadAtStart = serviceUnread(kInboxFolderID);
    ASSERT_EQ(rowOf(plansMid), 0) << "the newest message is not the first row";
    EXPECT_EQ(storedRead(plansMid), std::optional<bool>(false));

    // The sign-in's sync has brought the account's contacts, Sam among them.
    ASSERT_TRUE(waitUntil([] {
        return ZPContactRepository::sharedInstance().existingContactNameWithEmailID(kSam) ==
               std::optional<std::string>("Sam Rivera");
    })) << "the account's contacts never came";

    // The newest message opened: its header, its people once the details
    // are asked for (never the blind copy), its body.
    ASSERT_TRUE(openRow(0));
    auto* screen = messageScreen();
    ASSERT_TRUE(screen);
    const std::size_t count = list().fetchedObjectsCount();
    EXPECT_EQ(screen->messageHeader().subjectLabel().text(), "Plans for Friday");
    ASSERT_TRUE(serviceInbox(plansMid));
    EXPECT_EQ(
        screen->messageHeader().timeStampLabel().text(),
        DateFormatter::withStyles(DateStyle::Medium, DateStyle::Medium)
            .format(Date{} + std::chrono::seconds(static_cast<long long>(serviceInbox(plansMid)->received))));
    EXPECT_EQ(screen->title(), "1 of " + std::to_string(count));
    ASSERT_TRUE(tapText(localized("kShowDetailsButtonTitle")));
    EXPECT_EQ(lozengesOf(*screen),
              (std::vector<std::pair<int, std::string>>{{11, kSam}, {12, kEmail}, {12, kKim}, {13, kJo}}));
    // Sam, a contact of the account, goes by the contact's name.
    for (const char* name : {"Sam Rivera", "Alex Doe", "Kim Lee", "Jo Park"})
        EXPECT_TRUE(viewShowing(name)) << name << " is not on screen with the details shown";
    ASSERT_TRUE(waitUntil([&] { return pageShows("Dinner at eight."); })) << shownPage();
    EXPECT_TRUE(pageShows("Bring the map."));
    EXPECT_FALSE(pageShows("hidden@example.test")) << "the blind copy shows";
    finishBodyLoad();
    EXPECT_TRUE(toolbarShows(screen)) << "no reply toolbar once the body is in";
    checkpoint("the unread message opened");

    // Read here, then on the service; the header's button says so.
    ASSERT_TRUE(waitUntil([&] { return storedRead(plansMid) == std::optional<bool>(true); }))
        << "the opened message is not read in the store";
    ASSERT_TRUE(allPushed());
    ASSERT_TRUE(serviceInbox(plansMid));
    EXPECT_TRUE(serviceInbox(plansMid)->read) << "the service does not hold it read";
    EXPECT_EQ(serviceUnread(kInboxFolderID), unreadAtStart - 1);
    const auto unreadImage =
        screen->messageHeader().unreadButton().backgroundImageForState(ui::ControlStateNormal);
    EXPECT_EQ(unreadImage ? unreadImage->name : "", "messageview-icn-read");

    // Paged to the last message and back to the first: each page shows its
    // own message and body, and the button past an end is off.
    const auto rows = storeRows(kInboxFolderID);
    ASSERT_EQ(rows.size(), count);
    ASSERT_GE(count, 5u);
    const auto pageTo = [&](ui::Button& button, std::size_t i) {
        driver_->tap(button);
        driver_->drain();
        ASSERT_TRUE(waitUntil([&] { return shownMid() == rows[i].mid; }))
            << "the screen shows " << shownMid() << " where row " << i << " was due";
        const auto there = serviceInbox(rows[i].mid);
        ASSERT_TRUE(there);
        ASSERT_TRUE(waitUntil([&] { return pageShows(firstLine(there->body)); }))
            << "row " << i << "'s body did not show: " << shownPage();
        finishBodyLoad();
        EXPECT_EQ(screen->title(), std::to_string(i + 1) + " of " + std::to_string(count));
        EXPECT_EQ(screen->previousButton().isEnabled(), i > 0);
        EXPECT_EQ(screen->nextButton().isEnabled(), i + 1 < count);
    };
    EXPECT_FALSE(screen->previousButton().isEnabled()) << "previous is on at the first message";
    for (std::size_t i = 1; i < count; ++i) {
        SCOPED_TRACE("forward to row " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(pageTo(screen->nextButton(), i));
    }
    checkpoint("paged to the last message");
    // A button that is off takes no tap.
    driver_->tap(screen->nextButton());
    driver_->drain();
    EXPECT_EQ(shownMid(), rows[count - 1].mid);
    EXPECT_EQ(messageScreen(), screen) << "the screen went on a tap of a button that is off";
    for (std::size_t i = count - 1; i-- > 0;) {
        SCOPED_TRACE("back to row " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(pageTo(screen->previousButton(), i));
    }
    driver_->tap(screen->previousButton());
    driver_->drain();
    EXPECT_EQ(shownMid(), rows[0].mid);
    checkpoint("paged back to the first message");
    // Every message paged to was read, on the service too.
    ASSERT_TRUE(allPushed());
    for (const auto& row : rows) EXPECT_EQ(storedRead(row.mid), std::optional<bool>(true)) << row.subject;
    EXPECT_EQ(serviceUnread(kInboxFolderID), 0u) << "a message paged to is unread on the service";

    // The ferry's message trashed from the toolbar: the one after it loads,
    // and the service moves it to Trash.
    ASSERT_EQ(rowOf(ferryMid), 1);
    ASSERT_TRUE(serviceInbox(rows[2].mid));
    const std::string nextBody = firstLine(serviceInbox(rows[2].mid)->body);
    ASSERT_NO_FATAL_FAILURE(pageTo(screen->nextButton(), 1));
    ASSERT_TRUE(toolbarShows(screen)) << "no toolbar to trash from";
    tapBarItem(screen->messageViewToolbarUtility().trashBarButtonItem());
    ASSERT_TRUE(waitUntil([&] { return shownMid() == rows[2].mid; }))
        << "the screen shows " << shownMid() << " where the next message was due";
    ASSERT_TRUE(waitUntil([&] { return rowOf(ferryMid) < 0 && !presented(); })) << "the trashed row stayed";
    ASSERT_TRUE(waitUntil([&] { return pageShows(nextBody); })) << shownPage();
    finishBodyLoad();
    // The title counts the list without it once the store's change is in.
    EXPECT_TRUE(waitUntil([&] { return screen->title() == "2 of " + std::to_string(count - 1); }))
        << screen->title().value_or("(none)");
    ASSERT_TRUE(allPushed());
    EXPECT_EQ(serviceCount(kTrashFolderID, "Ferry times"), 1u) << "the service's Trash lacks it";
    EXPECT_EQ(serviceCount(kInboxFolderID, "Ferry times"), 0u) << "the service's Inbox kept it";
    checkpoint("the ferry's message trashed", Compare::ScreenStoreAndService);

    // Back at the list, everything read: neither its title nor the badge
    // counts any.
    ASSERT_TRUE(backToTheList());
    const auto badge = [] { return ui::Application::sharedApplication().applicationIconBadgeNumber(); };
    EXPECT_TRUE(waitUntil([&] { return showsText("Inbox") && badge() == 0; }))
        << "the list's title or the badge still counts unread mail; badge " << badge();

    // New mail whose body the store does not hold yet: opened, the grey
    // downloading line stands in for it until the service's answer comes.
    testservice::Message later;
    later.subject = "Fetched later";
    later.body = "The rest of the story.";
    const std::string laterMid = deliverOnService(kInboxFolderID, {later}).front();
    ASSERT_TRUE(pullToRefresh());
    ASSERT_EQ(rowOf(laterMid), 0) << "the new message is not the first row";
    checkpoint("new mail after a pull", Compare::ScreenStoreAndService);
    EXPECT_TRUE(waitUntil([&] { return showsText("Inbox (1)") && badge() == 1; }))
        << "the list's title or the badge does not count the new message; badge " << badge();
    forgetStoredBody(laterMid);
    const std::size_t fetches = service_->requestCount("GetMessage");
    service_->injectFault("GetMessage", testservice::Fault::held());
    ASSERT_TRUE(openRow(0));
    screen = messageScreen();
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("GetMessage") == fetches + 1; }))
        << "the screen did not ask the service for the body";
    EXPECT_TRUE(pageShows(localized("kDownloadingRestMessage"))) << shownPage();
    EXPECT_TRUE(pageShows("rgb(132,140,145)")) << "the downloading line is not grey: " << shownPage();
    EXPECT_FALSE(screen->bodyLoaded());
    EXPECT_FALSE(toolbarShows(screen)) << "a reply toolbar before the body came";
    checkpoint("the body on its way");
    service_->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return pageShows("The rest of the story."); }))
        << "the fetched body never showed: " << shownPage();
    finishBodyLoad();
    EXPECT_TRUE(screen->bodyLoaded());
    EXPECT_TRUE(toolbarShows(screen));
    EXPECT_EQ(storedBody(laterMid), std::optional<std::string>("The rest of the story."));
    EXPECT_EQ(service_->requestCount("GetMessage"), fetches + 1) << "the body was asked for more than once";
    ASSERT_TRUE(allPushed());
    checkpoint("the fetched body", Compare::ScreenStoreAndService);
}

TEST_F(AppUsersDayTest, ReplyingAndForwarding) {
    // Three letters to answer, newest last: Sam's ticket asks for answers
    // at the help desk, Kim's lunch goes to several people, Sam's trip
    // carries a picture and a document.
    testservice::Message ticket;
    ticket.from = {kSam, "Sam Reed"};
    ticket.replyTo = {{kDesk, "Help Desk"}};
    ticket.to = {{kEmail, "Alex Doe"}};
    ticket.subject = "Ticket 12";
    ticket.body = "The printer on the second floor is out of toner.";
    testservice::Message lunch;
    lunch.from = {kKim, "Kim Lee"};
    lunch.to = {{kEmail, "Alex Doe"}, {kSam, "Sam Reed"}};
    lunch.cc = {{kJo, "Jo Park"}};
    lunch.subject = "Team lunch";
    lunch.body = "Thursday at noon, the place by the river?";
    testservice::Message trip;
    trip.from = {kSam, "Sam Reed"};
    trip.to = {{kEmail, "Alex Doe"}};
    trip.subject = "Trip photos and route";
    trip.body = "Both files from the weekend.";
    trip.attachments = {{"", "", "beach.png", "image", "png", testservice::tinyPng()},
                        {"", "", "route.txt", "text", "plain", "A to B by the coast"}};
    const auto mids = deliverOnService(kInboxFolderID, {ticket, lunch, trip});
    const std::map<std::string, std::string> tripFiles = filesOf(trip);

    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    checkpoint("the Inbox", Compare::ScreenStoreAndService);
    ASSERT_EQ(rowOf(mids[0]), rowOf(mids[2]) + 2) << "the three letters are not next to each other";

    struct Answer {
        const char* choice;     // the reply sheet's button
        std::string mid;        // the letter answered
        const char* original;   // its text
        const char* className;  // the screen the choice opens
        const char* action;     // what the service is asked
        const char* type;
        Addresses to, cc;   // as the screen fills them
        Addresses typedTo;  // what the user adds
        const char* subject;
        std::size_t files;  // the letter's files it starts with
    };
    const Answer answers[] = {
        {"Reply",
         mids[0],
         "The printer on the second floor is out of toner.",
         "ZPReplyMessageViewController",
         "Reply",
         "r",
         {kDesk},
         {},
         {},
         "Re: Ticket 12",
         0},
        {"Reply All",
         mids[1],
         "Thursday at noon, the place by the river?",
         "ZPReplyMessageViewController",
         "Reply",
         "r",
         {kKim, kSam},
         {kJo},
         {},
         "Re: Team lunch",
         0},
        {"Forward",
         mids[2],
         "Both files from the weekend.",
         "ZPForwardMessageViewController",
         "Forward",
         "f",
         {},
         {},
         {kKim},
         "Fwd: Trip photos and route",
         2},
    };

    // The ticket opened from the list; the other two reached by paging up.
    ASSERT_TRUE(openRow(rowOf(mids[0])));
    auto* screen = messageScreen();
    ASSERT_TRUE(screen);
    for (std::size_t i = 0; i < std::size(answers); ++i) {
        const Answer& a = answers[i];
        SCOPED_TRACE(a.choice);
        if (i > 0) {
            driver_->tap(screen->previousButton());
            driver_->drain();
        }
        ASSERT_TRUE(waitUntil([&] { return shownMid() == a.mid; })) << "the letter to answer is not shown";
        ASSERT_TRUE(waitUntil([&] { return shownPage().find(a.original) != std::string::npos; }))
            << shownPage();
        finishBodyLoad();

        auto c = answerFromToolbar(a.choice);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->className(), a.className);
        EXPECT_EQ(c->subjectForSaving(), a.subject);
        EXPECT_EQ(emailsOf(c->toTokenView().tokens()), a.to) << "To is not filled as expected";
        EXPECT_EQ(emailsOf(c->ccTokenView().tokens()), a.cc) << "Cc is not filled as expected";
        EXPECT_EQ(c->attachments().collection()->attachmentData().size(), a.files);
        EXPECT_EQ(c->attachmentView().numberOfThumbnails(), a.files);
        EXPECT_FALSE(c->attachments().hasPendingAttachments()) << "the letter's files hold Send back";
        // The picture's tile draws its thumbnail once the service sends it.
        const int pictures = a.files ? 1 : 0;
        EXPECT_TRUE(waitUntil([&] {
            return pictureTiles(c->attachmentView()) == std::pair{pictures, pictures};
        })) << "picture tiles "
            << pictureTiles(c->attachmentView()).first << ", drawn "
            << pictureTiles(c->attachmentView()).second;
        // The original, asked for, shows under the user's text.
        auto& quotedView = c->bodyFieldView().bodyWebView();
        const auto& quoted = ui::RecordingWebEngine::of(quotedView).loads;
        ASSERT_TRUE(waitUntil([&] { return !quoted.empty(); })) << "no quoted original";
        EXPECT_NE(quoted.back().html.find(a.original), std::string::npos) << quoted.back().html;
        EXPECT_TRUE(quotedView.isHidden()) << "the original shows before it was asked for";
        ASSERT_TRUE(tapText(localized(compose::kShowOriginalButtonTitle))) << "no Show Original";
        EXPECT_FALSE(quotedView.isHidden()) << "the original stayed hidden";
        EXPECT_TRUE(viewShowing(localized(compose::kHideOriginalButtonTitle)));
        ASSERT_NO_FATAL_FAILURE(typeAddresses(c->toTokenView(), a.typedTo));
        ASSERT_NO_FATAL_FAILURE(
            typeBody(*c, std::string("My answer by ") + a.choice + ": fine <by me> & done"));
        const std::string typed = c->bodyFieldView().bodyText();
        checkpoint(std::string(a.choice) + " written");

        ASSERT_NO_FATAL_FAILURE(tapSend(*c));
        c.reset();
        ASSERT_TRUE(waitForComposeClosed());
        ASSERT_TRUE(waitUntil([&] {
            return sentRequests().size() == i + 1 && serviceCount(kSentFolderID, a.subject) == 1 &&
                   storeRows(kOutboxFolderID).empty();
        })) << a.subject
            << " never reached Sent; requests: " << sentRequests().size();
        const SentRequest sent = sentRequests().back();
        EXPECT_EQ(sent.action, a.action);
        EXPECT_EQ(sent.type, a.type);
        Addresses to = a.to;
        to.insert(to.end(), a.typedTo.begin(), a.typedTo.end());
        EXPECT_EQ(sent.to, to);
        EXPECT_EQ(sent.cc, a.cc);
        EXPECT_TRUE(sent.bcc.empty());
        EXPECT_EQ(sent.subject, a.subject);
        EXPECT_EQ(sent.text, typed) << "the text part is not what was typed";
        EXPECT_EQ(sent.html, typedBodyHTML(typed));
        EXPECT_EQ(sent.text.find(a.original), std::string::npos) << "the original was copied into the text";
        EXPECT_EQ(sent.oFid, std::optional<std::string>(kInboxFolderID));
        EXPECT_EQ(sent.oMid, std::optional<std::string>(a.mid));
        ASSERT_EQ(sent.attachments.size(), a.files);
        for (const auto& reference : sent.attachments)
            EXPECT_EQ(reference.rfind(
                          std::string("message://") + kInboxFolderID + "/" + percentEncode(a.mid) + "/", 0),
                      0u)
                << "a file that is not the letter's: " << reference;
        const auto copy = serviceMessage(kSentFolderID, a.subject);
        EXPECT_EQ(copy.body, typed);
        Addresses copyTo;
        for (const auto& r : copy.to) copyTo.push_back(r.email);
        EXPECT_EQ(copyTo, to) << "the copy in Sent names other recipients";
        EXPECT_EQ(filesOf(copy), (a.files ? tripFiles : std::map<std::string, std::string>{}));
        // Back on the letter answered.
        ASSERT_TRUE(waitUntil([&] { return messageScreen() == screen && shownMid() == a.mid; }))
            << "the letter answered is not on screen after the send";
    }
    EXPECT_EQ(sentRequests().size(), 3u) << "an answer went twice";
    const auto original = [&](const std::string& mid) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            const auto* m = mailbox.account(kEmail)->folder(kInboxFolderID)->find(mid);
            return m ? *m : testservice::Message{};
        });
    };
    EXPECT_TRUE(original(mids[0]).replied) << "the ticket is not marked answered on the service";
    EXPECT_TRUE(original(mids[1]).replied) << "the lunch is not marked answered on the service";
    EXPECT_TRUE(original(mids[2]).forwarded) << "the trip is not marked forwarded on the service";
    EXPECT_FALSE(original(mids[2]).replied);

    // Back at the list, the letters are marked answered and forwarded.
    ASSERT_TRUE(backToTheList());
    const auto stored = [&](const std::string& mid) {
        return inFreshContext([&](const ContextPtr& context) -> std::pair<bool, bool> {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
            auto fetched = context->fetch(request);
            if (!fetched || fetched->empty()) return {false, false};
            const auto m = recordCast<ZPMessage>(fetched->front());
            return {m->replied().value_or(false), m->forwarded().value_or(false)};
        });
    };
    EXPECT_TRUE(waitUntil([&] {
        return stored(mids[0]) == std::pair{true, false} && stored(mids[1]) == std::pair{true, false} &&
               stored(mids[2]) == std::pair{false, true};
    })) << "the store does not hold the letters answered as the service does";
    checkpoint("the letters answered", Compare::ScreenStoreAndService);

    // In Sent, each answer once, here as on the service.
    ASSERT_TRUE(showFolder("Sent", kSentFolderID));
    checkpoint("Sent", Compare::ScreenStoreAndService);
    const auto sentRows = storeRows(kSentFolderID);
    for (const auto& a : answers) {
        EXPECT_EQ(serviceCount(kSentFolderID, a.subject), 1u) << a.subject;
        EXPECT_EQ(std::count_if(sentRows.begin(), sentRows.end(),
                                [&](const Row& r) { return r.subject == a.subject; }),
                  1)
            << a.subject << " is not in the Sent list once";
    }
    EXPECT_TRUE(storeRows(kOutboxFolderID).empty()) << "something stayed in the Outbox";
}

}  // namespace
}  // namespace pellam::test
