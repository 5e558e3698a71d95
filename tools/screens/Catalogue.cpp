/*
 * Keeps the list of screens in name order and collects the faults their builders report.
 * ScreenRegistrar objects fill the list through add() while static objects are being set up, and a
 * refused entry aborts the program. Later, screenFault() prints and stores each message until
 * takeScreenFaults() hands the stored ones over and leaves none behind.
 */
#include "Catalogue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pellam::screens {

namespace {
// The name becomes part of file names: letters, digits and dashes only, so
// no name can reach outside the output folder or clash with the idiom part.
std::vector<std::string>& screenFaults() {
    static std::vector<std::string> faults;
    return faults;
}

// Capitals are refused too: "compose-new" passes, "Inbox" does not.
bool isPlainName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}
}  // namespace

Catalogue& Catalogue::shared() {
    // Built on the first call, so a registrar in another source file can add to it whatever order
    // the files' static objects are set up in.
    static Catalogue catalogue;
    return catalogue;
}

bool Catalogue::add(ScreenEntry entry) {
    if (!isPlainName(entry.name) || !entry.build || find(entry.name)) return false;
    // Inserting at the first name not less than the new one keeps entries_ sorted without a
    // separate sort.
    auto at = std::lower_bound(entries_.begin(), entries_.end(), entry.name,
                               [](const ScreenEntry& e, const std::string& name) { return e.name < name; });
    entries_.insert(at, std::move(entry));
    return true;
}

const ScreenEntry* Catalogue::find(const std::string& name) const {
    for (const ScreenEntry& entry : entries_)
        if (entry.name == name) return &entry;
    return nullptr;
}

ScreenRegistrar::ScreenRegistrar(const char* name, BuildScreen build, bool applicationLook, bool tabletOnly) {
    if (!Catalogue::shared().add({name, std::move(build), applicationLook, tabletOnly})) {
        // Before main: the logger is not set up yet.
        std::fprintf(stderr, "screens: the screen \"%s\" is refused (a duplicate or not a plain name)\n",
                     name);
        std::abort();
    }
}

void screenFault(const char* format, ...) {
    // A message longer than 511 characters is cut there.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message(text);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    std::fprintf(stderr, "pellam-screens: %s\n", message.c_str());
    screenFaults().push_back(std::move(message));
}

std::vector<std::string> takeScreenFaults() {
    return std::exchange(screenFaults(), {});
}

const char* idiomName(ui::UserInterfaceIdiom idiom) {
    return idiom == ui::UserInterfaceIdiom::Pad ? "tablet" : "phone";
}

}  // namespace pellam::screens
