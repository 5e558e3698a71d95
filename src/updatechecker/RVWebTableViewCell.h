// A table cell that shows one block of HTML (a release's version line and
// notes) through a web view of the release-notes kind: no script, nothing
// fetched, no navigation, no scrolling. When the page has been measured the
// cell publishes the rendered size as "webViewSize", which the update
// screen observes to size the row.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WebView.h"

namespace pellam::updatechecker {

class RVWebTableViewCell : public ui::TableViewCell, public ui::WebViewDelegate {
  public:
    static constexpr const char* kStyleSheet =
        "body { font: 13px 'Helvetica Neue', Helvetica; word-wrap:break-word; padding:8px;} p {margin:0;} ul "
        "{padding-left: 18px;}";

    // What the cell asks the document when the engine has not measured
    // the page: its height, margins included.
    static constexpr const char* kHeightScript = "document.documentElement.scrollHeight;";

    explicit RVWebTableViewCell(std::optional<std::string> reuseIdentifier = std::nullopt,
                                const ui::Rect& frame = {0, 0, 320, 44});
    ~RVWebTableViewCell() override;
    std::string className() const override { return "RVWebTableViewCell"; }

    // Null until content is shown.
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::optional<std::string>& webViewContent() const { return content_; }
    // The HTML body to show; nothing shows for none. The accessibility text
    // becomes the text of it without its tags.
    void setWebViewContent(std::optional<std::string> html);
    ui::Size webViewSize() const { return webViewSize_.get(); }
    // Clear unless set.
    const ui::Color& cellBackgroundColor() const { return background_; }
    void setCellBackgroundColor(const ui::Color& color) { background_ = color; }
    // What assistive technology reads for the cell: plain text.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }

    // Loads the content again at the cell's width; nothing without content.
    void addWebView();
    void showWebView();
    void removeWebView();

    // The whole document a content is shown in, at a viewport width.
    static std::string documentFor(const std::string& body, const std::string& width);
    // `html` as text: tags dropped (a line or paragraph break, a list item
    // or a cell leaves a space), the usual entities decoded, white space
    // collapsed.
    static std::string plainText(const std::string& html);

    void prepareForReuse() override;
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

    // ---- WebViewDelegate ----
    bool shouldStartLoadWithRequest(ui::WebView&, const ui::URLRequest&,
                                    ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& view) override;

  protected:
    // "webViewSize", and the cell's.
    ui::KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override;

  private:
    void measure();
    void publish(double height);

    std::shared_ptr<ui::WebView> webView_;
    ui::KeyValueObservation contentSizeObservation_;
    std::optional<std::string> content_;
    std::string accessibilityLabel_;
    ui::Color background_ = ui::Color::clear();
    ui::ObservableProperty<ui::Size> webViewSize_{"webViewSize"};
    // The width the page was last loaded at: only a new width loads again.
    double loadedWidth_ = -1;
    bool finished_ = false;
};

}  // namespace pellam::updatechecker
