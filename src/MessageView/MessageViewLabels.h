// The plain labels the message screen's parts are made of.
#pragma once

#include <memory>

#include "platform/ui/Label.h"

namespace pellam::messageview {

// A clear label in the font and colour given that cuts its text short at
// the end.
inline std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, ui::Font font, ui::Color color) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(std::move(font));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    label->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    return label;
}

}  // namespace pellam::messageview
