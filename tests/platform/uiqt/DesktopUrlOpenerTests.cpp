/*
 * Puts a recording object in place of the desktop's handlers for eight URL schemes, opens a list
 * of URLs through the opener and checks both its answer and what arrived. The refused schemes have
 * a handler too, so a URL let through by mistake is recorded instead of starting a program.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

#include "platform/uiqt/DesktopUrlOpener.h"

namespace {

// Stands in for the desktop's handlers: Qt hands it what it would have
// handed the browser or the mail program.
class UrlSink : public QObject {
    Q_OBJECT
  public:
    std::vector<std::string> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }
};

TEST(DesktopUrlOpener, HandsTheDesktopOnlyPlainWebAndMailURLs) {
    UrlSink sink;
    const char* schemes[] = {"http", "https", "mailto", "file", "javascript", "data", "ftp", "zvmail"};
    for (const char* s : schemes) QDesktopServices::setUrlHandler(s, &sink, "open");

    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.com/WebObjects/x.woa/wa/viewSoftware?id=1&mt=8", true},
        {"http://example.com/a%20b", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"ftp://example.com/", false},
        {"zvmail://open", false},
        {"http://exa mple.com/", false},
        {"http://example.com:99999999/", false},
    };
    pellam::uiqt::DesktopUrlOpener opener;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        sink.opened.clear();
        EXPECT_EQ(opener.openURL(c.url), c.opens);
        if (c.opens)
            EXPECT_EQ(sink.opened, std::vector<std::string>{c.url}) << "the URL arrives as it was given";
        else
            EXPECT_TRUE(sink.opened.empty());
    }
    // Handlers belong to the process, so they go before `sink` does.
    for (const char* s : schemes) QDesktopServices::unsetUrlHandler(s);
}

}  // namespace

#include "DesktopUrlOpenerTests.moc"
