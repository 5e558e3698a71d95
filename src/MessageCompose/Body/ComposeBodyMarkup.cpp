#include "MessageCompose/Body/ComposeBodyMarkup.h"

#include <utility>

#include "Common/TypedBody.h"
#include "MessageView/PlainTextBody.h"
#include "platform/uigfx/HtmlText.h"

namespace pellam::compose {

std::string composeBodyHTML(std::string_view typed) {
    return typedBodyHTML(typed);
}

std::string reopenedBodyText(std::string_view storedHTML) {
    // Our own form reads back exactly as typed, without any page.
    if (auto typed = typedTextOfBodyHTML(storedHTML)) return std::move(*typed);
    std::string text = ui::htmlToPlainText(storedHTML);
    if (text.empty() && !storedHTML.empty()) return std::string(storedHTML);
    return text;
}

std::string quotedOriginalPage(std::string_view body, const std::optional<std::string>& contentType) {
    // The quote reads in the sans serif of the text above it; the original's
    // own styles still win.
    static constexpr std::string_view kQuoteCSS =
        "body {font-family:Helvetica Neue,Helvetica,sans-serif;font-size:14px;margin:8px;}";
    if (messageview::isPlainTextContentType(contentType)) return messageview::plainTextPage(body, kQuoteCSS);
    std::string page = "<html><body> <style>";
    page += kQuoteCSS;
    page += "</style>";
    page += body;
    page += " </body></html>";
    return page;
}

}  // namespace pellam::compose
