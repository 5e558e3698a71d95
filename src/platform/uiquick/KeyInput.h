// Keys for the model's first responder. Qt key presses become the model's
// presses (the paste shortcut comes as the clipboard's text); text composed
// outside the key events (dead keys, compose sequences, input methods)
// arrives at an item that says it takes such text while the model has a
// first responder, and tells the input method where the caret is, so its
// candidate window opens by it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QQuickItem>
#include <QRectF>

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

class QKeyEvent;

namespace pellam::uiquick {

ui::KeyPress keyPressFromQt(const QKeyEvent& event);

class TextInputItem : public QQuickItem {
  public:
    // What the item types into, asked afresh each time: the first
    // responder changes under it.
    struct Target {
        // Hands a press to the first responder; whether one took it.
        std::function<bool(const ui::KeyPress&)> deliver;
        // The view keys go to now; null when none does.
        std::function<ui::View*()> responder;
        // Shows `text`, which an input method is composing, in `view`
        // (empty: none); whether the view can show it.
        std::function<bool(ui::View& view, const std::string& text)> mark;
        // The caret of `view` and its selection's other end, in this item's
        // coordinates; none when the view draws no caret.
        std::function<std::optional<std::pair<QRectF, QRectF>>(ui::View& view)> caret;
    };

    TextInputItem(QQuickItem* parent, Target target);
    // Brings the input method up to date with the model: whether there is
    // a first responder, where its caret is, and that a composition under
    // way ends when the keys go to another view. Called every frame.
    void refresh();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    // A composition shown in a view that has lost the keys since: the input
    // method forgets it and the view stops showing it. Whether there was one.
    bool dropCompositionElsewhere(const ui::View* responder);

    Target target_;
    bool tookText_ = false;
    // Whether the input method is composing, and in which view it shows
    // (a view that goes away ends it too).
    bool composing_ = false;
    std::weak_ptr<ui::View> composingIn_;
    // What the input method was last told of the caret.
    std::optional<std::pair<QRectF, QRectF>> toldCaret_;
};

}  // namespace pellam::uiquick
