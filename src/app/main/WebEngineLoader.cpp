#include "app/main/WebEngineLoader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/WebView.h"
#include "platform/uiweb/WebEngineModule.h"

namespace pellam::app {

namespace {

// All of it belongs to the main thread.
struct Loader {
    uiweb::WebEngineSettings settings;
    std::filesystem::path module;
    bool installed = false;
    // Once opened, for the rest of the process.
    const uiweb::ModuleEntryPoints* entryPoints = nullptr;
    bool attached = false;
    bool failed = false;
    // The module's libraries are being loaded off the main thread.
    bool loading = false;
    // The client is quitting: a warm-up still under way starts nothing.
    bool warmUpCancelled = false;
};
Loader& loader() {
    static Loader state;
    return state;
}

const uiweb::ModuleEntryPoints* openModule(const std::filesystem::path& module) {
    // A file name alone would send the loader down its search path.
    if (!module.is_absolute()) {
        LOG_ERROR("the web engine's module is not where the client is, web views show nothing: '{}'",
                  module.string());
        return nullptr;
    }
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        LOG_ERROR("the web engine cannot be opened, web views show nothing: {}", ::dlerror());
        return nullptr;
    }
    // Never closed: WebEngine cannot leave a running process.
    const auto entry =
        reinterpret_cast<uiweb::ModuleEntryPointsFunction>(::dlsym(handle, uiweb::kModuleEntryPointsName));
    const uiweb::ModuleEntryPoints* entryPoints = entry ? entry() : nullptr;
    if (!entryPoints || entryPoints->version != uiweb::kModuleVersion) {
        LOG_ERROR("{} is not this client's web engine (another build's?): web views show nothing",
                  module.string());
        return nullptr;
    }
    LOG_INFO("opened the web engine {}", module.string());
    return entryPoints;
}

// The module opened and attached, once; false when it cannot be.
bool attach() {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = loader();
    if (!state.entryPoints && !state.failed) {
        state.entryPoints = openModule(state.module);
        state.failed = state.entryPoints == nullptr;
    }
    if (!state.entryPoints) return false;
    if (!state.attached) {
        state.entryPoints->open(state.settings);
        state.attached = true;
    }
    return true;
}

std::unique_ptr<ui::WebViewEngine> makeEngine(ui::WebView& view) {
    if (!attach()) return nullptr;
    return loader().entryPoints->makeEngine(view);
}

}  // namespace

void prepareLazyWebEngine() {
    // As WebEngine's own initialisation does before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const auto api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGL && api != QSGRendererInterface::Vulkan &&
        api != QSGRendererInterface::Metal && api != QSGRendererInterface::Direct3D11)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

void installLazyWebEngine(uiweb::WebEngineSettings settings, std::filesystem::path module) {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = loader();
    state.settings = std::move(settings);
    state.module = std::move(module);
    state.installed = true;
    state.warmUpCancelled = false;
    // Another module may open where the last one did not.
    if (!state.entryPoints) state.failed = false;
    // The factory stays this one for good: it is never replaced while a web
    // view is asking it for an engine.
    ui::WebView::setEngineFactory(makeEngine);
}

void uninstallLazyWebEngine() {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = loader();
    if (!state.installed) return;
    state.installed = false;
    ui::WebView::setEngineFactory(nullptr);
    if (state.entryPoints && state.attached) state.entryPoints->close();
    state.attached = false;
}

void warmLazyWebEngine() {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = loader();
    if (!state.installed || state.failed || state.loading || state.warmUpCancelled) return;
    const auto warm = [] {
        auto& now = loader();
        if (now.installed && !now.warmUpCancelled && attach()) now.entryPoints->warm();
    };
    if (state.entryPoints) {
        warm();
        return;
    }
    // Loading and relocating WebEngine's libraries is the largest part of
    // the engine's start and needs nothing of the main thread: it goes on
    // a queue, the rest (which needs the application's objects) on the main
    // thread after. The handle is kept, never closed, like the main thread's
    // own: that later load of the module finds the libraries already in the
    // process and only counts one more reference. Where this load fails the
    // main thread's says why.
    state.loading = true;
    dispatch::Queue::global(dispatch::Priority::Background)->async([module = state.module, warm] {
        if (module.is_absolute()) ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        dispatch::Queue::main()->async([warm] {
            loader().loading = false;
            warm();
        });
    });
}

void cancelLazyWebEngineWarmUp() {
    PELLAM_UI_CHECK_MAIN("the web engine");
    loader().warmUpCancelled = true;
}

bool lazyWebEngineStarted() {
    const auto& state = loader();
    return state.entryPoints && state.entryPoints->started();
}

std::filesystem::path webEngineModuleBesideExecutable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path() / uiweb::kModuleFileName;
}

}  // namespace pellam::app
