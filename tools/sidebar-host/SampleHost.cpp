/*
 * Builds the sample screens and answers the sidebar's questions from a small set of folders.
 * installSampleHost makes the top screen, sets up the shared facade and attaches a
 * SampleDrawerHost, whose callbacks look rows up in `folders` by index path. A tap on a row and a
 * pick in the search results both end in open(), which notes the action in `heard` and then loads
 * the page, or shows the folder and closes the drawer. Typed text refreshes `results_`, which the
 * results table reads directly. LoopbackPages serves its two pages from a thread of its own. The
 * facade is handed plain pointers to the host, so the host must outlive their use.
 */
#include "SampleHost.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <httplib.h>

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
#include "platform/ui/PlatformServices.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::sidebarhost {

namespace {

using namespace pellam::ui;

// pageHtml repeats this colour and the ink in its style, as #fbfaf6 and #22242c. Change both
// places together, or the served pages stop matching the inbox.
const Color kPaper = Color::rgba8(0xfb, 0xfa, 0xf6);
const Color kInk = Color::rgba8(0x22, 0x24, 0x2c);
// Quieter than the ink, still 4.5:1 on the paper.
const Color kMuted = Color::rgba8(0x5c, 0x60, 0x6c);

// Frames are given for a page 320 wide: 16 + 288 leaves a margin of 16 at the right. The flexible
// width keeps both margins when the page is resized.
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
        // Rows are 56 apart: the sender takes y to y + 20, the subject y + 20 to y + 38, and the
        // rule lies at y + 47. The sixth row starts at 12 + 5 * 56 = 292 and its rule is at 339,
        // inside the 460 of the page.
        double y = 12;
        for (const auto& [from, subject] : rows) {
            view->addSubview(line(from, {16, y, 288, 20}, Font::boldSystemFontOfSize(15), kInk));
            view->addSubview(line(subject, {16, y + 20, 288, 18}, Font::systemFontOfSize(13), kMuted));
            // Starts at the text's margin but runs to the right edge (16 + 304 = 320), unlike the
            // labels, which stop at 304.
            auto rule = std::make_shared<View>(Rect{16, y + 47, 304, 0.5});
            rule->setBackgroundColor(Color::rgba8(0xdd, 0xdc, 0xd6));
            rule->setAutoresizingMask(FlexibleWidth);
            view->addSubview(rule);
            y += 56;
        }
        setView(view);
    }
};

// The panel's message: who wrote, the subject and the text, on a cooler
// paper than the inbox's, so that the panel's edge shows where it peeks.
class MessagePage : public ViewController {
  protected:
    void loadView() override {
        auto view = std::make_shared<View>(Rect{0, 0, 320, 460});
        view->setBackgroundColor(Color::rgba8(0xee, 0xf1, 0xf6));
        view->addSubview(line("Ada Lovelace", {16, 14, 288, 20}, Font::boldSystemFontOfSize(15), kInk));
        view->addSubview(line("To: Pat Doe", {16, 36, 288, 18}, Font::systemFontOfSize(13), kMuted));
        view->addSubview(line("Lunch on Friday?", {16, 62, 288, 22}, Font::boldSystemFontOfSize(17), kInk));
        const char* body[] = {
            "Hi Pat,", "", "Shall we try the new place by the", "station at half past twelve?", "", "Ada"};
        // Each line takes 22, and an empty string still takes its turn, which makes the blank
        // lines. The six lines start at 96, 118 and so on up to 206.
        double y = 96;
        for (const char* text : body) {
            view->addSubview(line(text, {16, y, 288, 20}, Font::systemFontOfSize(15), kInk));
            y += 22;
        }
        setView(view);
    }
};

}  // namespace

// An empty `panelTapped` leaves the bar without right items. Otherwise the spacer comes first and
// the button second, and the smoke run counts on that order: it wants two items and clicks the one
// at index 1.
ui::ViewControllerPtr makeTopScreen(std::function<void()> menuTapped, std::function<void()> panelTapped) {
    auto inbox = std::make_shared<InboxPage>();
    inbox->setTitle("Inbox");
    inbox->navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(
        "Menu", BarButtonItemStyle::Bordered, [menuTapped = std::move(menuTapped)](BarButtonItem&) {
            // Calling an empty std::function throws, so a screen made without a callback keeps a
            // button that does nothing.
            if (menuTapped) menuTapped();
        }));
    // Clear of the panel's edge while it peeks, so that it can be closed
    // from there too.
    if (panelTapped)
        inbox->navigationItem().setRightBarButtonItems(
            {BarButtonItem::fixedSpace(kPanelPeek),
             BarButtonItem::withTitle(
                 "Panel", BarButtonItemStyle::Bordered,
                 [panelTapped = std::move(panelTapped)](BarButtonItem&) { panelTapped(); })});
    // open() casts the top screen to NavigationController to retitle the page in it. With another
    // kind of controller here, picking a folder would close the drawer but leave the title as it
    // was.
    return std::make_shared<NavigationController>(inbox);
}

ui::ViewControllerPtr makeFloatingPanel(std::function<void()> closeTapped) {
    auto message = std::make_shared<MessagePage>();
    message->setTitle("Ada");
    message->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(
        "Close", BarButtonItemStyle::Done, [closeTapped = std::move(closeTapped)](BarButtonItem&) {
            if (closeTapped) closeTapped();
        }));
    auto panel = std::make_shared<NavigationController>(message);
    // As wide as the screen after a turn too: the container keeps the
    // panel's size and only moves it.
    panel->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    return panel;
}

// A panel pushed aside still counts as present, so the button beside a peeking panel takes it away
// instead of pulling it back; the smoke run checks this. Both callbacks on this path look the
// shared facade up when tapped and keep no reference to it.
void toggleFloatingPanel() {
    sidebar::ZorvelSidebar& facade = sidebar::ZorvelSidebar::sharedManager();
    if (facade.haveFloatingViewController()) {
        facade.setFloatingViewController(nullptr, true);
        return;
    }
    facade.setFloatingPeekAmount(kPanelPeek, kPanelBounceLeft, kPanelBounceRight);
    facade.setFloatingViewController(
        makeFloatingPanel(
            [] { sidebar::ZorvelSidebar::sharedManager().setFloatingViewController(nullptr, true); }),
        true);
}

// ---- the loopback pages ------------------------------------------------------------------------

namespace {

// The strings go into the markup as they stand, so a caller has to escape characters such as < and
// & itself. `title` is used twice, for the window title and the heading. `link` may be relative:
// "next" on the first page leads to the handler for "/next".
std::string pageHtml(const std::string& title, const std::string& text, const std::string& link,
                     const std::string& linkText) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
           title +
           "</title></head>"
           "<body style=\"margin:0;padding:16px;font:16px/1.45 'Liberation Sans',sans-serif;"
           "color:#22242c;background:#fbfaf6\">"
           "<h1 style=\"font-size:22px;margin:0 0 12px\">" +
           title + "</h1><p>" + text + "</p><p><a style=\"color:#1a4fa0\" href=\"" + link + "\">" + linkText +
           "</a></p></body></html>";
}

}  // namespace

// The handlers are registered before the port is bound and the thread starts, so no request can
// meet a server without its pages. Binding happens here and not on the thread, so running() and
// url() are settled once the constructor returns.
LoopbackPages::LoopbackPages() : server_(std::make_unique<httplib::Server>()) {
    server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(pageHtml("Pellam Help",
                                      "This page is served by the sample host itself, on this machine only. "
                                      "Follow the link, then go back and forward with the toolbar's arrows.",
                                      "next", "Read the next page"),
                             "text/html; charset=utf-8");
    });
    server_->Get("/next", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            pageHtml("Folders and Search",
                     "The second page of the sample host. Type in the drawer's search field to "
                     "find a folder by its name; the back arrow returns to the first page.",
                     "/", "Back to Pellam Help"),
            "text/html; charset=utf-8");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    // A failed bind gives no positive port. Zero is then stored, running() is false, both
    // addresses are empty, and no thread is started for the destructor to join.
    if (port_ <= 0) {
        port_ = 0;
        return;
    }
    // The thread uses the server through a plain pointer. That holds because the destructor joins
    // the thread before `server_` is destroyed.
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
}

LoopbackPages::~LoopbackPages() {
    // Joinable just when the constructor got a port. stop() has to come before join(), since the
    // thread stays in listen_after_bind until the server stops; and a std::thread destroyed while
    // joinable would end the program.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

// The empty string fits SampleDrawerHost::pageURL, where it hides the "Web Page" row.
std::string LoopbackPages::url() const {
    return running() ? "http://127.0.0.1:" + std::to_string(port_) + "/" : std::string();
}

// url() ends in a slash, so adding "next" gives the path registered in the constructor.
std::string LoopbackPages::nextURL() const {
    return running() ? url() + "next" : std::string();
}

// ---- the drawer's host ----------------------------------------------------------------------

// The results table over the drawer: the matching folders by name, with the
// folder's icon; a pick opens the folder.
class SampleDrawerHost::SearchResults : public TableViewDataSource, public TableViewDelegate {
  public:
    // The host owns this object through `searchResults_`, so the reference stays good for as long
    // as the object lives. The constructor just stores it, because the host is still being built
    // at that moment.
    explicit SearchResults(SampleDrawerHost& host) : host_(host) {}

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(host_.results_.size()); }
    TableViewCellPtr cellForRowAtIndexPath(TableView&, IndexPath path) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "SampleSearchResult");
        // `results_` changes with the typed text, so a row the table still asks for may be gone.
        // Such a row gets a blank cell instead of a read past the end.
        if (path.row < 0 || static_cast<std::size_t>(path.row) >= host_.results_.size()) return cell;
        cell->textLabel().setText(host_.results_[static_cast<std::size_t>(path.row)].name);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView& table, IndexPath path) override {
        if (path.row < 0 || static_cast<std::size_t>(path.row) >= host_.results_.size()) return;
        // Copied: ending the search clears the text, and the results with it.
        const FolderMatch match = host_.results_[static_cast<std::size_t>(path.row)];
        table.deselectRowAtIndexPath(path, false);
        sidebar::ZorvelSidebar& facade = sidebar::ZorvelSidebar::sharedManager();
        // The folder as its row opens it (the drawer closes), then the
        // search ends.
        host_.open(facade, match.path);
        facade.sidebarNavigationController().setSearchActive(false);
    }

  private:
    SampleDrawerHost& host_;
};

// A Folder is filled in the order name, id, count, emptiable, opensPage; the web row therefore
// needs its `false` before the `true`. The place of a section matters too:
// titleForHeaderInProductNavigationSection ties its headers to sections 1 and 2, and
// shownSections() looks for the page rows in the last one.
SampleDrawerHost::SampleDrawerHost()
    : folders{{{"Inbox", "Inbox", "12"},
               {"Drafts", "Draft", "2"},
               {"Sent", "Sent", std::nullopt},
               {"Spam", "%40B%40Bulk", "5", true},
               {"Trash", "Trash", std::nullopt, true}},
              {{"Holiday", std::nullopt, "3"}, {"Receipts", std::nullopt, "14"}},
              {{"Web Page", std::nullopt, std::nullopt, false, true}}},
      searchResults_(std::make_unique<SearchResults>(*this)) {}

// Defined here, where SearchResults is complete; the header only declares it, and a unique_ptr
// can't delete an incomplete type.
SampleDrawerHost::~SampleDrawerHost() = default;

// Without a page address the last section is left out if it holds nothing but page rows: the three
// default sections become two. Dropping just the last one keeps the indexes of the others
// unchanged, so index paths still fit `folders`.
std::size_t SampleDrawerHost::shownSections() const {
    if (!pageURL.empty() || folders.empty()) return folders.size();
    const auto& last = folders.back();
    // all_of is true for an empty range, so the test for an empty section is needed: an empty last
    // section still counts as shown.
    const bool onlyPages =
        !last.empty() && std::all_of(last.begin(), last.end(), [](const Folder& f) { return f.opensPage; });
    return onlyPages ? folders.size() - 1 : folders.size();
}

// The row callbacks and open() share this bounds check. It yields null for a path outside the
// shown sections, so {2, 0} finds "Web Page" with a page address and nothing without one. The
// pointer leads into `folders` and goes stale if that list is changed.
const SampleDrawerHost::Folder* SampleDrawerHost::folder(ui::IndexPath path) const {
    if (path.section < 0 || static_cast<std::size_t>(path.section) >= shownSections()) return nullptr;
    const auto& rows = folders[static_cast<std::size_t>(path.section)];
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(path.row)];
}

// The paths found are indexes into `folders`, the same ones folder() takes, so a match can go
// straight to open(). "REC" becomes "rec", is found in "receipts" and gives the one match {1, 1}.
// Page rows are skipped, so a hidden web section adds no match that could not be opened.
std::vector<FolderMatch> SampleDrawerHost::foldersMatching(const std::string& text) const {
    std::vector<FolderMatch> found;
    // An empty string is found in every name, so without this line clearing the field would list
    // all the folders.
    if (text.empty()) return found;
    const auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, and a char may be negative,
        // hence the cast. Letters are folded byte by byte, so multi-byte UTF-8 letters are not
        // matched across case.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(text);
    for (std::size_t section = 0; section < folders.size(); ++section) {
        for (std::size_t row = 0; row < folders[section].size(); ++row) {
            const Folder& f = folders[section][row];
            if (f.opensPage || lower(f.name).find(wanted) == std::string::npos) continue;
            found.push_back({f.name, {static_cast<int>(section), static_cast<int>(row)}});
        }
    }
    return found;
}

ui::TableViewDataSource& SampleDrawerHost::searchResultsDataSource() {
    return *searchResults_;
}

ui::TableViewDelegate& SampleDrawerHost::searchResultsDelegate() {
    return *searchResults_;
}

std::optional<unsigned> SampleDrawerHost::numberOfProductNavigationSectionsInZorvelSidebar(
    sidebar::ZorvelSidebar&) {
    return static_cast<unsigned>(shownSections());
}

// The outer optional says whether there is an answer, the inner one holds the title. The first
// section gets no answer at all.
std::optional<std::optional<std::string>> SampleDrawerHost::titleForHeaderInProductNavigationSection(
    sidebar::ZorvelSidebar&, unsigned section) {
    if (section == 1) return std::optional<std::string>("Folders");
    if (section == 2) return std::optional<std::string>("On the Web");
    return std::nullopt;
}

// The comparison also guards the index into `folders`. A hidden section answers 0 rows, not "no
// answer".
std::optional<unsigned> SampleDrawerHost::numberOfProductNavigationRowsInSection(sidebar::ZorvelSidebar&,
                                                                                 unsigned section) {
    return section < shownSections() ? static_cast<unsigned>(folders[section].size()) : 0u;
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
    // Compared by id, not by name: a user's folder called "Inbox" has no id, and an empty optional
    // never equals a string, so it would get the placeholder.
    if (f->id == "Inbox") return ui::Image::imageNamed("sdbr-icn-inbox");
    if (f->opensPage)
        return sidebar::ZSImageAsset::sharedManager().imageWithKey(
            "Sidebar-Portfolio-Navigation-Icon-More-Sites");
    return sidebar::ZSImageAsset::sharedManager().imageWithKey("Sidebar-Product-Navigation-Icon-Placeholder");
}

std::optional<std::optional<std::string>> SampleDrawerHost::badgeCountForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const Folder* f = folder(path);
    if (!f) return std::nullopt;
    // This fills the outer optional even when the count is missing. "Sent" thus answers with an
    // empty badge, while an unknown row gives no answer.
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
    // An answer that holds a null image, which differs from returning std::nullopt.
    return ui::ImagePtr{};
}

std::optional<std::string> SampleDrawerHost::analyticsTitleForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const Folder* f = folder(path);
    // There is one optional here, so a user's own folder, which has no id, and an unknown row both
    // come out as none.
    return f ? f->id : std::nullopt;
}

sidebar::ZSAnswered SampleDrawerHost::didSelectProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar& facade,
                                                                               ui::IndexPath path) {
    open(facade, path);
    return sidebar::kZSAnswered;
}

// Shared by the row tap and the search pick. An unknown path does nothing and leaves no entry in
// `heard`. A folder is noted before the container is looked up, so it is heard even when there is
// no container to show it.
void SampleDrawerHost::open(sidebar::ZorvelSidebar& facade, ui::IndexPath path) {
    const Folder* f = folder(path);
    if (!f) return;
    if (f->opensPage) {
        heard.push_back("page " + pageURL);
        // The facade puts a new browser on top and closes the drawer.
        facade.loadURLStringInSidebar(pageURL, true, false);
        return;
    }
    heard.push_back("folder " + f->name);
    const auto& sliding = facade.slidingViewController();
    if (!sliding) return;
    // The browser may be on top: the host's own screen comes back where it
    // lies, with the drag on it.
    if (topScreen_ && sliding->topViewController() != topScreen_) {
        const ui::ViewControllerPtr& shown = sliding->topViewController();
        // Copied before the top controller is replaced, as `shown` may refer to the container's
        // own pointer. With the drawer open the browser lies at x = 280; giving the inbox that
        // frame lets the closing slide start from there. A view not yet loaded is left alone, not
        // loaded just to read its frame.
        const std::optional<ui::Rect> frame =
            shown && shown->isViewLoaded() ? std::optional<ui::Rect>(shown->view()->frame()) : std::nullopt;
        facade.setTopViewController(topScreen_);
        if (frame) topScreen_->view()->setFrame(*frame);
        if (const auto pan = facade.slidingViewPanGesture()) topScreen_->view()->addGestureRecognizer(pan);
    }
    // The top screen shows the folder, and the drawer closes over it.
    if (auto* navigation = dynamic_cast<NavigationController*>(sliding->topViewController().get())) {
        if (ViewController* page = navigation->topViewController()) page->setTitle(f->name);
    }
    facade.coverSidebarAnimated(true);
}

sidebar::ZSAnswered SampleDrawerHost::actionButtonTappedForProductNavigationRowWithIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    // The tap is recorded and nothing more: the folder and its badge stay as they are.
    if (const Folder* f = folder(path)) heard.push_back("empty " + f->name);
    return sidebar::kZSAnswered;
}

std::optional<bool> SampleDrawerHost::didSelectRowInToolsSection(sidebar::ZorvelSidebar&, int tool) {
    heard.push_back("tool " + std::to_string(tool));
    return false;
}

// The queued block captures nothing from this host and finds the shared facade when it runs, so it
// does not depend on the host still being there.
sidebar::ZSAnswered SampleDrawerHost::zorvelSidebarPullToRefreshDidBeginRefresh() {
    heard.push_back("refresh");
    // Nothing to fetch here: the refresh ends on the next turn.
    dispatch::Queue::main()->async(
        [] { sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().stopPullToRefresh(); });
    return sidebar::kZSAnswered;
}

sidebar::ZSAnswered SampleDrawerHost::zorvelSidebarSearchBarTextDidBeginEditing(sidebar::ZorvelSidebar&) {
    heard.push_back("search began");
    return sidebar::kZSAnswered;
}

sidebar::ZSAnswered SampleDrawerHost::zorvelSidebarSearchBarTextDidEndEditing(sidebar::ZorvelSidebar&) {
    heard.push_back("search ended");
    return sidebar::kZSAnswered;
}

// Empty text gives no matches, so clearing the field also empties `results_`. That is why
// didSelectRowAtIndexPath copies its match before ending the search.
sidebar::ZSAnswered SampleDrawerHost::searchBarTextDidChange(sidebar::ZorvelSidebar&,
                                                             const std::string& text) {
    heard.push_back("search " + text);
    // The results table reloads right after this.
    results_ = foldersMatching(text);
    return sidebar::kZSAnswered;
}

// The matches follow the changes of the text, so the return key has nothing left to look up.
sidebar::ZSAnswered SampleDrawerHost::searchBarSearchButtonClickedWithText(sidebar::ZorvelSidebar&,
                                                                           const std::string& text) {
    heard.push_back("search return " + text);
    return sidebar::kZSAnswered;
}

// The facade receives the addresses of `host` and of the results object it owns. main keeps to
// this by resetting the shared facade while its drawer host is still alive.
void attachSampleDrawer(SampleDrawerHost& host) {
    sidebar::ZorvelSidebar& facade = sidebar::ZorvelSidebar::sharedManager();
    facade.addNavigationSidebarWithDataSource(&host, &host);
    facade.setSearchDelegate(&host);
    facade.setSearchResultsDataSource(&host.searchResultsDataSource());
    facade.setSearchResultsDelegate(&host.searchResultsDelegate());
    auto& handle = facade.sidebarNavigationController();
    handle.setUserName("Pat Doe", nullptr);
    handle.setIdentityBarSubtitle("pat.doe@zorvel.example");
    handle.setSearchBoxPlaceholder("Search Folders");
    handle.setSignedIn(true);
}

ui::ViewControllerPtr installSampleHost(const ui::WindowPtr& window, SampleDrawerHost& host) {
    using sidebar::ZorvelSidebar;
    auto top =
        makeTopScreen([] { ZorvelSidebar::sharedManager().sidebarButtonTapped(); }, toggleFloatingPanel);
    // open() needs this to bring the inbox back. Without it, picking a folder while the browser is
    // on top would close the drawer and leave the browser there.
    host.setTopScreen(top);
    // The host is the maker's mail app: the drawer lists the other apps.
    ZorvelSidebar::sharedManager().setAppID(std::to_string(sidebar::ZSMailAppStoreID()));
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, std::shared_ptr<sidebar::ZSAnalyticsTracker>{});
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.setBounceLeftAmount(0, 0);
    attachSampleDrawer(host);
    facade.setLogLevel(2);
    facade.setPullDownStyle(1);
    facade.setShareServices(sidebar::ZorvelSidebarShareServiceEmail |
                            sidebar::ZorvelSidebarShareServiceTweet);
    // The route holds `host` by reference, so the host must live as long as mail may be composed.
    // `done` is called before the route returns, so a caller has to be ready for its completion to
    // run inside the call.
    MailComposer::setRoute([&host](const MailComposer::Draft& draft, MailComposer::Completion done) {
        host.heard.push_back("compose " + draft.subject);
        done(MailComposer::Result::Sent);
    });
    // The gesture belongs to the container, so it is asked for after the set-up. open() adds it to
    // this view again when it swaps the browser out.
    top->view()->addGestureRecognizer(facade.slidingViewPanGesture());
    return top;
}

}  // namespace pellam::sidebarhost
