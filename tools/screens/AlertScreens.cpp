// Alerts and action sheets over a screen: an alert with two buttons side by
// side, one with a text field and stacked buttons, and an action sheet (a
// sheet from the bottom on phones, a box beside a toolbar button on
// tablets). They show in a window of their own at alert level. The app's
// host draws every window, but the tool's tree dump covers one, so each
// builder brings the alert window's views (the dimming and the box) over
// the screen it built, where the dump shows them too. Shown without
// animation, so the picture is the settled one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Transaction.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

// A list of message rows to be covered, filling the screen below the
// status bar, and a toolbar along the bottom.
void addScreenBehind(Window& window) {
    window.setBackgroundColor(Color::white());
    const Rect area = Screen::mainScreen().applicationFrame();
    const double rowHeight = 44;
    for (int i = 0; area.minY() + (i + 1) * rowHeight < area.maxY() - rowHeight; ++i) {
        auto row =
            std::make_shared<Label>(Rect{16, area.minY() + i * rowHeight, area.width() - 32, rowHeight});
        row->setText("Message " + std::to_string(i + 1) + ": lunch on Thursday?");
        row->setFont(Font::systemFontOfSize(15));
        window.addSubview(row);
    }
    auto toolbar = std::make_shared<View>(Rect{0, area.maxY() - rowHeight, area.width(), rowHeight});
    toolbar->setBackgroundColor(Color::gray(0.94));
    window.addSubview(toolbar);
}

// Shows without animation, then brings what the alert window holds over
// `window`. The previous screen's alert or sheet is taken away first, so
// each screen shows its own and none waits in the queue.
void showOver(Window& window, const std::function<std::shared_ptr<AlertBase>()>& show) {
    discardAlertsAndActionSheets();
    addScreenBehind(window);
    Transaction::begin();
    Transaction::setDisableActions(true);
    const std::shared_ptr<AlertBase> shown = show();
    Transaction::commit();
    View* alertWindow = shown->window();
    if (!alertWindow) return;
    const auto views = alertWindow->subviews();
    for (const auto& v : views) window.addSubview(v);
    // A text field that moved out of the alert window let the keyboard go,
    // and the tool draws no keyboard: lay the alert out again without it.
    if (auto* alert = dynamic_cast<AlertView*>(shown.get())) alert->setMessage(alert->message());
}

void buildAlert(Window& window, UserInterfaceIdiom) {
    showOver(window, []() -> std::shared_ptr<AlertBase> {
        auto alert = std::make_shared<AlertView>(
            "No Connection", "Your message will be sent when you are back online.",
            std::weak_ptr<AlertViewDelegate>(), "Cancel", std::vector<std::string>{"Retry"});
        alert->show();
        return alert;
    });
}

void buildAlertWithTextField(Window& window, UserInterfaceIdiom) {
    showOver(window, []() -> std::shared_ptr<AlertBase> {
        auto alert = std::make_shared<AlertView>("Rename", "Enter a new name for the folder",
                                                 std::weak_ptr<AlertViewDelegate>(), "Cancel",
                                                 std::vector<std::string>{"OK", "Keep Both"});
        alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
        alert->textFieldAtIndex(0)->setText("Receipts 2026");
        alert->show();
        return alert;
    });
}

void buildActionSheet(Window& window, UserInterfaceIdiom) {
    showOver(window, [&window]() -> std::shared_ptr<AlertBase> {
        auto sheet =
            std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>(), "Cancel", "Delete",
                                          std::vector<std::string>{"Reply", "Reply All", "Forward"});
        // From a button at the right of the toolbar.
        const Rect area = Screen::mainScreen().applicationFrame();
        sheet->showFromRect({area.maxX() - 60, area.maxY() - 44, 44, 44}, window, true);
        return sheet;
    });
}

}  // namespace

PELLAM_SCREEN("alert", buildAlert);
PELLAM_SCREEN("alert-text-field", buildAlertWithTextField);
PELLAM_SCREEN("action-sheet", buildActionSheet);

}  // namespace pellam::screens
