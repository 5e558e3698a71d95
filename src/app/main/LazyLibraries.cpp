// The network's and the keychain's libraries, opened when first called.
//
// libcurl (with libssl and libpsl) and libsecret (with GIO and GObject) bring
// some thirty libraries and a quarter of the symbol look-ups the loader
// makes before main, while only background queues call them: the keychain
// read and the first request. The client links these stand-ins instead:
// each opens its library on its first call, from whichever thread makes it,
// and calls the library's own function from then on. The stand-ins are
// hidden, so a library opened here never binds to them in place of its own
// functions (the client exports its symbols for the web module). The
// network's library waits for the first frame (LazyLibraries.h).
//
// A library that cannot be opened is logged once; its calls then fail as the
// library's own do when it has nothing to work with (no handle, an error
// code, no service), and the rest of the client runs.
#include "app/main/LazyLibraries.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

// libcurl's own type checks turn curl_easy_setopt and curl_easy_getinfo
// into macros; these are the functions.
#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#include <libpsl.h>
#include <libsecret/secret.h>
#include <openssl/ssl.h>
#pragma GCC visibility pop

namespace {

// Whether the network's library may open from a background thread.
struct NetworkGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;  // guarded by mutex
};
NetworkGate& networkGate() {
    static NetworkGate gate;
    return gate;
}

void waitForNetworkGate() {
    if (pellam::dispatch::isMainThread()) return;
    auto& gate = networkGate();
    std::unique_lock lock(gate.mutex);
    if (!gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.open; }))
        LOG_WARN("no first frame within ten seconds: the network's library opens without it");
}

class LazyLibrary {
  public:
    explicit LazyLibrary(const char* soname, bool afterFirstFrame = false)
        : soname_(soname), afterFirstFrame_(afterFirstFrame) {}

    // The library's own `name`, or null when the library or the name is
    // not there.
    void* symbol(const char* name) {
        std::call_once(opened_, [this] {
            if (afterFirstFrame_) waitForNetworkGate();
            // Local: what it defines binds nothing else in the client.
            handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
            if (!handle_) LOG_ERROR("{} cannot be opened: {}", soname_, ::dlerror());
        });
        if (!handle_) return nullptr;
        void* found = ::dlsym(handle_, name);
        if (!found) LOG_ERROR("{} has no {}", soname_, name);
        return found;
    }

  private:
    const char* soname_;
    const bool afterFirstFrame_;
    std::once_flag opened_;
    void* handle_ = nullptr;  // never closed: its data outlives any caller
};

LazyLibrary& curlLibrary() {
    static LazyLibrary library("libcurl.so.4", true);
    return library;
}
LazyLibrary& sslLibrary() {
    static LazyLibrary library("libssl.so.3", true);
    return library;
}
LazyLibrary& pslLibrary() {
    static LazyLibrary library("libpsl.so.5");
    return library;
}
LazyLibrary& secretLibrary() {
    static LazyLibrary library("libsecret-1.so.0");
    return library;
}
LazyLibrary& gioLibrary() {
    static LazyLibrary library("libgio-2.0.so.0");
    return library;
}
LazyLibrary& gobjectLibrary() {
    static LazyLibrary library("libgobject-2.0.so.0");
    return library;
}

// The library's function of the same name, looked up once.
#define PELLAM_REAL(library, name) \
    static const auto real = reinterpret_cast<decltype(&name)>(library().symbol(#name))

// A stand-in that calls through, or answers `failure` without the library.
#define PELLAM_LAZY(library, failure, result, name, parameters, arguments) \
    result name parameters {                                               \
        PELLAM_REAL(library, name);                                        \
        if (!real) return failure;                                         \
        return real arguments;                                             \
    }

}  // namespace

void pellam::app::networkLibraryMayOpen() {
    PELLAM_UI_CHECK_MAIN("the network library's gate");
    auto& gate = networkGate();
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.changed.notify_all();
}

extern "C" {

// ---- libcurl ----

PELLAM_LAZY(curlLibrary, CURLE_FAILED_INIT, CURLcode, curl_global_init, (long flags), (flags))
PELLAM_LAZY(curlLibrary, nullptr, CURL*, curl_easy_init, (void), ())
PELLAM_LAZY(curlLibrary, , void, curl_easy_cleanup, (CURL * handle), (handle))
PELLAM_LAZY(curlLibrary, , void, curl_easy_reset, (CURL * handle), (handle))
PELLAM_LAZY(curlLibrary, "libcurl is not available", const char*, curl_easy_strerror, (CURLcode code), (code))
PELLAM_LAZY(curlLibrary, , void, curl_free, (void* pointer), (pointer))
PELLAM_LAZY(curlLibrary, nullptr, curl_slist*, curl_slist_append, (curl_slist * list, const char* text),
            (list, text))
PELLAM_LAZY(curlLibrary, , void, curl_slist_free_all, (curl_slist * list), (list))
PELLAM_LAZY(curlLibrary, nullptr, CURLU*, curl_url, (void), ())
PELLAM_LAZY(curlLibrary, , void, curl_url_cleanup, (CURLU * url), (url))
PELLAM_LAZY(curlLibrary, CURLUE_OUT_OF_MEMORY, CURLUcode, curl_url_get,
            (CURLU * url, CURLUPart what, char** part, unsigned int flags), (url, what, part, flags))
PELLAM_LAZY(curlLibrary, CURLUE_OUT_OF_MEMORY, CURLUcode, curl_url_set,
            (CURLU * url, CURLUPart what, const char* part, unsigned int flags), (url, what, part, flags))
PELLAM_LAZY(curlLibrary, nullptr, CURLM*, curl_multi_init, (void), ())
PELLAM_LAZY(curlLibrary, CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
PELLAM_LAZY(curlLibrary, CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_add_handle,
            (CURLM * multi, CURL* handle), (multi, handle))
PELLAM_LAZY(curlLibrary, CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_remove_handle,
            (CURLM * multi, CURL* handle), (multi, handle))
PELLAM_LAZY(curlLibrary, CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_perform, (CURLM * multi, int* running),
            (multi, running))
PELLAM_LAZY(curlLibrary, CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_poll,
            (CURLM * multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready),
            (multi, extra, count, timeoutMs, ready))
PELLAM_LAZY(curlLibrary, CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))
PELLAM_LAZY(curlLibrary, nullptr, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))

// libcurl's own prototypes end their named parameters with an enumeration,
// which is int-sized and passed as libcurl's own definitions receive it;
// clang warns of the promotion all the same.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    PELLAM_REAL(curlLibrary, curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result;
    // The value has the type libcurl reads for the option: its kind is the
    // option's number rounded down to a multiple of 10000.
    switch (option / 10000 * 10000) {
        case CURLOPTTYPE_LONG:
            result = real(handle, option, va_arg(values, long));
            break;
        case CURLOPTTYPE_OFF_T:
            result = real(handle, option, va_arg(values, curl_off_t));
            break;
        case CURLOPTTYPE_FUNCTIONPOINT:
            result = real(handle, option, va_arg(values, void (*)()));
            break;
        default:  // objects, strings, lists, blobs: pointers
            result = real(handle, option, va_arg(values, void*));
            break;
    }
    va_end(values);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    PELLAM_REAL(curlLibrary, curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    // Every kind of information is answered through a pointer.
    const CURLcode result = real(handle, info, va_arg(values, void*));
    va_end(values);
    return result;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// ---- libssl and libpsl, which only the network's code calls ----

// Called while libcurl sets up a TLS connection, so libssl is in the process.
PELLAM_LAZY(sslLibrary, , void, SSL_CTX_set1_cert_store, (SSL_CTX * context, X509_STORE* store),
            (context, store))

PELLAM_LAZY(pslLibrary, nullptr, psl_ctx_t*, psl_latest, (const char* file), (file))
PELLAM_LAZY(pslLibrary, 0, int, psl_is_public_suffix, (const psl_ctx_t* context, const char* domain),
            (context, domain))
PELLAM_LAZY(pslLibrary, nullptr, const char*, psl_registrable_domain,
            (const psl_ctx_t* context, const char* domain), (context, domain))

// ---- libsecret, with the GIO and GObject calls the keychain makes ----

PELLAM_LAZY(secretLibrary, 0, GQuark, secret_error_get_quark, (void), ())
PELLAM_LAZY(secretLibrary, nullptr, SecretService*, secret_service_get_sync,
            (SecretServiceFlags flags, GCancellable* cancellable, GError** error),
            (flags, cancellable, error))
PELLAM_LAZY(secretLibrary, nullptr, GList*, secret_service_search_sync,
            (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
             SecretSearchFlags flags, GCancellable* cancellable, GError** error),
            (service, schema, attributes, flags, cancellable, error))
PELLAM_LAZY(secretLibrary, FALSE, gboolean, secret_service_store_sync,
            (SecretService * service, const SecretSchema* schema, GHashTable* attributes,
             const gchar* collection, const gchar* label, SecretValue* value, GCancellable* cancellable,
             GError** error),
            (service, schema, attributes, collection, label, value, cancellable, error))
PELLAM_LAZY(secretLibrary, FALSE, gboolean, secret_item_delete_sync,
            (SecretItem * item, GCancellable* cancellable, GError** error), (item, cancellable, error))
PELLAM_LAZY(secretLibrary, nullptr, GHashTable*, secret_item_get_attributes, (SecretItem * item), (item))
PELLAM_LAZY(secretLibrary, nullptr, gchar*, secret_item_get_label, (SecretItem * item), (item))
PELLAM_LAZY(secretLibrary, FALSE, gboolean, secret_item_get_locked, (SecretItem * item), (item))
PELLAM_LAZY(secretLibrary, nullptr, SecretValue*, secret_item_get_secret, (SecretItem * item), (item))
PELLAM_LAZY(secretLibrary, FALSE, gboolean, secret_item_set_attributes_sync,
            (SecretItem * item, const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable,
             GError** error),
            (item, schema, attributes, cancellable, error))
PELLAM_LAZY(secretLibrary, FALSE, gboolean, secret_item_set_label_sync,
            (SecretItem * item, const gchar* label, GCancellable* cancellable, GError** error),
            (item, label, cancellable, error))
PELLAM_LAZY(secretLibrary, FALSE, gboolean, secret_item_set_secret_sync,
            (SecretItem * item, SecretValue* value, GCancellable* cancellable, GError** error),
            (item, value, cancellable, error))
PELLAM_LAZY(secretLibrary, nullptr, SecretValue*, secret_value_new,
            (const gchar* secret, gssize length, const gchar* contentType), (secret, length, contentType))
PELLAM_LAZY(secretLibrary, nullptr, const gchar*, secret_value_get, (SecretValue * value, gsize* length),
            (value, length))
PELLAM_LAZY(secretLibrary, , void, secret_value_unref, (gpointer value), (value))

PELLAM_LAZY(gioLibrary, 0, GQuark, g_dbus_error_quark, (void), ())
PELLAM_LAZY(gioLibrary, 0, GQuark, g_io_error_quark, (void), ())
PELLAM_LAZY(gioLibrary, 0, GType, g_dbus_proxy_get_type, (void), ())
PELLAM_LAZY(gioLibrary, nullptr, const gchar*, g_dbus_proxy_get_object_path, (GDBusProxy * proxy), (proxy))

PELLAM_LAZY(gobjectLibrary, , void, g_object_unref, (gpointer object), (object))
PELLAM_LAZY(gobjectLibrary, instance, GTypeInstance*, g_type_check_instance_cast,
            (GTypeInstance * instance, GType type), (instance, type))

}  // extern "C"
