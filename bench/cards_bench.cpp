// The tablet's card screen filling its cards from a checked selection: 2,000
// messages from 50 senders against 200 from the same 50 senders (4 each),
// per message, in one store and one run.
//
// - cards_add_per_message_2000_vs_200: from didSelectAllCellsWithMessages to
//   the first frame rendered after the fill has ended (isAddingCards() false
//   again) whose table shows the cards, each card's row with its count;
//   divided by the number of messages. A fill hands each message from a
//   global queue to the main queue and waits for it, so the main queue is
//   served as the application serves it: by the Qt loop (uiqt::QtRunLoop),
//   on the real clock, with the window host drawing frames when the model
//   asks for them (offscreen, software renderer, scale 2, as the other ui
//   benchmarks). 2,000 messages block the screen behind the spinner, which
//   turns while the fill runs; 200 do not.
//
// The records are the main-queue context's, fetched newest first from a
// real store, as the message list hands them over; the screen is loaded in
// a tablet-sized ui::Window. The two sizes take turns, round after round,
// and the medians are compared; the cards are cleared (removeAllCards)
// between rounds and the screen settles before the next.
//
// Beside the ratio, each size's row carries where the time goes (counters,
// in microseconds unless named otherwise):
// - fill_per_msg_us: call to isAddingCards() false, per message;
// - end_ms: from there to the frame that shows the cards (the reload and
//   the frame);
// - frames_in_fill and frame_ms_in_fill: frames drawn while the fill ran
//   and the main thread's time in them (the spinner's);
// - handover_per_msg_us: the same loop shape with an empty block: a global
//   queue handing each message synchronously to the main queue, served by
//   the Qt loop, while the screen stands still (no spinner);
// - cards_per_msg_us: the card work done directly on the main thread with
//   the screen's own parts: the card key, the look-up by key, the card's
//   sorted insertion and tallies and the screen's tallies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

#include "BenchSupport.h"
#include "CardSelectionsView/ZPCardSelectionCell.h"
#include "CardSelectionsView/ZPCardSelectionItem.h"
#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "CardSelectionsView/ZPMessageGroupStates.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MessageTableBench.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/Predicate.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/uiqt/QtRunLoop.h"
#include "platform/uiquick/QuickWindowHost.h"

using namespace pellam;
using namespace pellam::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kEmail = "alex@pellam.test";
constexpr const char* kFolder = "Inbox";
constexpr int kSenders = 50;
constexpr int kLarge = 2000, kSmall = 200;
// Rounds of each size, after the warm-up ones.
constexpr int kRounds = 25;
constexpr int kWarmUpRounds = 2;
// A portrait tablet with the card screen filling it.
constexpr double kTabletWidth = 768, kTabletHeight = 1024;
constexpr double kNewest = 1.75e9;
// Nothing here takes long; a wait this long means the screen is stuck.
constexpr auto kStuck = std::chrono::seconds(20);

double microsecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

double median(std::vector<double> values) {
    check(!values.empty(), "a median of something");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- the store -------------------------------------------------------------------

// An Inbox of 2,000 messages from 50 senders, sender i % 50, a minute apart,
// so that the newest 200 hold 4 of each sender. Each message has its own
// sender record, as a check mail writes them.
class CardStore {
  public:
    CardStore() {
        stack_ = std::make_shared<ZPStoreStack>(home_.file(kStoreFileName), monitor_);
        auto writer = stack_->zorvel_createManagedObjectContextWithConcurrencyType(
            store::ConcurrencyType::PrivateQueue);
        check(writer != nullptr, "open the cards' store");
        writer->performAndWait([&] {
            auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(writer);
            account->setEmail(std::string(kEmail));
            auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(writer);
            folder->setFid(std::string(kFolder));
            folder->setName(std::string(kFolder));
            folder->setIsLocalFolder(false);
            folder->setTotal(kLarge);
            account->addFoldersObject(folder);
            for (int i = 0; i < kLarge; ++i) {
                const int sender = i % kSenders;
                const std::string n = std::to_string(i);
                auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(writer);
                m->setMid("m" + n);
                m->setImid("im" + n);
                m->setFid(std::string(kFolder));
                m->setSubject("Re: the figures for week " + std::to_string(i % 52 + 1));
                m->setSnippet("A short preview of message " + n);
                m->setReceived(kNewest - 60.0 * i);
                m->setIsRead(i % 3 != 0);
                m->setFlagged(i % 17 == 0);
                m->setRetrieved(true);
                m->setSender(ZPRecipient::zp_createRecipientWithEmail(
                    "sender" + std::to_string(sender) + "@example.test", "Sender " + std::to_string(sender),
                    writer));
                m->setFolder(folder);
            }
            check(writer->save().ok(), "save the Inbox");
        });
        monitor_.startMonitoring();
    }

    const std::shared_ptr<ZPStoreStack>& stack() const { return stack_; }

  private:
    BenchDir home_{"pellam-cards-bench"};
    ZPManagedObjectContextMonitor monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
};

// ---- the screen --------------------------------------------------------------------

// The card screen with its usage events kept in the process: the figure is
// the fill's, and an event is one call a fill whatever its size.
class CardScreen : public ZPCardSelectionsViewController {
  public:
    static std::shared_ptr<CardScreen> make() { return std::shared_ptr<CardScreen>(new CardScreen()); }

  protected:
    void logMessageListAction(const std::string&) override {}
};

// What one measured fill gives.
struct Fill {
    double totalUs = 0;    // the call to the frame that shows the cards
    double fillUs = 0;     // the call to isAddingCards() false
    double endUs = 0;      // from there to that frame
    int framesInFill = 0;  // frames drawn while the fill ran
    double frameUsInFill = 0;
};

class CardBench {
  public:
    CardBench() : logLevel_(spdlog::get_level()) {
        spdlog::set_level(spdlog::level::warn);
        ensureGui();
        dispatch::Clock::useReal();
        ZPStoreStack::installSharedStack(store_.stack());
        main_ = zorvel_managedObjectContext();
        check(main_ != nullptr, "the main-queue context");

        auto predicate = store::Predicate::parse("folder.fid = %@", {store::Value(std::string(kFolder))});
        check(predicate.ok(), "the Inbox's predicate");
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = *predicate;
        request.sortDescriptors = {{"received", false}};
        auto fetched = main_->fetch(request);
        check(fetched.ok(), "fetch the Inbox");
        for (const auto& object : *fetched) messages_.push_back(recordCast<ZPMessage>(object));
        check(messages_.size() == static_cast<std::size_t>(kLarge), "every message of the Inbox");

        runLoop_.emplace();
        screen_ = CardScreen::make();
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, kTabletWidth, kTabletHeight});
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        host_.emplace(window_, kGuiScale);
        host_->quickWindow().show();
        QQuickWindow& quick = host_->quickWindow();
        QObject::connect(
            &quick, &QQuickWindow::beforeFrameBegin, &quick, [this] { frameBegan_ = Clock::now(); },
            Qt::DirectConnection);
        QObject::connect(
            &quick, &QQuickWindow::afterFrameEnd, &quick,
            [this] {
                ++frames_;
                const Clock::time_point frameStart = frameBegan_.value_or(Clock::now());
                frameUs_ += microsecondsBetween(frameStart, Clock::now());
                frameBegan_.reset();
                if (waitingForCards_ && !screen_->isAddingCards() && showsCards()) {
                    // The fill ended in the loop turn that drew this frame:
                    // the frame is the end's, not the fill's.
                    if (!filledAt_) {
                        filledAt_ = frameStart;
                        framesInFill_ = frames_ - 1;
                        frameUsInFill_ = frameUs_ - microsecondsBetween(frameStart, Clock::now());
                    }
                    cardsShownAt_ = Clock::now();
                    waitingForCards_ = false;
                }
            },
            Qt::DirectConnection);
        // The swipe demonstration that follows the screen's appearance, and
        // the first frames, out of the way.
        settle(std::chrono::milliseconds(1500));
    }

    ~CardBench() {
        screen_->removeAllCards();
        settle(std::chrono::milliseconds(0));
        host_.reset();
        window_->setHidden(true);
        window_->setRootViewController(nullptr);
        screen_.reset();
        window_.reset();
        runLoop_.reset();
        dispatch::PlainLoop::drain();
        messages_.clear();
        main_.reset();
        ZPStoreStack::resetSharedStack();
        spdlog::set_level(logLevel_);
    }

    std::vector<std::shared_ptr<ZPMessage>> newest(int count) const {
        return {messages_.begin(), messages_.begin() + count};
    }

    // One fill of the cards, from the call to the frame that shows them.
    Fill fill(const std::vector<std::shared_ptr<ZPMessage>>& selection) {
        expectedCount_ = static_cast<int>(selection.size()) / kSenders;
        cardsShownAt_.reset();
        frames_ = 0;
        frameUs_ = 0;
        const Clock::time_point start = Clock::now();
        screen_->didSelectAllCellsWithMessages(selection);
        waitingForCards_ = true;
        // A wake-up now and then, so that a screen that never shows the
        // cards stops the run instead of waiting for events for ever.
        QTimer watchdog;
        watchdog.start(1000);
        filledAt_.reset();
        while (!cardsShownAt_) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
            if (!filledAt_ && !screen_->isAddingCards()) {
                filledAt_ = Clock::now();
                framesInFill_ = frames_;
                frameUsInFill_ = frameUs_;
            }
            check(Clock::now() - start < kStuck, "the cards are shown");
        }
        const Clock::time_point filledAt = *filledAt_;
        check(static_cast<int>(screen_->countOfCards()) == kSenders, "a card per sender");
        check(screen_->totalSelectedMessages() == static_cast<int>(selection.size()),
              "every message on a card");
        Fill result;
        result.totalUs = microsecondsBetween(start, *cardsShownAt_);
        result.fillUs = microsecondsBetween(start, filledAt);
        result.endUs = microsecondsBetween(filledAt, *cardsShownAt_);
        result.framesInFill = framesInFill_;
        result.frameUsInFill = frameUsInFill_;
        return result;
    }

    void clear() {
        screen_->removeAllCards();
        settle(std::chrono::milliseconds(0));
    }

    // The fill's loop shape with nothing in the block: each message handed
    // from a global queue to the main queue and waited for, then one block
    // back on the main queue; the Qt loop serves them.
    double handOver(const std::vector<std::shared_ptr<ZPMessage>>& selection) {
        bool done = false;
        std::size_t touched = 0;
        const Clock::time_point start = Clock::now();
        dispatch::Queue::global()->async([&selection, &done, &touched] {
            for (const auto& message : selection)
                dispatch::Queue::main()->sync([&] { touched += message ? 1 : 0; });
            dispatch::Queue::main()->async([&done] { done = true; });
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        const double us = microsecondsBetween(start, Clock::now());
        check(touched == selection.size(), "every message handed over");
        return us;
    }

    // The card work of a fill on the main thread directly, with the screen's
    // own parts: the card key, the look-up, the card's insertion and
    // tallies, and the tallies over every card.
    static double cardWork(const std::vector<std::shared_ptr<ZPMessage>>& selection) {
        std::unordered_map<std::string, ZPCardSelectionItemPtr> byKey;
        std::vector<ZPCardSelectionItemPtr> cards;
        ZPMessageGroupStates all;
        const Clock::time_point start = Clock::now();
        for (const auto& message : selection) {
            auto& card = byKey[ZPCardSelectionItem::cardKeyForMessage(*message)];
            if (!card) {
                card =
                    std::make_shared<ZPCardSelectionItem>(ZPCardSelectionItem::cardKeyForMessage(*message));
                cards.push_back(card);
            }
            card->bindWithMessage(message);
            all.addMessage(*message);
        }
        const double us = microsecondsBetween(start, Clock::now());
        check(cards.size() == static_cast<std::size_t>(kSenders), "a card per sender, done directly");
        return us;
    }

  private:
    // The table shows the cards: its first visible rows are cards, bound to
    // the screen's cards in order, with the count each has.
    bool showsCards() const {
        auto& table = screen_->tableView();
        if (table.isHidden()) return false;
        const auto visible = table.indexPathsForVisibleRows();
        if (visible.empty()) return false;
        const auto& cards = screen_->cards();
        for (const auto& path : visible) {
            auto* cell = dynamic_cast<ZPCardSelectionCell*>(table.cellForRowAtIndexPath(path));
            if (!cell || path.row < 0 || static_cast<std::size_t>(path.row) >= cards.size()) return false;
            const auto& item = cell->cardSelectionItem();
            if (item != cards[static_cast<std::size_t>(path.row)] ||
                cell->countLabel().text() != std::to_string(expectedCount_))
                return false;
        }
        return true;
    }

    // Runs the Qt loop until the screen asks for no more frames (a spinner
    // gone, an animation ended) and at least `atLeast` has passed. The loop
    // waits for events as the application's does: only a loop about to wait
    // asks the host for a frame.
    void settle(std::chrono::milliseconds atLeast) {
        QTimer tick;
        tick.start(5);
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < atLeast || host_->wantsFrame() || ui::needsFrame()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
            check(Clock::now() - start < kStuck + atLeast, "the card screen settles");
        }
    }

    spdlog::level::level_enum logLevel_;
    CardStore store_;
    ContextPtr main_;
    std::vector<std::shared_ptr<ZPMessage>> messages_;
    std::optional<uiqt::QtRunLoop> runLoop_;
    std::shared_ptr<CardScreen> screen_;
    ui::WindowPtr window_;
    std::optional<uiquick::QuickWindowHost> host_;

    int expectedCount_ = 0;
    bool waitingForCards_ = false;
    // When the fill was seen to have ended (the loop turn's end, or the
    // start of the frame that showed the cards), and the frames before it.
    std::optional<Clock::time_point> filledAt_;
    int framesInFill_ = 0;
    double frameUsInFill_ = 0;
    std::optional<Clock::time_point> cardsShownAt_;
    std::optional<Clock::time_point> frameBegan_;
    int frames_ = 0;
    double frameUs_ = 0;
};

// Medians of one size's rounds.
struct SizeFigures {
    double perMessageUs = 0;
    double fillPerMessageUs = 0;
    double endMs = 0;
    double framesInFill = 0;
    double frameMsInFill = 0;
    double handOverPerMessageUs = 0;
    double cardsPerMessageUs = 0;
};

// Both sizes in turn, round after round, once for the run: each size's
// benchmark reports its half.
const std::map<int, SizeFigures>& measuredFigures() {
    static const std::map<int, SizeFigures> figures = [] {
        CardBench bench;
        std::map<int, std::vector<Fill>> fills;
        std::map<int, std::vector<double>> handOvers, cardWork;
        for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
            for (const int size : {kLarge, kSmall}) {
                const auto selection = bench.newest(size);
                Fill fill = bench.fill(selection);
                bench.clear();
                const double handOver = bench.handOver(selection);
                const double cards = CardBench::cardWork(selection);
                if (round < kWarmUpRounds) continue;
                fills[size].push_back(fill);
                handOvers[size].push_back(handOver);
                cardWork[size].push_back(cards);
            }
        }
        std::map<int, SizeFigures> out;
        for (const int size : {kLarge, kSmall}) {
            const auto& f = fills[size];
            auto each = [&f](auto field) {
                std::vector<double> v;
                for (const auto& fill : f) v.push_back(static_cast<double>(fill.*field));
                return median(std::move(v));
            };
            SizeFigures s;
            s.perMessageUs = each(&Fill::totalUs) / size;
            s.fillPerMessageUs = each(&Fill::fillUs) / size;
            s.endMs = each(&Fill::endUs) / 1000;
            s.framesInFill = each(&Fill::framesInFill);
            s.frameMsInFill = each(&Fill::frameUsInFill) / 1000;
            s.handOverPerMessageUs = median(handOvers[size]) / size;
            s.cardsPerMessageUs = median(cardWork[size]) / size;
            out[size] = s;
        }
        return out;
    }();
    return figures;
}

void BM_CardsAdd(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const SizeFigures& s = measuredFigures().at(size);
    // The median time per message is the benchmark's time, so that the
    // ratio compares the two sizes' medians.
    for (auto _ : state) state.SetIterationTime(s.perMessageUs / 1e6);
    state.counters["fill_per_msg_us"] = s.fillPerMessageUs;
    state.counters["end_ms"] = s.endMs;
    state.counters["frames_in_fill"] = s.framesInFill;
    state.counters["frame_ms_in_fill"] = s.frameMsInFill;
    state.counters["handover_per_msg_us"] = s.handOverPerMessageUs;
    state.counters["cards_per_msg_us"] = s.cardsPerMessageUs;
}
BENCHMARK(BM_CardsAdd)
    ->Arg(kLarge)
    ->Arg(kSmall)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

PELLAM_RATIO("cards_add_per_message_2000_vs_200", "BM_CardsAdd/2000/iterations:1/manual_time",
             "BM_CardsAdd/200/iterations:1/manual_time");

}  // namespace
