// PDFs of our own for the attachment tests: written by Qt's PDF writer, one
// page for each size given (points), white with a black box in its top left
// quarter, so a drawn page can be told from an empty one; and written by
// hand, object by object, for what that writer never makes (a file locked
// with a password, a damaged page tree, a file no reader opens).
#pragma once

#include <cstdio>
#include <string>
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

// A PDF written by hand. Objects are numbered from 1, the first is the
// catalogue; `trailer` is added to the trailer's dictionary.
inline Bytes handMadePdf(const std::vector<std::string>& objects, const std::string& trailer = {}) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

// One page of 200 x 100 points locked with the standard security handler,
// with keys that no empty password opens: a reader must ask for one.
inline Bytes lockedPdf() {
    const std::string key = "<" + std::string(64, 'a') + ">";
    return handMadePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
         "<< /Filter /Standard /V 1 /R 2 /O " + key + " /U " + key + " /P -4 >>"},
        "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

// Three pages of 200 x 100 points as the page tree counts them, of which it
// holds the first two: the file opens, and the third page cannot be drawn
// (as after an edit that lost a page).
inline Bytes pdfWithALostLastPage() {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>";
    return handMadePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>", page, page});
}

// A catalogue and no page tree, with no cross-reference table: no reader
// opens it.
inline Bytes damagedPdf() {
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer <<>>\n%%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

}  // namespace pellam::test
