#include "platform/uiqt/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::uiqt {

bool DesktopUrlOpener::openURL(const std::string& url) {
    PELLAM_UI_CHECK_MAIN("the URL opener");
    if (!ui::isOpenableURL(url)) {
        LOG_WARN("refused to hand the desktop a URL that is not a plain http, https or mailto URL");
        return false;
    }
    // Our check and Qt's parser must agree on what the URL is before the
    // desktop gets it.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto") ||
        (scheme != "mailto" && parsed.host().isEmpty())) {
        LOG_WARN("refused to hand the desktop a URL that does not parse strictly");
        return false;
    }
    return QDesktopServices::openUrl(parsed);
}

}  // namespace pellam::uiqt
