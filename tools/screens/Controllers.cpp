// The view controllers' screens: a navigation stack with its bar and
// toolbar, a sheet presented over it, the tablet's split view with a
// popover from a bar item (a navigation screen with the popover on a
// phone), and a page of stand-alone toolbars in their variants. Each is
// made without animation, so the picture shows where things settle.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Toolbar.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

const Color kPaper = Color::rgba8(0xf7, 0xf5, 0xfa);
const Color kInk = Color::rgba8(0x22, 0x22, 0x2a);
// Quieter than the ink, still 4.5:1 on the pale backgrounds.
const Color kMuted = Color::rgba8(0x5e, 0x5e, 0x6a);

// A controller whose view is a few lines of text on paper, so a picture
// tells the screens apart. What it does once the interface has turned is
// the screen's to say (a popover it shows goes back to its bar item).
class Page : public ViewController {
  public:
    Page(std::string title, std::vector<std::string> lines) : lines_(std::move(lines)) { setTitle(title); }
    void setAfterTurning(std::function<void()> afterTurning) { afterTurning_ = std::move(afterTurning); }

  protected:
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        ViewController::didRotateFromInterfaceOrientation(from);
        if (afterTurning_) afterTurning_();
    }

    void loadView() override {
        auto view = std::make_shared<View>(Rect{0, 0, 320, 400});
        view->setBackgroundColor(kPaper);
        double y = 16;
        for (const std::string& line : lines_) {
            auto label = std::make_shared<Label>(Rect{16, y, 288, 20});
            label->setText(line);
            label->setFont(Font::systemFontOfSize(15));
            label->setTextColor(y == 16 ? kInk : kMuted);
            label->setAutoresizingMask(FlexibleWidth);
            view->addSubview(label);
            y += 28;
        }
        setView(view);
    }

  private:
    std::vector<std::string> lines_;
    std::function<void()> afterTurning_;
};

std::shared_ptr<Page> page(const std::string& title, std::vector<std::string> lines) {
    return std::make_shared<Page>(title, std::move(lines));
}

BarButtonItemPtr titled(const std::string& title, BarButtonItemStyle style = BarButtonItemStyle::Bordered) {
    return BarButtonItem::withTitle(title, style);
}

// The inbox with a message pushed over it: the back button, a right item,
// the toolbar with spaces of each kind.
std::shared_ptr<NavigationController> messageStack() {
    auto inbox = page("Inbox", {"Inbox", "12 messages, 3 unread"});
    auto message = page("Message", {"Lunch on Friday?", "From: Ada", "Shall we try the new place?"});
    message->navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Edit));
    message->setToolbarItems({BarButtonItem::fixedSpace(-5), titled("Trash"), BarButtonItem::flexibleSpace(),
                              titled("Reply"), BarButtonItem::fixedSpace(10), titled("Forward")});
    auto nav = std::make_shared<NavigationController>(inbox);
    nav->pushViewController(message, false);
    nav->setToolbarHidden(false, false);
    return nav;
}

void buildNavigation(Window& window, UserInterfaceIdiom) {
    window.setRootViewController(messageStack());
    window.makeKeyAndVisible();
}

// A compose sheet over the stack: full screen on a phone, a form sheet
// over the dimmed stack on a tablet.
void buildSheet(Window& window, UserInterfaceIdiom) {
    auto stack = messageStack();
    window.setRootViewController(stack);
    window.makeKeyAndVisible();
    auto compose = page("New Message", {"To: Ada", "Subject: Lunch", "Friday suits me."});
    compose->navigationItem().setLeftBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel));
    compose->navigationItem().setRightBarButtonItem(titled("Send", BarButtonItemStyle::Done));
    auto sheet = std::make_shared<NavigationController>(compose);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    stack->presentViewController(sheet, false);
}

// Keeps the split view's master column on screen when upright, so the
// picture shows both columns.
class KeepMaster : public SplitViewControllerDelegate {
  public:
    std::optional<bool> shouldHideViewController(SplitViewController&, ViewController&,
                                                 InterfaceOrientation) override {
        return false;
    }
};

void buildSplitAndPopover(Window& window, UserInterfaceIdiom idiom) {
    auto folders = page("Folders", {"Inbox", "Drafts", "Sent", "Trash"});
    auto stack = messageStack();
    auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::Add);
    ViewController* top = stack->topViewController();
    top->navigationItem().setRightBarButtonItem(share);
    if (idiom == UserInterfaceIdiom::Pad) {
        static KeepMaster keep;
        auto split = std::make_shared<SplitViewController>();
        split->setDelegate(&keep);
        split->setViewControllers({std::make_shared<NavigationController>(folders), stack});
        window.setRootViewController(split);
    } else {
        window.setRootViewController(stack);
    }
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    auto popover = std::make_shared<PopoverController>(page("Share", {"Mail a link", "Copy", "Print"}));
    popover->setPopoverContentSize({280, 150});
    popover->presentPopoverFromBarButtonItem(*share, PopoverArrowDirectionUp, false);
    // The item keeps the popover, as a screen would, for as long as the
    // window keeps the screen.
    share->setAction([popover](BarButtonItem& item) {
        popover->presentPopoverFromBarButtonItem(item, PopoverArrowDirectionUp, true);
    });
    // The item moves when the interface turns and the popover stays where it
    // was, so the screen presents it again from the item, as screens with a
    // popover do.
    if (auto* message = dynamic_cast<Page*>(top)) {
        message->setAfterTurning([weakPopover = std::weak_ptr<PopoverController>(popover),
                                  weakShare = std::weak_ptr<BarButtonItem>(share)] {
            const auto shown = weakPopover.lock();
            const auto item = weakShare.lock();
            if (shown && item && shown->isPopoverVisible())
                shown->presentPopoverFromBarButtonItem(*item, PopoverArrowDirectionUp, false);
        });
    }
}

// Stand-alone toolbars: items centred, at the ends, pulled to the edge by
// a negative space; the bar styles, translucent and tinted; a taller one.
void buildToolbars(Window& window, UserInterfaceIdiom) {
    const Rect area = Screen::mainScreen().applicationFrame();
    auto root = std::make_shared<View>(area);
    root->setBackgroundColor(kPaper);
    window.addSubview(root);
    window.setHidden(false);
    struct Row {
        const char* caption;
        std::vector<BarButtonItemPtr> items;
        BarStyle style;
        bool translucent;
        std::optional<Color> tint;
        double height;
    };
    const auto& flex = BarButtonItem::flexibleSpace();
    const Row rows[] = {
        {"centred", {flex, titled("Edit"), flex}, BarStyle::Default, false, {}, 44},
        {"at the ends",
         {BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel), flex,
          BarButtonItem::withSystemItem(BarButtonSystemItem::Done)},
         BarStyle::Default,
         false,
         {},
         44},
        {"negative fixed space",
         {BarButtonItem::fixedSpace(-10), titled("Back"), flex,
          BarButtonItem::withSystemItem(BarButtonSystemItem::Add)},
         BarStyle::Black,
         false,
         {},
         44},
        {"black translucent",
         {titled("Plain", BarButtonItemStyle::Plain), flex, titled("Done", BarButtonItemStyle::Done)},
         BarStyle::BlackTranslucent,
         true,
         {},
         44},
        {"tinted",
         {flex, titled("Archive"), BarButtonItem::fixedSpace(20), titled("Move"), flex},
         BarStyle::Default,
         false,
         Color::rgba8(0x67, 0x00, 0x8a),
         44},
        {"60 high", {titled("Left"), flex, titled("Right")}, BarStyle::Default, false, {}, 60},
    };
    double y = 12;
    for (const Row& row : rows) {
        auto caption = std::make_shared<Label>(Rect{12, y, area.size.width - 24, 16});
        caption->setText(row.caption);
        caption->setFont(Font::systemFontOfSize(12));
        caption->setTextColor(kMuted);
        root->addSubview(caption);
        y += 18;
        auto bar = std::make_shared<Toolbar>(Rect{0, y, area.size.width, row.height});
        bar->setBarStyle(row.style);
        bar->setTranslucent(row.translucent);
        bar->setTintColor(row.tint);
        bar->setClipsToBounds(true);
        bar->setItems(row.items);
        root->addSubview(bar);
        y += row.height + 12;
    }
}

}  // namespace

PELLAM_SCREEN("navigation", buildNavigation);
PELLAM_SCREEN("sheet", buildSheet);
PELLAM_SCREEN("split-popover", buildSplitAndPopover);
PELLAM_SCREEN("toolbars", buildToolbars);

}  // namespace pellam::screens
