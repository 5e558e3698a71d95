// Live lists at two sizes of folder in the same run: one new message
// arriving (saved by another context and merged) and the first screen of
// rows of a list that fetches in batches. A live list should cost about the
// same over 30,000 messages as over 300.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DataModel/PellamModel.h"
#include "platform/store/Context.h"
#include "platform/store/FetchedResultsController.h"

using namespace pellam;
using namespace pellam::bench;
using namespace pellam::store;

namespace {

// Measures a fetched results controller and the saves around it over stores of 300 and 30,000
// messages. Each store is built once per size and shared by the benchmarks, so those that add
// messages delete them again within the same iteration, with the timer paused. A change travels
// from the writer context's save, through the notification it posts, into a merge on the list
// context, which the controller reports to its delegate. Work on a context goes through its
// performAndWait.
constexpr std::size_t kBatch = 40;
// Fewer rows than kBatch, so rows 0 to 14 all lie within the first batch of 40.
constexpr std::size_t kScreen = 15;

// A folder of `count` retrieved messages, made once per size.
struct Folder {
    // Declared before the coordinator, so it is destroyed after this folder's reference to the
    // store is dropped.
    std::unique_ptr<BenchDir> dir = std::make_unique<BenchDir>();
    std::shared_ptr<Coordinator> coordinator;
    // A plain key rather than an object: each context rebuilds its own Folder object from it.
    std::int64_t folderKey = 0;
    double newest = 0;

    explicit Folder(int count) {
        auto c = Coordinator::open(dir->file("Live.sqlite"), datamodel::pellamModel());
        check(c.ok(), "open");
        coordinator = *c;
        auto ctx = Context::create(ConcurrencyType::PrivateQueue, coordinator);
        ctx->performAndWait([&] {
            auto folder = *ctx->insert("Folder");
            (void)folder->setString("fid", "Inbox");
            folderKey = folder->objectID().primaryKey();
            for (int i = 0; i < count; ++i) {
                auto m = *ctx->insert("Message");
                (void)m->setString("mid", "mid-" + std::to_string(i));
                (void)m->setString("subject", "Subject of message " + std::to_string(i));
                (void)m->setDouble("received", 1.7e9 + i);
                (void)m->setBool("retrieved", true);
                (void)m->setToOne("folder", folder);
            }
            check(ctx->save().ok(), "save");
        });
        // One above the highest date stored: with 300 messages those run from 1700000000 to
        // 1700000299 and this starts at 1700000300.
        newest = 1.7e9 + count;
    }
    // Builds the store on the first request for a size and returns the same one afterwards. The
    // folders live until the process ends, and the reference stays good as the map grows, since
    // the map holds pointers.
    static Folder& of(int count) {
        static std::map<int, std::unique_ptr<Folder>> folders;
        auto& f = folders[count];
        if (!f) f = std::make_unique<Folder>(count);
        return *f;
    }
    FetchRequest listRequest() const {
        FetchRequest r("Message");
        // The messages made here never set locallyDeleted, so all of them match.
        r.predicate =
            *Predicate::parse("folder = %@ AND retrieved = YES AND locallyDeleted = nil", {Value{folderKey}});
        // Descending by date, which puts a message dated after all the others at row 0.
        r.sortDescriptors = {{"received", false}};
        r.fetchBatchSize = kBatch;
        return r;
    }
};

// Counts inserts only; the deletes that restore the folder's size also reach the delegate and are
// passed over.
class Counter : public FetchedResultsControllerDelegate {
  public:
    std::size_t inserts = 0;
    void controllerDidChangeObject(FetchedResultsController&, const ObjectPtr&, std::optional<IndexPath>,
                                   ChangeType t, std::optional<IndexPath>) override {
        if (t == ChangeType::Insert) ++inserts;
    }
};

// A message saved by the fetching context and merged into the list's.
void BM_FrcChange(benchmark::State& state) {
    auto& folder = Folder::of(static_cast<int>(state.range(0)));
    auto list = Context::create(ConcurrencyType::PrivateQueue, folder.coordinator, "list");
    auto writer = Context::create(ConcurrencyType::PrivateQueue, folder.coordinator, "writer");
    std::unique_ptr<FetchedResultsController> frc;
    Counter counter;
    list->performAndWait([&] {
        frc = std::make_unique<FetchedResultsController>(list, folder.listRequest());
        frc->setDelegate(&counter);
        check(frc->performFetch().ok(), "fetch");
    });
    // Filled by the observer during the writer's save, so back() is the latest save once
    // performAndWait has returned.
    std::vector<Notification> saves;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContextDidSaveNotification, writer.get(), [&](const Notification& n) { saves.push_back(n); });
    ObjectPtr inbox;
    writer->performAndWait([&] {
        inbox = writer->objectWithID(ObjectID(datamodel::pellamModel().find("Folder"), folder.folderKey));
    });
    ObjectPtr arrived;
    for (auto _ : state) {
        writer->performAndWait([&] {
            // Raising newest before use gives each arrival a later date than any before it, so it
            // lands at row 0. The value is kept in the shared folder and carries over into later
            // runs.
            auto m = *writer->insert("Message");
            arrived = m;
            (void)m->setString("mid", "new");
            (void)m->setString("subject", "A new message");
            (void)m->setDouble("received", folder.newest += 1);
            (void)m->setBool("retrieved", true);
            (void)m->setToOne("folder", inbox);
            check(writer->save().ok(), "save new");
        });
        list->performAndWait([&] {
            list->mergeChangesFromContextDidSave(saves.back());
            // The row the table shows for it.
            benchmark::DoNotOptimize(frc->objectAtIndexPath({0, 0})->stringValue("subject"));
        });
        // Leaves the list empty, so the next back() can only be the delete's save.
        saves.clear();
        // The folder keeps its size: the message goes again, unmeasured.
        state.PauseTiming();
        writer->performAndWait([&] {
            writer->deleteObject(arrived);
            check(writer->save().ok(), "save delete");
        });
        // The list must see the delete too; otherwise its rows would grow by one with each
        // iteration and keep a message the store no longer has.
        list->performAndWait([&] { list->mergeChangesFromContextDidSave(saves.back()); });
        saves.clear();
        state.ResumeTiming();
    }
    // One insert per iteration: a missed or doubled report would make the timing meaningless.
    check(counter.inserts == static_cast<std::size_t>(state.iterations()), "every arrival reported");
    // The observer writes to the local saves vector, so it has to go before that vector does.
    NotificationCenter::defaultCenter().removeObserver(token);
    // Released on the list's own queue, and explicitly: counter is declared after frc and would
    // otherwise be destroyed while the controller still pointed to it.
    list->performAndWait([&] { frc.reset(); });
}
BENCHMARK(BM_FrcChange)->Arg(300)->Arg(30000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A fresh list and the subjects of its first screen of rows.
void BM_FrcFirstPage(benchmark::State& state) {
    // Fetched before the loop, so building the store is not timed.
    auto& folder = Folder::of(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new context each time, so no rows fetched by an earlier iteration are at hand.
        // Creating and destroying it is part of the measured time.
        auto list = Context::create(ConcurrencyType::PrivateQueue, folder.coordinator, "list");
        list->performAndWait([&] {
            FetchedResultsController frc(list, folder.listRequest());
            check(frc.performFetch().ok(), "fetch");
            for (std::size_t i = 0; i < kScreen; ++i)
                bytes += frc.objectAtIndexPath({0, i})->stringValue("subject")->size();
        });
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FrcFirstPage)->Arg(300)->Arg(30000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A batch of new messages saved into the big folder, as the engine saves a
// page of arrivals: what every list's upkeep adds to a save shows here.
void BM_FrcSaveArrivals(benchmark::State& state) {
    // The folder's size is fixed here; the benchmark's argument is the number of arrivals in one
    // save.
    auto& folder = Folder::of(30000);
    auto writer = Context::create(ConcurrencyType::PrivateQueue, folder.coordinator, "writer");
    ObjectPtr inbox;
    writer->performAndWait([&] {
        inbox = writer->objectWithID(ObjectID(datamodel::pellamModel().find("Folder"), folder.folderKey));
    });
    const auto count = static_cast<int>(state.range(0));
    std::vector<ObjectPtr> arrived;
    for (auto _ : state) {
        // The inserts are left out of the timing, so only the save of the finished batch is
        // measured.
        state.PauseTiming();
        writer->performAndWait([&] {
            arrived.clear();
            for (int i = 0; i < count; ++i) {
                auto m = *writer->insert("Message");
                (void)m->setString("mid", "arrival-" + std::to_string(i));
                (void)m->setString("subject", "An arriving message");
                (void)m->setDouble("received", folder.newest + 1 + i);
                (void)m->setBool("retrieved", true);
                (void)m->setToOne("folder", inbox);
                // Kept so that exactly this batch can be deleted after the timed save.
                arrived.push_back(m);
            }
        });
        state.ResumeTiming();
        writer->performAndWait([&] { check(writer->save().ok(), "save arrivals"); });
        // The folder keeps its size: the batch goes again, unmeasured.
        state.PauseTiming();
        writer->performAndWait([&] {
            // newest was not advanced for the batch, so the next iteration uses the same dates and
            // mids again once these are gone.
            for (auto& m : arrived) writer->deleteObject(m);
            check(writer->save().ok(), "save delete");
            arrived.clear();
        });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrcSaveArrivals)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The names must match the registered ones, including the argument and the suffix that UseRealTime
// adds. A ratio near 1 means the cost does not depend on the folder's size.
PELLAM_RATIO("frc_change_30k_vs_300", "BM_FrcChange/30000/real_time", "BM_FrcChange/300/real_time");
PELLAM_RATIO("frc_first_page_30k_vs_300", "BM_FrcFirstPage/30000/real_time", "BM_FrcFirstPage/300/real_time");

}  // namespace
