// A window on the ui model for the person screens: the screen in a
// navigation container as the app shows it, the repository over an address
// book of the test's, the creator over both, and what its two delegates
// were told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/Person/ZPNewPersonViewController.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/Person/ZPUnknownPersonViewController.h"
#include "Contacts/ZPContactCreator.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam::test {

class RecordingCreatorDelegate : public ContactCreatorDelegate,
                                 public MessageComposeViewCreateFromContactDelegate {
  public:
    void contactCreatorDidFinishAndDismissABControllerForPerson(
        const std::optional<device::AddressBookPerson>& person) override {
        finished.push_back(person);
    }
    void reloadLozengeWithABPersonViewController(const ui::ViewControllerPtr& screen) override {
        reloads.push_back(screen);
    }
    void createMessageComposeViewForContact(const ZPContactPtr& contact) override {
        composed.push_back(contact);
    }
    std::vector<std::optional<device::AddressBookPerson>> finished;
    std::vector<ui::ViewControllerPtr> reloads;
    std::vector<ZPContactPtr> composed;
};

inline ui::DeviceSettings phone() {
    ui::DeviceSettings settings;
    settings.idiom = ui::UserInterfaceIdiom::Phone;
    return settings;
}

class PersonScreenTest : public ::testing::Test {
  protected:
    PersonScreenTest() {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        driver.setFinishesAnimationsAtOnce(true);
        setAddressBook(inMemory);
        creator = std::make_unique<ZPContactCreator>(repository);
        creator->setDelegate(recorder);
        creator->setMessageComposeViewCreateDelegate(recorder);
    }
    ~PersonScreenTest() override {
        ui::discardAlertsAndActionSheets();
        window.reset();
        creator.reset();
        dispatch::PlainLoop::runUntil(
            [] { return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0; },
            std::chrono::seconds(5));
        ui::TextMeasurer::setCurrent(nullptr);
    }

    void setAddressBook(std::shared_ptr<device::AddressBook> book) {
        addressBook = std::move(book);
        repository.setAddressBook(addressBook);
    }

    // The merged contacts built, as they were when the message screen named
    // its lozenges (a lozenge's person screen never waits for a build).
    void contactsLoaded() { repository.snapshot(); }

    // Taps "Add to Existing Contact" and waits for the cards to pick from.
    void listPeopleToPick(ZPUnknownPersonViewController& screen, int section = 2) {
        screen.didSelectRowAtIndexPath(screen.tableView(), {section, 1});
        dispatch::PlainLoop::runUntil(
            [&] {
                driver.drain();
                return !screen.isLoadingPeopleToPickFrom();
            },
            std::chrono::seconds(5));
    }

    // Waits for a person screen's write, which runs on the address book's
    // queue, to be answered.
    void waitForWrite(ZPPersonViewController& screen) {
        EXPECT_TRUE(dispatch::PlainLoop::runUntil(
            [&] {
                driver.drain();
                return !screen.isSaving();
            },
            std::chrono::seconds(10)));
    }
    // Taps a card in the list to add to, and waits for the write.
    void pickToAddTo(ZPUnknownPersonViewController& screen, int row) {
        screen.didSelectRowAtIndexPath(screen.tableView(), {0, row});
        EXPECT_TRUE(dispatch::PlainLoop::runUntil(
            [&] {
                driver.drain();
                return !screen.isAddingToExistingContact();
            },
            std::chrono::seconds(10)));
    }

    // The screen on top of a navigation container in a key window.
    template <typename Screen>
    std::shared_ptr<Screen> show(const ui::ViewControllerPtr& controller) {
        auto screen = std::dynamic_pointer_cast<Screen>(controller);
        EXPECT_NE(screen, nullptr) << (controller ? controller->className() : "no screen");
        if (!screen) return nullptr;
        navigation = std::make_shared<ui::NavigationController>(controller);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        driver.drain();
        return screen;
    }

    // A lozenge as the message screen makes one.
    static std::shared_ptr<ZPMessageComposeLozengeView> lozenge(const std::string& email,
                                                                const std::optional<std::string>& name) {
        return std::make_shared<ZPMessageComposeLozengeView>(ui::Rect{0, 0, 26, 26}, email, name, nullptr);
    }

    // What a row of the table shows: its label and value, or its title.
    static std::vector<std::string> rows(ui::TableViewController& screen) {
        std::vector<std::string> out;
        auto& table = screen.tableView();
        for (int s = 0; s < screen.numberOfSectionsInTableView(table); ++s)
            for (int r = 0; r < screen.numberOfRowsInSection(table, s); ++r) {
                auto cell = screen.cellForRowAtIndexPath(table, {s, r});
                std::string row = cell->textLabel().text();
                if (auto* detail = cell->detailTextLabel(); detail && !detail->text().empty())
                    row += ": " + detail->text();
                out.push_back(std::to_string(s) + " " + row);
            }
        return out;
    }

    static void tapRow(ui::TableViewController& screen, int section, int row) {
        screen.didSelectRowAtIndexPath(screen.tableView(), {section, row});
    }

    // Tapped into (once the table has laid its rows out) and typed.
    void typeInto(ui::TextField& field, const std::string& text) {
        driver.drain();
        ASSERT_TRUE(field.becomeFirstResponder());
        ASSERT_TRUE(driver.type(text));
    }

    static std::string visibleAlertTitle() {
        auto alert = ui::AlertView::visibleAlert();
        return alert ? alert->title() : "";
    }

    TempHome home;
    ui::ScopedDeviceSettings device{phone()};
    ui::TestDriver driver;
    std::shared_ptr<device::InMemoryAddressBook> inMemory = std::make_shared<device::InMemoryAddressBook>();
    std::shared_ptr<device::AddressBook> addressBook;
    ZPContactRepository repository;
    std::shared_ptr<RecordingCreatorDelegate> recorder = std::make_shared<RecordingCreatorDelegate>();
    std::unique_ptr<ZPContactCreator> creator;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
};

}  // namespace pellam::test
