// Opens URLs with the desktop's handlers (the browser, the mail program).
// Only plain http, https and mailto URLs go out, parsed strictly; the
// desktop never sees anything else, whoever calls.
#pragma once

#include <string>

#include "platform/ui/Application.h"

namespace pellam::uiqt {

class DesktopUrlOpener : public ui::UrlOpener {
  public:
    bool openURL(const std::string& url) override;
};

}  // namespace pellam::uiqt
