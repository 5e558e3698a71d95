#include "app/main/WebEngineLoader.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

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

std::unique_ptr<ui::WebViewEngine> makeEngine(ui::WebView& view) {
    PELLAM_UI_CHECK_MAIN("the web engine");
    auto& state = loader();
    if (!state.entryPoints && !state.failed) {
        state.entryPoints = openModule(state.module);
        state.failed = state.entryPoints == nullptr;
    }
    if (!state.entryPoints) return nullptr;
    if (!state.attached) {
        state.entryPoints->open(state.settings);
        state.attached = true;
    }
    return state.entryPoints->makeEngine(view);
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
