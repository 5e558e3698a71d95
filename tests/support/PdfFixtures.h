// PDFs of our own for the attachment tests: written by Qt's PDF writer, one
// page for each size given (points), white with a black box in its top left
// quarter, so a drawn page can be told from an empty one.
#pragma once

#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "platform/foundation/Types.h"

namespace pellam::test {

inline Bytes writtenPdf(const std::vector<QSizeF>& pages) {
    QByteArray out;
    {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(pages.front(), QPageSize::Point));
        QPainter painter(&writer);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                writer.setPageSize(QPageSize(pages[i], QPageSize::Point));
                writer.newPage();
            }
            painter.fillRect(QRectF(0, 0, pages[i].width() / 2, pages[i].height() / 2), Qt::black);
        }
    }
    return Bytes(out.begin(), out.end());
}

}  // namespace pellam::test
