// The contacts search as the recipient type-ahead runs it.
//
// - contacts_search_keystroke_10k_vs_linear: per keystroke, the contacts
//   table's search over 10,000 merged contacts (the device's cards merged
//   with the service's contacts) while the user types five letters, deletes
//   two one at a time and types two more, against a plain loop that filters
//   the same contacts from scratch at each keystroke with the same prefix
//   tests (the type-ahead match: names, then addresses). Both keep the
//   hits; the table also keeps its sections and the searches it narrows.
//   Each round starts from an empty field.
//
// The search's row carries slowest_keystroke_ms, the longest single
// keystroke seen over every round, and round_slowest_median_ms, the median
// over the rounds of each round's longest keystroke (the first letter, which
// searches the whole list).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsTableViewDataSource.h"
#include "platform/dispatch/Dispatch.h"

namespace {

using namespace pellam;

constexpr int kContacts = 10000;

// Five letters, two deleted one by one, two more.
const std::vector<std::string> kKeystrokes = {"m",    "ma",  "mar",  "mart", "marti",
                                              "mart", "mar", "marg", "marga"};

std::vector<ZPContactEmailAddress> addressesOf(const std::string& given, const std::string& family, int i) {
    std::vector<ZPContactEmailAddress> addresses;
    addresses.emplace_back(given + "." + family + "@example.test", std::string("home"));
    if (i % 3 == 0) addresses.emplace_back(family + std::to_string(i) + "@work.example", std::string("work"));
    return addresses;
}

// Names spread over the alphabet, a good share of them starting with "ma".
ZPContactSnapshotPtr mergedContacts() {
    static const std::vector<std::string> given = {"Mara",  "Martin", "Margaret", "Mark",  "Anna",  "Ben",
                                                   "Clara", "David",  "Eva",      "Frank", "Grace", "Henry",
                                                   "Ines",  "Jonas",  "Karl",     "Lena",  "Nora",  "Oskar",
                                                   "Paula", "Rafael", "Sara",     "Tomas", "Ulla",  "Vera"};
    static const std::vector<std::string> family = {
        "Martens", "Marx", "Berg",  "Cole",  "Dunn",  "Evans", "Fischer", "Gruber", "Hall",  "Iver", "Jung",
        "Klein",   "Lang", "Moser", "Novak", "Olsen", "Petit", "Quinn",   "Roth",   "Stone", "Weber"};
    std::vector<ZPContactPtr> cards;
    std::vector<ZPContactPtr> service;
    for (int i = 0; i < kContacts; ++i) {
        const auto& g = given[static_cast<std::size_t>(i) % given.size()];
        const auto& f = family[static_cast<std::size_t>(i / 7) % family.size()] + std::to_string(i);
        if (i % 4 == 0) {
            auto contact = ZPContact::zorvelContactWithGivenName(g, f, g + " " + f);
            contact.setEmailAddresses({ZPContactEmailAddress(g + "." + f + "@service.example")});
            service.push_back(std::make_shared<const ZPContact>(std::move(contact)));
        } else {
            cards.push_back(std::make_shared<const ZPContact>(ZPContact::nabContactWithRecordID(
                ZPContactRecordID(i), g, f, g + " " + f, {}, addressesOf(g, f, i))));
        }
    }
    const auto byName = [](const ZPContactPtr& a, const ZPContactPtr& b) {
        return a->compositeName() < b->compositeName();
    };
    std::sort(cards.begin(), cards.end(), byName);
    std::sort(service.begin(), service.end(), byName);
    ZPZorvelContacts zorvel;
    for (const auto& contact : service)
        for (const auto& address : contact->emailAddresses())
            zorvel.byEmailAddress[address.displayEmailAddress()] = contact;
    zorvel.contacts = std::move(service);
    auto merged = std::make_shared<const ZPContactSnapshot>(ZPContactRepository::merge(cards, zorvel));
    bench::check(merged->contactsWithEmailAddresses.size() == kContacts,
                 "10,000 merged contacts with addresses");
    return merged;
}

// The table over a repository that holds the merged contacts, loaded.
struct LoadedTable {
    LoadedTable() {
        const auto merged = mergedContacts();
        // Handed over as one list, kept in merged order.
        std::unordered_map<std::string, ZPContactPtr> none;
        repository.setZorvelContacts(merged->contactsWithEmailAddresses, std::move(none));
        source = ZPContactsTableViewDataSource::create(repository);
        source->setFilterContactsWithoutEmailAddresses(true);
        source->setSearching(true);
        source->load();
        bench::check(dispatch::PlainLoop::runUntil(
                         [&] { return source->contacts().size() == static_cast<std::size_t>(kContacts); },
                         std::chrono::seconds(30)),
                     "the table loads");
    }
    ~LoadedTable() {
        source.reset();
        dispatch::PlainLoop::drain();
    }
    ZPContactRepository repository;
    std::shared_ptr<ZPContactsTableViewDataSource> source;
};

void BM_ContactsSearchKeystrokes(benchmark::State& state) {
    LoadedTable table;
    double slowest = 0;
    std::vector<double> roundSlowest;
    std::size_t found = 0;
    for (auto _ : state) {
        double round = 0;
        table.source->filterContactsBySearchText("");
        for (const auto& text : kKeystrokes) {
            const auto start = std::chrono::steady_clock::now();
            table.source->filterContactsBySearchText(text);
            found += table.source->contactsMatchingSearchText().size();
            round = std::max(
                round,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        slowest = std::max(slowest, round);
        roundSlowest.push_back(round);
    }
    std::nth_element(roundSlowest.begin(),
                     roundSlowest.begin() + static_cast<std::ptrdiff_t>(roundSlowest.size() / 2),
                     roundSlowest.end());
    benchmark::DoNotOptimize(found);
    state.counters["slowest_keystroke_ms"] = slowest;
    state.counters["round_slowest_median_ms"] =
        roundSlowest.empty() ? 0 : roundSlowest[roundSlowest.size() / 2];
}
BENCHMARK(BM_ContactsSearchKeystrokes)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ContactsLinearFilterKeystrokes(benchmark::State& state) {
    const auto merged = mergedContacts();
    const auto& contacts = merged->contactsWithEmailAddresses;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& text : kKeystrokes) {
            std::vector<ZPContactSearchHit> hits;
            for (const auto& contact : contacts)
                if (auto hit = typeAheadMatch(contact, text)) hits.push_back(std::move(*hit));
            found += hits.size();
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_ContactsLinearFilterKeystrokes)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMillisecond);

PELLAM_RATIO("contacts_search_keystroke_10k_vs_linear",
             "BM_ContactsSearchKeystrokes/min_time:1.000/real_time",
             "BM_ContactsLinearFilterKeystrokes/min_time:1.000/real_time");

}  // namespace
