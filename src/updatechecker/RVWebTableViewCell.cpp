#include "updatechecker/RVWebTableViewCell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace pellam::updatechecker {

RVWebTableViewCell::RVWebTableViewCell(std::optional<std::string> reuseIdentifier, const ui::Rect& frame)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setFrame(frame);
}

RVWebTableViewCell::~RVWebTableViewCell() {
    removeWebView();
}

void RVWebTableViewCell::setWebViewContent(std::optional<std::string> html) {
    if (html == content_) return;
    content_ = std::move(html);
    accessibilityLabel_ = content_ ? plainText(*content_) : std::string();
}

std::string RVWebTableViewCell::documentFor(const std::string& body, const std::string& width) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style type=\"text/css\">" +
           std::string(kStyleSheet) +
           "</style><meta name=\"viewport\" content=\"user-scalable=no width=" + width +
           "\" /></head><body>" + body + "</body></html>";
}

void RVWebTableViewCell::addWebView() {
    if (!content_) return;
    const double width = bounds().size.width;
    // The page lays out in one point of height, so what is measured is the
    // page's own height, not the room it was given.
    const ui::Rect frame{0, 0, width, 1};
    if (webView_) {
        webView_->setFrame(frame);
    } else {
        webView_ = std::make_shared<ui::WebView>(frame, ui::WebContentKind::ReleaseNotes);
        webView_->setHidden(true);
        webView_->setBackgroundColor(background_);
        webView_->setOpaque(false);
        webView_->setDelegate(this);
        webView_->setAutoresizingMask(ui::FlexibleWidth);
        ui::ScrollView& scroll = webView_->scrollView();
        scroll.setBounces(false);
        scroll.setScrollEnabled(false);
        contentSizeObservation_ = webView_->observeValueForKeyPath<ui::Size>(
            "pageContentSize", [this](const ui::KeyValueChange<ui::Size>&) {
                if (finished_) measure();
            });
        addSubview(webView_);
    }
    std::string widthValue = "device-width";
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%f", width);
        widthValue = buffer;
    }
    loadedWidth_ = width;
    finished_ = false;
    webView_->loadHTMLString(documentFor(*content_, widthValue), std::nullopt);
}

void RVWebTableViewCell::showWebView() {
    if (webView_) webView_->setHidden(false);
    textLabel().setText("");
    setNeedsDisplay();
}

void RVWebTableViewCell::removeWebView() {
    contentSizeObservation_.invalidate();
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->resignFirstResponder();
        webView_->removeFromSuperview();
        webView_.reset();
    }
    loadedWidth_ = -1;
    finished_ = false;
    setNeedsDisplay();
}

void RVWebTableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    removeWebView();
    setWebViewContent(std::nullopt);
}

void RVWebTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // A new width (a rotation, a resize) lays the notes out again; a new
    // height is only the row taking the measured size.
    if (content_ && bounds().size.width != loadedWidth_) addWebView();
}

bool RVWebTableViewCell::shouldStartLoadWithRequest(ui::WebView&, const ui::URLRequest&,
                                                    ui::WebViewNavigationType type) {
    // Only the cell's own load; a tapped link goes nowhere.
    return type == ui::WebViewNavigationType::Other;
}

void RVWebTableViewCell::webViewDidFinishLoad(ui::WebView& view) {
    if (content_) showWebView();
    finished_ = true;
    measure();
    if (view.pageContentSize().height > 0) return;
    // An engine that has not laid the page out yet (its window not drawn)
    // reports no size of its own; the app's script, which runs apart from
    // the page's (and the page has none), reads the document's height.
    std::weak_ptr<ui::View> weak = shared_from_this();
    view.evaluateJavaScript(kHeightScript, [weak, web = &view](const std::string& answer) {
        const auto self = std::static_pointer_cast<RVWebTableViewCell>(weak.lock());
        if (!self || self->webView_.get() != web || web->pageContentSize().height > 0) return;
        char* end = nullptr;
        const double height = std::strtod(answer.c_str(), &end);
        if (end != answer.c_str() && height > 0) self->publish(height);
    });
}

void RVWebTableViewCell::measure() {
    if (!webView_) return;
    // No height yet is no measure: the engine reports one once it has laid
    // the page out.
    const double height = webView_->pageContentSize().height;
    if (height > 0) publish(height);
}

void RVWebTableViewCell::publish(double height) {
    const double width = bounds().size.width;
    webView_->setFrame({0, 0, width, std::max(1.0, height)});
    webViewSize_.set({width, height});
}

ui::KeyValueNotifierBase* RVWebTableViewCell::notifierForKeyPath(std::string_view keyPath) {
    if (keyPath == webViewSize_.keyPath()) return &webViewSize_;
    return ui::TableViewCell::notifierForKeyPath(keyPath);
}

void RVWebTableViewCell::dumpProperties(nlohmann::json& entry) const {
    ui::TableViewCell::dumpProperties(entry);
    entry["accessibilityLabel"] = accessibilityLabel_;
    entry["webViewSize"] = {webViewSize().width, webViewSize().height};
}

namespace {

// Tags after which the text reads as a new word: blocks, and an element
// floated aside (the installed badge).
bool breaksWords(const std::string& tag) {
    if (tag.find("float:") != std::string::npos) return true;
    std::string name;
    for (char c : tag) {
        if (c == '/' && name.empty()) continue;
        if (!std::isalnum(static_cast<unsigned char>(c))) break;
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* block : {"br", "p",  "div", "li", "ul", "ol",    "tr",    "td",         "th",  "h1",
                              "h2", "h3", "h4",  "h5", "h6", "small", "table", "blockquote", "pre", "hr"}) {
        if (name == block) return true;
    }
    return false;
}

}  // namespace

std::string RVWebTableViewCell::plainText(const std::string& html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            if (breaksWords(html.substr(i + 1, end - i - 1))) text += ' ';
            i = end + 1;
            continue;
        }
        if (html[i] == '&') {
            static const std::pair<const char*, const char*> kEntities[] = {
                {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},          {"&quot;", "\""},
                {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}, {"&#160;", "\xC2\xA0"}};
            bool decoded = false;
            for (const auto& [entity, character] : kEntities) {
                if (html.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    text += character;
                    i += std::char_traits<char>::length(entity);
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        text += html[i++];
    }
    // One space between words, none at the ends (a no-break space counts).
    std::string collapsed;
    bool space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool nbsp = text.compare(i, 2, "\xC2\xA0") == 0;
        if (nbsp || std::isspace(static_cast<unsigned char>(text[i]))) {
            space = true;
            if (nbsp) ++i;
            continue;
        }
        if (space && !collapsed.empty()) collapsed += ' ';
        space = false;
        collapsed += text[i];
    }
    return collapsed;
}

}  // namespace pellam::updatechecker
