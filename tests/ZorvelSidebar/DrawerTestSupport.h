// What the drawer's tests share: a host whose answers a test chooses (each
// question unanswered until the test gives an answer), a tracker that keeps
// the analytics events in the same log as the host's calls (so their order
// shows), and a fixture that sets the component up in a phone window with
// the drawer attached and open.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SidebarTestSupport.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace pellam::sidebar::test {

// One log for the host's calls and the analytics events, in order.
using CallLog = std::vector<std::string>;

class DrawerTracker : public ZSAnalyticsTracker {
  public:
    explicit DrawerTracker(CallLog& log) : log_(log) {}
    bool startCalled() const override { return true; }
    nlohmann::json configOption(const std::string& key) const override {
        return key == "appspaceid" ? nlohmann::json("954006174") : nlohmann::json();
    }
    void logEventWithSpaceid(std::uint32_t, const std::string&, const nlohmann::json& params) override {
        events.push_back(params);
        log_.push_back("event " + params.value("sec", "") + " " + params.value("outcm", ""));
    }
    std::vector<nlohmann::json> events;

  private:
    CallLog& log_;
};

struct HostRow {
    std::string title;
    std::optional<std::string> badge = std::nullopt;
    // Asked only when the host answers looks.
    int accessory = 0;
    std::optional<std::string> analyticsTitle = std::nullopt;
};

struct HostSection {
    std::optional<std::string> title;
    std::vector<HostRow> rows;
};

// Answers the section mask, and each other question only when the test
// gave it an answer.
class TestHost : public ZorvelSidebarNavigationDataSource, public ZorvelSidebarNavigationDelegate {
  public:
    explicit TestHost(CallLog& log) : log_(log) {}

    int mask = 53;
    std::optional<int> tools;
    // None: the host has no answer for its sections at all.
    std::optional<std::vector<HostSection>> sections;
    // Header and footer heights and views, shadows, accessory kinds and
    // icons, analytics titles: the mail shell's kind of answers.
    bool answersLooks = false;
    // What a tools row tap answers; none: not answered.
    std::optional<bool> toolsAnswer;
    bool answersRefresh = false;
    // Runs when a product row is selected (a host replaces its top screen
    // there).
    std::function<void(ui::IndexPath)> onSelect;

    int zorvelSidebarDisplayedNavigationSections(ZorvelSidebar&) override { return mask; }
    std::optional<int> zorvelSidebarDisplayedItemsInToolsSection(ZorvelSidebar&) override { return tools; }
    std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(ZorvelSidebar&) override {
        if (!sections) return std::nullopt;
        return static_cast<unsigned>(sections->size());
    }
    std::optional<std::optional<std::string>> titleForHeaderInProductNavigationSection(ZorvelSidebar&,
                                                                                       unsigned s) override {
        if (!sections || s >= sections->size()) return std::nullopt;
        return (*sections)[s].title;
    }
    std::optional<unsigned> numberOfProductNavigationRowsInSection(ZorvelSidebar&, unsigned s) override {
        if (!sections || s >= sections->size()) return std::nullopt;
        return static_cast<unsigned>((*sections)[s].rows.size());
    }
    std::optional<std::string> titleForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                       ui::IndexPath p) override {
        const HostRow* r = row(p);
        return r ? std::optional(r->title) : std::nullopt;
    }
    std::optional<std::optional<std::string>> badgeCountForProductNavigationRowAtIndexPath(
        ZorvelSidebar&, ui::IndexPath p) override {
        const HostRow* r = row(p);
        if (!r) return std::nullopt;
        return r->badge;
    }
    std::optional<int> cellAccessoryTypeForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                           ui::IndexPath p) override {
        const HostRow* r = row(p);
        if (!answersLooks || !r) return std::nullopt;
        return r->accessory;
    }
    std::optional<ui::ImagePtr> cellAccessoryIconForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                    ui::IndexPath) override {
        if (!answersLooks) return std::nullopt;
        return ui::Image::imageNamed("sdbr-icn-empty");
    }
    std::optional<std::string> analyticsTitleForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                                ui::IndexPath p) override {
        const HostRow* r = row(p);
        if (!answersLooks || !r) return std::nullopt;
        return r->analyticsTitle;
    }

    ZSAnswered didSelectProductNavigationRowAtIndexPath(ZorvelSidebar&, ui::IndexPath p) override {
        log_.push_back("select " + path(p));
        if (onSelect) onSelect(p);
        return kZSAnswered;
    }
    ZSAnswered actionButtonTappedForProductNavigationRowWithIndexPath(ZorvelSidebar&,
                                                                      ui::IndexPath p) override {
        log_.push_back("action " + path(p));
        return kZSAnswered;
    }
    // The mail shell's header answers: a hairline above its first section,
    // 28 pt elsewhere, an image view of its own.
    std::optional<double> heightForHeaderInProductSection(ZorvelSidebar&, unsigned s) override {
        if (!answersLooks) return std::nullopt;
        return s == 0 ? 1.0 : 28.0;
    }
    std::optional<ui::ViewPtr> viewForHeaderInProductSection(ZorvelSidebar&, unsigned s) override {
        if (!answersLooks) return std::nullopt;
        return headerView("product " + std::to_string(s));
    }
    std::optional<double> heightForHeaderWithSidebarSectionType(ZorvelSidebar&, int, unsigned) override {
        if (!answersLooks) return std::nullopt;
        return 28.0;
    }
    std::optional<ui::ViewPtr> viewForHeaderWithSidebarSectionType(ZorvelSidebar&, int type,
                                                                   unsigned) override {
        if (!answersLooks) return std::nullopt;
        return headerView("type " + std::to_string(type));
    }
    std::optional<bool> shouldShowShadowForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                           ui::IndexPath) override {
        if (!answersLooks) return std::nullopt;
        return true;
    }
    std::optional<ui::ViewPtr> viewForFooterInProductSection(ZorvelSidebar&, unsigned s) override {
        if (!answersLooks) return std::nullopt;
        return headerView("footer " + std::to_string(s));
    }
    std::optional<double> heightForFooterInProductSection(ZorvelSidebar&, unsigned) override {
        if (!answersLooks) return std::nullopt;
        return 3.0;
    }
    std::optional<bool> didSelectRowInToolsSection(ZorvelSidebar&, int tool) override {
        log_.push_back("tool " + std::to_string(tool));
        return toolsAnswer;
    }
    ZSAnswered zorvelSidebarPullToRefreshDidBeginRefresh() override {
        if (!answersRefresh) return std::nullopt;
        log_.push_back("refresh");
        return kZSAnswered;
    }

    // An image view named by its tag's text, so a test can tell whose it is.
    static ui::ViewPtr headerView(const std::string& name) {
        auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 200, 20});
        view->setImage(ui::Image::imageNamed(name));
        return view;
    }
    static std::string path(ui::IndexPath p) {
        return std::to_string(p.section) + "." + std::to_string(p.row);
    }

  private:
    const HostRow* row(ui::IndexPath p) const {
        if (!sections || p.section < 0 || static_cast<std::size_t>(p.section) >= sections->size())
            return nullptr;
        const auto& rows = (*sections)[static_cast<std::size_t>(p.section)].rows;
        if (p.row < 0 || static_cast<std::size_t>(p.row) >= rows.size()) return nullptr;
        return &rows[static_cast<std::size_t>(p.row)];
    }
    CallLog& log_;
};

// The mail shell's folders: Inbox with a count, Trash with its action
// button, in two sections, the second titled.
inline std::vector<HostSection> mailFolders() {
    return {{std::nullopt, {{"Inbox (3)", "3", 0, "Inbox"}, {"Drafts", std::nullopt, 0, "Draft"}}},
            {"Folders", {{"Trash", std::nullopt, 3, "Trash"}, {"Holiday", std::nullopt, 0, std::nullopt}}}};
}

class DrawerTest : public SidebarTest {
  public:
    ~DrawerTest() override {
        ui::ImageSource::setCurrent(nullptr);
        ZorvelSidebarLocalization::sharedManager().setLanguageKey(std::nullopt);
    }

    ZorvelSidebar& facade() { return ZorvelSidebar::sharedManager(); }
    ZorvelSidebarNavViewController& drawer() { return *facade().sidebarNavViewController(); }
    ui::TableView& table() { return *drawer().tableView(); }

    // Set up as the host does, with the drawer attached and open (its
    // rows take taps), animations finishing at once.
    void attach() {
        driver.setFinishesAnimationsAtOnce(true);
        ZorvelSidebar::setupWithMainWindow(window, nullptr, top, tracker);
        facade().addNavigationSidebarWithDataSource(&host, &host);
        ui::Application::sharedApplication().launch();
        driver.drain();
        facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
        driver.drain();
        table().layoutIfNeeded();
    }

    // A new process's component: the next attach sets it up afresh, with
    // the application becoming active again.
    void startOver() {
        ZorvelSidebar::resetSharedManager();
        ui::Application::sharedApplication().reset();
        log.clear();
        tracker->events.clear();
    }

    // The shown cell of a row; fails the test when the row is not on screen.
    template <typename Cell = ui::TableViewCell>
    Cell& cell(int section, int row) {
        table().layoutIfNeeded();
        ui::TableViewCell* shown = table().cellForRowAtIndexPath({section, row});
        auto* typed = dynamic_cast<Cell*>(shown);
        if (!typed)
            throw std::runtime_error("no such cell at " + std::to_string(section) + "." +
                                     std::to_string(row));
        return *typed;
    }

    CallLog log;
    TestHost host{log};
    std::shared_ptr<DrawerTracker> tracker = std::make_shared<DrawerTracker>(log);
    std::shared_ptr<ui::ViewController> top = std::make_shared<ui::ViewController>();
};

}  // namespace pellam::sidebar::test
