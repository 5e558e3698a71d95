// The colours and the plain labels the card screen and its rows share.
#pragma once

#include <memory>
#include <utility>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace pellam::cardlook {

inline ui::Color textColor() {
    return ui::Color::rgba8(17, 17, 17);
}
inline ui::Color secondaryTextColor() {
    return ui::Color::rgba8(95, 95, 104);
}
inline ui::Color countColor() {
    return ui::Color::rgba8(110, 50, 157);
}

// A label of that font and colour on a clear background, framed later.
inline std::shared_ptr<ui::Label> makeLabel(ui::Font font, ui::Color color) {
    auto label = std::make_shared<ui::Label>(ui::Rect{});
    label->setFont(std::move(font));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

}  // namespace pellam::cardlook
