#include "platform/uiquick/KeyInput.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace pellam::uiquick {

ui::KeyPress keyPressFromQt(const QKeyEvent& event) {
    using Key = ui::KeyPress::Key;
    ui::KeyPress press;
    // Pasting is typing the clipboard's text in one go.
    if (event.matches(QKeySequence::Paste)) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        press.key = Key::Text;
        press.text = clipboard ? clipboard->text().toStdString() : std::string();
        return press;
    }
    if (event.matches(QKeySequence::SelectAll)) {
        press.key = Key::SelectAll;
        return press;
    }
    switch (event.key()) {
        case Qt::Key_Backspace:
            press.key = Key::Backspace;
            break;
        case Qt::Key_Delete:
            press.key = Key::Delete;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            press.key = Key::Return;
            break;
        case Qt::Key_Tab:
            press.key = Key::Tab;
            break;
        case Qt::Key_Backtab:
            // What Shift+Tab sends; some keyboard set-ups send it without
            // the Shift it stands for.
            press.key = Key::Tab;
            press.modifiers |= ui::KeyPress::Shift;
            break;
        case Qt::Key_Escape:
            press.key = Key::Escape;
            break;
        case Qt::Key_Left:
            press.key = Key::Left;
            break;
        case Qt::Key_Right:
            press.key = Key::Right;
            break;
        case Qt::Key_Up:
            press.key = Key::Up;
            break;
        case Qt::Key_Down:
            press.key = Key::Down;
            break;
        default: {
            // Control characters (what Ctrl+letter types, say) are shortcuts,
            // not text.
            const QString text = event.text();
            const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
                return c.isPrint() || c.isSurrogate();
            });
            if (printable) {
                press.key = Key::Text;
                press.text = text.toStdString();
            }
        }
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::ShiftModifier) press.modifiers |= ui::KeyPress::Shift;
    if (mods & Qt::ControlModifier) press.modifiers |= ui::KeyPress::Control;
    if (mods & Qt::AltModifier) press.modifiers |= ui::KeyPress::Alt;
    if (mods & Qt::MetaModifier) press.modifiers |= ui::KeyPress::Meta;
    return press;
}

TextInputItem::TextInputItem(QQuickItem* parent, std::function<bool(const ui::KeyPress&)> deliver,
                             std::function<bool()> takesText, std::function<bool(const std::string&)> mark)
    : QQuickItem(parent),
      deliver_(std::move(deliver)),
      takesText_(std::move(takesText)),
      mark_(std::move(mark)) {
    setFlag(ItemAcceptsInputMethod, true);
    setFocus(true);
}

void TextInputItem::refresh() {
    const bool takes = takesText_();
    if (takes == tookText_) return;
    tookText_ = takes;
    if (hasActiveFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

QVariant TextInputItem::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImEnabled) return takesText_();
    return QQuickItem::inputMethodQuery(query);
}

void TextInputItem::inputMethodEvent(QInputMethodEvent* event) {
    // Finished text reaches the model as typed text, through the delegate; a
    // composition still under way is only shown, marked, at the caret. An
    // event with neither ends the composition unfinished (cancelled), which
    // leaves the text as it was.
    const QString text = event->commitString();
    bool taken = false;
    if (!text.isEmpty()) taken = deliver_({ui::KeyPress::Key::Text, text.toStdString(), 0});
    if (mark_ && mark_(event->preeditString().toStdString())) taken = true;
    event->setAccepted(taken);
}

}  // namespace pellam::uiquick
