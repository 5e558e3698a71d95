// The store a screen of the application reads: a temporary home with its
// own store file, installed as the process's, the demo account
// (alex@pellam.test) signed in, and the engine offline, so nothing the
// screen does reaches a network. Each world of screens makes one and keeps
// it for the life of the tool (the engine's queues may still name the store
// while the tool ends); its folder goes when the tool ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Animations.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "platform/ui/Device.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pellam::app {
class ZPMainUICoordinatorBase;
}

namespace pellam::screens {

inline constexpr const char* kScreensEmail = "alex@pellam.test";

// The signed-in account, as the records ask for it.
class SignedIn : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
    std::optional<std::string> currentUserID() override { return std::string(kScreensEmail); }
    bool isPadIdiom() override;
};

struct ScreenStore {
    using ReachabilityCheck = std::function<void(std::function<void(bool)>)>;

    // A home of its own under the temporary folder, named after the world;
    // the network check answers through `checkReachability` (no network
    // when left empty).
    explicit ScreenStore(const std::string& world, ReachabilityCheck checkReachability = {});

    // Makes this store, its home and its account the process's again
    // (another world may have put its own in place).
    void install();
    // The account, with its names and the known system folders, unsaved.
    std::shared_ptr<ZPAccount> insertAccount();

    std::filesystem::path home;
    std::unique_ptr<ZPManagedObjectContextMonitor> monitor;
    std::shared_ptr<ZPStoreStack> stack;
    std::shared_ptr<SignedIn> records = std::make_shared<SignedIn>();
    ReachabilityCheck checkReachability;
};

// Runs the engine's queues and the main queue until what they hold has run,
// and what that queued in turn (the list's check mail ends, offline, there);
// says so on standard error when work is still queued after 30 s.
void settleEngine();
// The engine settled, the main queue drained and the window laid out, a few
// times over, so that what each round queued has run too.
void drainAll(ui::Window& window);
// Lets what animates (a push, a presentation, the keyboard) run its course:
// 40 frames of 16 ms, each ending in drainAll; with `framePasses`, each frame
// also runs the renderer's frame pass, for what waits for a frame to end.
void runAnimations(ui::Window& window, bool framePasses = false);

// A new coordinator of the idiom on the window, its list offline (no
// fetching behind the scenes, no network) and showing the folder; the
// list's screen.
std::shared_ptr<app::ZPMainUICoordinatorBase> showCoordinator(ui::Window& window,
                                                              ui::UserInterfaceIdiom idiom,
                                                              const std::shared_ptr<ZPFolder>& folder);

}  // namespace pellam::screens
