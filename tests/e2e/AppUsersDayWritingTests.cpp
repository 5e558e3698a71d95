// A user's day, writing: a new message written with a typed recipient, one
// picked from the contacts and a picture from the pictures folder, kept as a
// draft in a process that is then killed outright, found whole by the next
// start and sent while the network is down; and the drawer's Contacts, the
// address book on this computer merged with the account's contacts, from
// the list to a message and to a new card on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QImage>
#include <QQuickWindow>
#include <QString>

#include "Contacts/Person/ZPNewPersonViewController.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsListViewController.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPMessage.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "e2e/AppScenario.h"
#include "e2e/ContactsScenario.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/net/Reachability.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"
#include "support/CrashChild.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using messagecompose::ZPMessageComposeViewController;
using Lines = std::vector<std::string>;

// The address book on this computer: a folder of vCards, one collection.
void writeCard(const std::string& file, const std::string& lines) {
    const fs::path folder = AppHome::root() / "contacts" / "personal";
    fs::create_directories(folder);
    std::ofstream(folder / file) << "BEGIN:VCARD\r\nVERSION:3.0\r\n" << lines << "END:VCARD\r\n";
}

// Every card file under the address-book folder whose text holds `text`.
std::vector<fs::path> cardFilesHolding(const std::string& text) {
    std::vector<fs::path> found;
    const fs::path folder = AppHome::root() / "contacts";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".vcf") continue;
        std::ifstream in(it->path());
        const std::string card((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (card.find(text) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

// The names a contacts table shows, section after section.
Lines namesIn(const std::vector<std::vector<ZPContactSearchHit>>& sections) {
    Lines names;
    for (const auto& section : sections)
        for (const auto& hit : section) names.push_back(hit.contact->compositeName());
    return names;
}

Lines addressesOf(const ZPContact& contact) {
    Lines out;
    for (const auto& a : contact.emailAddresses()) out.push_back(a.displayEmailAddress());
    return out;
}

using AppUsersDayTest = AppScenarioTest;

// ---- writing, with a kill ---------------------------------------------------------------------

// The parent names its home to the child here; without it the child's test
// has nothing to do.
constexpr const char* kChildHomeVariable = "PELLAM_E2E_USERS_DAY_HOME";
// Written by the child once its draft is kept and saved: what its screen held.
constexpr const char* kDraftKeptMarker = "users-day-draft-kept.json";
// The child's keychain as the desktop's keyring would keep it past the
// process: the session's item, read back by the next start.
constexpr const char* kKeyringFile = "users-day-keyring.json";

constexpr const char* kTyped = "kim@example.test";
constexpr const char* kPicked = "lee@work.test";  // Ann Lee's card, her work address
constexpr const char* kSubject = "Harbour walk";
constexpr const char* kPictureName = "harbour.png";

Bytes decoded(const nlohmann::json& text) {
    return base64Decode(text.get<std::string>()).value_or(Bytes{});
}

// The pictures folder of the user's home, with one photo of the harbour.
fs::path picturesFolder(const fs::path& home) {
    return home / "Pictures";
}

QImage harbourPixels() {
    QImage pixels(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixel(x, y, qRgb(30 + x, 90 + y, y < 40 ? 200 : 120));
    return pixels;
}

// The photo library as the user answers it: the file they pick in the
// pictures folder, handed over as the desktop's chooser hands a file it
// read (its pixels, its file URL, its name).
struct PicturesFolderChooser : ui::ImageChooser {
    std::function<void(ui::ImageChoice)> pending;
    void choosePicture(std::function<void(ui::ImageChoice)> done) override { pending = std::move(done); }
    bool pick(const fs::path& file) {
        if (!pending) return false;
        auto answer = std::move(pending);
        const QImage pixels(QString::fromStdString(file.string()));
        if (pixels.isNull()) return false;
        answer(ui::ImageChoice::picture(
            {ui::imageFromQImage(pixels), "file://" + file.string(), file.filename().string()}));
        return true;
    }
};

// The first part of the scenario, in a process of its own that the parent
// kills: signed in at the parent's service in the parent's home, a new
// message written and kept as a draft.
class AppUsersDayChild : public AppScenarioTest {
  protected:
    void SetUp() override {
        AppScenarioTest::SetUp();
        const char* parentHome = std::getenv(kChildHomeVariable);
        if (!parentHome || !*parentHome) GTEST_SKIP() << "WritingWithAKill runs this in a process of its own";
        // The parent's world, not this fixture's: its home (the store, the
        // settings, the address book, the service's hosts) and its service.
        service_->stop();
        service_.reset();
        store_->close();
        store_.reset();
        const fs::path own = home_->path();
        parentHome_ = parentHome;
        AppHome::setRoot(parentHome_);
        net::ServiceHosts::reload();
        std::error_code ec;
        fs::remove_all(own, ec);
        store_ = std::make_unique<EngineStore>(parentHome_ / kStoreFileName);
        ui::ImagePickerController::setChooser(chooser_);
    }
    void TearDown() override {
        ui::ImagePickerController::setChooser(nullptr);
        AppScenarioTest::TearDown();
    }

    // The keychain's items, kept in the home for the next start.
    void keepKeyring() {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& item : keychain_->items())
            items.push_back({{"service", item.service},
                             {"account", item.account},
                             {"label", item.label},
                             {"description", item.description},
                             {"comment", item.comment},
                             {"generic", base64Encode(item.generic)},
                             {"data", base64Encode(item.data)}});
        ASSERT_TRUE(writeFileAtomically(parentHome_ / kKeyringFile, items.dump()).ok());
    }

    // The draft's record has the service's ids: its save came back.
    bool draftSaved() {
        return inFreshContext([&](const ContextPtr& context) {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate = store::Predicate::parse("subject = %@ AND folder.fid = %@",
                                                        {store::Value(std::string(kSubject)),
                                                         store::Value(std::string(kDraftFolderID))})
                                    .value();
            auto fetched = context->fetch(request);
            if (!fetched || fetched->size() != 1) return false;
            const auto& m = fetched->front();
            return m->boolValue("retrieved").value_or(false) &&
                   (m->integerValue("msgType").value_or(0) & kZPMessageTypeDraftSave) == 0;
        });
    }

    fs::path parentHome_;
    std::shared_ptr<PicturesFolderChooser> chooser_ = std::make_shared<PicturesFolderChooser>();
};

TEST_F(AppUsersDayChild, WritesANewMessageAndKeepsItAsADraftUntilKilled) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_NO_FATAL_FAILURE(keepKeyring());
    ASSERT_TRUE(waitUntil([] {
        return ZPContactRepository::sharedInstance()
            .existingContactNameWithEmailID("tess@pellam.test")
            .has_value();
    })) << "the service's contacts never came";

    tapBarItem(list().navigationItem().rightBarButtonItem());
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    // One recipient typed.
    driver_->tap(c->toTokenView().inputTextField());
    driver_->drain();
    ASSERT_TRUE(driver_->type(kTyped));
    driver_->key(ui::KeyPress::Key::Return);
    driver_->drain();
    // One picked from the contacts, where the cards and the service's
    // contacts are one list: Ann's card, her work address.
    auto& field = c->toTokenView();
    driver_->tap(field.inputTextField());
    driver_->drain();
    ASSERT_FALSE(field.contactsButton().isHidden()) << "no contacts button while the field is edited";
    driver_->tap(field.contactsButton());
    ASSERT_TRUE(tapContactRow(*c, "Ann Lee", [] { return !ui::ActionSheet::visibleActionSheets().empty(); }))
        << "no sheet of Ann's addresses";
    auto* picker = contactsPicker(*c);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isPickMode());
    EXPECT_EQ(namesIn(picker->dataSource()->contactsBySection()),
              (Lines{"Ann Lee", "Tess Triple", "Uma Single"}))
        << "the list is not the cards and the service's contacts";
    driver_->advance(1);
    ASSERT_TRUE(tapText(kPicked)) << "the sheet does not offer " << kPicked;
    ASSERT_TRUE(waitUntil([&] { return !c->presentedViewController(); })) << "the contacts list stayed";
    driver_->drain();

    // The subject and the text.
    driver_->tap(c->subjectView());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return c->subjectDisplayTextView().isFirstResponder(); }));
    ASSERT_TRUE(driver_->type(kSubject));
    c->bodyFieldView().becomeFirstResponder();
    driver_->drain();
    auto& text = c->bodyFieldView().bodyTextView();
    text.setSelectedRange({0, 0});
    ASSERT_TRUE(driver_->type("Shall we walk to the harbour on Sunday?"));
    driver_->key(ui::KeyPress::Key::Return);
    ASSERT_TRUE(driver_->type("Bring a coat & <boots>."));
    driver_->drain();

    // The picture, from the pictures folder through the attach button.
    ASSERT_NE(driver_->tap(c->attachButton()), nullptr);
    driver_->drain();
    auto* sheet = c->cameraActionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible()) << "no attach sheet";
    ASSERT_TRUE(tapText(localized("kChooseFromLibraryButtonTitle")));
    ASSERT_TRUE(chooser_->pick(picturesFolder(parentHome_) / kPictureName)) << "the library was not asked";
    ASSERT_TRUE(waitUntil([&] { return !c->attachments().hasPendingAttachments(); }))
        << "the picture stayed pending";
    driver_->drain();
    EXPECT_EQ(c->attachmentView().numberOfThumbnails(), 1u);
    checkpoint("a new message written");

    // What the screen holds, for the parent to find again.
    nlohmann::json kept;
    for (const auto& lozenge : c->toTokenView().lozenges()) kept["to"].push_back(lozenge->email());
    kept["subject"] = c->subjectForSaving();
    kept["body"] = c->bodyFieldView().bodyText();

    // Kept as a draft, and saved at the service.
    tapBarItem(c->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(c->draftActionSheet()) << "no sheet for a changed message";
    ASSERT_TRUE(tapText(localized("kSaveButtonTitle")));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] { return draftSaved(); }, std::chrono::seconds(60)))
        << "the draft was not saved";
    ASSERT_TRUE(waitForList());
    checkpoint("the draft kept");
    // Whole or not at all: the parent reads it as soon as it is there.
    ASSERT_TRUE(writeFileAtomically(parentHome_ / kDraftKeptMarker, kept.dump()).ok());

    // Until the parent kills this process (or is gone itself).
    const pid_t parent = getppid();
    waitUntil([&] { return getppid() != parent; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the parent did not kill this process";
}

TEST_F(AppUsersDayTest, WritingWithAKill) {
    // The world the day starts in: the service's contacts, Ann's card in the
    // address book, a photo in the pictures folder.
    service_->withMailbox([](testservice::Mailbox& mailbox) {
        mailbox.account(kEmail)->contacts = nlohmann::json::array(
            {serviceContact(1, "Uma Single", {"uma@pellam.test"}),
             serviceContact(2, "Tess Triple",
                            {"tess@pellam.test", "tess.work@example.test", "t@example.test"})});
        return 0;
    });
    writeCard("ann-lee.vcf",
              "UID:ann-lee\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL;TYPE=home:ann@home.test\r\n"
              "EMAIL;TYPE=work:lee@work.test\r\n");
    const fs::path home = home_->path();
    fs::create_directories(picturesFolder(home));
    const QImage harbour = harbourPixels();
    ASSERT_TRUE(harbour.save(QString::fromStdString((picturesFolder(home) / kPictureName).string()), "PNG"));

    // The application in a process of its own writes the message and keeps
    // it; once it says so, the process is killed outright.
    std::vector<std::string> argv = {
        "/proc/self/exe", "--gtest_filter=AppUsersDayChild.WritesANewMessageAndKeepsItAsADraftUntilKilled"};
    std::vector<std::string> environment = {std::string(kChildHomeVariable) + "=" + home.string()};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(std::string(kChildHomeVariable) + "=", 0) != 0)
            environment.emplace_back(*e);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : environment) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, cargv.data(), cenv.data()), 0);
    int status = 0;
    bool ended = false;
    const bool kept =
        waitUntil([&] { return fs::exists(home / kDraftKeptMarker) || (ended = childExited(child, status)); },
                  std::chrono::minutes(4));
    if (!ended) {
        kill(child, SIGKILL);
        status = waitForChild(child);
    }
    ASSERT_TRUE(kept && !ended) << "the child ended (status " << status
                                << ") or timed out before keeping its draft; its output is above";
    EXPECT_EQ(status, -SIGKILL) << "the child was not killed";

    std::ifstream markerIn(home / kDraftKeptMarker);
    const nlohmann::json written = nlohmann::json::parse(markerIn);
    EXPECT_EQ(written["to"], nlohmann::json({kTyped, kPicked}));
    EXPECT_EQ(written["subject"], kSubject);
    const std::string body = written["body"];
    EXPECT_NE(body.find("Shall we walk to the harbour on Sunday?\nBring a coat & <boots>."),
              std::string::npos)
        << body;
    // The service holds the draft once, with the picture.
    EXPECT_EQ(service_->requestCount("SaveMessage"), 1u);
    EXPECT_EQ(service_->requestCount("SendMessage"), 0u);
    const auto draftOnService = [&] {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::vector<testservice::Message> found;
            mailbox.account(kEmail)->folder(kDraftFolderID)->forEach([&](const testservice::Message& m) {
                if (m.subject == kSubject) found.push_back(m);
            });
            return found;
        });
    };
    ASSERT_EQ(draftOnService().size(), 1u);
    EXPECT_EQ(draftOnService().front().body, body);
    ASSERT_EQ(draftOnService().front().attachments.size(), 1u);
    EXPECT_EQ(draftOnService().front().attachments[0].name, kPictureName);

    // Started again in the same home: the keyring kept the session, the
    // store what the killed process had written.
    std::ifstream keyringIn(home / kKeyringFile);
    for (const auto& item : nlohmann::json::parse(keyringIn))
        ASSERT_TRUE(keychain_
                        ->add({item["service"], item["account"], item["label"], item["description"],
                               item["comment"], decoded(item["generic"]), decoded(item["data"])})
                        .ok());
    sessionManager_ = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(keychain_));
    store_->reopen();
    ZPContactRepository::sharedInstance().clear();
    useRecordingWebEngine();
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    ui::Screen::mainScreen().setSize(std::nullopt);
    realScreens_ = true;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(delegate_->window());
    host_ = std::make_unique<uiquick::QuickWindowHost>(delegate_->window(), 1);
    host_->quickWindow().show();
    ASSERT_TRUE(waitUntil([&] { return host_->quickWindow().isExposed(); })) << "the window did not come";
    ASSERT_FALSE(screen()) << "the next start asked to sign in";
    ASSERT_TRUE(waitForInbox());
    checkpoint("started again after the kill", Compare::ScreenStoreAndService);

    // The draft reopens whole from Drafts.
    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));
    int row = -1;
    const auto rows = storeRows(kDraftFolderID);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].subject == kSubject) row = static_cast<int>(i);
    ASSERT_GE(row, 0) << "Drafts has no " << kSubject;
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.subject == kSubject; }), 1);
    checkpoint("the draft in Drafts", Compare::ScreenStoreAndService);
    auto* cell = list().tableView().cellForRowAtIndexPath({0, row});
    ASSERT_TRUE(cell);
    driver_->tap(*cell);
    driver_->drain();
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    Lines to;
    for (const auto& lozenge : c->toTokenView().lozenges()) to.push_back(lozenge->email());
    EXPECT_EQ(to, (Lines{kTyped, kPicked}));
    EXPECT_EQ(c->subjectForSaving(), kSubject);
    EXPECT_EQ(c->bodyFieldView().bodyText(), body);
    ASSERT_EQ(c->attachments().collection()->attachmentData().size(), 1u);
    EXPECT_EQ(c->attachments().collection()->attachmentData().begin()->second.filename(), kPictureName);
    EXPECT_EQ(c->attachmentView().numberOfThumbnails(), 1u);
    EXPECT_FALSE(c->attachments().hasPendingAttachments());
    checkpoint("the draft reopened");

    // Sent with the network down: it waits in the Outbox, and the drawer
    // and the Outbox's list say so.
    network_->setStatus(net::NetworkStatus::NotReachable);
    service_->refuseConnections();
    ASSERT_TRUE(c->sendButton() && c->sendButton()->isEnabled()) << "Send is off";
    driver_->tap(*c->sendButton());
    driver_->drain();
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] {
        const auto waiting = storeRows(kOutboxFolderID);
        return waiting.size() == 1 && waiting.front().subject == kSubject;
    })) << "the message does not wait in the Outbox";
    ASSERT_TRUE(openDrawer());
    EXPECT_EQ(drawerRow(localized("kOutboxSideBarTitle")), localized("kOutboxSideBarTitle") + " (1)");
    ASSERT_TRUE(tapDrawerFolder(localized("kOutboxSideBarTitle")));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = rowsOnScreen();
        return list().currentFolderID() == kOutboxFolderID && shown.size() == 1 &&
               shown.front().subject == kSubject &&
               !sidebar::ZorvelSidebar::sharedManager().uncoveredSidebar(nullptr, nullptr);
    })) << "the Outbox's list does not show the waiting message";
    EXPECT_EQ(service_->requestCount("SendMessage"), 0u);
    checkpoint("waiting in the Outbox");

    // The network returns: it leaves once, into Sent, and out of Drafts.
    service_->acceptConnections();
    network_->setStatus(net::NetworkStatus::ReachableViaWiFi);
    const auto inFolder = [&](const std::string& fid) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::vector<testservice::Message> found;
            mailbox.account(kEmail)->folder(fid)->forEach([&](const testservice::Message& m) {
                if (m.subject == kSubject) found.push_back(m);
            });
            return found;
        });
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return storeRows(kOutboxFolderID).empty() && inFolder(kSentFolderID).size() == 1 &&
                   inFolder(kDraftFolderID).empty();
        },
        std::chrono::seconds(60)))
        << "the message did not leave when the network came back: " << storeRows(kOutboxFolderID).size()
        << " in the Outbox, " << inFolder(kSentFolderID).size() << " in Sent, "
        << inFolder(kDraftFolderID).size() << " in Draft";
    settleEngine();
    // The service takes an upload once: the draft's save used the picture's
    // up, so a send naming it again is refused and the picture goes up
    // afresh. Any send but the last is such a refusal; only the last was
    // taken.
    const auto uploadsOf = [](const testservice::RecordedRequest& request) {
        Lines refs;
        for (const auto& a :
             request.params["message"]["simplebody"].value("attachment", nlohmann::json::array()))
            refs.push_back(a.value("attachment", ""));
        return refs;
    };
    const auto saves = service_->requests("SaveMessage");
    ASSERT_EQ(saves.size(), 1u);
    const Lines savedUploads = uploadsOf(saves.front());
    const auto sends = service_->requests("SendMessage");
    ASSERT_FALSE(sends.empty());
    for (std::size_t i = 0; i + 1 < sends.size(); ++i)
        EXPECT_EQ(uploadsOf(sends[i]), savedUploads)
            << "send " << i + 1 << " of " << sends.size() << " went though it named no used-up upload";
    EXPECT_LE(sends.size(), 2u) << "it was tried more than once again";
    const Lines lastUploads = uploadsOf(sends.back());
    ASSERT_EQ(lastUploads.size(), 1u);
    if (sends.size() > 1) {
        EXPECT_NE(lastUploads, savedUploads) << "the send that went named the used-up upload again";
    }
    const auto& message = sends.back().params["message"];
    Lines sentTo;
    for (const auto& r : message["to"]) sentTo.push_back(r.value("email", ""));
    EXPECT_EQ(sentTo, (Lines{kTyped, kPicked}));
    EXPECT_EQ(message.value("subject", ""), kSubject);
    EXPECT_EQ(message["simplebody"].value("text", ""), body);
    const auto sent = inFolder(kSentFolderID).front();
    EXPECT_EQ(sent.body, body);
    ASSERT_EQ(sent.attachments.size(), 1u);
    EXPECT_EQ(sent.attachments[0].name, kPictureName);
    // The photo as it was in the folder, pixel for pixel.
    const QImage received = QImage::fromData(
        QByteArray(sent.attachments[0].data.data(), static_cast<qsizetype>(sent.attachments[0].data.size())));
    EXPECT_EQ(received.convertToFormat(QImage::Format_RGB32), harbour) << "the picture changed on its way";
    EXPECT_EQ(inFolder(kSentFolderID).size(), 1u);
    checkpoint("the Outbox empty again", Compare::ScreenStoreAndService);
}

// ---- the contacts ------------------------------------------------------------------------------

TEST_F(AppUsersDayTest, Contacts) {
    // As in a new process: the repository knows nobody yet.
    ZPContactRepository::sharedInstance().clear();
    // On the service: Uma (an address her card has too, and one it has not)
    // and Tess with three addresses.
    service_->withMailbox([](testservice::Mailbox& mailbox) {
        mailbox.account(kEmail)->contacts = nlohmann::json::array(
            {serviceContact(1, "Uma Single", {"uma@pellam.test", "uma@work.test"}),
             serviceContact(2, "Tess Triple",
                            {"tess@pellam.test", "tess.work@example.test", "t@example.test"})});
        return 0;
    });
    // On this computer: Ann's card, Uma's card, and a card with no address,
    // which no mail list offers.
    writeCard("ann-lee.vcf",
              "UID:ann-lee\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL;TYPE=home:ann@home.test\r\n"
              "EMAIL;TYPE=work:lee@work.test\r\n");
    writeCard("uma-single.vcf",
              "UID:uma-single\r\nFN:Uma Single\r\nN:Single;Uma;;;\r\n"
              "EMAIL;TYPE=home:uma@pellam.test\r\n");
    writeCard("bo-phone.vcf",
              "UID:bo-phone\r\nFN:Bo Phone\r\nN:Phone;Bo;;;\r\nTEL;TYPE=cell:+44 20 7946 0000\r\n");

    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(waitUntil([] {
        return ZPContactRepository::sharedInstance()
            .existingContactNameWithEmailID("tess@pellam.test")
            .has_value();
    })) << "the service's contacts never came";

    // The drawer's Contacts: one list of both, Uma once with her addresses
    // from both sides.
    ASSERT_TRUE(tapDrawerRow(localized("kContactsSideBarTitle")));
    std::shared_ptr<ZPContactsListViewController> contacts;
    const auto listed = [&] {
        contacts = coordinator().contactsListViewController();
        return contacts && contacts->dataSource() && !contacts->dataSource()->contacts().empty() &&
               contacts->appearState() == ui::ViewController::AppearState::Appeared &&
               !contacts->overlayView();
    };
    ASSERT_TRUE(waitUntil(listed)) << "the contacts list did not come";
    EXPECT_FALSE(contacts->isPickMode());
    EXPECT_EQ(namesIn(contacts->dataSource()->contactsBySection()),
              (Lines{"Ann Lee", "Tess Triple", "Uma Single"}));
    for (const auto& hit : contacts->dataSource()->contactsBySection().at(0))
        if (hit.contact->compositeName() == "Uma Single") {
            EXPECT_EQ(addressesOf(*hit.contact), (Lines{"uma@pellam.test", "uma@work.test"}));
        }
    for (const char* name : {"Ann Lee", "Tess Triple", "Uma Single"})
        EXPECT_TRUE(showsText(name)) << name << " is not on screen";
    EXPECT_FALSE(showsText("Bo Phone")) << "a card without an address is listed";
    checkpoint("the merged contacts");

    // A search narrows the list to Tess.
    driver_->tap(contacts->searchBar()->searchField());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return contacts->searchDisplay()->isActive(); })) << "no search began";
    ASSERT_TRUE(driver_->type("tes"));
    ASSERT_TRUE(waitUntil([&] {
        Lines found;
        for (const auto& hit : contacts->dataSource()->contactsMatchingSearchText())
            found.push_back(hit.contact->compositeName());
        return found == Lines{"Tess Triple"} && contacts->searchDisplay()->isShowingSearchResults();
    })) << "the search did not narrow to Tess";
    EXPECT_EQ(contacts->searchDisplay()->searchResultsTableView().numberOfRowsInSection(0), 1);
    checkpoint("contacts searched");

    // Her person screen, with her three addresses; one tapped composes to it.
    ASSERT_TRUE(tapText("Tess Triple")) << "the search shows no Tess Triple";
    std::shared_ptr<ui::ViewController> person;
    ASSERT_TRUE(waitUntil([&] {
        person = contacts->abPersonViewController();
        return person && person->appearState() == ui::ViewController::AppearState::Appeared;
    })) << "the person screen did not show";
    EXPECT_EQ(contacts->navigationController()->topViewController(), person.get());
    for (const char* address : {"tess@pellam.test", "tess.work@example.test", "t@example.test"})
        EXPECT_TRUE(showsText(address)) << address << " is not on the person screen";
    checkpoint("Tess's person screen");
    ASSERT_TRUE(tapText("tess.work@example.test"));
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    const auto to = c->toTokenView().tokens();
    ASSERT_TRUE(to);
    ASSERT_EQ(to->size(), 1u);
    EXPECT_EQ(to->front().email, "tess.work@example.test");
    EXPECT_EQ(c->composeSpaceID(), messagecompose::kZPSpaceIDComposeToContact);
    checkpoint("compose to Tess's work address");
    // Cancelled: the recipient is something to lose, so the sheet asks; not
    // kept, nothing reaches Drafts.
    tapBarItem(c->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(c->draftActionSheet()) << "no sheet for a message with a recipient";
    ASSERT_TRUE(tapText(localized("kDoNotSaveButtonTitle")));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    settleEngine();
    EXPECT_EQ(service_->requestCount("SaveMessage"), 0u) << "a message not kept was saved";
    EXPECT_TRUE(storeRows(kDraftFolderID).empty());

    // Back through the person screen and out of the search.
    auto* back = contacts->navigationController()->navigationBar().backButton();
    ASSERT_TRUE(back) << "the person screen has no back button";
    driver_->tap(*back);
    ASSERT_TRUE(waitUntil([&] {
        return contacts->navigationController()->topViewController() == contacts.get();
    })) << "back did not reach the list";
    contacts->searchDisplay()->setActive(false, false);
    ASSERT_TRUE(waitUntil([&] { return !contacts->searchDisplay()->isActive(); }));
    driver_->drain();

    // A new contact: written as a card in the folder, and read back from it.
    tapBarItem(contacts->navigationItem().rightBarButtonItem());
    std::shared_ptr<ZPNewPersonViewController> card;
    ASSERT_TRUE(waitUntil([&] {
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(contacts->newContactNavigationController());
        card =
            navigation && !navigation->viewControllers().empty()
                ? std::dynamic_pointer_cast<ZPNewPersonViewController>(navigation->viewControllers().front())
                : nullptr;
        return card && card->appearState() == ui::ViewController::AppearState::Appeared;
    })) << "the new-contact screen did not show";
    ASSERT_GE(card->nameFields().size(), 2u);
    ASSERT_GE(card->emailFields().size(), 1u);
    EXPECT_FALSE(card->doneItem()->isEnabled()) << "Done before anything is typed";
    const auto typeIntoCell = [&](person::ZPPersonFieldCell& cell, const std::string& text) {
        driver_->tap(cell.textField());
        driver_->drain();
        ASSERT_TRUE(cell.textField().isFirstResponder());
        ASSERT_TRUE(driver_->type(text));
        driver_->drain();
    };
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(*card->nameFields()[0], "Cleo"));
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(*card->nameFields()[1], "Dunn"));
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(*card->emailFields()[0], "cleo@dunn.test"));
    ASSERT_TRUE(card->doneItem()->isEnabled());
    checkpoint("a new contact typed");
    const auto syncsBeforeDone = service_->requestCount("SyncContacts");
    // Done is the system's item, drawn by the bar.
    auto done = card->doneItem()->viewForBar();
    ASSERT_TRUE(done && done->window()) << "Done does not show in the bar";
    driver_->tap(*done);
    driver_->drain();
    card.reset();
    ASSERT_TRUE(waitUntil([&] { return !contacts->newContactNavigationController() && listed(); }))
        << "the new-contact screen stayed";
    ASSERT_TRUE(waitUntil([&] {
        const auto names = namesIn(contacts->dataSource()->contactsBySection());
        return std::find(names.begin(), names.end(), "Cleo Dunn") != names.end();
    })) << "the list does not show the new contact";
    EXPECT_EQ(namesIn(contacts->dataSource()->contactsBySection()),
              (Lines{"Ann Lee", "Cleo Dunn", "Tess Triple", "Uma Single"}));
    EXPECT_TRUE(showsText("Cleo Dunn"));

    // One card file holds it, and an address book opened afresh on the
    // folder reads it back as typed.
    const auto files = cardFilesHolding("cleo@dunn.test");
    ASSERT_EQ(files.size(), 1u) << "the new contact is not one card in the folder";
    {
        device::VCardFolderAddressBook::Options options;
        options.folder = AppHome::root() / "contacts";
        options.recordIDMapFile = AppHome::root() / "read-back-ids.json";
        device::VCardFolderAddressBook readBack(options);
        std::optional<device::AddressBookPerson> cleo;
        for (const auto& p : readBack.allPeople())
            if (p.givenName == "Cleo") cleo = p;
        ASSERT_TRUE(cleo) << "the card in the folder does not read back";
        EXPECT_EQ(cleo->familyName, "Dunn");
        EXPECT_EQ(cleo->compositeName, "Cleo Dunn");
        ASSERT_EQ(cleo->emailAddresses.size(), 1u);
        EXPECT_EQ(cleo->emailAddresses[0].value, "cleo@dunn.test");
        EXPECT_EQ(readBack.allPeople().size(), 4u) << "the other cards changed";
    }

    // The card's write starts a sync of the contacts; the list takes in its
    // answer.
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("SyncContacts") > syncsBeforeDone; }))
        << "the new card started no sync";
    settleEngine();
    ASSERT_TRUE(waitUntil(listed));
    checkpoint("the new contact listed");

    // A finger comes down on the new row as another sync answers and the
    // list loads again under it (the row's cell is reused for another
    // contact): the tap goes nowhere rather than to that contact.
    const auto syncsBeforeFinger = service_->requestCount("SyncContacts");
    service_->injectFault("SyncContacts", testservice::Fault::held());
    ZPContactRepository::sharedInstance().addressBookObserverDidObserveChanges();
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("SyncContacts") > syncsBeforeFinger; }));
    ASSERT_TRUE(waitUntil(listed));
    driver_->advance(kSettleSeconds);
    auto* label = viewShowing("Cleo Dunn");
    ASSERT_TRUE(label);
    ui::View* root = label;
    while (root->superview()) root = root->superview();
    const ui::Point finger =
        label->convertPointToView({label->bounds().midX(), label->bounds().midY()}, root);
    driver_->touchDown(*root, finger, 1);
    service_->releaseHeld();
    service_->clearFaults();
    ASSERT_TRUE(service_->waitUntilServed("SyncContacts", std::chrono::seconds(30)));
    settleEngine();
    driver_->drain();
    driver_->touchUp(*root, finger, 1);
    driver_->advance(kSettleSeconds);
    EXPECT_EQ(contacts->navigationController()->topViewController(), contacts.get())
        << "a tap the list took back opened " << ::testing::PrintToString(textsOnScreen());

    // Tapped again, it opens as the card says.
    ASSERT_TRUE(tapText("Cleo Dunn"));
    ASSERT_TRUE(waitUntil([&] {
        auto shown = std::dynamic_pointer_cast<ZPPersonViewController>(contacts->abPersonViewController());
        return shown && shown->appearState() == ui::ViewController::AppearState::Appeared &&
               shown->displayedPerson() && shown->displayedPerson()->compositeName == "Cleo Dunn";
    })) << "the new contact's person screen did not show; on screen: "
        << ::testing::PrintToString(textsOnScreen());
    EXPECT_TRUE(showsText("cleo@dunn.test"));
    checkpoint("the new contact opened");
    // The list's last check for mail ends while the drawer is still there.
    settleEngine();
    driver_->drain();
}

}  // namespace
}  // namespace pellam::test
