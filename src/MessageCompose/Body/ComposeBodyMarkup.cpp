#include "MessageCompose/Body/ComposeBodyMarkup.h"

#include "MessageView/PlainTextBody.h"
#include "platform/foundation/Encoding.h"
#include "platform/uigfx/HtmlText.h"

namespace pellam::compose {

std::string composeBodyHTML(std::string_view typed) {
    const std::string escaped = htmlEscape(typed);
    std::string html;
    html.reserve(escaped.size());
    for (const char c : escaped) {
        if (c == '\n') {
            html += "<br/>";
        } else {
            html += c;
        }
    }
    return html;
}

std::string reopenedBodyText(std::string_view storedHTML) {
    std::string text = ui::htmlToPlainText(storedHTML);
    if (text.empty() && !storedHTML.empty()) return std::string(storedHTML);
    return text;
}

std::string quotedOriginalPage(std::string_view body, const std::optional<std::string>& contentType) {
    if (messageview::isPlainTextContentType(contentType)) return messageview::plainTextPage(body, "");
    std::string page = "<html><body> ";
    page += body;
    page += " </body></html>";
    return page;
}

}  // namespace pellam::compose
