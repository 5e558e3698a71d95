// The compose screen's type-ahead as the user types in To, over an address
// book of a few cards and the account's service contacts: the matches of
// "an" (names and a service contact), the one row that offers the typed
// text when nothing matches, and the address picker of a matching contact
// with three addresses (a sheet on phones, a popover on tablets).
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Catalogue.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactTypeAheadResultsViewController.h"
#include "ContactsWorld.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "ScreenStore.h"
#include "app/Common/ZPNavigationController.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/ZPContactsScreens.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/TextField.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using messagecompose::ZPMessageComposeViewController;

ContactsWorld& world() {
    static auto* w = [] {
        auto* made = new ContactsWorld("typeahead");
        made->addCard("Ada", "Quinn", {"ada.quinn@pellam.test"});
        made->addCard("Ann", "Lee", {"ann.lee@pellam.test", "ann@lee-design.example", "a.lee@home.example"});
        made->addCard("Anneliese", "Vandenberghe-Montgomery",
                      {"anneliese.vandenberghe-montgomery@example.test"});
        made->addCard("Bea", "Moss", {"bea@moss.example"});
        made->addCard("Sam", "Rivera", {"sam@pellam.test"});
        made->addServiceContact("Andrea Costa", "andrea@pellam.test");
        made->addServiceContact("Priya Shah", "priya@pellam.test");
        return made;
    }();
    return *w;
}

// The coordinator on the window lives until the next picture replaces it.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();

// Compose over the Inbox, `text` typed into To (the field keeps the keys,
// so the list stays up), the contacts loaded.
std::shared_ptr<ZPMessageComposeViewController> typeInTo(Window& window, UserInterfaceIdiom idiom,
                                                         const std::string& text) {
    discardAlertsAndActionSheets();
    if (shown) {
        shown->clearUIStateForLogout();
        settleEngine();
        shown.reset();
    }
    auto& w = world();
    w.install();
    settleEngine();
    shown = showCoordinator(window, idiom, w.records->account->zp_folderWithID(kInboxFolderID));
    drainAll(window);
    runAnimations(window, true);
    auto compose = std::make_shared<ZPMessageComposeViewController>();
    auto container = std::make_shared<app::ZPNavigationController>(compose);
    if (idiom == UserInterfaceIdiom::Pad)
        container->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    window.rootViewController()->presentViewController(container, false);
    runAnimations(window, true);
    settleEngine();
    drainAll(window);
    auto& field = compose->toTokenView().inputTextField();
    field.becomeFirstResponder();
    drainAll(window);
    field.insertText(text);
    drainAll(window);
    runAnimations(window, true);
    settleEngine();
    drainAll(window);
    runAnimations(window, true);
    if (compose->contactTypeAheadContainer().isHidden()) screenFault("the type-ahead did not show\n");
    return compose;
}

void finish(Window& window) {
    drainAll(window);
    stopAnimations(window);
}

void buildResults(Window& window, UserInterfaceIdiom idiom) {
    typeInTo(window, idiom, "an");
    finish(window);
}

void buildNone(Window& window, UserInterfaceIdiom idiom) {
    typeInTo(window, idiom, "kwame@studio.example");
    finish(window);
}

void buildPicker(Window& window, UserInterfaceIdiom idiom) {
    auto compose = typeInTo(window, idiom, "ann");
    auto& typeAhead = compose->contactsTypeAheadResultsViewController();
    auto& table = compose->contactsTypeAheadResultsTableView();
    // Ann Lee, the first row.
    table.selectRowAtIndexPath(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    typeAhead.didSelectRowAtIndexPath(table, {0, 0});
    runAnimations(window, true);
    if (auto sheet = typeAhead.actionSheet()) {
        // The sheet shows in a window of its own: its views come over the
        // screen so the picture (and the dump) has them.
        if (View* sheetWindow = sheet->window())
            for (const auto& v : std::vector(sheetWindow->subviews())) window.addSubview(v);
    } else if (!typeAhead.popover()) {
        screenFault("no address picker showed\n");
    }
    finish(window);
}

}  // namespace

PELLAM_APP_SCREEN("compose-typeahead-results", buildResults);
PELLAM_APP_SCREEN("compose-typeahead-none", buildNone);
PELLAM_APP_SCREEN("compose-typeahead-picker", buildPicker);

}  // namespace pellam::screens
