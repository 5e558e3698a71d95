#include "SampleHost.h"

#include <string>
#include <vector>

#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarCell.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace pellam::sidebarhost {

namespace {

using namespace pellam::ui;

const Color kPaper = Color::rgba8(0xfb, 0xfa, 0xf6);
const Color kInk = Color::rgba8(0x22, 0x24, 0x2c);
// Quieter than the ink, still 4.5:1 on the paper.
const Color kMuted = Color::rgba8(0x5c, 0x60, 0x6c);

std::shared_ptr<Label> line(const std::string& text, const Rect& frame, const Font& font, Color color) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setAutoresizingMask(FlexibleWidth);
    return label;
}

class InboxPage : public ViewController {
  protected:
    void loadView() override {
        auto view = std::make_shared<View>(Rect{0, 0, 320, 460});
        view->setBackgroundColor(kPaper);
        const std::vector<std::pair<std::string, std::string>> rows{
            {"Ada", "Lunch on Friday?"},     {"Grace", "The build is green again"},
            {"Linus", "Re: patch review"},   {"Barbara", "Slides for Tuesday"},
            {"Ken", "Old terminal manuals"}, {"Margaret", "Launch checklist"},
        };
        double y = 12;
        for (const auto& [from, subject] : rows) {
            view->addSubview(line(from, {16, y, 288, 20}, Font::boldSystemFontOfSize(15), kInk));
            view->addSubview(line(subject, {16, y + 20, 288, 18}, Font::systemFontOfSize(13), kMuted));
            auto rule = std::make_shared<View>(Rect{16, y + 47, 304, 0.5});
            rule->setBackgroundColor(Color::rgba8(0xdd, 0xdc, 0xd6));
            rule->setAutoresizingMask(FlexibleWidth);
            view->addSubview(rule);
            y += 56;
        }
        setView(view);
    }
};

}  // namespace

ui::ViewControllerPtr makeTopScreen(std::function<void()> menuTapped) {
    auto inbox = std::make_shared<InboxPage>();
    inbox->setTitle("Inbox");
    inbox->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(
        "Menu", BarButtonItemStyle::Bordered, [menuTapped = std::move(menuTapped)](BarButtonItem&) {
            if (menuTapped) menuTapped();
        }));
    return std::make_shared<NavigationController>(inbox);
}

// ---- the drawer's host ----------------------------------------------------------------------

SampleDrawerHost::SampleDrawerHost()
    : folders{{{"Inbox", "Inbox", "12"},
               {"Drafts", "Draft", "2"},
               {"Sent", "Sent", std::nullopt},
               {"Spam", "%40B%40Bulk", "5", true},
               {"Trash", "Trash", std::nullopt, true}},
              {{"Holiday", std::nullopt, "3"}, {"Receipts", std::nullopt, "14"}}} {}

const SampleDrawerHost::Folder* SampleDrawerHost::folder(ui::IndexPath path) const {
    if (path.section < 0 || static_cast<std::size_t>(path.section) >= folders.size()) return nullptr;
    const auto& rows = folders[static_cast<std::size_t>(path.section)];
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(path.row)];
}

std::optional<unsigned> SampleDrawerHost::numberOfProductNavigationSectionsInZorvelSidebar(
    sidebar::ZorvelSidebar&) {
    return static_cast<unsigned>(folders.size());
}

std::optional<std::optional<std::string>> SampleDrawerHost::titleForHeaderInProductNavigationSection(
    sidebar::ZorvelSidebar&, unsigned section) {
    return section == 1 ? std::optional<std::string>("Folders") : std::nullopt;
}

std::optional<unsigned> SampleDrawerHost::numberOfProductNavigationRowsInSection(sidebar::ZorvelSidebar&,
                                                                                 unsigned section) {
    return section < folders.size() ? static_cast<unsigned>(folders[section].size()) : 0u;
}

std::optional<std::string> SampleDrawerHost::titleForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                                     ui::IndexPath path) {
    const Folder* f = folder(path);
    return f ? std::optional(f->name) : std::nullopt;
}

std::optional<ui::ImagePtr> SampleDrawerHost::iconForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                                     ui::IndexPath path) {
    const Folder* f = folder(path);
    if (!f) return std::nullopt;
    if (f->id == "Inbox") return ui::Image::imageNamed("sdbr-icn-inbox");
    return sidebar::ZSImageAsset::sharedManager().imageWithKey("Sidebar-Product-Navigation-Icon-Placeholder");
}

std::optional<std::optional<std::string>> SampleDrawerHost::badgeCountForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const Folder* f = folder(path);
    if (!f) return std::nullopt;
    return f->count;
}

std::optional<int> SampleDrawerHost::cellAccessoryTypeForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const Folder* f = folder(path);
    return f && f->emptiable ? sidebar::ZorvelSidebarCellAccessoryActionButton
                             : sidebar::ZorvelSidebarCellAccessoryNone;
}

std::optional<ui::ImagePtr> SampleDrawerHost::cellAccessoryIconForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath) {
    return ui::ImagePtr{};
}

std::optional<std::string> SampleDrawerHost::analyticsTitleForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const Folder* f = folder(path);
    return f ? f->id : std::nullopt;
}

sidebar::ZSAnswered SampleDrawerHost::didSelectProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar& facade,
                                                                               ui::IndexPath path) {
    const Folder* f = folder(path);
    if (!f) return sidebar::kZSAnswered;
    heard.push_back("folder " + f->name);
    // The top screen shows the folder, and the drawer closes over it.
    if (const auto& sliding = facade.slidingViewController()) {
        if (auto* navigation = dynamic_cast<NavigationController*>(sliding->topViewController().get())) {
            if (ViewController* page = navigation->topViewController()) page->setTitle(f->name);
        }
    }
    facade.coverSidebarAnimated(true);
    return sidebar::kZSAnswered;
}

sidebar::ZSAnswered SampleDrawerHost::actionButtonTappedForProductNavigationRowWithIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    if (const Folder* f = folder(path)) heard.push_back("empty " + f->name);
    return sidebar::kZSAnswered;
}

std::optional<bool> SampleDrawerHost::didSelectRowInToolsSection(sidebar::ZorvelSidebar&, int tool) {
    heard.push_back("tool " + std::to_string(tool));
    return false;
}

sidebar::ZSAnswered SampleDrawerHost::zorvelSidebarPullToRefreshDidBeginRefresh() {
    heard.push_back("refresh");
    // Nothing to fetch here: the refresh ends on the next turn.
    dispatch::Queue::main()->async(
        [] { sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().stopPullToRefresh(); });
    return sidebar::kZSAnswered;
}

void attachSampleDrawer(SampleDrawerHost& host) {
    sidebar::ZorvelSidebar& facade = sidebar::ZorvelSidebar::sharedManager();
    facade.addNavigationSidebarWithDataSource(&host, &host);
    auto& handle = facade.sidebarNavigationController();
    handle.setUserName("Pat Doe", nullptr);
    handle.setIdentityBarSubtitle("pat.doe@zorvel.example");
    handle.setSignedIn(true);
}

ui::ViewControllerPtr installSampleHost(const ui::WindowPtr& window, SampleDrawerHost& host) {
    using sidebar::ZorvelSidebar;
    auto top = makeTopScreen([] { ZorvelSidebar::sharedManager().sidebarButtonTapped(); });
    // The host is the maker's mail app: the drawer lists the other apps.
    ZorvelSidebar::sharedManager().setAppID(std::to_string(sidebar::ZSMailAppStoreID()));
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, std::shared_ptr<sidebar::ZSAnalyticsTracker>{});
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.setBounceLeftAmount(0, 0);
    attachSampleDrawer(host);
    facade.setLogLevel(2);
    facade.setPullDownStyle(1);
    top->view()->addGestureRecognizer(facade.slidingViewPanGesture());
    return top;
}

}  // namespace pellam::sidebarhost
