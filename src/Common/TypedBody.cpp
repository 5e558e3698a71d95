/*
 * Converts typed text to its HTML form and back, each in a single pass from the left. The two
 * directions must stay in step: whatever typedBodyHTML writes, typedTextOfBodyHTML has to
 * recognize through kLineBreak and kEntities, or reopened drafts lose their exact text.
 */
#include "Common/TypedBody.h"

#include <array>
#include <utility>

namespace pellam {

namespace {

constexpr std::string_view kLineBreak = "<br/>";
constexpr std::array<std::pair<std::string_view, char>, 3> kEntities{
    {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}};

}  // namespace

std::string typedBodyHTML(std::string_view typed) {
    std::string html;
    html.reserve(typed.size() + typed.size() / 8);
    // Each input character is escaped once and the output is never rescanned, so the "&" of a
    // written entity is not escaped again: "a<b" gives "a&lt;b".
    for (const char c : typed) {
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '\n':
                html += kLineBreak;
                break;
            default:
                html += c;
        }
    }
    return html;
}

std::optional<std::string> typedTextOfBodyHTML(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            // The match is exact, so "<br>" and "<BR/>" also end the parse with none.
            if (html.substr(i, kLineBreak.size()) != kLineBreak) return std::nullopt;
            text += '\n';
            i += kLineBreak.size();
            continue;
        }
        if (c == '&') {
            bool known = false;
            for (const auto& [entity, character] : kEntities) {
                if (html.substr(i, entity.size()) == entity) {
                    text += character;
                    // Skipping the whole entity prevents double decoding: "&amp;lt;" gives "&lt;",
                    // not "<".
                    i += entity.size();
                    known = true;
                    break;
                }
            }
            if (!known) return std::nullopt;
            continue;
        }
        // A ">" alone is never written by the form.
        if (c == '>') return std::nullopt;
        text += c;
        ++i;
    }
    // An empty body arrives here too and gives an empty text, not none.
    return text;
}

}  // namespace pellam
