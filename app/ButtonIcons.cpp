/*
 * Draws the program's button pictures with QPainter at whatever size Qt asks for, instead of
 * loading images. makeIcon wraps a DrawnIconEngine that holds one ButtonPicture in a QIcon. When
 * Qt needs pixels it calls pixmap or scaledPixmap, which render through paint into a transparent
 * pixmap. paint maps the 32 x 32 design grid onto the target square, and draw then picks the
 * shapes for the picture. The colours in the anonymous namespace are shared by every picture, and
 * the disabled mode swaps them for one dimmed grey.
 */
#include "ButtonIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
const QColor accent(96, 172, 255);
const QColor paper(214, 222, 235);
const QColor green(120, 220, 140);
const QColor dimmed(112, 120, 132);

// Draws in a 32 x 32 design grid scaled to the target rectangle.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(ButtonPicture picture) : picture_(picture) {}

    // Qt copies icons through clone; the picture is the engine's only state, so a new engine built
    // from it draws the same.
    QIconEngine* clone() const override { return new DrawnIconEngine(picture_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // save and restore return the caller's painter to its own transform, pen, brush and font
        // once the picture has drawn.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // The shorter side is used so the picture stays square and centred. For example, a 48 x 32
        // rect gives side 32, a shift of 8 along x, 0 along y, and a scale of 1.0.
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate((rect.width() - side) / 2, (rect.height() - side) / 2);
        painter->scale(side / 32.0, side / 32.0);
        // Only the Disabled mode dims the picture: Active and Selected draw in full colour, and
        // the State argument plays no part.
        const bool off = mode == QIcon::Disabled;
        draw(*painter, off);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The pixmap has size * scale device pixels, and the ratio is set afterwards. At scale 2, a 16
    // x 16 request draws on 32 x 32 pixels yet lays out as 16 x 16.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

private:
    // A page outline whose top right corner is cut from (20,3) to (26,9); the two lines after the
    // path draw the folded corner's edges.
    void document(QPainter& p, const QColor& edge, const QColor& fill) const {
        QPainterPath page;
        page.moveTo(7, 3);
        page.lineTo(20, 3);
        page.lineTo(26, 9);
        page.lineTo(26, 29);
        page.lineTo(7, 29);
        page.closeSubpath();
        p.setPen(QPen(edge, 1.6));
        p.setBrush(fill);
        p.drawPath(page);
        p.drawLine(QPointF(20, 3), QPointF(20, 9));
        p.drawLine(QPointF(20, 9), QPointF(26, 9));
    }

    void draw(QPainter& p, bool off) const {
        const QColor a = off ? dimmed : accent;
        const QColor g = off ? dimmed : green;
        const QColor e = off ? dimmed : paper;
        // The fill is the same dark grey in every mode, so only the outlines and marks dim when
        // disabled.
        const QColor fill(38, 43, 51);
        switch (picture_) {
        case ButtonPicture::Download: {
            p.setPen(QPen(g, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(16, 4), QPointF(16, 20));
            p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(16, 20), QPointF(23, 13)}));
            p.setPen(QPen(e, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(5, 21), QPointF(5, 27), QPointF(27, 27), QPointF(27, 21)}));
            break;
        }
        case ButtonPicture::ExportJson: {
            document(p, e, fill);
            QFont f;
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.setPen(a);
            // The braces are centred in the part of the page below the fold.
            p.drawText(QRectF(7, 11, 19, 16), Qt::AlignCenter, QStringLiteral("{ }"));
            break;
        }
        case ButtonPicture::ExportTsf: {
            document(p, e, fill);
            p.setPen(QPen(a, 1.4));
            // Three rows and one column line mark a small table on the page.
            for (qreal y : {13.0, 18.0, 23.0})
                p.drawLine(QPointF(10, y), QPointF(23, y));
            p.drawLine(QPointF(16.5, 11), QPointF(16.5, 26));
            break;
        }
        case ButtonPicture::Clipboard: {
            p.setPen(QPen(e, 1.6));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(6, 5, 20, 24), 2, 2);
            p.setBrush(a);
            p.setPen(QPen(a, 1.2));
            p.drawRoundedRect(QRectF(11, 2.5, 10, 5), 1.5, 1.5);
            p.setPen(QPen(e, 1.4));
            for (qreal y : {13.0, 18.0, 23.0})
                p.drawLine(QPointF(10, y), QPointF(22, y));
            break;
        }
        case ButtonPicture::OpenReply: {
            // An open folder with a page in it.
            p.setPen(QPen(e, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(fill);
            p.drawPolygon(QPolygonF(
                {QPointF(4, 8), QPointF(12, 8), QPointF(15, 11), QPointF(26, 11), QPointF(26, 27), QPointF(4, 27)}));
            p.setPen(QPen(a, 1.4));
            p.drawRect(QRectF(9, 5, 14, 12));
            p.setPen(QPen(g, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(fill);
            // The front flap is drawn after the page inside, so it covers the page's lower part.
            p.drawPolygon(QPolygonF({QPointF(4, 27), QPointF(8, 15), QPointF(30, 15), QPointF(26, 27)}));
            break;
        }
        case ButtonPicture::ExportTrack: {
            // A page with a track and its end point.
            document(p, e, fill);
            p.setPen(QPen(a, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(10, 25), QPointF(13, 18), QPointF(18, 21), QPointF(22, 13)}));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(QPointF(22, 13), 2.4, 2.4);
            break;
        }
        case ButtonPicture::AppIcon: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 34, 41));
            p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
            // A track line with a position pin.
            p.setPen(QPen(a, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(5, 25), QPointF(11, 19), QPointF(16, 22), QPointF(21, 14)}));
            QPainterPath pin;
            pin.moveTo(22, 18);
            pin.cubicTo(18, 13, 17, 11, 17, 9);
            // The arc runs from 180 to 0 degrees over the top of a 10-wide circle centred at
            // (22,9), forming the pin's round head between the two curves.
            pin.arcTo(QRectF(17, 4, 10, 10), 180, -180);
            pin.cubicTo(27, 11, 26, 13, 22, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 100, 100));
            p.drawPath(pin);
            p.setBrush(QColor(30, 34, 41));
            // The hole in the pin head uses the background square's colour, so it reads as a hole.
            p.drawEllipse(QPointF(22, 9), 2, 2);
            break;
        }
        }
    }

    ButtonPicture picture_;
};
} // namespace

// The QIcon takes ownership of the engine; each call builds a fresh engine.
QIcon makeIcon(ButtonPicture picture) {
    return QIcon(new DrawnIconEngine(picture));
}
