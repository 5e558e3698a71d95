// The settings' reset page, on its own and with the confirmation its row
// asks first, naming the mail a reset would lose. The confirmation is shown
// for a sample of unsent mail, so the tool needs no store; it is brought
// over the page the way the alert screens bring theirs.
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "app/Settings/ZPResetAppViewController.h"
#include "app/Settings/ZPResetConfirmation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Transaction.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

void showResetPage(Window& window) {
    discardAlertsAndActionSheets();
    window.setBackgroundColor(Color::white());
    auto page = std::make_shared<app::ZPResetAppViewController>(nullptr);
    window.setRootViewController(std::make_shared<NavigationController>(page));
    window.layoutIfNeeded();
}

void buildResetPage(Window& window, UserInterfaceIdiom) {
    showResetPage(window);
}

void buildResetConfirmation(Window& window, UserInterfaceIdiom) {
    showResetPage(window);
    app::ZPUnsentMail unsent;
    unsent.outboxSubjects = {"Lunch on Thursday?", "Quarterly report"};
    unsent.draftSubjects = {"Holiday plans"};
    unsent.pendingChanges = 3;
    Transaction::begin();
    Transaction::setDisableActions(true);
    auto alert = app::resetConfirmationAlert(unsent, std::weak_ptr<AlertViewDelegate>());
    alert->show();
    Transaction::commit();
    if (View* alertWindow = alert->window()) {
        const auto views = alertWindow->subviews();
        for (const auto& v : views) window.addSubview(v);
    }
}

}  // namespace

PELLAM_APP_SCREEN("reset-page", buildResetPage);
PELLAM_APP_SCREEN("reset-page-confirmation", buildResetConfirmation);

}  // namespace pellam::screens
