// The client's web engine, opened with the first web view: until a web view
// is made no page is shown, and a start that shows none maps nothing of
// WebEngine (its libraries would take a good part of the start to load and
// relocate, and their memory). The engine lives in the web views' module
// (platform/uiweb/WebEngineModule.h), which the executable carries beside
// itself.
#pragma once

#include <filesystem>

#include "platform/uiweb/WebEngine.h"

namespace pellam::app {

// Before the application object: what WebEngine needs of Qt that early (an
// OpenGL context that windows share with it, OpenGL for Qt Quick unless
// another hardware interface is chosen), without loading WebEngine.
void prepareLazyWebEngine();

// After the application object, on the main thread: the first web view made
// opens the module at `module`, and every web view gets its engine from it.
// A module that cannot be opened is logged once; web views then have no
// engine and show nothing, as without a web engine at all.
void installLazyWebEngine(uiweb::WebEngineSettings settings, std::filesystem::path module);
// Web views made from now on get no engine; a module already open stays in
// the process (WebEngine cannot be unloaded) and lets its engine go with the
// last web view.
void uninstallLazyWebEngine();
// Whether a web view has started the engine.
bool lazyWebEngineStarted();
// Starts the engine before any web view asks for it (the module's libraries
// loaded off the main thread, then the engine's own start and a page out of
// sight: uiweb::warmWebEngine), so that the first page shown does not wait
// for it. For after the first screen the user looks at has been drawn.
void warmLazyWebEngine();
// For a client that is quitting: a warm-up whose libraries are still loading
// does not go on to start the engine (nor does a later warmLazyWebEngine);
// web views still get theirs.
void cancelLazyWebEngineWarmUp();

// Where the client's module is: beside the running executable.
std::filesystem::path webEngineModuleBesideExecutable();

}  // namespace pellam::app
