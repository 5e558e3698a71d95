// The password-recovery page in the in-app web viewer. When the page, done,
// heads for the maker's home page, the screen refuses that load and closes
// itself; every other load goes as the viewer decides (web links leave for
// the browser). A page that fails to load shows the error message given at
// creation, as the viewer does.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "MessageView/Common/InAppWebViewController.h"

namespace pellam::app {

class ZPForgotPasswordViewController : public messageview::InAppWebViewController {
  public:
    static std::shared_ptr<ZPForgotPasswordViewController> create(std::string url,
                                                                  std::optional<std::string> title,
                                                                  std::string errorMessage) {
        return make<ZPForgotPasswordViewController>(std::move(url), std::move(title),
                                                    std::move(errorMessage));
    }

    bool shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override;
};

}  // namespace pellam::app
