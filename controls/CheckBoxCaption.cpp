#include "CheckBoxCaption.h"

#include <QAbstractButton>
#include <QMouseEvent>

CheckBoxCaption::CheckBoxCaption(const QString& text, QAbstractButton* box, QWidget* parent)
    : QLabel(text, parent), box_(box) {}

// Like a button: the box shows pressed while the mouse is held on the caption, and the click counts
// only when the button is released over the caption.
void CheckBoxCaption::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !box_ || !box_->isEnabled()) {
        QLabel::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    setBoxDown(true);
    event->accept();
}

void CheckBoxCaption::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_)
        setBoxDown(rect().contains(event->position().toPoint()));
    QLabel::mouseMoveEvent(event);
}

void CheckBoxCaption::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    setBoxDown(false);
    event->accept();
    if (!box_ || !box_->isEnabled() || !rect().contains(event->position().toPoint()))
        return;
    if (box_->focusPolicy() & Qt::ClickFocus)
        box_->setFocus(Qt::MouseFocusReason);
    box_->click();
}

void CheckBoxCaption::setBoxDown(bool down) {
    if (box_)
        box_->setDown(down);
}
