// The screens the screens tool renders: one entry per screen, a name and a
// function that builds the screen into a window laid out for an idiom.
// A screen joins by one PELLAM_SCREEN line in a source file of this folder:
//
//   void buildInbox(ui::Window& window, ui::UserInterfaceIdiom idiom) { ... }
//   PELLAM_APP_SCREEN("inbox", buildInbox);
//
// (PELLAM_SCREEN for a screen of the platform's own primitives.)
//
// The builder runs on the main thread with the device already set to the
// idiom (screen size and scale) and held upright, so Screen::mainScreen()
// and the image variants answer for it. The window fills the screen; the
// status bar's strip is added on top afterwards, so content starts below
// Screen::mainScreen().applicationFrame().origin.y. For the landscape
// picture the tool then turns the device, and the screen's controllers
// decide whether the interface turns with it, as they do in the app.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

namespace pellam::screens {

using BuildScreen = std::function<void(ui::Window& window, ui::UserInterfaceIdiom idiom)>;

struct ScreenEntry {
    std::string name;
    BuildScreen build;
    // The application's screens are drawn with the look the application
    // gives every bar and the status bar at launch; the platform's own
    // screens with the platform's defaults.
    bool applicationLook = false;
    // A screen only a tablet has is not rendered for the phone.
    bool tabletOnly = false;
};

class Catalogue {
  public:
    static Catalogue& shared();

    // False for an empty name, a name with characters that do not belong in
    // a file name, or a name already taken.
    bool add(ScreenEntry entry);
    // In name order, so runs list and write them the same way each time.
    const std::vector<ScreenEntry>& entries() const { return entries_; }
    const ScreenEntry* find(const std::string& name) const;

  private:
    std::vector<ScreenEntry> entries_;
};

// Adds an entry while the program starts; a refused entry ends it there,
// since a catalogue with a screen missing would pass for a complete one.
struct ScreenRegistrar {
    ScreenRegistrar(const char* name, BuildScreen build, bool applicationLook = false,
                    bool tabletOnly = false);
};

// The idioms every screen is rendered in, and the word file names use.
inline constexpr ui::UserInterfaceIdiom kIdioms[] = {ui::UserInterfaceIdiom::Phone,
                                                     ui::UserInterfaceIdiom::Pad};
const char* idiomName(ui::UserInterfaceIdiom idiom);

// How the device is held for a picture, and the word file names use.
struct Held {
    const char* name;
    ui::DeviceOrientation orientation;
};
inline constexpr Held kOrientations[] = {{"portrait", ui::DeviceOrientation::Portrait},
                                         {"landscape", ui::DeviceOrientation::LandscapeLeft}};

// A builder that could not set its screen up as it means to (a list that
// did not load, a sheet that did not show) says so here, printf-style: the
// message is printed at once and the picture counts as failed, since it
// would show something else than its name says.
void screenFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The faults said since the last call, emptied.
std::vector<std::string> takeScreenFaults();

}  // namespace pellam::screens

#define PELLAM_SCREEN_CAT2(a, b) a##b
#define PELLAM_SCREEN_CAT(a, b) PELLAM_SCREEN_CAT2(a, b)
#define PELLAM_SCREEN(name, build) \
    static ::pellam::screens::ScreenRegistrar PELLAM_SCREEN_CAT(pellam_screen_, __LINE__)(name, build)
// A screen of the application, drawn with its look.
#define PELLAM_APP_SCREEN(name, build) \
    static ::pellam::screens::ScreenRegistrar PELLAM_SCREEN_CAT(pellam_screen_, __LINE__)(name, build, true)
// A screen of the application that only a tablet shows.
#define PELLAM_APP_TABLET_SCREEN(name, build)                                                                \
    static ::pellam::screens::ScreenRegistrar PELLAM_SCREEN_CAT(pellam_screen_, __LINE__)(name, build, true, \
                                                                                          true)
