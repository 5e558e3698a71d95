#include "Common/MailtoLink.h"

#include "Common/TextUtilities.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"

namespace pellam {

namespace {

constexpr std::string_view kMailtoScheme = "mailto:";

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The addresses of one encoded list, in order, as written: compose's fields
// check each as if it had been typed, and one they refuse stays in its field
// as text for the user to see and mend. An escaped comma separates as a
// plain one does.
void addAddresses(std::string_view encoded, std::vector<std::string>& into) {
    const auto decoded = percentDecode(encoded);
    if (!decoded) {
        LOG_INFO("A mail link's address list does not decode and was left out");
        return;
    }
    std::string_view rest = *decoded;
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view address = trimmed(rest.substr(0, comma));
        if (!address.empty()) into.emplace_back(address);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<MailtoLink> MailtoLink::parse(std::string_view url) {
    if (url.size() < kMailtoScheme.size() ||
        asciiLowercase(url.substr(0, kMailtoScheme.size())) != kMailtoScheme)
        return std::nullopt;
    std::string_view rest = url.substr(kMailtoScheme.size());
    // A mail link has no fragment; whatever follows a bare "#" is not part
    // of a field.
    rest = rest.substr(0, rest.find('#'));

    MailtoLink link;
    const auto question = rest.find('?');
    addAddresses(rest.substr(0, question), link.to);
    if (question == std::string_view::npos) return link;

    bool haveSubject = false;
    bool haveBody = false;
    std::string_view fields = rest.substr(question + 1);
    while (true) {
        const auto amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        // The name ends at the first "="; the value may hold more of them,
        // and ":" or "?" as well.
        const auto equals = field.find('=');
        if (equals != std::string_view::npos) {
            const auto name = percentDecode(field.substr(0, equals));
            const std::string key = name ? asciiLowercase(*name) : std::string();
            const std::string_view value = field.substr(equals + 1);
            if (key == "to") {
                addAddresses(value, link.to);
            } else if (key == "cc") {
                addAddresses(value, link.cc);
            } else if (key == "bcc") {
                addAddresses(value, link.bcc);
            } else if (key == "subject" || key == "body") {
                // A field holds one text: the first that decodes counts.
                std::string& text = key == "subject" ? link.subject : link.body;
                bool& taken = key == "subject" ? haveSubject : haveBody;
                if (taken) {
                    // a repeat is ignored
                } else if (auto decoded = percentDecode(value)) {
                    // A link writes its line breaks as CR LF; the text has
                    // line feeds.
                    text = key == "body" ? replaceAll(*decoded, {{"\r\n", "\n"}}) : std::move(*decoded);
                    taken = true;
                } else {
                    LOG_INFO("A mail link's {} does not decode and was left out", key);
                }
            }
        }
        if (amp == std::string_view::npos) break;
        fields.remove_prefix(amp + 1);
    }
    return link;
}

}  // namespace pellam
