// A live list: a fetched-results controller over a store of a few hundred
// messages feeds a table through its delegate, one update batch per change
// of the store, as the message list does. After every generated change the
// table must take the batch without a consistency error and show what a
// fresh fetch gives, row for row. (Here because this layer builds on both
// the ui model and the store.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/store/FetchedResultsController.h"
#include "platform/store/StoreTestSupport.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"

namespace pellam {
namespace {

using store::ChangeType;
using store::FetchedResultsController;
using store::ObjectPtr;
using ui::IndexPath;
using ui::TableView;
using ui::TableViewRowAnimation;

IndexPath toUi(const store::IndexPath& p) {
    return {static_cast<int>(p.section), static_cast<int>(p.item)};
}

// Both the cells and the fresh fetch get their text here, so the two compare as strings such as
// "m12 unread". Only `mid` and `isRead` show in it; changes of `received`, `size` and `msgType`
// show through a row's place or absence. An unset `isRead` reads as unread.
std::string rowText(const ObjectPtr& m) {
    return m->stringValue("mid").value_or("?") +
           (m->boolValue("isRead").value_or(false) ? " read" : " unread");
}

// The list screen's side: data source over the controller, and the
// controller's reports turned into one table batch per change.
class LiveList : public ui::TableViewDataSource, public store::FetchedResultsControllerDelegate {
  public:
    LiveList(FetchedResultsController& frc, TableView& table) : frc_(frc), table_(table) {}
    std::vector<std::string> errors;

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(frc_.numberOfSections()); }
    int numberOfRowsInSection(TableView&, int section) override {
        return static_cast<int>(frc_.numberOfObjects(static_cast<std::size_t>(section)));
    }
    ui::TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        // A reused cell may still hold another row's text, so the text is set below for both kinds
        // of cell. The identifier here and in the constructor must match, or no cell would be
        // found again.
        auto cell = table.dequeueReusableCellWithIdentifier("message");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "message");
        cell->textLabel().setText(rowText(
            frc_.objectAtIndexPath({static_cast<std::size_t>(p.section), static_cast<std::size_t>(p.row)})));
        return cell;
    }

    void controllerWillChangeContent(FetchedResultsController&) override { table_.beginUpdates(); }
    // Sections come and go as the first or last listed message of a `msgType` does. Other change
    // types leave the table's sections alone.
    void controllerDidChangeSection(FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                                    ChangeType type) override {
        const int section = static_cast<int>(index);
        if (type == ChangeType::Insert) table_.insertSections({section}, TableViewRowAnimation::Fade);
        if (type == ChangeType::Delete) table_.deleteSections({section}, TableViewRowAnimation::Fade);
    }
    void controllerDidChangeObject(FetchedResultsController&, const ObjectPtr&,
                                   std::optional<store::IndexPath> from, ChangeType type,
                                   std::optional<store::IndexPath> to) override {
        // Deletes and reloads use the old path, inserts the new one. The controller must give `to`
        // for Insert and Move, and `from` for Delete, Move and Update, since each is dereferenced
        // without a check.
        switch (type) {
            case ChangeType::Insert:
                table_.insertRowsAtIndexPaths({toUi(*to)}, TableViewRowAnimation::Fade);
                break;
            case ChangeType::Delete:
                table_.deleteRowsAtIndexPaths({toUi(*from)}, TableViewRowAnimation::Fade);
                break;
            case ChangeType::Move:
                // Its values changed as it moved: it comes again, redrawn.
                table_.deleteRowsAtIndexPaths({toUi(*from)}, TableViewRowAnimation::Fade);
                table_.insertRowsAtIndexPaths({toUi(*to)}, TableViewRowAnimation::Fade);
                break;
            case ChangeType::Update:
                table_.reloadRowsAtIndexPaths({toUi(*from)}, TableViewRowAnimation::None);
                break;
        }
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        // A refused batch is kept rather than asserted here, and the test looks at `errors` after
        // each step.
        if (auto error = table_.endUpdates()) errors.push_back(error->description);
    }

  private:
    // Neither is owned: the controller and the table must outlive this object.
    FetchedResultsController& frc_;
    TableView& table_;
};

class LiveTableTest : public store::test::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        main = store::Context::create(store::ConcurrencyType::MainQueue, coordinator, "main");
    }
    store::FetchRequest request() const {
        store::FetchRequest r("Message");
        // A message whose size becomes 3 leaves the list and one whose size stops being 3 enters
        // it, so plain edits cause inserts and deletes as well.
        r.predicate = *store::Predicate::parse("size != 3");
        // The first key must be `msgType`, which the controller also sections by: a section's rows
        // have to lie together. Within a section the greatest `received` comes first.
        r.sortDescriptors = {{"msgType", true}, {"received", false}};
        r.fetchBatchSize = 20;
        return r;
    }
    // The truth: a fetch now, as rows of text per section.
    std::vector<std::vector<std::string>> fresh() {
        auto objects = main->fetch(request());
        EXPECT_TRUE(objects.ok());
        std::vector<std::vector<std::string>> out;
        std::optional<std::uint64_t> type;
        bool first = true;
        for (const auto& o : *objects) {
            // A new section starts where the type changes: types 0, 0, 2 give sections of two and
            // one rows. `first` opens the first section whatever its type compares to.
            if (first || o->uint64Value("msgType") != type) out.emplace_back();
            first = false;
            type = o->uint64Value("msgType");
            out.back().push_back(rowText(o));
        }
        return out;
    }
    // What the table shows where it is, then scrolled through from top to
    // bottom (where every row gets a fresh cell).
    static std::vector<std::vector<std::string>> shown(TableView& table) {
        // The shape comes from the table's own counts, and a row that never comes into view keeps
        // its marker text, which no fetched row equals.
        std::vector<std::vector<std::string>> out(static_cast<std::size_t>(table.numberOfSections()));
        for (int s = 0; s < table.numberOfSections(); ++s) {
            out[static_cast<std::size_t>(s)].resize(static_cast<std::size_t>(table.numberOfRowsInSection(s)),
                                                    "<unseen>");
        }
        table.layoutIfNeeded();
        // Read before scrolling: a stale cell in sight might be replaced once its row has left the
        // view and returned.
        for (IndexPath p : table.indexPathsForVisibleRows()) {
            out[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)] =
                table.cellForRowAtIndexPath(p)->textLabel().text();
        }
        // Pages of one table height: with a height of 480 and content of 1000 the offsets are 0,
        // 480 and 960. An empty table takes one turn and stops. The table is left scrolled to the
        // last page.
        for (double y = 0;; y += table.bounds().size.height) {
            table.setContentOffset({0, y});
            table.layoutIfNeeded();
            for (IndexPath p : table.indexPathsForVisibleRows()) {
                auto& text = out[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
                const std::string now = table.cellForRowAtIndexPath(p)->textLabel().text();
                // A row seen twice must read the same both times.
                text = text == "<unseen>" || text == now ? now : text + " / " + now;
            }
            if (y + table.bounds().size.height >= table.contentSize().height) break;
        }
        return out;
    }
    void randomize(store::ManagedObject& m, std::mt19937_64& rng, int what) {
        // Each call draws one number, and the new value may equal the old. Case 0 may move the row
        // within its section, case 1 changes only its text, and the default may send it to another
        // section, making or emptying one.
        switch (what) {
            case 0:
                must(m.setDouble("received", static_cast<double>(rng() % 1000)));
                break;
            case 1:
                must(m.setBool("isRead", rng() % 2 == 0));
                break;
            case 2:
                must(m.setInteger("size", static_cast<std::int64_t>(rng() % 8)));
                break;
            default:
                must(m.setUInt64("msgType", rng() % 4));
        }
    }

    std::shared_ptr<store::Context> main;
};

TEST_F(LiveTableTest, TheTableFollowsTheStoreChangeForChange) {
    const auto seed = store::test::testSeed();
    SCOPED_TRACE(store::test::seedTrace(seed));
    std::mt19937_64 rng(seed);
    ui::TestDriver driver;
    driver.setFinishesAnimationsAtOnce(true);

    // Objects rather than identifiers: a save makes new objects' identifiers
    // permanent.
    std::vector<ObjectPtr> live;
    int nextMid = 0;
    auto newMessage = [&](store::Context& c) {
        auto m = insert(c, "Message");
        // Numbers are never reused, so a row's text names one message for the whole run.
        must(m->setString("mid", "m" + std::to_string(nextMid++)));
        for (int w = 0; w < 4; ++w) randomize(*m, rng, w);
        return m;
    };
    for (int i = 0; i < 300; ++i) live.push_back(newMessage(*main));
    saveOK(*main);

    FetchedResultsController frc(main, request(), "msgType");
    ASSERT_TRUE(frc.performFetch().ok());
    auto table = std::make_shared<TableView>(ui::Rect{0, 0, 320, 480});
    LiveList list(frc, *table);
    frc.setDelegate(&list);
    table->setDataSource(&list);
    table->layoutIfNeeded();
    ASSERT_EQ(shown(*table), fresh());

    for (int step = 0; step < 60; ++step) {
        // At least 1, so the remainder below is defined when the content is no taller than the
        // table; content of 1000 gives offsets 0 to 519.
        const auto range = static_cast<std::uint64_t>(std::max(1.0, table->contentSize().height - 480));
        table->setContentOffset({0, static_cast<double>(rng() % range)});
        table->layoutIfNeeded();
        // Half the changes fall on rows in sight, where a stale cell shows.
        auto pick = [&]() -> std::size_t {
            const auto visible = table->indexPathsForVisibleRows();
            if (rng() % 2 == 0 || visible.empty()) return rng() % live.size();
            const IndexPath p = visible[rng() % visible.size()];
            const auto m =
                frc.objectAtIndexPath({static_cast<std::size_t>(p.section), static_cast<std::size_t>(p.row)});
            // Found by identity. A message already deleted in this step is missing from `live`;
            // `at` is then live.size() and a random one is taken.
            const auto at = static_cast<std::size_t>(std::find(live.begin(), live.end(), m) - live.begin());
            return at < live.size() ? at : rng() % live.size();
        };
        const int count = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < count; ++k) {
            // Of ten values, two insert, two delete and six edit. With nothing live an insert is
            // forced, as pick() takes a remainder by live.size().
            const auto kind = rng() % 10;
            if (kind < 2 || live.empty()) {
                live.push_back(newMessage(*main));
                continue;
            }
            const std::size_t at = pick();
            auto m = live[at];
            if (kind < 4) {
                main->deleteObject(m);
                live.erase(live.begin() + static_cast<long>(at));
            } else {
                randomize(*m, rng, static_cast<int>(rng() % 4));
            }
        }
        // About one step in three saves; the others leave their changes unsaved, and both the
        // controller and the fresh fetch must still show them.
        if (rng() % 3 == 0) {
            saveOK(*main);
        } else {
            main->processPendingChanges();
        }
        driver.drain();
        ASSERT_EQ(list.errors, std::vector<std::string>{}) << "step " << step;
        ASSERT_EQ(shown(*table), fresh()) << "step " << step;
    }
    // `frc` was declared before `list` and outlives it, so its pointer to the delegate is cleared
    // first.
    frc.setDelegate(nullptr);
}

}  // namespace
}  // namespace pellam
