// What the triage screens share about an operation: its confirmation text
// and colour, whether move and spam are offered for a folder, and the two
// button animations of the triage toolbars.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Toolbars/ZPTriageOperation.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace pellam {

struct ZPMessageTriageHelper {
    // The confirmation text (singular below 2); none for empty folder.
    static std::optional<std::string> confirmationMessageWithOperation(ZPTriageOperation operation,
                                                                       std::size_t messageCount);
    static ui::Color confirmationViewBackgroundColorWithOperation(ZPTriageOperation operation);
    static bool shouldEnableMoveToFolderButtonForFolderID(const std::string& folderID);
    // A pulse that runs until the caller removes the button layer's animations.
    static void startAnimatingButton(ui::View& button);
    // The shown button shrinks away and its partner pops in.
    static void animateTransitionFromButton(const ui::ViewPtr& button, const ui::ViewPtr& toButton,
                                            std::function<void(bool finished)> completion);
};

}  // namespace pellam
