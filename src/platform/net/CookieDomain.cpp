#include "platform/net/CookieDomain.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include "platform/foundation/Log.h"

namespace pellam::net {
namespace {

// The newer of the list Debian ships as a file and the one built into
// libpsl, loaded once and kept for the life of the process (workers may still
// read cookies while it ends). Without either, every bare name counts as a
// public suffix and nothing else does.
const psl_ctx_t* publicSuffixList() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* loaded = psl_latest(nullptr);
        if (loaded == nullptr)
            LOG_ERROR("No public suffix list could be loaded; only bare names count as public suffixes");
        return loaded;
    }();
    return list;
}

}  // namespace

bool isIPAddress(std::string_view host) {
    const std::string text(host);
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (isIPAddress(host)) return false;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

bool isPublicSuffix(std::string_view domain) {
    if (isIPAddress(domain)) return false;
    const psl_ctx_t* list = publicSuffixList();
    if (list == nullptr) return domain.find('.') == std::string_view::npos;
    return psl_is_public_suffix(list, std::string(domain).c_str()) == 1;
}

std::string cookieSiteOf(std::string_view host) {
    if (isIPAddress(host)) return std::string(host);
    const std::string text(host);
    const psl_ctx_t* list = publicSuffixList();
    const char* registrable = list != nullptr ? psl_registrable_domain(list, text.c_str()) : nullptr;
    return registrable != nullptr ? std::string(registrable) : text;
}

}  // namespace pellam::net
