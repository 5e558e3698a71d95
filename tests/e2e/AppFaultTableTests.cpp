// The user's first hour under every fault the service can show, through the
// real screens: each action of the user that reaches the service meets a
// 503, a page that is not JSON, a reply cut short, a reply that comes too
// late, a dropped connection or expired cookies. For each, as the user sees
// it: every spinner the action started ends; nothing says it worked when it
// did not (no alert-free success where the app shows failures, no "updated"
// time, no "this folder is empty" for a folder that could not be read);
// nothing the user did or typed is lost; and once the fault is gone the same
// action works and the screen, the store and the service agree. Send and
// Keep Draft store the message on this device and close the screen; the
// pass they start then sends or saves it (a picture goes up first): they
// meet a full disk under the local save, and the service's faults in that
// pass, where the user is told nothing and the message waits for the next.
//
// A test per row; each cell is a world of its own (home, service, store,
// application). Each row prints its row; the whole table is printed when
// the run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPZorvelContactFetcher.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "Mailbox.h"
#include "MessageCompose/Body/ComposeBodyMarkup.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageList/ZPEmptyListView.h"
#include "MessageList/ZPMessageListInfiniteScrollHandler.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowItem.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "PullToRefresh/ZPPullToRefreshView.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "e2e/AppScenario.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/net/ServiceHosts.h"
#include "platform/store/Context.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/uigfx/QtImage.h"
#include "support/DiskFaults.h"

// Qt after the store's headers: its "slots" keyword is a member's name there.
#include <QColor>
#include <QImage>

namespace pellam::test {
namespace {

using testservice::Fault;
using namespace std::chrono_literals;
using mailprocessing::kZPLocallyModifiedMessageTTL;

// How long the client waits for a reply the delay holds back: the engine's
// fault table gives the same reasons for the same ceiling (nothing else of
// the attempt is held, and a loopback TLS request on a machine busy with
// sanitized tests has taken over 2 s). The waits below allow it and more.
constexpr auto kDelayCellTimeoutCap = std::chrono::milliseconds(8000);

constexpr const char* kBigFolderID = "Archive";
constexpr int kBigFolderSize = 160;
constexpr const char* kComment = "The list froze after I pulled it.";

class AppFaultTable;

// ---- the faults ----------------------------------------------------------------

struct UiFault {
    const char* name;
    std::function<void(AppFaultTable&, const std::string& request)> arm;
    // A rejected cookie is refreshed and the request sent once more: the
    // action ends in success with nothing shown.
    bool refreshedAway = false;
    // A fault of this device, not of the service: only rows that say what
    // it does to their action meet it, and their request never goes.
    bool local = false;
    // A fault every row meets as it meets the fault of this name (what it
    // cannot meet, what the service did meanwhile).
    const char* sameAs = nullptr;
};

const std::vector<UiFault>& faults();

// ---- the table -------------------------------------------------------------------

class Table {
  public:
    static Table& shared() {
        static Table table;
        return table;
    }
    void set(const std::string& action, const std::string& fault, const std::string& cell) {
        std::lock_guard lock(mutex_);
        if (!cells_.count(action)) order_.push_back(action);
        cells_[action][fault] = cell;
    }
    void note(const std::string& action, const std::string& fault, const std::string& reason) {
        std::lock_guard lock(mutex_);
        notes_[action + " / " + fault] = reason;
    }
    std::string render() {
        std::lock_guard lock(mutex_);
        if (order_.empty()) return {};
        std::size_t first = std::string("action \\ fault").size();
        for (const auto& a : order_) first = std::max(first, a.size());
        std::vector<std::size_t> widths;
        for (const auto& f : faults()) {
            std::size_t w = std::string(f.name).size();
            for (const auto& a : order_)
                if (cells_[a].count(f.name)) w = std::max(w, cells_[a][f.name].size());
            widths.push_back(w);
        }
        std::string out = pad("action \\ fault", first);
        for (std::size_t i = 0; i < faults().size(); ++i) out += " | " + pad(faults()[i].name, widths[i]);
        out += "\n";
        for (const auto& a : order_) {
            out += pad(a, first);
            for (std::size_t i = 0; i < faults().size(); ++i) {
                const auto& row = cells_[a];
                auto cell = row.find(faults()[i].name);
                out += " | " + pad(cell == row.end() ? "-" : cell->second, widths[i]);
            }
            out += "\n";
        }
        if (!notes_.empty()) {
            out += "Notes:\n";
            for (const auto& [cell, reason] : notes_) out += "  " + cell + ": " + reason + "\n";
        }
        return out;
    }

  private:
    static std::string pad(std::string s, std::size_t width) {
        s.resize(std::max(width, s.size()), ' ');
        return s;
    }
    std::mutex mutex_;
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, std::string>> cells_;
    std::map<std::string, std::string> notes_;
};

class PrintTable : public ::testing::Environment {
  public:
    void TearDown() override {
        const std::string table = Table::shared().render();
        if (!table.empty())
            std::printf("\nThe user's actions under the service's faults and a full disk:\n%s",
                        table.c_str());
    }
};
const auto* const kPrintTable = ::testing::AddGlobalTestEnvironment(new PrintTable);

// ---- the rows ----------------------------------------------------------------------

// One row: how to bring the application to where the user's action is due,
// the action itself (it returns once every spinner it started has ended, or
// fails), what the screen, the store and the service must show after the
// failed attempt (it gives the cell's word), the same action again once the
// fault is gone, and what must hold after it worked.
struct UiAction {
    const char* name;
    const char* request;  // the service request the fault is put on
    std::function<void(AppFaultTable&)> prepare;
    std::function<::testing::AssertionResult(AppFaultTable&)> act;
    std::function<std::string(AppFaultTable&)> afterFailure;
    std::function<::testing::AssertionResult(AppFaultTable&)> again;
    std::function<void(AppFaultTable&)> afterSuccess;
    // Faults the action cannot meet, with the reason.
    std::map<std::string, std::string> cannotMeet = {};
    // Faults after which the service acted on a request whose reply the
    // client never read, with what the cell then shows.
    std::map<std::string, std::string> serviceActed = {};
    // The row meets the faults of this device too.
    bool meetsLocalFaults = false;
    // How many requests of the row's kind a fault of the service takes:
    // one attempt that asks more than once meets it on every ask, as it
    // would a service that is down for the while.
    int faultCount = 1;
};

void PrintTo(const UiAction& a, std::ostream* os) {
    *os << a.name;
}

class AppFaultTable : public AppScenarioTest, public ::testing::WithParamInterface<UiAction> {
  public:
    void SetUp() override {
        // Before the store opens, so that a cell can fill the disk under it.
        DiskFaults::install();
        AppScenarioTest::SetUp();
    }
    void TearDown() override {
        // A row's photo library goes with its world.
        ui::ImagePickerController::setChooser(nullptr);
        AppScenarioTest::TearDown();
    }

    // The rows' steps are written beside the fixture and use its parts.
    using AppScenarioTest::addServiceFolder;
    using AppScenarioTest::checkpoint;
    using AppScenarioTest::Compare;
    using AppScenarioTest::deliverOnService;
    using AppScenarioTest::finishBodyLoad;
    using AppScenarioTest::forgetStoredBody;
    using AppScenarioTest::list;
    using AppScenarioTest::messageScreen;
    using AppScenarioTest::openRow;
    using AppScenarioTest::pullToRefresh;
    using AppScenarioTest::Row;
    using AppScenarioTest::rowCentre;
    using AppScenarioTest::rowsOnScreen;
    using AppScenarioTest::serviceRows;
    using AppScenarioTest::showFolder;
    using AppScenarioTest::shownPage;
    using AppScenarioTest::startSignedOut;
    using AppScenarioTest::storeRows;
    using AppScenarioTest::swipeOpen;
    using AppScenarioTest::tapBarItem;
    using AppScenarioTest::tapText;
    using AppScenarioTest::useRecordingWebEngine;
    using AppScenarioTest::waitForInbox;
    using AppScenarioTest::waitUntil;
    using AppShellTest::delegate_;
    using AppShellTest::driver_;
    using AppShellTest::presented;
    using EngineStoreTest::inFreshContext;
    using EngineStoreTest::settleEngine;
    using LoginScreenTest::alertMessage;
    using LoginScreenTest::enter;
    using LoginScreenTest::localized;
    using LoginScreenTest::screen;
    using LoginScreenTest::tapAlertButton;
    using NeritServiceTest::kEmail;
    using NeritServiceTest::kPassword;
    using NeritServiceTest::service_;

    // ---- the cell under way ------------------------------------------------------
    std::string faultName;
    std::size_t sentBefore = 0;   // requests of the row's kind before the attempt
    std::size_t listsBefore = 0;  // page requests before the attempt
    std::optional<Date> stampBefore;
    std::vector<Row> rowsBefore;
    std::string mid;      // the message a triage row works on
    std::string subject;  // and its subject
    std::string typed;    // the body the user typed
    int faultCount = 1;   // the requests the row's fault takes

    bool serviceActed() const { return GetParam().serviceActed.count(faultName) != 0; }

    int failuresSoFar() {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }
    std::string firstFailureSince(int index) {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i) {
            const auto& part = result->GetTestPartResult(i);
            if (!part.failed() || failed++ < index) continue;
            std::string message = part.message();
            // Without the traces under it; the explanation streamed into the
            // expectation (its last line) where there is one, else its first line.
            message = message.substr(0, message.find("\nGoogle Test trace:"));
            const std::string first = message.substr(0, message.find('\n'));
            const std::string last = message.substr(message.rfind('\n') + 1);
            message = last.empty() || std::isspace(static_cast<unsigned char>(last.front())) ||
                              last.rfind("Expected", 0) == 0 || last.rfind("Actual", 0) == 0
                          ? first
                          : last;
            if (message.size() > 60) message = message.substr(0, 57) + "...";
            return message;
        }
        return "?";
    }

    // The client's hosts: the service's, the report double's, and a ceiling
    // on how long a request may take (none: the client's own time-outs).
    void pointClient(std::optional<std::chrono::milliseconds> cap) {
        const auto& config = service_->clientConfiguration();
        auto hosts = config.servicesJson();
        hosts["vendorEventHost"] = config.mailHost;
        if (cap) hosts["requestTimeoutMs"] = cap->count();
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();
    }

    // One cell: a fresh world, the application brought to the action, the
    // fault, the action, the checks, the fault gone, the action again, the
    // checks.
    std::string runCell(const UiAction& action, const UiFault& fault, bool firstCell) {
        if (fault.local && !action.meetsLocalFaults) return "n/a";
        const std::string meetsAs = fault.sameAs ? fault.sameAs : fault.name;
        if (action.cannotMeet.count(meetsAs)) {
            Table::shared().note(action.name, fault.name, action.cannotMeet.at(meetsAs));
            return "n/a";
        }
        // A full disk ends with the cell, whatever ends it.
        DiskFaultScope disk;
        if (action.serviceActed.count(meetsAs))
            Table::shared().note(action.name, fault.name, action.serviceActed.at(meetsAs));
        SCOPED_TRACE(std::string(action.name) + " under " + fault.name);
        faultName = meetsAs;
        mid.clear();
        subject.clear();
        faultCount = action.faultCount;
        const int failedBefore = failuresSoFar();
        if (!firstCell) {
            TearDown();
            SetUp();
        }
        pointClient(std::nullopt);
        if (action.prepare) action.prepare(*this);
        if (failuresSoFar() > failedBefore) return "FAIL: setup: " + firstFailureSince(failedBefore);
        sentBefore = service_->requestCount(action.request);
        listsBefore = service_->requestCount("ListMessages");
        stampBefore = strip() ? strip()->lastUpdateDate() : std::nullopt;
        rowsBefore = strip() ? rowsOnScreen() : std::vector<Row>{};
        const std::size_t refreshesBefore = service_->requestCount("pwtoken_login");

        fault.arm(*this, action.request);
        auto ended = action.act(*this);
        EXPECT_TRUE(ended) << "the attempt under the fault";
        if (fault.local) {
            EXPECT_EQ(service_->requestCount(action.request), sentBefore)
                << "a request went out for what this device could not keep";
        } else {
            EXPECT_GT(service_->requestCount(action.request), sentBefore)
                << "the action never reached the service";
        }
        std::string word;
        if (fault.refreshedAway) {
            EXPECT_EQ(service_->requestCount("pwtoken_login"), refreshesBefore + 1)
                << "the expired cookies were not refreshed once";
            EXPECT_FALSE(ui::AlertView::visibleAlert())
                << "an alert after a refresh that worked: " << alertMessage().value_or("");
            if (action.afterSuccess) action.afterSuccess(*this);
            word = "retried";
        } else {
            if (ended) word = action.afterFailure(*this);
            // The fault ends; a held request is let finish first.
            DiskFaults::clear();
            pointClient(std::nullopt);
            service_->releaseHeld();
            service_->clearFaults();
            EXPECT_TRUE(service_->waitUntilServed(action.request, 60s));
            settleEngine();
            auto again = action.again(*this);
            EXPECT_TRUE(again) << "the attempt after the fault";
            if (again && action.afterSuccess) action.afterSuccess(*this);
        }
        if (failuresSoFar() > failedBefore) return "FAIL: " + firstFailureSince(failedBefore);
        return word;
    }

    // ---- the screens ---------------------------------------------------------------

    ZPPullToRefreshView* strip() {
        if (!delegate_ || !delegate_->currentAccount() || !delegate_->mainUICoordinator()) return nullptr;
        return list().pullToRefreshView();
    }

    // Signs in through the screen and waits for the filled Inbox.
    void signInToTheInbox() {
        startSignedOut();
        ASSERT_TRUE(signInThroughTheScreen(kPassword));
        ASSERT_TRUE(waitForInbox());
        ASSERT_FALSE(ui::AlertView::visibleAlert()) << *alertMessage();
        checkpoint("the Inbox after the sign-in", Compare::ScreenStoreAndService);
    }

    // Texts of the views under `root` that show, in tree order.
    static ui::View* findText(ui::View& root, const std::string& text) {
        if (root.isHidden() || root.alpha() < 0.01) return nullptr;
        if (const auto* label = dynamic_cast<const ui::Label*>(&root); label && label->text() == text)
            return &root;
        if (const auto* button = dynamic_cast<const ui::Button*>(&root);
            button && button->currentTitle() == text)
            return &root;
        for (const auto& sub : root.subviews())
            if (auto* found = findText(*sub, text)) return found;
        return nullptr;
    }

    // The drawer's row showing `text`: the drawer is scrolled by the
    // user's finger until the row shows, then the row is tapped.
    ::testing::AssertionResult tapDrawerRow(const std::string& text) {
        auto table =
            sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().sidebarNavTableView();
        if (!table) return ::testing::AssertionFailure() << "the drawer has no table";
        for (int pans = 0; pans < 12; ++pans) {
            for (auto* cell : table->visibleCells()) {
                if (!findText(*cell, text)) continue;
                const ui::Rect frame = cell->convertRectToView(cell->bounds(), cell->window());
                const ui::Rect screen = cell->window()->bounds();
                if (frame.origin.y < 0 || frame.origin.y + frame.size.height > screen.size.height) continue;
                ui::View* took = driver_->tap(*cell);
                driver_->drain();
                if (!took) return ::testing::AssertionFailure() << "nothing took the tap on " << text;
                // Who took the tap, up to its window, for a tap that went
                // elsewhere.
                std::string path;
                for (ui::View* v = took; v; v = v->superview()) path += v->className() + " < ";
                return ::testing::AssertionSuccess() << path;
            }
            const ui::Rect b = table->bounds();
            const double x = b.origin.x + b.size.width / 3;
            driver_->pan(*table, {x, b.origin.y + b.size.height * 0.7}, {x, b.origin.y + b.size.height * 0.3},
                         0.4);
            // The drawer comes to rest before the next look: a tap on a
            // table still gliding only stops it, and a fling takes a few
            // seconds to glide out (its last point the slowest).
            if (!waitUntil([&] { return !table->isDecelerating() && !table->isDragging(); }))
                return ::testing::AssertionFailure() << "the drawer never came to rest";
            driver_->drain();
        }
        return ::testing::AssertionFailure() << "the drawer shows no row " << text;
    }

    // The screen shown over the main screens, or the top of its container.
    template <typename T>
    std::shared_ptr<T> presentedScreen() {
        auto* shown = presented();
        if (!shown) return nullptr;
        if (auto* navigation = dynamic_cast<ui::NavigationController*>(shown)) {
            auto* top = navigation->topViewController();
            return top ? std::dynamic_pointer_cast<T>(top->shared_from_this()) : nullptr;
        }
        return std::dynamic_pointer_cast<T>(shown->shared_from_this());
    }

    // ---- the message list -----------------------------------------------------------

    // The list's footer spinner shows while a page is on its way.
    bool pageSpinnerShows() {
        auto& table = list().tableView();
        return table.tableFooterView() && table.tableFooterView() == list().messageFetchingView();
    }

    // The user's finger flicks the list up until a page is asked for (or the
    // last row shows and none was); returns once the page's request has
    // ended and the footer spinner with it.
    ::testing::AssertionResult scrollUntilAPageIsAsked() {
        auto& table = list().tableView();
        const std::size_t pagesBefore = service_->requestCount("ListMessages");
        const auto reached = [&] { return service_->requestCount("ListMessages") > pagesBefore; };
        // The client has asked once its handler waits for a page, even when
        // the request is still on its way (on a loaded machine it may wait
        // behind an earlier one for a while).
        const auto asked = [&] {
            return reached() || list().currentInfiniteScrollHandler().requestInProgress();
        };
        for (int flicks = 0; flicks < 80 && !asked(); ++flicks) {
            const ui::Rect b = table.bounds();
            const double x = b.origin.x + b.size.width / 2;
            driver_->pan(table, {x, b.origin.y + b.size.height * 0.8}, {x, b.origin.y + b.size.height * 0.3},
                         0.2);
            driver_->advance(0.6);
            driver_->drain();
            // A page asked for while the finger moves is waited for before
            // the next flick, so that one flick asks for one page.
            waitUntil([&] { return asked() || !pageSpinnerShows(); }, 2s);
        }
        if (!asked()) {
            const auto visible = table.indexPathsForVisibleRows();
            return ::testing::AssertionFailure()
                   << "scrolled to the end and no page was asked for (rows " << table.numberOfRowsInSection(0)
                   << ", last visible " << (visible.empty() ? -1 : static_cast<long>(visible.back().row))
                   << ", offset " << table.contentOffset().y << " of " << table.contentSize().height << ")";
        }
        if (!waitUntil(reached, kSpinnerLimit))
            return ::testing::AssertionFailure() << "the page asked for never reached the service";
        if (!waitUntil(
                [&] {
                    return !list().currentInfiniteScrollHandler().requestInProgress() && !pageSpinnerShows();
                },
                kSpinnerLimit))
            return ::testing::AssertionFailure() << "hang: the page's footer spinner kept turning";
        settleEngine();
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // The store's message of the Inbox with a mid, as a fresh look sees it.
    std::optional<bool> storedFlag(const std::string& fid, const std::string& messageID) {
        return inFreshContext([&](const ContextPtr& context) -> std::optional<bool> {
            auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, context);
            auto folder = account ? account->zp_folderWithID(fid) : nullptr;
            auto message = folder ? folder->zp_messageWithID(messageID) : nullptr;
            if (!message) return std::nullopt;
            return message->flagged().value_or(false);
        });
    }
    bool storeHolds(const std::string& fid, const std::string& messageSubject) {
        const auto rows = storeRows(fid);
        return std::any_of(rows.begin(), rows.end(),
                           [&](const Row& r) { return r.subject == messageSubject; });
    }
    bool serviceHolds(const std::string& fid, const std::string& messageSubject) {
        const auto rows = serviceRows(fid);
        return std::any_of(rows.begin(), rows.end(),
                           [&](const Row& r) { return r.subject == messageSubject; });
    }
    bool serviceFlagged(const std::string& messageID) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            const auto* m = mailbox.account(kEmail)->folder(kInboxFolderID)->find(messageID);
            return m && m->flagged;
        });
    }

    // The triage changes the account holds that wait for a push, with their
    // time to live.
    std::vector<std::int64_t> pendingTtls() {
        return inFreshContext([&](const ContextPtr& context) {
            std::vector<std::int64_t> ttls;
            store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
            // A settled change is detached from its account and purged only
            // when the store next opens: what is pending is what the account holds.
            request.predicate =
                store::Predicate::parse("account.email = %@", {store::Value(std::string(kEmail))}).value();
            auto found = context->fetch(request);
            EXPECT_TRUE(found);
            if (!found) return ttls;
            for (const auto& object : *found)
                ttls.push_back(recordCast<ZPLocallyModifiedMessage>(object)->ttl().value_or(0));
            return ttls;
        });
    }

    // The push a triage starts at once has met the service and settled:
    // accepted (nothing pending) or failed (a try spent).
    ::testing::AssertionResult waitForTriagePush() {
        const bool settled = waitUntil(
            [&] {
                if (service_->requestCount(GetParam().request) <= sentBefore) return false;
                const auto ttls = pendingTtls();
                return ttls.empty() || std::all_of(ttls.begin(), ttls.end(), [](auto ttl) {
                           return ttl < kZPLocallyModifiedMessageTTL;
                       });
            },
            kSpinnerLimit);
        if (!settled) return ::testing::AssertionFailure() << "hang: the triage's push never settled";
        if (!waitUntil([&] {
                driver_->advance(0.1);
                return list().sideSwipeController().swipeManager().sideSwipeState() == ZPSideSwipeState::Idle;
            }))
            return ::testing::AssertionFailure() << "the row's panel stayed open";
        settleEngine();
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // What brings a pending change to the service once the fault is gone: the
    // folder it belongs to shown again (the list pushes that folder's waiting
    // changes before it checks), then the Inbox. A change whose reply was lost
    // may need the tries it has left.
    ::testing::AssertionResult pushByShowing(const std::string& name, const std::string& fid) {
        for (int shows = 0; shows < static_cast<int>(kZPLocallyModifiedMessageTTL) + 1; ++shows) {
            if (fid != kInboxFolderID) {
                if (auto there = showFolder(name, fid); !there) return there;
            } else if (auto away = showFolder("Receipts", "Receipts"); !away) {
                return away;
            }
            if (auto back = showFolder(kInboxFolderID, kInboxFolderID); !back) return back;
            if (waitUntil([&] { return pendingTtls().empty(); }, 10s)) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "changes still pending: " << pendingTtls().size();
    }

    // Nothing on screen claims the action worked or that the folder is empty.
    void expectNoClaimOfSuccess(const char* what) {
        EXPECT_FALSE(list().isEmptyListViewShown())
            << what << ": the list says the folder is empty, and it could not be read: "
            << list().emptyListView()->emptyListLabel().text();
        ASSERT_TRUE(strip());
        EXPECT_EQ(strip()->lastUpdateDate(), stampBefore)
            << what << ": the list says it was updated just now";
    }

    // ---- report a problem ----------------------------------------------------------------

    ::testing::AssertionResult openSendFeedback() {
        // The drawer may still be open under a screen shown over it.
        if (!sidebar::ZorvelSidebar::sharedManager().uncoveredSidebar(nullptr, nullptr))
            if (auto opened = openDrawer(); !opened) return opened;
        auto tapped = tapDrawerRow(localized("kSendFeedback"));
        if (!tapped) return tapped;
        auto shows = [&] {
            auto screen = presentedScreen<app::ZPReportProblemViewController>();
            return screen && screen->appearState() == ui::ViewController::AppearState::Appeared &&
                   screen->userCommentTextView();
        };
        if (!waitUntil(shows))
            return ::testing::AssertionFailure()
                   << "the drawer's Send Feedback row opened no report screen; the tap went to "
                   << tapped.message() << "; shown over the main screens: "
                   << (presented() ? presented()->className() : std::string("nothing"));
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // Taps Send on the report screen; returns once the report has been
    // answered (or given up on) and the screen has gone.
    ::testing::AssertionResult sendReport() {
        auto screen = presentedScreen<app::ZPReportProblemViewController>();
        if (!screen) return ::testing::AssertionFailure() << "no report screen";
        const auto& item = screen->navigationItem().rightBarButtonItem();
        if (!item || !item->customView()) return ::testing::AssertionFailure() << "no Send button";
        const std::size_t reports = service_->requestCount("report");
        driver_->tap(*item->customView());
        driver_->drain();
        if (!waitUntil([&] { return service_->requestCount("report") > reports; }, kSpinnerLimit))
            return ::testing::AssertionFailure() << "the report never reached the service";
        // Answered: an alert says it failed, or the request is over and the
        // reply handled.
        if (!waitUntil(
                [&] {
                    return ui::AlertView::visibleAlert() ||
                           (service_->waitUntilServed("report", 0ms) && !presented());
                },
                kSpinnerLimit))
            return ::testing::AssertionFailure() << "hang: the report was never answered";
        settleEngine();
        driver_->drain();
        if (presented()) return ::testing::AssertionFailure() << "the report screen stayed after Send";
        return ::testing::AssertionSuccess();
    }
};

// ---- the faults, continued ------------------------------------------------------------

// The delay holds the request until the client has given up on it (its
// ceiling lowered, so that it gives up soon) and lets the service act on it
// only then, as on a reply that comes too late: no race between the reply
// and the client's time-out.
void armDelay(AppFaultTable& t, const std::string& request) {
    t.pointClient(kDelayCellTimeoutCap);
    t.service_->injectFault(request, Fault::held(t.faultCount));
}

// The trickle: the service acts on the request and sends its reply two
// bytes a second, then blanks, for as long as the client listens. The
// client must give up by its own deadline (lowered for the cell, as the
// delay's) and tell the user as it tells a reply that came too late.
void armTrickle(AppFaultTable& t, const std::string& request) {
    t.pointClient(kDelayCellTimeoutCap);
    t.service_->injectFault(request, Fault::trickle(2, t.faultCount));
}

const std::vector<UiFault>& faults() {
    static const std::vector<UiFault> all = {
        {"HTTP 503",
         [](AppFaultTable& t, const std::string& r) {
             t.service_->injectFault(r, Fault::httpStatus(503, t.faultCount));
         }},
        {"non-JSON", [](AppFaultTable& t,
                        const std::string& r) { t.service_->injectFault(r, Fault::nonJson(t.faultCount)); }},
        {"truncated",
         [](AppFaultTable& t, const std::string& r) {
             t.service_->injectFault(r, Fault::truncatedBody(t.faultCount));
         }},
        {"delay", armDelay},
        {"trickle", armTrickle, false, false, "delay"},
        {"dropped",
         [](AppFaultTable& t, const std::string& r) {
             t.service_->injectFault(r, Fault::dropConnection(t.faultCount));
         }},
        {"cookies", [](AppFaultTable& t, const std::string&) { t.service_->expireCookies(); }, true},
        {"disk full", [](AppFaultTable&, const std::string&) { DiskFaults::fillStore(); }, false, true},
    };
    return all;
}

TEST_P(AppFaultTable, NoHangNoFalseSuccessNothingLost) {
    const UiAction& action = GetParam();
    std::string row = std::string(action.name) + ":";
    bool first = true;
    for (const auto& fault : faults()) {
        const std::string cell = runCell(action, fault, first);
        if (cell != "n/a") first = false;
        Table::shared().set(action.name, fault.name, cell);
        row += std::string(" ") + fault.name + "=" + cell + ";";
    }
    std::printf("%s\n", row.c_str());
}

// The status bar's activity indicator goes off once no request is under way.
bool statusBarSpinnerEnds(AppFaultTable& t) {
    return t.waitUntil(
        [] { return !ui::Application::sharedApplication().isNetworkActivityIndicatorVisible(); },
        kSpinnerLimit);
}

// ---- sign-in -----------------------------------------------------------------------------

const char* const kNoCookiesYet = "no session exists before the sign-in: there are no cookies to expire";

::testing::AssertionResult signInOnce(AppFaultTable& t) {
    if (!t.screen()) return ::testing::AssertionFailure() << "no sign-in screen";
    t.enter(AppFaultTable::kEmail, AppFaultTable::kPassword);
    const bool tapped = t.driver_->tap(t.screen()->loginButton()) != nullptr;
    if (!tapped) return ::testing::AssertionFailure() << "Sign In could not be tapped";
    auto shown = t.screen();
    if (!t.waitUntil([&] { return !shown->isSigningIn(); }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the sign-in did not end";
    t.driver_->drain();
    if (shown->activityIndicatorView().isAnimating())
        return ::testing::AssertionFailure() << "hang: the sign-in's spinner kept turning";
    return ::testing::AssertionSuccess();
}

std::string signInRefused(AppFaultTable& t) {
    t.checkpoint("the sign-in failed");
    EXPECT_FALSE(t.delegate_->currentAccount()) << "signed in through a failure";
    EXPECT_TRUE(t.screen()) << "the sign-in screen went";
    const auto message = t.alertMessage();
    EXPECT_TRUE(message) << "the failure was not told";
    if (t.screen()) {
        EXPECT_EQ(t.screen()->usernameField().text(), AppFaultTable::kEmail) << "the typed name went";
    }
    if (message) t.tapAlertButton(0);
    return "error shown";
}

// ---- the message list ----------------------------------------------------------------------

// After a failed check: the spinner ended, nothing new came, nothing claims
// it worked, no alert (the list tells a failed check only in its pull strip).
std::string checkFailedQuietly(AppFaultTable& t, const char* what) {
    t.checkpoint(std::string(what) + " failed");
    EXPECT_FALSE(t.list().isActivityIndicatorShown()) << "the list's spinner kept turning";
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
    t.expectNoClaimOfSuccess(what);
    return "silent";
}

void theFolderAgrees(AppFaultTable& t, const std::string& fid) {
    EXPECT_EQ(t.list().currentFolderID(), fid);
    EXPECT_FALSE(t.list().isActivityIndicatorShown());
    EXPECT_FALSE(t.list().isEmptyListViewShown());
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
    EXPECT_TRUE(t.pendingTtls().empty());
    t.checkpoint("the action worked", AppFaultTable::Compare::ScreenStoreAndService);
    EXPECT_EQ(t.storeRows(fid).size(),
              std::min<std::size_t>(t.serviceRows(fid).size(), kZPCheckMailOnShowCount));
}

// ---- triage ----------------------------------------------------------------------------------

// The row's message: the Inbox's first row.
void pickFirstRow(AppFaultTable& t) {
    t.signInToTheInbox();
    const auto rows = t.rowsOnScreen();
    ASSERT_FALSE(rows.empty());
    t.mid = rows.front().mid;
    t.subject = rows.front().subject;
}

// The message left the Inbox for `fid` on the device; the change waits with a
// try spent; the service did not take it, unless it did and lost the reply.
std::string movedAndKept(AppFaultTable& t, const std::string& fid) {
    t.checkpoint("the move under the fault");
    EXPECT_FALSE(t.storeHolds(kInboxFolderID, t.subject)) << "the message came back to the Inbox";
    EXPECT_TRUE(t.storeHolds(fid, t.subject)) << "the message is not in " << fid << " on the device";
    const auto onScreen = t.rowsOnScreen();
    EXPECT_TRUE(std::none_of(onScreen.begin(), onScreen.end(), [&](const auto& r) { return r.mid == t.mid; }))
        << "the row is back on screen";
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
    if (t.serviceActed()) return "kept";
    EXPECT_EQ(t.pendingTtls(), std::vector<std::int64_t>{kZPLocallyModifiedMessageTTL - 1})
        << "the change is not pending with a try spent";
    EXPECT_TRUE(t.serviceHolds(kInboxFolderID, t.subject)) << "the service took the move after all";
    return "kept";
}

void movedOnTheService(AppFaultTable& t, const std::string& fid) {
    EXPECT_TRUE(t.serviceHolds(fid, t.subject)) << "not in " << fid << " on the service";
    EXPECT_FALSE(t.serviceHolds(kInboxFolderID, t.subject)) << "still in the Inbox on the service";
    EXPECT_FALSE(t.storeHolds(kInboxFolderID, t.subject));
    theFolderAgrees(t, kInboxFolderID);
}

::testing::AssertionResult moveThroughThePicker(AppFaultTable& t) {
    if (auto open = t.swipeOpen(0); !open) return open;
    t.driver_->tap(*t.list().sideSwipeController().sideSwipeToolbarUtility().moveToFolderButton());
    t.driver_->drain();
    std::shared_ptr<ZPFolderListViewController> picker;
    if (!t.waitUntil([&] { return (picker = t.presentedScreen<ZPFolderListViewController>()) != nullptr; }))
        return ::testing::AssertionFailure() << "the move picker did not show";
    t.driver_->drain();
    ui::TableViewCell* receipts = nullptr;
    for (auto* cell : picker->tableView().visibleCells())
        if (AppFaultTable::findText(*cell, "Receipts")) receipts = cell;
    if (!receipts) return ::testing::AssertionFailure() << "the picker shows no Receipts";
    t.checkpoint("the move picker");
    t.driver_->tap(*receipts);
    t.driver_->drain();
    return t.waitForTriagePush();
}

// ---- the message screen -------------------------------------------------------------------------

constexpr const char* kBodyWanted = "Body wanted";

bool pageHas(AppFaultTable& t, const std::string& text) {
    return t.shownPage().find(text) != std::string::npos;
}

// The Inbox's first message, its body not yet on the device; the body views
// record what they are given.
void pickMessageWithoutBody(AppFaultTable& t) {
    t.useRecordingWebEngine();
    t.deliverOnService(kInboxFolderID, 1, kBodyWanted);
    pickFirstRow(t);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(t.subject, std::string(kBodyWanted) + " 1");
    t.forgetStoredBody(t.mid);
}

// The message opened from its row; over once the screen shows the body or
// the failure line in place of the downloading one.
::testing::AssertionResult openTheMessage(AppFaultTable& t) {
    if (auto opened = t.openRow(0); !opened) return opened;
    if (!t.waitUntil(
            [&] {
                return pageHas(t, std::string("Body of ") + kBodyWanted) ||
                       pageHas(t, t.localized("kFailedToDownloadMessage"));
            },
            kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the downloading line stayed: " << t.shownPage();
    t.driver_->drain();
    return ::testing::AssertionSuccess();
}

// ---- compose ------------------------------------------------------------------------------------

using messagecompose::ZPMessageComposeViewController;

constexpr const char* kSendTo = "sam@pellam.test";
constexpr const char* kSendSubject = "Lunch on Friday";
constexpr const char* kSendBody = "Shall we meet at 1 & eat <outside>?";
const char* const kSentTwice =
    "the service sends it and its reply is lost; the client cannot ask whether it went, so the next pass "
    "sends it again and it arrives twice";

std::shared_ptr<ZPMessageComposeViewController> composeScreen(AppFaultTable& t) {
    return t.presentedScreen<ZPMessageComposeViewController>();
}

std::vector<std::string> lozengesOf(ZPMessageComposeTokenView& field) {
    std::vector<std::string> out;
    for (const auto& lozenge : field.lozenges()) out.push_back(lozenge->email());
    return out;
}

// The messages of a folder on the service with the subject: their texts.
std::vector<std::string> serviceTexts(AppFaultTable& t, const std::string& fid) {
    return t.service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<std::string> texts;
        mailbox.account(AppFaultTable::kEmail)->folder(fid)->forEach([&](const testservice::Message& m) {
            if (m.subject == kSendSubject) texts.push_back(m.body);
        });
        return texts;
    });
}

// The list's compose button, and a message typed as the user types it.
void writeAMessage(AppFaultTable& t) {
    t.signInToTheInbox();
    t.tapBarItem(t.list().navigationItem().rightBarButtonItem());
    std::shared_ptr<ZPMessageComposeViewController> screen;
    ASSERT_TRUE(t.waitUntil([&] {
        screen = composeScreen(t);
        return screen && screen->isViewLoaded() && screen->view()->window() &&
               screen->appearState() == ui::ViewController::AppearState::Appeared;
    })) << "the compose button opened no compose screen";
    t.driver_->tap(screen->toTokenView());
    t.driver_->type(std::string(kSendTo) + ",");
    t.driver_->tap(screen->subjectLabel());
    t.driver_->type(kSendSubject);
    auto& body = screen->bodyFieldView().bodyTextView();
    t.driver_->tap(body);
    body.setSelectedRange({0, 0});
    t.driver_->type(kSendBody);
    t.driver_->drain();
    ASSERT_EQ(lozengesOf(screen->toTokenView()), std::vector<std::string>{kSendTo});
    ASSERT_EQ(screen->subjectForSaving(), kSendSubject);
    t.subject = kSendSubject;
    t.typed = screen->bodyFieldView().bodyText();
    ASSERT_EQ(t.typed.rfind(kSendBody, 0), 0u) << t.typed;
    t.checkpoint("the message typed");
}

// Send tapped; over once the screen has gone or an alert shows.
::testing::AssertionResult tapSend(AppFaultTable& t) {
    auto screen = composeScreen(t);
    if (!screen) return ::testing::AssertionFailure() << "no compose screen";
    auto* button = screen->sendButton();
    if (!button || !button->isEnabled()) return ::testing::AssertionFailure() << "Send cannot be tapped";
    t.driver_->tap(*button);
    t.driver_->drain();
    if (!t.waitUntil([&] { return ui::AlertView::visibleAlert() || !composeScreen(t); }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the screen neither closed nor told a failure";
    t.settleEngine();
    t.driver_->drain();
    return ::testing::AssertionSuccess();
}

// ---- the contacts ----------------------------------------------------------------------------

// The service's contacts of the signed-in user, by display name.
void serveContacts(AppFaultTable& t, const std::vector<std::string>& names) {
    nlohmann::json contacts = nlohmann::json::array();
    int id = 0;
    for (const auto& name : names) {
        // "Dana First" is dana@pellam.test.
        std::string address;
        for (const char c : name.substr(0, name.find(' ')))
            address += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        contacts.push_back({{"displayname", name},
                            {"id", ++id},
                            {"fields", {{{"type", "email"}, {"value", address + "@pellam.test"}}}}});
    }
    t.service_->withMailbox([&](testservice::Mailbox& mailbox) {
        mailbox.account(AppFaultTable::kEmail)->contacts = contacts;
        return 0;
    });
}

// The names of the service contacts the app's contacts hold, sorted.
// The name a lozenge of the address gets once the contacts are built from
// what the repository holds now.
std::optional<std::string> contactNameNow(const std::string& address) {
    auto& repository = ZPContactRepository::sharedInstance();
    repository.snapshot();
    return repository.existingContactNameWithEmailID(address);
}

std::vector<std::string> heldServiceContacts() {
    std::vector<std::string> names;
    if (const auto held = ZPContactRepository::sharedInstance().zorvelContacts())
        for (const auto& contact : held->contacts) names.push_back(contact->compositeName());
    std::sort(names.begin(), names.end());
    return names;
}

// The display names of the service-contact records in the store, sorted.
std::vector<std::string> storedServiceContacts(AppFaultTable& t) {
    return t.inFreshContext([](const ContextPtr& context) {
        std::vector<std::string> names;
        const auto contacts = context->fetch(store::FetchRequest(datamodel::kEntityZorvelContact));
        EXPECT_TRUE(contacts) << "the store's service contacts";
        if (contacts)
            for (const auto& contact : *contacts)
                names.push_back(contact->stringValue("displayName").value_or(""));
        std::sort(names.begin(), names.end());
        return names;
    });
}

// The syncs that have ended, whatever their outcome: the app's own sync,
// counted on its way back.
std::atomic<int> contactSyncsEnded{0};

void countContactSyncs() {
    ZPContactRepository::sharedInstance().setZorvelContactFetcher(
        [](const ZPContactRepository::AccountPtr& account, std::function<void(bool)> done) {
            ZPZorvelContactFetcher::fetchZorvelContactsForAccount(account, [done](bool success) {
                ++contactSyncsEnded;
                done(success);
            });
        });
}

// The user adds a card to the address book on this computer: the app hears
// of it and asks the service for the account's contacts again. Returns once
// that sync has ended, whatever its outcome.
// The card is named "Card <uid>", at <uid>@home.test.
::testing::AssertionResult addACardAndSync(AppFaultTable& t, const std::string& uid) {
    const auto syncsBefore = t.service_->requestCount("SyncContacts");
    const int endedBefore = contactSyncsEnded;
    {
        std::ofstream card(AppHome::root() / "contacts" / (uid + ".vcf"));
        card << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" << uid << "\r\nFN:Card " << uid << "\r\nN:Card;" << uid
             << ";;;\r\nEMAIL;TYPE=home:" << uid << "@home.test\r\nEND:VCARD\r\n";
    }
    if (!t.waitUntil([&] { return t.service_->requestCount("SyncContacts") > syncsBefore; }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "the new card did not start a sync";
    // A reply held back ends when the client gives up on it.
    if (!t.waitUntil([&] { return contactSyncsEnded > endedBefore; }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the sync never ended";
    t.settleEngine();
    t.driver_->drain();
    return ::testing::AssertionSuccess();
}

// ---- what compose hands to the folder processor ------------------------------------------------

// The pass that a keep or a send starts once the screen has closed: over
// once its request of the row's kind reached the service, its background
// task ended (in the request's callback, or when a file could not go up)
// and the status bar's activity indicator went off.
::testing::AssertionResult passSettled(AppFaultTable& t) {
    const std::string request = t.GetParam().request;
    if (!t.waitUntil([&] { return t.service_->requestCount(request) > t.sentBefore; }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "the pass never sent " << request;
    if (!t.waitUntil([] { return mailprocessing::ZPBackgroundTasks::shared().openTaskCount() == 0; },
                     kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the pass's background task never ended";
    t.settleEngine();
    t.driver_->drain();
    if (!statusBarSpinnerEnds(t))
        return ::testing::AssertionFailure() << "hang: the status bar's activity indicator kept turning";
    return ::testing::AssertionSuccess();
}

// The compose screen still shows what was typed, and is not saving.
void expectTheScreenAsTyped(AppFaultTable& t) {
    auto screen = composeScreen(t);
    EXPECT_TRUE(screen) << "the screen closed on a message this device did not keep";
    if (!screen) return;
    EXPECT_EQ(lozengesOf(screen->toTokenView()), std::vector<std::string>{kSendTo});
    EXPECT_EQ(screen->subjectForSaving(), kSendSubject);
    EXPECT_EQ(screen->bodyFieldView().bodyText(), t.typed) << "the typed text went";
    EXPECT_FALSE(screen->isSaving());
}

// Send tapped: over once the Outbox pass it starts has settled, or once an
// alert tells that this device could not keep the message.
::testing::AssertionResult sendTheMessage(AppFaultTable& t) {
    auto tapped = tapSend(t);
    if (!tapped) return tapped;
    if (composeScreen(t)) return ::testing::AssertionSuccess();
    return passSettled(t);
}

// The texts of the row's messages in the Outbox, as reopening gives them
// back.
std::vector<std::string> textsWaitingInTheOutbox(AppFaultTable& t) {
    return t.inFreshContext([](const ContextPtr& context) {
        std::vector<std::string> out;
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("subject = %@ AND folder.fid = %@",
                                                    {store::Value(std::string(kSendSubject)),
                                                     store::Value(std::string(kOutboxFolderID))})
                                .value();
        auto fetched = context->fetch(request);
        EXPECT_TRUE(fetched) << "the store's Outbox";
        if (fetched)
            for (const auto& m : *fetched)
                out.push_back(compose::reopenedBodyText(m->stringValue("body").value_or("")));
        return out;
    });
}

// ---- drafts ---------------------------------------------------------------------------------------

// The row's draft as the store keeps it in Draft.
struct KeptDraft {
    std::string mid;
    std::string body;           // as reopening gives it back to edit
    bool waitsForSave = false;  // still marked for the service's save
};

std::vector<KeptDraft> storedDrafts(AppFaultTable& t) {
    return t.inFreshContext([](const ContextPtr& context) {
        std::vector<KeptDraft> out;
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("subject = %@ AND folder.fid = %@",
                                                    {store::Value(std::string(kSendSubject)),
                                                     store::Value(std::string(kDraftFolderID))})
                                .value();
        auto fetched = context->fetch(request);
        EXPECT_TRUE(fetched) << "the store's drafts";
        if (fetched)
            for (const auto& m : *fetched)
                out.push_back(
                    {m->stringValue("mid").value_or(""),
                     compose::reopenedBodyText(m->stringValue("body").value_or("")),
                     (recordCast<ZPMessage>(m)->msgType().value_or(0) & kZPMessageTypeDraftSave) != 0});
        return out;
    });
}

bool draftsSaved(AppFaultTable& t) {
    const auto drafts = storedDrafts(t);
    return !drafts.empty() &&
           std::none_of(drafts.begin(), drafts.end(), [](const KeptDraft& d) { return d.waitsForSave; });
}

// Cancel, then the sheet's Save: over once the screen has closed and the
// save it started has settled, or once an alert tells that this device
// could not keep the draft.
::testing::AssertionResult keepTheDraft(AppFaultTable& t) {
    auto screen = composeScreen(t);
    if (!screen) return ::testing::AssertionFailure() << "no compose screen";
    t.tapBarItem(screen->navigationItem().leftBarButtonItem());
    if (!screen->draftActionSheet())
        return ::testing::AssertionFailure() << "Cancel offered no sheet for a typed message";
    if (!t.tapText(t.localized("kSaveButtonTitle")))
        return ::testing::AssertionFailure() << "the sheet offers no Save";
    t.driver_->drain();
    if (!t.waitUntil([&] { return ui::AlertView::visibleAlert() || !composeScreen(t); }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the screen neither closed nor told a failure";
    screen.reset();
    if (composeScreen(t)) {
        t.settleEngine();
        t.driver_->drain();
        return ::testing::AssertionSuccess();
    }
    return passSettled(t);
}

// The save that failed: the draft waits on this device as typed, under the
// id it was given here, for the next pass; nothing is said.
std::string draftWaits(AppFaultTable& t) {
    if (t.faultName == "disk full") {
        t.checkpoint("the draft the disk refused");
        EXPECT_EQ(t.alertMessage(), t.localized(messagecompose::kComposeSaveFailedKey))
            << "the failed keep was not told";
        expectTheScreenAsTyped(t);
        EXPECT_TRUE(storedDrafts(t).empty()) << "Draft holds half a draft";
        if (ui::AlertView::visibleAlert()) t.tapAlertButton(0);
        return "alert, text kept";
    }
    t.checkpoint("the draft's save failed");
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
    EXPECT_FALSE(composeScreen(t)) << "the screen stayed after the draft was kept";
    const auto drafts = storedDrafts(t);
    EXPECT_EQ(drafts.size(), 1u) << "not one draft on this device";
    if (!drafts.empty()) {
        EXPECT_EQ(drafts.front().body, t.typed) << "the typed text went";
        EXPECT_TRUE(drafts.front().waitsForSave) << "the draft is no longer marked for the service's save";
        // Still the id given on this device: the service's comes with its reply.
        EXPECT_EQ(drafts.front().mid.size(), 32u) << drafts.front().mid;
    }
    if (!t.serviceActed()) {
        EXPECT_TRUE(serviceTexts(t, kDraftFolderID).empty()) << "the service kept the draft after all";
    }
    return "silent, kept";
}

// Once the fault is gone: a draft the disk refused is kept again; one the
// service did not take is saved by the pass the list starts when the user
// looks at Drafts.
::testing::AssertionResult saveTheDraftAgain(AppFaultTable& t) {
    if (t.faultName == "disk full") return keepTheDraft(t);
    for (int looks = 0; looks < 3; ++looks) {
        if (auto shown = t.showFolder(t.localized("kDraftsSideBarTitle"), kDraftFolderID); !shown)
            return shown;
        if (t.waitUntil([&] { return draftsSaved(t); }, 10s)) {
            t.settleEngine();
            t.driver_->drain();
            return ::testing::AssertionSuccess();
        }
        if (auto away = t.showFolder(kInboxFolderID, kInboxFolderID); !away) return away;
    }
    return ::testing::AssertionFailure() << "the draft still waits for the service's save";
}

void draftSaved(AppFaultTable& t) {
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
    EXPECT_TRUE(t.waitUntil([&] { return draftsSaved(t); })) << "the draft still waits for its save";
    const auto copies = serviceTexts(t, kDraftFolderID);
    EXPECT_GE(copies.size(), 1u) << "the service holds no copy of the draft";
    EXPECT_LE(copies.size(), t.serviceActed() ? 2u : 1u) << "the service holds the draft more than once";
    for (const auto& body : copies) EXPECT_EQ(body, t.typed) << "not saved as typed";
    // Drafts shows what the service holds.
    if (t.list().currentFolderID() != kDraftFolderID) {
        EXPECT_TRUE(t.showFolder(t.localized("kDraftsSideBarTitle"), kDraftFolderID));
    }
    EXPECT_EQ(storedDrafts(t).size(), copies.size()) << "Drafts holds other copies than the service";
    if (copies.size() == 1) {
        t.checkpoint("the draft saved", AppFaultTable::Compare::ScreenStoreAndService);
        return;
    }
    // The copy kept on this device is dated when it was kept, the one the
    // service kept unheard of when the service saved it: the two may stand
    // in either order.
    t.checkpoint("the draft saved twice");
    auto mids = [](std::vector<AppFaultTable::Row> rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.mid);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(mids(t.storeRows(kDraftFolderID)), mids(t.serviceRows(kDraftFolderID)));
}

const char* const kDraftKeptTwice =
    "the service keeps the draft and its reply is lost; the next save names the draft by the id it has on "
    "this device, which the service never knew, so the service keeps two copies";

// ---- a message's file -------------------------------------------------------------------------------

using messageview::ZPAttachmentSlideShowItem;
using messageview::ZPAttachmentSlideShowViewController;

constexpr const char* kRouteSubject = "The route";
constexpr const char* kRouteFile = "route.txt";
constexpr const char* kRouteText = "From the harbour to the lighthouse, then along the cliffs.";

// The Inbox's newest message carries a text file; its screen is open with
// the file's tile, and the pages record what they are given.
void openAMessageWithAFile(AppFaultTable& t) {
    t.useRecordingWebEngine();
    testservice::Message route;
    route.subject = kRouteSubject;
    route.body = "The way is in the file.";
    route.attachments.push_back({"", "", kRouteFile, "text", "plain", kRouteText});
    t.deliverOnService(kInboxFolderID, {std::move(route)});
    pickFirstRow(t);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(t.subject, kRouteSubject);
    ASSERT_TRUE(t.openRow(0));
    t.finishBodyLoad();
    ASSERT_TRUE(t.waitUntil([&] { return t.messageScreen()->attachmentViews().size() == 1; }))
        << "the message screen shows no tile for the file";
    t.settleEngine();
    t.checkpoint("the message with its file");
}

std::shared_ptr<ZPAttachment> theFile(AppFaultTable& t) {
    auto* screen = t.messageScreen();
    if (!screen || screen->attachmentViews().empty()) return nullptr;
    auto* tile = dynamic_cast<messageview::ZPAttachmentView*>(screen->attachmentViews().front().get());
    return tile ? tile->attachment() : nullptr;
}

std::shared_ptr<ZPAttachmentSlideShowViewController> slideShow(AppFaultTable& t) {
    return t.presentedScreen<ZPAttachmentSlideShowViewController>();
}

// The slide show's page of the file, once it is built.
std::shared_ptr<ZPAttachmentSlideShowItem> filePage(AppFaultTable& t) {
    auto show = slideShow(t);
    if (!show || show->slideShowItemSlots().empty()) return nullptr;
    return show->slideShowItemSlots().front();
}

std::string pageText(const ZPAttachmentSlideShowItem& page) {
    const auto& content = page.webView()->content();
    if (!content) return {};
    return content->source == ui::WebContent::Source::HTMLString
               ? content->html
               : std::string(content->data.begin(), content->data.end());
}

// The tile tapped; over once the slide show's page shows the file or says
// why not, its spinner stopped.
::testing::AssertionResult openTheFile(AppFaultTable& t) {
    auto* screen = t.messageScreen();
    if (!screen || screen->attachmentViews().empty()) return ::testing::AssertionFailure() << "no file tile";
    t.driver_->tap(*screen->attachmentViews().front());
    t.driver_->drain();
    std::shared_ptr<ZPAttachmentSlideShowItem> page;
    if (!t.waitUntil(
            [&] {
                page = filePage(t);
                return page && page->webView()->content().has_value();
            },
            kSpinnerLimit))
        return ::testing::AssertionFailure()
               << "hang: the page was given nothing to show"
               << (page && page->activityView()->isAnimating() ? ", its spinner turning" : "");
    // The page's side: what it was given is drawn.
    if (page->webView()->isLoading()) ui::RecordingWebEngine::of(*page->webView()).finishLoad({320, 480});
    t.driver_->drain();
    if (!t.waitUntil([&] { return !page->activityView()->isAnimating(); }, kSpinnerLimit))
        return ::testing::AssertionFailure() << "hang: the page's spinner kept turning";
    if (!statusBarSpinnerEnds(t))
        return ::testing::AssertionFailure() << "hang: the status bar's activity indicator kept turning";
    t.settleEngine();
    t.driver_->drain();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult closeTheSlideShow(AppFaultTable& t) {
    auto show = slideShow(t);
    if (!show) return ::testing::AssertionFailure() << "no slide show";
    t.tapBarItem(show->navigationItem().leftBarButtonItem());
    show.reset();
    if (!t.waitUntil([&] { return !slideShow(t); }))
        return ::testing::AssertionFailure() << "the close button left the slide show up";
    t.driver_->drain();
    return ::testing::AssertionSuccess();
}

// ---- a picture in compose ---------------------------------------------------------------------------

// The photo library as the test plays it: the request waits for its answer.
struct HeldChooser : ui::ImageChooser {
    std::function<void(ui::ImageChoice)> pending;
    void choosePicture(std::function<void(ui::ImageChoice)> done) override { pending = std::move(done); }
};

constexpr const char* kPictureName = "harbour.png";

ui::ImagePtr harbourPicture() {
    QImage pixels(64, 48, QImage::Format_RGB32);
    pixels.fill(QColor(30, 110, 160));
    return ui::imageFromQImage(pixels);
}

// The bytes the screen makes of the picture: a PNG, as its name says.
std::string harbourBytes() {
    const Bytes png = ui::pngRepresentation(*harbourPicture());
    return std::string(png.begin(), png.end());
}

// The message typed, then a picture from the library through the attach
// button's sheet.
void writeAMessageWithAPicture(AppFaultTable& t) {
    auto library = std::make_shared<HeldChooser>();
    ui::ImagePickerController::setChooser(library);
    writeAMessage(t);
    if (::testing::Test::HasFatalFailure()) return;
    auto screen = composeScreen(t);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(t.driver_->tap(screen->attachButton()));
    t.driver_->drain();
    ASSERT_TRUE(screen->cameraActionSheet() && screen->cameraActionSheet()->isVisible()) << "no attach sheet";
    ASSERT_TRUE(t.tapText(t.localized("kChooseFromLibraryButtonTitle")));
    ASSERT_TRUE(library->pending) << "the library was not asked";
    auto answer = std::move(library->pending);
    answer(ui::ImageChoice::picture(
        {harbourPicture(), std::string("file:///pictures/") + kPictureName, kPictureName}));
    ASSERT_TRUE(t.waitUntil([&] { return !screen->attachments().hasPendingAttachments(); }))
        << "the picture stayed pending";
    t.driver_->drain();
    ASSERT_EQ(screen->attachmentView().numberOfThumbnails(), 1u);
    ASSERT_EQ(screen->bodyFieldView().bodyText(), t.typed);
    t.checkpoint("the message with its picture");
}

::testing::AssertionResult sendWithThePicture(AppFaultTable& t) {
    auto tapped = tapSend(t);
    if (!tapped) return tapped;
    if (composeScreen(t))
        return ::testing::AssertionFailure() << "the screen stayed: " << t.alertMessage().value_or("");
    return passSettled(t);
}

// The files of the row's message in the Outbox, as this device keeps them
// for their upload.
std::vector<std::string> filesWaitingInTheOutbox(AppFaultTable& t) {
    return t.inFreshContext([](const ContextPtr& context) {
        std::vector<std::string> out;
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("subject = %@ AND folder.fid = %@",
                                                    {store::Value(std::string(kSendSubject)),
                                                     store::Value(std::string(kOutboxFolderID))})
                                .value();
        auto fetched = context->fetch(request);
        EXPECT_TRUE(fetched) << "the store's Outbox";
        if (fetched)
            for (const auto& object : *fetched)
                for (const auto& file : recordCast<ZPMessage>(object)->attachments()) {
                    const auto data = file->dataCachedLocally();
                    out.push_back(data ? std::string(data->begin(), data->end()) : std::string("(none)"));
                }
        return out;
    });
}

// Each folder the list shows starts an Outbox pass: the user looks at
// another folder and back until the message has gone.
::testing::AssertionResult sendFromTheOutbox(AppFaultTable& t) {
    for (int looks = 0; looks < 3; ++looks) {
        if (auto away = t.showFolder("Receipts", "Receipts"); !away) return away;
        if (t.waitUntil(
                [&] {
                    return !serviceTexts(t, kSentFolderID).empty() && t.storeRows(kOutboxFolderID).empty();
                },
                10s)) {
            t.settleEngine();
            t.driver_->drain();
            return ::testing::AssertionSuccess();
        }
        if (auto back = t.showFolder(kInboxFolderID, kInboxFolderID); !back) return back;
    }
    return ::testing::AssertionFailure() << "the message never left the Outbox";
}

// The files of the row's message in the service's Sent, by name.
std::map<std::string, std::string> sentFiles(AppFaultTable& t) {
    return t.service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::map<std::string, std::string> files;
        mailbox.account(AppFaultTable::kEmail)
            ->folder(kSentFolderID)
            ->forEach([&](const testservice::Message& m) {
                if (m.subject != kSendSubject) return;
                for (const auto& a : m.attachments) files[a.name] = a.data;
            });
        return files;
    });
}

const char* const kUploadKeptUnused =
    "the service keeps the picture and its reply is lost; the next pass uploads it again and the first copy "
    "stays unused";

// ---- the rows ----------------------------------------------------------------------------------

const UiAction kActions[] = {
    {"sign-in",
     "pwtoken_get",
     [](AppFaultTable& t) { t.startSignedOut(); },
     signInOnce,
     signInRefused,
     [](AppFaultTable& t) {
         auto signedIn = signInOnce(t);
         if (!signedIn) return signedIn;
         return t.waitForInbox();
     },
     [](AppFaultTable& t) {
         EXPECT_TRUE(t.delegate_->currentAccount());
         theFolderAgrees(t, kInboxFolderID);
     },
     {{"cookies", kNoCookiesYet}}},

    {"Inbox on showing", "CheckMail",
     [](AppFaultTable& t) {
         t.signInToTheInbox();
         ASSERT_TRUE(t.showFolder("Receipts", "Receipts"));
         t.deliverOnService(kInboxFolderID, 1, "Later news", 1.9e9);
     },
     [](AppFaultTable& t) { return t.showFolder(kInboxFolderID, kInboxFolderID); },
     [](AppFaultTable& t) {
         const auto word = checkFailedQuietly(t, "the Inbox's check");
         EXPECT_FALSE(t.storeHolds(kInboxFolderID, "Later news 1")) << "the new mail came through a failure";
         EXPECT_FALSE(t.rowsOnScreen().empty()) << "the Inbox's rows went";
         return word;
     },
     [](AppFaultTable& t) {
         auto away = t.showFolder("Receipts", "Receipts");
         if (!away) return away;
         return t.showFolder(kInboxFolderID, kInboxFolderID);
     },
     [](AppFaultTable& t) {
         EXPECT_TRUE(t.storeHolds(kInboxFolderID, "Later news 1"));
         theFolderAgrees(t, kInboxFolderID);
     }},

    {"folder switch", "CheckMail", [](AppFaultTable& t) { t.signInToTheInbox(); },
     [](AppFaultTable& t) { return t.showFolder("Receipts", "Receipts"); },
     [](AppFaultTable& t) {
         const auto word = checkFailedQuietly(t, "the folder's check");
         EXPECT_TRUE(t.storeRows("Receipts").empty()) << "rows came through a failure";
         return word;
     },
     [](AppFaultTable& t) {
         auto away = t.showFolder(kInboxFolderID, kInboxFolderID);
         if (!away) return away;
         return t.showFolder("Receipts", "Receipts");
     },
     [](AppFaultTable& t) {
         EXPECT_FALSE(t.storeRows("Receipts").empty());
         theFolderAgrees(t, "Receipts");
     }},

    {"pull to refresh", "CheckMail",
     [](AppFaultTable& t) {
         t.signInToTheInbox();
         t.deliverOnService(kInboxFolderID, 2, "Fresh news");
     },
     [](AppFaultTable& t) {
         t.pullToRefresh();
         // The strip is done once it is back to rest or shows its error, and
         // the list's check is over.
         if (!t.waitUntil(
                 [&] {
                     const auto state = t.strip()->state();
                     return t.service_->requestCount("CheckMail") > t.sentBefore &&
                            !t.list().checkMailInProgress() &&
                            (state == ZPPullToRefreshStateNormal || state == ZPPullToRefreshStateError);
                 },
                 kSpinnerLimit))
             return ::testing::AssertionFailure() << "hang: the pull strip kept loading";
         t.settleEngine();
         t.driver_->drain();
         return ::testing::AssertionSuccess();
     },
     [](AppFaultTable& t) {
         // The strip's error comes after a second look at the network.
         EXPECT_TRUE(t.waitUntil([&] { return t.strip()->state() == ZPPullToRefreshStateError; }, 10s))
             << "the failed pull was not told";
         EXPECT_EQ(t.strip()->errorLabel().text(), t.localized("kRefreshErrorMessage"));
         EXPECT_EQ(t.list().tableView().contentInset().top, 0) << "the strip stays open";
         // Once the rows rest the list asks the service again for those on
         // screen, which may bring the new mail by a request that worked;
         // without such a request it cannot have come.
         if (t.service_->requestCount("ListMessages") == t.listsBefore) {
             EXPECT_FALSE(t.storeHolds(kInboxFolderID, "Fresh news 1"))
                 << "the new mail came through a failure";
             EXPECT_EQ(t.rowsOnScreen(), t.rowsBefore) << "the rows changed under a failed pull";
         }
         checkFailedQuietly(t, "the pull");
         return std::string("error shown");
     },
     [](AppFaultTable& t) {
         const std::size_t checks = t.service_->requestCount("CheckMail");
         t.pullToRefresh();
         if (!t.waitUntil(
                 [&] {
                     return t.service_->requestCount("CheckMail") > checks &&
                            !t.list().checkMailInProgress() &&
                            t.strip()->state() == ZPPullToRefreshStateNormal;
                 },
                 kSpinnerLimit))
             return ::testing::AssertionFailure() << "the pull after the fault did not end at rest";
         t.settleEngine();
         t.driver_->drain();
         return ::testing::AssertionSuccess();
     },
     [](AppFaultTable& t) {
         EXPECT_EQ(t.strip()->state(), ZPPullToRefreshStateNormal);
         EXPECT_NE(t.strip()->lastUpdateDate(), t.stampBefore) << "a pull that worked did not say so";
         EXPECT_TRUE(t.storeHolds(kInboxFolderID, "Fresh news 1"));
         theFolderAgrees(t, kInboxFolderID);
     }},

    {"next page", "ListMessages",
     [](AppFaultTable& t) {
         t.addServiceFolder(kBigFolderID, "Archive");
         t.deliverOnService(kBigFolderID, kBigFolderSize, "Old letter", 1.5e9);
         t.signInToTheInbox();
         const std::size_t pages = t.service_->requestCount("ListMessages");
         ASSERT_TRUE(t.showFolder("Archive", kBigFolderID));
         // The page the list asks for behind the scenes after a folder shows.
         ASSERT_TRUE(t.waitUntil([&] {
             return t.service_->requestCount("ListMessages") > pages &&
                    t.storeRows(kBigFolderID).size() == kZPBackgroundPageStart + kZPBackgroundPageSize;
         }));
         t.settleEngine();
         t.checkpoint("the big folder", AppFaultTable::Compare::ScreenStoreAndService);
     },
     [](AppFaultTable& t) { return t.scrollUntilAPageIsAsked(); },
     [](AppFaultTable& t) {
         t.checkpoint("the page failed");
         EXPECT_FALSE(t.pageSpinnerShows()) << "the footer spinner kept turning";
         // The list also asks again for the rows on screen once scrolling
         // rests (the same request): only when it did not may no row have come.
         if (t.service_->requestCount("ListMessages") == t.sentBefore + 1) {
             EXPECT_EQ(t.storeRows(kBigFolderID).size(), kZPBackgroundPageStart + kZPBackgroundPageSize)
                 << "rows came through a failure";
         }
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_EQ(t.strip()->lastUpdateDate(), t.stampBefore) << "the list says it was updated just now";
         return std::string("silent");
     },
     [](AppFaultTable& t) {
         // The list's refresh of the rows on screen asks with the same
         // request; the user scrolls on until the page has come.
         for (int asks = 0; asks < 3; ++asks) {
             auto asked = t.scrollUntilAPageIsAsked();
             if (!asked) return asked;
             if (t.waitUntil([&] { return t.storeRows(kBigFolderID).size() == kBigFolderSize; }, 5s))
                 return ::testing::AssertionSuccess();
         }
         return ::testing::AssertionFailure() << "the page did not arrive";
     },
     [](AppFaultTable& t) {
         // The rest of the folder comes as the user scrolls on (the list's
         // refresh of the rows on screen may have been the request that met
         // the fault, and no page was asked yet).
         for (int pages = 0; pages < 3 && t.storeRows(kBigFolderID).size() < kBigFolderSize; ++pages)
             EXPECT_TRUE(t.scrollUntilAPageIsAsked());
         EXPECT_TRUE(t.waitUntil([&] { return t.storeRows(kBigFolderID).size() == kBigFolderSize; }));
         EXPECT_FALSE(t.pageSpinnerShows());
         EXPECT_EQ(t.list().fetchedObjectsCount(), static_cast<std::size_t>(kBigFolderSize));
         t.checkpoint("the pages arrived", AppFaultTable::Compare::ScreenStoreAndService);
     }},

    {"swipe trash",
     "MoveMessage",
     pickFirstRow,
     [](AppFaultTable& t) {
         if (auto open = t.swipeOpen(0); !open) return open;
         t.driver_->tap(*t.list().sideSwipeController().sideSwipeToolbarUtility().trashButton());
         t.driver_->drain();
         return t.waitForTriagePush();
     },
     [](AppFaultTable& t) { return movedAndKept(t, kTrashFolderID); },
     [](AppFaultTable& t) { return t.pushByShowing("Trash", kTrashFolderID); },
     [](AppFaultTable& t) { movedOnTheService(t, kTrashFolderID); },
     {},
     {{"truncated", "the service moves it and the reply is lost; the change is dropped at the next push"},
      {"delay", "the service moves it after the client gave up; the change is dropped at the next push"}}},

    {"star",
     "FlagMessage",
     pickFirstRow,
     [](AppFaultTable& t) {
         if (auto open = t.swipeOpen(0); !open) return open;
         t.driver_->tap(*t.list().sideSwipeController().sideSwipeToolbarUtility().starButton());
         t.driver_->drain();
         return t.waitForTriagePush();
     },
     [](AppFaultTable& t) {
         t.checkpoint("the star under the fault");
         EXPECT_EQ(t.storedFlag(kInboxFolderID, t.mid), std::optional<bool>(true)) << "the star went";
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         if (!t.serviceActed()) {
             EXPECT_EQ(t.pendingTtls(), std::vector<std::int64_t>{kZPLocallyModifiedMessageTTL - 1})
                 << "the change is not pending with a try spent";
             EXPECT_FALSE(t.serviceFlagged(t.mid)) << "the service took the star after all";
         }
         return std::string("kept");
     },
     [](AppFaultTable& t) { return t.pushByShowing(kInboxFolderID, kInboxFolderID); },
     [](AppFaultTable& t) {
         EXPECT_TRUE(t.serviceFlagged(t.mid)) << "not starred on the service";
         // The Inbox's check follows the push at once and may be answered
         // from before it: its reply must not take the star off the device.
         EXPECT_EQ(t.storedFlag(kInboxFolderID, t.mid), std::optional<bool>(true))
             << "the star went from the device after its push";
         theFolderAgrees(t, kInboxFolderID);
     },
     {},
     {{"truncated", "the service stars it and the reply is lost; the next push stars it again"},
      {"delay", "the service stars it after the client gave up; the next push stars it again"}}},

    {"move (picker)",
     "MoveMessage",
     pickFirstRow,
     moveThroughThePicker,
     [](AppFaultTable& t) { return movedAndKept(t, "Receipts"); },
     [](AppFaultTable& t) { return t.pushByShowing("Receipts", "Receipts"); },
     [](AppFaultTable& t) { movedOnTheService(t, "Receipts"); },
     {},
     {{"truncated", "the service moves it and the reply is lost; the change is dropped at the next push"},
      {"delay", "the service moves it after the client gave up; the change is dropped at the next push"}}},

    {"message body", "GetMessage", pickMessageWithoutBody, openTheMessage,
     [](AppFaultTable& t) {
         t.checkpoint("the body could not be fetched");
         EXPECT_TRUE(pageHas(t, t.localized("kFailedToDownloadMessage"))) << t.shownPage();
         auto* screen = t.messageScreen();
         EXPECT_TRUE(screen && !screen->bodyLoaded());
         auto* navigation = screen ? screen->navigationController() : nullptr;
         EXPECT_TRUE(navigation && navigation->isToolbarHidden())
             << "a reply toolbar for a body that never came";
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_TRUE(statusBarSpinnerEnds(t)) << "the status bar's activity indicator kept turning";
         return std::string("failure line");
     },
     [](AppFaultTable& t) {
         // Back to the list and the message opened again.
         auto* screen = t.messageScreen();
         if (!screen) return ::testing::AssertionFailure() << "no message screen";
         t.tapBarItem(screen->navigationItem().leftBarButtonItem());
         if (!t.waitUntil([&] { return t.messageScreen() == nullptr; }))
             return ::testing::AssertionFailure() << "the back button left the message screen";
         return openTheMessage(t);
     },
     [](AppFaultTable& t) {
         EXPECT_TRUE(pageHas(t, std::string("Body of ") + kBodyWanted + " 1")) << t.shownPage();
         t.finishBodyLoad();
         auto* screen = t.messageScreen();
         ASSERT_TRUE(screen);
         EXPECT_TRUE(screen->bodyLoaded());
         EXPECT_FALSE(screen->navigationController()->isToolbarHidden()) << "no reply toolbar with the body";
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         t.checkpoint("the body fetched");
     }},

    {"report a problem",
     "report",
     [](AppFaultTable& t) {
         t.signInToTheInbox();
         ASSERT_TRUE(t.openSendFeedback());
         auto screen = t.presentedScreen<app::ZPReportProblemViewController>();
         // Typed over what the screen starts with.
         t.driver_->tap(*screen->userCommentTextView());
         screen->userCommentTextView()->setSelectedRange({0, screen->userCommentTextView()->text().size()});
         t.driver_->type(kComment);
         ASSERT_EQ(screen->userCommentTextView()->text(), kComment);
         t.checkpoint("the report typed");
     },
     [](AppFaultTable& t) { return t.sendReport(); },
     [](AppFaultTable& t) {
         t.checkpoint("the report failed");
         EXPECT_EQ(t.alertMessage(), t.localized("kReportProblemFailed")) << "the failure was not told";
         if (ui::AlertView::visibleAlert()) t.tapAlertButton(0);
         // What the user typed is there when the report screen is opened again.
         EXPECT_TRUE(t.openSendFeedback());
         auto screen = t.presentedScreen<app::ZPReportProblemViewController>();
         EXPECT_TRUE(screen && screen->userCommentTextView());
         if (screen && screen->userCommentTextView()) {
             EXPECT_EQ(screen->userCommentTextView()->text(), kComment) << "the typed report went";
         }
         return std::string("error shown");
     },
     [](AppFaultTable& t) { return t.sendReport(); },
     [](AppFaultTable& t) {
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         const auto reports = t.service_->requests("report");
         ASSERT_FALSE(reports.empty());
         ASSERT_EQ(reports.back().form.count("r"), 1u);
         EXPECT_EQ(reports.back().form.at("r"), kComment);
         t.checkpoint("the report went", AppFaultTable::Compare::ScreenStoreAndService);
     },
     {{"non-JSON", "the report's reply is not read: a 200 is the report taken"},
      {"cookies", "the report carries no session cookies"}}},

    // The account's service contacts come at the sign-in and again whenever
    // the address book on this computer changes.
    {"contacts sync", "SyncContacts",
     [](AppFaultTable& t) {
         // As in a new process: no contacts held from an earlier world.
         ZPContactRepository::sharedInstance().clear();
         std::filesystem::create_directories(AppHome::root() / "contacts");
         serveContacts(t, {"Dana First"});
         t.signInToTheInbox();
         t.settleEngine();
         ASSERT_EQ(heldServiceContacts(), std::vector<std::string>{"Dana First"});
         countContactSyncs();
         serveContacts(t, {"Dana First", "Evan Later"});
     },
     [](AppFaultTable& t) { return addACardAndSync(t, "one"); },
     [](AppFaultTable& t) {
         t.checkpoint("the contacts' sync failed");
         EXPECT_EQ(heldServiceContacts(), std::vector<std::string>{"Dana First"})
             << "the contacts held before the failed sync changed";
         EXPECT_EQ(storedServiceContacts(t), std::vector<std::string>{"Dana First"})
             << "the stored contacts changed through a failure";
         EXPECT_TRUE(contactNameNow("dana@pellam.test")) << "a lozenge lost its name";
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_TRUE(statusBarSpinnerEnds(t)) << "the status bar's activity indicator kept turning";
         return std::string("silent, kept");
     },
     [](AppFaultTable& t) { return addACardAndSync(t, "two"); },
     [](AppFaultTable& t) {
         const std::vector<std::string> both = {"Dana First", "Evan Later"};
         EXPECT_EQ(heldServiceContacts(), both);
         EXPECT_EQ(storedServiceContacts(t), both) << "not one set of records";
         EXPECT_EQ(contactNameNow("evan@pellam.test"), std::optional<std::string>("Evan Later"));
         EXPECT_EQ(contactNameNow("one@home.test"), std::optional<std::string>("Card one"))
             << "the new card is not among the contacts";
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         t.checkpoint("the contacts synced", AppFaultTable::Compare::ScreenStoreAndService);
     }},

    // Send stores the message in the Outbox and closes the screen; the
    // Outbox pass it starts sends it.
    {"send",
     "SendMessage",
     writeAMessage,
     sendTheMessage,
     [](AppFaultTable& t) {
         if (t.faultName == "disk full") {
             t.checkpoint("the send the disk refused");
             EXPECT_EQ(t.alertMessage(), t.localized(messagecompose::kComposeSaveFailedKey))
                 << "the failed save was not told";
             expectTheScreenAsTyped(t);
             EXPECT_TRUE(t.storeRows(kOutboxFolderID).empty()) << "the Outbox holds half a message";
             EXPECT_TRUE(serviceTexts(t, kSentFolderID).empty()) << "sent though it was not kept";
             if (ui::AlertView::visibleAlert()) t.tapAlertButton(0);
             return std::string("alert, text kept");
         }
         t.checkpoint("the send failed");
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_FALSE(composeScreen(t)) << "the screen stayed after the message was kept";
         EXPECT_EQ(textsWaitingInTheOutbox(t), std::vector<std::string>{t.typed})
             << "the message does not wait in the Outbox as typed";
         if (!t.serviceActed()) {
             EXPECT_TRUE(serviceTexts(t, kSentFolderID).empty()) << "the service sent it after all";
         }
         return std::string("silent, waits");
     },
     [](AppFaultTable& t) {
         if (t.faultName != "disk full") return sendFromTheOutbox(t);
         auto tapped = tapSend(t);
         if (!tapped) return tapped;
         if (composeScreen(t))
             return ::testing::AssertionFailure() << "the screen stayed: " << t.alertMessage().value_or("");
         // The Outbox pass the save starts.
         if (!t.waitUntil(
                 [&] {
                     return !serviceTexts(t, kSentFolderID).empty() && t.storeRows(kOutboxFolderID).empty();
                 },
                 kSpinnerLimit))
             return ::testing::AssertionFailure() << "the message never left the Outbox";
         t.settleEngine();
         t.driver_->drain();
         return ::testing::AssertionSuccess();
     },
     [](AppFaultTable& t) {
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_TRUE(t.waitUntil([&] { return t.storeRows(kOutboxFolderID).empty(); }))
             << "the message stayed in the Outbox";
         const auto sent = serviceTexts(t, kSentFolderID);
         EXPECT_GE(sent.size(), 1u) << "not in Sent on the service";
         EXPECT_LE(sent.size(), t.serviceActed() ? 2u : 1u) << "sent more than once";
         for (const auto& body : sent) EXPECT_EQ(body, t.typed) << "not sent as typed";
         if (t.faultName == "disk full") {
             EXPECT_EQ(t.service_->requestCount("SendMessage"), t.sentBefore + 1);
         }
         t.checkpoint("the message sent", AppFaultTable::Compare::ScreenStoreAndService);
     },
     {},
     {{"truncated", kSentTwice}, {"delay", kSentTwice}},
     true},
    // Keep Draft stores the draft on this device and closes the screen; the
    // pass it starts saves the draft on the service.
    {"keep a draft",
     "SaveMessage",
     writeAMessage,
     keepTheDraft,
     draftWaits,
     saveTheDraftAgain,
     draftSaved,
     {},
     {{"truncated", kDraftKeptTwice}, {"delay", kDraftKeptTwice}},
     true},

    // The tile's file through the slide show. While the file is not cached
    // the tile's look-up, the page's look-up and the page's own ask each
    // queue a download of it; one that fails answers those queued behind
    // it, and an ask that comes after the failure tries again, so the fault
    // covers up to three requests.
    {"attachment download",
     "download",
     openAMessageWithAFile,
     openTheFile,
     [](AppFaultTable& t) {
         t.checkpoint("the file could not be had");
         auto page = filePage(t);
         EXPECT_TRUE(page) << "no page for the file";
         if (page) {
             EXPECT_NE(pageText(*page).find(t.localized(messageview::kGenericErrorMessageKey)),
                       std::string::npos)
                 << "the page does not say it failed: " << pageText(*page);
             EXPECT_FALSE(page->shareEnabled()) << "the error page offers to share";
         }
         auto show = slideShow(t);
         EXPECT_TRUE(show && show->shareButton()->isHidden()) << "a share button for a file that never came";
         auto file = theFile(t);
         EXPECT_TRUE(file);
         if (file) {
             EXPECT_FALSE(
                 mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().attachmentCached(file))
                 << "the failed download was cached";
         }
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         return std::string("error page");
     },
     [](AppFaultTable& t) {
         auto closed = closeTheSlideShow(t);
         if (!closed) return closed;
         return openTheFile(t);
     },
     [](AppFaultTable& t) {
         auto page = filePage(t);
         ASSERT_TRUE(page) << "no page for the file";
         EXPECT_EQ(pageText(*page), kRouteText) << "the page does not show the file";
         auto file = theFile(t);
         ASSERT_TRUE(file);
         auto& cache = mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
         const auto kept = readFile(cache.filePathForAttachment(file));
         EXPECT_TRUE(kept && std::string(kept->begin(), kept->end()) == kRouteText)
             << "the cache holds another file";
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_TRUE(closeTheSlideShow(t));
         t.checkpoint("the file shown", AppFaultTable::Compare::ScreenStoreAndService);
     },
     {{"non-JSON", "a 200 reply with a body is the file: nothing tells a page of the service's from it"}},
     {},
     false,
     3},

    // Send stores the message in the Outbox and closes the screen; the
    // Outbox pass uploads the picture before it sends.
    {"picture upload",
     "upload",
     writeAMessageWithAPicture,
     sendWithThePicture,
     [](AppFaultTable& t) {
         t.checkpoint("the picture's upload failed");
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_FALSE(composeScreen(t));
         EXPECT_EQ(filesWaitingInTheOutbox(t), std::vector<std::string>{harbourBytes()})
             << "the message does not wait in the Outbox with its picture";
         EXPECT_EQ(t.service_->requestCount("SendMessage"), 0u) << "sent before its picture was up";
         EXPECT_TRUE(serviceTexts(t, kSentFolderID).empty()) << "sent without its picture";
         return std::string("silent, waits");
     },
     sendFromTheOutbox,
     [](AppFaultTable& t) {
         EXPECT_FALSE(ui::AlertView::visibleAlert()) << *t.alertMessage();
         EXPECT_TRUE(t.waitUntil([&] { return !serviceTexts(t, kSentFolderID).empty(); }, kSpinnerLimit));
         EXPECT_EQ(serviceTexts(t, kSentFolderID), std::vector<std::string>{t.typed})
             << "not sent once, as typed";
         EXPECT_EQ(t.service_->requestCount("SendMessage"), 1u);
         EXPECT_EQ(sentFiles(t), (std::map<std::string, std::string>{{kPictureName, harbourBytes()}}))
             << "the picture did not go as picked";
         EXPECT_TRUE(t.waitUntil([&] { return t.storeRows(kOutboxFolderID).empty(); }));
         t.checkpoint("the message sent with its picture", AppFaultTable::Compare::ScreenStoreAndService);
     },
     {},
     {{"truncated", kUploadKeptUnused}, {"delay", kUploadKeptUnused}}},
};

INSTANTIATE_TEST_SUITE_P(FirstHour, AppFaultTable, ::testing::ValuesIn(kActions), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
});

}  // namespace
}  // namespace pellam::test
