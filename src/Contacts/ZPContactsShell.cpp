/*
 * Holds the one process-wide set of callbacks for the contacts screens; install replaces the set
 * whole, and before that every callback is unset.
 */
#include "Contacts/ZPContactsShell.h"

#include <utility>

#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

ZPContactsShell& installedShell() {
    static ZPContactsShell shell;
    return shell;
}

}  // namespace

void ZPContactsShell::install(ZPContactsShell shell) {
    PELLAM_UI_CHECK_MAIN("the contacts screens' shell");
    installedShell() = std::move(shell);
}

const ZPContactsShell& ZPContactsShell::installed() {
    return installedShell();
}

}  // namespace pellam
