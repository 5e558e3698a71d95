// Keys for the model's first responder. Qt key presses become the model's
// presses (the paste shortcut comes as the clipboard's text); text composed
// outside the key events (dead keys, compose sequences, input methods)
// arrives at an item that says it takes such text while the model has a
// first responder.
#pragma once

#include <functional>
#include <string>

#include <QQuickItem>

#include "platform/ui/Responder.h"

class QKeyEvent;

namespace pellam::uiquick {

ui::KeyPress keyPressFromQt(const QKeyEvent& event);

class TextInputItem : public QQuickItem {
  public:
    // `deliver` hands a press to the first responder and answers whether
    // one took it; `takesText` whether there is a first responder now;
    // `mark` shows the text an input method is composing (empty: none) in
    // the first responder and answers whether it could.
    TextInputItem(QQuickItem* parent, std::function<bool(const ui::KeyPress&)> deliver,
                  std::function<bool()> takesText, std::function<bool(const std::string&)> mark = {});
    // Tells the input method when the answer of `takesText` changed.
    void refresh();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    std::function<bool(const ui::KeyPress&)> deliver_;
    std::function<bool()> takesText_;
    std::function<bool(const std::string&)> mark_;
    bool tookText_ = false;
};

}  // namespace pellam::uiquick
