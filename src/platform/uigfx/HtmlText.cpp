#include "platform/uigfx/HtmlText.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace pellam::ui {

namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";  // U+2028
// Qt's reader collapses a line separator in running text into a blank like
// any other white space. A noncharacter (U+FDD2) stands in for it while Qt
// reads the markup: it is never text, so one found in the input is dropped.
constexpr std::string_view kLineSeparatorStandIn = "\xEF\xB7\x92";
constexpr char16_t kLineSeparatorStandInUtf16 = 0xFDD2;
constexpr std::uint32_t kLineSeparatorCodePoint = 0x2028;

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
int hexValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The length of a numeric character reference to U+2028 ("&#8232;",
// "&#x2028;", leading zeros, with or without its ";") at the start of `s`,
// or 0 when `s` does not start with one.
std::size_t lineSeparatorReferenceLength(std::string_view s) {
    if (s.size() < 3 || s[0] != '&' || s[1] != '#') return 0;
    std::size_t i = 2;
    const bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex) ++i;
    const std::size_t firstDigit = i;
    std::uint32_t value = 0;
    for (; i < s.size(); ++i) {
        const int digit = hex ? hexValue(s[i]) : (isAsciiDigit(s[i]) ? s[i] - '0' : -1);
        if (digit < 0) break;
        // Past every code point: keep reading the digits, stop counting.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (i == firstDigit || value != kLineSeparatorCodePoint) return 0;
    if (i < s.size() && s[i] == ';') ++i;
    return i;
}

bool startsLinkTag(std::string_view s) {
    constexpr std::string_view kOpening = "<link";
    if (s.size() < kOpening.size()) return false;
    for (std::size_t i = 0; i < kOpening.size(); ++i) {
        if (asciiLower(s[i]) != kOpening[i]) return false;
    }
    return s.size() == kOpening.size() || isHtmlSpace(s[kOpening.size()]) || s[kOpening.size()] == '/' ||
           s[kOpening.size()] == '>';
}

// Where the tag that starts at `s` ends (the position of its ">"), reading
// quoted attribute values whole, or npos when it never ends.
std::size_t tagEnd(std::string_view s) {
    std::size_t i = 1;
    while (i < s.size() && s[i] != '>') {
        if (s[i] != '=') {
            ++i;
            continue;
        }
        ++i;
        while (i < s.size() && isHtmlSpace(s[i])) ++i;
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            const std::size_t close = s.find(s[i], i + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close + 1;
        }
    }
    return i < s.size() ? i : std::string_view::npos;
}

// Readies the markup for Qt's reader: line separators (written out or as
// references) become the stand-in, and every "<link ...>" is closed on the
// spot. Qt's reader takes "<link>" for an element with content and hides
// all that follows an unclosed one, which in a body is the rest of the text.
std::string preparedMarkup(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const std::string_view rest = html.substr(i);
        if (rest.starts_with(kLineSeparator)) {
            out += kLineSeparatorStandIn;
            i += kLineSeparator.size();
        } else if (rest.starts_with(kLineSeparatorStandIn)) {
            i += kLineSeparatorStandIn.size();
        } else if (const std::size_t reference = lineSeparatorReferenceLength(rest); reference > 0) {
            out += kLineSeparatorStandIn;
            i += reference;
        } else if (startsLinkTag(rest)) {
            const std::size_t end = tagEnd(rest);
            if (end == std::string_view::npos) {
                out += rest;
                break;
            }
            out += rest.substr(0, end);
            if (rest[end - 1] != '/') out += '/';
            out += '>';
            i += end + 1;
        } else {
            out += html[i];
            ++i;
        }
    }
    return out;
}

// A document that fetches nothing: whatever the markup names is answered
// with an empty value, which Qt takes as "not available".
class ResourceRefusingDocument final : public QTextDocument {
  public:
    explicit ResourceRefusingDocument(std::vector<std::string>* refused) : refused_(refused) {}

  protected:
    QVariant loadResource(int /*type*/, const QUrl& name) override {
        if (refused_ != nullptr) refused_->push_back(name.toString().toStdString());
        return {};
    }

  private:
    std::vector<std::string>* refused_;
};

}  // namespace

std::string htmlToPlainText(std::string_view html, std::vector<std::string>* refusedResources) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw std::logic_error("converting HTML to text needs the process's QGuiApplication");
    }
    const std::string markup = preparedMarkup(html);
    ResourceRefusingDocument document(refusedResources);
    document.setUndoRedoEnabled(false);
    document.setHtml(QString::fromUtf8(markup.data(), static_cast<qsizetype>(markup.size())));
    // Qt already writes paragraph and line separators as "\n" and
    // non-breaking spaces as " "; an embedded object (a picture) comes out as
    // U+FFFC, which means nothing in plain text.
    QString text = document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar(kLineSeparatorStandInUtf16), QChar(u'\n'));
    return text.toStdString();
}

}  // namespace pellam::ui
