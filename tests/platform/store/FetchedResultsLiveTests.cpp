// Live lists against the truth: random batches of inserts, updates that move
// rows, cross the predicate or change section, and deletes, made here or
// merged from another context; after every batch the reports the delegate
// heard, applied to a mirror the way a table applies them, must give what a
// fresh fetch gives. A list that reads its first batch only is looked at
// through its first screen between batches, so that its unread rows stay
// unread while changes arrive, and whole at the end of each round.
#include <random>

#include "StoreTestSupport.h"
#include "platform/store/FetchedResultsController.h"

namespace pellam::store::test {
namespace {

using Layout = std::vector<std::pair<std::string, std::vector<ObjectID>>>;

std::string sectionText(const Value& v) {
    if (auto* u = std::get_if<std::uint64_t>(&v)) return std::to_string(*u);
    return {};
}

// Applies reports as a table view does: removals at old paths (the object
// there must be the one named), then insertions at new paths.
class Mirror : public FetchedResultsControllerDelegate {
  public:
    Layout layout;
    std::vector<std::string> faults;

    void controllerWillChangeContent(FetchedResultsController&) override {
        removals_.clear();
        insertions_.clear();
        sectionDeletes_.clear();
        sectionInserts_.clear();
    }
    void controllerDidChangeSection(FetchedResultsController&, const SectionInfo& s, std::size_t i,
                                    ChangeType t) override {
        if (t == ChangeType::Delete) {
            if (i >= layout.size() || layout[i].first != s.name) faults.push_back("section delete " + s.name);
            sectionDeletes_.push_back(i);
        } else {
            sectionInserts_.emplace_back(i, s.name);
        }
    }
    void controllerDidChangeObject(FetchedResultsController&, const ObjectPtr& o,
                                   std::optional<IndexPath> from, ChangeType t,
                                   std::optional<IndexPath> to) override {
        const ObjectID id = o->objectID();
        if (t != ChangeType::Insert) {
            if (!from || from->section >= layout.size() ||
                from->item >= layout[from->section].second.size() ||
                layout[from->section].second[from->item] != id)
                faults.push_back("old path of " + id.description());
        }
        if (t == ChangeType::Delete || t == ChangeType::Move) removals_.push_back(*from);
        if (t == ChangeType::Insert || t == ChangeType::Move) insertions_.emplace_back(*to, id);
        if (t == ChangeType::Update) updates_.emplace_back(*to, id);
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        std::sort(removals_.begin(), removals_.end(), [](const IndexPath& a, const IndexPath& b) {
            return std::tie(a.section, a.item) > std::tie(b.section, b.item);
        });
        for (const auto& p : removals_)
            layout[p.section].second.erase(layout[p.section].second.begin() + static_cast<long>(p.item));
        std::sort(sectionDeletes_.rbegin(), sectionDeletes_.rend());
        for (auto i : sectionDeletes_) {
            if (!layout[i].second.empty()) faults.push_back("deleted section not empty");
            layout.erase(layout.begin() + static_cast<long>(i));
        }
        std::sort(sectionInserts_.begin(), sectionInserts_.end());
        for (const auto& [i, name] : sectionInserts_) {
            if (i > layout.size()) {
                faults.push_back("section insert past the end");
                return;
            }
            layout.insert(layout.begin() + static_cast<long>(i), {name, {}});
        }
        std::sort(insertions_.begin(), insertions_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first.section, a.first.item) < std::tie(b.first.section, b.first.item);
        });
        for (const auto& [p, id] : insertions_) {
            if (p.section >= layout.size() || p.item > layout[p.section].second.size()) {
                faults.push_back("insert past the end " + id.description());
                return;
            }
            layout[p.section].second.insert(layout[p.section].second.begin() + static_cast<long>(p.item), id);
        }
        for (const auto& [p, id] : std::exchange(updates_, {}))
            if (p.section >= layout.size() || p.item >= layout[p.section].second.size() ||
                layout[p.section].second[p.item] != id)
                faults.push_back("new path of updated " + id.description());
    }

  private:
    std::vector<IndexPath> removals_;
    std::vector<std::pair<IndexPath, ObjectID>> insertions_, updates_;
    std::vector<std::size_t> sectionDeletes_;
    std::vector<std::pair<std::size_t, std::string>> sectionInserts_;
};

std::string describeDifference(const Layout& a, const Layout& b) {
    for (std::size_t s = 0; s < std::min(a.size(), b.size()); ++s)
        for (std::size_t i = 0; i < std::min(a[s].second.size(), b[s].second.size()); ++i)
            if (a[s].second[i] != b[s].second[i])
                return ", first difference at " + std::to_string(s) + "." + std::to_string(i) + ": " +
                       a[s].second[i].description() + " against " + b[s].second[i].description();
    return ", sizes differ";
}

struct Setup {
    const char* name;
    const char* predicate;
    std::vector<SortDescriptor> sorts;
    const char* sectionKey;
    std::size_t batchSize;
    std::size_t screen = 0;  // rows looked at between batches; 0: all of them
    // Messages move between folders and change the flags a message list
    // compares; the predicate's %@ is the first folder.
    bool inFolders = false;
};

class FetchedResultsLiveTest : public StoreTest, public ::testing::WithParamInterface<Setup> {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        in(ctx, [&] {
            for (int i = 0; i < 3; ++i) folders.push_back(insert(*ctx, "Folder")->objectID());
            saveOK(*ctx);
        });
    }
    FetchRequest request() const {
        FetchRequest r("Message");
        std::vector<PredicateArgument> args;
        if (GetParam().inFolders) args.push_back(Value{folders.front().primaryKey()});
        if (*GetParam().predicate) r.predicate = *Predicate::parse(GetParam().predicate, args);
        r.sortDescriptors = GetParam().sorts;
        r.fetchBatchSize = GetParam().batchSize;
        return r;
    }
    // The truth: a fetch now, grouped by section in the order sections first appear.
    Layout fresh() {
        auto objects = ctx->fetch(request());
        EXPECT_TRUE(objects.ok());
        Layout out;
        for (const auto& o : *objects) {
            std::string name = *GetParam().sectionKey ? sectionText(o->value(GetParam().sectionKey)) : "";
            auto it = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.first == name; });
            if (it == out.end()) it = out.insert(out.end(), {name, {}});
            it->second.push_back(o->objectID());
        }
        return out;
    }
    // Counts in full, rows only on the first screen.
    static Layout firstScreen(const FetchedResultsController& frc, const Layout& truth, std::size_t screen) {
        Layout out;
        for (std::size_t s = 0; s < frc.numberOfSections(); ++s) {
            out.push_back({s < truth.size() ? truth[s].first : "?", {}});
            for (std::size_t i = 0; i < frc.numberOfObjects(s); ++i)
                out.back().second.push_back(
                    i < screen
                        ? frc.objectAtIndexPath({s, i})->objectID()
                        : (s < truth.size() && i < truth[s].second.size() ? truth[s].second[i] : ObjectID()));
        }
        return out;
    }
    static Layout shown(const FetchedResultsController& frc) {
        Layout out;
        for (std::size_t s = 0; s < frc.numberOfSections(); ++s) {
            out.push_back({frc.sections()[s].name, {}});
            for (std::size_t i = 0; i < frc.numberOfObjects(s); ++i)
                out.back().second.push_back(frc.objectAtIndexPath({s, i})->objectID());
        }
        return out;
    }
    // Most messages fall in the list (first folder, retrieved, not deleted),
    // so that it is longer than its first batch: three in five pick `likely`.
    template <typename T>
    static T likelyOf(std::mt19937_64& rng, T likely, T second, T third) {
        const auto pick = rng() % 5;
        return pick < 3 ? likely : pick == 3 ? second : third;
    }
    int kinds() const { return GetParam().inFolders ? 7 : 4; }
    void randomize(Context& c, ManagedObject& m, std::mt19937_64& rng, int what) const {
        using Flag = std::optional<bool>;
        switch (what) {
            case 4:
                must(m.setToOne("folder", likelyOf<ObjectPtr>(rng, c.objectWithID(folders[0]),
                                                              c.objectWithID(folders[1]), nullptr)));
                break;
            case 5:
                must(m.setBool("retrieved", likelyOf<Flag>(rng, true, false, std::nullopt)));
                break;
            case 6:
                must(m.setBool("locallyDeleted", likelyOf<Flag>(rng, std::nullopt, true, false)));
                break;
            case 0:
                must(m.setInteger("size", static_cast<std::int64_t>(rng() % 10)));
                break;
            case 1:
                must(m.setDouble("received", static_cast<double>(rng() % 300)));
                break;
            case 2:
                must(m.setBool("isRead", rng() % 2 == 0));
                break;
            default:
                if (rng() % 5 == 0)
                    must(m.setUInt64("msgType", std::nullopt));
                else
                    must(m.setUInt64("msgType", rng() % 4));
        }
    }
    ObjectPtr newMessage(Context& c, std::mt19937_64& rng) const {
        auto m = insert(c, "Message");
        for (int w = 0; w < kinds(); ++w) randomize(c, *m, rng, w);
        return m;
    }

    std::vector<ObjectID> folders;
};

TEST_P(FetchedResultsLiveTest, ReportsAppliedToAMirrorMatchAFreshFetchAfterEveryBatch) {
    const auto seed = testSeed();
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 rng(seed);
    std::vector<ObjectID> live;
    in(ctx, [&] {
        for (int i = 0; i < 300; ++i) live.push_back(newMessage(*ctx, rng)->objectID());
        saveOK(*ctx);
    });
    std::vector<Notification> saves;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContextDidSaveNotification, other.get(), [&](const Notification& n) { saves.push_back(n); });
    const std::size_t screen = GetParam().screen;
    // Rounds of a fresh list each; a list read whole at once has one.
    const int rounds = screen ? 8 : 1;
    for (int round = 0; round < rounds && !HasFatalFailure(); ++round)
        in(ctx, [&] {
            SCOPED_TRACE("round " + std::to_string(round));
            saveOK(*ctx);
            FetchedResultsController frc(ctx, request(), GetParam().sectionKey);
            Mirror mirror;
            frc.setDelegate(&mirror);
            ASSERT_TRUE(frc.performFetch().ok());
            mirror.layout = screen ? fresh() : shown(frc);
            if (screen) {
                ASSERT_EQ(firstScreen(frc, mirror.layout, screen), mirror.layout);
            }
            ASSERT_EQ(mirror.layout, fresh());
            for (int step = 0; step < 80 / rounds; ++step) {
                // A quarter of the batches come from another context, by merge.
                const bool merged = rng() % 4 == 0;
                auto& c = merged ? other : ctx;
                // Half the batches of a list read in part touch only its head:
                // the newest and the rows its first screen shows.
                const bool atHead = screen && rng() % 2 == 0;
                std::vector<ObjectID> head;
                for (const auto& section : mirror.layout)
                    head.insert(head.end(), section.second.begin(),
                                section.second.begin() + static_cast<long>(std::min<std::size_t>(
                                                             section.second.size(), GetParam().batchSize)));
                auto change = [&] {
                    const int count = 1 + static_cast<int>(rng() % 12);
                    for (int k = 0; k < count; ++k) {
                        const auto kind = rng() % 10;
                        if (kind < 2 || live.empty() || (atHead && head.empty())) {
                            auto m = newMessage(*c, rng);
                            if (atHead)
                                must(m->setDouble("received", 300.0 + static_cast<double>(rng() % 30)));
                            live.push_back(m->objectID());
                            continue;
                        }
                        std::size_t at = rng() % live.size();
                        if (atHead) {
                            const ObjectID pick = head[rng() % head.size()];
                            at = static_cast<std::size_t>(std::find(live.begin(), live.end(), pick) -
                                                          live.begin());
                            if (at == live.size()) continue;  // deleted earlier in the batch
                        }
                        auto m = c->objectWithID(live[at]);
                        if (kind < 3) {
                            c->deleteObject(m);
                            live.erase(live.begin() + static_cast<long>(at));
                        } else {
                            randomize(*c, *m, rng, static_cast<int>(rng() % static_cast<unsigned>(kinds())));
                        }
                    }
                    if (merged || rng() % 3 == 0) saveOK(*c);
                };
                if (merged) {
                    // The other context sees only what is saved.
                    saveOK(*ctx);
                    ctx->processPendingChanges();
                    saves.clear();
                    other->performAndWait(change);
                    // A batch that undid itself saves nothing.
                    ASSERT_LE(saves.size(), 1u);
                    if (!saves.empty()) ctx->mergeChangesFromContextDidSave(saves[0]);
                } else {
                    change();
                    ctx->processPendingChanges();
                }
                ASSERT_EQ(mirror.faults, std::vector<std::string>{}) << "step " << step;
                const Layout truth = fresh();
                ASSERT_EQ(mirror.layout, truth) << "step " << step << (merged ? " merged" : "")
                                                << describeDifference(mirror.layout, truth);
                if (screen) {
                    ASSERT_EQ(firstScreen(frc, truth, screen), truth) << "step " << step;
                } else {
                    ASSERT_EQ(shown(frc), truth) << "step " << step;
                }
            }
            // Across the end of the first batch, whatever is still unread.
            ASSERT_EQ(shown(frc), fresh());
            frc.setDelegate(nullptr);
        });
    NotificationCenter::defaultCenter().removeObserver(token);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FetchedResultsLiveTest,
    ::testing::Values(
        Setup{"PredicateOnSizeTiesBrokenByDate", "size >= 5", {{"size", true}, {"received", false}}, "", 0},
        Setup{"UnreadNewestFirstInBatches", "isRead = NO", {{"received", false}}, "", 7},
        Setup{"SectionsByTypeInBatches", "size != 3", {{"msgType", true}, {"received", false}}, "msgType", 5},
        Setup{"SectionsByTypeLoaded", "", {{"msgType", false}, {"size", true}}, "msgType", 0},
        // Read a first batch at a time: a small one, many ties in the sort
        // key (broken by the record), and a predicate and sort no index serves.
        Setup{"UnreadNewestFirstFirstScreen", "isRead = NO", {{"received", false}}, "", 7, 3},
        Setup{"TiesOnSizeFirstScreen", "", {{"size", true}}, "", 12, 12},
        Setup{"NoIndexPredicateFirstScreen",
              "size >= 3 AND isRead = YES",
              {{"size", false}, {"received", true}},
              "",
              1,
              1},
        // A message list: counted from the store's kept count per folder and
        // flags while messages come, go, move and change flags.
        Setup{"MessageListFirstScreen",
              "folder = %@ AND retrieved = YES AND locallyDeleted = nil",
              {{"received", false}},
              "",
              7,
              3,
              true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellam::store::test
