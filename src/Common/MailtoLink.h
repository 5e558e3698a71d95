// A mail link ("mailto:") taken apart as compose needs it: the addresses of
// its path and of its "to" fields go to To, "cc" and "bcc" to those fields,
// and "subject" and "body" fill theirs. Each part is percent-decoded; the
// path and the address fields may list several addresses, split on ",".
// Every address goes in as written (compose's fields check it as if typed,
// and keep one they refuse as text); the body's CR LF line breaks become
// line feeds; a "+" stays a "+" (it is no blank in a mail link); any other
// field is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {

struct MailtoLink {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;

    bool operator==(const MailtoLink&) const = default;

    // None for a link of another scheme. A part that does not decode (a
    // broken escape, or bytes that are not UTF-8) is left out.
    static std::optional<MailtoLink> parse(std::string_view url);
};

}  // namespace pellam
