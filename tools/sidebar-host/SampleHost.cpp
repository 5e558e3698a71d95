#include "SampleHost.h"

#include <string>
#include <vector>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace pellam::sidebarhost {

namespace {

using namespace pellam::ui;

const Color kPaper = Color::rgba8(0xfb, 0xfa, 0xf6);
const Color kInk = Color::rgba8(0x22, 0x24, 0x2c);
const Color kMuted = Color::rgba8(0x7c, 0x80, 0x8c);
const Color kDrawer = Color::rgba8(0x2b, 0x30, 0x3b);
const Color kDrawerInk = Color::rgba8(0xe8, 0xea, 0xef);
const Color kDrawerMuted = Color::rgba8(0x98, 0x9e, 0xab);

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

class DrawerPage : public ViewController {
  protected:
    void loadView() override {
        auto view = std::make_shared<View>(Rect{0, 0, 320, 460});
        view->setBackgroundColor(kDrawer);
        view->addSubview(line("Folders", {18, 16, 260, 18}, Font::boldSystemFontOfSize(13), kDrawerMuted));
        double y = 44;
        for (const char* folder : {"Inbox", "Drafts", "Sent", "Archive", "Spam", "Trash"}) {
            view->addSubview(line(folder, {18, y, 260, 22}, Font::systemFontOfSize(17), kDrawerInk));
            y += 40;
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

ui::ViewControllerPtr makeDrawerScreen() {
    return std::make_shared<DrawerPage>();
}

ui::ViewControllerPtr installSampleHost(const ui::WindowPtr& window) {
    using sidebar::ZorvelSidebar;
    auto top = makeTopScreen([] { ZorvelSidebar::sharedManager().sidebarButtonTapped(); });
    ZorvelSidebar::setupWithMainWindow(window, nullptr, top, std::shared_ptr<sidebar::ZSAnalyticsTracker>{});
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.setBounceLeftAmount(0, 0);
    facade.slidingViewController()->setUnderLeftViewController(makeDrawerScreen());
    facade.setLogLevel(2);
    top->view()->addGestureRecognizer(facade.slidingViewPanGesture());
    return top;
}

}  // namespace pellam::sidebarhost
