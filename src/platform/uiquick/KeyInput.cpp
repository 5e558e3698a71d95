#include "platform/uiquick/KeyInput.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "platform/ui/MainThread.h"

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
    press.autoRepeat = event.isAutoRepeat();
    return press;
}

TextInputItem::TextInputItem(QQuickItem* parent, Target target)
    : QQuickItem(parent), target_(std::move(target)) {
    setFlag(ItemAcceptsInputMethod, true);
    setFocus(true);
}

bool TextInputItem::dropCompositionElsewhere(const ui::View* responder) {
    if (!composing_) return false;
    const std::shared_ptr<ui::View> view = composingIn_.lock();
    if (view && view.get() == responder) return false;
    composing_ = false;
    composingIn_.reset();
    // Neither committed into the view that has the keys now nor left
    // showing where the keys were: the input method starts afresh.
    if (view) target_.mark(*view, {});
    QGuiApplication::inputMethod()->reset();
    return true;
}

void TextInputItem::refresh() {
    PELLAM_UI_CHECK_MAIN("the renderer");
    ui::View* responder = target_.responder();
    const bool takes = responder != nullptr;
    if (takes != tookText_) {
        tookText_ = takes;
        if (hasActiveFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
    }
    dropCompositionElsewhere(responder);
    std::optional<std::pair<QRectF, QRectF>> caret;
    if (responder) caret = target_.caret(*responder);
    if (caret == toldCaret_) return;
    toldCaret_ = caret;
    if (hasActiveFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

QVariant TextInputItem::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return target_.responder() != nullptr;
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle: {
            ui::View* responder = target_.responder();
            const auto caret = responder ? target_.caret(*responder) : std::nullopt;
            if (!caret) return QRectF();
            return query == Qt::ImCursorRectangle ? caret->first : caret->second;
        }
        default:
            return QQuickItem::inputMethodQuery(query);
    }
}

void TextInputItem::inputMethodEvent(QInputMethodEvent* event) {
    PELLAM_UI_CHECK_MAIN("the renderer");
    // What comes for a composition begun in a view that has lost the keys
    // since belongs to that view: dropped, with the composition.
    if (dropCompositionElsewhere(target_.responder())) {
        event->accept();
        return;
    }
    // Finished text reaches the model as typed text, through the delegate; a
    // composition still under way is only shown, marked, at the caret. An
    // event with neither ends the composition unfinished (cancelled), which
    // leaves the text as it was.
    const QString text = event->commitString();
    bool taken = false;
    if (!text.isEmpty()) taken = target_.deliver({ui::KeyPress::Key::Text, text.toStdString(), 0});
    const std::string preedit = event->preeditString().toStdString();
    ui::View* responder = target_.responder();
    const bool marked = responder && target_.mark(*responder, preedit);
    if (marked) taken = true;
    composing_ = marked && !preedit.empty();
    composingIn_ = composing_ ? responder->weak_from_this() : std::weak_ptr<ui::View>();
    event->setAccepted(taken);
}

}  // namespace pellam::uiquick
