// The module's one exported entry: the web engine's entry points, for the
// application that opened it.
#include "platform/uiweb/WebEngineModule.h"

namespace {

void open(pellam::uiweb::WebEngineSettings settings) {
    // The application object exists by now, but no web view does: the
    // engine has not read its schemes yet. Once: the module may be attached
    // again after it was closed.
    static bool registered = false;
    if (!registered) pellam::uiweb::registerContentScheme();
    registered = true;
    pellam::uiweb::attachWebEngine(std::move(settings));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const pellam::uiweb::ModuleEntryPoints*
pellam_web_module_entry_points() {
    static const pellam::uiweb::ModuleEntryPoints entryPoints{
        pellam::uiweb::kModuleVersion,    open,
        pellam::uiweb::makeWebViewEngine, pellam::uiweb::uninstallWebEngine,
        pellam::uiweb::webEngineStarted,  pellam::uiweb::warmWebEngine};
    return &entryPoints;
}
