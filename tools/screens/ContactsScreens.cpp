// The contacts list as the app shows it, over an address book of a few
// cards and the account's service contacts: from the drawer (on tablets the
// first contact beside it), a search with hits, the tablet's placeholder of
// a search that finds nobody, pick mode over the compose screen, the
// address picker of a contact with three addresses (a sheet on phones, a
// popover on tablets) and the progress overlay of a first load.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsListViewController.h"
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
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transaction.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;
using messagecompose::ZPMessageComposeViewController;

ContactsWorld& world() {
    static auto* w = [] {
        auto* made = new ContactsWorld("contacts");
        made->addCard("Ada", "Quinn", {"ada.quinn@pellam.test"});
        made->addCard("Ann", "Lee", {"ann.lee@pellam.test", "ann@lee-design.example", "a.lee@home.example"});
        made->addCard("Bea", "Moss", {"bea@moss.example"});
        made->addCard("Cyprian", "Okafor", {"cy.okafor@pellam.test"});
        made->addCard("Dee", "Park", {"dee@pellam.test"});
        made->addCard("Jo", "Park", {"jo.park@example.test"});
        made->addCard("Noor", "Haddad", {"noor@haddad.example"});
        made->addCard("Oskar", "Lind", {"oskar.lind@pellam.test"});
        made->addCard("Sam", "Rivera", {"sam@pellam.test"});
        made->addCard("Zoe", "Ward", {"zoe.ward@example.test"});
        made->addServiceContact("Kim Lee", "kim@example.test");
        made->addServiceContact("Priya Shah", "priya@pellam.test");
        return made;
    }();
    return *w;
}

// The coordinator on the window lives until the next picture replaces it.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();

// The main screens on the window with the Inbox, the contacts list then
// chosen in the drawer; the list once loaded.
std::shared_ptr<ZPContactsListViewController> showContacts(Window& window, UserInterfaceIdiom idiom) {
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
    shown->sidebarDidSelectContactTab();
    runAnimations(window, true);
    settleEngine();
    runAnimations(window, true);
    auto list = shown->contactsListViewController();
    if (!list || !list->dataSource() || list->dataSource()->contacts().empty())
        screenFault("the contacts list did not load\n");
    return list;
}

void search(Window& window, ZPContactsListViewController& list, const std::string& text) {
    list.searchDisplay()->setActive(true, false);
    drainAll(window);
    list.searchBar()->searchField().insertText(text);
    drainAll(window);
    runAnimations(window, true);
    // The keyboard is not drawn: the field lets go of it.
    list.searchBar()->resignFirstResponder();
    drainAll(window);
}

// Compose over the Inbox, the To field's contacts list presented over it.
std::shared_ptr<ZPContactsListViewController> showPicker(Window& window, UserInterfaceIdiom idiom) {
    showContacts(window, idiom);
    shown->showMessageListViewWithFolder(world().records->account->zp_folderWithID(kInboxFolderID));
    drainAll(window);
    auto compose = std::make_shared<ZPMessageComposeViewController>();
    auto container = std::make_shared<app::ZPNavigationController>(compose);
    if (idiom == UserInterfaceIdiom::Pad)
        container->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
    window.rootViewController()->presentViewController(container, false);
    runAnimations(window, true);
    if (!compose->isViewLoaded()) {
        screenFault("the compose screen did not come up");
        return nullptr;
    }
    compose->tokenViewDidShowContacts(compose->toTokenView());
    runAnimations(window, true);
    settleEngine();
    runAnimations(window, true);
    auto* navigation = dynamic_cast<NavigationController*>(compose->presentedViewController());
    auto* list =
        navigation ? dynamic_cast<ZPContactsListViewController*>(navigation->topViewController()) : nullptr;
    if (!list) {
        screenFault("the contacts list was not presented\n");
        return nullptr;
    }
    return std::static_pointer_cast<ZPContactsListViewController>(list->shared_from_this());
}

void finish(Window& window) {
    drainAll(window);
    stopAnimations(window);
}

// ---- the screens ----------------------------------------------------------------------------

void buildBrowse(Window& window, UserInterfaceIdiom idiom) {
    showContacts(window, idiom);
    finish(window);
}

void buildSearch(Window& window, UserInterfaceIdiom idiom) {
    if (auto list = showContacts(window, idiom)) search(window, *list, "p");
    finish(window);
}

void buildSearchEmpty(Window& window, UserInterfaceIdiom idiom) {
    if (auto list = showContacts(window, idiom)) search(window, *list, "xq");
    finish(window);
}

void buildPick(Window& window, UserInterfaceIdiom idiom) {
    showPicker(window, idiom);
    finish(window);
}

void buildPickSheet(Window& window, UserInterfaceIdiom idiom) {
    auto list = showPicker(window, idiom);
    if (!list) return finish(window);
    // Ann Lee, the second row of the A section.
    list->showContactAtIndexPath(list->tableView(), {0, 1});
    runAnimations(window, true);
    if (auto sheet = list->contactEndpointActionsheet()) {
        // The sheet shows in a window of its own: its views come over the
        // screen so the picture (and the dump) has them.
        if (View* sheetWindow = sheet->window())
            for (const auto& v : std::vector(sheetWindow->subviews())) window.addSubview(v);
    } else if (!list->contactEndpointPopover()) {
        screenFault("no address picker showed\n");
    }
    finish(window);
}

void buildOverlay(Window& window, UserInterfaceIdiom idiom) {
    if (auto list = showContacts(window, idiom))
        list->showContactsFetchProgressWithTitle(
            Bundle::main().localizedString(kContactRetrievingMessageKey));
    finish(window);
}

}  // namespace

PELLAM_APP_SCREEN("contacts-browse", buildBrowse);
PELLAM_APP_SCREEN("contacts-search", buildSearch);
PELLAM_APP_SCREEN("contacts-search-empty", buildSearchEmpty);
PELLAM_APP_SCREEN("contacts-pick", buildPick);
PELLAM_APP_SCREEN("contacts-pick-sheet", buildPickSheet);
PELLAM_APP_SCREEN("contacts-overlay", buildOverlay);

}  // namespace pellam::screens
