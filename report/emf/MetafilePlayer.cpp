// The QPainter side of playing: a handle table of pens, brushes and fonts
// as the records create them, and the device state the records change.
#include "report/emf/MetafilePlayer.h"

#include "report/emf/EmfFormat.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <variant>
#include <vector>

namespace tavix::report::emf {

namespace {

QColor FromColorRef(std::uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

QFont FontOf(const TMetafileRecord& r) {
    QString face;
    for (std::size_t i = 0; i < font::FaceNameChars; ++i) {
        const std::uint16_t c = ReadU16(r.Data + font::FaceName + 2 * i);
        if (c == 0)
            break;
        face.append(QChar(c));
    }
    QFont f(face);
    f.setPixelSize(std::max(1, std::abs(r.I32(font::Height))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(r.I32(font::Weight) == 0 ? 400 : r.I32(font::Weight), 1, 1000)));
    f.setItalic(r.Data[font::Italic] != 0);
    f.setUnderline(r.Data[font::Underline] != 0);
    f.setStrikeOut(r.Data[font::StrikeOut] != 0);
    return f;
}

QImage ImageOf(const TMetafileRecord& r) {
    const std::uint8_t* bmi = r.Data + r.U32(stretchdib::BmiOffset);
    const int width = ReadI32(bmi + 4), height = ReadI32(bmi + 8);
    if (ReadU16(bmi + 14) != 24 || ReadU32(bmi + 16) != 0)
        return {};
    const int rows = std::abs(height);
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::uint8_t* bits = r.Data + r.U32(stretchdib::BitsOffset);
    QImage image(width, rows, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = bits + std::size_t(height > 0 ? rows - 1 - y : y) * stride;
        QRgb* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            target[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return image;
}

} // namespace

void TMetafilePlayer::Play(std::span<const std::uint8_t> bytes, QPainter& painter, QPointF offset) {
    const TMetafileReader reader(bytes);
    skipped_ = 0;
    std::vector<std::variant<std::monostate, QPen, QBrush, QFont>> objects(reader.Handles());
    QPen pen(Qt::black);
    QBrush brush(Qt::white);
    QFont font;
    QColor textColor(Qt::black), backColor(Qt::white);
    bool opaque = true;
    std::uint32_t align = 0;
    QPointF current;
    painter.save();
    painter.translate(offset);
    painter.setClipping(false);
    for (const TMetafileRecord& r : reader.Records()) {
        switch (r.Type) {
        case EMR_HEADER: case EMR_EOF: break;
        case EMR_CREATEPEN: {
            const std::uint32_t style = r.U32(12);
            QPen p(FromColorRef(r.U32(24)), std::max(1, r.I32(16)));
            p.setStyle(style == 5 ? Qt::NoPen : style == 1 ? Qt::DashLine : style == 2 ? Qt::DotLine
                       : style == 3 ? Qt::DashDotLine : style == 4 ? Qt::DashDotDotLine : Qt::SolidLine);
            objects[r.U32(8)] = p;
            break;
        }
        case EMR_CREATEBRUSHINDIRECT:
            objects[r.U32(8)] = r.U32(12) == 1 ? QBrush(Qt::NoBrush) : QBrush(FromColorRef(r.U32(16)));
            break;
        case EMR_EXTCREATEFONTINDIRECTW: objects[r.U32(8)] = FontOf(r); break;
        case EMR_SELECTOBJECT: {
            const std::uint32_t h = r.U32(8);
            if (h & kStockObjectFlag)
                break;
            if (const auto* p = std::get_if<QPen>(&objects[h]))
                pen = *p;
            else if (const auto* b = std::get_if<QBrush>(&objects[h]))
                brush = *b;
            else if (const auto* f = std::get_if<QFont>(&objects[h]))
                font = *f;
            break;
        }
        case EMR_DELETEOBJECT: objects[r.U32(8)] = std::monostate{}; break;
        case EMR_SETTEXTCOLOR: textColor = FromColorRef(r.U32(8)); break;
        case EMR_SETBKCOLOR: backColor = FromColorRef(r.U32(8)); break;
        case EMR_SETBKMODE: opaque = r.U32(8) == 2; break;
        case EMR_SETTEXTALIGN: align = r.U32(8); break;
        case EMR_MOVETOEX: current = QPointF(r.I32(8), r.I32(12)); break;
        case EMR_LINETO: {
            const QPointF to(r.I32(8), r.I32(12));
            painter.setPen(pen);
            painter.drawLine(current, to);
            current = to;
            break;
        }
        case EMR_RECTANGLE: case EMR_ELLIPSE: {
            const TRect32 b = r.Rect(8);
            const QRect box(b.Left, b.Top, b.Right - b.Left - 1, b.Bottom - b.Top - 1);
            painter.setPen(pen);
            painter.setBrush(brush);
            if (r.Type == EMR_RECTANGLE)
                painter.drawRect(box);
            else
                painter.drawEllipse(box);
            break;
        }
        case EMR_BITBLT:
            if (r.U32(bitblt::BmiSize) == 0 && r.U32(bitblt::Rop) == kPatCopy)
                painter.fillRect(QRect(r.I32(bitblt::XDest), r.I32(bitblt::YDest), r.I32(bitblt::CxDest),
                                       r.I32(bitblt::CyDest)),
                                 brush);
            else
                ++skipped_;
            break;
        case EMR_STRETCHDIBITS: {
            const QImage image = ImageOf(r);
            if (image.isNull()) {
                ++skipped_;
                break;
            }
            painter.drawImage(QRect(r.I32(stretchdib::XDest), r.I32(stretchdib::YDest), r.I32(stretchdib::CxDest),
                                    r.I32(stretchdib::CyDest)),
                              image);
            break;
        }
        case EMR_SELECTCLIPRGN: painter.setClipping(false); break;
        case EMR_INTERSECTCLIPRECT: {
            const TRect32 c = r.Rect(8);
            const QRect clip(c.Left, c.Top, c.Right - c.Left, c.Bottom - c.Top);
            painter.setClipRect(clip, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            break;
        }
        case EMR_EXTTEXTOUTW: {
            const std::u16string text = TMetafileReader::Text(r);
            const std::uint32_t dxOffset = r.U32(text::DxOffset);
            std::vector<double> dx(text.size(), 0.0);
            double width = 0;
            const QFontMetricsF metrics(font);
            for (std::size_t i = 0; i < text.size(); ++i) {
                dx[i] = dxOffset ? r.I32(dxOffset + 4 * i)
                                 : metrics.horizontalAdvance(QString(QChar(text[i])));
                width += dx[i];
            }
            double x = r.I32(text::Reference);
            const double top = r.I32(text::Reference + 4);
            if ((align & 6) == TA_CENTER)
                x -= width / 2;
            else if ((align & 6) == TA_RIGHT)
                x -= width;
            painter.save();
            if (r.U32(text::Options) & ETO_CLIPPED) {
                const TRect32 c = r.Rect(text::Rect);
                painter.setClipRect(QRect(c.Left, c.Top, c.Right - c.Left, c.Bottom - c.Top), Qt::IntersectClip);
            }
            if (opaque)
                painter.fillRect(QRectF(x, top, width, metrics.height()), backColor);
            painter.setFont(font);
            painter.setPen(textColor);
            const QString all = QString::fromStdU16String(text);
            for (qsizetype i = 0; i < all.size(); ++i) {
                const bool pair = all.at(i).isHighSurrogate() && i + 1 < all.size();
                painter.drawText(QPointF(x, top + metrics.ascent()), all.mid(i, pair ? 2 : 1));
                x += dx[std::size_t(i)] + (pair ? dx[std::size_t(i) + 1] : 0);
                if (pair)
                    ++i;
            }
            painter.restore();
            break;
        }
        default: ++skipped_; break;
        }
    }
    painter.restore();
}

} // namespace tavix::report::emf
