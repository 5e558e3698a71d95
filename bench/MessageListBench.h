// What the message list's figures share, whether the list stands alone
// (messagelist_bench.cpp) or sits in the whole application (app_bench.cpp):
// the store of the run, with folders of 30,000 and 300 messages and an
// empty one, a screen's display frame, and the three measurements.
//
// - first frame: from the switch to a folder, with another folder on
//   screen, to the first frame of its rows. The rows' live list reads its
//   first batch and its count, not the folder.
// - scroll frame: a frame of scrolling (the offset moves a step while the
//   user drags, as in table_bench): in the middle of the big folder, in the
//   small one anywhere; both through a stretch of 200 rows, then back to
//   its start.
// - new message: a message arrives: inserted and saved by the store's
//   background context with its folder's counts, as a check mail saves it,
//   merged into the main context by the store's merge monitor, the table
//   updated and a frame rendered with its row at the top.
//
// The list runs on the real engine with the network away (every service
// call fails at once, nothing is sent), automatic paging behind the scenes
// off; what the engine does after a folder shows settles outside the timed
// part. The dispatch clock is virtual: each frame moves it one display
// frame, so animations (a new row fading in) run at their speed per frame,
// and between timed parts it is moved past every animation. Frames render
// offscreen with the software renderer, through a grab, at scale 2.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QQuickWindow>

#include "BenchSupport.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPEngineSettling.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageList/ZPMessageListViewController.h"
#include "MessageTableBench.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/FramePass.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::bench::messagelist {

// The test service's account: the whole application signs in as it.
inline constexpr const char* kEmail = "alex@pellam.test";
inline constexpr int kBig = 30000, kSmall = 300;
// The folder of each size, and the one on screen before a folder is shown.
inline constexpr const char* kBigFolder = "Inbox";
inline constexpr const char* kSmallFolder = "Receipts";
inline constexpr const char* kAwayFolder = "Trash";
inline constexpr double kNewest = 1.75e9;

inline constexpr int kScrolledRows = 200;

inline const char* folderOfSize(int size) {
    return size == kBig ? kBigFolder : kSmallFolder;
}

// The first row the scroll starts from: the middle of the big folder,
// somewhere in the small one.
inline int scrollStartRow(int size) {
    return size == kBig ? kBig / 2 : 50;
}

// ---- the store's rows ------------------------------------------------------------

// A message as a check mail leaves it: its sender, a subject and snippet,
// read and flag bits; the `age`th of its folder, received at `received`.
inline std::shared_ptr<ZPMessage> insertMessage(const ContextPtr& context,
                                                const std::shared_ptr<ZPFolder>& folder,
                                                const std::string& mid, int age, double received) {
    static const char* const kFirstNames[] = {"Alex", "Sam", "Robin", "Kim", "Jo", "Charlie", "Dana", "Lee"};
    static const char* const kLastNames[] = {"Example", "Sample", "Fowler", "Okafor", "Lindqvist", "Moreau"};
    static const char* const kSubjects[] = {"Re: the figures for week ", "Your order has shipped: parcel ",
                                            "Minutes of the meeting on item ",
                                            "Fwd: photos from the trip, part ", "Invoice due for account "};
    auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    const std::string n = std::to_string(age);
    const std::string first = kFirstNames[age % 8], last = kLastNames[age % 6];
    m->setMid(mid);
    m->setImid("i" + mid);
    m->setFid(*folder->fid());
    m->setSubject(std::string(kSubjects[age % 5]) + std::to_string(age % 97 + 3));
    m->setSnippet("Hello, a short preview of message " + n +
                  " as the list shows it under the subject, cut where the row ends.");
    m->setReceived(received);
    m->setIsRead(age % 3 != 0);
    m->setFlagged(age % 17 == 0);
    m->setAttachment(age % 11 == 0);
    m->setRetrieved(true);
    m->setSender(ZPRecipient::zp_createRecipientWithEmail(first + "." + last + "@example.test",
                                                          first + " " + last, context));
    m->setFolder(folder);
    return m;
}

// Runs the engine's queues and the main queue until what is queued on them
// has run, and what that queued in turn.
inline void settleEngine() {
    check(mailprocessing::settleEngine(), "the engine settles");
}

// The store with its three folders, made once for the run and shared by
// every list benchmark: 30,000 messages in one, 300 in another, none in the
// third. The application home is its folder.
class ListStore {
  public:
    static ListStore& shared() {
        // Kept to the end of the process: the engine's singletons hold its
        // contexts. Its folder goes at exit all the same.
        static auto* store = new ListStore();
        static const bool removedAtExit = [] {
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(store->home_.path(), ignored);
            });
            return true;
        }();
        (void)removedAtExit;
        return *store;
    }

    ZPManagedObjectContextMonitor& monitor() { return monitor_; }
    const std::shared_ptr<ZPStoreStack>& stack() const { return stack_; }

  private:
    ListStore() {
        AppHome::setRoot(home_.path());
        stack_ = std::make_shared<ZPStoreStack>(home_.file(kStoreFileName), monitor_);
        // Written by a context of its own before any other exists, so that
        // nothing merges the generation.
        auto writer = stack_->zorvel_createManagedObjectContextWithConcurrencyType(
            store::ConcurrencyType::PrivateQueue);
        check(writer != nullptr, "open the list's store");
        writer->performAndWait([&] {
            auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(writer);
            account->setEmail(std::string(kEmail));
            for (const auto& [fid, count] :
                 {std::pair{kBigFolder, kBig}, std::pair{kSmallFolder, kSmall}, std::pair{kAwayFolder, 0}}) {
                auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(writer);
                folder->setFid(std::string(fid));
                folder->setName(std::string(fid));
                folder->setIsLocalFolder(false);
                folder->setTotal(count);
                folder->setUnread((count + 2) / 3);
                account->addFoldersObject(folder);
                for (int i = 0; i < count; ++i) {
                    insertMessage(writer, folder, std::string(fid) + "-" + std::to_string(i), i,
                                  kNewest - 60.0 * i);
                    if (i % 5000 == 4999) check(writer->save().ok(), "save a part of the folder");
                }
                check(writer->save().ok(), "save the folder");
            }
        });
        monitor_.startMonitoring();
    }

    BenchDir home_{"pellam-list-bench"};
    ZPManagedObjectContextMonitor monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
};

// ---- a screen that shows the list ------------------------------------------------------

// The list on a window host, over the benchmark store. A screen sets the
// list, the account and the host up, and says how it switches folders.
class ListFrames {
  public:
    virtual ~ListFrames() = default;

    ZPMessageListViewController& list() { return *list_; }
    ui::TableView& table() { return list_->tableView(); }
    std::shared_ptr<ZPFolder> folder(const char* fid) { return account_->zp_folderWithID(fid); }
    // The folder switch as the screen's user makes it.
    virtual void switchToFolder(const std::shared_ptr<ZPFolder>& folder) = 0;

    // A display frame: the clock moves a frame, the main queue runs (as the
    // application's loop does each turn) unless the frame ends the turn that
    // did the work, the frame pass, the host's sync and the render.
    void frame(bool runMainQueue = true) {
        dispatch::Clock::advance(
            std::chrono::duration_cast<dispatch::Duration>(std::chrono::microseconds(16667)));
        if (runMainQueue) dispatch::PlainLoop::drain();
        ui::runFramePass();
        host_->sync();
        benchmark::DoNotOptimize(host_->quickWindow().grabWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What a folder switch or an arrival left running: the engine's work,
    // the replies on the main queue, the animations.
    void settle() {
        settleEngine();
        dispatch::Clock::advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::seconds(2)));
        frame();
        settleEngine();
        frame();
    }

    void show(const char* fid) {
        switchToFolder(folder(fid));
        frame();
        settle();
    }

    int rows() { return table().numberOfSections() ? table().numberOfRowsInSection(0) : 0; }

    // The message the row's cell on screen shows.
    std::shared_ptr<ZPMessage> shownAt(int row) {
        auto* cell = dynamic_cast<ZPMessageListCell*>(table().cellForRowAtIndexPath({0, row}));
        return cell ? cell->message() : nullptr;
    }

    void checkFirstRows(int size, const char* fid) {
        check(rows() == size, "every row of the folder counted");
        auto first = shownAt(0);
        check(first && first->mid() == std::string(fid) + "-0", "the newest message drawn in the first row");
    }

  protected:
    std::shared_ptr<ZPMessageListViewController> list_;
    std::shared_ptr<ZPAccount> account_;
    std::optional<uiquick::QuickWindowHost> host_;
};

// ---- the measurements ------------------------------------------------------------------

template <class Screen>
void listFirstFrame(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const char* fid = folderOfSize(size);
    Screen screen;
    auto folder = screen.folder(fid);
    for (auto _ : state) {
        // The engine's answers to the check mail the folder starts come in
        // later turns; they settle below.
        screen.switchToFolder(folder);
        screen.frame(false);

        state.PauseTiming();
        screen.checkFirstRows(size, fid);
        screen.settle();
        screen.show(kAwayFolder);
        state.ResumeTiming();
    }
}

template <class Screen>
void listScrollFrame(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const char* fid = folderOfSize(size);
    Screen screen;
    screen.show(fid);
    screen.checkFirstRows(size, fid);
    auto& table = screen.table();
    const int start = scrollStartRow(size);
    const double top = table.rectForRowAtIndexPath({0, start}).origin.y;
    const double end =
        table.rectForRowAtIndexPath({0, start + kScrolledRows}).origin.y - table.bounds().size.height;
    // The user's finger is on the list: it looks for pages to load as it moves.
    screen.list().scrollViewWillBeginDragging(table);
    double offset = top;
    auto step = [&] {
        offset += kScrollStep;
        if (offset > end) offset = top;
        table.setContentOffset({0, offset});
        screen.frame();
    };
    // One pass through the stretch: its rows are loaded and their cells made.
    table.setContentOffset({0, top});
    while (offset + kScrollStep <= end) step();
    step();
    for (auto _ : state) step();
    check(!table.indexPathsForVisibleRows().empty() && table.indexPathsForVisibleRows().front().row >= start,
          "the rows scrolled are the stretch's");
}

template <class Screen>
void listNewMessage(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const char* fid = folderOfSize(size);
    Screen screen;
    screen.show(fid);
    screen.checkFirstRows(size, fid);
    // The engine's context: the store's shared background one, whose saves
    // the merge monitor brings into the main context.
    auto engine = sharedBackgroundContext();
    std::shared_ptr<ZPFolder> folder;
    const auto folderID = screen.folder(fid)->objectID();
    engine->performAndWait([&] { folder = zorvel_safeObjectWithID<ZPFolder>(engine, folderID); });
    int arrivals = 0;
    std::shared_ptr<ZPMessage> arrived;
    std::string mid;
    for (auto _ : state) {
        mid = "arrival-" + std::to_string(++arrivals);
        engine->performAndWait([&] {
            arrived = insertMessage(engine, folder, mid, arrivals, kNewest + 60.0 * arrivals);
            folder->setTotal(folder->total().value_or(0) + 1);
            folder->setUnread(folder->unread().value_or(0) + 1);
            check(engine->save().ok(), "save the arrival");
        });
        screen.frame();

        state.PauseTiming();
        auto top = screen.shownAt(0);
        check(top && top->mid() == mid, "the arrival drawn in the first row");
        check(screen.rows() == size + 1, "one row more");
        screen.settle();
        // The folder keeps its size: the message goes again, unmeasured.
        engine->performAndWait([&] {
            engine->deleteObject(arrived);
            folder->setTotal(folder->total().value_or(0) - 1);
            folder->setUnread(folder->unread().value_or(0) - 1);
            check(engine->save().ok(), "save the arrival's removal");
        });
        arrived.reset();
        screen.settle();
        check(screen.rows() == size, "the arrival gone again");
        state.ResumeTiming();
    }
}

}  // namespace pellam::bench::messagelist
