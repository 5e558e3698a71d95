// The presenter by device and the navigation container its modal screens
// come in: which sheet each screen gets, and the container's completion,
// which runs once when the container has gone on both idioms (phones never
// ran it, so the list's page view was not logged again after Settings).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/Person/ZPUnknownPersonViewController.h"
#include "Contacts/ZPContactCreator.h"
#include "Contacts/ZPContactRepository.h"
#include "CoordTestSupport.h"
#include "MessageCompose/ZPReplyMessageViewController.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/ZPViewControllerPresenter.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/ui/NavigationController.h"

namespace pellam::app::test {
namespace {

using Idiom = ui::UserInterfaceIdiom;
using Style = ui::ModalPresentationStyle;

// A compose screen by kind, its view left empty: the presenter looks at
// nothing but what the screen is.
class ComposeKindScreen : public messagecompose::ZPReplyMessageViewController {
  public:
    ComposeKindScreen() : ZPReplyMessageViewController(Private{}, nullptr, false) {}
    // Puts a plain view in place of the compose view. None of these overrides calls its base
    // version, so the compose screen's own loading and appearance code does not run on an object
    // that was built with a null argument.
    void loadView() override { setView(std::make_shared<ui::View>()); }
    void viewDidLoad() override {}
    void viewWillAppear(bool) override {}
    void viewDidAppear(bool) override {}
    void viewWillDisappear(bool) override {}
};

// Named as a compose screen is, but none.
class ComposeNamedScreen : public ui::ViewController {
  public:
    // A check by class name would take this for a compose screen and give it a page sheet on a
    // tablet. The table below expects a form sheet, so the presenter has to go by type.
    std::string className() const override { return "ZPMessageComposeViewController"; }
};

TEST(ZPViewControllerPresenter, ContainerStyleAndCompletionFollowTheDevice) {
    enum class Screen { Settings, Compose, NamedLikeCompose };
    struct Case {
        const char* what;
        Idiom idiom;
        Screen screen;
        Style style;
    };
    // On a phone both kinds of screen come full screen. Only on a tablet does the kind matter:
    // compose gets the page sheet, the other two the form sheet.
    const Case cases[] = {
        {"phone, settings", Idiom::Phone, Screen::Settings, Style::FullScreen},
        {"phone, compose", Idiom::Phone, Screen::Compose, Style::FullScreen},
        {"tablet, settings", Idiom::Pad, Screen::Settings, Style::FormSheet},
        // A reply is a compose screen by kind, whatever its class is called.
        {"tablet, compose", Idiom::Pad, Screen::Compose, Style::PageSheet},
        {"tablet, a name alone", Idiom::Pad, Screen::NamedLikeCompose, Style::FormSheet},
    };
    for (const Case& c : cases) {
        // Each row has its own shell for its idiom, made before the screen, so nothing presented
        // in one row is still up in the next.
        ShellOnDevice shell(c.idiom);
        ui::ViewControllerPtr screen;
        switch (c.screen) {
            case Screen::Settings:
                screen = std::make_shared<ui::ViewController>();
                break;
            case Screen::Compose:
                screen = std::make_shared<ComposeKindScreen>();
                break;
            case Screen::NamedLikeCompose:
                screen = std::make_shared<ComposeNamedScreen>();
                break;
        }
        // A count and not a flag, so that a second run would show as 2 in the last check of the
        // row.
        int completions = 0;
        // The container is held for the whole row, so the same object, with the block it was
        // given, can be presented a second time below.
        auto container = ZPViewControllerPresenter::presentWithNavigationContainerForViewController(
            screen, [&completions] { ++completions; });
        shell.driver.drain();
        ASSERT_NE(container, nullptr) << c.what;
        EXPECT_EQ(container->modalPresentationStyle(), c.style) << c.what;
        EXPECT_EQ(shell.container().presentedViewController(), container.get()) << c.what;
        EXPECT_EQ(container->topViewController(), screen.get()) << c.what;
        // Still 0 after the drain: a block that ran at the end of the presentation, as a present
        // call's completion does, would already have made this 1.
        EXPECT_EQ(completions, 0) << c.what << ": ran while still shown";

        // The dismissal goes through the sidebar and not through the presenter, so the block has
        // to follow the container's going, whoever dismisses it.
        sidebar::ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(true);
        shell.driver.drain();
        EXPECT_EQ(shell.container().presentedViewController(), nullptr) << c.what;
        EXPECT_EQ(completions, 1) << c.what << ": the completion runs once the container has gone";

        // Shown and dismissed again, the block does not run a second time.
        sidebar::ZorvelSidebar::sharedManager().sidebarPresentModalViewController(container, false);
        shell.driver.drain();
        // The drain above lets the second presentation finish first, so this dismisses a container
        // that is really up. The count must stay at 1 from the first round.
        sidebar::ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(false);
        shell.driver.drain();
        EXPECT_EQ(completions, 1) << c.what;
    }
}

TEST(ZPViewControllerPresenter, PopoversOnTabletsModalScreensOnPhones) {
    class RecordingDelegate : public ViewControllerPresenterDelegate {
      public:
        void didDismissPopOver() override { ++dismissals; }
        int dismissals = 0;
    };
    for (Idiom idiom : {Idiom::Phone, Idiom::Pad}) {
        const bool pad = idiom == Idiom::Pad;
        // Made before the shell because it is handed over as the shell's root, and the presenter
        // is later given the same object to present from.
        auto parent = std::make_shared<ui::ViewController>();
        ShellOnDevice shell(idiom, parent);
        ZPViewControllerPresenter presenter;
        RecordingDelegate delegate;
        presenter.setDelegate(&delegate);
        auto screen = std::make_shared<ui::ViewController>();
        bool completed = false;
        presenter.presentViewController(screen, *parent, {10, 10, 40, 40},
                                        [&completed] { completed = true; });
        shell.driver.drain();
        EXPECT_TRUE(completed) << pad;
        // The popover controller doubles as the sign of which path was taken: null on a phone, set
        // on a tablet.
        EXPECT_EQ(presenter.popOverController() != nullptr, pad);
        if (pad) {
            EXPECT_TRUE(presenter.popOverController()->isPopoverVisible());
            // A popover is not a modal presentation of the parent, so the parent reports nothing
            // presented although the screen is visible.
            EXPECT_EQ(parent->presentedViewController(), nullptr);
        } else {
            EXPECT_EQ(parent->presentedViewController(), screen.get());
        }

        bool dismissed = false;
        // One call closes either form, so callers need not know the idiom, and its completion has
        // to run on both.
        presenter.dismissViewController(*parent, [&dismissed] { dismissed = true; });
        shell.driver.drain();
        EXPECT_TRUE(dismissed) << pad;
        EXPECT_EQ(parent->presentedViewController(), nullptr) << pad;
        if (pad) {
            // The presenter keeps its popover controller after the dismissal; only its visibility
            // changes. Code that asks whether a popover is open must therefore check
            // isPopoverVisible and not just the pointer.
            EXPECT_FALSE(presenter.popOverController()->isPopoverVisible());
        }
    }
}

// An address saved from its unknown-person screen: on a phone the known
// person takes the unknown one's place on the stack (the screen below stays
// where it was); on a tablet the popover it was in closes, and no screen is
// pushed or replaced behind it.
TEST(ZPViewControllerPresenter, ASavedUnknownPersonGivesWayToTheKnownPerson) {
    // Links the two objects under test: the creator hands over the known person's screen, and this
    // passes it on to the presenter. It holds the presenter by reference, so the presenter is
    // declared before it and outlives its use.
    class ReplacingDelegate : public ContactCreatorDelegate {
      public:
        explicit ReplacingDelegate(ZPViewControllerPresenter& p) : presenter(p) {}
        void contactCreatorDidFinishAndDismissABControllerForPerson(
            const std::optional<device::AddressBookPerson>&) override {}
        void reloadLozengeWithABPersonViewController(const ui::ViewControllerPtr& screen) override {
            presenter.replaceUnknownViewControllerWithKnownABPersonViewController(screen);
        }
        ZPViewControllerPresenter& presenter;
    };
    for (Idiom idiom : {Idiom::Phone, Idiom::Pad}) {
        const bool pad = idiom == Idiom::Pad;
        SCOPED_TRACE(pad ? "tablet" : "phone");
        auto message = std::make_shared<ui::ViewController>();
        auto list = std::make_shared<ui::ViewController>();
        // The list is the root of the stack and the message is pushed on it, so both idioms start
        // from the stack {list, message}.
        auto top = std::make_shared<ui::NavigationController>(list);
        ShellOnDevice shell(idiom, top);
        top->pushViewController(message, false);
        shell.driver.drain();

        ZPContactRepository repository;
        // A new in-memory book for each idiom, so the person saved in the phone round is not
        // already known in the tablet round.
        repository.setAddressBook(std::make_shared<device::InMemoryAddressBook>());
        ZPContactCreator creator(repository);
        ZPViewControllerPresenter presenter;
        auto delegate = std::make_shared<ReplacingDelegate>(presenter);
        creator.setDelegate(delegate);
        auto lozenge = std::make_shared<ZPMessageComposeLozengeView>(ui::Rect{0, 0, 26, 26}, "new@x.test",
                                                                     std::string("New"), nullptr);
        // The cast is a check too: for an address that is not in the book the creator must choose
        // the unknown-person screen, and any other type gives null here.
        auto unknown = std::dynamic_pointer_cast<ZPUnknownPersonViewController>(
            creator.createViewControllerForLozenge(*lozenge));
        ASSERT_NE(unknown, nullptr);
        // The same call on both idioms: a phone pushes the screen on the stack that holds the
        // message, a tablet shows it in a popover at the given rectangle.
        presenter.pushViewController(unknown, true, *message, {10, 10, 40, 40});
        shell.driver.drain();
        if (pad) {
            ASSERT_TRUE(presenter.popOverController()->isPopoverVisible());
        } else {
            ASSERT_EQ(top->topViewController(), unknown.get());
        }

        // Saving the contact makes the creator build the known person's screen and call the
        // delegate's reload method, which leads to the replacement checked below.
        unknown->createNewContact();
        shell.driver.drain();

        ASSERT_NE(creator.abPersonViewController(), nullptr);
        if (pad) {
            EXPECT_FALSE(presenter.popOverController()->isPopoverVisible());
            EXPECT_EQ(top->viewControllers(), (std::vector<ui::ViewControllerPtr>{list, message}));
        } else {
            // Three entries, not four: the known person sits at index 2, where the unknown one
            // was. A plain push would leave the unknown screen under it, one Back away.
            EXPECT_EQ(top->viewControllers(),
                      (std::vector<ui::ViewControllerPtr>{list, message, creator.abPersonViewController()}));
            auto known = std::dynamic_pointer_cast<ZPPersonViewController>(creator.abPersonViewController());
            ASSERT_NE(known, nullptr);
            // The address comes from the lozenge, so it has gone through the unknown-person screen
            // into the saved person.
            EXPECT_EQ(known->displayedPerson()->emailAddresses[0].value, "new@x.test");
        }
    }
}

TEST(ZPInterfaceOrientation, OnlyTheTwoSidewaysOrientationsAreLandscape) {
    using O = ui::InterfaceOrientation;
    // All four orientations are listed. Upside down is the one to watch: it is turned, but still
    // upright and so not landscape.
    const std::pair<O, bool> cases[] = {{O::Portrait, false},
                                        {O::PortraitUpsideDown, false},
                                        {O::LandscapeRight, true},
                                        {O::LandscapeLeft, true}};
    for (auto [orientation, landscape] : cases)
        EXPECT_EQ(ZPIsLandscapeOrientation(orientation), landscape) << static_cast<int>(orientation);
}

}  // namespace
}  // namespace pellam::app::test
