// Web views on Qt WebEngine: each kind of content gets a profile of its own
// (see ui::WebContentKind), the app's bodies and attachments are served
// through a URL scheme of ours, and a request interceptor keeps each kind to
// what it may fetch. The engine starts with the first web view made, not
// before: start-up does not pay for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/CookieStorage.h"
#include "platform/ui/WebView.h"

namespace pellam::uiweb {

// Bodies and attachment data the app shows are served under this scheme,
// one unguessable address each, with an opaque origin: a page can reach
// neither the file system nor another page's content through it.
inline constexpr const char* kContentScheme = "pellam-content";

// Before the QGuiApplication: registers the content scheme and prepares Qt
// Quick for WebEngine items. Cheap; the engine itself is not started.
void prepareWebEngine();
// The content scheme alone: prepareWebEngine's first half, which may also
// come after the application object, as long as no web view has been made.
void registerContentScheme();

struct WebEngineSettings {
    // Cookies of this domain (the maker's: a leading dot covers its hosts)
    // are the same in maker pages and in `cookies`, both ways.
    std::string makerCookieDomain;
    net::CookieStorage* cookies = &net::CookieStorage::sharedStorage();
    // The names of the app's session cookies: they go to the maker's pages,
    // but no page's cookie of one of these names, on any path, reaches
    // `cookies`, nor does a page change or delete them there.
    std::vector<std::string> sessionCookieNames = {};
};

// After the application object, on the main thread: web views made from now
// on show their pages in WebEngine, and the renderer places the pages in
// their windows.
void installWebEngine(WebEngineSettings settings);
// Back to no engine for new web views; the engine goes when the last web
// view that uses it has gone.
void uninstallWebEngine();
// Whether the engine has started (a web view was made).
bool webEngineStarted();
// Starts the engine before a page is asked for: its context, and one page of
// mail loaded out of sight, which starts the engine's own set-up and its
// helper processes; the page goes once it has loaded. The first page the
// reader opens then waits for none of that. Nothing when it has started.
void warmWebEngine();

// What installWebEngine does but for making the web views' engines, for an
// application that keeps the factory itself and asks makeWebViewEngine for
// each new web view (the application opening this layer as a module with
// its first web view: WebEngineModule.h).
void attachWebEngine(WebEngineSettings settings);
std::unique_ptr<ui::WebViewEngine> makeWebViewEngine(ui::WebView& view);

// Every request a profile's interceptor decides, with its verdict: what
// tests watch besides the network itself. Called on the main thread.
using RequestObserver = std::function<void(ui::WebContentKind kind, const std::string& url, bool allowed)>;
void setRequestObserver(RequestObserver observer);

}  // namespace pellam::uiweb
