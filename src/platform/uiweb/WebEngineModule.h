// This layer as a module the application opens with its first web view, so
// that a start which shows no page maps none of WebEngine. The module holds
// this layer's own code and links WebEngine; everything it uses of the
// layers below (the ui model, the renderer's host, the cookie store, the
// queues, the log) it takes from the executable that opens it, which
// exports them: there is one of each in the process.
//
// The one name the module exports for looking up is kModuleEntryPointsName,
// a function answering its entry points; the executable and the module come
// from the same build, and kModuleVersion guards against a stale file.
#pragma once

#include <memory>

#include "platform/uiweb/WebEngine.h"

namespace pellam::uiweb {

inline constexpr int kModuleVersion = 3;
inline constexpr const char* kModuleEntryPointsName = "pellam_web_module_entry_points";
// The module's file name; the application looks for it beside its executable.
inline constexpr const char* kModuleFileName = "pellam-web.so";

struct ModuleEntryPoints {
    int version = 0;
    // Registers the content scheme and attaches the engine to the renderer
    // (attachWebEngine); on the main thread, before the first web view.
    void (*open)(WebEngineSettings settings) = nullptr;
    std::unique_ptr<ui::WebViewEngine> (*makeEngine)(ui::WebView& view) = nullptr;
    void (*close)() = nullptr;
    bool (*started)() = nullptr;
    // warmWebEngine, once open.
    void (*warm)() = nullptr;
};

using ModuleEntryPointsFunction = const ModuleEntryPoints* (*)();

}  // namespace pellam::uiweb
