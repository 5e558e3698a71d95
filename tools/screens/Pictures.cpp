#include "Pictures.h"

#include <cstdio>

#include <QTransform>

namespace pellam::screens {

QImage windowPicture(const QImage& upright, ui::InterfaceOrientation orientation) {
    // The host turned the window's picture so the interface stands upright:
    // a right-hand landscape interface is the window's content turned a
    // quarter clockwise, so its picture turns back a quarter clockwise.
    qreal degrees = 0;
    switch (orientation) {
        case ui::InterfaceOrientation::Portrait:
            return upright;
        case ui::InterfaceOrientation::PortraitUpsideDown:
            degrees = 180;
            break;
        case ui::InterfaceOrientation::LandscapeRight:
            degrees = 90;
            break;
        case ui::InterfaceOrientation::LandscapeLeft:
            degrees = -90;
            break;
    }
    return upright.transformed(QTransform().rotate(degrees));
}

std::optional<std::string> emptyPictureReason(const QImage& picture) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return "no pixels";
    // One pixel format, so that rows compare as plain words whatever the
    // picture came in.
    const QImage pixels =
        picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = reinterpret_cast<const QRgb*>(pixels.constScanLine(0))[0];
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (row[x] != first) return std::nullopt;
    }
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%08x", static_cast<unsigned>(first));
    return std::string("every pixel is ") + colour;
}

}  // namespace pellam::screens
