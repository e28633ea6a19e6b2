/*
 * A title-bar widget that paints its caption in one of two looks and keeps itself at the top of
 * its parent. The first show calls loaded(). If the parent has a box layout, loaded() moves the
 * panel to the layout's first slot. Otherwise it installs an event filter on the parent once and
 * sets the panel's own geometry, redone on each resize of the parent.
 */
#include "GradientPanel.h"

#include "ControlSupport.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

TGradientPanel::TGradientPanel(QWidget* parent) : QWidget(parent) {
    // Each look fills every pixel of the panel, so Qt can skip erasing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TGradientPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TGradientPanel::setFontColor(TColor c) {
    fontColor_ = c;
    update();
}

QSize TGradientPanel::sizeHint() const {
    // The caption's width plus 40 and the line height plus 10 leave a margin around the text.
    return QSize(fontMetrics().horizontalAdvance(caption_) + 40, fontMetrics().height() + 10);
}

void TGradientPanel::loaded() {
    loaded_ = true;
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
        if (box->indexOf(this) != 0) {
            box->removeWidget(this);
            box->insertWidget(0, this);
        }
        return;
    }
    // The flag keeps the filter from being installed twice when loaded() runs again.
    if (!pinned_) {
        pinned_ = true;
        parent->installEventFilter(this);
    }
    pinToTop();
}

void TGradientPanel::pinToTop() {
    if (QWidget* parent = parentWidget())
        setGeometry(0, 0, parent->width(), height() > 0 ? height() : sizeHint().height());
}

bool TGradientPanel::eventFilter(QObject* watched, QEvent* e) {
    // Pinning stops once the parent gets a layout, leaving placement to that layout.
    if (pinned_ && watched == parentWidget() && e->type() == QEvent::Resize && !parentWidget()->layout())
        pinToTop();
    return QWidget::eventFilter(watched, e);
}

void TGradientPanel::showEvent(QShowEvent* e) {
    if (!loaded_)
        loaded();
    QWidget::showEvent(e);
}

void TGradientPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    const int w = width();
    const int h = height();
    const QFontMetrics fm(font());
    if (!Dark) {
        // Column 0 gets the window colour and the gradient starts at column 1.
        const QRect area = rect().adjusted(1, 0, 0, 0);
        p.fillRect(QRect(0, 0, 1, h), palette().window());
        QLinearGradient gradient(area.topLeft(), area.bottomLeft());
        gradient.setColorAt(0, QColor(255, 255, 255));
        gradient.setColorAt(1, QColor(192, 192, 192));
        p.fillRect(area, gradient);
        p.setPen(QColor(redOf(fontColor_), greenOf(fontColor_), blueOf(fontColor_)));
        // The text starts the font's point size plus one pixel from the left edge, with its
        // baseline at 2 plus the ascent.
        p.drawText(fontSizeOf(font()) + area.left(), area.top() + 2 + fm.ascent(), caption_);
        return;
    }
    // Two rows at the top, the band, and two rows at the bottom make the dark bevel; with h = 20
    // the band covers rows 2 to 17.
    p.fillRect(QRect(0, 0, w, 1), QColor(0, 0, 0));
    p.fillRect(QRect(0, 1, w, 1), QColor(81, 84, 88));
    p.fillRect(QRect(0, 2, w, std::max(h - 4, 0)), QColor(72, 75, 80)); // the band, rows 2 .. h-3
    p.fillRect(QRect(0, h - 2, w, 1), QColor(56, 59, 64));
    p.fillRect(QRect(0, h - 1, w, 1), QColor(28, 28, 28));
    p.setPen(Qt::white);
    p.drawText(fontSizeOf(font()) + 1, 2 + fm.ascent(), caption_);
}
