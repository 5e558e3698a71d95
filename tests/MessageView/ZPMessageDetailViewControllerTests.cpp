// The message screen's own decisions, with the real list and engine against
// the loopback service and the recording web engine: the toolbar set a
// message gets, the title, the details setting, the lozenges, the read and
// star buttons when a change cannot be stored, the triage hand-over, going
// on with a draft found by search, and the store-save observation that must
// be made once per screen however often a tablet's shared screen appears.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/Person/ZPUnknownPersonViewController.h"
#include "Contacts/ZPContactRepository.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPMailTriager.h"
#include "MessageList/MessageListTestSupport.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/RecordingWebEngine.h"
#include "support/DiskFaults.h"

namespace pellam::test {
namespace {

using messageview::ZPMessageDetailViewController;
using messageview::ZPMessageViewShell;

std::vector<std::string> itemNames(const std::vector<ui::BarButtonItemPtr>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) {
        if (item->isFlexibleSpace())
            names.push_back("flexible");
        else if (item->isFixedSpace())
            names.push_back("fixed " + std::to_string(item->width()));
        else if (item->image())
            names.push_back(item->image()->name);
        else if (auto* button = dynamic_cast<ui::Button*>(item->customView().get())) {
            const auto image = button->imageForState(ui::ControlStateNormal);
            names.push_back((image ? image->name : std::string("button")) +
                            (button->isEnabled() ? "" : " (off)"));
        } else if (item->customView())
            names.push_back("custom");
        else
            names.push_back(item->title().value_or("?"));
    }
    return names;
}

std::string imageOf(ui::Button& button) {
    const auto image = button.backgroundImageForState(ui::ControlStateNormal);
    return image ? image->name : "";
}

class MessageScreenTest : public MessageListTest {
  protected:
    void SetUp() override {
        DiskFaults::install();
        MessageListTest::SetUp();
        ui::RecordingWebEngine::install();
        UserDefaults::standard().removeObjectForKey(messageview::kUserDefaultsMessageViewShowDetailsKey);
    }

    void TearDown() override {
        DiskFaults::clear();
        ZPContactRepository::sharedInstance().setAddressBook(nullptr);
        ZPContactRepository::sharedInstance().clear();
        ZPMessageDetailViewController::setShell({});
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
        screens_.clear();
        ui::WebView::setEngineFactory({});
        MessageListTest::TearDown();
    }

    // The list shows the folder; the screen for `message` is pushed on it,
    // as a phone shows a message.
    std::shared_ptr<ZPMessageDetailViewController> push(const std::shared_ptr<ZPMessage>& message) {
        auto screen = std::make_shared<ZPMessageDetailViewController>(message, list_);
        list_->navigationController()->pushViewController(screen, false);
        driver_->drain();
        screens_.push_back(screen);
        return screen;
    }

    // Messages only the store knows: unsent mail and search hits have no
    // folder on the service. Their folder is local, as the app keeps it, so
    // that a check of the folder list leaves it alone.
    ZPMessageList local(const std::string& fid, int n) {
        auto context = mainContext();
        auto target = folder(fid);
        if (!target) {
            target = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
            target->setFid(fid);
            target->setName(fid);
            account_->addFoldersObject(target);
        }
        target->setIsLocalFolder(true);
        ZPMessageList made;
        for (int i = 0; i < n; ++i) {
            auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            message->setMid(fid + "-local-" + std::to_string(i));
            message->setFid(fid);
            message->setSubject("Local " + std::to_string(i));
            message->setReceived(1.6e9 + i);
            message->setIsRead(true);
            message->setRetrieved(true);
            message->setBody(std::string("body"));
            target->addMessagesObject(message);
            made.push_back(message);
        }
        EXPECT_TRUE(context->save().ok());
        return made;
    }

    // The ids of the list's rows, in its order.
    std::vector<std::string> rowMids() {
        std::vector<std::string> out;
        if (auto* rows = list_->fetchedResultsController())
            for (const auto& object : rows->fetchedObjects())
                out.push_back(object->stringValue("mid").value_or("?"));
        return out;
    }

    std::shared_ptr<ZPRecipient> recipient(const std::string& email, const std::string& name) {
        return ZPRecipient::zp_createRecipientWithEmail(email, name, mainContext());
    }

    // A card in the shared repository's address book.
    std::int32_t addCard(const std::string& given, const std::string& family, const std::string& email) {
        if (!book_) {
            book_ = std::make_shared<device::InMemoryAddressBook>();
            ZPContactRepository::sharedInstance().setAddressBook(book_);
        }
        device::AddressBookPerson person;
        person.givenName = given;
        person.familyName = family;
        person.compositeName = device::compositeNameOf(given, family, false);
        person.emailAddresses = {{std::string("work"), email}};
        const auto id = book_->addCard(std::move(person));
        book_->fireChange();
        return id;
    }

    std::vector<std::shared_ptr<ZPMessageDetailViewController>> screens_;
    std::shared_ptr<device::InMemoryAddressBook> book_;
};

TEST_F(MessageScreenTest, EachMessageGetsTheToolbarOfWhereItLiesAndWhoElseItWentTo) {
    auto inbox = seed("Inbox", 2, {});
    auto drafts = seed("Draft", 1, {});
    show("Inbox");
    // Search hits last only until the next check of the list's folder.
    auto outbox = local("zp__Outbox", 1);
    auto hits = local("%40S%40Search", 2);
    // The first Inbox message went to someone else as well; the second only
    // to the signed-in user, who cannot reply to all of one.
    inbox[0]->setSender(recipient("ann@example.com", "Ann"));
    inbox[0]->addToObject(recipient("bob@example.com", "Bob"));
    inbox[1]->setSender(recipient(std::string(kEmail), "Me"));
    inbox[1]->addToObject(recipient(std::string(kEmail), "Me"));
    hits[0]->setSrcFid(std::string("Draft"));
    hits[1]->setSrcFid(std::string("Inbox"));
    hits[1]->setSender(recipient("ann@example.com", "Ann"));
    ASSERT_TRUE(mainContext()->save().ok());

    // The sets share their items and a set turns off what it does not
    // offer: each expected set comes from a utility of its own.
    using Set = std::vector<ui::BarButtonItemPtr> (ZPMessageViewToolbarUtility::*)();
    auto expected = [](Set set) {
        ZPMessageViewToolbarUtility utility(nullptr);
        return itemNames((utility.*set)());
    };
    const auto reply = expected(&ZPMessageViewToolbarUtility::messageViewToolBarItemsForReply);
    const auto replyAll = expected(&ZPMessageViewToolbarUtility::messageViewToolBarItemsForReplyAll);
    const auto draft = expected(&ZPMessageViewToolbarUtility::messageViewToolbarItemsForDraft);
    const auto unsent = expected(&ZPMessageViewToolbarUtility::messageViewToolBarItemsForOutbox);
    ASSERT_NE(reply, draft);
    ASSERT_NE(draft, unsent);
    struct Case {
        std::shared_ptr<ZPMessage> message;
        std::vector<std::string> items;
        const char* what;
    } cases[] = {
        {inbox[0], replyAll, "another party: reply all"},
        {inbox[1], reply, "only the user: reply"},
        {drafts[0], draft, "a draft"},
        {outbox[0], unsent, "unsent mail"},
        {hits[0], draft, "a search hit from Draft"},
        {hits[1], reply, "a search hit from Inbox, from Ann only"},
    };
    for (const auto& c : cases) {
        auto screen = push(c.message);
        EXPECT_EQ(itemNames(screen->toolbarItems()), c.items) << c.what;
        list_->navigationController()->popToRootViewControllerAnimated(false);
        driver_->drain();
    }
}

// Every frame of a tree but the body's page (whose own fit is the web view's
// business), with the class it belongs to, in tree order.
void framesOf(const nlohmann::json& node, std::vector<std::string>& out) {
    const std::string kind = node.value("class", "");
    if (kind.find("WebView") != std::string::npos) return;
    out.push_back(kind + " " + node.value("frame", nlohmann::json()).dump());
    if (node.contains("subviews"))
        for (const auto& sub : node["subviews"]) framesOf(sub, out);
}

// A phone turned sideways and back: the bar, its buttons and the header
// are laid out as before the turn.
TEST_F(MessageScreenTest, TurningSidewaysAndBackLeavesTheBarAndHeaderAsTheyWere) {
    auto inbox = seed("Inbox", 1, {});
    show("Inbox");
    auto screen = push(inbox[0]);
    driver_->advance(1);
    auto& navigation = *list_->navigationController();
    const auto frames = [&] {
        std::vector<std::string> out;
        framesOf(ui::TestDriver::dump(navigation.navigationBar()), out);
        framesOf(ui::TestDriver::dump(*screen->view()), out);
        return out;
    };
    const auto before = frames();
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    driver_->advance(1);
    EXPECT_NE(frames(), before) << "the turn changed nothing";
    driver_->rotate(ui::DeviceOrientation::Portrait);
    driver_->advance(1);
    const auto after = frames();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
}

TEST_F(MessageScreenTest, TheTitleCountsTheRowAndIsASpaceForAMessageTheListDoesNotShow) {
    auto inbox = seed("Inbox", 3, {});
    auto elsewhere = seed("Receipts", 1, {});
    show("Inbox");
    const std::string format = Bundle::main().localizedString("kMessageDetailViewTitleFormat");
    ASSERT_EQ(format, "%d of %d");
    const auto rows = rowMids();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& m : inbox) {
        const auto row = std::find(rows.begin(), rows.end(), m->mid().value_or("")) - rows.begin();
        EXPECT_EQ(push(m)->title(), std::to_string(row + 1) + " of 3") << m->mid().value_or("");
    }
    EXPECT_EQ(push(elsewhere[0])->title(), " ");
}

TEST_F(MessageScreenTest, TheSenderToAndCcGetLozengesByGroupAndBlindCopiesNone) {
    auto inbox = seed("Inbox", 1, {});
    auto& m = inbox[0];
    m->setSender(recipient("ann@example.com", "Ann"));
    m->addToObject(recipient("bob@example.com", "Bob"));
    m->addToObject(recipient("cy@example.com", "Cy"));
    m->addCcObject(recipient("dee@example.com", "Dee"));
    m->addBccObject(recipient("eve@example.com", "Eve"));
    ASSERT_TRUE(mainContext()->save().ok());
    // The address book names Bob; Ann's card shares her address with
    // another, so neither names her.
    addCard("Robert", "Known", "bob@example.com");
    addCard("Ann", "One", "ann@example.com");
    addCard("Ann", "Two", "ann@example.com");
    show("Inbox");
    auto screen = push(m);
    auto& details = screen->recipientDetailsView();
    auto texts = [](const std::vector<messageview::ZPRecipientDetailsView::LozengePtr>& lozenges, int tag) {
        std::vector<std::string> out;
        for (const auto& l : lozenges) {
            EXPECT_EQ(l->tag(), tag);
            out.push_back(l->titleForState(ui::ControlStateNormal).value_or(""));
        }
        return out;
    };
    // Named once the contacts are built.
    ASSERT_TRUE(dispatch::PlainLoop::runUntil(
        [&] {
            driver_->drain();
            const auto& to = details.toLozenges();
            return !to.empty() && to[0]->titleForState(ui::ControlStateNormal) == "Robert Known";
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(texts(details.fromLozenges(), 11), std::vector<std::string>{"Ann"});
    EXPECT_EQ(texts(details.toLozenges(), 12), (std::vector<std::string>{"Robert Known", "Cy"}));
    EXPECT_EQ(texts(details.ccLozenges(), 13), std::vector<std::string>{"Dee"});
    for (const auto& view : details.subviews()) {
        if (auto* l = dynamic_cast<ZPMessageComposeLozengeView*>(view.get())) {
            EXPECT_NE(l->email(), "eve@example.com") << "a blind copy shows no lozenge";
        }
    }
}

// A tapped lozenge pushes the person screen its address gets; saving an
// unknown address to a card puts the known person in its place and renames
// the lozenge, a tapped address on the person screen composes to it, and
// an outside change to the address book renames the lozenges too.
TEST_F(MessageScreenTest, ALozengeOpensItsPersonScreenAndASavedAddressBecomesAKnownContact) {
    auto inbox = seed("Inbox", 1, {});
    auto& m = inbox[0];
    m->setSender(recipient("ann@example.com", "Ann"));
    m->addToObject(recipient("bob@example.com", "Bob"));
    ASSERT_TRUE(mainContext()->save().ok());
    const auto bob = addCard("Robert", "Known", "bob@example.com");
    std::vector<ui::ViewControllerPtr> pushed, replaced, presented;
    std::vector<ZPContactPtr> composedTo;
    int popoversDismissed = 0;
    ZPMessageViewShell shell;
    shell.push = [&pushed](ui::ViewControllerPtr screen, ui::ViewController&, ui::Rect) {
        pushed.push_back(screen);
    };
    shell.replacePersonScreen = [&replaced](ui::ViewControllerPtr screen) { replaced.push_back(screen); };
    shell.present = [&presented](ui::ViewControllerPtr screen, std::function<void()>) {
        presented.push_back(screen);
    };
    shell.dismissPopOverIfVisible = [&popoversDismissed] { ++popoversDismissed; };
    shell.makeComposeScreenForContact = [&composedTo](const ZPContactPtr& contact) {
        composedTo.push_back(contact);
        return std::make_shared<ui::ViewController>();
    };
    ZPMessageDetailViewController::setShell(shell);
    show("Inbox");
    auto screen = push(m);
    auto& details = screen->recipientDetailsView();
    auto title = [](const messageview::ZPRecipientDetailsView::LozengePtr& l) {
        return l->titleForState(ui::ControlStateNormal).value_or("");
    };
    // The lozenges take their names once the contacts are built, without
    // the screen waiting for them.
    const auto lozengeNamed = [&](const auto& lozenges, const std::string& name) {
        return dispatch::PlainLoop::runUntil(
            [&] {
                driver_->drain();
                return lozenges().size() == 1u && title(lozenges()[0]) == name;
            },
            std::chrono::seconds(5));
    };
    const auto to = [&] { return details.toLozenges(); };
    const auto from = [&] { return details.fromLozenges(); };
    ASSERT_TRUE(lozengeNamed(to, "Robert Known"));

    screen->lozengeClicked(*details.toLozenges()[0]);
    ASSERT_EQ(pushed.size(), 1u);
    auto known = std::dynamic_pointer_cast<ZPPersonViewController>(pushed[0]);
    ASSERT_NE(known, nullptr) << pushed[0]->className();
    EXPECT_EQ(known->displayedPerson()->recordID, bob);

    ASSERT_EQ(details.fromLozenges().size(), 1u);
    screen->lozengeClicked(*details.fromLozenges()[0]);
    ASSERT_EQ(pushed.size(), 2u);
    auto unknown = std::dynamic_pointer_cast<ZPUnknownPersonViewController>(pushed[1]);
    ASSERT_NE(unknown, nullptr) << pushed[1]->className();
    EXPECT_EQ(unknown->displayedPerson().givenName, "Ann");

    // A tapped address: compose to it, then any popover closes.
    unknown->didSelectRowAtIndexPath(unknown->tableView(), {1, 0});
    ASSERT_EQ(composedTo.size(), 1u);
    EXPECT_EQ(composedTo[0]->emailAddresses().at(0).displayEmailAddress(), "ann@example.com");
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_EQ(popoversDismissed, 1);

    unknown->createNewContact();
    driver_->drain();
    ASSERT_EQ(replaced.size(), 1u);
    auto saved = std::dynamic_pointer_cast<ZPPersonViewController>(replaced[0]);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->displayedPerson()->givenName, "Ann");
    ASSERT_TRUE(dispatch::PlainLoop::runUntil(
        [&] {
            driver_->drain();
            return from().size() == 1u && from()[0]->accessoryView()->image()->name == kLozengeArrowImageName;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(title(details.fromLozenges()[0]), "Ann") << "the card's name";
    EXPECT_EQ(details.fromLozenges()[0]->accessoryView()->image()->name, std::string(kLozengeArrowImageName))
        << "a known contact now";

    // A notice that changes none of them keeps the very views: a finger on
    // one is not lost to a new view of the same.
    const auto fromView = details.fromLozenges()[0];
    const auto toView = details.toLozenges()[0];
    screen->addressBookObserverDidObserveChanges();
    driver_->drain();
    EXPECT_EQ(details.fromLozenges().at(0), fromView);
    EXPECT_EQ(details.toLozenges().at(0), toView);

    // Renamed outside the app: the lozenge follows.
    ASSERT_TRUE(
        book_->updatePerson(bob, {"Bobby", "Known", {}, {{std::string("work"), "bob@example.com"}}}).ok());
    book_->fireChange();
    EXPECT_TRUE(lozengeNamed(to, "Bobby Known"));
}

// An address whose domain passes for another (a Cyrillic "а" among Latin
// letters) shows where it really is, its ASCII form, whatever name it came
// with; its person screen has that address, and the name, or else the
// address as written, as the name. A domain in one script of its own shows
// as written.
TEST_F(MessageScreenTest, AnAddressThatPassesForAnotherShowsItsASCIIForm) {
    auto inbox = seed("Inbox", 1, {});
    auto& m = inbox[0];
    m->setSender(recipient("service@p\u0430ypal.com", "PayPal"));
    m->addToObject(recipient("ann@ex\u0430mple.com", ""));
    m->addCcObject(recipient("info@müller.de", ""));
    ASSERT_TRUE(mainContext()->save().ok());
    std::vector<ui::ViewControllerPtr> pushed;
    ZPMessageViewShell shell;
    shell.push = [&pushed](ui::ViewControllerPtr screen, ui::ViewController&, ui::Rect) {
        pushed.push_back(screen);
    };
    ZPMessageDetailViewController::setShell(shell);
    show("Inbox");
    auto screen = push(m);
    driver_->drain();
    auto& details = screen->recipientDetailsView();
    auto title = [](const messageview::ZPRecipientDetailsView::LozengePtr& l) {
        return l->titleForState(ui::ControlStateNormal).value_or("");
    };
    ASSERT_EQ(details.fromLozenges().size(), 1u);
    ASSERT_EQ(details.toLozenges().size(), 1u);
    ASSERT_EQ(details.ccLozenges().size(), 1u);
    EXPECT_EQ(title(details.fromLozenges()[0]), "service@xn--pypal-4ve.com");
    EXPECT_EQ(title(details.toLozenges()[0]), "ann@xn--exmple-4nf.com");
    EXPECT_EQ(title(details.ccLozenges()[0]), "info@müller.de");

    struct Tap {
        messageview::ZPRecipientDetailsView::LozengePtr lozenge;
        std::string givenName;
        std::string address;
    };
    const Tap taps[] = {
        {details.fromLozenges()[0], "PayPal", "service@xn--pypal-4ve.com"},
        {details.toLozenges()[0], "ann@ex\u0430mple.com", "ann@xn--exmple-4nf.com"},
    };
    for (const Tap& t : taps) {
        SCOPED_TRACE(t.address);
        screen->lozengeClicked(*t.lozenge);
        ASSERT_FALSE(pushed.empty());
        auto person = std::dynamic_pointer_cast<ZPUnknownPersonViewController>(pushed.back());
        ASSERT_NE(person, nullptr) << pushed.back()->className();
        EXPECT_EQ(person->displayedPerson().givenName, t.givenName);
        ASSERT_EQ(person->displayedPerson().emailAddresses.size(), 1u);
        EXPECT_EQ(person->displayedPerson().emailAddresses[0].value, t.address);
    }
}

// A name that is itself another address would pass the sender off as
// someone else: the lozenge shows the address the message came from.
TEST_F(MessageScreenTest, ANameThatIsAnotherAddressShowsTheRealOne) {
    auto inbox = seed("Inbox", 1, {});
    auto& m = inbox[0];
    m->setSender(recipient("other@evil.example", "boss@company.example"));
    m->addToObject(recipient("ann@example.com", "Ann@Example.com"));
    m->addCcObject(recipient("cy@evil.example", "ceo\uFF20company.example"));
    ASSERT_TRUE(mainContext()->save().ok());
    show("Inbox");
    auto screen = push(m);
    driver_->drain();
    auto& details = screen->recipientDetailsView();
    auto title = [](const messageview::ZPRecipientDetailsView::LozengePtr& l) {
        return l->titleForState(ui::ControlStateNormal).value_or("");
    };
    ASSERT_EQ(details.fromLozenges().size(), 1u);
    ASSERT_EQ(details.toLozenges().size(), 1u);
    ASSERT_EQ(details.ccLozenges().size(), 1u);
    EXPECT_EQ(title(details.fromLozenges()[0]), "other@evil.example");
    EXPECT_EQ(title(details.toLozenges()[0]), "Ann@Example.com");
    EXPECT_EQ(title(details.ccLozenges()[0]), "cy@evil.example");
}

TEST_F(MessageScreenTest, TheDetailsSettingIsOneForAllMessagesAndHidingActsOnTouchDown) {
    auto inbox = seed("Inbox", 2, {});
    show("Inbox");
    auto first = push(inbox[0]);
    EXPECT_FALSE(ZPMessageDetailViewController::shouldShowDetailsInUserDefaults()) << "hidden until asked";
    EXPECT_FALSE(first->participantLabel().isHidden());
    EXPECT_TRUE(first->recipientDetailsView().isHidden());
    first->showDetailsButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(UserDefaults::standard()
                    .boolForKey(messageview::kUserDefaultsMessageViewShowDetailsKey)
                    .value_or(false));
    EXPECT_TRUE(first->participantLabel().isHidden());
    EXPECT_FALSE(first->recipientDetailsView().isHidden());
    ASSERT_NE(first->hideDetailsButton(), nullptr);
    EXPECT_FALSE(first->hideDetailsButton()->isHidden());

    auto second = push(inbox[1]);
    EXPECT_FALSE(second->recipientDetailsView().isHidden()) << "the next message keeps the setting";
    second->hideDetailsButton()->sendActionsForControlEvents(ui::ControlEventTouchDown);
    EXPECT_TRUE(second->recipientDetailsView().isHidden()) << "hiding acts as the finger lands";
    EXPECT_FALSE(ZPMessageDetailViewController::shouldShowDetailsInUserDefaults());
}

// A phone's read button shows the new state at once; when the store cannot
// keep the change, it shows the record's state again. The star shows what
// the store holds, once the triager has decided and stored it.
TEST_F(MessageScreenTest, APhonesReadAndStarButtonsShowTheRecordWhenTheChangeIsNotStored) {
    auto inbox = seed("Inbox", 1, {.read = true});
    show("Inbox");
    auto screen = push(inbox[0]);
    auto& header = screen->messageHeader();
    ASSERT_EQ(imageOf(header.unreadButton()), "messageview-icn-read");
    ASSERT_EQ(imageOf(header.starButton()), "messageview-icn-star");
    {
        DiskFaultScope scope;
        DiskFaults::fillStore();
        header.unreadButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(imageOf(header.unreadButton()), "messageview-icn-unread") << "at once";
        header.starButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_TRUE(until([&] {
            return imageOf(header.unreadButton()) == "messageview-icn-read" &&
                   imageOf(header.starButton()) == "messageview-icn-star";
        })) << "not stored: drawn again from the record";
        settleUi();
        EXPECT_EQ(imageOf(header.starButton()), "messageview-icn-star");
    }
    header.unreadButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    header.starButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(until([&] { return imageOf(header.starButton()) == "messageview-icn-unstar"; }))
        << "stored: the header follows the record";
    settleUi();
    EXPECT_EQ(imageOf(header.unreadButton()), "messageview-icn-unread") << "stored: the new state stays";
    EXPECT_FALSE(inbox[0]->isRead().value_or(true));
    EXPECT_TRUE(inbox[0]->flagged().value_or(false));
}

// Two taps on a phone's star before the first change has come back: the
// triager decides each from what is stored, so the message ends as it began,
// and the header, the store and the service all say so. The screen decides
// nothing of its own: until a change is stored the header shows the record.
TEST_F(MessageScreenTest, ADoubleTapOnTheStarEndsWithHeaderStoreAndServiceAgreeing) {
    for (const bool flagged : {false, true}) {
        SCOPED_TRACE(flagged ? "starred" : "unstarred");
        auto inbox = seed("Inbox", 1, {.read = true, .flagged = flagged});
        show("Inbox");
        auto screen = push(inbox[0]);
        auto& header = screen->messageHeader();
        const std::string recorded = flagged ? "messageview-icn-unstar" : "messageview-icn-star";
        header.starButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(imageOf(header.starButton()), recorded) << "drawn by the screen before it was stored";
        header.starButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_TRUE(waitForNoPending());
        settleUi();
        EXPECT_EQ(inbox[0]->flagged().value_or(false), flagged) << "the store";
        EXPECT_EQ(imageOf(header.starButton()), recorded) << "the header";
        const auto remote = onService(inbox[0]->mid().value_or(""));
        ASSERT_TRUE(remote.has_value());
        EXPECT_EQ(remote->flagged, flagged) << "the service";
    }
}

// A star changed elsewhere (a swipe in the list, the service's flags) shows
// in the header once it is stored.
TEST_F(MessageScreenTest, TheHeaderFollowsAStarStoredElsewhere) {
    auto inbox = seed("Inbox", 1, {.read = true});
    show("Inbox");
    auto screen = push(inbox[0]);
    auto& header = screen->messageHeader();
    ASSERT_EQ(imageOf(header.starButton()), "messageview-icn-star");
    mailprocessing::ZPMailTriager::changeMessagesFlagState({inbox[0]}, nullptr);
    ASSERT_TRUE(until([&] { return imageOf(header.starButton()) == "messageview-icn-unstar"; }));
}

// Whether a draft can be continued is decided for each message the screen is
// given: a tablet's shared draft screen may have been made without one, or
// with a message that is not a draft.
TEST_F(MessageScreenTest, ContinueWritingIsDecidedForEachMessageGiven) {
    auto inbox = seed("Inbox", 1, {});
    auto drafts = seed("Draft", 1, {});
    show("Inbox");
    auto screen = std::make_shared<ZPMessageDetailViewController>(nullptr, nullptr);
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    (void)navigation->view();
    screens_.push_back(screen);
    (void)screen->view();
    EXPECT_TRUE(screen->continueWritingView().isHidden()) << "no message";
    screen->loadNewDraftMessage(drafts[0]);
    EXPECT_FALSE(screen->continueWritingView().isHidden()) << "a draft";
    EXPECT_EQ(screen->continueWritingLabel().text(), Bundle::main().localizedString("kContinueWritingText"));
    screen->loadNewMessage(inbox[0]);
    EXPECT_TRUE(screen->continueWritingView().isHidden()) << "not a draft";
    screen->loadNewDraftMessage(drafts[0]);
    EXPECT_FALSE(screen->continueWritingView().isHidden()) << "a draft again";
    int opened = 0;
    ZPMessageViewShell shell;
    shell.makeDraftComposeScreen = [&](ZPComposeKind, const std::shared_ptr<ZPMessage>& draft) {
        EXPECT_EQ(draft, drafts[0]);
        ++opened;
        return std::make_shared<ui::ViewController>();
    };
    shell.present = [](ui::ViewControllerPtr, std::function<void()>) {};
    ZPMessageDetailViewController::setShell(shell);
    screen->continueWriting();
    EXPECT_EQ(opened, 1);
}

TEST_F(MessageScreenTest, ADraftFoundBySearchGoesOnInTheDraftFoldersRecordInTheComposeOfItsType) {
    auto drafts = seed("Draft", 3, {});
    show("Inbox");
    auto hits = local("%40S%40Search", 3);
    // Stored drafts (a pending save would give them new ids on the service).
    const std::uint64_t types[] = {kZPMessageTypeForward, kZPMessageTypeReply, kZPMessageTypeNew};
    for (int i = 0; i < 3; ++i) {
        // The search copy carries the draft's id and where it came from.
        hits[i]->setMid(drafts[i]->mid());
        hits[i]->setSrcFid(std::string("Draft"));
        drafts[i]->setMsgType(types[i]);
        hits[i]->setMsgType(types[i]);
    }
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_EQ(folder("Draft")->zp_messageWithID(drafts[0]->mid().value_or("")), drafts[0]);
    struct Opened {
        ZPComposeKind kind;
        std::shared_ptr<ZPMessage> draft;
    };
    std::vector<Opened> opened;
    int presented = 0;
    ZPMessageViewShell shell;
    shell.makeDraftComposeScreen = [&](ZPComposeKind kind, const std::shared_ptr<ZPMessage>& draft) {
        opened.push_back({kind, draft});
        return std::make_shared<ui::ViewController>();
    };
    shell.present = [&](ui::ViewControllerPtr, std::function<void()>) { ++presented; };
    ZPMessageDetailViewController::setShell(shell);
    const ZPComposeKind kinds[] = {ZPComposeKind::Forward, ZPComposeKind::Reply, ZPComposeKind::New};
    for (int i = 0; i < 3; ++i) {
        auto screen = push(hits[i]);
        EXPECT_FALSE(screen->continueWritingView().isHidden()) << i;
        screen->continueWriting();
        ASSERT_EQ(opened.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(opened.back().draft, drafts[i])
            << i << ": the Draft folder's record, not the search copy; got "
            << opened.back().draft->subject().value_or("?") << " in "
            << opened.back().draft->fid().value_or("?");
        EXPECT_EQ(opened.back().kind, kinds[i]) << i;
    }
    EXPECT_EQ(presented, 3);
}

// The tablet's shared screen appears again and again; each store save must
// still update its title once, and a save after the screen went reaches
// nothing.
TEST_F(MessageScreenTest, ASaveUpdatesTheTitleOnceHoweverOftenTheScreenAppeared) {
    auto inbox = seed("Inbox", 2, {});
    show("Inbox");
    auto screen = push(inbox[0]);
    for (int i = 0; i < 20; ++i) {
        screen->beginAppearanceTransition(false, false);
        screen->endAppearanceTransition();
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
    }
    settleUi();
    const int before = screen->titleUpdatesAfterSaves();
    inbox[1]->setSubject(std::string("changed"));
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(until([&] { return screen->titleUpdatesAfterSaves() > before; }));
    settleUi();
    EXPECT_EQ(screen->titleUpdatesAfterSaves(), before + 1);

    std::weak_ptr<ZPMessageDetailViewController> gone = screen;
    list_->navigationController()->popToRootViewControllerAnimated(false);
    screens_.clear();
    screen.reset();
    driver_->drain();
    ASSERT_TRUE(gone.expired());
    inbox[1]->setSubject(std::string("changed again"));
    ASSERT_TRUE(mainContext()->save().ok());
    settleUi();
}

// A triage that takes the message away moves the screen to the next one; if
// the change cannot be stored, the screen goes back to the message.
TEST_F(MessageScreenTest, ATriageMovesOnAndAFailedSaveComesBack) {
    auto seeded = seed("Inbox", 3, {});
    show("Inbox");
    // The messages in the list's order.
    ZPMessageList rows;
    for (const auto& mid : rowMids())
        for (const auto& m : seeded)
            if (m->mid() == mid) rows.push_back(m);
    ASSERT_EQ(rows.size(), 3u);
    auto screen = push(rows[0]);
    screen->willFinishTriagingOperation(ZPTriageOperation::Delete, {rows[0]});
    EXPECT_EQ(screen->message(), rows[1]) << "the next message loads";
    screen->didFinishTriagingOperation(ZPTriageOperation::Delete, {rows[0]}, false);
    EXPECT_EQ(screen->message(), rows[0]) << "not stored: back to the message";

    screen->willFinishTriagingOperation(ZPTriageOperation::Star, {rows[0]});
    EXPECT_EQ(screen->message(), rows[0]) << "starring leaves it on the screen";

    // Deleting the last message of the list pops a phone's screen.
    auto last = push(rows[2]);
    ASSERT_EQ(list_->navigationController()->viewControllers().back(), last);
    last->willFinishTriagingOperation(ZPTriageOperation::Delete, {rows[2]});
    driver_->drain();
    EXPECT_EQ(list_->navigationController()->viewControllers().size(), 1u);
}

// What the list tells a tablet's coordinator.
struct RecordingSelection : ZPMessageListViewSelectionDelegate {
    std::vector<std::string> calls;
    std::shared_ptr<ZPMessage> selected;
    void messageListViewDidSelectMessageForDisplay(const std::shared_ptr<ZPMessage>& message) override {
        calls.push_back("select");
        selected = message;
    }
    void loadFirstMessageOnSharedDetailsViewController() override { calls.push_back("first"); }
    void refreshFlagStateAndUnreadInSharedDetailsViewController() override {}
    void showEmptyStateForSharedDetailsViewController() override { calls.push_back("empty"); }
};

// On a tablet, deleting the list's last message gives the pane its empty
// state; when the change cannot be stored the message goes back into the
// pane as a tap on its row would put it.
TEST_F(MessageScreenTest, AFailedDeleteOfTheLastMessageOnATabletPutsItBackInThePane) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    environment_->pad = true;
    auto seeded = seed("Inbox", 2, {});
    show("Inbox");
    const auto mids = rowMids();
    std::shared_ptr<ZPMessage> last;
    for (const auto& m : seeded)
        if (m->mid() == mids.back()) last = m;
    ASSERT_TRUE(last);
    RecordingSelection selection;
    list_->setSelectionDelegate(&selection);
    auto screen = push(last);
    screen->willFinishTriagingOperation(ZPTriageOperation::Delete, {last});
    EXPECT_EQ(selection.calls, (std::vector<std::string>{"empty"}));
    screen->didFinishTriagingOperation(ZPTriageOperation::Delete, {last}, false);
    EXPECT_EQ(selection.calls, (std::vector<std::string>{"empty", "select"}));
    EXPECT_EQ(selection.selected, last) << "back in the pane";

    // Stored, the pane keeps its empty state.
    selection.calls.clear();
    screen->loadNewMessage(last);
    screen->willFinishTriagingOperation(ZPTriageOperation::Delete, {last});
    screen->didFinishTriagingOperation(ZPTriageOperation::Delete, {last}, true);
    EXPECT_EQ(selection.calls, (std::vector<std::string>{"empty"}));
    list_->setSelectionDelegate(nullptr);
}

}  // namespace
}  // namespace pellam::test
