#include "e2e/AppScenario.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/ZPMessageListCell.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::test {

namespace {

bool shows(const ui::View& view) {
    return !view.isHidden() && view.alpha() >= 0.01;
}

// Visible views from `view` down, front-most last as the tree orders them.
void visit(ui::View& view, const std::function<void(ui::View&)>& f) {
    if (!shows(view)) return;
    f(view);
    for (const auto& sub : view.subviews()) visit(*sub, f);
}

std::optional<std::string> textOf(const ui::View& view) {
    if (const auto* label = dynamic_cast<const ui::Label*>(&view)) return label->text();
    if (const auto* button = dynamic_cast<const ui::Button*>(&view)) return button->currentTitle();
    if (const auto* field = dynamic_cast<const ui::TextField*>(&view)) return field->text();
    return std::nullopt;
}

// Whether any of the view's ancestors up to its window clips it away or
// places it off the window: a row scrolled out of sight still "shows" by
// its own flags.
bool onWindow(const ui::View& view) {
    const ui::View* window = view.window();
    if (!window) return false;
    const ui::Rect frame = view.convertRectToView(view.bounds(), window);
    const ui::Rect screen = window->bounds();
    return frame.origin.x < screen.origin.x + screen.size.width &&
           frame.origin.x + frame.size.width > screen.origin.x &&
           frame.origin.y < screen.origin.y + screen.size.height &&
           frame.origin.y + frame.size.height > screen.origin.y;
}

// The application's windows that show, front-most first.
std::vector<ui::Window*> windowsFrontFirst() {
    std::vector<ui::Window*> out;
    for (auto* window : ui::Application::sharedApplication().windows())
        if (!window->isHidden()) out.push_back(window);
    std::stable_sort(out.begin(), out.end(), [](const ui::Window* a, const ui::Window* b) {
        return a->windowLevel() > b->windowLevel();
    });
    return out;
}

// A picture whose every pixel is one colour shows nothing of the screen.
bool blank(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) return true;
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (line[x] != first) return false;
    }
    return true;
}

}  // namespace

AppScenarioTest::AppScenarioTest() = default;
AppScenarioTest::~AppScenarioTest() = default;

void AppScenarioTest::TearDown() {
    host_.reset();
    LoginScreenTest::TearDown();
}

// ---- the application ---------------------------------------------------------

void AppScenarioTest::startSignedOut(ui::UserInterfaceIdiom idiom) {
    ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
    ui::Screen::mainScreen().setSize(std::nullopt);
    launchObserver_ = [this] { splashAtLaunch_ = delegate_->splash() != nullptr; };
    realScreens_ = true;
    showSignIn(idiom);
    ASSERT_TRUE(delegate_->window());
    host_ = std::make_unique<uiquick::QuickWindowHost>(delegate_->window(), 1);
    host_->quickWindow().show();
    // The X server maps the window in its own time; on a loaded machine that
    // can take longer than the launch.
    waitUntil([&] { return host_->quickWindow().isExposed(); });
    checkpoint("the sign-in screen");
}

::testing::AssertionResult AppScenarioTest::signInThroughTheScreen(const std::string& password) {
    if (!screen()) return ::testing::AssertionFailure() << "no sign-in screen shows";
    enter(kEmail, password);
    return tapSignInAndWait();
}

::testing::AssertionResult AppScenarioTest::waitForInbox() {
    if (!waitUntil(
            [&] { return delegate_->currentAccount() && !presented() && delegate_->mainUICoordinator(); }))
        return ::testing::AssertionFailure() << "the main screens did not come after the sign-in";
    if (!waitUntil(
            [&] { return list().currentFolderID() == kInboxFolderID && list().fetchedObjectsCount() > 0; }))
        return ::testing::AssertionFailure() << "the Inbox did not fill";
    return waitForList();
}

app::ZPMainUICoordinatorBase& AppScenarioTest::coordinator() {
    auto coordinator =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    EXPECT_TRUE(coordinator) << "no main screens";
    return *coordinator;
}

ZPMessageListViewController& AppScenarioTest::list() {
    return *coordinator().messageListViewController();
}

::testing::AssertionResult AppScenarioTest::waitForList() {
    if (!waitUntil([&] { return !list().checkMailInProgress(); }))
        return ::testing::AssertionFailure() << "the list's check for mail did not end";
    settleEngine();
    driver_->drain();
    return ::testing::AssertionSuccess();
}

bool AppScenarioTest::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return runUntil(
        [&] {
            // The real window hears the X server (exposure, focus) as the
            // application's loop would let it.
            QCoreApplication::processEvents();
            return done();
        },
        limit);
}

// ---- the user's hands ---------------------------------------------------------

ui::View* AppScenarioTest::viewShowing(const std::string& text) {
    for (auto* window : windowsFrontFirst()) {
        ui::View* found = nullptr;
        visit(*window, [&](ui::View& view) {
            if (!found && textOf(view) == text && onWindow(view)) found = &view;
        });
        if (found) return found;
    }
    return nullptr;
}

bool AppScenarioTest::tapText(const std::string& text) {
    ui::View* target = viewShowing(text);
    if (!target) return false;
    ui::View* took = driver_->tap(*target);
    driver_->drain();
    for (ui::View* v = target; v; v = v->superview())
        if (v == took) return true;
    // A label inside a cell or a button: the tap belongs to what holds it.
    for (ui::View* v = took; v; v = v->superview())
        if (v == target) return true;
    return took != nullptr && target->superview() != nullptr &&
           (took == target->superview() || took->superview() == target->superview());
}

::testing::AssertionResult AppScenarioTest::openDrawer() {
    auto& top = *coordinator().topNavigationController();
    const auto& item = top.revealSidebarButton();
    if (!item || !item->customView())
        return ::testing::AssertionFailure() << "the list's bar has no drawer button";
    driver_->tap(*item->customView());
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    if (!waitUntil([&] { return facade.uncoveredSidebar(nullptr, nullptr); }))
        return ::testing::AssertionFailure() << "the drawer did not open";
    driver_->drain();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppScenarioTest::tapDrawerFolder(const std::string& name) {
    auto table = sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().sidebarNavTableView();
    if (!table) return ::testing::AssertionFailure() << "the drawer has no table";
    for (auto* cell : table->visibleCells()) {
        bool named = false;
        visit(*cell, [&](ui::View& view) {
            if (auto text = textOf(view); text && text->rfind(name, 0) == 0) named = true;
        });
        if (!named) continue;
        driver_->tap(*cell);
        driver_->drain();
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the drawer shows no row named " << name;
}

void AppScenarioTest::pullToRefresh() {
    ui::TableView& table = list().tableView();
    const double x = table.bounds().size.width / 2;
    driver_->pan(table, {x, 100}, {x, 400}, 0.4);
    driver_->drain();
}

// ---- what the screen, the store and the service hold --------------------------------

std::vector<AppScenarioTest::Row> AppScenarioTest::rowsOnScreen() {
    std::vector<std::pair<int, Row>> rows;
    ui::TableView& table = list().tableView();
    for (auto* cell : table.visibleCells()) {
        auto* listCell = dynamic_cast<ZPMessageListCell*>(cell);
        auto path = table.indexPathForCell(*cell);
        if (!listCell || !path || !listCell->message() || !shows(*cell) || !onWindow(*cell)) continue;
        rows.push_back({path->row, {listCell->message()->mid().value_or("?"), listCell->subject().text()}});
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> out;
    for (auto& [row, r] : rows) out.push_back(std::move(r));
    return out;
}

std::vector<AppScenarioTest::Row> AppScenarioTest::storeRows(const std::string& fid) {
    return inFreshContext([&](const ContextPtr& context) {
        std::vector<Row> out;
        auto fetched =
            context->fetch(ZPMessageListViewController::fetchRequestForMessagesInFolderWithID(fid, kEmail));
        EXPECT_TRUE(fetched) << "the store's rows of " << fid;
        if (!fetched) return out;
        for (const auto& object : *fetched)
            out.push_back(
                {object->stringValue("mid").value_or("?"), object->stringValue("subject").value_or("")});
        return out;
    });
}

std::vector<AppScenarioTest::Row> AppScenarioTest::serviceRows(const std::string& fid) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<Row> out;
        auto* folder = mailbox.account(kEmail)->folder(fid);
        if (!folder) return out;
        folder->forEach([&](const testservice::Message& m) { out.push_back({m.mid, m.subject}); });
        return out;
    });
}

std::size_t AppScenarioTest::serviceUnread(const std::string& fid) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        auto* folder = mailbox.account(kEmail)->folder(fid);
        return folder ? folder->unread() : std::size_t{0};
    });
}

std::optional<long long> AppScenarioTest::storeUnread(const std::string& fid) {
    return inFreshContext([&](const ContextPtr& context) -> std::optional<long long> {
        auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, context);
        auto folder = account ? account->zp_folderWithID(fid) : nullptr;
        if (!folder) return std::nullopt;
        return folder->unread();
    });
}

std::vector<std::string> AppScenarioTest::textsOnScreen() {
    std::vector<std::string> out;
    for (auto* window : windowsFrontFirst())
        visit(*window, [&](ui::View& view) {
            if (auto text = textOf(view); text && !text->empty() && onWindow(view)) out.push_back(*text);
        });
    return out;
}

bool AppScenarioTest::showsText(const std::string& text) {
    return viewShowing(text) != nullptr;
}

void AppScenarioTest::checkpoint(const std::string& step, Compare compare) {
    SCOPED_TRACE("step: " + step);
    ++checkpoints_;
    driver_->drain();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host_) << "no window shows the application";
    EXPECT_TRUE(host_->quickWindow().isExposed()) << "the window is not on the display";
    const QImage picture = host_->screenshot();
    EXPECT_FALSE(blank(picture)) << "the window drew nothing";
    // The tree as a reviewer reads it; kept beside the picture when asked.
    nlohmann::json tree = nlohmann::json::array();
    for (auto* window : windowsFrontFirst()) tree.push_back(ui::TestDriver::dump(*window));
    EXPECT_FALSE(tree.empty());
    if (const char* keep = std::getenv("PELLAM_E2E_PICTURES"); keep && *keep) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path folder =
            std::filesystem::path(keep) / info->test_suite_name() / info->name();
        std::filesystem::create_directories(folder);
        const std::string stem = std::to_string(checkpoints_);
        picture.save(QString::fromStdString((folder / (stem + ".png")).string()));
        std::ofstream(folder / (stem + ".json")) << tree.dump(1) << "\n";
    }

    auto coordinatorShown =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    if (!coordinatorShown || !delegate_->currentAccount()) return;
    ZPMessageListViewController& shown = *coordinatorShown->messageListViewController();
    const std::string fid = shown.currentFolderID();
    if (fid.empty()) return;
    // The cells show the store's rows, in its order, at their places.
    const auto onScreen = rowsOnScreen();
    const auto stored = storeRows(fid);
    auto* rows = shown.fetchedResultsController();
    ASSERT_TRUE(rows);
    for (std::size_t i = 0; i < onScreen.size(); ++i) {
        const auto& row = onScreen[i];
        auto found =
            std::find_if(stored.begin(), stored.end(), [&](const Row& s) { return s.mid == row.mid; });
        ASSERT_NE(found, stored.end()) << "row " << row.subject << " is not in the store's " << fid;
        EXPECT_EQ(found->subject, row.subject);
        if (i > 0) {
            auto before = std::find_if(stored.begin(), stored.end(),
                                       [&](const Row& s) { return s.mid == onScreen[i - 1].mid; });
            EXPECT_EQ(before + 1, found) << "rows out of the store's order around " << row.subject;
        }
    }
    EXPECT_EQ(shown.fetchedObjectsCount(), stored.size())
        << "the list counts other rows than the store holds";
    std::vector<std::string> mids;
    for (const auto& r : stored) mids.push_back(r.mid);
    std::sort(mids.begin(), mids.end());
    EXPECT_EQ(std::adjacent_find(mids.begin(), mids.end()), mids.end()) << "a message shows twice in " << fid;
    if (compare != Compare::ScreenStoreAndService) return;
    // What the store holds of the folder is the service's newest, in order.
    const auto onService = serviceRows(fid);
    ASSERT_LE(stored.size(), onService.size())
        << "the store holds messages the service's " << fid << " has not";
    EXPECT_EQ(stored,
              std::vector<Row>(onService.begin(), onService.begin() + static_cast<long>(stored.size())));
}

std::vector<std::string> AppScenarioTest::deliverOnService(const std::string& fid, int count,
                                                           const std::string& subjectPrefix,
                                                           double firstReceived) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<std::string> made;
        auto* folder = mailbox.account(kEmail)->folder(fid);
        for (int i = 0; i < count; ++i) {
            testservice::Message m;
            m.subject = subjectPrefix + " " + std::to_string(i + 1);
            m.from = {"sam@pellam.test", "Sam Reed"};
            m.body = "Body of " + m.subject;
            m.received = firstReceived + i;
            made.push_back(mailbox.deliver(*folder, std::move(m)).mid);
        }
        return made;
    });
}

void AppScenarioTest::addServiceFolder(const std::string& fid, const std::string& name) {
    service_->withMailbox([&](testservice::Mailbox& mailbox) {
        mailbox.account(kEmail)->addFolder(fid, name, false);
        return 0;
    });
}

}  // namespace pellam::test
