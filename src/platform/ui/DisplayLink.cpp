/*
 * Keeps one main-thread list of the running links: start and stop edit it, and fireAll calls the
 * links on it with a single shared time.
 */
#include "platform/ui/DisplayLink.h"

#include <algorithm>
#include <vector>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {
// The running links, main thread only.
std::vector<DisplayLink*>& running() {
    static std::vector<DisplayLink*> links;
    return links;
}
}  // namespace

DisplayLink::DisplayLink(Callback callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() {
    stop();
}

void DisplayLink::start() {
    PELLAM_UI_CHECK_MAIN("display links");
    if (running_) return;
    running_ = true;
    running().push_back(this);
}

void DisplayLink::stop() {
    if (!running_) return;
    running_ = false;
    std::erase(running(), this);
}

void DisplayLink::fireAll() {
    PELLAM_UI_CHECK_MAIN("display links");
    const auto now = dispatch::Clock::now();
    // A copy: a callback may stop its link or start another.
    const auto links = running();
    for (DisplayLink* link : links) {
        // The copy holds bare pointers, so a link that an earlier callback stopped or destroyed is
        // looked up by address before it is dereferenced.
        if (std::find(running().begin(), running().end(), link) != running().end()) link->callback_(now);
    }
}

bool DisplayLink::anyRunning() {
    return !running().empty();
}

}  // namespace pellam::ui
