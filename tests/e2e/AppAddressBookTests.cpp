// The address book as people have it, in the real window: a folder of 5,000
// cards that a sync tool keeps. A message from one of them names its
// lozenge from the card; the sync tool rewrites every card and renames the
// sender: the lozenge takes the new name, and while the contacts are built
// again from all 5,000 the window keeps drawing. And a message whose five
// people are in an export of 5,000 cards without UIDs and on a card with a
// camera's photo: a sync tool rewrites both files and renames all five while
// the message is open; the lozenges take the new names and the window keeps
// drawing all along.
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "Mailbox.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "e2e/AppScenario.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/foundation/AppHome.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;

constexpr int kCards = 5000;
constexpr int kSender = 4321;

// A card as a phone keeps it, a small picture of the person included.
std::string cardText(int i, const std::string& fullName) {
    static const std::string photo = [] {
        std::string folded;
        for (int line = 0; line < 32; ++line) folded += "\r\n " + std::string(74, 'A');
        return folded;
    }();
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-" + std::to_string(i) + "\r\nN:Card;Person " +
           std::to_string(i) + ";;;\r\nFN:" + fullName + "\r\nTEL;TYPE=CELL:+1 555 " +
           std::to_string(100000 + i) + "\r\nEMAIL;TYPE=INTERNET:p" + std::to_string(i) +
           "@cards.test\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + photo + "\r\nEND:VCARD\r\n";
}

// The application's own address book (the vCard folder), noting how many
// frames the window had swapped when each read of every card began and
// ended, on whatever thread it runs. While `holding` is set a read of every
// card lasts until two more frames were swapped (ten seconds at most), so
// that however fast the machine reads, the window has to draw while a read
// runs: a main thread that waited for the read would swap none.
class WatchedAddressBook : public device::AddressBook {
  public:
    WatchedAddressBook(std::shared_ptr<device::AddressBook> inner, std::atomic<int>& frames,
                       std::atomic<bool>& holding)
        : inner_(std::move(inner)), frames_(frames), holding_(holding) {}

    std::vector<device::AddressBookPerson> allPeople() const override {
        const int before = frames_;
        auto people = inner_->allPeople();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (holding_ && frames_ - before < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int after = frames_;
        std::lock_guard lock(mutex_);
        reads_.emplace_back(before, after);
        return people;
    }
    // Frames swapped during each read of every card so far.
    std::vector<std::pair<int, int>> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    device::AddressBookAuthorizationStatus authorizationStatus() const override {
        return inner_->authorizationStatus();
    }
    void requestAccess(std::function<void(bool)> answer) override {
        inner_->requestAccess(std::move(answer));
    }
    std::optional<device::AddressBookPerson> personWithRecordID(std::int32_t id) const override {
        return inner_->personWithRecordID(id);
    }
    std::vector<std::int32_t> linkedRecordIDs(std::int32_t id) const override {
        return inner_->linkedRecordIDs(id);
    }
    bool compositeNameFamilyFirst() const override { return inner_->compositeNameFamilyFirst(); }
    Result<std::int32_t> addPerson(const device::AddressBookPersonFields& fields) override {
        return inner_->addPerson(fields);
    }
    using device::AddressBook::updatePerson;
    Result<void> updatePerson(std::int32_t id, const device::AddressBookPerson& shown,
                              const device::AddressBookPersonFields& fields) override {
        return inner_->updatePerson(id, shown, fields);
    }
    Token addChangeObserver(ChangeObserver observer) override {
        return inner_->addChangeObserver(std::move(observer));
    }
    void removeChangeObserver(Token token) override { inner_->removeChangeObserver(token); }

  private:
    std::shared_ptr<device::AddressBook> inner_;
    std::atomic<int>& frames_;
    std::atomic<bool>& holding_;
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<int, int>> reads_;
};

class AppAddressBookTest : public AppScenarioTest {
  protected:
    static fs::path cardPath(int i) {
        return AppHome::root() / "contacts" / "cards" / ("card-" + std::to_string(i) + ".vcf");
    }
    static void writeCard(int i, const std::string& fullName) {
        std::ofstream(cardPath(i), std::ios::binary) << cardText(i, fullName);
    }

    std::string lozengeTitle(const std::string& email) {
        auto* screen = messageScreen();
        if (!screen) return {};
        for (const auto& view : screen->recipientDetailsView().subviews())
            if (auto* lozenge = dynamic_cast<ZPMessageComposeLozengeView*>(view.get()))
                if (lozenge->email() == email)
                    return lozenge->titleForState(ui::ControlStateNormal).value_or("");
        return {};
    }
};

TEST_F(AppAddressBookTest, FiveThousandCardsNameTheLozengesAndASyncOfThemAllLeavesTheWindowDrawing) {
    fs::create_directories(cardPath(0).parent_path());
    for (int i = 0; i < kCards; ++i) writeCard(i, "Person " + std::to_string(i) + " Card");
    const std::string sender = "p" + std::to_string(kSender) + "@cards.test";
    testservice::Message m;
    m.subject = "From the card folder";
    m.body = "Hello.";
    m.from = {sender, "Whatever The Header Says"};
    m.to = {{kEmail, "Alex Doe"}};
    const std::string mid = deliverOnService(kInboxFolderID, {m}).front();

    // Frames the window swapped while it is watched (below).
    std::atomic<int> frames{0};
    std::atomic<bool> holding{false};
    std::shared_ptr<WatchedAddressBook> watched;
    makeAddressBook_ = [&] {
        device::VCardFolderAddressBook::Options options;
        options.folder = AppHome::root() / "contacts";
        watched = std::make_shared<WatchedAddressBook>(
            std::make_shared<device::VCardFolderAddressBook>(options), frames, holding);
        return watched;
    };
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(openRow(rowOf(mid)));
    ASSERT_TRUE(waitUntil([&] { return viewShowing(localized("kShowDetailsButtonTitle")) != nullptr; }));
    ASSERT_TRUE(tapText(localized("kShowDetailsButtonTitle")));
    // A pass over 5,000 cards under the sanitizers on a busy machine of two
    // cores takes tens of seconds; the waits below allow for it, as what is
    // tested is that the names follow and the window draws, not how soon.
    const std::string named = "Person " + std::to_string(kSender) + " Card";
    ASSERT_TRUE(waitUntil([&] { return lozengeTitle(sender) == named; }, std::chrono::seconds(60)))
        << lozengeTitle(sender);
    checkpoint("the sender named from the card");

    // Frames are asked for all along, as an animation asks; they come only
    // while the main thread keeps coming back to its loop.
    auto& window = host_->quickWindow();
    const auto swapped = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &window, [&window] { window.update(); });
    ticker.start(16);
    const std::size_t readsBefore = watched->reads().size();
    holding = true;

    // The sync tool rewrites every card in place; the sender's gets a new
    // name. A pass that meets a card half written leaves it out and the
    // next pass, queued by the change it was reading, reads it whole: two
    // passes after the last write.
    const std::string renamed = "Renamed By The Sync";
    for (int i = 0; i < kCards; ++i)
        writeCard(i, i == kSender ? renamed : "Person " + std::to_string(i) + " Card");
    auto& repository = ZPContactRepository::sharedInstance();
    ASSERT_TRUE(waitUntil(
        [&] {
            return watched->reads().size() > readsBefore && !repository.isStale() &&
                   lozengeTitle(sender) == renamed;
        },
        std::chrono::seconds(120)))
        << "the lozenge did not follow the card: " << lozengeTitle(sender);
    holding = false;
    ticker.stop();
    QObject::disconnect(swapped);
    // The cards were read again in full; frames kept coming meanwhile.
    const auto reads = watched->reads();
    const auto [before, after] = reads.at(readsBefore);
    EXPECT_GE(after - before, 2) << "the window stopped drawing while the contacts were built";
    checkpoint("the sender renamed by the sync");
}

// Five people: four in an export of every card, without UIDs, as a desktop
// address book exports them, and one on a card with a 5 MiB photo.
std::string exportOfEveryone(const std::string& renamedSuffix) {
    std::string text;
    for (int i = 0; i < kCards; ++i) {
        std::string card = cardText(i, "Person " + std::to_string(i) + " Card" +
                                           (i % 1000 == 0 && i > 0 ? renamedSuffix : std::string()));
        const auto uid = card.find("UID:");
        text += card.substr(0, uid) + card.substr(card.find("\r\n", uid) + 2);
    }
    return text;
}

std::string photoCard(const std::string& fullName) {
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:photo-1\r\nN:Lens;Petra;;;\r\nFN:" + fullName +
                       "\r\nEMAIL;TYPE=INTERNET:petra@photo.test\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string chunk(72, 'Q');
    for (std::size_t written = 0; written < 5u * 1024 * 1024; written += chunk.size())
        card += "\r\n " + chunk;
    return card + "\r\nEND:VCARD\r\n";
}

TEST_F(AppAddressBookTest, ASyncRewritingTheRecipientsCardsRenamesTheLozengesAndTheWindowKeepsDrawing) {
    const fs::path folder = AppHome::root() / "contacts" / "export";
    fs::create_directories(folder);
    std::ofstream(folder / "everyone.vcf", std::ios::binary) << exportOfEveryone("");
    std::ofstream(folder / "petra.vcf", std::ios::binary) << photoCard("Petra Lens");
    std::vector<std::string> people{"petra@photo.test"};
    for (int i = 1000; i < kCards; i += 1000) people.push_back("p" + std::to_string(i) + "@cards.test");
    testservice::Message m;
    m.subject = "From five people in the export";
    m.body = "Hello.";
    m.from = {people[0], "Whatever The Header Says"};
    for (std::size_t k = 1; k < people.size(); ++k) m.to.push_back({people[k], "Someone"});
    m.to.push_back({kEmail, "Alex Doe"});
    const std::string mid = deliverOnService(kInboxFolderID, {m}).front();

    makeAddressBook_ = [&] {
        device::VCardFolderAddressBook::Options options;
        options.folder = AppHome::root() / "contacts";
        return std::make_shared<device::VCardFolderAddressBook>(options);
    };
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(openRow(rowOf(mid)));
    ASSERT_TRUE(waitUntil([&] { return viewShowing(localized("kShowDetailsButtonTitle")) != nullptr; }));
    ASSERT_TRUE(tapText(localized("kShowDetailsButtonTitle")));
    const auto named = [&](const std::string& suffix) {
        if (lozengeTitle(people[0]) != "Petra Lens" + suffix) return false;
        for (std::size_t k = 1; k < people.size(); ++k)
            if (lozengeTitle(people[k]) != "Person " + std::to_string(k * 1000) + " Card" + suffix)
                return false;
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return named(""); }, std::chrono::seconds(60))) << lozengeTitle(people[0]);
    checkpoint("five people named from an export and a card with a photo");

    // Each frame the window swaps, as it swaps it (on the render thread with
    // the threaded loop); frames are asked for all along, as an animation asks.
    using Clock = std::chrono::steady_clock;
    std::mutex framesMutex;
    std::vector<Clock::time_point> frames;
    auto& window = host_->quickWindow();
    const auto swapped = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            std::lock_guard lock(framesMutex);
            frames.push_back(Clock::now());
        },
        Qt::DirectConnection);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &window, [&window] { window.update(); });
    ticker.start(16);

    // The sync tool, another program, rewrites both files: all five get new
    // names.
    const std::string everyone = exportOfEveryone(" Synced");
    const std::string petra = photoCard("Petra Lens Synced");
    const auto began = Clock::now();
    std::jthread sync([&] {
        std::ofstream(folder / "everyone.vcf", std::ios::binary) << everyone;
        std::ofstream(folder / "petra.vcf", std::ios::binary) << petra;
    });
    auto& repository = ZPContactRepository::sharedInstance();
    ASSERT_TRUE(
        waitUntil([&] { return named(" Synced") && !repository.isStale(); }, std::chrono::seconds(60)))
        << "the lozenges did not follow the cards: " << lozengeTitle(people[0]) << ", "
        << lozengeTitle(people[1]);
    const auto ended = Clock::now();
    ticker.stop();
    QObject::disconnect(swapped);
    // The window drew while the sync was read. How long its longest gap was
    // is the benchmark's figure (a loaded machine stretches any gap), so it
    // is only recorded here.
    std::vector<Clock::time_point> drawn;
    {
        std::lock_guard lock(framesMutex);
        for (const auto frame : frames)
            if (frame > began && frame < ended) drawn.push_back(frame);
    }
    drawn.insert(drawn.begin(), began);
    drawn.push_back(ended);
    Clock::duration longest{};
    for (std::size_t k = 1; k < drawn.size(); ++k) longest = std::max(longest, drawn[k] - drawn[k - 1]);
    EXPECT_GE(drawn.size(), 4u) << "frames while the sync was read";
    RecordProperty("longest_frame_gap_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    checkpoint("five people renamed by the sync");
}

}  // namespace
}  // namespace pellam::test
