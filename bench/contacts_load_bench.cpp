// The address book as people have it: a vCard folder of 10,000 generated
// cards (names, two e-mail addresses, a postal address and a phone each, one
// file per card in one collection, as a sync tool keeps them).
//
// - contacts_load_10k_vs_raw_parse: the contacts list's whole load through
//   the repository (a new address book, so nothing is cached in memory:
//   every file listed, read and parsed, the people sorted, merged and put
//   into the list's sections; the load before freed first) against reading
//   the same files and parsing each with the vCard library alone, on as
//   many threads as the address book reads files on.
// - contacts_load_10k_vs_1k: the same load of 10,000 cards against 1,000;
//   a load that grows linearly stays near 10.
// - contacts_pass_with_hostile_card_vs_without: a first pass over those
//   10,000 files and one card of 300,000 commas (600 KB, which the vCard
//   library would take minutes over) against the same pass without it.
// - contacts_main_thread_stall_vs_frame: a message screen's ten recipient
//   lozenges named from the address book (the lozenge view and the
//   repository's look-ups the message screen makes, laid out again at each
//   address-book notice and each new build, as the screen does) while a
//   sync tool touches every card and renames one of the ten; from the touch
//   until that lozenge shows the new name, the longest the main thread
//   stayed away from its loop, against one display frame (a 60 Hz timer's
//   interval, measured on the same loop).
// - contacts_outside_change_stall_vs_frame: the same lozenges, nine named
//   from a 10,000-card export without UIDs and one from a card with a 5 MiB
//   photo, while a sync tool rewrites both files and renames all ten; from
//   the rewrite until every lozenge shows its new name, the longest the main
//   thread stayed away from its loop, against the same frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsTableViewDataSource.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "MessageView/ZPRecipientDetailsView.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/uigfx/QtTextMeasurer.h"

#include <libebook-contacts/libebook-contacts.h>

namespace {

using namespace pellam;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kGiven = {"Ada",   "Björn", "Chloé", "Dmitri", "Emma", "Farah", "Günter",
                                         "Hana",  "Ivan",  "José",  "Kwame",  "Lena", "Mateo", "Nora",
                                         "Oskar", "Priya", "Quinn", "Rosa",   "Sven", "Tomás"};
const std::vector<std::string> kFamily = {"Andersson", "Brown",  "Černý", "Dubois", "Eriksen",  "Fischer",
                                          "García",    "Horvat", "Ito",   "Jansen", "Kowalski", "López",
                                          "Müller",    "Nowak",  "Olsen", "Petrov", "Rossi",    "Smith"};

std::string cardText(int i, const std::string& fullName) {
    const auto& given = kGiven[static_cast<std::size_t>(i) % kGiven.size()];
    const auto& family = kFamily[static_cast<std::size_t>(i / 7) % kFamily.size()];
    std::ostringstream card;
    card << "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Pellam bench//EN\r\nUID:card-" << i << "\r\n"
         << "N:" << family << ";" << given << ";;;\r\nFN:" << fullName << "\r\n"
         << "TEL;TYPE=CELL:+1 555 " << 1000000 + i << "\r\n"
         << "EMAIL;TYPE=INTERNET,HOME:person" << i << "@example.test\r\n"
         << "EMAIL;TYPE=INTERNET,WORK:" << given.substr(0, 1) << i << "@work.example\r\n"
         << "ADR;TYPE=HOME:;;" << i << " Main Street;Springfield;;" << 10000 + i % 90000
         << ";Land\r\nREV:2026-01-01T00:00:00Z\r\nEND:VCARD\r\n";
    return card.str();
}

std::string nameOf(int i) {
    return kGiven[static_cast<std::size_t>(i) % kGiven.size()] + " " +
           kFamily[static_cast<std::size_t>(i / 7) % kFamily.size()];
}

// A folder of cards, made once per name for the run, gone at its end.
class CardFolders {
  public:
    ~CardFolders() {
        std::error_code ec;
        for (const auto& [name, root] : roots_) fs::remove_all(root, ec);
    }
    const fs::path& folder(const std::string& name, int count) {
        auto& root = roots_[name];
        if (!root.empty()) return root;
        root = fs::temp_directory_path() / ("pellam-bench-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "contacts" / "cards");
        for (int i = 0; i < count; ++i)
            std::ofstream(cardPath(root, i), std::ios::binary) << cardText(i, nameOf(i));
        return root;
    }
    static fs::path cardPath(const fs::path& root, int i) {
        return root / "contacts" / "cards" / ("card-" + std::to_string(i) + ".vcf");
    }

  private:
    std::map<std::string, fs::path> roots_;
};

CardFolders& folders() {
    static CardFolders made;
    return made;
}

device::VCardFolderAddressBook::Options optionsFor(const fs::path& root) {
    device::VCardFolderAddressBook::Options options;
    options.folder = root / "contacts";
    options.recordIDMapFile = root / "record-ids";
    return options;
}

// The contacts list's load as the list makes it.
std::size_t loadThroughRepository(const fs::path& root, std::size_t expected) {
    auto book = std::make_shared<device::VCardFolderAddressBook>(optionsFor(root));
    ZPContactRepository repository;
    repository.setAddressBook(book);
    auto source = ZPContactsTableViewDataSource::create(repository);
    source->setFilterContactsWithoutEmailAddresses(true);
    source->load();
    bench::check(dispatch::PlainLoop::runUntil([&] { return source->contacts().size() == expected; },
                                               std::chrono::seconds(120)),
                 "the contacts list loads every card");
    const auto loaded = source->contacts().size();
    source.reset();
    dispatch::PlainLoop::drain();
    return loaded;
}

void BM_ContactsLoad(benchmark::State& state, int count) {
    const auto& root = folders().folder("load-" + std::to_string(count), count);
    // The record ids are given once, at the first load ever.
    loadThroughRepository(root, static_cast<std::size_t>(count));
    std::size_t loaded = 0;
    for (auto _ : state) {
        // Each load by itself, as a user's first one is: what the load before
        // left to free on other threads (its address book, cards and
        // contacts) is freed first, not while this one allocates its own
        // (ten seconds at most, should other work keep the threads busy).
        state.PauseTiming();
        dispatch::PlainLoop::runUntil([] { return dispatch::poolIsIdle(); }, std::chrono::seconds(10));
        state.ResumeTiming();
        loaded += loadThroughRepository(root, static_cast<std::size_t>(count));
    }
    benchmark::DoNotOptimize(loaded);
}
BENCHMARK_CAPTURE(BM_ContactsLoad, 10k, 10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ContactsLoad, 1k, 1000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ContactsRawParse10k(benchmark::State& state) {
    const auto& root = folders().folder("load-10000", 10000);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root / "contacts" / "cards"))
        files.push_back(entry.path());
    // Like with like: the address book reads a changed folder's files on
    // this many threads.
    const std::size_t threads = device::VCardFolderAddressBook::readingThreads();
    std::atomic<std::size_t> values{0};
    const auto parse = [&](std::size_t from, std::size_t to) {
        std::size_t counted = 0;
        for (std::size_t i = from; i < to; ++i) {
            std::ifstream in(files[i], std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            EVCard* card = e_vcard_new_from_string(text.str().c_str());
            for (GList* a = e_vcard_get_attributes(card); a; a = a->next)
                for (GList* v = e_vcard_attribute_get_values(static_cast<EVCardAttribute*>(a->data)); v;
                     v = v->next)
                    ++counted;
            g_object_unref(card);
        }
        values += counted;
    };
    for (auto _ : state) {
        const std::size_t each = (files.size() + threads - 1) / threads;
        std::vector<std::thread> workers;
        for (std::size_t from = each; from < files.size(); from += each)
            workers.emplace_back(parse, from, std::min(from + each, files.size()));
        parse(0, std::min(each, files.size()));
        for (auto& worker : workers) worker.join();
    }
    benchmark::DoNotOptimize(values.load());
}
BENCHMARK(BM_ContactsRawParse10k)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

PELLAM_RATIO("contacts_load_10k_vs_raw_parse", "BM_ContactsLoad/10k/iterations:3/real_time",
             "BM_ContactsRawParse10k/iterations:3/real_time");
PELLAM_RATIO("contacts_load_10k_vs_1k", "BM_ContactsLoad/10k/iterations:3/real_time",
             "BM_ContactsLoad/1k/iterations:3/real_time");

// ---- a pass over a folder that holds a hostile card --------------------------------------

// A card of 300,000 commas in a list (600 KB): the vCard library would take
// minutes over it.
std::string hostileCardText() {
    std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:hostile-1\r\nFN:Hostile Card\r\n"
        "EMAIL;TYPE=INTERNET:hostile@example.test\r\nCATEGORIES:";
    for (int i = 0; i < 300000; ++i) card += "a,";
    return card + "a\r\nEND:VCARD\r\n";
}

// A first pass over the folder (a new address book: every file read), each
// by itself.
void BM_ContactsPass(benchmark::State& state, bool hostile) {
    const auto& root = folders().folder("load-10000", 10000);
    const auto& withHostile = folders().folder("hostile-10000", 10000);
    std::ofstream(withHostile / "contacts" / "cards" / "hostile.vcf", std::ios::binary) << hostileCardText();
    const auto& folder = hostile ? withHostile : root;
    const std::size_t expected = hostile ? 10001 : 10000;
    device::VCardFolderAddressBook(optionsFor(folder)).allPeople();
    std::size_t people = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dispatch::PlainLoop::runUntil([] { return dispatch::poolIsIdle(); }, std::chrono::seconds(10));
        state.ResumeTiming();
        device::VCardFolderAddressBook book(optionsFor(folder));
        const auto all = book.allPeople();
        bench::check(all.size() == expected, "the pass lists every card");
        people += all.size();
    }
    benchmark::DoNotOptimize(people);
}
BENCHMARK_CAPTURE(BM_ContactsPass, with_hostile_card, true)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ContactsPass, without, false)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

PELLAM_RATIO("contacts_pass_with_hostile_card_vs_without",
             "BM_ContactsPass/with_hostile_card/iterations:3/real_time",
             "BM_ContactsPass/without/iterations:3/real_time");

// ---- the main thread while a rebuild runs ------------------------------------------------

constexpr const char* kStallCounter = "main_thread_stall_ms";
constexpr int kStallCards = 10000;

// Runs the main queue until `done`, as an idle loop does; answers the
// longest single turn.
double longestTurnUntil(const std::function<bool()>& done) {
    double longest = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!done() && Clock::now() < deadline) {
        const auto start = Clock::now();
        dispatch::drainMainQueue();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    bench::check(done(), "the lozenge follows the change");
    return longest;
}

// A message screen's recipient lozenges as the screen names them: from the
// repository's look-ups, laid out again at each address-book notice and each
// new build.
class LozengeScreen {
  public:
    LozengeScreen(const std::shared_ptr<device::VCardFolderAddressBook>& book,
                  ZPContactRepository& repository, std::vector<std::string> recipients)
        : book_(book), repository_(repository), recipients_(std::move(recipients)) {
        onNewBuild_ = repository_.addSnapshotObserver([this] { layout(); });
        onChange_ = book_->addChangeObserver([this] { layout(); });
        repository_.snapshot();
        layout();
    }
    ~LozengeScreen() {
        repository_.removeSnapshotObserver(onNewBuild_);
        book_->removeChangeObserver(onChange_);
        dispatch::PlainLoop::drain();
    }
    // The name each lozenge shows.
    const std::vector<std::string>& names() const { return names_; }

  private:
    void layout() {
        details_->removeAllLozenges();
        names_.clear();
        for (const auto& address : recipients_) {
            const auto known = repository_.existingContactNameWithEmailID(address).value_or("");
            const ui::Rect frame{0, 0, 26, 26};
            auto lozenge =
                known.empty()
                    ? ZPMessageComposeLozengeView::lozengeForUnknownContactWithFrame(frame, address, {})
                    : ZPMessageComposeLozengeView::lozengeForExistingContactWithFrame(frame, address, known);
            details_->addLozenge(lozenge);
            names_.push_back(known);
        }
        details_->layoutSubviews();
    }

    std::shared_ptr<device::VCardFolderAddressBook> book_;
    ZPContactRepository& repository_;
    std::vector<std::string> recipients_;
    std::shared_ptr<messageview::ZPRecipientDetailsView> details_ =
        std::make_shared<messageview::ZPRecipientDetailsView>(ui::Rect{0, 0, 320, 200});
    std::vector<std::string> names_;
    ZPContactRepository::SnapshotObserverToken onNewBuild_ = 0;
    device::AddressBook::Token onChange_ = 0;
};

void BM_ContactsMainThreadStallWhileRebuilding(benchmark::State& state) {
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    const auto& root = folders().folder("stall", kStallCards);
    auto book = std::make_shared<device::VCardFolderAddressBook>(optionsFor(root));
    ZPContactRepository repository;
    repository.setAddressBook(book);
    std::vector<std::string> recipients;
    for (int i = 0; i < 10; ++i) recipients.push_back("person" + std::to_string(i * 997) + "@example.test");
    double longest = 0;
    {
        LozengeScreen screen(book, repository, recipients);
        bench::check(screen.names().front() == nameOf(0), "the lozenges are named");
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // A sync tool rewrites every card; one of the ten gets a new name.
            const std::string renamed = "Renamed " + std::to_string(++round);
            const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            for (int i = 1; i < kStallCards; ++i)
                ::utimensat(AT_FDCWD, CardFolders::cardPath(root, i).c_str(), now, 0);
            std::ofstream(CardFolders::cardPath(root, 0), std::ios::binary) << cardText(0, renamed);
            state.ResumeTiming();
            longest = std::max(longest, longestTurnUntil([&] {
                                   return screen.names().front() == renamed && !repository.isStale();
                               }));
        }
    }
    ui::TextMeasurer::setCurrent(nullptr);
    state.counters[kStallCounter] = longest;
}
BENCHMARK(BM_ContactsMainThreadStallWhileRebuilding)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- the main thread while a sync rewrites large files -------------------------------------

constexpr int kExportCards = 10000;

// A desktop address book's export of every person, without UIDs, and a card
// with a camera's 5 MiB photo: the names as a sync round gives them.
std::string exportText(int round) {
    std::string text;
    text.reserve(static_cast<std::size_t>(kExportCards) * 300);
    for (int i = 0; i < kExportCards; ++i) {
        const std::string name =
            i % 1000 == 0 ? "Exported " + std::to_string(i) + " R" + std::to_string(round) : nameOf(i);
        const std::string card = cardText(i, name);
        // Without its UID line, as an export writes it.
        const auto uid = card.find("UID:");
        text += card.substr(0, uid) + card.substr(card.find("\r\n", uid) + 2);
    }
    return text;
}

std::string photoCardText(int round) {
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:photo-1\r\nN:Lens;Petra;;;\r\nFN:Petra Lens R" +
                       std::to_string(round) +
                       "\r\nEMAIL;TYPE=INTERNET:petra@photo.example\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string chunk(72, 'Q');
    for (std::size_t written = 0; written < 5u * 1024 * 1024; written += chunk.size())
        card += "\r\n " + chunk;
    return card + "\r\nEND:VCARD\r\n";
}

void BM_ContactsMainThreadStallOnAnOutsideChange(benchmark::State& state) {
    ui::TextMeasurer::setCurrent(std::make_shared<ui::QtTextMeasurer>());
    const auto root = fs::temp_directory_path() / ("pellam-bench-outside-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "contacts" / "export");
    const auto exportPath = root / "contacts" / "export" / "everyone.vcf";
    const auto photoPath = root / "contacts" / "export" / "petra.vcf";
    std::ofstream(exportPath, std::ios::binary) << exportText(0);
    std::ofstream(photoPath, std::ios::binary) << photoCardText(0);
    auto book = std::make_shared<device::VCardFolderAddressBook>(optionsFor(root));
    ZPContactRepository repository;
    repository.setAddressBook(book);
    std::vector<std::string> recipients{"petra@photo.example"};
    for (int i = 1000; i < kExportCards; i += 1000)
        recipients.push_back("person" + std::to_string(i) + "@example.test");
    const auto namedIn = [&](const LozengeScreen& screen, int round) {
        const auto& names = screen.names();
        if (names.empty() || names.front() != "Petra Lens R" + std::to_string(round)) return false;
        for (std::size_t k = 1; k < names.size(); ++k)
            if (names[k] != "Exported " + std::to_string(k * 1000) + " R" + std::to_string(round))
                return false;
        return true;
    };
    double longest = 0;
    {
        LozengeScreen screen(book, repository, recipients);
        bench::check(namedIn(screen, 0), "the lozenges are named");
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            ++round;
            const std::string everyone = exportText(round);
            const std::string petra = photoCardText(round);
            state.ResumeTiming();
            // The sync tool rewrites both files.
            std::ofstream(exportPath, std::ios::binary) << everyone;
            std::ofstream(photoPath, std::ios::binary) << petra;
            longest = std::max(
                longest, longestTurnUntil([&] { return namedIn(screen, round) && !repository.isStale(); }));
        }
    }
    ui::TextMeasurer::setCurrent(nullptr);
    fs::remove_all(root);
    state.counters[kStallCounter] = longest;
}
BENCHMARK(BM_ContactsMainThreadStallOnAnOutsideChange)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One display frame at 60 Hz as the same loop keeps it.
void BM_OneDisplayFrame(benchmark::State& state) {
    double frame = 0;
    for (auto _ : state) {
        bool fired = false;
        const auto start = Clock::now();
        dispatch::Queue::main()->after(std::chrono::microseconds(16667), [&] { fired = true; });
        dispatch::PlainLoop::runUntil([&] { return fired; }, std::chrono::seconds(5));
        frame = std::max(frame, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters[kStallCounter] = frame;
}
BENCHMARK(BM_OneDisplayFrame)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

PELLAM_RATIO_OF("contacts_main_thread_stall_vs_frame",
                "BM_ContactsMainThreadStallWhileRebuilding/iterations:3/real_time",
                "BM_OneDisplayFrame/iterations:3/real_time", kStallCounter);

PELLAM_RATIO_OF("contacts_outside_change_stall_vs_frame",
                "BM_ContactsMainThreadStallOnAnOutsideChange/iterations:3/real_time",
                "BM_OneDisplayFrame/iterations:3/real_time", kStallCounter);

}  // namespace
