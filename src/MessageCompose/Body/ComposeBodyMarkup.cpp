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
    // Markup with no text in it ("<div></div>", a picture alone) is an empty
    // body: handed back as markup it would be edited and sent as text.
    const bool blank = text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    return blank ? std::string() : text;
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
