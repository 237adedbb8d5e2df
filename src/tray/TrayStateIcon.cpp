/*
 * Draws the tray icon for a link state as pixmaps in seven sizes. Make sets up a painter for each
 * size, scaled so that paint and paintBadge can work in the same 64-unit coordinates. The state
 * picks both the colours, through coloursOf, and the shape of the line that paint draws across the
 * face. paintBadge goes on top when there is a count.
 */
#include "tray/TrayStateIcon.h"

#include "tray/TrayTexts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

struct Colours {
    QColor faceTop, faceBottom, line, host;
};

Colours coloursOf(TrayStateIcon::State s) {
    switch (s) {
    case TrayStateIcon::State::Up:
        return {QColor(0x27, 0x41, 0x5f), QColor(0x0f, 0x1c, 0x2e), QColor(0x3d, 0xdc, 0x84),
                QColor(0xe8, 0xee, 0xf5)};
    case TrayStateIcon::State::Down:
        return {QColor(0xd0, 0x21, 0x21), QColor(0x8a, 0x0c, 0x0c), QColor(0xff, 0xff, 0xff),
                QColor(0xff, 0xe0, 0xe0)};
    case TrayStateIcon::State::Degraded:
        return {QColor(0xf0, 0x9a, 0x10), QColor(0xa8, 0x5c, 0x00), QColor(0x1a, 0x12, 0x00),
                QColor(0xff, 0xf0, 0xd8)};
    // Idle leaves the switch for the grey set below, which also gives the function a return for a
    // value outside the enum.
    case TrayStateIcon::State::Idle:
        break;
    }
    return {QColor(0x6b, 0x70, 0x78), QColor(0x45, 0x49, 0x50), QColor(0xc8, 0xcc, 0xd2),
            QColor(0xe8, 0xea, 0xed)};
}

// Drawn on a 64-unit square, like the program's icon.
void paint(QPainter& p, TrayStateIcon::State s) {
    const Colours c = coloursOf(s);
    QLinearGradient face(0, 0, 0, 64);
    face.setColorAt(0, c.faceTop);
    face.setColorAt(1, c.faceBottom);
    p.setPen(QPen(QColor(0x08, 0x11, 0x1c), 2));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    QPen line(c.line, 5.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    switch (s) {
    case TrayStateIcon::State::Up:
    // One shape for both states: the colours alone tell them apart.
    case TrayStateIcon::State::Degraded: {
        QPainterPath beat;
        beat.moveTo(6, 36);
        for (const QPointF pt : {QPointF(20, 36), QPointF(25, 24), QPointF(31, 46), QPointF(37, 14),
                                 QPointF(42, 36), QPointF(58, 36)})
            beat.lineTo(pt);
        p.drawPath(beat);
        break;
    }
    case TrayStateIcon::State::Down:
        // The line stops at 19 and starts again at 45; the cross stands over the middle of the
        // gap, from 24 to 40.
        p.drawLine(QPointF(6, 36), QPointF(19, 36));
        p.drawLine(QPointF(45, 36), QPointF(58, 36));
        p.setPen(QPen(c.line, 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 12), QPointF(40, 28));
        p.drawLine(QPointF(40, 12), QPointF(24, 28));
        break;
    case TrayStateIcon::State::Idle:
        p.drawLine(QPointF(6, 36), QPointF(58, 36));
        break;
    }
    p.setPen(QPen(QColor(0x08, 0x11, 0x1c), 1.5));
    p.setBrush(c.host);
    p.drawEllipse(QPointF(9, 36), 5.5, 5.5);
    p.drawEllipse(QPointF(55, 36), 5.5, 5.5);
}

// The count on a disc over the top right corner, white on red with a white rim, so it reads on
// the red face of the down icon too; the digits take most of the disc at 16 pixels.
void paintBadge(QPainter& p, int count) {
    // One or two characters: 9 stays "9", 10 becomes "9+".
    const QString text = count > TrayTexts::MaxBadge
                             ? QString::number(TrayTexts::MaxBadge) + QLatin1Char('+')
                             : QString::number(count);
    const QRectF disc(28, 0, 36, 36);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(0xd5, 0x00, 0x00));
    // The 3-unit pen is centred on the outline, so 1.5 units inward keep the whole rim inside the
    // disc's square.
    p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
    QFont font;
    font.setBold(true);
    // At 16 pixels the scale is 0.25: a single digit gets a 7-pixel font, the wider "9+" one of
    // 5.5.
    font.setPixelSize(text.size() > 1 ? 22 : 28);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, text);
}

} // namespace

namespace TrayStateIcon {

QIcon Make(State s, int badge) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        paint(p, s);
        if (badge > 0)
            paintBadge(p, badge);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace TrayStateIcon
